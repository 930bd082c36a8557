/*
 * Turns the shared update steps into one proxy per daemon: each binds an application id and
 * decides which notifications it takes, whether older configuration revisions are refused, whose
 * statistics count and how the raw state is corrected. Except for the root's state, notifications
 * are handed on to the base class, which calls back adjustedState(), didApplyExitCode() or
 * didStoreConfigFromContainer(). Some proxies depend on another: the root passes its cloud setting
 * on to KRGateD, and KRGateD reads whether it is enabled from the firewall. Both uses cope with a
 * partner that is gone.
 */
#include "KR/configd/KRComponents.h"

#include "KR/vk/KRVKSchema.h"
#include "KR/vk/NSError+KRComponent.h"
#include "schema/application.pb.h"
#include "schema/error.pb.h"

#include <cmath>
#include <limits>

using google::protobuf::Message;

// KRRoot

KRRoot::KRRoot() : KRTypedComponent(vk::APP_CONFIGD) {}
KRRoot::KRRoot(Detached detached) : KRTypedComponent(vk::APP_CONFIGD, detached) {}

std::shared_ptr<KRComponent> KRRoot::makeDetached() const
{
    return std::shared_ptr<KRRoot>(new KRRoot(Detached{}));
}

bool KRRoot::isClodDInstalled() const
{
    for (const auto &installed : appInfo()->installed_app()) {
        if (installed.has_app() && installed.app() == vk::APP_CLOUDD)
            return true;
    }
    return false;
}

// Unlike applyAppInfo(), this takes the state as given and reads no exit code, so the error stays
// as it was.
void KRRoot::updateState(quint64 state, const vk::AppInfo &info)
{
    if (const Message *extension = KR::extensionMessage(info, infoExtension()))
        setAppInfo(*extension);
    setState(state);
    fireStateUpdate(When::Later);
}

void KRRoot::updateFromAppConfig(const Message &config, quint64 revision)
{
    applyAppConfig(config, revision, Guard::None, When::Later);
}

// Reached only for a vk::AppConfig container, not for the root's own configuration message. The
// flag is written in place into KRGateD's configuration, so that proxy's revision and generation
// stay as they are and its subscribers are not called.
void KRRoot::didStoreConfigFromContainer()
{
    auto gated = m_Gated.lock();
    // An unset flag leaves KRGateD's value alone.
    if (gated && appConfig()->has_use_cloud())
        gated->appConfig()->set_use_cloud(appConfig()->use_cloud());
}

void KRRoot::updateFromAppStat(const vk::AppStat &stat)
{
    applyAppStat(stat, 0);
}

// KRScanEngine

KRScanEngine::KRScanEngine() : KRTypedComponent(vk::APP_SCAN_ENGINE) {}
KRScanEngine::KRScanEngine(Detached detached) : KRTypedComponent(vk::APP_SCAN_ENGINE, detached) {}

std::shared_ptr<KRComponent> KRScanEngine::makeDetached() const
{
    return std::shared_ptr<KRScanEngine>(new KRScanEngine(Detached{}));
}

// Adds up the bases that state a count: 100, none and 50 give 150.
quint64 KRScanEngine::virusRecordsCount() const
{
    quint64 count = 0;
    for (const auto &base : appInfo()->virus_base()) {
        if (base.has_virus_records())
            count += base.virus_records();
    }
    return count;
}

void KRScanEngine::updateState(quint64 state, const vk::AppInfo &info)
{
    applyAppInfo(state, info);
}

void KRScanEngine::updateFromAppConfig(const Message &config, quint64 revision)
{
    // Without the guard the configuration that arrives last wins, even with a lower revision.
    applyAppConfig(config, revision, Guard::None, When::Later);
}

void KRScanEngine::updateFromAppStat(const vk::AppStat &stat)
{
    // 0 accepts statistics whichever application they name, or none.
    applyAppStat(stat, 0);
}

// KRFCheck

