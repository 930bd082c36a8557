/*
 * Builds and drives the window that asks about a use of the camera or microphone.
 * showQuestionForDevice() stores the caller's block and puts the window up; a press then reaches
 * the block through answer() or alwaysPressed(). Whether the answers take a press depends on three
 * states together: the modal window's blocking, m_Waiting and m_Over. updateAnswerControls()
 * combines them, so a change to one of them has to be followed by a call to it. m_Block is cleared
 * once a question is answered, dismissed or over.
 */
#include "UX/privacy/UXMediaMonitorQuestionController.h"

#include "base/KRLog.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXComboButton.h"
#include "UX/shared/UXQuestionIconView.h"
#include "UX/shared/UXQuestionWindow.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/text/UXIsolatedText.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSMenu+UX.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXGeometry.h"

#include <QMenu>

namespace {

// The window's layout, y up, in points.
struct Layout
{
    QSizeF size{420, 170};
    QRectF icon{20, 82, 64, 64};
    QRectF product{20, 20, 24, 24};
    QRectF access{100, 118, 300, 24};
    QRectF info{100, 64, 300, 50};
    // The line of what the question waits for, or of why it stayed; a
    // modal window's note takes its place while it blocks the question.
    QRectF status{100, 48, 300, 16};
    QRectF modalWindowNote{100, 46, 300, 18};
    QRectF deny{216, 18, 80, 28};
    QRectF allow{304, 18, 100, 28};
};

// Built once, on first use, and shared; the constructor adjusts copies of the frames.
const Layout &layout()
{
    static const Layout value;
    return value;
}

UXLabel *makeLabel(UXView *parent, const QRectF &frame, const QFont &font)
{
    auto *label = new UXLabel(frame);
    label->setHcenterAlignment(false);
    label->setAlignment(UXTextAlignmentNatural);
    label->setLineBreakMode(UXLineBreakByWordWrapping);
    label->setFont(font);
    parent->addSubview(label);
    return label;
}

} // namespace

UXMediaMonitorQuestionController::UXMediaMonitorQuestionController()
{
    const Layout &l = layout();
    m_Window = new UXQuestionWindow(l.size);
    m_Window->setWindowTitle(UX::localizedString("Privacy Protection"));
    m_Window->setBackgroundColor(UX::velkaWindowBackgroundColor());
    auto *content = new UXView(QRectF(QPointF(0, 0), l.size));
    m_Window->setContentView(content);

    m_AppIcon = new UXQuestionIconView(l.icon);
    content->addSubview(m_AppIcon);
    auto *product = new UXQuestionIconView(l.product);
    // The product's mark reads the same way in every layout.
    product->setImage(UX::imageNamed(QStringLiteral("notification_app_icon")));
    content->addSubview(product);
    m_AccessText = makeLabel(content, l.access, UX::boldSystemFontOfSize(14));
    m_InfoText = makeLabel(content, l.info, UX::systemFontOfSize(12));
    m_StatusLabel = makeLabel(content, l.status, UX::systemFontOfSize(11));
    // The frame is 16 points high, room for one line, so a long text is cut at its end where the
    // other labels wrap.
    m_StatusLabel->setLineBreakMode(UXLineBreakByTruncatingTail);
    m_StatusLabel->setHidden(true);

    m_AllowButton = new UXComboButton(l.allow);
    m_AllowButton->button()->setTitle(UX::localizedString("Allow Once"));
    m_AllowButton->button()->setAction([this](UXControl &sender) { buttonPressed(sender); });
    m_AllowMenu = new QMenu(m_AllowButton->menuButton());
    UX::addItemWithTitle(*m_AllowMenu, UX::localizedString("Allow Always"), m_AllowMenu, [this] { alwaysPressed(); });
    m_AllowButton->menuButton()->setMenu(m_AllowMenu);
    m_AllowButton->sizeToFit();
    // sizeToFit() may change the width, so the button is moved back to end at x 404 (304 + 100)
    // and Block is placed 8 points before it. A width of 100 puts Block's right edge at 296, a
    // width of 130 at 266.
    QRectF allowFrame = m_AllowButton->frame();
    allowFrame.moveRight(UX::maxX(l.allow));
    m_AllowButton->setFrame(allowFrame);
    content->addSubview(m_AllowButton);

    m_DenyButton = new UXPushButton(l.deny);
    m_DenyButton->setTitle(UX::localizedString("Block"));
    m_DenyButton->setAction([this](UXControl &sender) { buttonPressed(sender); });
    QRectF denyFrame = l.deny;
    denyFrame.moveRight(allowFrame.left() - 8);
    m_DenyButton->setFrame(denyFrame);
    content->addSubview(m_DenyButton);
    m_Window->addModalWindowNote(l.modalWindowNote);
    // The modal window's state changes without a call to this class, so the signal has to refresh
    // the controls.
    m_Subscriptions += m_Window->waitingForModalWindowDidChange.subscribe([this] { updateAnswerControls(); });
    // Comes last because the frames above are worked out for left to right and are mirrored as a
    // whole.
    content->invertLayoutIfDirectionIsRightToLeft();
}

