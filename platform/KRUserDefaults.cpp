#include "platform/KRUserDefaults.h"

#include "base/KRSmallFile.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cstring>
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
// (or is not there). Looked at through the bounded reader, so a FIFO never
// holds the start; only then does the settings store open it.
QString problemWithFile(const QString &path)
{
    KRErrorOpt error;
    if (KR::contentsOfSmallFile(path, KRSettingsUserDefaults::kMaxFileSize, &error, KRSmallFileFollowLinks)
        || error->is(KRPOSIXErrorDomain, KRErrorPOSIXBase + ENOENT))
        return {};
    if (error->is(KRFileErrorDomain, KRFileErrorNotRegularFile))
        return QStringLiteral("it is not a regular file");
    if (error->is(KRFileErrorDomain, KRFileErrorTooLarge))
        return QStringLiteral("it is larger than %1 bytes, more than the program's settings can be")
            .arg(KRSettingsUserDefaults::kMaxFileSize);
    return QStringLiteral("it cannot be opened (%1)").arg(error->localizedDescription());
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
