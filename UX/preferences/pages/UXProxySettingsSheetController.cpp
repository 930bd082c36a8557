/*
 * Builds a borderless sheet window once, in the constructor, and reuses it for each run.
 * beginSheetForWindow fills the fields, then opens the session with a result object shared between
 * the controller and the completion. The buttons end the session with a return code; sheetDidEnd
 * then copies the fields into that shared object and empties the password. The completion reads
 * the object and turns the return code into the enabled flag. The order matters throughout: fields
 * must be read before they are cleared or refilled.
 */
#include "UX/preferences/pages/UXProxySettingsSheetController.h"

#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/toolkit/UXPreferencesSheetBackgroundView.h"
#include "UX/shared/UXSheetShake.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSColor+UXSystemColors.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/UXAnimation.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXNumberFormatter.h"

#include <QLineEdit>
#include <utility>

namespace {

// The frames in buildSheet are absolute and assume this size. The right-hand controls end at x =
// 400, for example 138 + 262 or 304 + 96, which leaves a margin of 20. A change of width means
// changing those frames too.
const QSizeF kProxySheetSize(420, 232);

UXLabel *makeLabel(const QRectF &frame, const QString &title, UXTextAlignment alignment)
{
    auto *label = new UXLabel(frame);
    label->setHcenterAlignment(false);
    label->setAlignment(alignment);
    label->setFont(UX::systemFontOfSize(13));
    label->setColor(UX::velkaPreferencesControlTitleColor());
    label->setTitle(title);
    return label;
}

QColor labelColorOn()
{
    return UX::velkaPreferencesControlTitleColor();
}

QColor labelColorOff()
{
    return UX::velkaPreferencesControlDisabledTitleColor();
}

} // namespace

UXProxySettingsSheetController::UXProxySettingsSheetController()
{
    buildSheet();
}

// The shake is stopped before the window goes, because it animates the window's content view.
UXProxySettingsSheetController::~UXProxySettingsSheetController()
{
    if (m_Shake)
        m_Shake->stop();
    delete m_SheetWindow;
}

void UXProxySettingsSheetController::buildSheet()
{
    m_SheetWindow = new UXBaseWindow(QRectF(QPointF(0, 0), kProxySheetSize), UXWindowStyleMaskBorderless);
    m_SheetWindow->setBackgroundColor(UX::velkaWindowBackgroundColor());
    auto *content = new UXPreferencesSheetBackgroundView(QRectF(QPointF(0, 0), kProxySheetSize));
    m_SheetWindow->setContentView(content);
    m_Content = content;

    // Left to right, y up; mirrored once at the end.
    content->addSubview(makeLabel(QRectF(20, 190, 380, 22), UX::localizedString("HTTP proxy server for updates"),
                                  UXTextAlignmentLeft));
    content->addSubview(makeLabel(QRectF(20, 156, 110, 22), UX::localizedString("Server:"), UXTextAlignmentRight));
    auto *host = new UXTextField(QRectF(138, 156, 176, 22));
    host->setPlaceholderString(UX::localizedString("proxy.example.com"));
    host->setDelegate(this);
    content->addSubview(host);
    m_HostField = host;
    content->addSubview(makeLabel(QRectF(316, 156, 12, 22), QStringLiteral(":"), UXTextAlignmentLeft));
    auto *port = new UXTextField(QRectF(328, 156, 72, 22));
    port->setFormatter(new UXNumberFormatter);
    port->setDelegate(this);
    content->addSubview(port);
    m_PortField = port;

    auto *box = new UXCheckBox(QRectF(138, 126, 18, 18));
    box->setTarget(this, &UXProxySettingsSheetController::proxyRequirePasswordChecked);
    content->addSubview(box);
    m_RequirePasswordCheckbox = box;
    auto *boxLabel = makeLabel(QRectF(160, 124, 240, 22), UX::localizedString("Proxy server requires password"),
                               UXTextAlignmentLeft);
    // The box itself carries no title, so this label stands in for it and needs its own click
    // action to toggle the box.
    boxLabel->setAction([this](UXControl &) { proxyRequirePasswordLabelChecked(); });
    content->addSubview(boxLabel);
    m_RequirePasswordLabel = boxLabel;

    auto *userLabel = makeLabel(QRectF(20, 92, 110, 22), UX::localizedString("User name:"), UXTextAlignmentRight);
    content->addSubview(userLabel);
    m_UserLabel = userLabel;
    auto *user = new UXTextField(QRectF(138, 92, 262, 22));
    user->setDelegate(this);
    content->addSubview(user);
    m_UserField = user;
    auto *passwordLabel = makeLabel(QRectF(20, 62, 110, 22), UX::localizedString("Password:"), UXTextAlignmentRight);
    content->addSubview(passwordLabel);
    m_PasswordLabel = passwordLabel;
    auto *password = new UXSecureTextField(QRectF(138, 62, 262, 22));
    // Removes the line edit's standard context menu from the password field.
    password->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    password->setDelegate(this);
    content->addSubview(password);
    m_PasswordField = password;

    auto *cancel = new UXPushButton(QRectF(196, 14, 96, 28));
    cancel->setTitle(UX::localizedString("Cancel"));
    cancel->setTarget(this, &UXProxySettingsSheetController::cancelButtonPressed);
    content->addSubview(cancel);
    cancel->setKeyEquivalent(UXKeyEquivalentEscape);
    m_CancelButton = cancel;
    auto *ok = new UXPushButton(QRectF(304, 14, 96, 28));
    ok->setTitle(UX::localizedString("OK"));
    ok->setStyle(UXButtonStyleGreen);
    ok->setKeyEquivalent(UXKeyEquivalentReturn);
    ok->setTarget(this, &UXProxySettingsSheetController::okButtonPressed);
    content->addSubview(ok);
    m_OkButton = ok;

    // Has to follow the last addSubview: a control added after it would keep its left-to-right
    // place in a mirrored sheet.
    content->invertLayoutIfDirectionIsRightToLeft();
    applyPasswordFieldsEnabled(false);
}

