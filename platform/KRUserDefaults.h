// KRUserDefaults: the user's own settings of the application, values kept
// under keys and surviving restarts.
//
//   KRUserDefaults &defaults = KRUserDefaults::standardUserDefaults();
//   defaults.setObject(QVariantMap{{"SoundEnabled", false}}, "Config");
//   defaults.synchronize();
//   const QVariant config = defaults.objectForKey("Config");
//
// Values are property-list kinds: booleans, numbers, texts, dates, bytes,
// lists and maps of them; a value reads back with the type it was stored
// with. The system's store (KRSettingsUserDefaults) is a settings file in the
// user's configuration folder ($XDG_CONFIG_HOME, else ~/.config):
// "Velka/Velka.conf". KRFakeUserDefaults keeps the values in memory.
//
// The settings file is read through the bounded reader (a link is followed)
// and parsed in memory: no copy of it is made in any folder. A file that
// cannot be read or parsed for any reason (not a regular file, larger than
// kMaxFileSize, not to be opened, not the settings' format) is left as it
// is for the session: the reason is logged as an error, the store starts
// empty, and its changes are kept in memory only (synchronize() fails).
// Nothing here waits on the file.
//
// Saving writes the whole file anew: to a new file in the same folder,
// which then replaces the settings file in one rename. The file is read
// again at each save and its keys are kept, with the keys the program set
// or removed since the last save over them, so a line added by hand while
// the program runs survives; a file that cannot be read then is not
// replaced (the save fails). Before each save the path is looked at again,
// without following a link: whatever is there now that is not a regular
// file (a link, to anything, a FIFO, a device, a folder) is set aside under
// a name that says what it is ("Velka.conf.link-<UTC time>", ".fifo-",
// ".folder-", ".device-", ".socket-") and never written through; the
// store's values then stand for it. A save that cannot set it aside writes
// nothing and fails.
//
// Not thread-safe: use one store from one thread (the main one).
#pragma once

#include <QSet>
#include <QString>
#include <QVariant>


class KRUserDefaults
{
public:
    virtual ~KRUserDefaults();

    // The stored value, or an invalid QVariant when the key has none.
    virtual QVariant objectForKey(const QString &key) const = 0;
    // An invalid value removes the key.
    virtual void setObject(const QVariant &value, const QString &key) = 0;
    virtual void removeObjectForKey(const QString &key) = 0;
    // Writes what changed to permanent storage; false when that failed.
    virtual bool synchronize() = 0;

    // The installed store, or the system's when none is installed.
    static KRUserDefaults &standardUserDefaults();
    // Installs a store for the whole process (tests); null restores the
    // system's. Returns the one installed before.
    static KRUserDefaults *install(KRUserDefaults *defaults);
};

// The store in a settings file. Each key holds one value, written with its
// type, so maps keep their booleans, numbers, dates and bytes as they were.
class KRSettingsUserDefaults : public KRUserDefaults
{
public:
    // The file "Velka/Velka.conf" in the user's configuration folder.
    KRSettingsUserDefaults();
    explicit KRSettingsUserDefaults(const QString &filePath);
    ~KRSettingsUserDefaults() override;

    QVariant objectForKey(const QString &key) const override;
    void setObject(const QVariant &value, const QString &key) override;
    void removeObjectForKey(const QString &key) override;
    bool synchronize() override;

    QString fileName() const;
    // The default file's path.
    static QString defaultFilePath();

    // What the program's own settings can come to; a larger file is not ours.
    static constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;
    // Why the file found at a save was set aside, and where it went (empty
    // while nothing was).
    const QString &setAsideReason() const { return m_SetAsideReason; }
    const QString &setAsidePath() const { return m_SetAsidePath; }
    // Why the file found at start is not read and is left alone for the
    // session; empty when it was read (or was not there).
    const QString &unreadableReason() const { return m_UnreadableReason; }

private:
    bool setAside(const QString &word, const QString &reason);
    bool save();

    QVariantMap m_Values;
    QSet<QString> m_ChangedKeys; // set since the last save
    QSet<QString> m_RemovedKeys; // removed since the last save
    bool m_Changed = false; // since the last save
    QString m_UnreadableReason;
    QString m_FilePath;
    QString m_SetAsideReason;
    QString m_SetAsidePath;
};
