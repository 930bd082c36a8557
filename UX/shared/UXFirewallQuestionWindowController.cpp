/*
 * Asks the user to allow or deny one connection at a time, in a window built once by the
 * constructor and refilled for each question. showQuestionForApplication() stores the caller's
 * block and fills the labels; a button press goes through buttonPressed() to answer(), which runs
 * that block and hides the window when the question is settled. Whether the answers can be pressed
 * is worked out in updateAnswerControls() from the modal block, m_Waiting, m_Over and
 * m_Administrator, so a change to one of these must be followed by a call to it.
 */
#include "UX/shared/UXFirewallQuestionWindowController.h"

#include "KR/agent/KRUser.h"
#include "base/KRLog.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXPopUpButton.h"
#include "UX/shared/UXFRApplicationPath.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/text/UXIsolatedText.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/UXBaseWindow.h"

#include "schema/socket.pb.h"


namespace {

// The window's layout, y up, in points.
struct Layout
{
    QSizeF size{440, 196};
    QRectF icon{20, 112, 64, 64};
    QRectF message{100, 120, 320, 56};
    QRectF destinationTitle{100, 92, 90, 18};
    QRectF destination{194, 92, 226, 18};
    QRectF portTitle{100, 70, 90, 18};
    QRectF port{194, 70, 226, 18};
    // The line of what the question waits for, or of why it stayed; a
    // modal window's note takes its place while it blocks the question.
    QRectF status{100, 50, 320, 16};
    // Covers y 48 to 66 and so overlaps the status line at 50 to 66; updateAnswerControls() hides
    // the status while the window is blocked.
    QRectF modalWindowNote{100, 48, 320, 18};
    QRectF period{20, 18, 130, 26};
    QRectF deny{236, 18, 88, 28};
    QRectF allow{332, 18, 88, 28};
};

const Layout &layout()
{
    static const Layout value;
    return value;
}

// The label is already added to the parent on return, so callers may ignore the result, as the two
// fixed captions do.
UXLabel *makeLabel(UXView *parent, const QRectF &frame, const QString &title, const QFont &font)
{
    auto *label = new UXLabel(frame);
    label->setHcenterAlignment(false);
    label->setAlignment(UXTextAlignmentNatural);
    label->setFont(font);
    label->setTitle(title);
    parent->addSubview(label);
    return label;
}

// Works on a copy because QString::replace() changes the string in place, and the template must
// keep its placeholder for the next question.
QString replacingName(const QString &text, const QString &name)
{
    QString result = text;
    return result.replace(QLatin1String(UXFirewallQuestionWindowController::kApplicationNamePlaceholder), name);
}

} // namespace

// With no current user the answer is false, which leaves only "Once".
bool UXFirewallQuestionWindowController::currentUserIsAdministrator()
{
    const auto &user = KRUser::currentUser();
    return user && user->isMemberOfGroup(KRUserGroup::administrators());
}

