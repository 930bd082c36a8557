// UXSentraGatePreferencesWarningSheetController: the question before a web
// site moves between the web monitor's lists: "restrict" (white list to
// black list, the web-monitor page) or "allow" (black list to white list,
// the exclusions page's site tab, whose confirm button reads "Allow").
//
//   m_Sheet.beginRestrictSheetForWindow(window, address, [weak](long code) { if (code == 1) ... });
//
// The completion gets 1 (the confirm button), 0 (Cancel) or the code of
// whoever ended the sheet from outside (-1001: the right was lost).
// Main thread.
#pragma once

#include "UX/buttons/UXButton.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXSheetSession.h"

#include <QObject>
#include <QPointer>

#include <functional>

class UXSentraGatePreferencesWarningSheetController : public QObject
{
public:
    UXSentraGatePreferencesWarningSheetController();
    ~UXSentraGatePreferencesWarningSheetController() override;

    void beginRestrictSheetForWindow(UXBaseWindow *window, const QString &website,
                                     std::function<void(long returnCode)> completion);
    void beginAllowSheetForWindow(UXBaseWindow *window, const QString &website,
                                  std::function<void(long returnCode)> completion);

    // Actions.
    void restrictButtonPressed();
    void cancelButtonPressed();

    bool isShown() const { return m_Session.isOpen(); }
    UXBaseWindow *sheetWindow() const { return m_SheetWindow; }
    UXPushButton *restrictButton() const { return m_RestrictButton; }
    UXPushButton *cancelButton() const { return m_CancelButton; }
    UXLabel *messageLabel() const { return m_MessageLabel; }

private:
    void _beginSheetForWindow(UXBaseWindow *window, const QString &title, std::function<void(long)> completion);

    UXBaseWindow *m_SheetWindow = nullptr; // owned
    QPointer<UXPushButton> m_RestrictButton;
    QPointer<UXPushButton> m_CancelButton;
    QPointer<UXLabel> m_MessageLabel;
    UXSheetSession m_Session{nullptr};
};
