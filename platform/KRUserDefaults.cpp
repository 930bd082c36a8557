#include "platform/KRUserDefaults.h"

#include "base/KRLog.h"
#include "base/KRScheduler.h"
#include "base/KRSmallFile.h"
#include "base/KRWriteAll.h"
#include "platform/KRReadLease.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

namespace {

std::atomic<KRUserDefaults *> g_installedUserDefaults{nullptr};
std::atomic<KRUserDefaults *> g_systemUserDefaults{nullptr};

} // namespace

KRUserDefaults::~KRUserDefaults() = default;

KRUserDefaults &KRUserDefaults::standardUserDefaults()
{
    if (KRUserDefaults *installed = g_installedUserDefaults.load())
        return *installed;
    static auto *system = [] {
        auto *made = new KRSettingsUserDefaults(); // lives as long as the process
        g_systemUserDefaults = made;
        return made;
    }();
    return *system;
}

bool KRUserDefaults::synchronizeStandardAtEnd()
{
    if (KRUserDefaults *installed = g_installedUserDefaults.load())
        return installed->synchronizeAtEnd();
    if (KRUserDefaults *system = g_systemUserDefaults.load())
        return system->synchronizeAtEnd();
    return true;
}

KRUserDefaults *KRUserDefaults::install(KRUserDefaults *defaults)
{
    return g_installedUserDefaults.exchange(defaults);
}

QString KRSettingsUserDefaults::defaultFilePath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.config");
    return folder + QStringLiteral("/Velka/Velka.conf");
}

KRSettingsUserDefaults::KRSettingsUserDefaults() : KRSettingsUserDefaults(defaultFilePath()) {}

namespace {

// The program's settings file, in the format it has always had. Opened only
// on files this store made itself: the parse's file in memory, or the new
// file of a save.
std::unique_ptr<QSettings> iniFile(const QString &path)
{
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

enum class SettingsFileState { Missing, Read, Leased, Unreadable };

// Reads the file through the bounded reader, so a FIFO never holds the
// program: its bytes, or why it cannot be read as the program's settings.
// Leased: another program's lease on it answers "would block" (the system
// has told that program to let go).
SettingsFileState readSettingsFile(const QString &path, KRSmallFileOptions options, QByteArray *bytes,
                                   QString *problem)
{
    KRErrorOpt error;
    if (auto read = KR::contentsOfSmallFile(path, KRSettingsUserDefaults::kMaxFileSize, &error, options)) {
        *bytes = std::move(*read);
        return SettingsFileState::Read;
    }
    if (error->is(KRPOSIXErrorDomain, KRErrorPOSIXBase + ENOENT))
        return SettingsFileState::Missing;
    if (error->is(KRPOSIXErrorDomain, KRErrorPOSIXBase + EWOULDBLOCK)) {
        *problem = QStringLiteral("another program holds a lease on it");
        return SettingsFileState::Leased;
    }
    if (error->is(KRFileErrorDomain, KRFileErrorNotRegularFile))
        *problem = QStringLiteral("it is not a regular file");
    else if (error->is(KRFileErrorDomain, KRFileErrorTooLarge))
        *problem = QStringLiteral("it is larger than %1 bytes, more than the program's settings can be")
                       .arg(KRSettingsUserDefaults::kMaxFileSize);
    else
        *problem = QStringLiteral("it cannot be opened (%1)").arg(error->localizedDescription());
    return SettingsFileState::Unreadable;
}

// The values of the settings file's bytes, parsed in memory: the settings
// parser reads only files, so it is given one that lives in memory and in
// no folder. None, with the reason, when they cannot be parsed.
std::optional<QVariantMap> valuesOfSettings(const QByteArray &bytes, QString *problem)
{
    QVariantMap values;
    if (bytes.isEmpty())
        return values;
    const int fd = ::memfd_create("velka-settings", MFD_CLOEXEC);
    if (fd < 0) {
        *problem = QStringLiteral("no room in memory to parse it (%1)").arg(errnoText());
        return std::nullopt;
    }
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    if (!KR::writeAll(fd, bytes)) {
        *problem = QStringLiteral("no room in memory to parse it (%1)").arg(errnoText());
        return std::nullopt;
    }
    // The parser keeps what it read by path, size and time, and the path
    // of a descriptor comes again: a time of each parse's own makes it read
    // this file.
    static std::atomic<qint64> parses{0};
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(++parses), 0}};
    ::futimens(fd, times);
    const auto settings = iniFile(QStringLiteral("/proc/self/fd/%1").arg(fd));
    if (settings->status() != QSettings::NoError) {
        *problem = QStringLiteral("it is not a settings file the program can parse");
        return std::nullopt;
    }
    for (const QString &key : settings->allKeys())
        values.insert(key, settings->value(key));
    return values;
}

