/*
 * Reads and writes the application's own settings as typed values under string keys, and builds an
 * on-demand scan request from them. Getters and setters are thin calls to the inherited storage,
 * with the key and its default named on both sides. The scan request goes through the virtual
 * settings and exclusion getters, so a derived class changes its content without replacing the
 * builder. Proxy settings take a longer path: they are packed into versioned JSON bytes, checked
 * field by field on the way back, and replaced by the system's HTTP proxy when nothing usable is
 * stored.
 */
#include "UX/settings/UXConfig.h"

#include "KR/scan/KRScanRequest.h"
#include "KR/sys/KRProxySettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

const QString UXConfigKey = QStringLiteral("Config");
const QString UXSoundEnabledKey = QStringLiteral("SoundEnabled");
const QString UXNotificationsEnabledKey = QStringLiteral("NotificationsEnabled");
const QString UXScanSettingsTimeoutKey = QStringLiteral("ScanSettingsTimeout");
const QString UXScanAutoActionsKey = QStringLiteral("ScanAutoActions");
const QString UXScanPauseIfWorkOnBatteryKey = QStringLiteral("ScanPauseIfWorkOnBattery");
const QString UXProxySettingsKey = QStringLiteral("ProxySettings");
const QString UXShowDebugPanelKey = QStringLiteral("ShowDebugPanel");
const QString UXOutputLogToFileKey = QStringLiteral("OutputLogToFile");

namespace {

constexpr double kDefaultScanTimeout = 3600.0;

// The stored proxy settings: a small JSON document of our own.
const QString kProxyVersionKey = QStringLiteral("Version");
// Written into the stored document and compared for equality on reading. With a 2 here, a document
// stored as 1 would be refused and the proxy would fall back to the system's until settings are
// stored again.
constexpr int kProxyVersion = 1;

} // namespace

UXConfig::UXConfig() : UXPersistentStorage(UXConfigKey) {}

UXConfig::UXConfig(KRUserDefaults &defaults) : UXPersistentStorage(UXConfigKey, defaults) {}

UXConfig::~UXConfig() = default;

bool UXConfig::soundEnabled() const
{
    return boolForKey(UXSoundEnabledKey, true);
}

// The default must be the one the getter passes, because a value equal to the current one is not
// stored. With true in the getter and false here, turning sound off on an absent key could be
// dropped while the getter went on answering true.
void UXConfig::setSoundEnabled(bool enabled)
{
    setBoolForKey(enabled, UXSoundEnabledKey, true);
}

bool UXConfig::notificationsEnabled() const
{
    return boolForKey(UXNotificationsEnabledKey, true);
}

void UXConfig::setNotificationsEnabled(bool enabled)
{
    setBoolForKey(enabled, UXNotificationsEnabledKey, true);
}

double UXConfig::scanSettingsTimeout() const
{
    return doubleForKey(UXScanSettingsTimeoutKey, kDefaultScanTimeout);
}

void UXConfig::setScanSettingsTimeout(double seconds)
{
    setDoubleForKey(seconds, UXScanSettingsTimeoutKey, kDefaultScanTimeout);
}

bool UXConfig::scanAutoActions() const
{
    return boolForKey(UXScanAutoActionsKey, false);
}

void UXConfig::setScanAutoActions(bool enabled)
{
    setBoolForKey(enabled, UXScanAutoActionsKey, false);
}

bool UXConfig::scanPauseIfWorkOnBattery() const
{
    return boolForKey(UXScanPauseIfWorkOnBatteryKey, true);
}

void UXConfig::setScanPauseIfWorkOnBattery(bool enabled)
{
    setBoolForKey(enabled, UXScanPauseIfWorkOnBatteryKey, true);
}

KRScanSettings UXConfig::scanSettings() const
{
    return KRScanSettings::defaultScanSettings();
}

QList<UXExcludedPath> UXConfig::scanExcludedPaths() const
{
    return {};
}

KRScanRequest UXConfig::scanRequestWithPath(const QSet<QString> &paths, const QSet<QString> &additionalExcludedPaths,
                                            bool checkProcesses) const
{
    KRScanRequest request;
    QSet<QString> excluded;
    for (const UXExcludedPath &entry : scanExcludedPaths()) {
        // An entry that applies to the file monitor alone must not shorten an on-demand scan.
        if (entry.excludedFromScanner())
            excluded.insert(entry.path());
    }
    excluded.unite(additionalExcludedPaths);
    // A local copy: emptying its action set below affects this request alone, not the stored
    // settings.
    KRScanSettings settings = scanSettings();
    if (!scanAutoActions())
        settings.setActionSet(KRActionSet()); // report only
    request.setSettings(settings);
    request.setCheckProcesses(checkProcesses);
    request.setExcludedPaths(excluded);
    request.setPaths(paths);
    return request;
}

