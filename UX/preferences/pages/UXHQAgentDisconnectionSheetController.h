// UXHQAgentDisconnectionSheetController: the question before the station
// leaves its central-management server. Disconnect takes the configuration
// right and asks the daemon to disconnect, with a spinner meanwhile.
//
//   m_DisconnectionSheet->beginSheetForWindow(window, [weak](long code) { if (code != 1) ... });
//
// The completion gets 1 (disconnected), 0 (Cancel) or -1001 (a refused
// right or a failed disconnect, whose error is then shown as an alert on
// the parent window; or the sheet was ended from outside). Main thread.
#pragma once

#include "base/KRError.h"
#include "UX/buttons/UXButton.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXSheetSession.h"
#include "UX/toolkit/UXSpinningIndicator.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class KRConfigD;
class UXAlert;

class UXHQAgentDisconnectionSheetController : public QObject
{
public:
    explicit UXHQAgentDisconnectionSheetController(std::shared_ptr<KRConfigD> configD);
    ~UXHQAgentDisconnectionSheetController() override;

    // Enables both buttons, hides the spinner and shows the sheet.
    void beginSheetForWindow(UXBaseWindow *window, std::function<void(long returnCode)> completion);
    void endSheet(long returnCode);
    bool isShown() const { return m_Session.isOpen(); }

    // Actions.
    void cancelButtonClicked();
    void disconnectButtonClicked();

    UXBaseWindow *sheetWindow() const { return m_SheetWindow; }
    UXPushButton *cancelButton() const { return m_CancelButton; }
    UXPushButton *disconnectButton() const { return m_DisconnectButton; }
    UXSpinningIndicator *progressIndicator() const { return m_ProgressIndicator; }
    UXLabel *messageLabel() const { return m_MessageLabel; }
    std::shared_ptr<UXAlert> errorAlert() const { return m_ErrorAlert.lock(); }

private:
    void _presentError(const KRError &error);
    void sheetDidEnd();

    std::shared_ptr<KRConfigD> m_ConfigD;
    UXBaseWindow *m_SheetWindow = nullptr; // owned
    QPointer<UXLabel> m_MessageLabel;
    QPointer<UXLabel> m_InformativeLabel;
    QPointer<UXPushButton> m_CancelButton;
    QPointer<UXPushButton> m_DisconnectButton;
    QPointer<UXSpinningIndicator> m_ProgressIndicator;
    UXSheetSession m_Session{[this] { sheetDidEnd(); }};
    std::weak_ptr<UXAlert> m_ErrorAlert;
    quint64 m_Generation = 0; // of the opening a reply belongs to
};
