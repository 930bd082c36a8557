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
// Nothing here waits on the file (the last save, below, only briefly).
//
// A file that another program holds with a lease (a file server's
// oplocks, F_SETLEASE) answers the read "would block": the store starts
// empty and reads it again every kWriterLookSeconds on the scheduler, for
// up to kLeaseWaitSeconds (the system takes a lease away 45 s after it was
// asked to let go, unless configured otherwise). Once read, its values are
// taken with the changes made meanwhile over them (a map the program set
// meanwhile was built on nothing: its entries go over the file's map), and
// those changes are saved. Past that time the file is left alone, as one
// that cannot be read.
//
// Saving writes the whole file anew: to a new file in the same folder,
// which then replaces the settings file in one rename. The file is read
// again at each save and its keys are kept, with the keys the program set
// or removed since the last save over them, so a line added by hand while
// the program runs survives (removing a key the store does not hold is no
// change: such a line stays too); a file that cannot be read then is not
// replaced (the save fails). Before each save the path is looked at again,
// without following a link: whatever is there now that is not a regular
// file (a link, to anything, a FIFO, a device, a folder) is set aside under
// a name that says what it is ("Velka.conf.link-<UTC time>", ".fifo-",
// ".folder-", ".device-", ".socket-") and never written through; the
// store's values then stand for it, and the log says so at info level (the
// default level, error, shows it). A save that cannot set it aside writes
// nothing and fails.
//
// A save that fails (the file swapped for something else between the look
// and the read, a folder that cannot be written) is tried again on the
// scheduler after kFailedSaveRetrySeconds, then after twice as long each
// time, kFailedSaveRetries times at most; then the changes wait in memory
// for the next change or the end.
//
// A file being written is never made permanent. A file that another
// program holds open for writing is not whole, however long that program
// pauses between its writes (a copy from a slow source, a script waiting
// on something): the system says so (KRReadLease: no read lease is granted
// on a file open for writing anywhere; the program itself never holds the
// file open for writing, since a save writes a new file) and the store
// looks again every kWriterLookSeconds until it is closed. Otherwise the store writes over
// the file only when it knows it whole: the file is the one it wrote
// itself, one whose times are kSettleSeconds old or more, or one it has
// seen unchanged (size, times, inode) for kSettleSeconds. A file that
// changed a moment before the start, or seen changed since (a hand edit, a
// script or a slow copy rewriting it in place), is looked at again after
// that time on the scheduler, and again while it keeps changing; it is
// looked at before and after each read, so a file that changed while it
// was read waits too. Meanwhile the program's changes are kept in memory,
// and nothing read from the file is taken over. Writers the system cannot
// show (each write a separate open, or a file system without leases, or a
// file that is not the user's own) are told apart by the quiet period
// only: one that pauses longer than kSettleSeconds mid-file cannot be told
// from one that finished, so a key the program set in this session stays
// its value when a read lacks it (it is written back), and the program's
// own values never revert to what a partial file lacks; a key it did not
// set follows the file (a line removed by hand goes).
//
// That the program's changes wait, and on what (a writer, a lease), is
// logged at info level, which the default level (error) shows: when the
// wait begins, when another program is found to hold the file later in
// it, and after 60 s.
//
// The last save, at the process's end (synchronizeAtEnd(), also the store's
// destructor), waits for a file in flux at most kEndWaitSeconds; when it is
// still changing, open for writing or held with a lease then, nothing is
// written and the keys changed since the last save are named in an error
// of the log.
//
// Not thread-safe: use one store from one thread (the main one).
#pragma once

#include "base/KRSignal.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

struct stat;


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
    // True too when the write waits for the file (it follows on its own).
    virtual bool synchronize() = 0;
    // The last save, at the process's end: no write is left waiting for a
    // later turn (a short bounded wait at most); false when not written.
    virtual bool synchronizeAtEnd() { return synchronize(); }

    // The installed store, or the system's when none is installed.
    static KRUserDefaults &standardUserDefaults();
    // synchronizeAtEnd() of the installed store, or of the system's when it
    // was made (none is made for it).
    static bool synchronizeStandardAtEnd();
    // Installs a store for the whole process (tests); null restores the
    // system's. Returns the one installed before.
    static KRUserDefaults *install(KRUserDefaults *defaults);

    // Called when values come from the file after the store was made (one
    // another program held with a lease at start, read once it let go), so
    // that what was read of the store before is read again. Keep the slot.
    [[nodiscard]] KRSignal<std::nullptr_t>::SlotPtr subscribeToValuesRead(std::function<void()> callback)
    {
        return m_ValuesRead.subscribe(std::move(callback));
    }

