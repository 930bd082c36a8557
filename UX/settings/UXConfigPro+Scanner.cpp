// UXConfigPro: scanner (100), updater (4) and file-monitor (102) settings.
#include "UX/settings/UXConfigPro.h"

#include "KR/configd/KRComponents.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"

#include "KR/configd/KRConfigD.h"
#include "KR/scan/KRAction.h"
#include "KR/sys/KRProxySettings.h"
#include "schema/mac_gui_config.pb.h"
#include "schema/mac_sentra_config.pb.h"
#include "schema/proxy.pb.h"
#include "schema/update_config.pb.h"

const QString UXScanAsRootKey = QStringLiteral("ScanAsRoot");
const QString UXSentraGuardSettingsTimeoutKey = QStringLiteral("SentraGuardSettingsTimeout");

namespace {

constexpr double kDefaultSentraGuardTimeout = 3600.0;
constexpr double kDefaultUpdateInterval = 1800.0;
constexpr quint32 kMaxLevelOn = 8;

// The eight action fields of the scanner's and the file monitor's
// configurations, which have the same names.
template <class Config>
KRActionSet readActions(const Config &config, KRActionSet actions)
{
    // Only a field that is present replaces an action; the others keep what the caller passed in.
    // The number is the threat type given to setAction, so field and number must stay paired.
    const auto read = [&](bool has, vk::FileAction action, unsigned threatType) {
        if (has)
            actions.setAction(convertFileAction(action), threatType);
    };
    read(config.has_on_known_virus(), config.on_known_virus(), 1);
    if (config.has_on_incurable())
        actions.setActionForIncurableThreat(convertFileAction(config.on_incurable()));
    read(config.has_on_suspicious(), config.on_suspicious(), 2);
    read(config.has_on_adware(), config.on_adware(), 3);
    read(config.has_on_dialers(), config.on_dialers(), 4);
    read(config.has_on_jokes(), config.on_jokes(), 5);
    read(config.has_on_riskware(), config.on_riskware(), 6);
    read(config.has_on_hacktools(), config.on_hacktools(), 7);
    return actions;
}

// Sets all eight fields, so after a save readActions finds each one present and the defaults no
// longer show through. Without an action set, the actions of an empty KRActionSet are written.
template <class Config>
void writeActions(Config &config, const std::optional<KRActionSet> &actionSet)
{
    const fc::ActionSet actions = actionSet.value_or(KRActionSet()).fcActionSet();
    config.set_on_known_virus(actions.on_known_virus());
    config.set_on_incurable(actions.on_incurable());
    config.set_on_suspicious(actions.on_suspicious());
    config.set_on_adware(actions.on_adware());
    config.set_on_dialers(actions.on_dialers());
    config.set_on_jokes(actions.on_jokes());
    config.set_on_riskware(actions.on_riskware());
    config.set_on_hacktools(actions.on_hacktools());
}

// 1 to 999 ms read as 1 s; anything else, 0 included, as ms / 1000.
double secondsFromScanTimeout(quint32 milliseconds)
{
    // The division is by 1000.0 so that fractions survive: 1500 gives 1.5, while 250 gives 1.0 and
    // 0 stays 0.0.
    return milliseconds >= 1 && milliseconds <= 999 ? 1.0 : milliseconds / 1000.0;
}

// The part common to scanner and file monitor: defaults first, then whatever the configuration
// has. Mail and archive checks are left to the callers, whose messages keep them in different
// fields.
template <class Config>
KRScanSettings readScanSettings(const Config &config)
{
    KRScanSettings settings = KRScanSettings::defaultScanSettings();
    settings.setActionSet(readActions(config, settings.actionSet().value_or(KRActionSet::defaultActionSet())));
    if (config.has_scan_timeout())
        settings.setTimeout(secondsFromScanTimeout(config.scan_timeout()));
    return settings;
}

// Entries of a path list, equal paths once, in the list's order.
QList<UXExcludedPath> excludedPaths(const vk::PathList &list, bool scanner)
{
    QList<UXExcludedPath> entries;
    for (const std::string &path : list.path()) {
        // A list belongs to one component, so the two flags are opposite: a path from the
        // scanner's list is marked for the scanner and not for the file monitor.
        UXExcludedPath entry(QString::fromStdString(path), scanner, !scanner);
        if (!entries.contains(entry))
            entries.append(entry);
    }
    return entries;
}

// The way back from excludedPaths: picks the entries meant for this component and drops repeated
// paths. For the scanner, /a with the flag, /b without it and /a again give just /a.
vk::PathList pathList(const QList<UXExcludedPath> &entries, bool scanner)
{
    vk::PathList list;
    QSet<QString> seen;
    for (const UXExcludedPath &entry : entries) {
        const bool excluded = scanner ? entry.excludedFromScanner() : entry.excludedFromSentraGuard();
        if (!excluded || seen.contains(entry.path()))
            continue;
        // Noted only for written paths: an entry without the flag must not hide a later one of the
        // same path that has it.
        seen.insert(entry.path());
        list.add_path(entry.path().toStdString());
    }
    return list;
}

} // namespace

