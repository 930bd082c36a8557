// UXConfig: the "Config" record of the user's defaults: the settings of the
// application that the daemons do not keep. It also builds the on-demand
// scan request from the settings.
//
//   auto config = core->config();               // the process's UXConfigPro
//   if (config->soundEnabled()) ...
//   config->setScanAutoActions(true);
//   KRScanRequest request = config->scanRequestWithPath(paths, {}, false);
//
// Keys, stored values and defaults when absent:
//   "SoundEnabled"              Boolean  true    soundEnabled
//   "NotificationsEnabled"      Boolean  true    notificationsEnabled
//   "ScanSettingsTimeout"       double   3600.0  scanSettingsTimeout (seconds)
//   "ScanAutoActions"           Boolean  false   scanAutoActions
//   "ScanPauseIfWorkOnBattery"  Boolean  true    scanPauseIfWorkOnBattery
//   "ProxySettings"             bytes    the system's HTTP proxy   proxySettings
//   "ShowDebugPanel"            Boolean  false   showDebugPanel
//   "OutputLogToFile"           Boolean  false   outputLogToFile
// and, kept by the settings model (UXConfigPro): "ScanAsRoot",
// "SentraGuardSettingsTimeout" and the central-management keys
// "HQServerAddress", "HQServerPort", "ConnectToHQServerAsNewby",
// "HQAgentStationID", "HQAgentCompressionMode", "HQAgentEncriptionMode".
//
// Setters of Boolean and double keys store only a value that differs from
// what the getter gives (so setting a default on an absent key keeps it
// absent); setProxySettings stores on every call. The proxy settings are
// kept as versioned bytes of our own: enabled flag, host, port and user
// name, never the password (which stays in the secret store and in the
// updater's configuration).
//
// Main thread only.
#pragma once

#include "KR/sys/KRProxySettings.h"
#include "base/KRSignal.h"
#include "UX/settings/UXExcludedPath.h"
#include "UX/settings/UXPersistentStorage.h"

#include <QList>
#include <QSet>
#include <QUrl>
#include <QVariantMap>

class KRScanRequest;
class KRScanSettings;

extern const QString UXConfigKey;                   // "Config"
extern const QString UXSoundEnabledKey;             // "SoundEnabled"
extern const QString UXNotificationsEnabledKey;     // "NotificationsEnabled"
extern const QString UXScanSettingsTimeoutKey;      // "ScanSettingsTimeout"
extern const QString UXScanAutoActionsKey;          // "ScanAutoActions"
extern const QString UXScanPauseIfWorkOnBatteryKey; // "ScanPauseIfWorkOnBattery"
extern const QString UXProxySettingsKey;            // "ProxySettings"
extern const QString UXShowDebugPanelKey;           // "ShowDebugPanel"
extern const QString UXOutputLogToFileKey;          // "OutputLogToFile"

class UXConfig : public UXPersistentStorage
{
public:
    using ConfigChangedSlot = std::shared_ptr<KRSignalSlot<int>>;
    using ConfigChangedCallback = std::function<void(KRSignalSlot<int> &slot, const int &application)>;

    // The record "Config" of the standard defaults, or of the given ones.
    UXConfig();
    explicit UXConfig(KRUserDefaults &defaults);
    ~UXConfig() override;

    // UXConfig(Preferences)
    bool soundEnabled() const;
    void setSoundEnabled(bool enabled);
    bool notificationsEnabled() const;
    void setNotificationsEnabled(bool enabled);

    // UXConfig(Scanner)
    double scanSettingsTimeout() const;
    void setScanSettingsTimeout(double seconds);
    bool scanAutoActions() const;
    void setScanAutoActions(bool enabled);
    bool scanPauseIfWorkOnBattery() const;
    void setScanPauseIfWorkOnBattery(bool enabled);
    // The on-demand scanner's settings and exclusions; this record gives the
    // defaults, the settings model the configured ones.
    virtual KRScanSettings scanSettings() const;
    virtual QList<UXExcludedPath> scanExcludedPaths() const;
    // The paths as given; excluded: the scanner exclusions plus the further
    // paths; settings: scanSettings(), with an empty action set (report
    // only) unless scanAutoActions().
    KRScanRequest scanRequestWithPath(const QSet<QString> &paths, const QSet<QString> &additionalExcludedPaths,
                                      bool checkProcesses) const;
    virtual bool canStartScanner() const { return true; }
    // "/dev", "/.fseventsd", "/private/var/run", "/private/var/log" and
    // "/Network", each excluded from on-demand scans only.
    static QList<UXExcludedPath> _defaultScanExcludedPaths();

    // UXConfig(Update)
    // The proxy stored last, else the system's HTTP proxy. The first reads
    // the system's configuration (it may wait: not on the main thread); the
    // second takes it as read before (KRSystemProxy::readProxies) and, with
    // PasswordLookup::Later, leaves the secret store's password to the
    // caller (KRProxySettings::lookUpPasswordAsync): it never waits.
    virtual KRProxySettings proxySettings() const;
    virtual KRProxySettings proxySettings(const QVariantMap &systemProxies,
                                          KRProxySettings::PasswordLookup lookup = KRProxySettings::PasswordLookup::Now) const;
    virtual void setProxySettings(const KRProxySettings &settings);
    virtual bool canStartUpdate() const { return true; }

    // UXConfig(Debug)
    bool showDebugPanel() const;
    void setShowDebugPanel(bool show);
    bool outputLogToFile() const;
    void setOutputLogToFile(bool output);
    // "<temporary folder>/<application name>.txt" as a file URL.
    static QUrl outputLogFileURL();

    // Supplied by the settings model; calling it on this record is a
    // programming error.
    virtual ConfigChangedSlot subscribeForConfigChanged(ConfigChangedCallback callback);

    // The stored form of proxy settings and back (nothing for bytes that are
    // not a stored form of ours).
    static QByteArray proxySettingsData(const KRProxySettings &settings);
    static std::optional<KRProxySettings> proxySettingsWithData(
        const QByteArray &data, KRProxySettings::PasswordLookup lookup = KRProxySettings::PasswordLookup::Now);

private:
    // The proxy settings of the stored form; nothing when absent or not ours.
    std::optional<KRProxySettings> storedProxySettings(
        KRProxySettings::PasswordLookup lookup = KRProxySettings::PasswordLookup::Now) const;
};
