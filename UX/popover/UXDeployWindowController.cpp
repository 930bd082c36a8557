/*
 * Turns a UXDeployProgress into the heading, detail, picture and spinner of one window, and fits
 * the window's height to the texts. Progress comes from the tool's signal or from setProgress, is
 * kept in m_Progress, and update() redraws everything from it. The window is built on the first
 * showWindow(); until then update() does nothing and the progress is only remembered. The
 * functions that choose texts and picture are static and depend on nothing but the progress they
 * are given.
 */
#include "UX/popover/UXDeployWindowController.h"

#include "base/KRWhileAlive.h"
#include "UX/popover/UXDeployWindowContentView.h"
#include "UX/popover/UXPopoverDeployControllerPro.h"
#include "UX/popover/UXPopoverDeployText.h"
#include "UX/text/UXErrorText.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXImage.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXSpinningIndicator.h"

#include <algorithm>
#include <cmath>

namespace {

// The window's layout, y up, in points.
struct DeployWindowLayout
{
    // The icon's top, 96 + 72 = 168, is level with the heading's, 120 + 48. Its middle, x = 24 +
    // 36 = 60, is also the spinner's, 36 + 24.
    QRectF icon{24, 96, 72, 72};
    QRectF heading{116, 120, 320, 48};
    QRectF detail{116, 36, 320, 76}; // its top follows the heading's height
    double detailGap = 10;
    // The spinner's circle is its side less 30: 18 points under the icon.
    QRectF spinner{36, 20, 48, 48};
};

const DeployWindowLayout &deployWindowLayout()
{
    static const DeployWindowLayout value;
    return value;
}

UXLabel *addDeployLabel(UXView &content, const QRectF &frame, const QFont &font)
{
    auto *label = new UXLabel(frame);
    label->setHcenterAlignment(false);
    label->setAlignment(UXTextAlignmentNatural);
    // Wrapping lets update() fix the width of a label and ask how tall its text becomes.
    label->setLineBreakMode(UXLineBreakByWordWrapping);
    label->setFont(font);
    label->setColor(UX::velkaPopoverTitleColor());
    content.addSubview(label);
    return label;
}

// Everything but the two end states counts, so the spinner also turns while the road is held up.
bool isUnderWay(UXDeployToolState state)
{
    return state != UXDeployToolState::Done && state != UXDeployToolState::Failed;
}

} // namespace

// The subscription is made here and not in the constructor, because a weak pointer to the
// controller exists only once make_shared has returned. The callback can use m_Tool unchecked: it
// is subscribed only when there is a tool, and the member is not reassigned.
std::shared_ptr<UXDeployWindowController> UXDeployWindowController::create(std::shared_ptr<UXDeployToolPro> tool)
{
    auto controller = std::make_shared<UXDeployWindowController>(Private(), std::move(tool));
    if (const auto &followed = controller->m_Tool) {
        controller->m_Subscriptions += followed->progressDidChange.subscribe(
            KR::whileAlive(std::weak_ptr<UXDeployWindowController>(controller),
                           [](const auto &self) { self->setProgress(self->m_Tool->progress()); }));
        // The signal tells of changes only, so the state already reached is copied by hand. There
        // is no window to update yet.
        controller->m_Progress = followed->progress();
    }
    return controller;
}

// Public because make_shared has to call it; the Private argument, which outside code cannot name,
// leaves create() as the way in.
UXDeployWindowController::UXDeployWindowController(Private, std::shared_ptr<UXDeployToolPro> tool)
    : m_Tool(std::move(tool))
{
}

UXDeployWindowController::~UXDeployWindowController()
{
    // Cleared before the window is deleted, so that its closing cannot call into a controller
    // being destroyed.
    m_Subscriptions.clear();
    delete m_Window.data();
}

namespace {

// The road goes on but is held up (the agent or the daemon missing, not
// running or not answering): what the deploy page says of it.
std::optional<QString> holdUpText(const UXDeployProgress &progress)
{
    // In the other states the text of the step itself is shown, whatever progress.says holds.
    if (progress.state != UXDeployToolState::Checking && progress.state != UXDeployToolState::RequestingCore)
        return std::nullopt;
    switch (progress.says) {
    case UXDeployState::AgentMissing:
    case UXDeployState::AgentNotAnswering:
    case UXDeployState::ConfigDNotRunning:
    case UXDeployState::ConfigDNotAnswering:
        // The callers split this text at its first line break: the first line is the heading, the
        // rest the detail. A text of one line leaves the detail empty.
        return UX::deployStateText(progress.says, progress.installerUnavailable);
    default:
        return std::nullopt;
    }
}

} // namespace

