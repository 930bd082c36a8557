// The settings model against the fake privileged agent and the fake
// configuration daemon over real sockets.
#include "KR/configd/KRComponents.h"
#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRConfigDAgentConnection.h"
#include "KR/configd/KRConfigDPublicChannel.h"
#include "base/KRLog.h"
#include "KR/scan/KRAction.h"
#include "KR/sys/KRProxySettings.h"
#include "UX/settings/UXConfigPro.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSecretService.h"
#include "platform/KRFakeSystemProxy.h"
#include "platform/KRFakeUserDefaults.h"
#include "schema/connection_match.pb.h"
#include "schema/list.pb.h"
#include "schema/mac_firewall_config.pb.h"
#include "schema/mac_gui_config.pb.h"
#include "schema/mac_sentra_config.pb.h"
#include "schema/mediamonitor_config.pb.h"
#include "schema/root_config.pb.h"
#include "schema/update_config.pb.h"
#include "tests/support/Barrier.h"
#include "tests/support/FakeAgentThread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeAgent.h"
#include "tools/fakes/KRFakeConfigD.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unistd.h>

namespace {

using Request = vk::Public2ConfigdMessage;

// The app number says whose configuration the message carries; the caller fills in the matching
// extension.
vk::AppConfig container(vk::Application app)
{
    vk::AppConfig config;
    config.set_app(app);
    return config;
}

// A firewall configuration with a rule set the model must drop and content
// this program does not know.
vk::MacFirewallConfig richFirewall()
{
    vk::MacFirewallConfig firewall;
    firewall.set_enabled(true);
    firewall.set_gated_enabled(true);
    firewall.set_block_adware(true);
    firewall.mutable_whitelist()->add_item()->set_address("site.example");
    firewall.mutable_rule_set3()->add_variable();
    firewall.mutable_rule_set2()->add_variable();
    // Protocol Buffers keeps fields it does not know when it parses and writes them out again.
    // These two, one number and one byte string, let a test see that a change made through the
    // model does not lose them.
    firewall.mutable_unknown_fields()->AddVarint(4242, 7);
    firewall.mutable_unknown_fields()->AddLengthDelimited(4243, "opaque");
    return firewall;
}

// Joins the model, the client, the fake agent and the fake daemon over sockets in a temporary
// directory. Members are built in the order they are declared, which matters here: dir gives the
// socket paths, settings goes to the agent thread, the authority and the connection, and both
// rights keep a pointer to the authority. The client and the model are created later, by start(),
// so that a test can prepare the record or the daemon first.
struct ConfigProFixture : ::testing::Test
{
    QTemporaryDir dir;
    KRFakeScheduler clock;
    KRFakeSecretService secrets;
    KRFakeSystemProxy systemProxy;
    KRFakeUserDefaults defaults;
    KRVelkaAgentSettings settings{dir.filePath(QStringLiteral("agent.sock")), static_cast<quint32>(::getuid())};
    KRTest::FakeAgentThread agentThread{settings.socketPath};
    // A shorthand for the agent that agentThread owns.
    KRFakeAgent &agent = *agentThread.agent;
    KRAgentAuthority authority{settings};
    std::shared_ptr<KRAdminRights> configRights = std::make_shared<KRAdminRights>(KRConfigRightsName, &authority);
    std::shared_ptr<KRAdminRights> adminRights = std::make_shared<KRAdminRights>(KRAdminRightsName, &authority);
    std::shared_ptr<KRFakeConfigD> configd = KRFakeConfigD::create(dir.filePath(QStringLiteral("configd.sock")));
    std::shared_ptr<KRVelkaAgentConnection> agentConnection = KRVelkaAgentConnection::create(settings);
    std::shared_ptr<KRConfigD> client;
    std::shared_ptr<UXConfigPro> config;
    // Read while the fixture is built, before SetUp changes the level, so that TearDown can put it
    // back.
    unsigned logLevel = KRLog::defaultLog().level();
    // Counts the firings of the model's own signal; start() sets it to zero once the connection
    // has settled.
    int recordSignals = 0;
    KRSubscriptions subscriptions;

    void SetUp() override
    {
        KRLog::defaultLog().setLevel(KRLogLevelNotice + 1);
        ASSERT_TRUE(dir.isValid());
        // The configurations are in place before the daemon listens, so the client's first
        // connection already finds them.
        fillDaemon();
        ASSERT_TRUE(configd->start());
        agent.setPublicChannelSocketPath(configd->socketPath());
        ASSERT_TRUE(agentThread.start());
        // Tokens are issued by the agent but shown to the daemon, so the daemon asks the agent
        // about them: no passport means refused, otherwise the token counts as the GUI's. Both
        // hooks are set before start() creates the client that could send a token.
        configd->setTokenChecker([this](const QByteArray &token) -> std::optional<vk::TokenPassport> {
            if (!agent.checkToken(token))
                return std::nullopt;
            vk::TokenPassport passport;
            passport.set_app(vk::APP_MAC_GUI);
            return passport;
        });
        configd->setTokenRevoker([this](const QByteArray &token) { return agent.revokeToken(token); });
    }

    void TearDown() override
    {
        // The subscriptions go first because their callbacks refer to locals of the test body,
        // which has already ended. The model goes before the client it was created with, and the
        // events are drained in between so that queued deliveries still find the client alive.
        subscriptions.clear();
        config.reset();
        configd->stop();
        KRTest::drainEvents();
        client.reset();
        KRTest::drainEvents();
        KRLog::defaultLog().setLevel(logLevel);
    }

    // One configuration for each of the six applications the model deals with. Each sets a field
    // that start() looks for, since this is how it knows that the configuration has reached the
    // proxy.
    void fillDaemon()
    {
        vk::AppConfig root = container(vk::APP_CONFIGD);
        root.MutableExtension(vk::configd_config)->set_use_cloud(true);
        configd->setConfig(root);
        vk::AppConfig firewall = container(vk::APP_MAC_FIREWALL);
        *firewall.MutableExtension(vk::mac_firewall_config) = richFirewall();
        configd->setConfig(firewall);
        vk::AppConfig gui = container(vk::APP_MAC_GUI);
        gui.MutableExtension(vk::mac_gui_config)->set_check_archives(false);
        configd->setConfig(gui);
        vk::AppConfig update = container(vk::APP_UPDATE);
        // In milliseconds; the model reads it as 3600.0 seconds.
        update.MutableExtension(vk::update_config)->set_update_interval(3600000);
        configd->setConfig(update);
        vk::AppConfig sentra = container(vk::APP_MAC_SENTRA);
        sentra.MutableExtension(vk::mac_sentra_config)->set_start(true);
        configd->setConfig(sentra);
        vk::AppConfig media = container(vk::APP_MAC_MEDIA_MONITOR);
        media.MutableExtension(vk::media_monitor_config)->mutable_camera_access_application_whitelist()->add_path("/cam");
        configd->setConfig(media);
    }