QList<UXExcludedPath> UXConfig::_defaultScanExcludedPaths()
{
    QList<UXExcludedPath> paths;
    for (const char *path : {"/dev", "/.fseventsd", "/private/var/run", "/private/var/log", "/Network"})
        paths.append(UXExcludedPath(QString::fromLatin1(path), true, false));
    return paths;
}

QByteArray UXConfig::proxySettingsData(const KRProxySettings &settings)
{
    QVariantMap archive;
    settings.encodeWithCoder(archive); // never the password
    QJsonObject object = QJsonObject::fromVariantMap(archive);
    object.insert(kProxyVersionKey, kProxyVersion);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<KRProxySettings> UXConfig::proxySettingsWithData(const QByteArray &data,
                                                               KRProxySettings::PasswordLookup lookup)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A missing version, or one that is not a whole number, such as the string "1" or 1.5, becomes
    // -1 and is refused like a foreign version.
    if (object.value(kProxyVersionKey).toInt(-1) != kProxyVersion)
        return std::nullopt;
    const QJsonValue enabled = object.value(KRProxyArchiveEnabledKey);
    const QJsonValue host = object.value(KRProxyArchiveHostKey);
    const QJsonValue port = object.value(KRProxyArchivePortKey);
    const QJsonValue user = object.value(KRProxyArchiveUserKey);
    // Enabled flag and port are required. Host and user name may be absent, but a JSON null is
    // neither absent nor a string and refuses the whole document. So {"Version":1} yields nothing,
    // since its enabled flag is undefined.
    if (!enabled.isBool() || !port.isDouble() || !(host.isUndefined() || host.isString())
        || !(user.isUndefined() || user.isString()))
        return std::nullopt;
    // Rebuilt from the checked values alone, so further keys in the document do not reach
    // KRProxySettings.
    QVariantMap archive;
    archive.insert(KRProxyArchiveEnabledKey, enabled.toBool());
    archive.insert(KRProxyArchivePortKey, QVariant::fromValue<qulonglong>(*UX::unsignedValue(port.toDouble())));
    if (host.isString())
        archive.insert(KRProxyArchiveHostKey, host.toString());
    if (user.isString())
        archive.insert(KRProxyArchiveUserKey, user.toString());
    return KRProxySettings(archive, lookup);
}

std::optional<KRProxySettings> UXConfig::storedProxySettings(KRProxySettings::PasswordLookup lookup) const
{
    const QVariant stored = objectForKey(UXProxySettingsKey);
    // The exact type is tested because toByteArray would also convert a string, which would then
    // be parsed as if it were a stored form.
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return proxySettingsWithData(stored.toByteArray(), lookup);
}

KRProxySettings UXConfig::proxySettings() const
{
    const auto stored = storedProxySettings();
    return stored ? *stored : KRProxySettings::systemHTTP();
}

KRProxySettings UXConfig::proxySettings(const QVariantMap &systemProxies, KRProxySettings::PasswordLookup lookup) const
{
    const auto stored = storedProxySettings(lookup);
    return stored ? *stored : KRProxySettings::systemHTTP(systemProxies, lookup);
}

void UXConfig::setProxySettings(const KRProxySettings &settings)
{
    setObject(proxySettingsData(settings), UXProxySettingsKey);
}

bool UXConfig::showDebugPanel() const
{
    return boolForKey(UXShowDebugPanelKey, false);
}

void UXConfig::setShowDebugPanel(bool show)
{
    setBoolForKey(show, UXShowDebugPanelKey, false);
}

bool UXConfig::outputLogToFile() const
{
    return boolForKey(UXOutputLogToFileKey, false);
}

void UXConfig::setOutputLogToFile(bool output)
{
    setBoolForKey(output, UXOutputLogToFileKey, false);
}

// The name is read at the time of the call, so the application name must be set before. With /tmp
// and Demo the file is /tmp/Demo.txt.
QUrl UXConfig::outputLogFileURL()
{
    return QUrl::fromLocalFile(QDir::tempPath() + QLatin1Char('/') + QCoreApplication::applicationName()
                               + QStringLiteral(".txt"));
}

// The assertion stops debug builds only; where assertions are compiled out, the caller gets a null
// slot and its callback is not kept.
UXConfig::ConfigChangedSlot UXConfig::subscribeForConfigChanged(ConfigChangedCallback)
{
    Q_ASSERT_X(false, "UXConfig::subscribeForConfigChanged", "only the settings model follows configurations");
    return nullptr;
}