// Clears text only; the password box and the OK button are set by beginSheetForWindow. The port
// "0" is a placeholder that isAcceptable refuses.
void UXProxySettingsSheetController::_reset()
{
    m_HostField->setStringValue(QString());
    m_UserField->setStringValue(QString());
    m_PasswordField->setStringValue(QString());
    m_PasswordField->lineEdit()->clear();
    m_PortField->setStringValue(QStringLiteral("0"));
}

// The texts are left alone, so unticking and ticking the box again brings back what was typed.
// While the box is unticked, settingsFromFields ignores them.
void UXProxySettingsSheetController::applyPasswordFieldsEnabled(bool enabled)
{
    m_UserField->setEnabled(enabled);
    m_PasswordField->setEnabled(enabled);
    m_UserLabel->setColor(enabled ? labelColorOn() : labelColorOff());
    m_PasswordLabel->setColor(enabled ? labelColorOn() : labelColorOff());
}

void UXProxySettingsSheetController::beginSheetForWindow(UXBaseWindow *window, const KRProxySettings &settings,
                                                         std::function<void(const KRProxySettings &)> completion)
{
    Q_ASSERT_X(window, "UXProxySettingsSheetController::beginSheetForWindow", "no window");
    if (!window)
        return;
    // A run still open is ended first, before _reset and before m_Result is replaced, because
    // sheetDidEnd reads the fields into the earlier run's result. Its code is not 1, so that run's
    // completion gets disabled settings.
    if (m_Session.isOpen())
        endSheet(-1001);
    _reset();
    const QString userName = settings.userName().value_or(QString());
    const QString passwordText = settings.password().value_or(QString());
    // Either value is enough to tick the box. With a user name but no password the sheet opens
    // ticked, and OK shakes until a password is typed or the box is unticked.
    const bool requiresPassword = !userName.isEmpty() || !passwordText.isEmpty();
    m_RequirePasswordCheckbox->setBoolValue(requiresPassword);
    applyPasswordFieldsEnabled(requiresPassword && m_RequirePasswordCheckbox->isEnabled());
    m_UserField->setStringValue(userName);
    m_PasswordField->setStringValue(passwordText);
    m_HostField->setStringValue(settings.host().value_or(QString()));
    m_PortField->setStringValue(QString::number(settings.port()));
    // Sets the starting state of OK. From here on textFieldDidChanged can enable the button but
    // does not disable it.
    m_OkButton->setEnabled(!m_HostField->stringValue().isEmpty());
    m_Content->setFocusProxy(m_HostField);

    // The settings are read when the sheet ends (sheetDidEnd), before the
    // fields are emptied.
    auto result = std::make_shared<KRProxySettings>(settingsFromFields(false));
    // Both the lambda and m_Result hold this object: sheetDidEnd writes the final field values
    // through m_Result, and the lambda reads them through its own pointer, which stays valid after
    // m_Result is emptied. The completion must therefore run after sheetDidEnd, or it would see
    // the values from opening.
    m_Result = result;
    m_Session.begin(window, m_SheetWindow, [result, completion = std::move(completion)](long returnCode) {
        KRProxySettings settings = *result;
        // Return code 1 comes from OK alone; 0 from Cancel and -1001 from a replaced run both give
        // disabled settings. Those still carry the edited fields, not the settings passed in, so a
        // caller must check the flag before storing them.
        settings.setEnabled(returnCode == 1);
        if (completion)
            completion(settings);
    });
}

