/*
 * Asks whether to leave the central server and carries out the answer. The window and its views
 * are built once in the constructor, and an opening only puts the buttons and the spinner back to
 * their starting state. Disconnect runs two asynchronous steps in turn, the configuration right
 * and then the daemon's disconnect, and a failure in either ends the sheet and raises an alert on
 * the parent. A counter raised when a sheet starts and when it ends ties an answer to the opening
 * that asked for it.
 */
#include "UX/preferences/pages/UXHQAgentDisconnectionSheetController.h"

#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "UX/preferences/UXPreferencesControls.h"
#include "UX/toolkit/UXPreferencesSheetBackgroundView.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/buttons/NSAlert+VLK.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"

namespace {

const QSizeF kDisconnectionSheetSize(440, 140);

} // namespace

UXHQAgentDisconnectionSheetController::UXHQAgentDisconnectionSheetController(std::shared_ptr<KRConfigD> configD)
    : m_ConfigD(std::move(configD))
{
    m_SheetWindow = new UXBaseWindow(QRectF(QPointF(0, 0), kDisconnectionSheetSize), UXWindowStyleMaskBorderless);
    m_SheetWindow->setBackgroundColor(UX::velkaSheetWindowBackgroundColor());
    auto *content = new UXPreferencesSheetBackgroundView(QRectF(QPointF(0, 0), kDisconnectionSheetSize));
    m_SheetWindow->setContentView(content);

    // y counts up from the bottom edge. The labels and the Disconnect button share the right edge
    // x = 420 (20 + 400 and 312 + 108), which leaves 20 points on either side of the 440.
    auto *message = UX::makePreferencesLabel(QRectF(20, 96, 400, 22),
                                             UX::localizedString("Disconnect from central protection server?"));
    message->setFont(UX::boldSystemFontOfSize(13));
    content->addSubview(message);
    m_MessageLabel = message;
    auto *information = UX::makePreferencesLabel(
        QRectF(20, 56, 400, 36),
        UX::localizedString("The station will no longer be managed by the anti-virus network administrator."));
    information->setLineBreakMode(UXLineBreakByWordWrapping);
    information->setPreferredMaxLayoutWidth(400);
    information->setFont(UX::systemFontOfSize(12));
    content->addSubview(information);
    m_InformativeLabel = information;

    // The spinner draws its circle 30 points inside its frame.
    auto *spinner = new UXSpinningIndicator(QRectF(6, 0, 56, 56));
    spinner->setStrokeWidth(3);
    spinner->setHidden(true);
    content->addSubview(spinner);
    m_ProgressIndicator = spinner;
    auto *cancel = new UXPushButton(QRectF(204, 14, 96, 28));
    cancel->setTitle(UX::localizedString("Cancel"));
    cancel->setTarget(this, &UXHQAgentDisconnectionSheetController::cancelButtonClicked);
    content->addSubview(cancel);
    cancel->setKeyEquivalent(UXKeyEquivalentEscape);
    m_CancelButton = cancel;
    auto *disconnect = new UXPushButton(QRectF(312, 14, 108, 28));
    disconnect->setTitle(UX::localizedString("Disconnect"));
    disconnect->setStyle(UXButtonStyleGreen);
    disconnect->setKeyEquivalent(UXKeyEquivalentReturn);
    disconnect->setTarget(this, &UXHQAgentDisconnectionSheetController::disconnectButtonClicked);
    content->addSubview(disconnect);
    m_DisconnectButton = disconnect;
    // Mirrors the subviews present at this point, so a new view has to be added above this line.
    content->invertLayoutIfDirectionIsRightToLeft();
}

UXHQAgentDisconnectionSheetController::~UXHQAgentDisconnectionSheetController()
{
    delete m_SheetWindow;
}

void UXHQAgentDisconnectionSheetController::beginSheetForWindow(UXBaseWindow *window,
                                                                std::function<void(long)> completion)
{
    Q_ASSERT_X(window, "UXHQAgentDisconnectionSheetController::beginSheetForWindow", "no window");
    if (!window)
        return;
    // The earlier opening is ended with -1001 before the session takes the new completion.
    if (m_Session.isOpen())
        endSheet(-1001);
    ++m_Generation;
    m_CancelButton->setEnabled(true);
    m_DisconnectButton->setEnabled(true);
    m_ProgressIndicator->stop();
    m_ProgressIndicator->setHidden(true);
    m_Session.begin(window, m_SheetWindow, std::move(completion));
}

void UXHQAgentDisconnectionSheetController::endSheet(long returnCode)
{
    m_Session.end(returnCode);
}

void UXHQAgentDisconnectionSheetController::sheetDidEnd()
{
    ++m_Generation; // a late answer belongs to no opening
    m_ProgressIndicator->stop();
    m_ProgressIndicator->setHidden(true);
}

void UXHQAgentDisconnectionSheetController::cancelButtonClicked()
{
    endSheet(0);
}

void UXHQAgentDisconnectionSheetController::disconnectButtonClicked()
{
    // The button stays disabled from the first press until the next opening, so a second press
    // sends no second request.
    if (!m_Session.isOpen() || !m_DisconnectButton->isEnabled())
        return;
    // Cancel is locked too: nothing here withdraws a request once it is sent, and ending the sheet
    // only discards its answer.
    m_CancelButton->setEnabled(false);
    m_DisconnectButton->setEnabled(false);
    m_ProgressIndicator->setHidden(false);
    m_ProgressIndicator->start();
    if (!m_ConfigD) {
        _presentError(KRError::posix(KRErrorNotConnected));
        return;
    }
    // Example: the first opening runs as 1 and its requests capture 1; its end makes the counter 2
    // and the next opening makes it 3, so an answer still carrying 1 is dropped.
    const quint64 generation = m_Generation;
    auto current = [generation](UXHQAgentDisconnectionSheetController *self) { return self->m_Generation == generation; };
    m_ConfigD->withConfigRights(KR::whileAlive(this, [current](UXHQAgentDisconnectionSheetController *self, const KRErrorOpt &error) {
        if (!current(self))
            return;
        if (error) {
            self->_presentError(*error);
            return;
        }
        // m_ConfigD is set only in the constructor, so the null check made before the first
        // request still holds here.
        self->m_ConfigD->disconnectFromHqServer(KR::whileAlive(self, [current](
                UXHQAgentDisconnectionSheetController *self, const KRErrorOpt &error) {
            if (!current(self))
                return;
            if (error)
                self->_presentError(*error);
            else
                self->endSheet(1);
        }));
    }));
}

void UXHQAgentDisconnectionSheetController::_presentError(const KRError &error)
{
    // Read while the session is still open. The QPointer turns null if the window is destroyed
    // while the sheet ends, and then no alert is shown.
    QPointer<UXBaseWindow> parent = m_Session.parentWindow();
    endSheet(-1001);
    if (!parent)
        return;
    auto alert = UXAlert::stylizedAlertWithMessageText(error.localizedDescription(), QString(), QString(), QString(),
                                                       QString());
    m_ErrorAlert = alert;
    // The lambda holds its own copy of the error, because the parameter is gone by the time the
    // alert closes and the log line is written.
    alert->beginSheetForWindow(parent, [error](long) {
        KR_LOG_ERROR(QStringLiteral("HQ Agent disconnection error: %1").arg(error.description()));
    });
}
