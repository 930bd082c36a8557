/*
 * Fills the connection form from a stored record, a settings file or key files, and turns it back
 * into settings when Connect is pressed. The key and certificate bytes live in m_CertificateData
 * and m_PublicKeyData, not in a control, so code that changes them calls _valueChanged() to update
 * the Connect button and the hint. m_Kept tracks which of the record's secrets the store has kept
 * and drives the note. Connect locks the form, takes a snapshot in m_Settings and starts a run;
 * its answer unlocks the form and ends the sheet, with the snapshot as result on success or an
 * alert on failure.
 */
#include "UX/preferences/pages/UXHQAgentConnectionSheetController.h"

#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "KR/hq/KRHQConfigFile.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/preferences/UXPreferencesControls.h"
#include "UX/shared/UXSheetShake.h"
#include "UX/preferences/pages/UXHQConnectionStatusCommentTextField.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/NSString+UX.h"
#include "UX/toolkit/UXAttributedLabel.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/buttons/NSAlert+VLK.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/UXAnimation.h"
#include "platform/KRApplicationLookup.h"
#include "base/KRScheduler.h"
#include "schema/hqconnection.pb.h"

#include <QLineEdit>

namespace {

// Surrounding blanks are ignored, so " 13000 " gives 13000; empty, non-numeric or overflowing text
// gives nullopt. "0" and "-5" still parse, so callers check the range themselves.
std::optional<qint64> portValue(const QString &text)
{
    bool ok = false;
    const qint64 port = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(port) : std::nullopt;
}

// Lets an empty field be stored as an absent value instead of an empty string.
std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

UXHQAgentConnectionSheetController::UXHQAgentConnectionSheetController(std::shared_ptr<KRConfigD> configD)
    : m_ConfigD(std::move(configD))
{
    m_DiscloseButton->setTarget(this, &UXHQAgentConnectionSheetController::discloseButtonPressed);
    m_DiscloseButtonTitle->setAction([this](UXControl &) { discloseButtonTitlePressed(); });
    m_ConnectAsNewbieCheckbox->setTarget(this, &UXHQAgentConnectionSheetController::connectAsNewbieChecked);
    m_CancelButton->setTarget(this, &UXHQAgentConnectionSheetController::cancelButtonPressed);
    m_ConnectButton->setTarget(this, &UXHQAgentConnectionSheetController::connectButtonPressed);
    // The password field gets no delegate: what is typed there does not decide whether Connect is
    // enabled.
    for (UXTextField *field : {m_ServerAddressField.data(), m_ServerPortField.data(), m_StationIDField.data()})
        field->setDelegate(this);
    m_CertificateFileWell->setDelegate(this);
    reset();
}

UXHQAgentConnectionSheetController::~UXHQAgentConnectionSheetController()
{
    m_Run.reset();
    if (m_Shake)
        m_Shake->stop();
}

// Brings the form to its empty state, whatever state the last use left it in: it also re-enables
// what lockForm() or the "new station" box disabled. fillForm() relies on this and sets only what
// the record holds.
void UXHQAgentConnectionSheetController::reset()
{
    m_ServerAddressField->setStringValue(QString());
    m_ServerPortField->setStringValue(QString::number(KRHQDefaultServerPort));
    m_CertificateFileWell->setPath(std::nullopt);
    m_CertificateFileWell->_setKeychainID(std::nullopt);
    m_CertificateFileWell->setNeedsDisplay();
    m_StationIDField->setStringValue(QString());
    m_StationPasswordField->setStringValue(QString());
    setStationFieldsEnabled(true);
    m_CertificateData.clear();
    m_PublicKeyData.clear();
    m_ConnectAsNewbieCheckbox->setState(0);
    m_ConnectAsNewbieCheckbox->setEnabled(true);
    m_CompressionPopUp->selectItemWithTag(KRHQConnectionModeNotSet);
    m_EncriptionPopUp->selectItemWithTag(KRHQConnectionModeNotSet);
    m_CompressionPopUp->setEnabled(true);
    m_EncriptionPopUp->setEnabled(true);
    m_ServerAddressField->setEnabled(true);
    m_ServerPortField->setEnabled(true);
    // Connect needs an address and a public key, and the form has neither now.
    m_ConnectButton->setEnabled(false);
    m_CancelButton->setEnabled(true);
    m_DiscloseButton->setState(0);
    _hideAdditionalOptions(true);
    setPublicKeyHintShown(false);
    m_Kept = {};
    setSecretsNote(QString());
    _resizeWindow();
}

// The name comes from the installed application; when that is not found or has an empty display
// name, the generic name is used, so the well is not left without a label.
QString UXHQAgentConnectionSheetController::keychainApplicationName(const KRApplicationLookup &lookup)
{
    if (const auto path = lookup.bundlePathForIdentifier(UXCertificateWell::kKeychainApplicationIdentifier)) {
        const QString name = lookup.displayNameAtPath(*path);
        if (!name.isEmpty())
            return name;
    }
    return UX::localizedString("Secret Service");
}

QString UXHQAgentConnectionSheetController::unsavedKeyName()
{
    return UX::localizedString("Server key (kept until the program quits)");
}

QString UXHQAgentConnectionSheetController::savingKeyName()
{
    return UX::localizedString("Server key (being saved in the Secret Service)");
}

// Picks the note by two questions: is the store still working (saving), and which secrets are not
// kept. The result is empty when there is nothing to say, which hides the note in
// setSecretsNote().
QString UXHQAgentConnectionSheetController::notKeptText(const KRHQAgentSettings::KeychainKept &kept)
{
    // The key counts as kept only with both halves: with publicKey true, certificate false and
    // password true, the text speaks of the server's key alone.
    const bool key = kept.publicKey && kept.certificate;
    if (kept.saving) {
        if (!kept.password && !key)
            return UX::localizedString(
                "The Secret Service has not answered yet: until it keeps the station password and the server's key, "
                "they are kept only until the program quits.");
        if (!key)
            return UX::localizedString("The Secret Service has not answered yet: until it keeps the server's key, it "
                                       "is kept only until the program quits.");
        if (!kept.password)
            return UX::localizedString("The Secret Service has not answered yet: until it keeps the station "
                                       "password, it is kept only until the program quits.");
        return QString();
    }
    if (!kept.password && !key)
        return UX::localizedString(
            "The Secret Service could not keep the station password and the server's key: they are kept only "
            "until the program quits. The server's address and port and the other settings are saved. After a "
            "restart, enter the password and choose the key file again.");
    if (!key)
        return UX::localizedString(
            "The Secret Service could not keep the server's key: it is kept only until the program quits. The "
            "server's address and port and the other settings are saved. After a restart, choose the key file "
            "again.");
    if (!kept.password)
        return UX::localizedString(
            "The Secret Service could not keep the station password: it is kept only until the program quits. "
            "The server's address and port and the other settings are saved. After a restart, enter the password "
            "again.");
    return QString();
}

// Loads a record into a form that was just reset. The order matters at the end: the key data and
// m_Kept must be set before the well's label, the note and the Connect button are worked out from
// them.
void UXHQAgentConnectionSheetController::fillForm(const KRHQAgentSettings &settings,
                                                  const KRHQAgentSettings::KeychainKept &kept)
{
    reset();
    m_ServerAddressField->setStringValue(settings.serverAddress().value_or(QString()));
    m_ServerPortField->setStringValue(QString::number(settings.serverPort()));
    m_ConnectAsNewbieCheckbox->setState(0);
    const QString stationID = settings.stationID().value_or(QString());
    // The station is left out only for a record that connects as new and has no ID. One with
    // connectAsNewbie set and the ID "7" is shown as an ordinary station: the fields are filled
    // and the box stays off.
    if (!settings.connectAsNewbie() || settings.stationID()) {
        m_StationIDField->setStringValue(stationID);
        m_StationPasswordField->setStringValue(settings.stationPassword().value_or(QString()));
        setStationFieldsEnabled(true);
        // The options open by themselves only when there is an ID to show; a password without an
        // ID is filled in but stays folded away.
        if (!stationID.isEmpty()) {
            m_DiscloseButton->setState(1);
            _hideAdditionalOptions(false);
        }
    }
    m_EncriptionPopUp->selectItemWithTag(int(settings.encriptionMode()));
    m_CompressionPopUp->selectItemWithTag(int(settings.compressionMode()));
    m_CertificateData = settings.certificate().value_or(QByteArray());
    m_PublicKeyData = settings.publicKey().value_or(QByteArray());
    // Data from the secret store: the well names the store, not a file; data
    // the store did not keep is named as what it is.
    m_Kept = kept;
    if (settings.connectAsNewbie() && !settings.stationID())
        m_Kept.password = true; // the form shows no password
    if (settings.certificateName())
        showKeySource();
    setSecretsNote(notKeptText(m_Kept));
    _resizeWindow();
    _valueChanged();
}

// Labels the well by where the key data is: the store's name once both halves are kept, otherwise
// a text saying that it is being saved or is held only until the program quits. Without any key
// data the well keeps its present state.
void UXHQAgentConnectionSheetController::showKeySource()
{
    if (m_CertificateData.isEmpty() && m_PublicKeyData.isEmpty())
        return;
    if (m_Kept.publicKey && m_Kept.certificate)
        m_CertificateFileWell->_setKeychainID(keychainApplicationName(KRApplicationLookup::systemLookup()));
    else if (m_Kept.saving)
        m_CertificateFileWell->_setKeychainID(savingKeyName(), false);
    else
        m_CertificateFileWell->_setKeychainID(unsavedKeyName(), false);
    m_CertificateFileWell->setNeedsDisplay();
}

// Takes the store's later answer for the record on show. It listens only while m_Kept.saving is
// set, so after an answer with saving false further calls change nothing.
void UXHQAgentConnectionSheetController::secretsKeptDidChange(const KRHQAgentSettings::KeychainKept &kept)
{
    if (!m_Session.isOpen() || !m_Kept.saving)
        return;
    // A secret the form no longer holds of the record (a new key file, a
    // new station) has nothing to say whatever the store did with it.
    m_Kept.password = m_Kept.password || kept.password;
    // The flags only go from false to true here. If a new key file made publicKey true through
    // keyReplaced() and the store then reports false for the old key, true || false stays true and
    // no note appears for a key the form has dropped.
    m_Kept.publicKey = m_Kept.publicKey || kept.publicKey;
    m_Kept.certificate = m_Kept.certificate || kept.certificate;
    m_Kept.saving = kept.saving;
    // A well with a path shows a file the user chose, so its label is left alone.
    if (!m_CertificateFileWell->path() && m_CertificateFileWell->keychainID())
        showKeySource();
    setSecretsNote(notKeptText(m_Kept));
    _resizeWindow();
}

// Secrets that arrive after the sheet opened fill only gaps and do not replace what the user
// entered. During a run nothing is taken, since the settings being sent are already fixed.
void UXHQAgentConnectionSheetController::secretsDidLoad(const KRHQAgentSettings &settings)
{
    if (!m_Session.isOpen() || m_Run)
        return;
    // The password belongs to the record's station: if the ID in the field now differs, or "new
    // station" is ticked, it is not filled in.
    if (settings.stationPassword() && m_StationPasswordField->stringValue().isEmpty() &&
        m_ConnectAsNewbieCheckbox->state() == 0 && m_StationPasswordField->isEnabled() &&
        m_StationIDField->stringValue() == settings.stationID().value_or(QString()))
        m_StationPasswordField->setStringValue(*settings.stationPassword());
    // Certificate and key are taken together, and only if the form holds neither, so the record's
    // data is not mixed with that of a chosen file.
    if (!m_CertificateFileWell->path() && m_CertificateData.isEmpty() && m_PublicKeyData.isEmpty()) {
        m_CertificateData = settings.certificate().value_or(QByteArray());
        m_PublicKeyData = settings.publicKey().value_or(QByteArray());
        showKeySource(); // read from the store: kept there
    }
    _valueChanged();
}

// Needs a parent window: without one a debug build asserts and a release build returns without
// running the completion. The completion gets the settings only after a successful connect, and
// nullopt after Cancel, a failure or a replaced session.
void UXHQAgentConnectionSheetController::beginSheetForWindow(UXBaseWindow *window, const KRHQAgentSettings &settings,
                                                             Completion completion,
                                                             const KRHQAgentSettings::KeychainKept &kept)
{
    Q_ASSERT_X(window, "UXHQAgentConnectionSheetController::beginSheetForWindow", "no window");
    if (!window)
        return;
    // An open session ends before the form is filled, because sheetDidEnd() wipes the password and
    // the key data and would otherwise take the new record's with it.
    if (m_Session.isOpen())
        endSheet(-1001);
    fillForm(settings, kept);

    m_Completion = std::move(completion);
    QPointer<UXHQAgentConnectionSheetController> guard(this);
    // The callback has its own copy of the completion, as sheetDidEnd() sets the member to null.
    auto done = std::make_shared<Completion>(m_Completion);
    m_Session.begin(window, m_SheetWindow, [guard, done](long returnCode) {
        std::optional<KRHQAgentSettings> result;
        // Return code 1 comes from connectEnded() alone. The guard covers a controller destroyed
        // before the callback runs; the caller then still hears, with nullopt.
        if (returnCode == 1 && guard)
            result = guard->m_Settings;
        if (*done)
            (*done)(result);
    });
}

void UXHQAgentConnectionSheetController::endSheet(long returnCode)
{
    if (m_Shake) {
        m_Shake->stop();
        m_Shake.reset();
    }
    m_Session.end(returnCode);
}

// Cleans up after the sheet whichever way it ended, and removes the secrets from the form, as the
// controller and its views can outlive the sheet.
void UXHQAgentConnectionSheetController::sheetDidEnd()
{
    m_Completion = nullptr;
    if (m_Shake) {
        m_Shake->stop();
        m_Shake.reset();
    }
    // Ended from outside while connecting: later answers are ignored.
    if (std::exchange(m_Run, nullptr)) {
        restoreForm(m_Locked);
        m_Connecting = false;
    }
    m_StationPasswordField->setStringValue(QString());
    m_StationPasswordField->lineEdit()->clear();
    viewDidDisappear();
    setPublicKeyHintShown(false); // the data it spoke of is gone
    m_Kept = {};
    setSecretsNote(QString());
}

void UXHQAgentConnectionSheetController::viewDidDisappear()
{
    m_CertificateData.clear();
    m_PublicKeyData.clear();
}

// Code 0 gives the completion no settings.
void UXHQAgentConnectionSheetController::cancelButtonPressed()
{
    endSheet(0);
}

void UXHQAgentConnectionSheetController::discloseButtonPressed()
{
    const int state = m_DiscloseButton->state();
    if (state != 0 && state != 1)
        return;
    // The button's state is the wanted one: 0 hides the options, 1 shows them. The window's height
    // is worked out afterwards, from the new visibility.
    _hideAdditionalOptions(state == 0);
    _resizeWindow();
}

void UXHQAgentConnectionSheetController::discloseButtonTitlePressed()
{
    // The state is switched first because discloseButtonPressed() only reads it.
    m_DiscloseButton->setState(m_DiscloseButton->state() == 1 ? 0 : 1);
    discloseButtonPressed();
}

// Ticking the box clears the station ID and password as well as disabling their fields, so
// _saveSettings() stores neither. Unticking enables the fields again but does not bring the old
// text back.
void UXHQAgentConnectionSheetController::connectAsNewbieChecked()
{
    const int state = m_ConnectAsNewbieCheckbox->state();
    setStationLabelsEnabled(state == 0);
    m_StationIDField->setEnabled(state != 1);
    m_StationPasswordField->setEnabled(state != 1);
    if (state == 1) {
        m_StationIDField->setStringValue(QString());
        m_StationPasswordField->setStringValue(QString());
        if (!m_Kept.password) {
            m_Kept.password = true; // the form holds no password any more
            setSecretsNote(notKeptText(m_Kept));
        }
    }
    _valueChanged();
}

void UXHQAgentConnectionSheetController::textFieldDidChanged(UXTextField &)
{
    _valueChanged();
}

// Decides only whether Connect can be pressed. The port has no upper bound here: "70000" enables
// the button, and connectButtonPressed() then refuses it.
bool UXHQAgentConnectionSheetController::isConnectEnabled(const QString &address, const QString &port,
                                                          const QByteArray &certificate, const QByteArray &publicKey)
{
    // The certificate is never sent: only the key lets the agent check the server.
    Q_UNUSED(certificate);
    const auto number = portValue(port);
    return !address.isEmpty() && number && *number > 0 && !publicKey.isEmpty();
}

// Works out everything that depends on the fields and key data together. A certificate without a
// public key shows the hint; once the key arrives, the hint goes and Connect is enabled if address
// and port allow it.
void UXHQAgentConnectionSheetController::_valueChanged()
{
    m_ConnectButton->setEnabled(isConnectEnabled(m_ServerAddressField->stringValue(),
                                                 m_ServerPortField->stringValue(), m_CertificateData,
                                                 m_PublicKeyData));
    // Connect stays grey without the key: say why, where the files go.
    setPublicKeyHintShown(!m_CertificateData.isEmpty() && m_PublicKeyData.isEmpty());
}

// Replaces the worker read of files put in the well; an empty reader brings it back. The reader
// must pass its result to the completion it is given.
void UXHQAgentConnectionSheetController::setWellFileReader(WellFileReader reader)
{
    m_WellFileReader = std::move(reader);
}

// Starts reading the file now in the well; the result comes back through wellFileDidLoad(). The
// key data stays as it is until then.
void UXHQAgentConnectionSheetController::certificateWellDidCahngePath(UXCertificateWell &well)
{
    const std::optional<QString> path = well.path();
    // Each change of path, clearing included, makes earlier reads stale. If file A is read as
    // serial 1 and file B as 2, a late answer for A finds 2 and is dropped, so it cannot overwrite
    // B's data.
    const quint64 serial = ++m_WellFileSerial;
    if (!path)
        return;
    well._setKeychainID(std::nullopt);
    const QString file = *path;
    auto completion = KR::whileAlive(this, [serial, file](UXHQAgentConnectionSheetController *self, WellFile result) {
        if (self->m_WellFileSerial == serial)
            self->wellFileDidLoad(file, result);
    });
    if (m_WellFileReader)
        m_WellFileReader(file, std::move(completion));
    else
        UXHQAgentWellFile::readOnWorker(file, std::move(completion));
}

// Sorts the result into four cases: unreadable (alert), certificate or key (stored), settings file
// (fills the form), and anything else, which empties the well and shakes the sheet.
void UXHQAgentConnectionSheetController::wellFileDidLoad(const QString &path, const WellFile &file)
{
    // reset() empties the well, so a read that finishes after it must not put its data into the
    // fresh form.
    if (m_CertificateFileWell->path() != path)
        return;
    if (file.readError) {
        m_CertificateFileWell->setPath(std::nullopt);
        auto alert = alertForUnreadableFile(path, *file.readError);
        m_ErrorAlert = alert;
        UXAlertRunModalAndNotify(alert, [](long) {});
        return;
    }
    if (file.certificate || file.publicKey) {
        // Each part is replaced on its own, so the certificate and the key can come from two files
        // put in one after the other. A file that counts as both sets both to the same bytes.
        if (file.certificate)
            m_CertificateData = file.bytes;
        if (file.publicKey)
            m_PublicKeyData = file.bytes;
        keyReplaced();
        _valueChanged();
        // Falls through to the refusal below when the file left the form with no data at all.
        if (!m_CertificateData.isEmpty() || !m_PublicKeyData.isEmpty())
            return;
    } else if (file.settingsFile) {
        _fillFromConfigFile(*file.settingsFile);
        return;
    }
    m_CertificateFileWell->setPath(std::nullopt);
    shakeLater();
}

void UXHQAgentConnectionSheetController::keyReplaced()
{
    // The key is the file's now; what was said of the record's is no more.
    if (m_Kept.publicKey && m_Kept.certificate)
        return;
    m_Kept.publicKey = true;
    m_Kept.certificate = true;
    setSecretsNote(notKeptText(m_Kept));
}

// Replaces the whole form with the file's values: fields the file lacks become empty and both
// modes go back to "not set". The options are opened so that the station values that came in can
// be seen.
void UXHQAgentConnectionSheetController::_fillFromConfigFile(const KRHQConfigFile &file)
{
    m_ServerAddressField->setStringValue(file.server().value_or(QString()));
    m_ServerPortField->setStringValue(QString::number(file.port()));
    m_ConnectAsNewbieCheckbox->setState(0);
    m_StationIDField->setStringValue(file.stationId().value_or(QString()));
    m_StationPasswordField->setStringValue(file.password().value_or(QString()));
    setStationFieldsEnabled(true);
    m_CertificateData = file.certificate().value_or(QByteArray());
    m_PublicKeyData = file.publicKey().value_or(QByteArray());
    m_Kept = {}; // nothing of the record is left
    setSecretsNote(QString());
    m_CompressionPopUp->selectItemWithTag(KRHQConnectionModeNotSet);
    m_EncriptionPopUp->selectItemWithTag(KRHQConnectionModeNotSet);
    m_CompressionPopUp->setEnabled(true);
    m_EncriptionPopUp->setEnabled(true);
    m_DiscloseButton->setState(1);
    _hideAdditionalOptions(false);
    _resizeWindow();
    _valueChanged();
    // A file without a server, a usable port or a public key cannot connect: the well is emptied
    // and the sheet shakes, but the fields keep what the file gave, so the user can complete them.
    if (!m_ConnectButton->isEnabled()) {
        m_CertificateFileWell->setPath(std::nullopt);
        shakeLater();
    }
}

// Even with a delay of 0 the shake goes through the run loop, so the caller's changes to the well
// and the window are finished first.
void UXHQAgentConnectionSheetController::shakeLater()
{
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, &UXHQAgentConnectionSheetController::shakeWindow));
}

