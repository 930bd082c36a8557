// UXConfigPro: central-management connection settings and the camera and
// microphone monitor's exclusions (104).
#include "UX/settings/UXConfigPro.h"

#include "KR/configd/KRComponents.h"

#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "schema/list.pb.h"
#include "schema/mediamonitor_config.pb.h"

const QString UXHQServerAddressKey = QStringLiteral("HQServerAddress");
const QString UXHQServerPortKey = QStringLiteral("HQServerPort");
const QString UXConnectToHQServerAsNewbyKey = QStringLiteral("ConnectToHQServerAsNewby");
const QString UXHQAgentStationIDKey = QStringLiteral("HQAgentStationID");
const QString UXHQAgentCompressionModeKey = QStringLiteral("HQAgentCompressionMode");
const QString UXHQAgentEncriptionModeKey = QStringLiteral("HQAgentEncriptionMode");

namespace {

std::optional<QString> textValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

QVariant textObject(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

} // namespace

KRHQAgentSettings UXConfigPro::hqConnectionSettings() const
{
    if (_hqConnectionSettings)
        return *_hqConnectionSettings;
    KRHQAgentSettings settings;
    settings.setServerAddress(textValue(objectForKey(UXHQServerAddressKey)));
    if (const auto port = UX::unsignedValue(objectForKey(UXHQServerPortKey)))
        settings.setServerPort(*port);
    if (const QVariant newbie = objectForKey(UXConnectToHQServerAsNewbyKey); newbie.isValid())
        settings.setConnectAsNewbie(newbie.toBool());
    settings.setStationID(textValue(objectForKey(UXHQAgentStationIDKey)));
    if (!settings.loadConnectionSettingsFromKeychain())
        KR_LOG_ERROR(
            QStringLiteral("%1: failed to load HQ station password and/or certificate/public key!").arg(logUUID()));
    if (const auto mode = UX::unsignedValue(objectForKey(UXHQAgentCompressionModeKey))) {
        if (*mode > KRHQConnectionModeOff)
            KR_LOG_DEBUG(QStringLiteral("Invalid HQ connection compression mode %1!").arg(*mode));
        else
            settings.setCompressionMode(*mode);
    }
    if (const auto mode = UX::unsignedValue(objectForKey(UXHQAgentEncriptionModeKey))) {
        if (*mode > KRHQConnectionModeOff)
            KR_LOG_DEBUG(QStringLiteral("Invalid HQ connection encription mode %1!").arg(*mode));
        else
            settings.setEncriptionMode(*mode);
    }
    _hqConnectionSettings = settings;
    return settings;
}

void UXConfigPro::setHqConnectionSettings(const KRHQAgentSettings &settings)
{
    // The settings' own equality leaves the public key out: a new key alone
    // must still be saved.
    if (_hqConnectionSettings && settings.isEqual(*_hqConnectionSettings)
        && settings.publicKey() == _hqConnectionSettings->publicKey())
        return;
    _hqConnectionSettings = settings;
    if (!settings.saveConnectionSettingsToKeychain(&_hqConnectionSecretsKept))
        KR_LOG_ERROR(
            QStringLiteral("%1: failed to save HQ station password and/or certificate/public key!").arg(logUUID()));
    setObject(textObject(settings.serverAddress()), UXHQServerAddressKey);
    setObject(QVariant::fromValue<qulonglong>(settings.serverPort()), UXHQServerPortKey);
    setObject(settings.connectAsNewbie(), UXConnectToHQServerAsNewbyKey);
    if ((settings.stationID() && !settings.stationID()->isEmpty()) || settings.connectAsNewbie())
        setObject(textObject(settings.stationID()), UXHQAgentStationIDKey);
    setObject(QVariant::fromValue<qulonglong>(settings.compressionMode()), UXHQAgentCompressionModeKey);
    setObject(QVariant::fromValue<qulonglong>(settings.encriptionMode()), UXHQAgentEncriptionModeKey);
}

// --- Camera and microphone ---

namespace {

QStringList pathsOnce(const vk::PathList &list)
{
    QStringList paths;
    for (const std::string &path : list.path()) {
        const QString text = QString::fromStdString(path);
        if (!paths.contains(text))
            paths.append(text);
    }
    return paths;
}

} // namespace

QStringList UXConfigPro::cameraExclussions() const
{
    return pathsOnce(m_ConfigD->macMediaMonitor()->appConfig()->camera_access_application_whitelist());
}

void UXConfigPro::setCameraExclussions(const QStringList &paths)
{
    setExclusions(true, paths);
}

QStringList UXConfigPro::microphoneExclussions() const
{
    return pathsOnce(m_ConfigD->macMediaMonitor()->appConfig()->microphone_access_application_whitelist());
}

void UXConfigPro::setMicrophoneExclussions(const QStringList &paths)
{
    setExclusions(false, paths);
}

void UXConfigPro::setExclusions(bool camera, const QStringList &paths)
{
    change(
        *m_ConfigD->macMediaMonitor(),
        [&](google::protobuf::Message &message) {
            auto &config = static_cast<vk::MacMediaMonitorConfig &>(message);
            vk::PathList *list = camera ? config.mutable_camera_access_application_whitelist()
                                        : config.mutable_microphone_access_application_whitelist();
            list->clear_path();
            for (const QString &path : paths)
                list->add_path(path.toStdString());
        },
        SendPath::Quiet);
}