// An empty check is replaced by the group check, so m_IsAdministrator can be called without
// testing it.
UXFirewallQuestionWindowController::UXFirewallQuestionWindowController(AdministratorCheck isAdministrator)
    : m_IsAdministrator(isAdministrator ? std::move(isAdministrator) : AdministratorCheck(&currentUserIsAdministrator))
{
    const Layout &l = layout();
    m_Window = new UXQuestionWindow(l.size);
    m_Window->setWindowTitle(UX::localizedString("Firewall"));
    m_Window->setBackgroundColor(UX::velkaWindowBackgroundColor());
    auto *content = new UXView(QRectF(QPointF(0, 0), l.size));
    m_Window->setContentView(content);

    m_ApplicationIconView = new UXQuestionIconView(l.icon);
    content->addSubview(m_ApplicationIconView);
    m_MessageLabel = makeLabel(content, l.message,
                               UX::localizedString("%{APP_NAME}% wants to connect to the network. Allow it?"),
                               UX::boldSystemFontOfSize(13));
    m_MessageLabel->setLineBreakMode(UXLineBreakByWordWrapping);
    makeLabel(content, l.destinationTitle, UX::localizedString("Destination:"), UX::systemFontOfSize(12));
    m_DestinationLabel = makeLabel(content, l.destination, QString(), UX::systemFontOfSize(12));
    makeLabel(content, l.portTitle, UX::localizedString("Port:"), UX::systemFontOfSize(12));
    m_PortLabel = makeLabel(content, l.port, QString(), UX::systemFontOfSize(12));
    m_StatusLabel = makeLabel(content, l.status, QString(), UX::systemFontOfSize(11));
    m_StatusLabel->setLineBreakMode(UXLineBreakByTruncatingTail);
    m_StatusLabel->setHidden(true);

    m_DescitionPeriodPopUpButton = new UXPopUpButton(l.period);
    // The items must stay in the order of DecisionPeriod: its values serve as item indexes when a
    // question preselects one and when answer() reads the choice.
    m_DescitionPeriodPopUpButton->addItemWithTitle(UX::localizedString("Allways"), UXDecisionPeriodAlways);
    m_DescitionPeriodPopUpButton->addItemWithTitle(UX::localizedString("Once"), UXDecisionPeriodOnce);
    m_DescitionPeriodPopUpButton->setAction([this](UXControl &) { periodChanged(); });
    content->addSubview(m_DescitionPeriodPopUpButton);

    m_AllowButton = new UXPushButton(l.allow);
    m_AllowButton->setTitle(UX::localizedString("Allow"));
    m_AllowButton->setStyle(UXButtonStyleGreen);
    m_AllowButton->setAction([this](UXControl &sender) { buttonPressed(sender); });
    content->addSubview(m_AllowButton);
    m_DenyButton = new UXPushButton(l.deny);
    m_DenyButton->setTitle(UX::localizedString("Deny"));
    m_DenyButton->setAction([this](UXControl &sender) { buttonPressed(sender); });
    content->addSubview(m_DenyButton);
    m_Window->addModalWindowNote(l.modalWindowNote);
    // A modal window can come or go while a question is open, so the controls are worked out again
    // at each change.
    m_Subscriptions += m_Window->waitingForModalWindowDidChange.subscribe([this] { updateAnswerControls(); });
    content->invertLayoutIfDirectionIsRightToLeft();

    // Kept before the first question overwrites the label's title with a program's name.
    m_LocalizedMessageTemplate = m_MessageLabel->title();
}

// m_Over was given the window and a callback into this object, so it ends before the window goes.
// The QPointer is null if the window was already deleted, and deleting null does nothing.
UXFirewallQuestionWindowController::~UXFirewallQuestionWindowController()
{
    m_Over.end();
    delete m_Window.data();
}

QString UXFirewallQuestionWindowController::messageToolTip() const
{
    return m_MessageLabel ? m_MessageLabel->toolTip() : QString();
}