// What is at a path that is not a regular file, in a word for the name it
// is set aside under, and in a sentence for the log.
struct SetAsideKind
{
    QString word;
    QString reason;
};

SetAsideKind setAsideKind(mode_t mode)
{
    if (S_ISLNK(mode))
        return {QStringLiteral("link"), QStringLiteral("it is a link")};
    if (S_ISFIFO(mode))
        return {QStringLiteral("fifo"), QStringLiteral("it is a FIFO")};
    if (S_ISDIR(mode))
        return {QStringLiteral("folder"), QStringLiteral("it is a folder")};
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return {QStringLiteral("device"), QStringLiteral("it is a device")};
    if (S_ISSOCK(mode))
        return {QStringLiteral("socket"), QStringLiteral("it is a socket")};
    return {QStringLiteral("other"), QStringLiteral("it is not a regular file")};
}

qint64 nanoseconds(const timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The path as it is now, without following a link: none when nothing is
// there or it is no regular file.
std::optional<struct stat> regularFileAt(const QByteArray &native)
{
    struct stat info = {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return info;
}

// Waits longer than this for the file to settle are said in the log.
constexpr double kLongWaitSeconds = 60.0;

// The last save looks at a file in flux this often.
constexpr double kEndLookSeconds = 0.25;

// A new empty file of this user only, from a pattern ending in "XXXXXX";
// its descriptor (the caller closes it) and path, or -1.
int newPrivateFile(const QString &pattern, QString *path)
{
    QByteArray name = QFile::encodeName(pattern);
    const int fd = ::mkstemp(name.data());
    if (fd >= 0)
        *path = QFile::decodeName(name);
    return fd;
}

// The file's values, with the changes the session made before it was read
// put over them. A map the session set was built on nothing: its entries
// go over the file's map.
QVariantMap withChangesOver(QVariantMap values, const QVariantMap &session, const QSet<QString> &changed,
                            const QSet<QString> &removed)
{
    for (const QString &key : changed) {
        const QVariant ours = session.value(key);
        const QVariant theirs = values.value(key);
        if (ours.typeId() == QMetaType::QVariantMap && theirs.typeId() == QMetaType::QVariantMap) {
            QVariantMap merged = theirs.toMap();
            const QVariantMap entries = ours.toMap();
            for (auto it = entries.cbegin(); it != entries.cend(); ++it)
                merged.insert(it.key(), it.value());
            values.insert(key, merged);
        } else {
            values.insert(key, ours);
        }
    }
    for (const QString &key : removed)
        values.remove(key);
    return values;
}

} // namespace

KRSettingsUserDefaults::KRSettingsUserDefaults(const QString &filePath) : m_FilePath(filePath)
{
    if (!takeFileAtStart())
        waitForLease();
}

// Reads the file found at start, or again while another program's lease
// held it; false while a lease holds it.
bool KRSettingsUserDefaults::takeFileAtStart()
{
    QString problem;
    QByteArray bytes;
    switch (readSettingsFile(m_FilePath, KRSmallFileFollowLinks, &bytes, &problem)) {
    case SettingsFileState::Missing:
        break;
    case SettingsFileState::Leased:
        if (!m_LeasedSince) {
            m_LeasedSince = KRScheduler::current().now();
            KR_LOG_INFO(QStringLiteral("Settings: %1 is held by another program (a lease); it is read once that "
                                       "program lets go of it, and the settings changed meanwhile are saved then")
                            .arg(m_FilePath));
        }
        return false;
    case SettingsFileState::Read:
        if (const std::optional<QVariantMap> values = valuesOfSettings(bytes, &problem)) {
            m_Values = withChangesOver(*values, m_Values, m_ChangedKeys, m_RemovedKeys);
            // Whether it was whole is known only once it has stayed so.
            if (const auto info = regularFileAt(QFile::encodeName(m_FilePath)))
                watch(stampOf(*info));
            if (m_LeasedSince) {
                KR_LOG_INFO(QStringLiteral("Settings: %1 read once the other program let go of it").arg(m_FilePath));
                valuesDidCome();
            }
            break;
        }
        leaveAlone(problem);
        break;
    case SettingsFileState::Unreadable:
        leaveAlone(problem);
        break;
    }
    m_LeasedSince.reset();
    return true;
}

// Looks at the leased file again soon; once it has been held too long, it
// is left alone. False then.
bool KRSettingsUserDefaults::waitForLease()
{
    const double held = KRScheduler::current().now() - *m_LeasedSince;
    if (held < kLeaseWaitSeconds) {
        scheduleRetry(kWriterLookSeconds);
        return true;
    }
    m_LeasedSince.reset();
    leaveAlone(QStringLiteral("another program has held a lease on it for %1 s").arg(qRound(held)));
    return false;
}

void KRSettingsUserDefaults::leaveAlone(const QString &problem)
{
    m_UnreadableReason = problem;
    KR_LOG_ERROR(QStringLiteral("Settings: %1 cannot be read: %2; it is left as it is, and the settings changed "
                                "in this session are kept in memory only")
                     .arg(m_FilePath, problem));
}

KRSettingsUserDefaults::~KRSettingsUserDefaults()
{
    if (m_Changed)
        synchronizeAtEnd();
}

bool KRSettingsUserDefaults::setAside(const QString &word, const QString &reason)
{
    const QString base = m_FilePath + QLatin1Char('.') + word + QLatin1Char('-')
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // Never over another one set aside in the same second.
    QString aside = base;
    struct stat info = {};
    for (int n = 2; ::lstat(QFile::encodeName(aside).constData(), &info) == 0; ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(m_FilePath).constData(), QFile::encodeName(aside).constData()) != 0)
        return false;
    m_SetAsideReason = reason;
    m_SetAsidePath = aside;
    return true;
}

