/*
 * Builds one small borderless sheet with a message, a cancel button and a confirm button, and
 * reuses it for two questions about a web site. Both begin calls only choose the message and then
 * go through _beginSheetForWindow(), which closes an earlier question before it opens the next.
 * The buttons do no work of their own: each ends the shared session with its code, and the
 * completion given at the start decides what the answer means.
 */
#include "UX/preferences/pages/UXSentraGatePreferencesWarningSheetController.h"

#include "UX/preferences/UXPreferencesControls.h"
#include "UX/toolkit/UXPreferencesSheetBackgroundView.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"

namespace {

const QSizeF kWarningSheetSize(420, 120);

} // namespace

UXSentraGatePreferencesWarningSheetController::UXSentraGatePreferencesWarningSheetController()
{
    m_SheetWindow = new UXBaseWindow(QRectF(QPointF(0, 0), kWarningSheetSize), UXWindowStyleMaskBorderless);
    m_SheetWindow->setBackgroundColor(UX::velkaSheetWindowBackgroundColor());
    auto *content = new UXPreferencesSheetBackgroundView(QRectF(QPointF(0, 0), kWarningSheetSize));
    m_SheetWindow->setContentView(content);
    auto *message = UX::makePreferencesLabel(QRectF(20, 56, 380, 44), QString());
    message->setLineBreakMode(UXLineBreakByWordWrapping);
    message->setPreferredMaxLayoutWidth(380);
    content->addSubview(message);
    m_MessageLabel = message;
    // The two buttons share one row, 12 points apart: Cancel spans 196 to 292 and the confirm
    // button 304 to 400. That ends where the message ends (20 + 380), leaving a margin of 20 in
    // the 420 wide sheet.
    auto *cancel = new UXPushButton(QRectF(196, 14, 96, 28));
    cancel->setTitle(UX::localizedString("Cancel"));
    cancel->setTarget(this, &UXSentraGatePreferencesWarningSheetController::cancelButtonPressed);
    content->addSubview(cancel);
    cancel->setKeyEquivalent(UXKeyEquivalentEscape);
    m_CancelButton = cancel;
    auto *restrict = new UXPushButton(QRectF(304, 14, 96, 28));
    restrict->setTitle(UX::localizedString("Restrict"));
    restrict->setStyle(UXButtonStyleGreen);
    restrict->setKeyEquivalent(UXKeyEquivalentReturn);
    restrict->setTarget(this, &UXSentraGatePreferencesWarningSheetController::restrictButtonPressed);
    content->addSubview(restrict);
    m_RestrictButton = restrict;
    // Runs last, once the label and both buttons are subviews of the content view with their
    // left-to-right frames set.
    content->invertLayoutIfDirectionIsRightToLeft();
}

UXSentraGatePreferencesWarningSheetController::~UXSentraGatePreferencesWarningSheetController()
{
    // The sheet window is a plain pointer owned here; the controls are held through QPointer,
    // which goes null when its object is destroyed.
    delete m_SheetWindow;
}

void UXSentraGatePreferencesWarningSheetController::beginRestrictSheetForWindow(UXBaseWindow *window,
                                                                                const QString &website,
                                                                                std::function<void(long)> completion)
{
    _beginSheetForWindow(window, UX::localizedString("Are you sure you want to restrict access to %@?", website),
                         std::move(completion));
}

void UXSentraGatePreferencesWarningSheetController::beginAllowSheetForWindow(UXBaseWindow *window,
                                                                             const QString &website,
                                                                             std::function<void(long)> completion)
{
    _beginSheetForWindow(window, UX::localizedString("Are you sure you want to allow access to %@?", website),
                         std::move(completion));
}

void UXSentraGatePreferencesWarningSheetController::_beginSheetForWindow(UXBaseWindow *window, const QString &title,
                                                                         std::function<void(long)> completion)
{
    // Without a window no sheet opens, and the completion is dropped without being called.
    if (!window)
        return;
    // Both questions share one window and one label, so a question still open is ended with -1001
    // before its text is replaced.
    m_Session.end(-1001);
    m_MessageLabel->setTitle(title);
    m_Session.begin(window, m_SheetWindow, std::move(completion));
}

void UXSentraGatePreferencesWarningSheetController::restrictButtonPressed()
{
    m_Session.end(1);
}

void UXSentraGatePreferencesWarningSheetController::cancelButtonPressed()
{
    m_Session.end(0);
}
