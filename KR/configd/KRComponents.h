// The ten component proxies that KRConfigD keeps, one per daemon the
// application shows or configures, with their typed messages:
//
//   KRRoot 1, KRScanEngine 2, KRFCheck 3, KRUpdate 4, KRHqAgent 5, KRGateD 41,
//   KRMacGUIScanner 100 (the application's own settings), KRMacSentra 102,
//   KRMacFirewall 103, KRMacMediaMonitor 104.
//
// The web monitor reads its enable flag through the firewall proxy (a weak
// link) and the configuration daemon's proxy copies its cloud flag into the
// web monitor's configuration (another weak link); KRConfigD sets both.
// Main thread only.
#pragma once

#include "KR/configd/KRComponent.h"
#include "schema/fcheck_appinfo.pb.h"
#include "schema/fcheck_appstat.pb.h"
#include "schema/fcheck_config.pb.h"
#include "schema/gated_appinfo.pb.h"
#include "schema/gated_appstat.pb.h"
#include "schema/gated_config.pb.h"
#include "schema/hqagent_appinfo.pb.h"
#include "schema/hqagent_config.pb.h"
#include "schema/mac_firewall_appinfo.pb.h"
#include "schema/mac_firewall_config.pb.h"
#include "schema/mac_gui_config.pb.h"
#include "schema/mac_sentra_appinfo.pb.h"
#include "schema/mac_sentra_config.pb.h"
#include "schema/mediamonitor_config.pb.h"
#include "schema/root_appinfo.pb.h"
#include "schema/root_appstat.pb.h"
#include "schema/root_config.pb.h"
#include "schema/se_appinfo.pb.h"
#include "schema/se_appstat.pb.h"
#include "schema/se_config.pb.h"
#include "schema/update_appstat.pb.h"
#include "schema/update_config.pb.h"

#include <type_traits>

// The typed message accessors of a proxy; void: the component has none.
template <class Config, class Info, class Stat>
class KRTypedComponent : public KRComponent
{
public:
    Config *appConfig() const { return static_cast<Config *>(KRComponent::appConfig()); }
    Info *appInfo() const
        requires(!std::is_void_v<Info>)
    {
        return static_cast<Info *>(KRComponent::appInfo());
    }
    Stat *appStat() const
        requires(!std::is_void_v<Stat>)
    {
        return static_cast<Stat *>(KRComponent::appStat());
    }

protected:
    using KRComponent::KRComponent;
};

class KRGateD;

class KRRoot final : public KRTypedComponent<vk::RootConfig, vk::RootAppInfo, vk::RootAppStat>,
                     public KRComponentInfoReceiver,
                     public KRComponentConfigReceiver,
                     public KRComponentStatReceiver
{
public:
    KRRoot();
    bool isEnabled() const override { return true; }
    quint64 state() const override { return KRComponentStateStarted; }
    KRErrorOpt error() const override { return std::nullopt; }
    // Whether the cloud-checking component is installed.
    bool isClodDInstalled() const;

    // Where a configuration container's cloud flag is copied to.
    std::shared_ptr<KRGateD> gated() const { return m_Gated.lock(); }
    void setGated(const std::shared_ptr<KRGateD> &gated) { m_Gated = gated; }

    void updateState(quint64 state, const vk::AppInfo &info) override;
    void updateFromAppConfig(const google::protobuf::Message &config, quint64 revision) override;
    void updateFromAppStat(const vk::AppStat &stat) override;

private:
    KRRoot(Detached detached);
    std::shared_ptr<KRComponent> makeDetached() const override;
    void didStoreConfigFromContainer() override;

    std::weak_ptr<KRGateD> m_Gated;
};

class KRScanEngine final : public KRTypedComponent<vk::SEConfig, vk::SEAppInfo, vk::SEAppStat>,
                           public KRComponentInfoReceiver,
                           public KRComponentConfigReceiver,
                           public KRComponentStatReceiver
{
public:
    KRScanEngine();
    bool isEnabled() const override { return true; }
    // The virus records of every loaded base.
    quint64 virusRecordsCount() const;

    void updateState(quint64 state, const vk::AppInfo &info) override;
    void updateFromAppConfig(const google::protobuf::Message &config, quint64 revision) override;
    void updateFromAppStat(const vk::AppStat &stat) override;

private:
    KRScanEngine(Detached detached);
    std::shared_ptr<KRComponent> makeDetached() const override;
};

class KRFCheck final : public KRTypedComponent<vk::FCheckConfig, vk::FCheckAppInfo, vk::FCheckAppStat>,
                       public KRComponentInfoReceiver,
                       public KRComponentConfigReceiver,
                       public KRComponentStatReceiver
{
public:
    KRFCheck();
    bool isEnabled() const override { return true; }

    void updateState(quint64 state, const vk::AppInfo &info) override;
    void updateFromAppConfig(const google::protobuf::Message &config, quint64 revision) override;
    void updateFromAppStat(const vk::AppStat &stat) override;

private:
    KRFCheck(Detached detached);
    std::shared_ptr<KRComponent> makeDetached() const override;
};