// --- Scanner ---

bool UXConfigPro::shouldScanAsRoot() const
{
    return boolForKey(UXScanAsRootKey, false);
}

void UXConfigPro::setShouldScanAsRoot(bool asRoot)
{
    setBoolForKey(asRoot, UXScanAsRootKey, false);
}

KRScanSettings UXConfigPro::scanSettings() const
{
    const vk::MacGUIConfig &config = *m_ConfigD->macGUIScanner()->appConfig();
    KRScanSettings settings = readScanSettings(config);
    // Presence is tested, not the value, because a field that is present but false is a choice; an
    // absent one leaves the default.
    if (config.has_check_emails())
        settings.setCheckEmails(config.check_emails());
    if (config.has_check_archives())
        settings.setCheckArchives(config.check_archives());
    return settings;
}

void UXConfigPro::setScanSettings(const KRScanSettings &settings)
{
    // The callback refers to the caller's settings, so it has to run before this method returns.
    // The cast relies on macGUIScanner handing over a MacGUIConfig message.
    change(*m_ConfigD->macGUIScanner(), [&](google::protobuf::Message &message) {
        auto &config = static_cast<vk::MacGUIConfig &>(message);
        writeActions(config, settings.actionSet());
        config.set_scan_timeout(UX::millisecondsFromSeconds32(settings.timeout()));
        config.set_check_emails(settings.isCheckEmails());
        config.set_check_archives(settings.isCheckArchives());
    });
}

QList<UXExcludedPath> UXConfigPro::scanExcludedPaths() const
{
    return excludedPaths(m_ConfigD->macGUIScanner()->appConfig()->excluded_path(), true);
}

void UXConfigPro::setScanExcludedPaths(const QList<UXExcludedPath> &paths)
{
    change(*m_ConfigD->macGUIScanner(), [&](google::protobuf::Message &message) {
        *static_cast<vk::MacGUIConfig &>(message).mutable_excluded_path() = pathList(paths, true);
    });
}

bool UXConfigPro::canStartScanner() const
{
    return m_ConfigD->canStartScan();
}

// --- Updater ---

double UXConfigPro::updateInterval() const
{
    const vk::UpdateConfig &config = *m_ConfigD->update()->appConfig();
    // The default stands in for an absent field only: 1800000 ms gives 1800 s, and a stored 0
    // gives 0.0.
    return config.has_update_interval() ? config.update_interval() / 1000.0 : kDefaultUpdateInterval;
}

void UXConfigPro::setUpdateInterval(double seconds)
{
    change(*m_ConfigD->update(), [&](google::protobuf::Message &message) {
        static_cast<vk::UpdateConfig &>(message).set_update_interval(UX::millisecondsFromSeconds64(seconds));
    });
}

// The result points into the update configuration and is null when no proxy is set there. The
// callers use it at once; it must not be kept across a change of that configuration.
const vk::Proxy *UXConfigPro::updaterProxy() const
{
    const vk::UpdateConfig &config = *m_ConfigD->update()->appConfig();
    return config.has_proxy() ? &config.proxy() : nullptr;
}

// The updater's own proxy comes first; without one the base class tries the stored record and then
// the system's HTTP proxy.
KRProxySettings UXConfigPro::proxySettings() const
{
    const vk::Proxy *stored = updaterProxy();
    return stored ? KRProxySettings(*stored) : UXConfig::proxySettings();
}

KRProxySettings UXConfigPro::proxySettings(const QVariantMap &systemProxies,
                                           KRProxySettings::PasswordLookup lookup) const
{
    const vk::Proxy *stored = updaterProxy();
    return stored ? KRProxySettings(*stored, systemProxies, lookup) : UXConfig::proxySettings(systemProxies, lookup);
}