    // Client and model, connected, with the daemon's configurations in the proxies.
    void start() { start(defaults); }
    // Returns with the connection settled. The wait ends when a known field of each of the six
    // configurations has arrived; after that the records and the signal count are cleared, so a
    // test counts from zero and sees none of the traffic of connecting.
    void start(KRUserDefaults &store)
    {
        client = KRConfigD::create({std::make_shared<KRConfigDAgentConnection>(agentConnection),
                                    &KRConfigDPublicChannel::create, configRights, adminRights});
        config = UXConfigPro::create(client, store);
        subscriptions += config->signal().subscribe([this] { ++recordSignals; });
        ASSERT_TRUE(KRTest::waitFor([&] {
            return client->isReady() && client->macFirewall()->appConfig()->has_rule_set3()
                && client->update()->appConfig()->has_update_interval() && client->root()->appConfig()->use_cloud()
                && client->macMediaMonitor()->appConfig()->has_camera_access_application_whitelist()
                && client->macSentra()->appConfig()->start() && client->macGUIScanner()->appConfig()->has_check_archives();
        }));
        KRTest::drainEvents();
        configd->clearRecords();
        recordSignals = 0;
    }

    // The configuration right with a token cached.
    void obtainConfigRights()
    {
        // Obtaining the right alone is not enough for the setters: withConfigRights also has the
        // client fetch the token. The outer optional tells that the callback ran, the inner one
        // holds its error, so the last check means "answered, and without an error".
        ASSERT_TRUE(configRights->obtain(0));
        std::optional<KRErrorOpt> result;
        client->withConfigRights([&](const KRErrorOpt &error) { result = error; });
        ASSERT_TRUE(KRTest::waitFor([&] { return result.has_value(); }));
        ASSERT_FALSE(*result);
    }

    // The daemon's view of what was sent, oldest first. It grows as messages arrive, so a test
    // waits for the expected count, or calls barrier() before it claims that nothing more came.
    QList<KRFakeConfigDRecord> sets() const { return configd->records(Request::SET_CONFIG_REQUEST); }
    // Returns once the daemon has read everything the client sent before.
    [[nodiscard]] bool barrier() { return KRTest::configDBarrier(*client, *configd); }

    bool waitForAnswers(int count)
    {
        // A request is recorded before its answer is back at the model, so the signal is waited
        // for as well.
        return KRTest::waitFor([&] { return sets().size() >= count && recordSignals >= count; });
    }

    // The proxy's live message, not a copy. Tests write to it directly to set up a state without
    // sending anything, and read it to see what a setter did.
    vk::MacFirewallConfig &firewall() { return *client->macFirewall()->appConfig(); }
};

TEST_F(ConfigProFixture, AFirewallChangeSendsTheWholeMessageWithoutTheDroppedRuleSets)
{
    start();
    obtainConfigRights();
    // The setter changes the proxy at once and drops rule_set3 from it before the message goes
    // out, so both can be checked without waiting for the daemon.
    config->setSafeSearchEnabled(true);
    EXPECT_TRUE(config->isSafeSearchEnabled());
    EXPECT_FALSE(firewall().has_rule_set3()) << "cleared in the proxy too";
    ASSERT_TRUE(waitForAnswers(1));
    // One change must give one message; after the barrier a second one would have been recorded
    // too.
    ASSERT_TRUE(barrier());
    ASSERT_EQ(sets().size(), 1);

    // The expected message is the daemon's original with the one change made and rule_set3
    // removed. Comparing the serialized bytes covers the fields this test does not name, the
    // unknown ones among them.
    vk::MacFirewallConfig expected = richFirewall();
    expected.set_http_safe_search(true);
    expected.clear_rule_set3();
    const vk::Public2ConfigdMessage sent = sets().front().request;
    EXPECT_EQ(QByteArray::fromStdString(sent.token()), *client->configRightsToken());
    ASSERT_EQ(sent.config().app(), vk::APP_MAC_FIREWALL);
    const vk::MacFirewallConfig got = sent.config().GetExtension(vk::mac_firewall_config);
    EXPECT_EQ(got.SerializeAsString(), expected.SerializeAsString()) << got.ShortDebugString();
    EXPECT_EQ(got.unknown_fields().field_count(), 2);
    EXPECT_TRUE(got.has_rule_set2());
    EXPECT_EQ(recordSignals, 1) << "the answer refreshes the record's subscribers";
}

TEST_F(ConfigProFixture, WithoutTheRightNothingIsSentAndTheChangeIsUndone)
{
    start();
    std::vector<int> changed;
    // A new subscriber gets a first call on a later turn, so the events are drained and the list
    // cleared before the change under test.
    subscriptions += config->waitFoConfigChanged([&](int application) { changed.push_back(application); });
    KRTest::drainEvents();
    changed.clear();
    KRTest::LogCapture log(KRLogLevelError);

    // Taken before the change because undoing has to restore the whole message, including the rule
    // set that the setter removes.
    const std::string before = firewall().SerializeAsString();
    config->setSafeSearchEnabled(true);
    EXPECT_FALSE(config->isSafeSearchEnabled()) << "reads as before";
    EXPECT_EQ(firewall().SerializeAsString(), before) << "rule sets back too";
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("Failed to get auth token")), 1);
    // That nothing was sent can be claimed only after the daemon has read what the client wrote;
    // an empty list right after the call would prove nothing.
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(sets().isEmpty());
    EXPECT_EQ(recordSignals, 1) << "screens are told to read again";
    EXPECT_EQ(changed, std::vector<int>{vk::APP_MAC_FIREWALL});

    // The same for the updater, the file monitor and the cloud switch.
    config->setUpdateInterval(60);
    config->setSentraGuardExcludedPaths({UXExcludedPath(QStringLiteral("/x"), false, true)});
    config->setSentraGateShouldUseCloud(false);
    config->setCameraExclussions({QStringLiteral("/a")});
    // Each value is back to what fillDaemon() gave: 3600000 milliseconds, no excluded paths, the
    // cloud on, "/cam" alone in the camera list.
    EXPECT_EQ(config->updateInterval(), 3600.0);
    EXPECT_TRUE(config->sentraGuardExcludedPaths().isEmpty());
    EXPECT_TRUE(config->sentraGateShouldUseCloud());
    EXPECT_EQ(config->cameraExclussions(), QStringList{QStringLiteral("/cam")});
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(sets().isEmpty());
}

TEST_F(ConfigProFixture, TheApplicationsOwnSettingsGoAtOnceAndARefusalIsUndone)
{
    start();
    KRScanSettings settings = config->scanSettings();
    settings.setTimeout(1.5);
    config->setScanSettings(settings);
    ASSERT_TRUE(waitForAnswers(1));
    // The GUI's own configuration needs no right, so the request carries no token. This test does
    // not call obtainConfigRights() for the same reason.
    EXPECT_FALSE(sets().front().request.has_token());
    EXPECT_EQ(sets().front().request.config().GetExtension(vk::mac_gui_config).scan_timeout(), 1500u);

    // The daemon refuses the next one: the proxy goes back to what it had.
    ASSERT_TRUE(KRTest::waitFor([&] { return client->macGUIScanner()->appConfig()->scan_timeout() == 1500; }));
    // The proxy now holds the accepted 1500 milliseconds, the state that the refusal below has to
    // bring back. Without the wait the old value might still be the one from before the first
    // change.
    KRTest::drainEvents();
    configd->setError(Request::SET_CONFIG_REQUEST, vk::EC_PERMISSION_DENIED, QStringLiteral("no"));
    recordSignals = 0;
    KRTest::LogCapture log(KRLogLevelError);
    settings.setTimeout(9);
    settings.setCheckEmails(false);
    config->setScanSettings(settings);
    // The new value is visible at once, ahead of the daemon's answer; the wait that follows sees
    // it go back to 1.5.
    EXPECT_EQ(config->scanSettings().timeout(), 9.0);
    ASSERT_TRUE(KRTest::waitFor([&] { return config->scanSettings().timeout() == 1.5; }));
    EXPECT_TRUE(config->scanSettings().isCheckEmails());
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("Failed to set config")), 1);
    KRTest::drainEvents();
    EXPECT_GE(recordSignals, 1);
}