KRFCheck::KRFCheck() : KRTypedComponent(vk::APP_FILE_CHECK) {}
KRFCheck::KRFCheck(Detached detached) : KRTypedComponent(vk::APP_FILE_CHECK, detached) {}

std::shared_ptr<KRComponent> KRFCheck::makeDetached() const
{
    return std::shared_ptr<KRFCheck>(new KRFCheck(Detached{}));
}

void KRFCheck::updateState(quint64 state, const vk::AppInfo &info)
{
    applyAppInfo(state, info);
}

void KRFCheck::updateFromAppConfig(const Message &config, quint64 revision)
{
    applyAppConfig(config, revision, Guard::None, When::Later);
}

void KRFCheck::updateFromAppStat(const vk::AppStat &stat)
{
    applyAppStat(stat, 0);
}

// KRUpdate

KRUpdate::KRUpdate() : KRTypedComponent(vk::APP_UPDATE) {}
KRUpdate::KRUpdate(Detached detached) : KRTypedComponent(vk::APP_UPDATE, detached) {}

std::shared_ptr<KRComponent> KRUpdate::makeDetached() const
{
    return std::shared_ptr<KRUpdate>(new KRUpdate(Detached{}));
}

double KRUpdate::updateInterval() const
{
    const vk::UpdateConfig *config = appConfig();
    // Stored in milliseconds: 1500 reads as 1.5, an unset interval as 0.
    return config->has_update_interval() ? static_cast<double>(config->update_interval()) / 1000.0 : 0.0;
}

void KRUpdate::setUpdateInterval(double seconds)
{
    // Milliseconds as an unsigned number: negative or not-a-number gives 0,
    // too large the largest.
    const double milliseconds = seconds * 1000.0;
    quint64 value = 0;
    // The largest quint64 rounds up to 2^64 as a double, which no longer fits, so equality must
    // take this branch too. Not-a-number fails both comparisons and keeps 0; 1.5 seconds gives
    // 1500, and 0.0005 seconds is cut from 0.5 to 0.
    if (milliseconds >= static_cast<double>(std::numeric_limits<quint64>::max()))
        value = std::numeric_limits<quint64>::max();
    else if (milliseconds > 0)
        value = static_cast<quint64>(milliseconds);
    // An edit in place: nobody is told and the revision stays until updateConfig() is called with
    // the message.
    appConfig()->set_update_interval(value);
}

void KRUpdate::updateState(quint64 state, const vk::AppInfo &info)
{
    applyAppInfo(state, info);
}

void KRUpdate::updateFromAppConfig(const Message &config, quint64 revision)
{
    applyAppConfig(config, revision, Guard::None, When::Later);
}

void KRUpdate::updateFromAppStat(const vk::AppStat &stat)
{
    applyAppStat(stat, vk::APP_UPDATE);
}

// KRHqAgent

KRHqAgent::KRHqAgent() : KRTypedComponent(vk::APP_HQAGENT) {}
KRHqAgent::KRHqAgent(Detached detached) : KRTypedComponent(vk::APP_HQAGENT, detached) {}

std::shared_ptr<KRComponent> KRHqAgent::makeDetached() const
{
    return std::shared_ptr<KRHqAgent>(new KRHqAgent(Detached{}));
}

// The last entry counts as the current one, and a stopped agent has none even when entries are
// stored. The pointer leads into the stored information and dies with the next setAppInfo() or
// reset().
const vk::HQLog *KRHqAgent::lastLog() const
{
    if (state() == KRComponentStateStopped || appInfo()->log_size() == 0)
        return nullptr;
    return &appInfo()->log(appInfo()->log_size() - 1);
}

std::optional<QString> KRHqAgent::connectionEndpoint() const
{
    const vk::HQLog *log = lastLog();
    if (!log || !log->has_endpoint())
        return std::nullopt;
    return QString::fromStdString(log->endpoint());
}

