#include "platform/KRUserDefaults.h"

#include "base/KRLog.h"
#include "base/KRSmallFile.h"
#include "base/KRWriteAll.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<KRUserDefaults *> g_installedUserDefaults{nullptr};

} // namespace

KRUserDefaults::~KRUserDefaults() = default;

KRUserDefaults &KRUserDefaults::standardUserDefaults()
{
    if (KRUserDefaults *installed = g_installedUserDefaults.load())
        return *installed;
    static auto *system = new KRSettingsUserDefaults(); // lives as long as the process
    return *system;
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

enum class SettingsFileState { Missing, Read, Unreadable };

// Reads the file through the bounded reader, so a FIFO never holds the
// program: its bytes, or why it cannot be read as the program's settings.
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

} // namespace

KRSettingsUserDefaults::KRSettingsUserDefaults(const QString &filePath) : m_FilePath(filePath)
{
    QString problem;
    QByteArray bytes;
    switch (readSettingsFile(filePath, KRSmallFileFollowLinks, &bytes, &problem)) {
    case SettingsFileState::Missing:
        return;
    case SettingsFileState::Read:
        if (const std::optional<QVariantMap> values = valuesOfSettings(bytes, &problem)) {
            m_Values = *values;
            return;
        }
        break;
    case SettingsFileState::Unreadable:
        break;
    }
    m_UnreadableReason = problem;
    KR_LOG_ERROR(QStringLiteral("Settings: %1 cannot be read: %2; it is left as it is, and the settings changed "
                                "in this session are kept in memory only")
                     .arg(filePath, problem));
}

KRSettingsUserDefaults::~KRSettingsUserDefaults()
{
    if (m_Changed)
        synchronize();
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
    m_RemovedKeys.remove(key);
    m_Changed = true;
}

void KRSettingsUserDefaults::removeObjectForKey(const QString &key)
{
    if (m_Values.remove(key) == 0)
        return;
    m_RemovedKeys.insert(key);
    m_ChangedKeys.remove(key);
    m_Changed = true;
}

bool KRSettingsUserDefaults::synchronize()
{
    if (!m_UnreadableReason.isEmpty())
        return false;
    if (!m_Changed)
        return true;
    if (!save())
        return false;
    m_Changed = false;
    m_ChangedKeys.clear();
    m_RemovedKeys.clear();
    return true;
}

bool KRSettingsUserDefaults::save()
{
    const QByteArray native = QFile::encodeName(m_FilePath);
    const QString folder = QFileInfo(m_FilePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        KR_LOG_ERROR(QStringLiteral("Settings: not saved: the folder %1 cannot be made").arg(folder));
        return false;
    }
    // What is at the path now, as it is: its keys are kept, and it is
    // written only when a regular file. Anything else is set aside, and the
    // store's own values stand for it.
    QVariantMap values = m_Values;
    mode_t mode = 0600;
    struct stat info = {};
    if (::lstat(native.constData(), &info) == 0) {
        if (S_ISREG(info.st_mode)) {
            mode = info.st_mode & 0777;
            QString problem;
            QByteArray bytes;
            std::optional<QVariantMap> onDisk;
            switch (readSettingsFile(m_FilePath, 0, &bytes, &problem)) {
            case SettingsFileState::Read:
                onDisk = valuesOfSettings(bytes, &problem);
                break;
            case SettingsFileState::Missing:
                onDisk = m_Values; // gone since the look: written anew
                break;
            case SettingsFileState::Unreadable:
                break;
            }
            if (!onDisk) {
                KR_LOG_ERROR(QStringLiteral("Settings: not saved: %1 cannot be read now: %2; it is left as it is")
                                 .arg(m_FilePath, problem));
                return false;
            }
            values = *onDisk;
        } else {
            const SetAsideKind kind = setAsideKind(info.st_mode);
            if (!setAside(kind.word, kind.reason)) {
                KR_LOG_ERROR(QStringLiteral("Settings: not saved: %1 is not written, since %2, and it cannot be "
                                            "set aside (%3)")
                                 .arg(m_FilePath, kind.reason, errnoText()));
                return false;
            }
            KR_LOG_WARNING(QStringLiteral("Settings: %1 was set aside as %2: %3; the settings are written anew")
                               .arg(m_FilePath, m_SetAsidePath, kind.reason));
        }
    } else if (errno != ENOENT) {
        KR_LOG_ERROR(QStringLiteral("Settings: not saved: %1 cannot be looked at (%2)").arg(m_FilePath, errnoText()));
        return false;
    }
    // The file's keys, with what the program changed over them.
    for (const QString &key : std::as_const(m_ChangedKeys))
        values.insert(key, m_Values.value(key));
    for (const QString &key : std::as_const(m_RemovedKeys))
        values.remove(key);

    QString temporary;
    const int fd = newPrivateFile(m_FilePath + QStringLiteral(".XXXXXX"), &temporary);
    if (fd < 0) {
        KR_LOG_ERROR(QStringLiteral("Settings: not saved: no new file can be made in %1 (%2)").arg(folder, errnoText()));
        return false;
    }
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
    if (!written || ::chmod(temporaryNative.constData(), mode) != 0
        || ::rename(temporaryNative.constData(), native.constData()) != 0) {
        const QString why = written ? errnoText() : QStringLiteral("it cannot be written");
        ::unlink(temporaryNative.constData());
        KR_LOG_ERROR(QStringLiteral("Settings: not saved to %1: %2").arg(m_FilePath, why));
        return false;
    }
    m_Values = values;
    return true;
}

QString KRSettingsUserDefaults::fileName() const
{
    return m_FilePath;
}