TEST_F(ConfigProFixture, ScannerAndFileMonitorSettingsConvertAsTheTablesSay)
{
    start();
    obtainConfigRights();
    vk::MacGUIConfig &gui = *client->macGUIScanner()->appConfig();
    // With no field present the result must be the defaults, which fillDaemon()'s check_archives
    // would otherwise disturb.
    gui.Clear();
    KRScanSettings read = config->scanSettings();
    EXPECT_EQ(read, KRScanSettings::defaultScanSettings()) << "every field absent";

    struct Timeout
    {
        quint32 milliseconds;
        double seconds;
    };
    // When read, 0 stays 0, while a time-out from 1 to 999 milliseconds is raised to one second;
    // above that the value is divided by 1000, so 1500 gives 1.5.
    for (const Timeout &t : {Timeout{500, 1.0}, Timeout{1000, 1.0}, Timeout{1500, 1.5}, Timeout{0, 0.0}, Timeout{999, 1.0},
                             Timeout{1, 1.0}}) {
        gui.set_scan_timeout(t.milliseconds);
        EXPECT_EQ(config->scanSettings().timeout(), t.seconds) << t.milliseconds;
    }
    // Report and ignore both read as KRActionIgnore. Threat types 1, 2 and 3 stand for known
    // viruses, suspicious files and adware; the suspicious one is left unset to show the default.
    gui.set_on_known_virus(vk::FILE_ACTION_IGNORE);
    gui.set_on_adware(vk::FILE_ACTION_REPORT);
    gui.set_on_incurable(vk::FILE_ACTION_DELETE);
    read = config->scanSettings();
    EXPECT_EQ(read.actionSet()->actionForThreatType(1), KRActionIgnore);
    EXPECT_EQ(read.actionSet()->actionForThreatType(3), KRActionIgnore);
    EXPECT_EQ(read.actionSet()->actionForThreatType(2), KRActionQuarantine) << "absent: the default";
    EXPECT_EQ(read.actionSet()->actionForIncurableThreat(), KRActionDelete);

    // Writing: every field, ignore as report, time-outs clamped.
    KRScanSettings written;
    // Types other than 1 and 2 get no action here, and such a type is written as report, as
    // on_hacktools shows further down.
    KRActionSet actions;
    actions.setAction(KRActionIgnore, 1);
    actions.setAction(KRActionCure, 2);
    actions.setActionForIncurableThreat(KRActionDelete);
    written.setActionSet(actions);
    written.setCheckEmails(true);
    struct Clamp
    {
        double seconds;
        quint32 milliseconds;
    };
    // The seconds are multiplied by 1000 and held within quint32: 1e12 seconds gives the largest
    // value, a negative number and NaN give 0. Each row is written through both the scanner's and
    // the file monitor's setter, so the five rows send ten messages.
    for (const Clamp &c : {Clamp{1e12, std::numeric_limits<quint32>::max()}, Clamp{-5, 0}, Clamp{std::nan(""), 0},
                           Clamp{1.5, 1500}, Clamp{0, 0}}) {
        written.setTimeout(c.seconds);
        config->setScanSettings(written);
        EXPECT_EQ(gui.scan_timeout(), c.milliseconds) << c.seconds;
        config->setSentraGuardSettings(written);
        EXPECT_EQ(client->macSentra()->appConfig()->scan_timeout(), c.milliseconds) << c.seconds;
    }
    // The schema's ignore is not written: KRActionIgnore goes out as report, which the table above
    // showed to read back as ignore.
    EXPECT_EQ(gui.on_known_virus(), vk::FILE_ACTION_REPORT);
    EXPECT_EQ(gui.on_suspicious(), vk::FILE_ACTION_CURE);
    EXPECT_EQ(gui.on_incurable(), vk::FILE_ACTION_DELETE);
    EXPECT_EQ(gui.on_hacktools(), vk::FILE_ACTION_REPORT);
    EXPECT_TRUE(gui.check_emails());
    // Present and false: the setter writes switched-off settings too instead of leaving them out.
    EXPECT_TRUE(gui.has_check_archives() && !gui.check_archives());

    vk::MacSentraConfig &sentra = *client->macSentra()->appConfig();
    // The file monitor has nesting levels instead of switches: checking e-mails writes 8, not
    // checking archives writes 0.
    EXPECT_EQ(sentra.mail_max_level(), 8u);
    EXPECT_EQ(sentra.archive_max_level(), 0u);
    // When read, a level other than 0 means on, so 3 counts the same as the 8 that the model
    // writes.
    sentra.set_mail_max_level(3);
    sentra.set_archive_max_level(0);
    EXPECT_TRUE(config->sentraGuardSettings().isCheckEmails());
    EXPECT_FALSE(config->sentraGuardSettings().isCheckArchives());

    // Exclusions: each list takes only its own kind of entry.
    config->setScanExcludedPaths({UXExcludedPath(QStringLiteral("/only-monitor"), false, true),
                                  UXExcludedPath(QStringLiteral("/only-scanner"), true, false),
                                  UXExcludedPath(QStringLiteral("/only-scanner"), true, true)});
    // Of the three entries the first is for the file monitor alone and is left out. The other two
    // name the same path, which is written once.
    ASSERT_EQ(gui.excluded_path().path_size(), 1);
    EXPECT_EQ(gui.excluded_path().path(0), "/only-scanner");
    EXPECT_EQ(sentra.excluded_path().path_size(), 0) << "the file monitor's list is not touched";
    // The same path twice in the message itself also reads as a single entry, marked for the
    // scanner only.
    gui.mutable_excluded_path()->add_path("/only-scanner");
    const auto entries = config->scanExcludedPaths();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].excludedFromScanner());
    EXPECT_FALSE(entries[0].excludedFromSentraGuard());

    // "Config" values of the two pages, never sent.
    ASSERT_TRUE(KRTest::waitFor([&] { return sets().size() == 11; }));
    // The eleven requests are the ten of the time-out loop and the one for the exclusions. They
    // are cleared here so that the check at the end sees only what the two page values would send.
    KRTest::drainEvents();
    configd->clearRecords();
    config->setShouldScanAsRoot(true);
    config->setSentraGuardScanTimeout(3600.0);
    EXPECT_TRUE(config->shouldScanAsRoot());
    // A time-out of 3600 leaves no entry in the record, while the 20 set next is kept and read
    // back.
    EXPECT_FALSE(config->content()->contains(QStringLiteral("SentraGuardSettingsTimeout")));
    config->setSentraGuardScanTimeout(20);
    EXPECT_EQ(config->sentraGuardScanTimeout(), 20.0);
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(sets().isEmpty());
}