QVariant KRSettingsUserDefaults::objectForKey(const QString &key) const
{
    return m_Values.value(key);
}

void KRSettingsUserDefaults::setObject(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    m_Values.insert(key, value);
    m_ChangedKeys.insert(key);
    m_OwnKeys.insert(key);
    m_RemovedKeys.remove(key);
    if (!m_Changed)
        m_ChangedSince = QDateTime::currentDateTime();
    m_Changed = true;
    m_FailedSaves = 0; // a change has its own tries
}

void KRSettingsUserDefaults::removeObjectForKey(const QString &key)
{
    if (m_Values.remove(key) == 0)
        return;
    m_RemovedKeys.insert(key);
    m_ChangedKeys.remove(key);
    m_OwnKeys.remove(key);
    if (!m_Changed)
        m_ChangedSince = QDateTime::currentDateTime();
    m_Changed = true;
    m_FailedSaves = 0;
}

bool KRSettingsUserDefaults::synchronize()
{
    if (m_LeasedSince && !takeFileAtStart())
        return waitForLease();
    if (!m_UnreadableReason.isEmpty())
        return false;
    if (!m_Changed)
        return true;
    switch (save()) {
    case SaveOutcome::Saved:
        if (m_FailedSaves > 0)
            KR_LOG_INFO(QStringLiteral("Settings: saved to %1 when tried again").arg(m_FilePath));
        m_FailedSaves = 0;
        return true;
    case SaveOutcome::Failed:
        m_WaitingSince.reset();
        return retryFailedSave();
    case SaveOutcome::Waiting:
        waitForStillFile();
        return true;
    }
    return false;
}

// Has the failed save tried again, while tries are left; false.
bool KRSettingsUserDefaults::retryFailedSave()
{
    if (m_FailedSaves >= kFailedSaveRetries) {
        KR_LOG_ERROR(QStringLiteral("Settings: not saved after %1 tries: %2; the program's changes are kept in "
                                    "memory and saved with its next change or at its end")
                         .arg(QString::number(m_FailedSaves + 1), m_SaveProblem));
        m_FailedSaves = 0;
        return false;
    }
    const double delay = kFailedSaveRetrySeconds * double(1 << m_FailedSaves);
    if (m_FailedSaves == 0)
        KR_LOG_ERROR(QStringLiteral("%1; tried again in %2 s").arg(m_SaveProblem, QString::number(delay)));
    else
        KR_LOG_DEBUG(QStringLiteral("%1; tried again in %2 s").arg(m_SaveProblem, QString::number(delay)));
    ++m_FailedSaves;
    scheduleRetry(delay);
    return false;
}

