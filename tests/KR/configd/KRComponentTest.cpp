/*
 * Feeds hand-built protobuf messages to the component proxies and reads the outcome back through
 * their getters, with no channel or agent involved. Information goes in as a pair:
 * KRComponentStateFromAppInfo derives a state from the message, and updateState takes both, after
 * which a proxy may still settle on another state. Configurations carry a revision and statistics
 * carry an application, and either can make a proxy ignore the message. Signals are counted by
 * Counter, with KRTest::drainEvents run before the check wherever delivery waits for a later turn.
 * Each test builds its own proxies, so no test depends on another having run.
 */
#include "KR/configd/KRComponents.h"
#include "base/KRLog.h"
#include "KR/vk/NSError+KRComponent.h"
#include "schema/application.pb.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <google/protobuf/unknown_field_set.h>

namespace {

// Callers add exit codes, times and extensions to the returned copy. Left as it is, with none of
// these, the message counts as a started component.
vk::AppInfo appInfo(vk::Application app)
{
    vk::AppInfo info;
    info.set_app(app);
    info.set_pid(42);
    return info;
}

// Counts the deliveries of one of a proxy's signals.
struct Counter
{
    // Some tests set this back to 0 after the first drain, so that the delivery caused by
    // subscribing does not count.
    int calls = 0;
    KRComponent *last = nullptr;
    // Keeps the subscription as long as the counter. The tests declare counters after the proxy,
    // so the slot is released before the proxy is destroyed.
    KRComponent::SlotPtr slot;
    auto callback()
    {
        // The lambda holds the address of this Counter, so the object must not be copied or moved
        // once callback() has been handed out, and must outlive the deliveries.
        return [this](KRComponent::Signal::Slot &, KRComponent *const &proxy) {
            ++calls;
            last = proxy;
        };
    }
};

TEST(KRComponent, StateFollowsTheRuleOfTheInformation)
{
    struct Case
    {
        bool exitCode;
        bool switchOff;
        bool switchOn;
        quint64 state;
    };
    // Without any of the three fields the component is started, and a switch-on time alone means
    // it is starting. An exit code or a switch-off time outweighs the switch-on time: the third
    // row has off at 20 and on at 10 and expects stopped, and the fourth does the same with an
    // exit code.
    const Case cases[] = {
        {false, false, false, KRComponentStateStarted},  {false, false, true, KRComponentStateStarting},
        {false, true, true, KRComponentStateStopped},    {true, false, true, KRComponentStateStopped},
        {true, false, false, KRComponentStateStopped},
    };
    for (const Case &c : cases) {
        vk::AppInfo info = appInfo(vk::APP_FILE_CHECK);
        if (c.exitCode)
            info.set_exit_code(vk::EC_CANCELED);
        if (c.switchOff)
            info.set_switch_off_time(20);
        if (c.switchOn)
            info.set_switch_on_time(10);
        // The flags are appended to a failure because the loop has no other trace of which row it
        // is on.
        EXPECT_EQ(KRComponentStateFromAppInfo(info), c.state) << c.exitCode << c.switchOff << c.switchOn;
    }

    // An exit code the schema does not list still means the component exited.
    vk::AppInfo unlisted = appInfo(vk::APP_FILE_CHECK);
    // A proto2 parser keeps an enum number it does not know among the unknown fields, and
    // has_exit_code() stays false. Adding the varint by hand gives the same message as parsing one
    // from a newer peer.
    unlisted.GetReflection()->MutableUnknownFields(&unlisted)->AddVarint(vk::AppInfo::kExitCodeFieldNumber, 12345);
    EXPECT_EQ(KRComponentStateFromAppInfo(unlisted), KRComponentStateStopped);
    KRFCheck proxy;
    // The state alone would not show that the number survives, so the proxy must also turn the raw
    // 12345 into its error code.
    proxy.updateState(KRComponentStateFromAppInfo(unlisted), unlisted);
    ASSERT_TRUE(proxy.error());
    EXPECT_EQ(proxy.error()->code(), 12345);
}

TEST(KRComponent, SubscriptionsDeliverTheCurrentValueOnceThenEveryChange)
{
    KRMacSentra sentra;
    Counter config, state;
    config.slot = sentra.subscribeToConfigUpdate(config.callback());
    state.slot = sentra.subscribeToStateUpdate(state.callback());
    EXPECT_EQ(config.calls, 0) << "not during the call";
    KRTest::drainEvents();
    EXPECT_EQ(config.calls, 1);
    // Comparing addresses shows that the signal passes the subscribed proxy itself and not a copy.
    EXPECT_EQ(config.last, &sentra);
    EXPECT_EQ(state.calls, 1);

    vk::MacSentraConfig changed;
    changed.set_start(true);
    sentra.updateFromAppConfig(changed, 3);
    // Only the signal is deferred. The new values can be read before the drain, so a subscriber
    // that reads the proxy when called finds them in place.
    EXPECT_EQ(config.calls, 1) << "configuration changes are signalled on a later turn";
    EXPECT_TRUE(sentra.isEnabled());
    EXPECT_EQ(sentra.appConfigRevision(), 3u);
    KRTest::drainEvents();
    EXPECT_EQ(config.calls, 2);
    // A configuration change leaves the state signal alone: its count is still the one delivery
    // made for subscribing.
    EXPECT_EQ(state.calls, 1);

    // The components without information or statistics have no such signal.
    KRUpdate update;
    KRMacGUIScanner gui;
    KRMacMediaMonitor media;
    int never = 0;
    // A missing signal is reported by a null slot, not by one that stays silent, so callers can
    // tell the two apart. The drain below confirms that no block was queued anyway.
    EXPECT_EQ(update.subscribeToStateUpdate([&] { ++never; }), nullptr);
    EXPECT_EQ(gui.subscribeToStateUpdate([&] { ++never; }), nullptr);
    EXPECT_EQ(media.subscribeToStateUpdate([&] { ++never; }), nullptr);
    EXPECT_EQ(sentra.subscribeToStatUpdate([&] { ++never; }), nullptr);
    EXPECT_NE(update.subscribeToStatUpdate([] {}), nullptr);
    KRTest::drainEvents();
    EXPECT_EQ(never, 0);
}

TEST(KRComponent, ExitCodeBecomesTheErrorAndStateIsStored)
{
    KRScanEngine engine;
    vk::AppInfo info = appInfo(vk::APP_SCAN_ENGINE);
    info.set_exit_code(vk::EC_CANCELED);
    info.MutableExtension(vk::se_info)->add_virus_base()->set_virus_records(10);
    info.MutableExtension(vk::se_info)->add_virus_base()->set_virus_records(32);
    // An entry without a count adds nothing to the sum: 10 + 32 + 0 gives the 42 expected below.
    info.MutableExtension(vk::se_info)->add_virus_base();
    engine.updateState(KRComponentStateFromAppInfo(info), info);
    EXPECT_EQ(engine.state(), KRComponentStateStopped);
    ASSERT_TRUE(engine.error());
    EXPECT_EQ(engine.error()->domain(), KRVKErrorDomain);
    EXPECT_EQ(engine.error()->code(), vk::EC_CANCELED);
    EXPECT_EQ(engine.virusRecordsCount(), 42u);

    // The next information without an exit code clears the error; without
    // the extension the previous information stays.
    vk::AppInfo running = appInfo(vk::APP_SCAN_ENGINE);
    engine.updateState(KRComponentStateFromAppInfo(running), running);
    EXPECT_EQ(engine.state(), KRComponentStateStarted);
    EXPECT_FALSE(engine.error());
    EXPECT_EQ(engine.virusRecordsCount(), 42u);
}

TEST(KRComponent, FileMonitorLoadingIsStarting)
{
    KRMacSentra sentra;
    vk::AppInfo info = appInfo(vk::APP_MAC_SENTRA);
    info.MutableExtension(vk::mac_sentra_info)->set_state(vk::MSS_LOADING);
    // The general rule yields started here, as there is no exit code or time. The proxy itself
    // lowers that to starting after looking at the extension.
    sentra.updateState(KRComponentStateFromAppInfo(info), info);
    EXPECT_EQ(sentra.state(), KRComponentStateStarting);
    EXPECT_FALSE(sentra.isStarted());

    info.MutableExtension(vk::mac_sentra_info)->set_state(vk::MSS_RUNNING);
    sentra.updateState(KRComponentStateFromAppInfo(info), info);
    EXPECT_EQ(sentra.state(), KRComponentStateStarted);
    EXPECT_TRUE(sentra.isStarted());

    // A stopped monitor stays stopped whatever it reports.
    info.MutableExtension(vk::mac_sentra_info)->set_state(vk::MSS_LOADING);
    // Loading may turn started into starting, but it must not lift a stopped monitor back to
    // starting.
    info.set_switch_off_time(5);
    sentra.updateState(KRComponentStateFromAppInfo(info), info);
    EXPECT_EQ(sentra.state(), KRComponentStateStopped);
}

TEST(KRComponent, CentralManagementAgentStateAndConnectionError)
{
    enum Mode { None, Accepted, Connecting, Pending };
    enum Last { NoLog, Connected, Paused, Refused };
    struct Case
    {
        const char *name;
        Mode mode;
        Last last;
        // The loop sets only codes of zero and above, so -1 leaves the field absent.
        int exitCode; // -1: none
        quint64 state;
        int errorDomain; // 0 none, 1 agent (HQ), 2 component
        int errorCode;
        bool pending;
    };
    // The last log entry can overrule the server field: "refused" has an accepting server, yet its
    // logged error makes it starting with an agent error. A pause with no error of its own is
    // reported as a network error. An exit normally means stopped without a connection error, but
    // EC_NO_HQAGENT is the exception: the state is starting and the code comes back in the
    // component domain.
    const Case cases[] = {
        {"connecting", Connecting, Connected, -1, KRComponentStateStarting, 0, 0, false},
        {"pending", Pending, Connected, -1, KRComponentStateStarted, 0, 0, true},
        {"accepted", Accepted, Connected, -1, KRComponentStateStarted, 0, 0, false},
        {"refused", Accepted, Refused, -1, KRComponentStateStarting, 1, vk::HQ_BAD_CREDENTIALS, false},
        {"paused", None, Paused, -1, KRComponentStateStarting, 1, vk::HQ_NETWORK_ERROR, false},
        {"terminated", None, NoLog, vk::EC_APP_TERMINATED, KRComponentStateStopped, 0, 0, false},
        {"no agent", None, NoLog, vk::EC_NO_HQAGENT, KRComponentStateStarting, 2, vk::EC_NO_HQAGENT, false},
        {"ok exit", None, NoLog, vk::EC_OK, KRComponentStateStopped, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KRHqAgent agent;
        vk::AppInfo info = appInfo(vk::APP_HQAGENT);
        // MutableExtension makes the extension present even if nothing is set in it, so the rows
        // with None and NoLog deliver empty agent information, not absent information.
        vk::HQAgentAppInfo *hq = info.MutableExtension(vk::hqagent_info);
        if (c.mode == Accepted)
            hq->set_accepted_by_server("hq");
        if (c.mode == Connecting)
            hq->set_connecting_with_server("hq");
        if (c.mode == Pending)
            hq->set_pending_on_server("hq");
        if (c.last != NoLog) {
            // The older entry has another endpoint and no outcome. A proxy that read the first
            // entry instead of the last would fail the endpoint check below.
            vk::HQLog *log = hq->add_log();
            log->set_endpoint("old.example:1");
            log = hq->add_log();
            log->set_endpoint("hq.example:10443");
            if (c.last == Connected)
                log->set_connected_ok(true);
            if (c.last == Paused)
                log->set_paused_ms(500);
            if (c.last == Refused)
                log->set_error(vk::HQ_BAD_CREDENTIALS);
        }
        if (c.exitCode >= 0)
            info.set_exit_code(static_cast<vk::ErrorCode>(c.exitCode));
        agent.updateState(KRComponentStateFromAppInfo(info), info);

        EXPECT_EQ(agent.state(), c.state);
        EXPECT_EQ(agent.isPendingOnServer(), c.pending);
        const KRErrorOpt error = agent.connectionError();
        EXPECT_EQ(error.has_value(), c.errorDomain != 0);
        if (error) {
            EXPECT_EQ(error->domain(), c.errorDomain == 1 ? KRVKHQErrorDomain : KRVKErrorDomain);
            EXPECT_EQ(error->code(), c.errorCode);
        }
        // An endpoint needs a log entry to come from, so "no agent" has none although its state is
        // starting.
        if (c.state != KRComponentStateStopped && c.last != NoLog)
            EXPECT_EQ(agent.connectionEndpoint(), QStringLiteral("hq.example:10443"));
        else
            EXPECT_FALSE(agent.connectionEndpoint());
    }
}

TEST(KRComponent, RevisionGuardOfFileMonitorFirewallAndWebMonitor)
{
    KRMacFirewall firewall;
    KRScanEngine engine;
    vk::MacFirewallConfig on;
    on.set_enabled(true);
    vk::MacFirewallConfig off;
    off.set_enabled(false);

    firewall.updateFromAppConfig(on, 5);
    firewall.updateFromAppConfig(off, 4);
    EXPECT_TRUE(firewall.isEnabled()) << "an older revision is ignored";
    EXPECT_EQ(firewall.appConfigRevision(), 5u);
    // Only a strictly lower revision is dropped: 4 is below 5 and was ignored, while a second 5
    // replaces the configuration.
    firewall.updateFromAppConfig(off, 5);
    EXPECT_FALSE(firewall.isEnabled()) << "the same revision is applied";

    // A restarted daemon numbers from the start again.
    firewall.resetRevisionGuard();
    // Without the reset, revision 1 would be dropped as older than 5. Once accepted it becomes the
    // new bar, which is why the 0 that follows is refused.
    firewall.updateFromAppConfig(on, 1);
    EXPECT_TRUE(firewall.isEnabled());
    EXPECT_EQ(firewall.appConfigRevision(), 1u);
    firewall.updateFromAppConfig(off, 0);
    EXPECT_TRUE(firewall.isEnabled()) << "the guard is armed again";

    vk::SEConfig config;
    config.set_start(true);
    engine.updateFromAppConfig(config, 9);
    config.set_start(false);
    // Going from 9 down to 2 replaces both the stored revision and the content.
    engine.updateFromAppConfig(config, 2);
    EXPECT_EQ(engine.appConfigRevision(), 2u) << "the scan engine takes any revision";
    EXPECT_FALSE(engine.appConfig()->start());
}

TEST(KRComponent, ConfigurationFromAContainerOrItself)
{
    auto gated = std::make_shared<KRGateD>();
    KRRoot root;
    root.setGated(gated);

    vk::AppConfig container;
    container.set_app(vk::APP_CONFIGD);
    container.MutableExtension(vk::configd_config)->set_use_cloud(true);
    // One call updates two proxies: the root takes the configuration and the revision, and hands
    // the cloud setting on to the linked KRGateD. The has_ check shows that the field was really
    // set there and is not just reading as a default.
    root.updateFromAppConfig(container, 7);
    EXPECT_TRUE(root.appConfig()->use_cloud());
    EXPECT_EQ(root.appConfigRevision(), 7u);
    EXPECT_TRUE(gated->appConfig()->has_use_cloud());
    EXPECT_TRUE(gated->appConfig()->use_cloud());

    // A container without the component's extension, or another component's
    // configuration, changes nothing.
    vk::AppConfig other;
    other.set_app(vk::APP_MAC_GUI);
    other.MutableExtension(vk::mac_gui_config)->set_check_emails(true);
    // The same foreign configuration is offered wrapped in its container and then bare. The
    // revision staying at 7, not 8 or 9, shows that an ignored update does not touch it either.
    root.updateFromAppConfig(other, 8);
    root.updateFromAppConfig(other.GetExtension(vk::mac_gui_config), 9);
    EXPECT_EQ(root.appConfigRevision(), 7u);

    // The proxy's configuration is its own: changing it in place is seen.
    root.appConfig()->set_use_cloud(false);
    EXPECT_FALSE(root.appConfig()->use_cloud());
}

TEST(KRComponent, StatisticsReachOnlyTheirComponent)
{
    KRGateD gated;
    KRUpdate update;
    KRRoot root;
    Counter gatedStat;
    gatedStat.slot = gated.subscribeToStatUpdate(gatedStat.callback());
    KRTest::drainEvents();
    // Drops the delivery made for subscribing, so the check for 1 below counts the update alone.
    gatedStat.calls = 0;

    vk::AppStat stat;
    stat.set_app(vk::APP_GATED);
    stat.set_pid(1);
    stat.MutableExtension(vk::gated_stat)->mutable_stat()->set_in(5);
    gated.updateFromAppStat(stat);
    KRTest::drainEvents();
    EXPECT_EQ(gated.appStat()->stat().in(), 5u);
    EXPECT_EQ(gatedStat.calls, 1);

    // The message still carries the gated extension, now with 6, so only the application field can
    // be the reason it is refused.
    stat.set_app(vk::APP_UPDATE);
    stat.MutableExtension(vk::gated_stat)->mutable_stat()->set_in(6);
    gated.updateFromAppStat(stat);
    EXPECT_EQ(gated.appStat()->stat().in(), 5u) << "statistics of another application";

    vk::AppStat updateStat;
    updateStat.set_app(vk::APP_UPDATE);
    updateStat.MutableExtension(vk::update_stat)->set_bytes_received(100);
    update.updateFromAppStat(updateStat);
    EXPECT_EQ(update.appStat()->bytes_received(), 100u);

    // The configuration daemon's proxy does not look at the application.
    vk::AppStat rootStat;
    // The application is deliberately a foreign one, which KRGateD refused above; here the
    // extension alone decides.
    rootStat.set_app(vk::APP_UPDATE);
    rootStat.MutableExtension(vk::root_stat)->add_scan_load_average();
    root.updateFromAppStat(rootStat);
    EXPECT_EQ(root.appStat()->scan_load_average_size(), 1);
}

TEST(KRComponent, EnabledAndStartedFlags)
{
    auto firewall = std::make_shared<KRMacFirewall>();
    KRGateD gated;
    EXPECT_FALSE(gated.isEnabled()) << "no firewall linked";
    EXPECT_FALSE(gated.isStarted());
    gated.setFirewall(firewall);
    EXPECT_FALSE(gated.isEnabled());
    // The switch for this component lives in the firewall's configuration, so linking the firewall
    // is not enough and the proxy's own configuration plays no part here.
    firewall->appConfig()->set_gated_enabled(true);
    EXPECT_TRUE(gated.isEnabled());

    vk::AppInfo info = appInfo(vk::APP_GATED);
    // Its own information says started, but isStarted() also needs the linked firewall to be
    // started, which happens only after the firewall's own information arrives below.
    gated.updateState(KRComponentStateFromAppInfo(info), info);
    EXPECT_FALSE(gated.isStarted()) << "the firewall is not started";
    vk::AppInfo firewallInfo = appInfo(vk::APP_MAC_FIREWALL);
    firewall->updateState(KRComponentStateFromAppInfo(firewallInfo), firewallInfo);
    EXPECT_TRUE(gated.isStarted());

    KRMacMediaMonitor media;
    EXPECT_FALSE(media.isEnabled());
    media.appConfig()->set_camera_access_protection(false);
    EXPECT_FALSE(media.isEnabled());
    // Either protection is enough: the camera is explicitly off and the microphone alone enables
    // the monitor.
    media.appConfig()->set_microphone_access_protection(true);
    EXPECT_TRUE(media.isEnabled());
    EXPECT_EQ(media.state(), KRComponentStateStarted);

    KRRoot root;
    EXPECT_EQ(root.state(), KRComponentStateStarted);
    vk::AppInfo rootInfo = appInfo(vk::APP_CONFIGD);
    // By the general rule this exit code means stopped with an error. The root proxy ignores both
    // but still keeps the information, as the installed application is found in it.
    rootInfo.set_exit_code(vk::EC_CANCELED);
    rootInfo.MutableExtension(vk::root_info)->add_installed_app()->set_app(vk::APP_CLOUDD);
    root.updateState(KRComponentStateFromAppInfo(rootInfo), rootInfo);
    EXPECT_EQ(root.state(), KRComponentStateStarted);
    EXPECT_FALSE(root.error());
    EXPECT_TRUE(root.isClodDInstalled());
}

TEST(KRComponent, MediaMonitorSignalsAConfigurationAtOnce)
{
    KRMacMediaMonitor media;
    Counter config;
    config.slot = media.subscribeToConfigUpdate(config.callback());
    KRTest::drainEvents();
    config.calls = 0;
    vk::MacMediaMonitorConfig changed;
    changed.set_camera_access_protection(true);
    // There is no drain before the check: subscribers run inside this call, unlike those of
    // KRMacSentra, which wait for a later turn.
    media.updateFromAppConfig(changed, 1);
    EXPECT_EQ(config.calls, 1);
    EXPECT_TRUE(media.isEnabled());
}

TEST(KRComponent, LogSettingsAndUpdateInterval)
{
    KRMacSentra sentra;
    EXPECT_EQ(sentra.logLevel(), KRLogLevelInfo);
    EXPECT_EQ(sentra.logType(), KRLogTypeAuto);
    EXPECT_FALSE(sentra.logPath());
    sentra.appConfig()->set_log_level(vk::LOG_LEVEL_DEBUG);
    sentra.appConfig()->mutable_log()->set_type(vk::Log::SYSLOG);
    sentra.appConfig()->mutable_log()->set_path("/var/log/sentra.log");
    EXPECT_EQ(sentra.logLevel(), KRLogLevelDebug);
    EXPECT_EQ(sentra.logType(), KRLogTypeSyslog);
    EXPECT_FALSE(sentra.logPath()) << "a path only for a file log";
    // The path set earlier was kept while the type was syslog, and it shows as soon as the type
    // allows it.
    sentra.appConfig()->mutable_log()->set_type(vk::Log::FILE);
    EXPECT_EQ(sentra.logPath(), QStringLiteral("/var/log/sentra.log"));

    // The interface's own configuration keeps its level under another number.
    KRMacGUIScanner gui;
    gui.appConfig()->set_log_level(vk::LOG_LEVEL_ERROR);
    EXPECT_EQ(gui.logLevel(), KRLogLevelError);

    KRUpdate update;
    EXPECT_EQ(update.updateInterval(), 0.0);
    // The interval is given in seconds and stored in whole milliseconds, so 3600.0 becomes 3600000
    // and reads back as 3600.0.
    update.setUpdateInterval(3600.0);
    EXPECT_EQ(update.appConfig()->update_interval(), 3600000u);
    EXPECT_EQ(update.updateInterval(), 3600.0);
    // This is 1.5 ms, and the fraction is cut off, not rounded up to 2.
    update.setUpdateInterval(0.0015);
    EXPECT_EQ(update.appConfig()->update_interval(), 1u);
    // A negative interval is stored as 0 and does not wrap into a huge unsigned number.
    update.setUpdateInterval(-5);
    EXPECT_EQ(update.appConfig()->update_interval(), 0u);
}

TEST(KRComponent, CopyAndReset)
{
    auto firewall = std::make_shared<KRMacFirewall>();
    KRGateD gated;
    gated.setFirewall(firewall);
    vk::AppInfo info = appInfo(vk::APP_GATED);
    info.set_exit_code(vk::EC_CANCELED);
    info.MutableExtension(vk::gated_info)->set_scan_state(vk::EC_OK);
    gated.updateState(KRComponentStateFromAppInfo(info), info);
    vk::GateDConfig config;
    config.set_use_cloud(true);
    gated.updateFromAppConfig(config, 4);

    std::shared_ptr<KRComponent> copy = gated.copy();
    // copy() returns the base type, so the cast checks that the concrete type was kept. The
    // assertion after it stops the test before a null pointer is used.
    auto *typed = dynamic_cast<KRGateD *>(copy.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->appConfigRevision(), 4u);
    EXPECT_TRUE(typed->appConfig()->use_cloud());
    EXPECT_NE(typed->appConfig(), gated.appConfig()) << "the messages are copies";
    ASSERT_TRUE(typed->error());
    EXPECT_EQ(typed->error()->code(), vk::EC_CANCELED);
    // The link to the firewall is not carried over, so isEnabled() on a copy is false until a
    // firewall is set, as for any unlinked KRGateD.
    EXPECT_EQ(typed->firewall(), nullptr);
    EXPECT_EQ(typed->subscribeToConfigUpdate([] {}), nullptr) << "a copy has no signals";

    Counter configCounter, stateCounter, statCounter;
    configCounter.slot = gated.subscribeToConfigUpdate(configCounter.callback());
    stateCounter.slot = gated.subscribeToStateUpdate(stateCounter.callback());
    statCounter.slot = gated.subscribeToStatUpdate(statCounter.callback());
    KRTest::drainEvents();
    // Each counter stands at 1 after the drain. The checks for 2 follow without another drain, so
    // reset() signals all three kinds during the call.
    gated.reset();
    EXPECT_EQ(configCounter.calls, 2);
    EXPECT_EQ(stateCounter.calls, 2);
    EXPECT_EQ(statCounter.calls, 2);
    EXPECT_EQ(gated.state(), KRComponentStateStopped);
    EXPECT_FALSE(gated.error());
    EXPECT_EQ(gated.appConfigRevision(), 0u);
    EXPECT_FALSE(gated.appConfig()->has_use_cloud());
    EXPECT_FALSE(gated.appInfo()->has_scan_state());

    // updateConfig counts the revision up and signals later.
    gated.updateConfig(config);
    EXPECT_EQ(gated.appConfigRevision(), 1u);
    KRTest::drainEvents();
    EXPECT_EQ(configCounter.calls, 3);
}

} // namespace