TEST_F(ConfigProFixture, UpdaterIntervalAndProxy)
{
    start();
    obtainConfigRights();
    EXPECT_EQ(config->updateInterval(), 3600.0);
    // An absent interval reads as 1800 seconds.
    client->update()->appConfig()->clear_update_interval();
    EXPECT_EQ(config->updateInterval(), 1800.0);
    // Seconds become milliseconds, 90.5 giving 90500, and a value too large for the field, such as
    // 1e300, is held at its maximum.
    config->setUpdateInterval(90.5);
    EXPECT_EQ(client->update()->appConfig()->update_interval(), 90500u);
    config->setUpdateInterval(1e300);
    EXPECT_EQ(client->update()->appConfig()->update_interval(), std::numeric_limits<quint64>::max());

    // Without a proxy in the updater's configuration: the one last stored.
    KRProxySettings stored;
    stored.setEnabled(true);
    stored.setHost(QStringLiteral("stored.example"));
    // Calls the base class on purpose: its setter stores the proxy in the record and leaves the
    // updater's configuration alone, so the next line shows the model falling back to the record.
    config->UXConfig::setProxySettings(stored);
    EXPECT_EQ(config->proxySettings().host(), QStringLiteral("stored.example"));

    KRProxySettings proxy;
    proxy.setEnabled(true);
    proxy.setHost(QStringLiteral("proxy.example"));
    proxy.setPort(3128);
    proxy.setUserName(QStringLiteral("bob"));
    proxy.setPassword(QStringLiteral("proxy-secret"));
    // The interval changes above have sent messages as well; clearing them makes the next request
    // the proxy's.
    configd->clearRecords();
    config->setProxySettings(proxy);
    EXPECT_EQ(config->proxySettings().password(), QStringLiteral("proxy-secret"));
    ASSERT_TRUE(KRTest::waitFor([&] { return !sets().isEmpty(); }));
    // The password goes to the daemon but not into the stored record. The host goes to both, which
    // the last check reads through the base class.
    EXPECT_EQ(sets().back().request.config().GetExtension(vk::update_config).proxy().password(), "proxy-secret");
    EXPECT_FALSE(config->objectForKey(QStringLiteral("ProxySettings")).toByteArray().contains("proxy-secret"));
    EXPECT_EQ(config->UXConfig::proxySettings().host(), QStringLiteral("proxy.example"));
}

TEST_F(ConfigProFixture, WebMonitorListsBitsAndTimeout)
{
    start();
    obtainConfigRights();
    vk::MacFirewallConfig &fw = firewall();

    // 5 is 1 + 4, the bits of suspicious files and dialers. The kinds whose bits are not set are
    // written as false, not cleared, so the message states them explicitly.
    config->setBlockViruses(5);
    EXPECT_TRUE(fw.block_suspicious() && fw.block_dialers());
    EXPECT_TRUE(fw.has_block_adware() && !fw.block_adware() && fw.has_block_hacktools() && !fw.block_hacktools());
    EXPECT_EQ(config->blockViruses(), 5u);
    // 64 is none of the known bits, so no kind is switched on and the value reads as 0.
    config->setBlockViruses(64);
    EXPECT_EQ(config->blockViruses(), 0u);
    // 4096 is 2 to the power of 12, the highest category bit, and stands for infection sources.
    // 8191 below is 2 to the power of 13 less 1, so all thirteen categories are on.
    config->setBlockCategories(4096);
    EXPECT_EQ(config->blockCategories(), 4096u);
    EXPECT_TRUE(fw.block_infection_source() && fw.has_block_chats() && !fw.block_chats());
    config->setBlockCategories(8191);
    EXPECT_EQ(config->blockCategories(), 8191u);
    EXPECT_FALSE(fw.has_block_known_virus()) << "never written";

    // A site, an application and an item with both.
    fw.mutable_whitelist()->clear_item();
    fw.mutable_whitelist()->add_item()->set_address("site.example");
    fw.mutable_whitelist()->add_item()->set_exe_path("/app");
    auto *both = fw.mutable_whitelist()->add_item();
    both->set_address("both.example");
    both->set_exe_path("/both");
    // The item that has both an address and a program counts in neither list.
    EXPECT_EQ(config->whiteList(), QStringList{QStringLiteral("site.example")});
    EXPECT_EQ(config->sentraGateExcludedApplications(), QStringList{QStringLiteral("/app")});
    // The sites are replaced and come first, and the other items follow in their order: a.example,
    // b.example, /app, /both.
    config->setWhiteList({QStringLiteral("a.example"), QStringLiteral("b.example")});
    ASSERT_EQ(fw.whitelist().item_size(), 4);
    EXPECT_EQ(fw.whitelist().item(0).address(), "a.example");
    EXPECT_EQ(fw.whitelist().item(2).exe_path(), "/app");
    EXPECT_EQ(fw.whitelist().item(3).exe_path(), "/both");
    // The applications are replaced in turn. Here the item with both goes too, because it names a
    // program, so /new and the two sites remain.
    config->setSentraGateExcludedApplications({QStringLiteral("/new")});
    ASSERT_EQ(fw.whitelist().item_size(), 3);
    EXPECT_EQ(fw.whitelist().item(0).exe_path(), "/new");
    EXPECT_EQ(fw.whitelist().item(1).address(), "a.example");
    EXPECT_EQ(fw.whitelist().item(2).address(), "b.example");
    // An empty whitelist reads as no list at all, while one that holds just an application reads
    // as a list without sites.
    fw.mutable_whitelist()->clear_item();
    EXPECT_FALSE(config->whiteList());
    fw.mutable_whitelist()->add_item()->set_exe_path("/only-app");
    EXPECT_EQ(config->whiteList(), QStringList());

    EXPECT_FALSE(config->blackList());
    // Blacklist items are not sorted by kind: one without an address reads as an empty text.
    // Writing the list replaces the items whole, so their ports go as well.
    fw.mutable_blacklist()->add_item()->set_port(1);
    fw.mutable_blacklist()->add_item()->set_port(2);
    EXPECT_EQ(config->blackList(), (QStringList{QString(), QString()}));
    config->setBlackList({QStringLiteral("bad.example")});
    ASSERT_EQ(fw.blacklist().item_size(), 1);
    EXPECT_FALSE(fw.blacklist().item(0).has_port());

    // Here 0 is raised to one second as well, unlike the scanner's time-out, where 0 stays 0. An
    // absent value also reads as 1.0.
    for (quint32 ms : {0u, 500u, 1000u}) {
        fw.set_scan_timeout(ms);
        EXPECT_EQ(config->sentraGateScanTimeout(), 1.0) << ms;
    }
    fw.clear_scan_timeout();
    EXPECT_EQ(config->sentraGateScanTimeout(), 1.0);
    fw.set_scan_timeout(2500);
    EXPECT_EQ(config->sentraGateScanTimeout(), 2.5);
    // Writing has no such lower limit: -1 becomes 0 in the message.
    config->setSentraGateScanTimeout(-1);
    EXPECT_EQ(fw.scan_timeout(), 0u);

    fw.clear_firewall_mode();
    EXPECT_EQ(config->firewallMode(), 0);
    config->setFirewallMode(3);
    EXPECT_EQ(config->firewallMode(), 3);
    config->setFirewallMode(9);
    EXPECT_EQ(config->firewallMode(), 3) << "not a mode: not written";

    vk::ConnectionMatch item;
    item.set_address("allowed.example");
    config->addToAllowList(item);
    ASSERT_TRUE(config->allowList());
    EXPECT_EQ(config->allowList()->item_size(), 1);
    EXPECT_FALSE(config->denyList());

    config->setSentraGateShouldUseCloud(false);
    EXPECT_FALSE(config->sentraGateShouldUseCloud());
    // The cloud switch belongs to the daemon's root configuration, not to the firewall's. The many
    // firewall changes above have sent messages of their own, so the records are searched for that
    // application.
    ASSERT_TRUE(KRTest::waitFor([&] {
        for (const auto &record : sets()) {
            if (record.request.config().app() == vk::APP_CONFIGD)
                return true;
        }
        return false;
    }));
}

