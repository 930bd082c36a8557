// UXConfigPro: the settings model, the one settings object of the process
// (the core's config). It is the "Config" record (UXConfig) plus typed views
// of the configurations that the configuration daemon keeps for the suite's
// components, and it resets them all to the daemon's defaults.
//
//   auto config = UXConfigPro::create(configD, KRUserDefaults::standardUserDefaults());
//   m_Subscriptions += config->subscribe([this] { reload(); });      // "Config" and every answer
//   m_Subscriptions += config->waitFoConfigChanged([this](int app) { ... });
//   config->setSafeSearchEnabled(true);   // visible at once, then sent
//
// It keeps no copy of a component configuration: a getter reads the message
// the component proxy of KRConfigD holds, a setter changes that very message
// and sends it whole: the application's own configuration (100) at once, any
// other after withConfigRights has supplied a configuration-rights token.
// The firewall's configuration (103) is sent without rule sets 1, 3, 5, 7
// and 9, which are cleared in the proxy as well. Every answer of the daemon
// to a send fires the record's change signal (on a later turn).
//
// A change that does not reach the daemon (the right refused, an error
// answer, the channel lost before the answer) is undone in the proxy's
// configuration, field by field, unless the daemon has replaced the
// configuration meanwhile; then the record's change signal and the
// configuration-changed signal (with the application) fire on a later
// turn, so no screen shows a setting the daemon does not have. What the
// sends under way wait for (the agent's token, the daemon's answer) and
// why the last one ended without the change kept are told
// (sendWait(), lastSendFailure()), so that a screen can say so.
//
// Applications and their proxies: 1 root (VLKRootConfig), 4 update,
// 100 macGUIScanner, 102 macSentra, 103 macFirewall, 104 macMediaMonitor.
// Durations in component configurations are milliseconds, shown here as
// seconds; writing cuts the fraction off and clamps NaN and negative values
// to 0 and values past the field's range to its maximum.
//
// The configuration-changed signal follows the daemon's configuration
// notifications: while the client is connected the model keeps exactly one
// subscription to it, made again at each readiness.
//
// Main thread only. The debug line "Config: ..." never shows a password.
#pragma once

#include "base/KRError.h"
#include "KR/hq/KRHQAgentSettings.h"
#include "UX/settings/UXConfig.h"
#include "UX/settings/UXConfigUndoLog.h"

#include <QStringList>
#include <memory>
#include <optional>

class KRComponent;
class KRConfigD;

namespace google::protobuf {
class Message;
}
namespace vk {
class ConnectionMatch;
class ConnectionMatchList;
class Proxy;
} // namespace vk

class UXConfigPro : public UXConfig, public std::enable_shared_from_this<UXConfigPro>
{
public:
    using ConfigChangedSignal = KRSignal<int>;

    // Over the process's configuration-daemon client and standard defaults.
    static std::shared_ptr<UXConfigPro> create();
    // Over the given client and defaults (both must outlive the model).
    static std::shared_ptr<UXConfigPro> create(std::shared_ptr<KRConfigD> configD, KRUserDefaults &defaults);
    ~UXConfigPro() override;

    const std::shared_ptr<KRConfigD> &configD() const { return m_ConfigD; }

    // --- Common mechanics ---

    // The callback gets the application of every configuration the daemon
    // notified, and 1 once on a later turn. The model keeps the slot for its
    // life; end it earlier with unsubscribe().
    ConfigChangedSignal::SlotPtr waitFoConfigChanged(std::function<void(int application)> callback);
    // Subscribes straight to the client's configuration-changed signal.
    ConfigChangedSlot subscribeForConfigChanged(ConfigChangedCallback callback) override;
    // The common send path for a configuration changed in place (see above).
    // Changes made through it cannot be undone: the model's setters record
    // what they change first.
    void _setConfig(google::protobuf::Message &config, int application);
    // Resets the six configurations to the daemon's defaults, one after the
    // other in the order 100, 4, 1, 102, 103, 104. Completes once: with
    // nothing after six answers, or with the first error: rights, an error
    // answer, the daemon gone, or no answer within 30 s.
    void resetAllSettingsToDefault(KRCompletion completion);
    // Also drops the cached central-management settings.
    void removeAllObjects() override;

    // The log settings of the application's own configuration (100):
    // KRLogLevel, KRLogType, and the path of a file log.
    unsigned logLevel() const;
    unsigned logType() const;
    std::optional<QString> logPath() const;

    // --- Scanner (application 100, sent at once) ---