void UXHQAgentConnectionSheetController::shakeWindow()
{
    // The animation is kept so that endSheet(), sheetDidEnd() and the destructor can stop it.
    if (m_Content)
        m_Shake = UX::shakeSheet(*m_Content, m_Shake);
}

bool UXHQAgentConnectionSheetController::isShaking() const
{
    return m_Shake && m_Shake->isRunning();
}

// Takes the snapshot that both the run and the sheet's result use; later changes in the form do
// not reach it.
void UXHQAgentConnectionSheetController::_saveSettings()
{
    KRHQAgentSettings settings;
    settings.setServerAddress(nonEmpty(m_ServerAddressField->stringValue()));
    settings.setServerPort(quint64(std::max<qint64>(0, portValue(m_ServerPortField->stringValue()).value_or(0))));
    settings.setCertificate(m_CertificateData.isEmpty() ? std::nullopt : std::optional<QByteArray>(m_CertificateData));
    settings.setPublicKey(m_PublicKeyData.isEmpty() ? std::nullopt : std::optional<QByteArray>(m_PublicKeyData));
    settings.setConnectAsNewbie(m_ConnectAsNewbieCheckbox->state() == 1);
    settings.setStationID(nonEmpty(m_StationIDField->stringValue()));
    settings.setStationPassword(nonEmpty(m_StationPasswordField->stringValue()));
    // A negative tag becomes 0 before the cast: -1 as quint64 would be 18446744073709551615.
    settings.setCompressionMode(quint64(std::max(0, m_CompressionPopUp->selectedTag())));
    settings.setEncriptionMode(quint64(std::max(0, m_EncriptionPopUp->selectedTag())));
    m_Settings = settings;
}