TEST_F(ConfigProFixture, CameraAndMicrophoneListsAreSentQuietly)
{
    start();
    obtainConfigRights();
    KRTest::LogCapture log(KRLogLevelDebug);
    // The list is sent as given, the repeated path included; repeats are dropped when it is read.
    config->setCameraExclussions({QStringLiteral("/a"), QStringLiteral("/a")});
    ASSERT_TRUE(KRTest::waitFor([&] { return !sets().isEmpty(); }));
    const vk::MacMediaMonitorConfig media = sets().front().request.config().GetExtension(vk::media_monitor_config);
    EXPECT_EQ(media.camera_access_application_whitelist().path_size(), 2);
    EXPECT_EQ(config->cameraExclussions(), QStringList{QStringLiteral("/a")});
    config->setMicrophoneExclussions({});
    ASSERT_TRUE(KRTest::waitFor([&] { return sets().size() == 2; }));
    const vk::MacMediaMonitorConfig second = sets().back().request.config().GetExtension(vk::media_monitor_config);
    // An empty list is sent as a list that is present without paths, which differs from one that
    // is absent.
    EXPECT_TRUE(second.has_microphone_access_application_whitelist());
    EXPECT_EQ(second.microphone_access_application_whitelist().path_size(), 0);
    EXPECT_EQ(second.camera_access_application_whitelist().path_size(), 2) << "the camera list left alone";
    KRTest::drainEvents();
    // "Quietly" means without the model's signal and without the "Config: " line in the log, both
    // of which the setters for other applications produce.
    EXPECT_EQ(recordSignals, 0);
    EXPECT_FALSE(log.contains(QStringLiteral("Config: ")));
}