class KRUpdate final : public KRTypedComponent<vk::UpdateConfig, void, vk::UpdateAppStat>,
                       public KRComponentInfoReceiver,
                       public KRComponentConfigReceiver,
                       public KRComponentStatReceiver
{
public:
    KRUpdate();
    bool isEnabled() const override { return true; }
    // The update interval in seconds (0 when not configured).
    double updateInterval() const;
    // Writes the interval into the cached configuration; sends nothing.
    void setUpdateInterval(double seconds);

    void updateState(quint64 state, const vk::AppInfo &info) override;
    void updateFromAppConfig(const google::protobuf::Message &config, quint64 revision) override;
    void updateFromAppStat(const vk::AppStat &stat) override;

private:
    KRUpdate(Detached detached);
    std::shared_ptr<KRComponent> makeDetached() const override;
};

class KRHqAgent final : public KRTypedComponent<vk::HQAgentConfig, vk::HQAgentAppInfo, void>,
                        public KRComponentInfoReceiver,
                        public KRComponentConfigReceiver
{
public:
    KRHqAgent();
    bool isEnabled() const override { return true; }
    // The server of the last connection attempt while the agent runs.
    std::optional<QString> connectionEndpoint() const;
    // Why the agent is not connected: the server's refusal, else the error
    // of its exit (none for a normal end).
    KRErrorOpt connectionError() const;
    bool isPendingOnServer() const;

    void updateState(quint64 state, const vk::AppInfo &info) override;
    void updateFromAppConfig(const google::protobuf::Message &config, quint64 revision) override;

private:
    KRHqAgent(Detached detached);
    std::shared_ptr<KRComponent> makeDetached() const override;
    quint64 adjustedState(quint64 state, const google::protobuf::Message &info) const override;
    void didApplyExitCode() override;
    const vk::HQLog *lastLog() const;
};

class KRMacFirewall;

class KRGateD final : public KRTypedComponent<vk::GateDConfig, vk::GateDAppInfo, vk::GateDAppStat>,
                      public KRComponentInfoReceiver,
                      public KRComponentConfigReceiver,
                      public KRComponentStatReceiver
{
public:
    KRGateD();
    // The firewall's web-monitor switch; false with no firewall linked.
    bool isEnabled() const override;
    // Runs with the firewall.
    bool isStarted() const;

    std::shared_ptr<KRMacFirewall> firewall() const { return m_Firewall.lock(); }
    void setFirewall(const std::shared_ptr<KRMacFirewall> &firewall) { m_Firewall = firewall; }

    void updateState(quint64 state, const vk::AppInfo &info) override;
    void updateFromAppConfig(const google::protobuf::Message &config, quint64 revision) override;
    void updateFromAppStat(const vk::AppStat &stat) override;

private:
    KRGateD(Detached detached);
    std::shared_ptr<KRComponent> makeDetached() const override;

    std::weak_ptr<KRMacFirewall> m_Firewall;
};

class KRMacGUIScanner final : public KRTypedComponent<vk::MacGUIConfig, void, void>,
                              public KRComponentConfigReceiver
{
public:
    KRMacGUIScanner();
    bool isEnabled() const override { return true; }
    quint64 state() const override { return KRComponentStateStarted; }

    void updateFromAppConfig(const google::protobuf::Message &config, quint64 revision) override;

private:
    KRMacGUIScanner(Detached detached);
    std::shared_ptr<KRComponent> makeDetached() const override;
};

class KRMacSentra final : public KRTypedComponent<vk::MacSentraConfig, vk::MacSentraAppInfo, void>,
                          public KRComponentInfoReceiver,
                          public KRComponentConfigReceiver
{
public:
    KRMacSentra();
    bool isEnabled() const override;
    bool isStarted() const { return state() == KRComponentStateStarted; }

    void updateState(quint64 state, const vk::AppInfo &info) override;
    void updateFromAppConfig(const google::protobuf::Message &config, quint64 revision) override;

private:
    KRMacSentra(Detached detached);
    std::shared_ptr<KRComponent> makeDetached() const override;
    quint64 adjustedState(quint64 state, const google::protobuf::Message &info) const override;
};

class KRMacFirewall final : public KRTypedComponent<vk::MacFirewallConfig, vk::MacFirewallAppInfo, void>,
                            public KRComponentInfoReceiver,
                            public KRComponentConfigReceiver
{
public:
    KRMacFirewall();
    bool isEnabled() const override;
    bool isStarted() const { return state() == KRComponentStateStarted; }

    void updateState(quint64 state, const vk::AppInfo &info) override;
    void updateFromAppConfig(const google::protobuf::Message &config, quint64 revision) override;

private:
    KRMacFirewall(Detached detached);
    std::shared_ptr<KRComponent> makeDetached() const override;
};

class KRMacMediaMonitor final : public KRTypedComponent<vk::MacMediaMonitorConfig, void, void>,
                                public KRComponentConfigReceiver
{
public:
    KRMacMediaMonitor();
    // Camera or microphone protection on.
    bool isEnabled() const override;
    quint64 state() const override { return KRComponentStateStarted; }

    // Fires the configuration signal at once.
    void updateFromAppConfig(const google::protobuf::Message &config, quint64 revision) override;
    // Fires the configuration signal at once (after a local change is undone).
    void notifyConfigUpdate() { fireConfigUpdate(When::Now); }

private:
    KRMacMediaMonitor(Detached detached);
    std::shared_ptr<KRComponent> makeDetached() const override;
};