// Checks the form, locks it and starts a run. A second press while a run exists does nothing,
// which matters because the well stays usable during a run and a file put in it can enable Connect
// again.
void UXHQAgentConnectionSheetController::connectButtonPressed()
{
    if (!m_Session.isOpen() || m_Run)
        return;
    // Ends editing: what is typed is what counts.
    for (UXTextField *field : textFields())
        field->lineEdit()->clearFocus();
    const auto port = portValue(m_ServerPortField->stringValue());
    if (!port || *port < 1 || *port > 65535) {
        shakeWindow();
        return;
    }
    if (!isConnectEnabled(m_ServerAddressField->stringValue(), m_ServerPortField->stringValue(), m_CertificateData,
                          m_PublicKeyData))
        return;
    // lockForm() returns the earlier states, which restoreForm() needs later: station fields
    // disabled by "new station" must stay disabled after a failed connect.
    m_Locked = lockForm();
    m_Connecting = true;
    _saveSettings();
    // The form is locked by now, so this failure also goes through connectEnded(), which unlocks
    // it.
    if (!m_ConfigD) {
        connectEnded(KRError::posix(KRErrorNotConnected));
        return;
    }
    const auto run = UXHQAgentConnectionRun::create(m_ConfigD, m_Settings->vkHqConnection(),
                                                    KRLogUUID("UXHQAgentConnectionSheetController", this));
    // Set before start(): if the run ends within that call, connectEnded() clears m_Run. Assigned
    // afterwards, the finished run would stay there and block later presses. The local pointer
    // keeps the run alive until start() returns.
    m_Run = run;
    // The right may be answered within start().
    run->start(KR::whileAlive(this, &UXHQAgentConnectionSheetController::connectEnded));
}