bool KRSettingsUserDefaults::synchronizeAtEnd()
{
    ++m_RetryGeneration; // no retry comes after the end
    m_RetryDue.reset();
    m_FailedSaves = 0;
    if (!m_UnreadableReason.isEmpty())
        return false;
    if (!m_Changed)
        return true;
    KRScheduler &clock = KRScheduler::current();
    const double deadline = clock.now() + kEndWaitSeconds;
    for (;;) {
        if (m_LeasedSince)
            takeFileAtStart();
        if (!m_LeasedSince) {
            if (!m_UnreadableReason.isEmpty())
                return false;
            switch (save()) {
            case SaveOutcome::Saved:
                return true;
            case SaveOutcome::Failed:
                m_WaitingSince.reset();
                KR_LOG_ERROR(m_SaveProblem);
                return false;
            case SaveOutcome::Waiting:
                break;
            }
        }
        const double left = deadline - clock.now();
        if (left <= 0) {
            QStringList keys = QStringList(m_ChangedKeys.cbegin(), m_ChangedKeys.cend())
                + QStringList(m_RemovedKeys.cbegin(), m_RemovedKeys.cend());
            keys.sort();
            const QString why = m_LeasedSince || m_HeldBy == Holder::Lease
                ? QStringLiteral("held by another program (a lease)")
                : m_HeldBy == Holder::Writer ? QStringLiteral("open for writing in another program")
                                             : QStringLiteral("being changed by someone else");
            m_WaitingSince.reset();
            m_LeasedSince.reset();
            KR_LOG_ERROR(QStringLiteral("Settings: not saved at the end: %1 is still %2; what the program "
                                        "changed since %3 (%4) is lost, the file is left as it is")
                             .arg(m_FilePath, why, m_ChangedSince.toString(Qt::ISODate),
                                  keys.join(QStringLiteral(", "))));
            return false;
        }
        clock.sleep(std::min(kEndLookSeconds, left));
    }
}

KRSettingsUserDefaults::FileStamp KRSettingsUserDefaults::stampOf(const struct stat &info)
{
    return {quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size), nanoseconds(info.st_mtim),
            nanoseconds(info.st_ctim)};
}