TEST_F(ConfigProFixture, TheDebugLineNeverShowsAPassword)
{
    start();
    obtainConfigRights();
    KRTest::LogCapture log(KRLogLevelDebug);
    KRProxySettings proxy;
    proxy.setEnabled(true);
    proxy.setHost(QStringLiteral("proxy.example"));
    proxy.setUserName(QStringLiteral("bob"));
    proxy.setPassword(QStringLiteral("hunter2-proxy"));
    config->setProxySettings(proxy);
    ASSERT_TRUE(KRTest::waitFor([&] { return !sets().isEmpty(); }));
    // The two positive checks come first: they prove that the line was written and describes the
    // proxy, without which the missing password would say nothing.
    EXPECT_TRUE(log.contains(QStringLiteral("Config: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("proxy.example")));
    EXPECT_FALSE(log.contains(QStringLiteral("hunter2-proxy")));
}

TEST_F(ConfigProFixture, ResetGoesThroughTheSixApplicationsInOrder)
{
    vk::AppConfig firewallDefault = container(vk::APP_MAC_FIREWALL);
    // A default that contains a rule set, so that the reset has something to drop. unwrap_ssl
    // shows that the rest of the default is passed on.
    firewallDefault.MutableExtension(vk::mac_firewall_config)->mutable_rule_set1()->add_variable();
    firewallDefault.MutableExtension(vk::mac_firewall_config)->set_unwrap_ssl(true);
    configd->setDefaultConfig(firewallDefault);
    start();
    obtainConfigRights();
    std::vector<KRErrorOpt> results;
    config->resetAllSettingsToDefault([&](const KRErrorOpt &error) { results.push_back(error); });
    ASSERT_TRUE(KRTest::waitFor([&] { return !results.empty(); }));
    // Drained after the first result so that a second call of the callback would be counted too.
    KRTest::drainEvents();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0]);
    // For each application the default is requested and then sent back as its configuration, so
    // both lists of numbers must agree and show the same order.
    std::vector<int> order;
    for (const auto &record : configd->records(Request::GET_DEFAULT_CONFIG_REQUEST))
        order.push_back(record.request.app());
    EXPECT_EQ(order, (std::vector<int>{100, 4, 1, 102, 103, 104}));
    std::vector<int> sent;
    for (const auto &record : sets())
        sent.push_back(record.request.config().app());
    EXPECT_EQ(sent, order);
    // Index 4 is the fifth message, the one for application 103, which is the firewall.
    const vk::MacFirewallConfig firewallSent = sets()[4].request.config().GetExtension(vk::mac_firewall_config);
    EXPECT_TRUE(firewallSent.unwrap_ssl());
    EXPECT_FALSE(firewallSent.has_rule_set1());
    EXPECT_EQ(recordSignals, 0) << "a reset fires no record signal";
}

TEST_F(ConfigProFixture, ResetEndsWithAnErrorAndNeverLeavesItsCallerWaiting)
{
    start();
    // No configuration right: the GUI's own configuration is reset, the
    // updater's is not.
    std::vector<KRErrorOpt> results;
    // The defaults are fetched and set one application after the other, and the first error ends
    // the chain. The GUI's needs no right; the updater's is fetched, but setting it fails. That
    // makes two default requests and one configuration sent.
    config->resetAllSettingsToDefault([&](const KRErrorOpt &error) { results.push_back(error); });
    ASSERT_TRUE(KRTest::waitFor([&] { return !results.empty(); }));
    ASSERT_TRUE(results[0]);
    EXPECT_TRUE(results[0]->is(KRPOSIXErrorDomain, KRErrorRightNotObtained));
    EXPECT_EQ(sets().size(), 1);
    EXPECT_EQ(configd->records(Request::GET_DEFAULT_CONFIG_REQUEST).size(), 2);

    // The daemon answers a default-configuration request with an error: no
    // configuration will come; the reset ends when its wait runs out.
    obtainConfigRights();
    configd->setError(Request::GET_DEFAULT_CONFIG_REQUEST, vk::EC_NO_SUCH_ENTRY, QStringLiteral("none"));
    results.clear();
    config->resetAllSettingsToDefault([&](const KRErrorOpt &error) { results.push_back(error); });
    // The count goes on from the two requests of the first part, so 3 means that the new reset has
    // asked for its first configuration and is now waiting.
    ASSERT_TRUE(KRTest::waitFor([&] { return configd->records(Request::GET_DEFAULT_CONFIG_REQUEST).size() == 3; }));
    KRTest::drainEvents();
    EXPECT_TRUE(results.empty());
    // Time here is the fake clock's: the result comes only when it is moved on by 30 seconds, and
    // it is a time-out in the POSIX range of codes.
    clock.advance(30);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(results[0]->code(), KRErrorPOSIXBase + ETIMEDOUT);

    // The daemon goes away while a reset waits for it.
    KRFakeConfigDFault drop;
    drop.kind = KRFakeConfigDFault::Drop;
    drop.tag = vk::Configd2PublicMessage::GET_DEFAULT_CONFIG_RESPONSE;
    drop.count = -1;
    configd->addFault(drop);
    results.clear();
    config->resetAllSettingsToDefault([&](const KRErrorOpt &error) { results.push_back(error); });
    ASSERT_TRUE(KRTest::waitFor([&] { return configd->records(Request::GET_DEFAULT_CONFIG_REQUEST).size() == 4; }));
    // Losing the connection ends the wait with an error at once, without the clock moving.
    configd->stop();
    ASSERT_TRUE(KRTest::waitFor([&] { return !results.empty(); }));
    ASSERT_TRUE(results[0]);
    // Moves past the time-out that the same reset was waiting for: it must not call the callback a
    // second time.
    clock.advance(30);
    KRTest::drainEvents();
    EXPECT_EQ(results.size(), 1u) << "once";

    // Not connected at all: an error on a later turn.
    results.clear();
    config->resetAllSettingsToDefault([&](const KRErrorOpt &error) { results.push_back(error); });
    // The callback does not run inside the call itself, not even when the failure is already
    // known, so a caller can finish its own set-up first.
    EXPECT_TRUE(results.empty());
    ASSERT_TRUE(KRTest::waitFor([&] { return !results.empty(); }));
    EXPECT_TRUE(results[0]->is(KRPOSIXErrorDomain, KRErrorNotConnected));
}

TEST_F(ConfigProFixture, ConfigurationChangesReachSubscribersAcrossReconnections)
{
    start();
    std::vector<int> changed;
    int callsSeeingTheLastChange = 0;
    subscriptions += config->waitFoConfigChanged([&](int application) {
        changed.push_back(application);
        // Counts the calls during which the model already returns the last value, 120000
        // milliseconds, and so leaves out calls caused by the state that arrives after
        // reconnecting.
        if (application == vk::APP_UPDATE && config->updateInterval() == 120.0)
            ++callsSeeingTheLastChange;
    });
    // Nothing is called while subscribing; the first call comes when the events are run.
    EXPECT_TRUE(changed.empty());
    KRTest::drainEvents();
    EXPECT_EQ(changed, std::vector<int>{1});

    changed.clear();
    vk::AppConfig update = container(vk::APP_UPDATE);
    update.MutableExtension(vk::update_config)->set_update_interval(60000);
    configd->setConfig(update);
    ASSERT_TRUE(KRTest::waitFor([&] { return !changed.empty(); }));
    KRTest::drainEvents();
    EXPECT_EQ(changed, std::vector<int>{vk::APP_UPDATE});

    // The daemon restarts: one subscription again, so one call per change.
    const qsizetype requestsOfOneConnection = configd->records().size();
    // The same daemon object is stopped and started again on its socket. The client's next attempt
    // depends on the fake clock, which has to be moved by hand.
    configd->stop();
    ASSERT_TRUE(KRTest::waitFor([&] { return !client->isConnected(); }));
    ASSERT_TRUE(configd->start());
    clock.advance(1.0);
    ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
    // The new connection's subscriptions are all taken before the change,
    // so no late answer to one of them carries it a second time.
    ASSERT_TRUE(KRTest::waitFor([&] { return configd->records().size() >= 2 * requestsOfOneConnection; }));
    KRTest::drainEvents();
    // Counted by the interval each call sees: the state the daemon sends on
    // the new connection may still be arriving on a loaded machine.
    update.MutableExtension(vk::update_config)->set_update_interval(120000);
    configd->setConfig(update);
    ASSERT_TRUE(KRTest::waitFor([&] { return callsSeeingTheLastChange > 0; }));
    KRTest::drainEvents();
    // A subscription left over from the old connection would make this 2.
    EXPECT_EQ(callsSeeingTheLastChange, 1);
    EXPECT_EQ(config->updateInterval(), 120.0);
}

TEST_F(ConfigProFixture, LogSettingsOfTheApplicationsOwnConfiguration)
{
    start();
    vk::MacGUIConfig &gui = *client->macGUIScanner()->appConfig();
    // The GUI's configuration has no log fields yet: information level, automatic type and no path
    // are what absence reads as.
    EXPECT_EQ(config->logLevel(), KRLogLevelInfo);
    EXPECT_EQ(config->logType(), KRLogTypeAuto);
    EXPECT_FALSE(config->logPath());
    struct Level
    {
        vk::LogLevel level;
        unsigned expected;
    };
    // The program's own numbers do not follow severity: debug is 0, warning 1, error 2,
    // information 3 and notice 4. The levels therefore have to be mapped one by one.
    for (const Level &l : {Level{vk::LOG_LEVEL_DEBUG, 0}, Level{vk::LOG_LEVEL_INFO, 3}, Level{vk::LOG_LEVEL_NOTICE, 4},
                           Level{vk::LOG_LEVEL_WARNING, 1}, Level{vk::LOG_LEVEL_ERROR, 2}}) {
        gui.set_log_level(l.level);
        EXPECT_EQ(config->logLevel(), l.expected);
    }
    gui.mutable_log()->set_type(vk::Log::STDERR);
    gui.mutable_log()->set_path("/tmp/velka.log");
    EXPECT_EQ(config->logType(), KRLogTypeStderr);
    EXPECT_EQ(config->logPath(), QStringLiteral("/tmp/velka.log"));
}

// --- Central management ---

KRHQAgentSettings station(const QString &id, const QString &password)
{
    // Only the ID and the password vary, so two calls with the same arguments give equal settings,
    // and a difference between two stations comes from the arguments.
    KRHQAgentSettings settings;
    settings.setServerAddress(QStringLiteral("10.0.0.5"));
    settings.setServerPort(4000);
    settings.setConnectAsNewbie(false);
    settings.setStationID(id);
    settings.setStationPassword(password);
    settings.setCertificate(QByteArray("-----BEGIN CERTIFICATE-----"));
    settings.setPublicKey(QByteArray("key-1"));
    return settings;
}

TEST_F(ConfigProFixture, CentralManagementSettingsFromAFreshRecord)
{
    start();
    // 3 is not a valid compression mode and is replaced by 0 with a line in the log; the
    // encryption mode 1 is valid and kept. The missing entries give port 2193 and a connection as
    // a newcomer.
    defaults.setObject(QVariantMap{{QStringLiteral("HQAgentCompressionMode"), 3},
                                   {QStringLiteral("HQAgentEncriptionMode"), 1}},
                       QStringLiteral("Config"));
    KRTest::LogCapture log(KRLogLevelDebug);
    // The callback may be null; the secrets are then loaded just for the model's own use.
    config->loadHqConnectionSettings(nullptr);
    KRTest::drainEvents();
    KRHQAgentSettings settings = config->hqConnectionSettings();
    EXPECT_EQ(settings.serverPort(), 2193u);
    EXPECT_TRUE(settings.connectAsNewbie());
    EXPECT_FALSE(settings.serverAddress());
    EXPECT_FALSE(settings.stationID());
    EXPECT_EQ(settings.compressionMode(), 0u);
    EXPECT_EQ(settings.encriptionMode(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid HQ connection compression mode 3!")));
    EXPECT_FALSE(log.contains(QStringLiteral("failed to load HQ station")))
        << "no server was ever set: nothing was to be loaded";

    // The cache is a copy: changing what was handed out changes nothing.
    settings.setServerAddress(QStringLiteral("changed.example"));
    EXPECT_FALSE(config->hqConnectionSettings().serverAddress());
}

// A server set in the record whose secrets the store lacks: said in the log.
TEST_F(ConfigProFixture, CentralManagementSecretsTheStoreLacksAreLogged)
{
    // The record names a server and a station while the secret store is left empty. It is written
    // before start() so that the model finds it from its first read on.
    defaults.setObject(QVariantMap{{QStringLiteral("HQServerAddress"), QStringLiteral("10.0.0.5")},
                                   {QStringLiteral("ConnectToHQServerAsNewby"), false},
                                   {QStringLiteral("HQAgentStationID"), QStringLiteral("st1")}},
                       QStringLiteral("Config"));
    start();
    KRTest::LogCapture log(KRLogLevelDebug);
    config->loadHqConnectionSettings(nullptr);
    // Becomes true once the read has finished, even though it found nothing: it says that the
    // answer is known, not that there are secrets.
    ASSERT_TRUE(KRTest::waitFor([&] { return config->hasHqConnectionSecrets(); }));
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"),
                        QStringLiteral("failed to load HQ station password and/or certificate/public key!")),
              1);
}

TEST_F(ConfigProFixture, CentralManagementSettingsAreStoredAndCached)
{
    start();
    const KRHQAgentSettings settings = station(QStringLiteral("st1"), QStringLiteral("pw"));
    config->setHqConnectionSettings(settings);
    KRTest::drainEvents(); // the store's worker
    const QVariantMap stored = *config->content();
    EXPECT_EQ(stored.value(QStringLiteral("HQServerAddress")), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(stored.value(QStringLiteral("HQServerPort")).toULongLong(), 4000u);
    EXPECT_EQ(stored.value(QStringLiteral("ConnectToHQServerAsNewby")), false);
    EXPECT_EQ(stored.value(QStringLiteral("HQAgentStationID")), QStringLiteral("st1"));
    // The password is filed under "address:port" with the station ID as the account; the public
    // key under one common service, with its own name as the account.
    EXPECT_EQ(secrets.genericItem(QStringLiteral("10.0.0.5:4000"), QStringLiteral("st1")), QByteArray("pw"));
    EXPECT_EQ(secrets.genericItem(QStringLiteral("com.velka.hq_server"), *settings.publicKeyName()), QByteArray("key-1"));

    // Equal settings: nothing written, no secret touched.
    secrets.clearOperations();
    // Both the writes to the record and the operations on the secret store are watched, since
    // settings equal to the known ones must cause neither.
    const int writes = defaults.writeCount();
    config->setHqConnectionSettings(station(QStringLiteral("st1"), QStringLiteral("pw")));
    EXPECT_EQ(defaults.writeCount(), writes);
    EXPECT_TRUE(secrets.operations().isEmpty());

    // A new public key alone is saved.
    KRHQAgentSettings newKey = settings;
    newKey.setPublicKey(QByteArray("key-2"));
    ASSERT_TRUE(newKey.isEqual(settings)) << "the settings' own equality leaves the key out";
    // Because the equality above leaves the key out, the model has to compare it separately;
    // otherwise the new key would be taken for no change and lost.
    config->setHqConnectionSettings(newKey);
    KRTest::drainEvents();
    EXPECT_EQ(secrets.genericItem(QStringLiteral("com.velka.hq_server"), *settings.publicKeyName()), QByteArray("key-2"));
    EXPECT_EQ(config->hqConnectionSettings().publicKey(), QByteArray("key-2"));

    // A new password replaces the old one in place; nothing is removed first.
    secrets.clearOperations();
    config->setHqConnectionSettings(station(QStringLiteral("st1"), QStringLiteral("pw2")));
    KRTest::drainEvents();
    EXPECT_FALSE(secrets.operations().join(QLatin1Char(' ')).contains(QStringLiteral("remove")))
        << secrets.operations().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(secrets.genericItem(QStringLiteral("10.0.0.5:4000"), QStringLiteral("st1")), QByteArray("pw2"));
    // A store that fails keeps the old password.
    secrets.failNext(KRFakeSecretService::Store, KRSecInternalError);
    config->setHqConnectionSettings(station(QStringLiteral("st1"), QStringLiteral("pw3")));
    KRTest::drainEvents();
    EXPECT_EQ(secrets.genericItem(QStringLiteral("10.0.0.5:4000"), QStringLiteral("st1")), QByteArray("pw2"));

    // An empty station ID keeps the stored one unless the station is new.
    KRHQAgentSettings noID = station(QString(), QStringLiteral("pw"));
    config->setHqConnectionSettings(noID);
    // For a known station an empty ID does not overwrite the stored "st1"; connecting as a
    // newcomer, further down, does clear it.
    EXPECT_EQ(config->objectForKey(QStringLiteral("HQAgentStationID")), QStringLiteral("st1"));
    noID.setConnectAsNewbie(true);
    config->setHqConnectionSettings(noID);
    EXPECT_EQ(config->objectForKey(QStringLiteral("HQAgentStationID")), QString());

    // Restoring the defaults drops the cache: the emptied record is read again.
    config->removeAllObjects();
    EXPECT_FALSE(config->hqConnectionSettings().serverAddress());
    EXPECT_EQ(config->hqConnectionSettings().serverPort(), 2193u);
}

// A secret store that does not answer: settings set are cached and their
// record written at once, their secrets said to be saving; nothing calls
// the store but its jobs, which run in the order given. The answer to the
// latest settings counts; a removal of the record drops the answers still
// to come.
TEST_F(ConfigProFixture, CentralManagementSecretsAreSavedWithoutWaitingForTheStore)
{
    start();
    int changes = 0;
    subscriptions += config->subscribeToHqConnectionSecretsKept([&] { ++changes; });
    // From here on the store's jobs wait until answerHeld(), as they would with a store that is
    // locked or slow.
    secrets.hold(true);
    const KRHQAgentSettings first = station(QStringLiteral("st1"), QStringLiteral("pw"));
    config->setHqConnectionSettings(first);
    EXPECT_EQ(config->objectForKey(QStringLiteral("HQServerAddress")), QStringLiteral("10.0.0.5")) << "at once";
    EXPECT_EQ(config->hqConnectionSettings().stationPassword(), QStringLiteral("pw"));
    // The three false values say that none of the three secrets is kept yet, the closing true that
    // a save is under way. A default KeychainKept stands for the opposite: nothing missing and
    // nothing under way.
    KRHQAgentSettings::KeychainKept saving{false, false, false, true};
    EXPECT_EQ(config->hqConnectionSecretsKept(), saving);
    KRHQAgentSettings second = station(QStringLiteral("st1"), QStringLiteral("pw2"));
    second.setCertificate(std::nullopt);
    config->setHqConnectionSettings(second);
    saving.certificate = true; // none to keep
    EXPECT_EQ(config->hqConnectionSecretsKept(), saving);
    // One change for each call of the setter; no job has been answered so far.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(secrets.heldCount(), 2);

    // The first save loses its password; the second keeps everything, last.
    secrets.failNext(KRFakeSecretService::Store, KRSecInteractionNotAllowed);
    {
        KRTest::LogCapture quiet(KRLogLevelNotice + 1);
        secrets.answerHeld();
        KRTest::drainEvents();
    }
    EXPECT_EQ(secrets.genericItem(QStringLiteral("10.0.0.5:4000"), QStringLiteral("st1")), QByteArray("pw2"));
    EXPECT_EQ(config->hqConnectionSecretsKept(), KRHQAgentSettings::KeychainKept());
    EXPECT_EQ(changes, 3) << "only the latest settings' answer";

    // Removed while the store works: its answer says nothing any more.
    config->setHqConnectionSettings(station(QStringLiteral("st2"), QStringLiteral("pw")));
    config->removeAllObjects();
    EXPECT_EQ(config->hqConnectionSecretsKept(), KRHQAgentSettings::KeychainKept());
    // The pending save is made to fail so that its answer would show if it still counted: the
    // state must stay as the removal left it.
    secrets.failNext(KRFakeSecretService::Store, KRSecInteractionNotAllowed);
    {
        KRTest::LogCapture quiet(KRLogLevelNotice + 1);
        secrets.answerHeld();
        KRTest::drainEvents();
    }
    EXPECT_EQ(config->hqConnectionSecretsKept(), KRHQAgentSettings::KeychainKept());
    // Counts direct calls made while the store was held. One of these on the main thread would
    // have blocked it.
    EXPECT_EQ(secrets.callsWhileHeld(), 0) << "something waited for the store";
}

// The secrets of the stored record are read once, off the main thread:
// until then the settings come without them; every caller joins the one
// read; settings set meanwhile win over its answer.
TEST_F(ConfigProFixture, CentralManagementSecretsAreReadOnceWithoutWaitingForTheStore)
{
    const KRHQAgentSettings stored = station(QStringLiteral("st1"), QStringLiteral("pw"));
    // Saved directly and before hold(), so the secrets are already in the store when the model is
    // created.
    ASSERT_TRUE(stored.saveConnectionSettingsToKeychain()); // an earlier run's
    defaults.setObject(QVariantMap{{QStringLiteral("HQServerAddress"), QStringLiteral("10.0.0.5")},
                                   {QStringLiteral("HQServerPort"), 4000},
                                   {QStringLiteral("ConnectToHQServerAsNewby"), false},
                                   {QStringLiteral("HQAgentStationID"), QStringLiteral("st1")}},
                       QStringLiteral("Config"));
    start();
    secrets.hold(true);
    // Served from the record alone: the station ID is there and the password is not, which a
    // caller can tell by hasHqConnectionSecrets().
    EXPECT_EQ(config->hqConnectionSettings().stationID(), QStringLiteral("st1"));
    EXPECT_FALSE(config->hqConnectionSettings().stationPassword()) << "not read yet";
    EXPECT_FALSE(config->hasHqConnectionSecrets());
    QList<KRHQAgentSettings> answers;
    const auto collect = [&](const KRHQAgentSettings &settings) { answers << settings; };
    config->loadHqConnectionSettings(collect);
    config->loadHqConnectionSettings(collect);
    EXPECT_EQ(secrets.heldCount(), 1) << "one read, joined";
    KRTest::drainEvents();
    // Draining the events must not bring answers while the store is still held.
    EXPECT_TRUE(answers.isEmpty());
    secrets.answerHeld();
    KRTest::drainEvents();
    ASSERT_EQ(answers.size(), 2);
    for (const KRHQAgentSettings &answer : answers) {
        EXPECT_EQ(answer.stationPassword(), QStringLiteral("pw"));
        EXPECT_EQ(answer.publicKey(), QByteArray("key-1"));
    }
    // The secrets are known now, yet the answer still comes on a later turn, so callers meet the
    // same order in both cases.
    config->loadHqConnectionSettings(collect);
    EXPECT_EQ(secrets.heldCount(), 0) << "known: the store is not asked again";
    KRTest::drainEvents();
    EXPECT_EQ(answers.size(), 3);

    // Another run: settings set while the read is under way are the ones known.
    auto later = UXConfigPro::create(client, defaults);
    answers.clear();
    later->loadHqConnectionSettings(collect);
    // The settings set here answer the waiting caller before the store does, so the one answer is
    // "st2". When the held read finishes with the old "st1" secrets, it must not replace them.
    later->setHqConnectionSettings(station(QStringLiteral("st2"), QStringLiteral("new")));
    KRTest::drainEvents();
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.front().stationID(), QStringLiteral("st2"));
    secrets.answerHeld();
    KRTest::drainEvents();
    EXPECT_EQ(later->hqConnectionSettings().stationID(), QStringLiteral("st2"));
    EXPECT_EQ(later->hqConnectionSettings().stationPassword(), QStringLiteral("new"));
    EXPECT_EQ(secrets.callsWhileHeld(), 0) << "something waited for the store";
}

TEST_F(ConfigProFixture, NoPasswordReachesTheSettingsFileOrTheDebugLog)
{
    const QString path = dir.filePath(QStringLiteral("config/Velka/Velka.conf"));
    // A real settings file in place of the fake store, because this test looks at the bytes on
    // disk.
    KRSettingsUserDefaults file(path);
    KRTest::LogCapture log(KRLogLevelDebug);
    start(file);
    obtainConfigRights();

    const KRHQAgentSettings settings = station(QStringLiteral("st1"), QStringLiteral("pw"));
    config->setHqConnectionSettings(settings);
    std::optional<KRErrorOpt> connected;
    // Connecting passes the station's password to the daemon and would be another way for it to
    // reach the log.
    client->connectToHqServerWithData(settings.vkHqConnection(), [&](const KRErrorOpt &error) { connected = error; });
    KRProxySettings proxy;
    proxy.setEnabled(true);
    proxy.setHost(QStringLiteral("10.1.1.1"));
    proxy.setPort(3128);
    proxy.setUserName(QStringLiteral("bob"));
    proxy.setPassword(QStringLiteral("pp"));
    config->setProxySettings(proxy);
    ASSERT_TRUE(KRTest::waitFor([&] { return connected.has_value() && !sets().isEmpty(); }));
    config.reset(); // the record is written through at every change; this also ends its use of the file
    ASSERT_TRUE(file.synchronize());

    QFile onDisk(path);
    ASSERT_TRUE(onDisk.open(QIODevice::ReadOnly));
    const QByteArray bytes = onDisk.readAll();
    // Shows that the record has been written; otherwise the missing passwords below would prove
    // nothing.
    ASSERT_TRUE(bytes.contains("Config")) << "the record is in the file";
    // Texts of a stored map are UTF-16, their zero bytes escaped as "\0".
    for (const char *form : {"pw", "pp", "p\\0w", "p\\0p"})
        EXPECT_FALSE(bytes.contains(form)) << form << " in " << bytes.constData();
    // And every value read back.
    KRSettingsUserDefaults reread(path);
    // Read through a new object, so the values come from the file and not from the memory of the
    // first one.
    const QString everything = KRLogDescription(reread.objectForKey(QStringLiteral("Config")));
    EXPECT_TRUE(everything.contains(QStringLiteral("st1")));
    EXPECT_FALSE(everything.contains(QRegularExpression(QStringLiteral("pw|pp")))) << everything.toStdString();

    EXPECT_TRUE(log.contains(QStringLiteral("Config: ")));
    // The log is searched for whole words, since two letters can occur inside other words there;
    // the record above is searched without that limit.
    EXPECT_FALSE(log.text().contains(QRegularExpression(QStringLiteral("\\b(pw|pp)\\b")))) << log.text().toStdString();
}

} // namespace