// The last log entry decides first: only a pause or an error there yields its HQ error, so an
// earlier error followed by another kind of entry is forgotten. Otherwise the error of the agent's
// exit is used.
KRErrorOpt KRHqAgent::connectionError() const
{
    if (const vk::HQLog *log = lastLog()) {
        const auto stateCase = log->state_case();
        // A pause reads the error field's default, the network error.
        if ((stateCase == vk::HQLog::kPausedMs || stateCase == vk::HQLog::kError)
            && vk::HQError_IsValid(log->error()))
            return KR::errorWithVKHQError(log->error());
    }
    const KRErrorOpt exitError = error();
    if (!exitError)
        return std::nullopt;
    const int code = KR::vkErrorCode(*exitError);
    // These two exit codes are not counted as connection failures, so didApplyExitCode() leaves a
    // stopped agent stopped on them.
    if (code == vk::EC_OK || code == vk::EC_APP_TERMINATED)
        return std::nullopt;
    return exitError;
}

// adjustedState() reports a pending agent as started, so this is what tells waiting from accepted.
bool KRHqAgent::isPendingOnServer() const
{
    return appInfo()->mode_case() == vk::HQAgentAppInfo::kPendingOnServer;
}

quint64 KRHqAgent::adjustedState(quint64 state, const Message &info) const
{
    // A stopped daemon stays stopped whatever connection mode its message carries.
    if (state == KRComponentStateStopped)
        return state;
    switch (static_cast<const vk::HQAgentAppInfo &>(info).mode_case()) {
    case vk::HQAgentAppInfo::kAcceptedByServer:
        return KRComponentStateStarted;
    case vk::HQAgentAppInfo::kConnectingWithServer:
        return KRComponentStateStarting;
    case vk::HQAgentAppInfo::kPendingOnServer:
        return KRComponentStateStarted;
    default:
        return state;
    }
}

// Shows a failing connection as starting rather than stopped or started. For example, a stopped
// state with an exit error other than the two excluded codes has no log entry to consult, so
// connectionError() returns that error and the state becomes starting. It works only after
// applyAppInfo() has stored information, state and error.
void KRHqAgent::didApplyExitCode()
{
    if (connectionError())
        setState(KRComponentStateStarting);
}

void KRHqAgent::updateState(quint64 state, const vk::AppInfo &info)
{
    applyAppInfo(state, info);
}

void KRHqAgent::updateFromAppConfig(const Message &config, quint64 revision)
{
    applyAppConfig(config, revision, Guard::None, When::Later);
}

// KRGateD

KRGateD::KRGateD() : KRTypedComponent(vk::APP_GATED) {}
KRGateD::KRGateD(Detached detached) : KRTypedComponent(vk::APP_GATED, detached) {}

// A copy has no link to the firewall, so its isEnabled() and isStarted() answer false.
std::shared_ptr<KRComponent> KRGateD::makeDetached() const
{
    return std::shared_ptr<KRGateD>(new KRGateD(Detached{}));
}

// The switch lives in the firewall's configuration, not in this proxy's own; without a firewall
// the answer is no.
bool KRGateD::isEnabled() const
{
    auto firewall = m_Firewall.lock();
    if (!firewall)
        return false;
    const vk::MacFirewallConfig *config = firewall->appConfig();
    return config->has_gated_enabled() && config->gated_enabled();
}

bool KRGateD::isStarted() const
{
    auto firewall = m_Firewall.lock();
    return firewall && firewall->isStarted() && state() == KRComponentStateStarted;
}

void KRGateD::updateState(quint64 state, const vk::AppInfo &info)
{
    applyAppInfo(state, info);
}

void KRGateD::updateFromAppConfig(const Message &config, quint64 revision)
{
    // Refuses a revision lower than the stored one once a first configuration has armed the guard,
    // so a late notification cannot undo a newer change.
    applyAppConfig(config, revision, Guard::Revision, When::Later);
}

void KRGateD::updateFromAppStat(const vk::AppStat &stat)
{
    applyAppStat(stat, vk::APP_GATED);
}

// KRMacGUIScanner