    // "Config" key "ScanAsRoot" (false); stored only when changed, never sent.
    bool shouldScanAsRoot() const;
    void setShouldScanAsRoot(bool asRoot);
    // Actions, time-out (1 to 999 ms read as 1 s), mail and archives; each
    // absent field keeps the default scan settings' value.
    KRScanSettings scanSettings() const override;
    void setScanSettings(const KRScanSettings &settings);
    // The paths of "excludedPath", excluded from the scanner only; equal
    // paths once, in the configuration's order.
    QList<UXExcludedPath> scanExcludedPaths() const override;
    // Writes the paths of the entries excluded from the scanner.
    void setScanExcludedPaths(const QList<UXExcludedPath> &paths);
    bool canStartScanner() const override;

    // --- Updater (application 4) ---

    // Seconds; 1800 when absent.
    double updateInterval() const;
    void setUpdateInterval(double seconds);
    // From the updater's configuration, else the "Config" record's.
    KRProxySettings proxySettings() const override;
    KRProxySettings proxySettings(const QVariantMap &systemProxies,
                                  KRProxySettings::PasswordLookup lookup = KRProxySettings::PasswordLookup::Now) const override;
    // Sends the proxy (password included) to the updater, then stores the
    // settings (never the password) in the "Config" record, whatever
    // becomes of the send. What the secret store did with a password
    // handed to it before is then no longer known (None).
    void setProxySettings(const KRProxySettings &settings) override;
    bool canStartUpdate() const override;

    // What the secret store did with the proxy password last handed to it:
    // none handed since the proxy was last set, being saved until the store
    // answers, kept, or not kept.
    enum class ProxyPasswordKept { None, Saving, Kept, NotKept };
    ProxyPasswordKept proxyPasswordKept() const { return m_ProxyPasswordKept; }
    // Hands the proxy's password (with its host, port and user name) to the
    // secret store as a job of its worker, never waited for; the store keeps
    // it whoever waits (until the program ends). Saving until it answers; a
    // store that does not keep it is logged.
    void saveProxyPasswordToKeychain(const KRProxySettings &settings);
    // Called after every change of proxyPasswordKept().
    template <class F>
    KRSignal<>::SlotPtr subscribeToProxyPasswordKept(F &&callback)
    {
        return m_ProxyPasswordKeptSignal.subscribe(std::forward<F>(callback));
    }

    // --- File monitor (application 102) ---

    // As scanSettings; mail and archives from the nesting levels (not 0).
    KRScanSettings sentraGuardSettings() const;
    // Levels written as 8 (on) or 0 (off).
    void setSentraGuardSettings(const KRScanSettings &settings);
    // "Config" key "SentraGuardSettingsTimeout" (3600 s); never sent.
    double sentraGuardScanTimeout() const;
    void setSentraGuardScanTimeout(double seconds);
    QList<UXExcludedPath> sentraGuardExcludedPaths() const;
    void setSentraGuardExcludedPaths(const QList<UXExcludedPath> &paths);
    bool canStartSentraGuard() const;

    // --- Firewall (application 103) ---

    // Copies of the lists; null when the configuration has none.
    std::shared_ptr<vk::ConnectionMatchList> allowList() const;
    void setAllowList(const vk::ConnectionMatchList &list);
    // done (when given) gets how the send ended: nothing once the daemon
    // took the item, else the error (the item is then undone).
    void addToAllowList(const vk::ConnectionMatch &item, KRCompletion done = {});
    std::shared_ptr<vk::ConnectionMatchList> denyList() const;
    void setDenyList(const vk::ConnectionMatchList &list);
    void addToDenyList(const vk::ConnectionMatch &item, KRCompletion done = {});
    // Both lists in one send: a failure undoes both, and a rule moved from
    // one list to the other is never in neither.
    void setAllowList(const vk::ConnectionMatchList &allow, const vk::ConnectionMatchList &deny);
    // The lists where the proxy holds them (null when absent), for reading
    // at once without a copy: valid until the firewall's configuration next
    // changes.
    struct FirewallLists
    {
        const vk::ConnectionMatchList *allow = nullptr;
        const vk::ConnectionMatchList *deny = nullptr;
    };
    FirewallLists firewallLists() const;
    // 1 allow trusted, 2 allow all, 3 block all; 0 when absent. A mode
    // outside those three is not written.
    int firewallMode() const;
    void setFirewallMode(int mode);
    bool canStartFirewall() const;
    bool canStopFirewall() const;

    // --- Web monitor (application 103; the cloud switch: application 1) ---

