#include "platform/KRUserDefaults.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <atomic>

namespace {

std::atomic<KRUserDefaults *> g_installed{nullptr};

} // namespace

KRUserDefaults::~KRUserDefaults() = default;

KRUserDefaults &KRUserDefaults::standardUserDefaults()
{
    if (KRUserDefaults *installed = g_installed.load())
        return *installed;
    static auto *system = new KRSettingsUserDefaults(); // lives as long as the process
    return *system;
}

KRUserDefaults *KRUserDefaults::install(KRUserDefaults *defaults)
{
    return g_installed.exchange(defaults);
}

QString KRSettingsUserDefaults::defaultFilePath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.config");
    return folder + QStringLiteral("/Velka/Velka.conf");
}

KRSettingsUserDefaults::KRSettingsUserDefaults() : KRSettingsUserDefaults(defaultFilePath()) {}

KRSettingsUserDefaults::KRSettingsUserDefaults(const QString &filePath)
    : m_Settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

KRSettingsUserDefaults::~KRSettingsUserDefaults() = default;

QVariant KRSettingsUserDefaults::objectForKey(const QString &key) const
{
    return m_Settings->value(key);
}

void KRSettingsUserDefaults::setObject(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        m_Settings->remove(key);
        return;
    }
    m_Settings->setValue(key, value);
}

void KRSettingsUserDefaults::removeObjectForKey(const QString &key)
{
    m_Settings->remove(key);
}

bool KRSettingsUserDefaults::synchronize()
{
    m_Settings->sync();
    return m_Settings->status() == QSettings::NoError;
}

QString KRSettingsUserDefaults::fileName() const
{
    return m_Settings->fileName();
}
