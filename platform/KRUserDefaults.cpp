#include "platform/KRUserDefaults.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// Why the file cannot be read as the program's settings; empty when it can
// (or is not there). Opened without blocking, so a FIFO never holds the start.
QString problemWithFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        return QStringLiteral("it cannot be opened (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat info = {};
    const bool statted = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!statted || !S_ISREG(info.st_mode))
        return QStringLiteral("it is not a regular file");
    if (info.st_size > KRSettingsUserDefaults::kMaxFileSize)
        return QStringLiteral("it is larger than %1 bytes, more than the program's settings can be")
            .arg(KRSettingsUserDefaults::kMaxFileSize);
    return {};
}

} // namespace

KRSettingsUserDefaults::KRSettingsUserDefaults(const QString &filePath) : m_FilePath(filePath)
{
    const QString problem = problemWithFile(filePath);
    if (!problem.isEmpty()) {
        m_SetAsideReason = problem;
        const QString aside = filePath + QStringLiteral(".unreadable-")
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        if (::rename(QFile::encodeName(filePath).constData(), QFile::encodeName(aside).constData()) == 0) {
            m_SetAsidePath = aside;
            qWarning().noquote() << QStringLiteral("The settings file %1 was set aside as %2: %3; starting with defaults")
                                        .arg(filePath, aside, problem);
        } else {
            qWarning().noquote() << QStringLiteral("The settings file %1 is not read: %2, and it cannot be set aside (%3); "
                                                   "settings are kept in memory only")
                                        .arg(filePath, problem, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
    }
    m_Settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

KRSettingsUserDefaults::~KRSettingsUserDefaults() = default;

QVariant KRSettingsUserDefaults::objectForKey(const QString &key) const
{
    if (!m_Settings)
        return m_Memory.value(key);
    return m_Settings->value(key);
}

void KRSettingsUserDefaults::setObject(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    if (!m_Settings) {
        m_Memory.insert(key, value);
        return;
    }
    m_Settings->setValue(key, value);
}

void KRSettingsUserDefaults::removeObjectForKey(const QString &key)
{
    if (!m_Settings) {
        m_Memory.remove(key);
        return;
    }
    m_Settings->remove(key);
}

bool KRSettingsUserDefaults::synchronize()
{
    if (!m_Settings)
        return false;
    m_Settings->sync();
    return m_Settings->status() == QSettings::NoError;
}

QString KRSettingsUserDefaults::fileName() const
{
    return m_FilePath;
}
