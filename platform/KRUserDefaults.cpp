#include "platform/KRUserDefaults.h"

#include "base/KRSmallFile.h"
#include "base/KRWriteAll.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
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
// on files this store made itself: a private copy of what was read, or the
// new file of a save.
std::unique_ptr<QSettings> iniFile(const QString &path)
{
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

// Reads the file through the bounded reader, so a FIFO never holds the
// start: its bytes (none when it is not there), or why it cannot be read as
// the program's settings.
std::optional<QByteArray> readSettingsFile(const QString &path, QString *problem)
{
    KRErrorOpt error;
    if (auto bytes = KR::contentsOfSmallFile(path, KRSettingsUserDefaults::kMaxFileSize, &error, KRSmallFileFollowLinks))
        return bytes;
    if (error->is(KRPOSIXErrorDomain, KRErrorPOSIXBase + ENOENT))
        return QByteArray();
    if (error->is(KRFileErrorDomain, KRFileErrorNotRegularFile))
        *problem = QStringLiteral("it is not a regular file");
    else if (error->is(KRFileErrorDomain, KRFileErrorTooLarge))
        *problem = QStringLiteral("it is larger than %1 bytes, more than the program's settings can be")
                       .arg(KRSettingsUserDefaults::kMaxFileSize);
    else
        *problem = QStringLiteral("it cannot be opened (%1)").arg(error->localizedDescription());
    return std::nullopt;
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

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The values of the settings file's bytes, parsed from a private copy
// (the settings parser reads only files).
QVariantMap valuesOfSettings(const QByteArray &bytes)
{
    QVariantMap values;
    if (bytes.isEmpty())
        return values;
    QString copy;
    const int fd = newPrivateFile(QDir::tempPath() + QStringLiteral("/velka-settings-XXXXXX"), &copy);
    if (fd < 0) {
        qWarning().noquote() << QStringLiteral("The settings cannot be read: no private copy can be made (%1)")
                                    .arg(errnoText());
        return values;
    }
    const bool written = KR::writeAll(fd, bytes);
    ::close(fd);
    if (written) {
        const auto settings = iniFile(copy);
        for (const QString &key : settings->allKeys())
            values.insert(key, settings->value(key));
    }
    ::unlink(QFile::encodeName(copy).constData());
    return values;
}

} // namespace

KRSettingsUserDefaults::KRSettingsUserDefaults(const QString &filePath) : m_FilePath(filePath)
{
    QString problem;
    const std::optional<QByteArray> bytes = readSettingsFile(filePath, &problem);
    if (bytes) {
        m_Values = valuesOfSettings(*bytes);
        return;
    }
    if (setAside(problem)) {
        qWarning().noquote() << QStringLiteral("The settings file %1 was set aside as %2: %3; starting with defaults")
                                    .arg(filePath, m_SetAsidePath, problem);
        return;
    }
    qWarning().noquote() << QStringLiteral("The settings file %1 is not read: %2, and it cannot be set aside (%3); "
                                           "settings are kept in memory only")
                                .arg(filePath, problem, errnoText());
    m_MemoryOnly = true;
}

KRSettingsUserDefaults::~KRSettingsUserDefaults()
{
    if (m_Changed)
        synchronize();
}

bool KRSettingsUserDefaults::setAside(const QString &reason)
{
    const QString base = m_FilePath + QStringLiteral(".unreadable-")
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
    m_Changed = true;
}

void KRSettingsUserDefaults::removeObjectForKey(const QString &key)
{
    if (m_Values.remove(key) > 0)
        m_Changed = true;
}

bool KRSettingsUserDefaults::synchronize()
{
    if (m_MemoryOnly)
        return false;
    if (!m_Changed)
        return true;
    if (!save())
        return false;
    m_Changed = false;
    return true;
}

bool KRSettingsUserDefaults::save()
{
    const QByteArray native = QFile::encodeName(m_FilePath);
    const QString folder = QFileInfo(m_FilePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << QStringLiteral("The settings are not saved: the folder %1 cannot be made").arg(folder);
        return false;
    }
    // What is at the path now, as it is: written only when a regular file.
    mode_t mode = 0600;
    struct stat info = {};
    if (::lstat(native.constData(), &info) == 0) {
        if (S_ISREG(info.st_mode)) {
            mode = info.st_mode & 0777;
        } else {
            const QString reason =
                S_ISLNK(info.st_mode) ? QStringLiteral("it is a link") : QStringLiteral("it is not a regular file");
            if (!setAside(reason)) {
                qWarning().noquote() << QStringLiteral("The settings are not saved: %1 is not written, since %2, "
                                                       "and it cannot be set aside (%3)")
                                            .arg(m_FilePath, reason, errnoText());
                return false;
            }
            qWarning().noquote() << QStringLiteral("The settings file %1 was set aside as %2: %3; the settings are "
                                                   "written anew")
                                        .arg(m_FilePath, m_SetAsidePath, reason);
        }
    } else if (errno != ENOENT) {
        qWarning().noquote() << QStringLiteral("The settings are not saved: %1 cannot be looked at (%2)")
                                    .arg(m_FilePath, errnoText());
        return false;
    }

    QString temporary;
    const int fd = newPrivateFile(m_FilePath + QStringLiteral(".XXXXXX"), &temporary);
    if (fd < 0) {
        qWarning().noquote() << QStringLiteral("The settings are not saved: no new file can be made in %1 (%2)")
                                    .arg(folder, errnoText());
        return false;
    }
    ::close(fd);
    const QByteArray temporaryNative = QFile::encodeName(temporary);
    bool written = false;
    {
        const auto settings = iniFile(temporary);
        for (auto it = m_Values.cbegin(); it != m_Values.cend(); ++it)
            settings->setValue(it.key(), it.value());
        settings->sync();
        written = settings->status() == QSettings::NoError;
    }
    if (!written || ::chmod(temporaryNative.constData(), mode) != 0
        || ::rename(temporaryNative.constData(), native.constData()) != 0) {
        const QString why = written ? errnoText() : QStringLiteral("it cannot be written");
        ::unlink(temporaryNative.constData());
        qWarning().noquote() << QStringLiteral("The settings are not saved to %1: %2").arg(m_FilePath, why);
        return false;
    }
    return true;
}

QString KRSettingsUserDefaults::fileName() const
{
    return m_FilePath;
}