UXMediaMonitorQuestionController::~UXMediaMonitorQuestionController()
{
    // showNoLongerAsked() gave m_Over this window and a callback to dismiss(), so it is ended
    // while both still exist.
    m_Over.end();
    delete m_Window.data();
}

// A question still on screen is replaced and its block dropped without a call. Ending m_Over first
// keeps the earlier question's delayed close from dismissing this one, and lets setStatus() enable
// the answers again.
void UXMediaMonitorQuestionController::showQuestionForDevice(int mediaType, const QString &applicationName,
                                                             const QImage &icon, ProcessingBlock block)
{
    m_Over.end();
    m_Block = std::move(block);
    m_MediaType = mediaType;
    if (mediaType == 1) {
        m_AccessText->setTitle(UX::localizedString("Microphone Access"));
        m_InfoText->setTitle(UX::localizedString("%@ requests access to your microphone.", UX::isolatedName(applicationName)));
    } else {
        m_AccessText->setTitle(UX::localizedString("Camera Access"));
        m_InfoText->setTitle(UX::localizedString("%@ requests access to your camera.", UX::isolatedName(applicationName)));
    }
    m_AppIcon->setImage(icon);
    setStatus(QString(), false);
    m_Window->center();
    m_Window->showQuestion();
}

void UXMediaMonitorQuestionController::updateAnswerControls()
{
    const bool blocked = m_Window->isWaitingForModalWindow();
    // The status line (y 48 to 64) and the modal window's note (y 46 to 64) overlap, so the line
    // is hidden while the note shows.
    m_StatusLabel->setHidden(blocked || m_StatusLabel->title().isEmpty());
    const bool answerable = !blocked && !m_Waiting && !m_Over.isOver();
    m_AllowButton->button()->setEnabled(answerable);
    m_AllowButton->menuButton()->setEnabled(answerable);
    m_DenyButton->setEnabled(answerable);
}

void UXMediaMonitorQuestionController::setStatus(const QString &line, bool waiting)
{
    // Set before the refresh below, which hides the label when its title is empty.
    m_StatusLabel->setTitle(line);
    m_Waiting = waiting;
    updateAnswerControls();
}

// Runs a copy of the block, so that clearing or replacing m_Block during the call does not destroy
// the function being run.
void UXMediaMonitorQuestionController::alwaysPressed()
{
    KR_LOG_DEBUG(QStringLiteral("Always pressed"));
    if (!m_Block || m_Waiting)
        return;
    // The block may refuse (the right refused): the question stays.
    ProcessingBlock block = m_Block;
    if (block(true, true))
        dismiss();
}

void UXMediaMonitorQuestionController::buttonPressed(UXControl &sender)
{
    // The cast serves the log line alone; the answer is decided by comparing the sender's address
    // with the Block button's.
    const auto *button = dynamic_cast<UXButton *>(&sender);
    KR_LOG_DEBUG(QStringLiteral("button %1 pressed").arg(button ? button->title() : QString()));
    answer(&sender != m_DenyButton.data());
}

void UXMediaMonitorQuestionController::answer(bool allow)
{
    if (m_Waiting || m_Over.isOver())
        return;
    // Taking the block out makes a second press find nothing to call. The window is dismissed
    // before the block runs, so a question the block brings up is not hidden again; the block's
    // result is therefore not used here.
    ProcessingBlock block = std::exchange(m_Block, nullptr);
    dismiss();
    if (block)
        block(allow, false);
}

void UXMediaMonitorQuestionController::dismiss()
{
    // Ended before setStatus(), which would otherwise leave the answers greyed for an over
    // question.
    m_Over.end();
    m_Block = nullptr;
    setStatus(QString(), false);
    m_Window->orderOut();
}

QString UXMediaMonitorQuestionController::noLongerAskedLine(int mediaType)
{
    return mediaType == 1 ? UX::localizedString("Velka no longer asks about this use of the microphone.")
                          : UX::localizedString("Velka no longer asks about this use of the camera.");
}

void UXMediaMonitorQuestionController::showNoLongerAsked(std::function<void()> closed)
{
    // With the block gone alwaysPressed() returns early. m_Over begins before setStatus(), because
    // the refresh there greys the answers by asking m_Over.isOver().
    m_Block = nullptr;
    m_Over.begin(*m_Window, [this] { dismiss(); }, std::move(closed));
    setStatus(noLongerAskedLine(m_MediaType), false);
}
