// UXConfigPro: central-management connection settings and the camera and
// microphone monitor's exclusions (104).
#include "UX/settings/UXConfigPro.h"

#include "KR/configd/KRComponents.h"

#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "base/KRScheduler.h"
#include "base/KRWhileAlive.h"
#include "platform/KRSecretService.h"
#include "schema/list.pb.h"
#include "schema/mediamonitor_config.pb.h"

// These strings name stored values, spelling included; a changed one would make the old value read
// as absent.
const QString UXHQServerAddressKey = QStringLiteral("HQServerAddress");
const QString UXHQServerPortKey = QStringLiteral("HQServerPort");
const QString UXConnectToHQServerAsNewbyKey = QStringLiteral("ConnectToHQServerAsNewby");
const QString UXHQAgentStationIDKey = QStringLiteral("HQAgentStationID");
const QString UXHQAgentCompressionModeKey = QStringLiteral("HQAgentCompressionMode");
const QString UXHQAgentEncriptionModeKey = QStringLiteral("HQAgentEncriptionMode");

namespace {

// Keeps absent and empty apart: no value gives nullopt, while an empty text stays a text.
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

// Reads the record alone, without the secrets, which loadHqConnectionSettings adds. A port, newbie
// flag or mode that is absent or unusable leaves what a fresh KRHQAgentSettings holds.
KRHQAgentSettings UXConfigPro::recordHqConnectionSettings() const
{
    KRHQAgentSettings settings;
    settings.setServerAddress(textValue(objectForKey(UXHQServerAddressKey)));
    if (const auto port = UX::unsignedValue(objectForKey(UXHQServerPortKey)))
        settings.setServerPort(*port);
    if (const QVariant newbie = objectForKey(UXConnectToHQServerAsNewbyKey); newbie.isValid())
        settings.setConnectAsNewbie(newbie.toBool());
    settings.setStationID(textValue(objectForKey(UXHQAgentStationIDKey)));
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
    return settings;
}

// Answers from what is at hand and starts no load: until a load or a set has filled the cache, the
// result comes without the secrets.
KRHQAgentSettings UXConfigPro::hqConnectionSettings() const
{
    return _hqConnectionSettings ? *_hqConnectionSettings : recordHqConnectionSettings();
}

// Joins the waiters first, so that each way out below can serve this caller: settings known, a
// read under way, nothing to read, or a new read. An empty completion just fills the cache.
void UXConfigPro::loadHqConnectionSettings(std::function<void(const KRHQAgentSettings &)> completion)
{
    if (completion)
        m_HqLoadWaiters.push_back(std::move(completion));
    if (_hqConnectionSettings) {
        answerHqLoadLater();
        return;
    }
    if (m_HqLoading)
        return;
    KRHQAgentSettings settings = recordHqConnectionSettings();
    if (!settings.hasKeychainItems()) {
        // No address, no item names: there is nothing to read, and nothing
        // can have been stored (no server was ever set), which is no failure
        // to load.
        hqSecretsDidLoad(settings, true);
        answerHqLoadLater();
        return;
    }
    m_HqLoading = true;
    // The job works on its own copy of the settings and hands it back with the outcome, so the
    // cache is touched only in the answer. The serial ties the answer to this moment: if the read
    // began at serial 3 and settings are then set, which makes it 4, the answer is dropped.
    KRSecretService::current().performForResult(
        [settings](KRSecretService &store) mutable {
            const bool loaded = settings.loadConnectionSettingsFromKeychain(&store);
            return std::make_pair(settings, loaded);
        },
        KR::whileAlive(this, [serial = m_HqSecretsSerial](const auto &self,
                                                         const std::pair<KRHQAgentSettings, bool> &answer) {
            if (serial != self->m_HqSecretsSerial || !self->m_HqLoading)
                return; // settings set or removed meanwhile: those are the ones known
            self->m_HqLoading = false;
            self->hqSecretsDidLoad(answer.first, answer.second);
            self->answerHqLoadLater();
        }));
}

// A failed load is logged but still fills the cache, so waiters get an answer and later calls do
// not read again.
void UXConfigPro::hqSecretsDidLoad(const KRHQAgentSettings &settings, bool loaded)
{
    if (!loaded)
        KR_LOG_ERROR(
            QStringLiteral("%1: failed to load HQ station password and/or certificate/public key!").arg(logUUID()));
    _hqConnectionSettings = settings;
    _hqConnectionSecretsKept = {};
}

void UXConfigPro::answerHqLoadLater()
{
    if (m_HqLoadWaiters.empty())
        return;
    // Posted rather than called, so that a completion does not run inside the call that asked for
    // it. Two posts may be pending; the first empties the list and the second finds no waiters.
    KRScheduler::current().post(0, KR::whileAlive(this, [](const auto &self) {
        if (!self->_hqConnectionSettings)
            return; // removed meanwhile: read again, answered then
        // Taken out before the calls: a waiter that asks again joins a new list instead of growing
        // the one being walked. The settings are copied for a like reason, as a waiter may replace
        // them.
        const auto waiters = std::exchange(self->m_HqLoadWaiters, {});
        const KRHQAgentSettings settings = *self->_hqConnectionSettings;
        for (const auto &waiter : waiters)
            waiter(settings);
    }));
}

// Makes the settings known first, then hands the secrets to the secret service and writes the
// plain values to the record without waiting for the save's answer. While nothing is known yet
// there is nothing to compare with, so such a set is saved in full.
void UXConfigPro::setHqConnectionSettings(const KRHQAgentSettings &settings)
{
    // The settings' own equality leaves the public key out: a new key alone
    // must still be saved.
    if (_hqConnectionSettings && settings.isEqual(*_hqConnectionSettings)
        && settings.publicKey() == _hqConnectionSettings->publicKey())
        return;
    _hqConnectionSettings = settings;
    // Outdates the answers of earlier loads and saves, which carry the serial they began with.
    const quint64 serial = ++m_HqSecretsSerial;
    m_HqLoading = false; // a read under way answers no one: these are known
    // A provisional state for the time of the save; hqSecretsDidSave replaces it with the outcome.
    _hqConnectionSecretsKept = settings.keptWhileSaving();
    KRSecretService::current().performForResult(
        [settings](KRSecretService &store) {
            KRHQAgentSettings::KeychainKept kept;
            const bool saved = settings.saveConnectionSettingsToKeychain(&kept, &store);
            return std::make_pair(saved, kept);
        },
        KR::whileAlive(this, [serial](const auto &self, const std::pair<bool, KRHQAgentSettings::KeychainKept> &answer) {
            self->hqSecretsDidSave(serial, answer.first, answer.second);
        }));
    setObject(textObject(settings.serverAddress()), UXHQServerAddressKey);
    setObject(QVariant::fromValue<qulonglong>(settings.serverPort()), UXHQServerPortKey);
    setObject(settings.connectAsNewbie(), UXConnectToHQServerAsNewbyKey);
    // An absent or empty station ID is written only when connecting as newbie. Otherwise the
    // stored one stays: with "A1" in the record, setting an empty ID and no newbie flag keeps
    // "A1".
    if ((settings.stationID() && !settings.stationID()->isEmpty()) || settings.connectAsNewbie())
        setObject(textObject(settings.stationID()), UXHQAgentStationIDKey);
    setObject(QVariant::fromValue<qulonglong>(settings.compressionMode()), UXHQAgentCompressionModeKey);
    setObject(QVariant::fromValue<qulonglong>(settings.encriptionMode()), UXHQAgentEncriptionModeKey);
    // Waiters of the read given up above would otherwise be left unanswered; they get the new
    // settings.
    answerHqLoadLater();
    m_HqSecretsKeptSignal.fire();
}

// A failure is logged even for an outdated save, but an outdated answer may not change the kept
// state: with saves 4 and 5 made in turn, the answer to 4 ends at the serial test.
void UXConfigPro::hqSecretsDidSave(quint64 serial, bool saved, const KRHQAgentSettings::KeychainKept &kept)
{
    if (!saved)
        KR_LOG_ERROR(
            QStringLiteral("%1: failed to save HQ station password and/or certificate/public key!").arg(logUUID()));
    if (serial != m_HqSecretsSerial)
        return; // other settings were set, or the record removed, meanwhile
    _hqConnectionSecretsKept = kept;
    m_HqSecretsKeptSignal.fire();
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

// Replaces the whole list that the camera flag selects and leaves the other one alone. Duplicates
// are written as given; the getters drop them on reading.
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