    // Addresses of the black list; nothing when it has no items.
    std::optional<QStringList> blackList() const;
    void setBlackList(const QStringList &addresses);
    // Addresses of the white list's site items; nothing when the list has
    // no items, empty when it has no site item.
    std::optional<QStringList> whiteList() const;
    // New site items first, then the existing items with an executable path.
    void setWhiteList(const QStringList &addresses);
    // Executable paths of the white list's application items (a path and no
    // address); nothing when the list has no items.
    std::optional<QStringList> sentraGateExcludedApplications() const;
    // New application items first, then the existing items without a path.
    void setSentraGateExcludedApplications(const QStringList &paths);
    bool shouldUnwrapSSL() const;
    void setShouldUnwrapSSL(bool unwrap);
    bool isSafeSearchEnabled() const;
    void setSafeSearchEnabled(bool enabled);
    bool shouldBlockUnchecked() const;
    void setShouldBlockUnchecked(bool block);
    // Bits (UXBlockVirus...); the setter writes all six fields.
    quint64 blockViruses() const;
    void setBlockViruses(quint64 bits);
    // Bits (UXBlockCategory...); the setter writes all thirteen fields.
    quint64 blockCategories() const;
    void setBlockCategories(quint64 bits);
    // Seconds: above 1000 ms the milliseconds / 1000, else 1.0.
    double sentraGateScanTimeout() const;
    void setSentraGateScanTimeout(double seconds);
    bool sentraGateShouldUseCloud() const;
    void setSentraGateShouldUseCloud(bool useCloud);
    bool canStartSentraGate() const;

    // --- Central management ("Config" record and secret store) ---

    // Nothing here waits for the secret store: its reads and stores are jobs
    // of its worker (KRSecretService::perform), answered on a later turn.

    // The settings as known now: the record's fields, with the password, key
    // and certificate once read from the secret store or set; until then,
    // without them.
    KRHQAgentSettings hqConnectionSettings() const;
    // The secrets are known (read from the store, or set).
    bool hasHqConnectionSecrets() const { return _hqConnectionSettings.has_value(); }
    // Reads the secrets of the record's settings from the store, once: a
    // read under way is joined, known secrets answer at once. The completion
    // (when given) gets the settings as known then, on a later turn; bind it
    // to its owner.
    void loadHqConnectionSettings(std::function<void(const KRHQAgentSettings &settings)> completion);
    // Unless the settings equal the cached ones, public key included: caches
    // a copy, writes each key of the record at once and hands the secrets to
    // the store, which keeps them whoever waits (until the program ends).
    // Until it answers, the secrets kept read as saving; what it did not
    // keep stays in the cache only, until the program ends.
    void setHqConnectionSettings(const KRHQAgentSettings &settings);
    // Which secrets of the cached settings the secret store holds (all of
    // them for settings read from it: what it did not give is not there);
    // saving while the store has not answered the latest settings set.
    KRHQAgentSettings::KeychainKept hqConnectionSecretsKept() const { return _hqConnectionSecretsKept; }
    // Changes with every settings set and every removal of the record (not
    // with the store's answers): an answer belongs to the serial it was
    // asked under.
    quint64 hqConnectionSecretsSerial() const { return m_HqSecretsSerial; }
    // Called after every change of hqConnectionSecretsKept().
    template <class F>
    KRSignal<>::SlotPtr subscribeToHqConnectionSecretsKept(F &&callback)
    {
        return m_HqSecretsKeptSignal.subscribe(std::forward<F>(callback));
    }

    // --- Camera and microphone monitor (application 104) ---

    // The allowed applications; equal paths once.
    QStringList cameraExclussions() const;
    // The paths as given (duplicates included); sent after configuration
    // rights without the record's change signal.
    void setCameraExclussions(const QStringList &paths);
    QStringList microphoneExclussions() const;
    void setMicrophoneExclussions(const QStringList &paths);

    // --- Sends under way ---

    // What the changes sent and not ended yet wait for: the privileged
    // agent's token of the configuration right, else the daemon's answer.
    enum class SendWait { None, Agent, Daemon };
    SendWait sendWait() const;
    // Why the last change that ended was not kept (its send refused or left
    // unanswered, or no token); none once one is kept, and while the next
    // one is under way.
    const KRErrorOpt &lastSendFailure() const { return m_LastSendFailure; }
    // How many changes have ended not kept so far (each undone in the model).
    quint64 sendsNotKept() const { return m_SendsNotKept; }
    // Called on a later turn after a change of either.
    template <class F>
    KRSignal<>::SlotPtr subscribeToSends(F &&callback)
    {
        return m_SendsSignal.subscribe(std::forward<F>(callback));
    }

    // The fresh proxies of a reset, in reset order.
    static std::vector<std::shared_ptr<KRComponent>> _components();

    QString logUUID() const;

private:
    struct Reset;
    enum class SendPath { Common, Quiet };

    UXConfigPro(std::shared_ptr<KRConfigD> configD, KRUserDefaults &defaults);
    void _subscribeForConfigD();
    void _subscribeForConfigUpdates();