// Writes both places that proxySettings reads, so the record can still answer with this proxy if
// the updater's configuration has none.
void UXConfigPro::setProxySettings(const KRProxySettings &settings)
{
    change(*m_ConfigD->update(), [&](google::protobuf::Message &message) {
        *static_cast<vk::UpdateConfig &>(message).mutable_proxy() = settings.vkProxy();
    });
    UXConfig::setProxySettings(settings);
    ++m_ProxyPasswordSerial; // an answer still to come is of other settings
    setProxyPasswordKept(ProxyPasswordKept::None);
}

void UXConfigPro::saveProxyPasswordToKeychain(const KRProxySettings &settings)
{
    // Each save takes a new number so that only the newest request decides the state: with saves 7
    // and 8 under way, the answer to 7 is at most logged.
    const quint64 serial = ++m_ProxyPasswordSerial;
    setProxyPasswordKept(ProxyPasswordKept::Saving);
    settings.savePasswordToKeychainAsync(KR::whileAlive(this, [serial](const auto &self, bool saved) {
        if (!saved)
            KR_LOG_ERROR(QStringLiteral("%1: the proxy password could not be kept in the secret store").arg(self->logUUID()));
        if (serial == self->m_ProxyPasswordSerial)
            self->setProxyPasswordKept(saved ? ProxyPasswordKept::Kept : ProxyPasswordKept::NotKept);
    }));
}

// Listeners hear of real changes only, and the state is assigned before the signal so that they
// read the new one.
void UXConfigPro::setProxyPasswordKept(ProxyPasswordKept kept)
{
    if (kept == m_ProxyPasswordKept)
        return;
    m_ProxyPasswordKept = kept;
    m_ProxyPasswordKeptSignal.fire();
}

// --- File monitor ---

KRScanSettings UXConfigPro::sentraGuardSettings() const
{
    const vk::MacSentraConfig &config = *m_ConfigD->macSentra()->appConfig();
    KRScanSettings settings = readScanSettings(config);
    if (config.has_mail_max_level())
        settings.setCheckEmails(config.mail_max_level() != 0);
    if (config.has_archive_max_level())
        settings.setCheckArchives(config.archive_max_level() != 0);
    return settings;
}

void UXConfigPro::setSentraGuardSettings(const KRScanSettings &settings)
{
    change(*m_ConfigD->macSentra(), [&](google::protobuf::Message &message) {
        auto &config = static_cast<vk::MacSentraConfig &>(message);
        writeActions(config, settings.actionSet());
        config.set_scan_timeout(UX::millisecondsFromSeconds32(settings.timeout()));
        // Reading reduces a level to on or off, so a configured level of 3 reads as on and is
        // written back here as 8.
        config.set_mail_max_level(settings.isCheckEmails() ? kMaxLevelOn : 0);
        config.set_archive_max_level(settings.isCheckArchives() ? kMaxLevelOn : 0);
    });
}

// Separate from the timeout inside sentraGuardSettings, which comes from the scan_timeout field of
// the file monitor's configuration; this one is a value of the record.
double UXConfigPro::sentraGuardScanTimeout() const
{
    return doubleForKey(UXSentraGuardSettingsTimeoutKey, kDefaultSentraGuardTimeout);
}

void UXConfigPro::setSentraGuardScanTimeout(double seconds)
{
    setDoubleForKey(seconds, UXSentraGuardSettingsTimeoutKey, kDefaultSentraGuardTimeout);
}

QList<UXExcludedPath> UXConfigPro::sentraGuardExcludedPaths() const
{
    return excludedPaths(m_ConfigD->macSentra()->appConfig()->excluded_path(), false);
}

// Only entries with the file monitor flag are written, so an empty list, or one of scanner entries
// alone, clears the exclusions.
void UXConfigPro::setSentraGuardExcludedPaths(const QList<UXExcludedPath> &paths)
{
    change(*m_ConfigD->macSentra(), [&](google::protobuf::Message &message) {
        *static_cast<vk::MacSentraConfig &>(message).mutable_excluded_path() = pathList(paths, false);
    });
}

bool UXConfigPro::canStartSentraGuard() const
{
    return m_ConfigD->canStartSentraGuard();
}