QString UXDeployWindowController::headingText(const UXDeployProgress &progress)
{
    // Asked before the state: a held-up road is still Checking or RequestingCore, and the switch
    // would give it the general deploy text.
    if (const auto held = holdUpText(progress))
        return held->section(QLatin1Char('\n'), 0, 0);
    switch (progress.state) {
    case UXDeployToolState::Done:
        return UX::localizedString("Velka is ready.");
    case UXDeployToolState::Failed:
        // What failed; what it was, or what to do, in the detail.
        return progress.error ? UX::deployFailureText(*progress.error).section(QLatin1Char('\n'), 0, 0)
                              : QString();
    default:
        return UXPopoverDeployControllerPro::deployText();
    }
}

QString UXDeployWindowController::detailText(const UXDeployProgress &progress)
{
    if (const auto held = holdUpText(progress))
        return held->section(QLatin1Char('\n'), 1);
    const QString attempt = QString::number(progress.attempt);
    const QString attempts = QString::number(progress.attempts);
    // Why the service is installed, when the check told.
    QString reason;
    // A missing agent goes before the versions. Nothing is compared here: the second text is
    // chosen when both versions are known, the installed one filled in first and the bundled one
    // second.
    if (progress.agentMissing) {
        reason = UX::localizedString("Velka's service is not installed on this computer.");
    } else if (progress.agentVersion && progress.bundleVersion) {
        reason = UX::localizedString("Velka's service on this computer (version %@) is older than this program (version %@).",
                                     {*progress.agentVersion, progress.bundleVersion->description()});
    }
    // The reason takes a line of its own above the step; without one there is no empty line.
    const auto withReason = [&reason](const QString &step) {
        return reason.isEmpty() ? step : reason + QLatin1Char('\n') + step;
    };
    // Without a default a compiler can point out a state added later. Done leaves by the break and
    // gets the empty string.
    switch (progress.state) {
    case UXDeployToolState::Checking:
        return UX::localizedString("Checking Velka's service\u2026");
    case UXDeployToolState::Installing:
        // With a single attempt planned, "attempt 1 of 1" would tell nothing, so the count is left
        // out; with 3 planned the second reads "attempt 2 of 3".
        if (progress.attempts <= 1)
            return withReason(UX::localizedString("Installing the service\u2026"));
        return withReason(UX::localizedString("Installing the service (attempt %@ of %@)\u2026", {attempt, attempts}));
    case UXDeployToolState::Deploying:
        return withReason(UX::localizedString("Setting up Velka (attempt %@ of %@)\u2026", {attempt, attempts}));
    case UXDeployToolState::RequestingCore:
        return UX::localizedString("Connecting to Velka's service\u2026");
    case UXDeployToolState::Failed:
        return progress.error ? UX::deployFailureText(*progress.error).section(QLatin1Char('\n'), 1)
                              : QString();
    case UXDeployToolState::Done:
        break;
    }
    return QString();
}

QString UXDeployWindowController::imageName(const UXDeployProgress &progress)
{
    if (progress.state == UXDeployToolState::Failed)
        return QStringLiteral("notifications_error");
    return QStringLiteral("program_icon");
}

void UXDeployWindowController::makeWindow()
{
    // Built once and kept after closing. m_Window is a QPointer, so it reads null if the window
    // was deleted elsewhere, and a new one is then made.
    if (m_Window)
        return;
    const DeployWindowLayout &l = deployWindowLayout();
    m_Window = new UXBaseWindow(QRectF(0, 0, kWidth, kHeight), UXWindowStyleMaskTitled | UXWindowStyleMaskClosable);
    m_Window->setWindowTitle(UX::localizedString("velka-product-name"));
    auto *content = new UXDeployWindowContentView(QRectF(0, 0, kWidth, kHeight));
    m_Window->setContentView(content);
    m_Icon = new UXImage(l.icon);
    m_Icon->setScale(true);
    content->addSubview(m_Icon);
    m_Heading = addDeployLabel(*content, l.heading, UX::boldSystemFontOfSize(14));
    m_Detail = addDeployLabel(*content, l.detail, UX::systemFontOfSize(12));
    m_Spinner = new UXSpinningIndicator(l.spinner);
    m_Spinner->setStrokeWidth(3);
    content->addSubview(m_Spinner);
    // Done once, after the last subview is added, so that all of them are mirrored. update() later
    // takes each x from the current frame to keep this.
    content->invertLayoutIfDirectionIsRightToLeft();
    // Closed, it turns nothing: the spinner starts again with the next showing.
    m_Subscriptions += m_Window->willClose.subscribe(KR::whileAlive(this, [](const auto &self) {
        if (self->m_Spinner)
            self->m_Spinner->stop();
    }));
    // Has to come last: update() checks only m_Window and then uses the icon, both labels and the
    // spinner.
    update();
}