protected:
    // On a later turn: the reader may be inside a call of the store.
    void valuesDidCome() { m_ValuesRead.fireAsync(nullptr); }

private:
    KRSignal<std::nullptr_t> m_ValuesRead;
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
    bool synchronizeAtEnd() override;

    QString fileName() const;
    // The default file's path.
    static QString defaultFilePath();

    // What the program's own settings can come to; a larger file is not ours.
    static constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;
    // How long a file must be seen unchanged before a save writes over it.
    static constexpr double kSettleSeconds = 2.0;
    // How long the last save waits for a file in flux.
    static constexpr double kEndWaitSeconds = 2.5;
    // How often a file another program holds open for writing, or with a
    // lease, is looked at.
    static constexpr double kWriterLookSeconds = 0.5;
    // How long the file found at start is read again while a lease holds it.
    static constexpr double kLeaseWaitSeconds = 60.0;
    // A failed save is tried again after this, then after twice as long.
    static constexpr double kFailedSaveRetrySeconds = 1.0;
    static constexpr int kFailedSaveRetries = 5;
    // Changes wait in memory for a save the scheduler makes: the file to
    // settle or be let go, or a failed save to be tried again.
    bool isSavePending() const { return m_Changed && (m_WaitingSince || m_LeasedSince || m_FailedSaves > 0); }
    // The file found at start waits for another program's lease to go.
    bool isReadPending() const { return m_LeasedSince.has_value(); }
    // Why the file found at a save was set aside, and where it went (empty
    // while nothing was).
    const QString &setAsideReason() const { return m_SetAsideReason; }
    const QString &setAsidePath() const { return m_SetAsidePath; }
    // Why the file found at start is not read and is left alone for the
    // session; empty when it was read (or was not there).
    const QString &unreadableReason() const { return m_UnreadableReason; }

protected:
    // The system's clock, which stamps file times (ns since the epoch).
    virtual qint64 wallClockNanoseconds() const;
    // Whether a program holds the settings file, open here read-only as fd,
    // open for writing: a read lease taken and let go at once. Unknown where
    // the system cannot tell (no leases there, not the user's file).
    enum class Writers { None, Some, Unknown };
    virtual Writers writersOf(int fd);

private:
    // What a look at the file finds: a change of content changes it.
    struct FileStamp
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modified = 0; // ns
        qint64 changed = 0;  // ns
        bool operator==(const FileStamp &) const = default;
    };
    enum class SaveOutcome { Saved, Failed, Waiting };

    // Who else has the file, as the last look found.
    enum class Holder { Nobody, Writer, Lease };

    static FileStamp stampOf(const struct stat &info);
    bool takeFileAtStart();
    bool waitForLease();
    void leaveAlone(const QString &problem);
    bool setAside(const QString &word, const QString &reason);
    SaveOutcome save();
    SaveOutcome failed(const QString &problem);
    bool retryFailedSave();
    bool isStill(const FileStamp &stamp);
    bool isFreeOfWriters();
    void watch(const std::optional<FileStamp> &stamp);
    void waitForStillFile();
    void scheduleRetry(double delay);
    void retry(quint64 generation);

    QVariantMap m_Values;
    QSet<QString> m_ChangedKeys; // set since the last save
    QSet<QString> m_RemovedKeys; // removed since the last save
    QSet<QString> m_OwnKeys;     // set in this session and still held
    bool m_Changed = false; // since the last save
    QDateTime m_ChangedSince; // the first change not saved yet
    // The file as this store wrote it, and as last seen changed (since when,
    // on the scheduler's clock).
    std::optional<FileStamp> m_Written;
    std::optional<FileStamp> m_Watched;
    double m_WatchedSince = 0;
    // Waiting for the file: since when, the retry's due time and number.
    std::optional<double> m_WaitingSince;
    std::optional<double> m_RetryDue;
    quint64 m_RetryGeneration = 0;
    bool m_LongWaitLogged = false;
    Holder m_HeldBy = Holder::Nobody;
    Holder m_WaitToldFor = Holder::Nobody; // what the log said the wait is for
    bool m_NoLeaseLogged = false;
    // The file found at start is held by another program's lease: since when.
    std::optional<double> m_LeasedSince;
    // Saves failed in a row, each tried again; why the last one failed.
    int m_FailedSaves = 0;
    QString m_SaveProblem;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
    QString m_UnreadableReason;
    QString m_FilePath;
    QString m_SetAsideReason;
    QString m_SetAsidePath;
};