KRMacGUIScanner::KRMacGUIScanner() : KRTypedComponent(vk::APP_MAC_GUI) {}
KRMacGUIScanner::KRMacGUIScanner(Detached detached) : KRTypedComponent(vk::APP_MAC_GUI, detached) {}

std::shared_ptr<KRComponent> KRMacGUIScanner::makeDetached() const
{
    return std::shared_ptr<KRMacGUIScanner>(new KRMacGUIScanner(Detached{}));
}

void KRMacGUIScanner::updateFromAppConfig(const Message &config, quint64 revision)
{
    applyAppConfig(config, revision, Guard::None, When::Later);
}

// KRMacSentra

KRMacSentra::KRMacSentra() : KRTypedComponent(vk::APP_MAC_SENTRA) {}
KRMacSentra::KRMacSentra(Detached detached) : KRTypedComponent(vk::APP_MAC_SENTRA, detached) {}

std::shared_ptr<KRComponent> KRMacSentra::makeDetached() const
{
    return std::shared_ptr<KRMacSentra>(new KRMacSentra(Detached{}));
}

bool KRMacSentra::isEnabled() const
{
    return appConfig()->has_start() && appConfig()->start();
}

quint64 KRMacSentra::adjustedState(quint64 state, const Message &info) const
{
    const auto &sentra = static_cast<const vk::MacSentraAppInfo &>(info);
    // A running daemon that is still loading is shown as starting; a stopped one stays stopped
    // even if its message says loading.
    if (state != KRComponentStateStopped && sentra.has_state() && sentra.state() == vk::MSS_LOADING)
        return KRComponentStateStarting;
    return state;
}

void KRMacSentra::updateState(quint64 state, const vk::AppInfo &info)
{
    applyAppInfo(state, info);
}

void KRMacSentra::updateFromAppConfig(const Message &config, quint64 revision)
{
    applyAppConfig(config, revision, Guard::Revision, When::Later);
}

// KRMacFirewall

KRMacFirewall::KRMacFirewall() : KRTypedComponent(vk::APP_MAC_FIREWALL) {}
KRMacFirewall::KRMacFirewall(Detached detached) : KRTypedComponent(vk::APP_MAC_FIREWALL, detached) {}

std::shared_ptr<KRComponent> KRMacFirewall::makeDetached() const
{
    return std::shared_ptr<KRMacFirewall>(new KRMacFirewall(Detached{}));
}

bool KRMacFirewall::isEnabled() const
{
    return appConfig()->has_enabled() && appConfig()->enabled();
}

void KRMacFirewall::updateState(quint64 state, const vk::AppInfo &info)
{
    applyAppInfo(state, info);
}

void KRMacFirewall::updateFromAppConfig(const Message &config, quint64 revision)
{
    applyAppConfig(config, revision, Guard::Revision, When::Later);
}

// KRMacMediaMonitor

KRMacMediaMonitor::KRMacMediaMonitor() : KRTypedComponent(vk::APP_MAC_MEDIA_MONITOR) {}
KRMacMediaMonitor::KRMacMediaMonitor(Detached detached) : KRTypedComponent(vk::APP_MAC_MEDIA_MONITOR, detached) {}

std::shared_ptr<KRComponent> KRMacMediaMonitor::makeDetached() const
{
    return std::shared_ptr<KRMacMediaMonitor>(new KRMacMediaMonitor(Detached{}));
}

// Protection of either device is enough; an unset flag counts as off.
bool KRMacMediaMonitor::isEnabled() const
{
    const vk::MacMediaMonitorConfig *config = appConfig();
    const bool camera = config->has_camera_access_protection() && config->camera_access_protection();
    const bool microphone = config->has_microphone_access_protection() && config->microphone_access_protection();
    return camera || microphone;
}

void KRMacMediaMonitor::updateFromAppConfig(const Message &config, quint64 revision)
{
    // Now runs the subscribers inside this call, before it returns, where the other proxies here
    // wait for a later turn.
    applyAppConfig(config, revision, Guard::None, When::Now);
}