void UXFirewallQuestionWindowController::showQuestionForApplication(const QString &executablePath,
                                                                    const std::optional<vk::IPSocket> &,
                                                                    const vk::IPSocket &destination, int,
                                                                    ProcessingBlock block)
{
    // Ends the closing state of an earlier question first, so that it cannot dismiss the new one.
    // The earlier block is then replaced without being called.
    m_Over.end();
    m_Block = std::move(block);
    const auto application = UXFRApplicationPath::createForReportedProgram(executablePath, true);
    QString name = application ? application->applicationName() : QString();
    if (name.isEmpty())
        name = UX::localizedString("Unknown Application");
    // The message shows the name and the tool tip the path, both put into the same template.
    m_MessageLabel->setTitle(replacingName(m_LocalizedMessageTemplate, UX::isolatedName(name)));
    QString path;
    if (application)
        path = application->isBundle() ? application->bundlePath() : application->executablePath();
    if (path.isEmpty())
        path = UX::localizedString("Unknown Application path");
    m_MessageLabel->setToolTip(replacingName(m_LocalizedMessageTemplate, UX::isolatedName(path)));
    m_ApplicationIconView->setImage(application ? application->applicationImage(m_ApplicationIconView->bounds().size())
                                                : QImage());
    m_DestinationLabel->setTitle(QString::fromStdString(destination.address()));
    m_PortLabel->setTitle(QString::number(destination.port()));

    setStatus(QString(), false);
    // Asked once per question and kept, so later refreshes use the same result. Anybody else gets
    // "Once" in a disabled pop-up, which makes answer() pass always as false.
    m_Administrator = m_IsAdministrator();
    m_DescitionPeriodPopUpButton->selectItemAtIndex(m_Administrator ? UXDecisionPeriodAlways : UXDecisionPeriodOnce);
    // Needed although setStatus() has just refreshed the controls: that refresh still used the
    // administrator result of the previous question.
    updateAnswerControls();

    // Centred only when hidden, so a question that replaces another leaves the window where the
    // user moved it.
    if (!m_Window->isVisible())
        m_Window->center();
    m_Window->showQuestion();
}

void UXFirewallQuestionWindowController::updateAnswerControls()
{
    const bool blocked = m_Window->isWaitingForModalWindow();
    // An empty line stays hidden too, so setStatus() with an empty string is enough to remove it.
    m_StatusLabel->setHidden(blocked || m_StatusLabel->title().isEmpty());
    const bool answerable = !blocked && !m_Waiting && !m_Over.isOver();
    m_AllowButton->setEnabled(answerable);
    m_DenyButton->setEnabled(answerable);
    m_DescitionPeriodPopUpButton->setEnabled(answerable && m_Administrator);
}

void UXFirewallQuestionWindowController::setStatus(const QString &line, bool waiting)
{
    // Title and flag are both set before the refresh, which reads them.
    m_StatusLabel->setTitle(line);
    m_Waiting = waiting;
    updateAnswerControls();
}

void UXFirewallQuestionWindowController::buttonPressed(UXControl &sender)
{
    answer(&sender == m_AllowButton.data());
}

void UXFirewallQuestionWindowController::answer(bool allow)
{
    // Checked here as well as through the disabled buttons, since buttonPressed() is public. The
    // missing block also covers a question that is over, because showNoLongerAsked() clears it.
    if (!m_Block || m_Waiting || m_Window->isWaitingForModalWindow())
        return;
    const bool always = m_DescitionPeriodPopUpButton->indexOfSelectedItem() == UXDecisionPeriodAlways;
    if (!always) {
        // The block is taken out and the window hidden before the call, so the block may show the
        // next question at once without it being dismissed afterwards. Its result does not matter
        // for "Once".
        ProcessingBlock block = std::exchange(m_Block, nullptr);
        dismiss();
        block(allow, false);
        return;
    }
    // Remembering the answer needs a right the user may refuse: the
    // question stays until it is answered.
    ProcessingBlock block = m_Block;
    // A local copy is called, so the running function survives if m_Block is replaced or cleared
    // meanwhile. On false m_Block is left alone and the buttons can be pressed again.
    if (!block(allow, true))
        return;
    dismiss();
}

// Drops the block without calling it, so a caller that needs to know must be told some other way.
// It also serves as the closing callback given to m_Over.
void UXFirewallQuestionWindowController::dismiss()
{
    m_Over.end();
    m_Block = nullptr;
    setStatus(QString(), false);
    m_Window->orderOut();
}

QString UXFirewallQuestionWindowController::noLongerAskedLine()
{
    return UX::localizedString("The firewall no longer asks about this connection.");
}

void UXFirewallQuestionWindowController::showNoLongerAsked(std::function<void()> closed)
{
    m_Block = nullptr;
    // Begun before setStatus(), whose refresh must already find isOver() true to grey the answers.
    m_Over.begin(*m_Window, [this] { dismiss(); }, std::move(closed));
    setStatus(noLongerAskedLine(), false);
}
