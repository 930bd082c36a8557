// UXHQAgentConnectionSheetController: the sheet that attaches the station
// to a central-management server: the server's address and port, a well for
// the server's public key or certificate file (or a central-management
// settings file, which fills the whole form), and under a disclosure button
// the station ID and password, the compression and encryption modes and
// "connect as a new station".
//
//   m_ConnectionSheet->beginSheetForWindow(window, config->hqConnectionSettings(),
//       [weak](const std::optional<KRHQAgentSettings> &settings) { ... settings only after a connect ... });
//
// Connect checks the port (1 to 65535, else the sheet shakes), locks the
// form, builds a new record from it, takes the configuration right, stops a
// running central-management agent first (its answer or a 10 s timer,
// whichever comes first; the later one does nothing) and sends the connect
// request. Success ends the sheet with 1 and hands the record over; any
// failure ends it with -1001 (the completion gets nothing) and shows the
// error as an alert on the parent window. Cancel ends it with 0.
//
// Connect is enabled only with an address, a port above 0 and the server's
// public key: the connect request carries the key, never the certificate,
// so a certificate alone cannot identify the server. A certificate file is
// still kept with the record (it is stored with the key); while the form
// holds one without the key, a line under the well says the key is needed
// (also after a settings file that brings only a certificate).
//
// The record's secrets that the secret store did not keep (the store is
// missing or refused them) are shown as what they are: the well names no
// store, and a note under it says what was not kept and that it lasts only
// until the program quits. While the store has not answered the save of
// the record, they are shown as being saved, and as kept or not once it
// answers (secretsKeptDidChange). Secrets the store had not yet given when
// the sheet opened fill what the form still lacks when they come
// (secretsDidLoad).
//
// The address field has the focus when the sheet shows; Tab goes through
// the fields, the well (Space or Return there opens the chooser), the
// station options and the buttons. Return elsewhere presses Connect, the
// sheet's default button (UXBaseWindow).
//
// A file in the well is read and classified on a worker thread (a FIFO, a
// device or a file over kMaxWellFileSize is refused without waiting on it,
// with an alert that says why); the result comes back on the main loop, and
// only the last file handed to the well counts.
//
// The views and their layout are the form (UXHQAgentConnectionForm), a
// press of Connect runs as a UXHQAgentConnectionRun, and the well's files
// are read and checked by UXHQAgentWellFile.
//
// Made once by the central-management page and reused; every opening
// starts from reset(). Main thread.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"
#include "KR/hq/KRHQAgentSettings.h"
#include "UX/preferences/pages/UXHQAgentConnectionForm.h"
#include "UX/preferences/pages/UXHQAgentConnectionRun.h"
#include "UX/preferences/pages/UXHQAgentWellFile.h"
#include "UX/toolkit/UXSheetSession.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class KRApplicationLookup;
class KRConfigD;
class KRHQConfigFile;
class UXAnimation;
class UXAlert;