qint64 KRSettingsUserDefaults::wallClockNanoseconds() const
{
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

bool KRSettingsUserDefaults::isStill(const FileStamp &stamp)
{
    if (m_Written && *m_Written == stamp)
        return true;
    // Nobody has touched it for that long (by the system's clock): whole.
    if (qint64 untouched = wallClockNanoseconds() - std::max(stamp.modified, stamp.changed);
        untouched >= qint64(kSettleSeconds * 1e9))
        return true;
    const double now = KRScheduler::current().now();
    // Another stamp, or a clock that went back (another scheduler): seen anew.
    if (!m_Watched || !(*m_Watched == stamp) || now < m_WatchedSince) {
        watch(stamp);
        return false;
    }
    return now - m_WatchedSince >= kSettleSeconds;
}

KRSettingsUserDefaults::Writers KRSettingsUserDefaults::writersOf(int fd)
{
    const KRReadLease lease(fd);
    if (lease.isHeld())
        return Writers::None;
    if (lease.error() == EAGAIN)
        return Writers::Some;
    if (!m_NoLeaseLogged) {
        m_NoLeaseLogged = true;
        KR_LOG_INFO(QStringLiteral("Settings: the system cannot tell whether another program is writing %1 (%2); "
                                   "it is taken as whole once it has stayed unchanged for %3 s")
                        .arg(m_FilePath, QString::fromLocal8Bit(std::strerror(lease.error())),
                             QString::number(kSettleSeconds)));
    }
    return Writers::Unknown;
}

// No program holds the file open for writing, as far as the system tells.
// The file is opened as the reader opens it: read-only, without waiting, and
// only when it is a regular file; what cannot be opened so (another
// program's lease too) is left to the read that follows.
bool KRSettingsUserDefaults::isFreeOfWriters()
{
    KRErrorOpt error;
    const int fd = KR::openSmallFile(m_FilePath, &error);
    if (fd < 0)
        return true;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    if (writersOf(fd) == Writers::Some) {
        m_HeldBy = Holder::Writer;
        return false;
    }
    return true;
}

void KRSettingsUserDefaults::watch(const std::optional<FileStamp> &stamp)
{
    m_Watched = stamp;
    m_WatchedSince = KRScheduler::current().now();
}

void KRSettingsUserDefaults::waitForStillFile()
{
    const double now = KRScheduler::current().now();
    // Told when the wait begins, and when another program is found to hold
    // the file later in it.
    if (!m_WaitingSince || (m_HeldBy != Holder::Nobody && m_HeldBy != m_WaitToldFor)) {
        if (!m_WaitingSince)
            m_WaitingSince = now;
        m_WaitToldFor = m_HeldBy;
        KR_LOG_INFO((m_HeldBy == Holder::Lease
                         ? QStringLiteral("Settings: %1 is held by another program (a lease); the program's "
                                          "changes are written once it lets go of it and the file has stayed "
                                          "unchanged for %2 s")
                         : m_HeldBy == Holder::Writer
                         ? QStringLiteral("Settings: %1 is open for writing in another program; the program's "
                                          "changes are written once it is closed and has stayed unchanged for %2 s")
                         : QStringLiteral("Settings: %1 changed or was read a moment ago; the program's changes "
                                          "are written once it has stayed unchanged for %2 s"))
                        .arg(m_FilePath, QString::number(kSettleSeconds)));
    } else if (!m_LongWaitLogged && now - *m_WaitingSince >= kLongWaitSeconds) {
        m_LongWaitLogged = true;
        KR_LOG_INFO(QStringLiteral("Settings: %1 has kept changing or been held by another program for %2 s; "
                                   "the program's changes wait in memory until it is let go and stays unchanged")
                        .arg(m_FilePath, QString::number(qRound(now - *m_WaitingSince))));
    }
    // A writer's close, or a lease let go, changes nothing to see: it is
    // looked for often.
    scheduleRetry(m_HeldBy != Holder::Nobody ? kWriterLookSeconds
                                             : std::max(m_WatchedSince + kSettleSeconds - now, 0.05));
}

// One retry waits at a time: the one due first (a new one when the one
// due was dropped).
void KRSettingsUserDefaults::scheduleRetry(double delay)
{
    KRScheduler &clock = KRScheduler::current();
    const double now = clock.now();
    if (m_RetryDue && *m_RetryDue >= now && *m_RetryDue <= now + delay)
        return;
    m_RetryDue = now + delay;
    const quint64 generation = ++m_RetryGeneration;
    clock.post(delay, [alive = std::weak_ptr<bool>(m_Alive), this, generation] {
        if (!alive.expired())
            retry(generation);
    });
}

void KRSettingsUserDefaults::retry(quint64 generation)
{
    if (generation != m_RetryGeneration)
        return;
    m_RetryDue.reset();
    if (m_LeasedSince || m_Changed)
        synchronize();
}

KRSettingsUserDefaults::SaveOutcome KRSettingsUserDefaults::save()
{
    m_HeldBy = Holder::Nobody;
    const QByteArray native = QFile::encodeName(m_FilePath);
    const QString folder = QFileInfo(m_FilePath).absolutePath();
    if (!QDir().mkpath(folder))
        return failed(QStringLiteral("Settings: not saved: the folder %1 cannot be made").arg(folder));
    // What is at the path now, as it is: its keys are kept, and it is
    // written only when a regular file. Anything else is set aside, and the
    // store's own values stand for it.
    QVariantMap values = m_Values;
    mode_t mode = 0600;
    struct stat info = {};
    if (::lstat(native.constData(), &info) == 0) {
        if (S_ISREG(info.st_mode)) {
            // Only a file known whole is read and written over.
            const FileStamp stamp = stampOf(info);
            if (!isStill(stamp) || !isFreeOfWriters())
                return SaveOutcome::Waiting;
            mode = info.st_mode & 0777;
            QString problem;
            QByteArray bytes;
            std::optional<QVariantMap> onDisk;
            switch (readSettingsFile(m_FilePath, 0, &bytes, &problem)) {
            case SettingsFileState::Read:
                // Changed while it was read: read again later.
                if (const auto after = regularFileAt(native); !after || !(stampOf(*after) == stamp)) {
                    watch(after ? std::optional(stampOf(*after)) : std::nullopt);
                    return SaveOutcome::Waiting;
                }
                onDisk = valuesOfSettings(bytes, &problem);
                break;
            case SettingsFileState::Missing:
                onDisk = m_Values; // gone since the look: written anew
                break;
            case SettingsFileState::Leased: // told to let go: read once it has
                m_HeldBy = Holder::Lease;
                return SaveOutcome::Waiting;
            case SettingsFileState::Unreadable:
                break;
            }
            if (!onDisk)
                return failed(QStringLiteral("Settings: not saved: %1 cannot be read now: %2; it is left as it is")
                                  .arg(m_FilePath, problem));
            values = *onDisk;
        } else {
            const SetAsideKind kind = setAsideKind(info.st_mode);
            if (!setAside(kind.word, kind.reason))
                return failed(QStringLiteral("Settings: not saved: %1 is not written, since %2, and it cannot be "
                                             "set aside (%3)")
                                  .arg(m_FilePath, kind.reason, errnoText()));
            KR_LOG_INFO(QStringLiteral("Settings: %1 was set aside as %2: %3; the settings are written anew")
                            .arg(m_FilePath, m_SetAsidePath, kind.reason));
        }
    } else if (errno != ENOENT) {
        return failed(QStringLiteral("Settings: not saved: %1 cannot be looked at (%2)").arg(m_FilePath, errnoText()));
    }
    // The file's keys, with what the program changed over them; a key the
    // program set in this session that the file lacks keeps its value.
    for (const QString &key : std::as_const(m_ChangedKeys))
        values.insert(key, m_Values.value(key));
    for (const QString &key : std::as_const(m_OwnKeys)) {
        if (!values.contains(key))
            values.insert(key, m_Values.value(key));
    }
    for (const QString &key : std::as_const(m_RemovedKeys))
        values.remove(key);

    QString temporary;
    const int fd = newPrivateFile(m_FilePath + QStringLiteral(".XXXXXX"), &temporary);
    if (fd < 0)
        return failed(QStringLiteral("Settings: not saved: no new file can be made in %1 (%2)").arg(folder, errnoText()));
    ::close(fd);
    const QByteArray temporaryNative = QFile::encodeName(temporary);
    bool written = false;
    {
        const auto settings = iniFile(temporary);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings->setValue(it.key(), it.value());
        settings->sync();
        written = settings->status() == QSettings::NoError;
    }
    struct stat made = {};
    if (!written || ::chmod(temporaryNative.constData(), mode) != 0 || ::lstat(temporaryNative.constData(), &made) != 0
        || ::rename(temporaryNative.constData(), native.constData()) != 0) {
        const QString why = written ? errnoText() : QStringLiteral("it cannot be written");
        ::unlink(temporaryNative.constData());
        return failed(QStringLiteral("Settings: not saved to %1: %2").arg(m_FilePath, why));
    }
    // The file as written (the rename gives it a new change time), unless
    // another has taken its place already.
    m_Written.reset();
    if (const auto after = regularFileAt(native); after && after->st_ino == made.st_ino && after->st_dev == made.st_dev)
        m_Written = stampOf(*after);
    m_Watched.reset();
    if (m_WaitingSince)
        KR_LOG_INFO(QStringLiteral("Settings: saved to %1 once it had stayed unchanged").arg(m_FilePath));
    m_Values = values;
    m_Changed = false;
    m_ChangedKeys.clear();
    m_RemovedKeys.clear();
    m_WaitingSince.reset();
    m_LongWaitLogged = false;
    return SaveOutcome::Saved;
}

// Why the save failed, for its caller to log.
KRSettingsUserDefaults::SaveOutcome KRSettingsUserDefaults::failed(const QString &problem)
{
    m_SaveProblem = problem;
    return SaveOutcome::Failed;
}

QString KRSettingsUserDefaults::fileName() const
{
    return m_FilePath;
}
