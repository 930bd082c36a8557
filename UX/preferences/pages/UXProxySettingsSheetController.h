// UXProxySettingsSheetController: the sheet of the updater's HTTP proxy:
// host, port (1 to 65535) and, when the proxy requires a password, user
// name and password.
//
//   m_Sheet.beginSheetForWindow(window, config->proxySettings(), [weak](const KRProxySettings &settings) {
//       ...                              // enabled only when the sheet ended with OK
//   });
//
// Opening resets the fields and fills them from the settings (a password
// the settings took from the secret store is shown like a typed one, as
// bullets); the password box is ticked when they carry a user name or a
// password. OK shakes the sheet and keeps it open while the host is empty,
// the port is outside 1 to 65535, or the box is ticked and the user name or
// the password is empty; otherwise it ends the sheet. The completion gets
// new settings from the fields in both cases (host, port, and user name and
// password only with the box ticked), enabled only after OK. The sheet
// stores nothing itself; the password field is emptied when it ends.
//
// Main thread.
#pragma once

#include "KR/sys/KRProxySettings.h"
#include "UX/toolkit/UXTextField.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXSheetSession.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class UXAnimation;
class UXView;

class UXProxySettingsSheetController : public QObject, public UXTextFieldDelegate
{
public:
    UXProxySettingsSheetController();
    ~UXProxySettingsSheetController() override;

    void beginSheetForWindow(UXBaseWindow *window, const KRProxySettings &settings,
                             std::function<void(const KRProxySettings &settings)> completion);

    // Actions.
    void okButtonPressed();
    void cancelButtonPressed();
    void proxyRequirePasswordChecked();
    // A click on the box's title: toggles the box unless it is disabled.
    void proxyRequirePasswordLabelChecked();
    void textFieldDidChanged(UXTextField &textField) override;
    void shakeWindow();
    bool isShaking() const;

    // Whether OK may end the sheet with these values.
    static bool isAcceptable(const QString &host, const QString &port, bool requiresPassword, const QString &user,
                             const QString &password);
    // The settings the fields stand for (enabled as given).
    KRProxySettings settingsFromFields(bool enabled) const;

    UXBaseWindow *sheetWindow() const { return m_SheetWindow; }
    UXTextField *proxyHostField() const { return m_HostField; }
    UXTextField *proxyPortField() const { return m_PortField; }
    UXTextField *proxyUserField() const { return m_UserField; }
    UXSecureTextField *proxyPasswordField() const { return m_PasswordField; }
    UXCheckBox *proxyRequirePasswordCheckbox() const { return m_RequirePasswordCheckbox; }
    UXLabel *proxyRequirePasswordCheckboxLabel() const { return m_RequirePasswordLabel; }
    UXLabel *proxyUserLabel() const { return m_UserLabel; }
    UXLabel *proxyPasswordLabel() const { return m_PasswordLabel; }
    UXPushButton *okButton() const { return m_OkButton; }
    UXPushButton *cancelButton() const { return m_CancelButton; }

private:
    void buildSheet();
    void _reset();
    void applyPasswordFieldsEnabled(bool enabled);
    void endSheet(long returnCode);
    void sheetDidEnd();

    UXBaseWindow *m_SheetWindow = nullptr; // owned
    QPointer<UXView> m_Content;
    QPointer<UXTextField> m_HostField;
    QPointer<UXTextField> m_PortField;
    QPointer<UXTextField> m_UserField;
    QPointer<UXSecureTextField> m_PasswordField;
    QPointer<UXCheckBox> m_RequirePasswordCheckbox;
    QPointer<UXLabel> m_RequirePasswordLabel;
    QPointer<UXLabel> m_UserLabel;
    QPointer<UXLabel> m_PasswordLabel;
    QPointer<UXPushButton> m_OkButton;
    QPointer<UXPushButton> m_CancelButton;
    QPointF m_ShakeOrigin;
    std::shared_ptr<UXAnimation> m_Shake;
    std::shared_ptr<KRProxySettings> m_Result; // of the open run, filled as it ends
    UXSheetSession m_Session{[this] { sheetDidEnd(); }};
};