// Clears m_Run and unlocks the form before the sheet ends, so that sheetDidEnd() does not take
// this for an interrupted connect and restore the controls again.
void UXHQAgentConnectionSheetController::connectEnded(const KRErrorOpt &error)
{
    m_Run.reset();
    restoreForm(m_Locked);
    m_Connecting = false;
    if (error)
        _presentError(*error);
    else
        endSheet(1);
}

QString UXHQAgentConnectionSheetController::_localizedRecoverySuggestion()
{
    return UX::localizedString(
        "Contact Velka Labs {$LINK URL='https://www.velka.example/support_wizard/?lng=en'$}Technical "
        "Support{$LINK END$} to resolve this issue.");
}

// An ordinary error is its own headline. For an unexpected one the headline is just "Error", the
// description moves to the smaller text, and the support link is added below as an accessory view.
std::shared_ptr<UXAlert> UXHQAgentConnectionSheetController::errorAlertForError(const KRError &error)
{
    const bool unexpected = KR::vkErrorCode(error) == vk::EC_UNEXPECTED_ERROR;
    const QString message = unexpected ? UX::localizedString("Error") : error.localizedDescription();
    const QString information = unexpected ? error.localizedDescription() : QString();
    auto alert = UXAlert::stylizedAlertWithMessageText(message, QString(), QString(), QString(), information);
    if (unexpected) {
        auto *accessory = new UXAttributedLabel;
        accessory->setTitle(UXHQConnectionStatusCommentTextField::styledText(
            UX::attributedStringWithPreprocessedURLs(_localizedRecoverySuggestion())));
        alert->setAccessoryView(accessory);
    }
    return alert;
}

void UXHQAgentConnectionSheetController::_presentError(const KRError &error)
{
    // Fetched before endSheet() ends the session that knows it; the QPointer notices if the window
    // is destroyed meanwhile, and then no alert is shown.
    QPointer<UXBaseWindow> parent = m_Session.parentWindow();
    endSheet(-1001);
    if (!parent)
        return;
    auto alert = errorAlertForError(error);
    m_ErrorAlert = alert;
    // The alert goes on the parent window, as the connection sheet has ended. The error is copied
    // into the callback, which logs it when the alert is answered.
    alert->beginSheetForWindow(parent, [error](long) {
        KR_LOG_ERROR(QStringLiteral("HQ Agent connection error: %1").arg(error.description()));
    });
}