    // Changes the proxy's configuration through edit and sends it, with undo.
    // done (when given) gets the end of the send: nothing, or its error.
    void change(KRComponent &proxy, const std::function<void(google::protobuf::Message &config)> &edit,
                SendPath path = SendPath::Common, KRCompletion done = {});
    void send(google::protobuf::Message &config, int application, std::optional<quint64> change, SendPath path,
              KRCompletion done = {});
    void didFailToSend(int application, std::optional<quint64> change);
    // A send waits for a token or an answer (started), or one wait ended.
    void sendWaitBegan(SendWait wait);
    void sendWaitEnded(SendWait wait, const KRErrorOpt &failure);

    void _resetSettingsForComponents(const std::shared_ptr<Reset> &reset);
    void _setConfigForComponent(const std::shared_ptr<Reset> &reset, const std::shared_ptr<KRComponent> &component);
    void finishReset(const std::shared_ptr<Reset> &reset, const KRErrorOpt &error);

    void setExclusions(bool camera, const QStringList &paths);
    // The central-management settings of the record alone, without secrets.
    KRHQAgentSettings recordHqConnectionSettings() const;
    void hqSecretsDidLoad(const KRHQAgentSettings &settings, bool loaded);
    void hqSecretsDidSave(quint64 serial, bool saved, const KRHQAgentSettings::KeychainKept &kept);
    // Hands the known settings to those waiting for the read, on a later turn.
    void answerHqLoadLater();
    // The proxy of the updater's configuration; null when it has none.
    const vk::Proxy *updaterProxy() const;
    void setProxyPasswordKept(ProxyPasswordKept kept);

    std::shared_ptr<KRConfigD> m_ConfigD;
    ConfigChangedSignal _configChangedSignal;
    std::optional<KRHQAgentSettings> _hqConnectionSettings; // with its secrets
    KRHQAgentSettings::KeychainKept _hqConnectionSecretsKept;
    quint64 m_HqSecretsSerial = 0;
    bool m_HqLoading = false;
    std::vector<std::function<void(const KRHQAgentSettings &)>> m_HqLoadWaiters;
    KRSignal<> m_HqSecretsKeptSignal;
    ProxyPasswordKept m_ProxyPasswordKept = ProxyPasswordKept::None;
    quint64 m_ProxyPasswordSerial = 0; // of the save whose answer counts
    KRSignal<> m_ProxyPasswordKeptSignal;
    UXConfigUndoLog m_UndoLog;
    int m_SendsAwaitingToken = 0;
    int m_SendsAwaitingAnswer = 0;
    KRErrorOpt m_LastSendFailure;
    quint64 m_SendsNotKept = 0;
    KRSignal<> m_SendsSignal;
    std::vector<std::shared_ptr<Reset>> m_Resets;
    KRSubscriptions m_Subscriptions;           // for the life of the model
    KRSubscriptions m_ConnectionSubscriptions; // for the current connection
};

// Bits of blockViruses.
enum : quint64 {
    UXBlockVirusSuspicious = 1 << 0,
    UXBlockVirusAdware = 1 << 1,
    UXBlockVirusDialers = 1 << 2,
    UXBlockVirusJokes = 1 << 3,
    UXBlockVirusRiskware = 1 << 4,
    UXBlockVirusHacktools = 1 << 5,
};

// Bits of blockCategories.
enum : quint64 {
    UXBlockCategoryNotRecommended = 1 << 0,
    UXBlockCategoryAdultContent = 1 << 1,
    UXBlockCategoryViolence = 1 << 2,
    UXBlockCategoryWeapons = 1 << 3,
    UXBlockCategoryGambling = 1 << 4,
    UXBlockCategoryDrugs = 1 << 5,
    UXBlockCategoryObsceneLanguage = 1 << 6,
    UXBlockCategoryChats = 1 << 7,
    UXBlockCategoryTerrorism = 1 << 8,
    UXBlockCategoryFreeEmail = 1 << 9,
    UXBlockCategorySocialNetworks = 1 << 10,
    UXBlockCategoryDueToCopyrightNotice = 1 << 11,
    UXBlockCategoryInfectionSource = 1 << 12,
};

// "Config" keys of the settings model.
extern const QString UXScanAsRootKey;                   // "ScanAsRoot"
extern const QString UXSentraGuardSettingsTimeoutKey;   // "SentraGuardSettingsTimeout"
extern const QString UXHQServerAddressKey;              // "HQServerAddress"
extern const QString UXHQServerPortKey;                 // "HQServerPort"
extern const QString UXConnectToHQServerAsNewbyKey;     // "ConnectToHQServerAsNewby"
extern const QString UXHQAgentStationIDKey;             // "HQAgentStationID"
extern const QString UXHQAgentCompressionModeKey;       // "HQAgentCompressionMode"
extern const QString UXHQAgentEncriptionModeKey;        // "HQAgentEncriptionMode"