void UXDeployWindowController::showWindow()
{
    makeWindow();
    // Centred once only, so a window that was moved and closed comes back where it was left.
    // makeWindow() has already fitted the height to the texts, so the centring uses the real size.
    if (!m_Placed) {
        m_Placed = true;
        m_Window->center();
    }
    // For a window that already exists makeWindow() returns early; this call is what restarts a
    // spinner stopped by closing.
    update();
    m_Window->makeKeyAndOrderFront();
}

// Null until the window is first shown, as are the labels, the icon and the spinner below.
UXBaseWindow *UXDeployWindowController::window() const
{
    return m_Window;
}

UXLabel *UXDeployWindowController::headingLabel() const
{
    return m_Heading;
}

UXLabel *UXDeployWindowController::detailLabel() const
{
    return m_Detail;
}

UXImage *UXDeployWindowController::icon() const
{
    return m_Icon;
}

UXSpinningIndicator *UXDeployWindowController::spinner() const
{
    return m_Spinner;
}

bool UXDeployWindowController::isWindowVisible() const
{
    return m_Window && m_Window->isVisible();
}

void UXDeployWindowController::setProgress(const UXDeployProgress &progress)
{
    // Stored even without a window, so that one opened later starts from the current state.
    m_Progress = progress;
    update();
}

void UXDeployWindowController::update()
{
    if (!m_Window)
        return;
    // Both pictures are symmetric: drawn alike in either direction (UXImage
    // mirrors what it is given in right to left).
    m_Icon->setImage(UX::uiImageNamed(imageName(m_Progress)));
    m_Heading->setTitle(headingText(m_Progress));
    m_Detail->setTitle(detailText(m_Progress));
    // The detail right under the heading, each as tall as its text (frames
    // keep their mirrored x). A text longer than the room the window has
    // (a long path, a longer language) makes the window taller: the
    // heading and the icon stay at its top, the spinner at its bottom.
    const DeployWindowLayout &l = deployWindowLayout();
    // The widths come before the measuring, since the height of a wrapped text depends on them.
    m_Heading->setPreferredMaxLayoutWidth(l.heading.width());
    m_Detail->setPreferredMaxLayoutWidth(l.detail.width());
    // (A point to spare: the measure is rounded.)
    const double headingHeight = std::ceil(m_Heading->intrinsicContentSize().height()) + 1;
    const double detailHeight = std::ceil(m_Detail->intrinsicContentSize().height()) + 1;
    // From the heading's top to the detail's bottom: 168 − 36 = 132. With a heading of 20 and a
    // detail of 61, 20 + 10 + 61 = 91 fits and extra is 0. With a detail of 141 the sum is 171,
    // extra is 39 and the window becomes 229 high.
    const double room = UX::maxY(l.heading) - l.detail.y();
    const double extra = std::ceil(std::max(0.0, headingHeight + l.detailGap + detailHeight - room));
    // Counted from kHeight each time, so the window shrinks again when a shorter text follows.
    m_Window->setContentSize(QSizeF(kWidth, kHeight + extra));
    // With y up, a taller window gains its room at the top, so what belongs there moves up by
    // extra. For an extra of 39 the top is 207, and the detail of 141 under a heading of 20 ends
    // at 207 − 20 − 10 − 141 = 36, its usual bottom.
    const double top = UX::maxY(l.heading) + extra;
    m_Heading->setFrame(QRectF(m_Heading->frame().x(), top - headingHeight, l.heading.width(), headingHeight));
    const double detailTop = top - headingHeight - l.detailGap;
    m_Detail->setFrame(QRectF(m_Detail->frame().x(), detailTop - detailHeight, l.detail.width(), detailHeight));
    m_Icon->setFrameOrigin(QPointF(m_Icon->frame().x(), l.icon.y() + extra));
    m_Spinner->setRunning(isUnderWay(m_Progress.state));
}

void UXDeployWindowController::deployPopoverContentViewClicked(UXDeployPopoverContentView &)
{
    showWindow();
}