KRProxySettings UXProxySettingsSheetController::settingsFromFields(bool enabled) const
{
    KRProxySettings settings;
    settings.setEnabled(enabled);
    settings.setHost(m_HostField->stringValue());
    bool ok = false;
    // Text that is not a number, including an empty field, becomes port 0. The range is not
    // checked here: "70000" is passed on as 70000, which can happen after Cancel because that path
    // skips isAcceptable.
    const quint64 port = m_PortField->stringValue().toULongLong(&ok);
    settings.setPort(ok ? port : 0);
    if (m_RequirePasswordCheckbox->boolValue()) {
        settings.setUserName(m_UserField->stringValue());
        settings.setPassword(m_PasswordField->stringValue());
    }
    return settings;
}

// Port "8080" passes; "0", "65536", "80a" and an empty text do not. The host is tested for being
// non-empty and nothing more, so its form is not judged. User name and password count only when a
// password is required, and then both must be filled.
bool UXProxySettingsSheetController::isAcceptable(const QString &host, const QString &port, bool requiresPassword,
                                                  const QString &user, const QString &password)
{
    bool ok = false;
    const quint64 number = port.toULongLong(&ok);
    if (host.isEmpty() || !ok || number < 1 || number > 65535)
        return false;
    return !requiresPassword || (!user.isEmpty() && !password.isEmpty());
}

void UXProxySettingsSheetController::okButtonPressed()
{
    // Ignores a press when no run is open, so the fields are not judged and the sheet does not
    // shake outside a session.
    if (!m_Session.isOpen())
        return;
    // Ends editing: what is typed is what counts.
    for (UXTextField *field : {m_HostField.data(), m_PortField.data(), m_UserField.data(),
                               static_cast<UXTextField *>(m_PasswordField.data())})
        field->lineEdit()->clearFocus();
    if (!isAcceptable(m_HostField->stringValue(), m_PortField->stringValue(), m_RequirePasswordCheckbox->boolValue(),
                      m_UserField->stringValue(), m_PasswordField->stringValue())) {
        shakeWindow();
        return;
    }
    // The 1 must match the comparison in beginSheetForWindow's lambda, which is what marks the
    // settings as enabled.
    endSheet(1);
}

// Ends without checking the fields, so incomplete input cannot hold the sheet open.
void UXProxySettingsSheetController::cancelButtonPressed()
{
    endSheet(0);
}

void UXProxySettingsSheetController::proxyRequirePasswordChecked()
{
    applyPasswordFieldsEnabled(m_RequirePasswordCheckbox->boolValue() && m_RequirePasswordCheckbox->isEnabled());
}

void UXProxySettingsSheetController::proxyRequirePasswordLabelChecked()
{
    if (!m_RequirePasswordCheckbox->isEnabled())
        return;
    // Changes the value and then calls the box's own action, so a click on the label leaves the
    // user name and password fields in the same state as a click on the box.
    m_RequirePasswordCheckbox->setBoolValue(!m_RequirePasswordCheckbox->boolValue());
    proxyRequirePasswordChecked();
}

// Reports from the port, user name and password fields change nothing here. OK starts disabled
// when the sheet opens without a host, and typing the first character enables it.
void UXProxySettingsSheetController::textFieldDidChanged(UXTextField &textField)
{
    // Emptying the host does not disable OK: OK then shakes.
    if (&textField == m_HostField && !m_HostField->stringValue().isEmpty())
        m_OkButton->setEnabled(true);
}

void UXProxySettingsSheetController::shakeWindow()
{
    // The previous animation is handed in and the returned one kept, so isShaking, endSheet and
    // the destructor act on the current shake.
    if (m_Content)
        m_Shake = UX::shakeSheet(*m_Content, m_Shake);
}

bool UXProxySettingsSheetController::isShaking() const
{
    return m_Shake && m_Shake->isRunning();
}

// Common way out for OK, Cancel and a replaced run. The session calls back into sheetDidEnd, which
// was given to it where m_Session is declared.
void UXProxySettingsSheetController::endSheet(long returnCode)
{
    if (m_Shake) {
        m_Shake->stop();
        m_Shake.reset();
    }
    m_Session.end(returnCode);
}

void UXProxySettingsSheetController::sheetDidEnd()
{
    // Taking the pointer out of m_Result means a second call finds nothing and cannot overwrite a
    // finished run's values with an emptied password. The flag is false here because the return
    // code is known only to the completion.
    if (const std::shared_ptr<KRProxySettings> result = std::exchange(m_Result, nullptr))
        *result = settingsFromFields(false);
    // Repeated from endSheet, as this is the session's callback and does not rely on endSheet
    // having been the way in.
    if (m_Shake) {
        m_Shake->stop();
        m_Shake.reset();
    }
    // Must stay after the fields are copied above, or the result would lose its password. Host,
    // port and user name remain in the hidden sheet until the next _reset.
    m_PasswordField->setStringValue(QString());
    m_PasswordField->lineEdit()->clear();
}