class UXHQAgentConnectionSheetController : public QObject,
                                           public UXHQAgentConnectionForm,
                                           public UXTextFieldDelegate,
                                           public UXCertificateWellDelegate
{
public:
    using Completion = std::function<void(const std::optional<KRHQAgentSettings> &settings)>;

    // The disconnect of a running agent waits this long for its answer.
    static constexpr double kDisconnectTimeout = UXHQAgentConnectionRun::kDisconnectTimeout;
    // The first line of a PEM certificate and its end.
    static inline const QString &kCertificateBeginMarker = UXHQAgentWellFile::kCertificateBeginMarker;
    static inline const QString &kCertificateEndMarker = UXHQAgentWellFile::kCertificateEndMarker;

    // What a certificate, key or central-management settings file can be.
    static constexpr qint64 kMaxWellFileSize = UXHQAgentWellFile::kMaxSize;

    // What a file handed to the well turned out to be.
    using WellFile = UXHQAgentWellFile;
    // Reads and classifies the file. Any thread.
    static WellFile readWellFile(const QString &path) { return UXHQAgentWellFile::read(path); }
    // Runs readWellFile somewhere and calls the completion on the main loop,
    // on a later turn. The default uses a worker thread.
    using WellFileReader = std::function<void(const QString &path, std::function<void(WellFile)> completion)>;
    void setWellFileReader(WellFileReader reader);

    explicit UXHQAgentConnectionSheetController(std::shared_ptr<KRConfigD> configD);
    ~UXHQAgentConnectionSheetController() override;

    // Fills the form from the record (the new-station box always off) and
    // shows the sheet; kept tells which of its secrets the secret store
    // holds. The completion runs once when the sheet ends.
    void beginSheetForWindow(UXBaseWindow *window, const KRHQAgentSettings &settings, Completion completion,
                             const KRHQAgentSettings::KeychainKept &kept = {});
    // Fills the form from the record as beginSheetForWindow does, without
    // showing it (pictures of the sheet).
    void fillForm(const KRHQAgentSettings &settings, const KRHQAgentSettings::KeychainKept &kept = {});
    // The store's answer to the save of the record the form was filled
    // from, while it showed as being saved: the secrets the form still holds
    // of that record show as kept or not.
    void secretsKeptDidChange(const KRHQAgentSettings::KeychainKept &kept);
    // The record's secrets read from the store after the sheet opened: the
    // password fills an empty password field of the same station, the key
    // and certificate a well that was handed no file. Nothing while a
    // connect is under way.
    void secretsDidLoad(const KRHQAgentSettings &settings);
    // Ends an open sheet with the code (-1001: ended from outside).
    void endSheet(long returnCode);
    bool isShown() const { return m_Session.isOpen(); }

    // Actions.
    void connectButtonPressed();
    void cancelButtonPressed();
    void discloseButtonPressed();
    void discloseButtonTitlePressed();
    void connectAsNewbieChecked();
    void textFieldDidChanged(UXTextField &textField) override;
    void certificateWellDidCahngePath(UXCertificateWell &well) override;

    // Empties the form: port 2193, options hidden, Connect disabled.
    void reset();
    void shakeWindow();
    bool isShaking() const;
    // Releases the certificate and key data (when the sheet ends).
    void viewDidDisappear();

    // Whether Connect may be pressed with these values.
    static bool isConnectEnabled(const QString &address, const QString &port, const QByteArray &certificate,
                                 const QByteArray &publicKey);
    // Whether the file's text has the begin marker followed by something
    // before the end marker (or the end of the text). The file is read as
    // the well reads it (bounded, never waited on).
    static bool isValidFile(const QString &path, const QString &beginMarker, const QString &endMarker)
    {
        return UXHQAgentWellFile::isValidFile(path, beginMarker, endMarker);
    }
    // The same test on bytes already read; the path names them in the log.
    static bool isValidData(const QByteArray &bytes, const QString &path, const QString &beginMarker,
                            const QString &endMarker)
    {
        return UXHQAgentWellFile::isValidData(bytes, path, beginMarker, endMarker);
    }
    // The alert for a file the well could not read.
    static std::shared_ptr<UXAlert> alertForUnreadableFile(const QString &path, const KRError &error)
    {
        return UXHQAgentWellFile::alertForUnreadableFile(path, error);
    }
    // The name under which the desktop's secret store is shown.
    static QString keychainApplicationName(const KRApplicationLookup &lookup);
    // What the well shows for a key the store did not keep.
    static QString unsavedKeyName();
    // What the well shows for a key the store has not answered for yet.
    static QString savingKeyName();
    // What was not kept and what that means; empty when everything was.
    static QString notKeptText(const KRHQAgentSettings::KeychainKept &kept);

    // The record the last Connect built.
    const std::optional<KRHQAgentSettings> &settings() const { return m_Settings; }
    bool isConnecting() const { return m_Connecting; }
    const QByteArray &certificateData() const { return m_CertificateData; }
    const QByteArray &publicKeyData() const { return m_PublicKeyData; }

    // The alert of the last failure while it is shown.
    std::shared_ptr<UXAlert> errorAlert() const { return m_ErrorAlert.lock(); }

    // The text under an error that came from outside the daemon.
    static QString _localizedRecoverySuggestion();
    // The alert a failed connection shows: an error from outside the daemon
    // reads as its unexpected error ("Error", the error's text, the support
    // link); a daemon's error shows its own text.
    static std::shared_ptr<UXAlert> errorAlertForError(const KRError &error);

private:
    void wellFileDidLoad(const QString &path, const WellFile &file);
    void keyReplaced();
    // The well names where the form's key comes from, per m_Kept.
    void showKeySource();
    void _valueChanged();
    void _fillFromConfigFile(const class KRHQConfigFile &file);
    void _saveSettings();
    void _presentError(const KRError &error);
    void shakeLater();
    void sheetDidEnd();
    // The run's end: the form as it was, then the error or the sheet's end.
    void connectEnded(const KRErrorOpt &error);

    std::shared_ptr<KRConfigD> m_ConfigD;

    Completion m_Completion;
    UXSheetSession m_Session{[this] { sheetDidEnd(); }};
    std::shared_ptr<UXAnimation> m_Shake;
    std::weak_ptr<UXAlert> m_ErrorAlert;
    WellFileReader m_WellFileReader;
    quint64 m_WellFileSerial = 0;

    std::optional<KRHQAgentSettings> m_Settings;
    KRHQAgentSettings::KeychainKept m_Kept; // of the record the form was filled from
    QByteArray m_CertificateData;
    QByteArray m_PublicKeyData;
    bool m_Connecting = false;
    std::shared_ptr<UXHQAgentConnectionRun> m_Run; // the Connect under way
    LockedControls m_Locked;                     // the form before it
};
