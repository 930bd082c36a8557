// KRVersionFile: the watcher of the suite's version file, which names the
// newest version of the application with links to its disk image and news.
// It reads the file when made and again whenever the update process reports
// itself finished while the configuration-daemon client is connected, and
// signals after every reading.
//
//   m_Subscriptions += KRVersionFile::defaultFile()->subscribe([](auto &, std::nullptr_t) {
//       if (KRVersionFile::defaultFile()->isNewVersionAvailable()) ...
//   });
//
// The file is an INI file with the section "ControlCentre" and the keys
// "CurrentVersion", "DmgUrl" and "NewsUrl"; its place is a setting
// (setDefaultPath(), before the first defaultFile()). Links other than http
// and https ones are not taken. Main thread only.
#pragma once

#include "KR/configd/KRVelkaVersion.h"
#include "base/KRSignal.h"

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class KRConfigD;

extern const QString KRVersionFileDefaultPath; // "/var/lib/velka/version/centreversion.ini"

class KRVersionFile : public std::enable_shared_from_this<KRVersionFile>
{
public:
    using Signal = KRSignal<std::nullptr_t>;

    // The process's watcher, made on first use over KRConfigD's shared
    // client, the configured path and the main bundle's version.
    static const std::shared_ptr<KRVersionFile> &defaultFile();
    static QString defaultPath();
    static void setDefaultPath(const QString &path);

    // A watcher of its own; it reads the file at once.
    static std::shared_ptr<KRVersionFile> create(QString path, std::optional<KRVelkaVersion> applicationVersion,
                                                 std::shared_ptr<KRConfigD> configD);
    ~KRVersionFile();
    KRVersionFile(const KRVersionFile &) = delete;
    KRVersionFile &operator=(const KRVersionFile &) = delete;

    // Called after every reading; once on a later turn with the last one.
    template <class F>
    Signal::SlotPtr subscribe(F &&callback)
    {
        auto slot = m_Signal.subscribe(std::forward<F>(callback));
        slot->fireAsync(nullptr);
        return slot;
    }

    const QString &path() const { return m_Path; }
    const std::optional<KRVelkaVersion> &latestVersion() const { return m_LatestVersion; }
    const std::optional<QUrl> &newsURL() const { return m_NewsURL; }
    const std::optional<QUrl> &dmgURL() const { return m_DmgURL; }
    bool isNewVersionAvailable() const { return m_NewVersionAvailable; }

    // Reads the file and signals.
    void _checkForNewVersion();

private:
    KRVersionFile(QString path, std::optional<KRVelkaVersion> applicationVersion, std::shared_ptr<KRConfigD> configD);
    void waitForReady();
    void didBecomeReady();
    void didDisconnect();
    static void end(std::shared_ptr<KRSignalSlotBase> &slot);

    const QString m_Path;
    const std::optional<KRVelkaVersion> m_ApplicationVersion;
    const std::shared_ptr<KRConfigD> m_ConfigD;
    std::shared_ptr<KRSignalSlotBase> m_ReadySlot;
    std::shared_ptr<KRSignalSlotBase> m_DisconnectSlot;
    std::shared_ptr<KRSignalSlotBase> m_UpdateProcessSlot;
    Signal m_Signal;
    bool m_NewVersionAvailable = false;
    bool m_MissingReported = false;
    std::optional<KRVelkaVersion> m_LatestVersion;
    std::optional<QUrl> m_NewsURL;
    std::optional<QUrl> m_DmgURL;
};
