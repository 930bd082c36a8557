// The client against the fake privileged agent and the fake configuration
// daemon over real sockets.
#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRConfigDAgentConnection.h"
#include "KR/configd/KRConfigDPublicChannel.h"
#include "KR/configd/KRVersionFile.h"
#include "base/KRLog.h"
#include "KR/vk/NSError+KRComponent.h"
#include "platform/KRFakeScheduler.h"
#include "schema/update.pb.h"
#include "tests/support/FakeAgentThread.h"
#include "tests/support/Barrier.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeAgent.h"
#include "tools/fakes/KRFakeConfigD.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Request = vk::Public2ConfigdMessage;

vk::AppConfig container(vk::Application app)
{
    vk::AppConfig config;
    config.set_app(app);
    return config;
}

// The pid is 100 plus the application number, so each component gets its own. fillDaemon() uses
// the same sum for the statistics, which keeps info and statistics of one component on one
// process.
vk::AppInfo running(vk::Application app)
{
    vk::AppInfo info;
    info.set_app(app);
    info.set_pid(100 + app);
    return info;
}

// The order of the members matters. Initialisers use members declared above them: the settings
// need the directory, the agent thread needs the socket path, and both rights keep a pointer to
// the authority. Destruction runs the other way, so the rights release their hold before the
// authority goes.
struct EndToEndFixture : ::testing::Test
{
    QTemporaryDir dir;
    // The client's delay between connection attempts passes only when a test advances this clock,
    // which makes the retry moment exact.
    KRFakeScheduler clock;
    // The fake agent runs on a thread of this process, so the user id in the settings is the
    // test's own.
    KRVelkaAgentSettings settings{dir.filePath(QStringLiteral("agent.sock")), static_cast<quint32>(::getuid())};
    KRTest::FakeAgentThread agentThread{settings.socketPath};
    // The agent object outlives stop() and start() of its thread, so its records keep counting
    // across a restart.
    KRFakeAgent &agent = *agentThread.agent;
    KRAgentAuthority authority{settings};
    std::shared_ptr<KRAdminRights> configRights = std::make_shared<KRAdminRights>(KRConfigRightsName, &authority);
    std::shared_ptr<KRAdminRights> adminRights = std::make_shared<KRAdminRights>(KRAdminRightsName, &authority);
    std::shared_ptr<KRFakeConfigD> configd = KRFakeConfigD::create(dir.filePath(QStringLiteral("configd.sock")));
    std::shared_ptr<KRVelkaAgentConnection> agentConnection = KRVelkaAgentConnection::create(settings);
    std::shared_ptr<KRConfigD> client;
    // Read while the fixture is constructed, before SetUp() changes the level, so that TearDown()
    // can put it back.
    unsigned logLevel = KRLog::defaultLog().level();

    void SetUp() override
    {
        KRLog::defaultLog().setLevel(KRLogLevelNotice + 1); // channel losses are logged; keep quiet
        ASSERT_TRUE(dir.isValid());
        // The daemon is filled before it starts, so a client can never connect to it while it is
        // empty.
        fillDaemon(true);
        ASSERT_TRUE(configd->start());
        // The client learns the daemon's socket from the agent, so the path must be set before the
        // agent begins to answer.
        agent.setPublicChannelSocketPath(configd->socketPath());
        ASSERT_TRUE(agentThread.start());
        // The daemon takes the tokens the agent issued and has not revoked.
        configd->setTokenChecker([this](const QByteArray &token) -> std::optional<vk::TokenPassport> {
            // Daemon and agent share one view of tokens this way: a token the agent does not know
            // gives no passport, and the daemon then refuses the request with EC_INVALID_TOKEN.
            const auto holder = agent.checkToken(token);
            if (!holder)
                return std::nullopt;
            vk::TokenPassport passport;
            passport.set_app(vk::APP_MAC_GUI);
            passport.set_pid(static_cast<quint32>(holder->pid));
            return passport;
        });
        // A revoke request sent to the daemon ends in the agent, after which the checker above
        // refuses that token too.
        configd->setTokenRevoker([this](const QByteArray &token) { return agent.revokeToken(token); });
    }

    void TearDown() override
    {
        // The client goes before the daemon stops, so the shutdown is not taken for a lost
        // connection. The log level comes back last, after the drain, to keep the closing quiet.
        client.reset();
        configd->stop();
        KRTest::drainEvents();
        KRLog::defaultLog().setLevel(logLevel);
    }

    // Every component the client shows, with the file monitor on or off.
    void fillDaemon(bool sentraOn)
    {
        vk::AppConfig root = container(vk::APP_CONFIGD);
        root.MutableExtension(vk::configd_config)->set_use_cloud(true);
        configd->setConfig(root);
        vk::AppConfig sentra = container(vk::APP_MAC_SENTRA);
        // The file monitor's state is set in two places: this flag is what isEnabled() follows,
        // while the switch-off time further down goes with isStarted(). Both must change together
        // for proxiesFilled() to match.
        sentra.MutableExtension(vk::mac_sentra_config)->set_start(sentraOn);
        configd->setConfig(sentra);
        vk::AppConfig firewall = container(vk::APP_MAC_FIREWALL);
        firewall.MutableExtension(vk::mac_firewall_config)->set_enabled(true);
        // The gated component has no container of its own here; its enabled flag travels in the
        // firewall's configuration.
        firewall.MutableExtension(vk::mac_firewall_config)->set_gated_enabled(true);
        configd->setConfig(firewall);
        vk::AppConfig gui = container(vk::APP_MAC_GUI);
        gui.MutableExtension(vk::mac_gui_config)->set_check_archives(true);
        configd->setConfig(gui);
        vk::AppConfig update = container(vk::APP_UPDATE);
        // The wire value is in milliseconds and the proxy answers in seconds: 3600000 becomes the
        // 3600.0 that proxiesFilled() expects.
        update.MutableExtension(vk::update_config)->set_update_interval(3600000);
        configd->setConfig(update);
        vk::AppConfig media = container(vk::APP_MAC_MEDIA_MONITOR);
        media.MutableExtension(vk::media_monitor_config)->set_camera_access_protection(true);
        configd->setConfig(media);

        for (vk::Application app : {vk::APP_CONFIGD, vk::APP_SCAN_ENGINE, vk::APP_FILE_CHECK, vk::APP_UPDATE,
                                    vk::APP_HQAGENT, vk::APP_GATED, vk::APP_MAC_SENTRA, vk::APP_MAC_FIREWALL}) {
            vk::AppInfo info = running(app);
            if (app == vk::APP_SCAN_ENGINE)
                info.MutableExtension(vk::se_info)->add_virus_base()->set_virus_records(1000);
            if (app == vk::APP_HQAGENT)
                info.MutableExtension(vk::hqagent_info)->set_accepted_by_server("hq.example");
            // A switch-off time marks the component as stopped even though it still has a pid.
            // With sentraOn true the field is left unset.
            if (app == vk::APP_MAC_SENTRA && !sentraOn)
                info.set_switch_off_time(1);
            configd->setInfo(info);
        }
        // The numbers 1 to 4 differ from one component to the next, so a statistic that landed in
        // the wrong proxy would be noticed. The root's has one list element, and only its size is
        // compared.
        for (vk::Application app : {vk::APP_CONFIGD, vk::APP_SCAN_ENGINE, vk::APP_FILE_CHECK, vk::APP_UPDATE,
                                    vk::APP_GATED}) {
            vk::AppStat stat;
            stat.set_app(app);
            stat.set_pid(100 + app);
            if (app == vk::APP_CONFIGD)
                stat.MutableExtension(vk::root_stat)->add_scan_load_average();
            if (app == vk::APP_SCAN_ENGINE)
                stat.MutableExtension(vk::se_stat)->mutable_nclients()->set_in(1);
            if (app == vk::APP_FILE_CHECK)
                stat.MutableExtension(vk::fcheck_stat)->mutable_clients()->set_in(2);
            if (app == vk::APP_UPDATE)
                stat.MutableExtension(vk::update_stat)->set_bytes_received(3);
            if (app == vk::APP_GATED)
                stat.MutableExtension(vk::gated_stat)->mutable_connections()->set_in(4);
            configd->setStat(stat);
        }
    }

    // Each connection attempt that reaches the agent asks for the path once, so this counts
    // attempts. One that fails earlier leaves no record.
    int pathRequests() const { return agent.records(vk::AgentRequest::GET_PUBLIC_CHANNEL_SOCKET_PATH).size(); }

    void startClient()
    {
        // Called by each test rather than by SetUp(), so a test can prepare files first. The
        // configuration right comes before the administrator right; both have the same type, so
        // the compiler would not notice a swap.
        client = KRConfigD::create({std::make_shared<KRConfigDAgentConnection>(agentConnection),
                                    &KRConfigDPublicChannel::create, configRights, adminRights});
    }

    // Whether every proxy shows what fillDaemon() put in the daemon.
    bool proxiesFilled(bool sentraOn) const
    {
        // The tests call this only after isReady() has become true, and poll it, because being
        // ready does not yet mean that all values have arrived. When a value is added to
        // fillDaemon(), its check belongs here.
        return client->root()->appConfig()->use_cloud() && client->root()->appStat()->scan_load_average_size() == 1
            && client->macSentra()->isEnabled() == sentraOn && client->macSentra()->isStarted() == sentraOn
            && client->macFirewall()->isEnabled() && client->macFirewall()->isStarted() && client->gated()->isEnabled()
            && client->gated()->isStarted() && client->gated()->appStat()->connections().in() == 4
            && client->macGUIScanner()->appConfig()->check_archives() && client->update()->updateInterval() == 3600.0
            && client->update()->appStat()->bytes_received() == 3 && client->macMediaMonitor()->isEnabled()
            && client->scanEngine()->virusRecordsCount() == 1000 && client->scanEngine()->appStat()->nclients().in() == 1
            && client->fileCheck()->state() == KRComponentStateStarted
            && client->fileCheck()->appStat()->clients().in() == 2
            && client->hqAgent()->state() == KRComponentStateStarted;
    }
};

TEST_F(EndToEndFixture, ConnectsFillsTheProxiesAndComesBackAfterTheDaemonRestarts)
{
    startClient();
    ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
    ASSERT_TRUE(KRTest::waitFor([&] { return proxiesFilled(true); }));
    ASSERT_EQ(configd->connectionCount(), 1);
    // The count was just found to be 1, so the first id is this client's connection.
    const int first = configd->connectionIds().front();
    EXPECT_EQ(configd->configSubscriptions(first), (std::set<int>{1, 4, 100, 102, 103, 104}));
    for (int tag : {70, 91, 100, 110, 130, 140})
        EXPECT_TRUE(configd->isSubscribed(first, tag)) << tag;

    // The daemon dies: not ready at once, closed told on a later turn.
    std::vector<std::pair<bool, bool>> atClosed; // (ready, connected) when the closed wait ran
    // The state is recorded inside the callback, because checking it after the wait would not tell
    // what a listener sees at the moment it is called.
    auto closedSlot = client->waitForDisconnect(
        [&] { atClosed.emplace_back(client->isReady(), client->isConnected()); });
    configd->stop();
    ASSERT_TRUE(KRTest::waitFor([&] { return !atClosed.empty(); }));
    EXPECT_EQ(atClosed.front(), std::make_pair(false, false));
    ASSERT_TRUE(client->error());
    EXPECT_TRUE(client->error()->is(KRIOErrorDomain, KRIOErrorConnectionReset))
        << client->error()->description().toStdString();
    // A round trip through the agent: a path request sent before it would be recorded by now.
    // Without it a count of 1 might only mean that a second request was still on its way.
    ASSERT_TRUE(KRTest::agentBarrier(*agentConnection, agent));
    EXPECT_EQ(pathRequests(), 1) << "the next attempt waits for the clock";
    EXPECT_EQ(atClosed.size(), 1u);

    // It comes back with other values; the client retries a second later.
    fillDaemon(false);
    ASSERT_TRUE(configd->start());
    // The two steps add up to exactly one second. At 0.99 there must be no new attempt, and the
    // last 0.01 must start it.
    clock.advance(0.99);
    ASSERT_TRUE(KRTest::agentBarrier(*agentConnection, agent));
    EXPECT_EQ(pathRequests(), 1);
    EXPECT_FALSE(client->isReady());
    clock.advance(0.01);
    ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
    EXPECT_EQ(pathRequests(), 2);
    ASSERT_TRUE(KRTest::waitFor([&] { return proxiesFilled(false); }));
    // The old connection is gone and the retry made just one new one.
    EXPECT_EQ(configd->connectionCount(), 1);
}

TEST_F(EndToEndFixture, PrivilegedRequestsCarryTheTokenOfTheirRight)
{
    startClient();
    ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
    ASSERT_TRUE(KRTest::waitFor([&] { return proxiesFilled(true); }));

    // Without the right nothing is asked of the agent.
    KRErrorOpt refused;
    // The refusal comes within the call itself, which is why no wait stands before the check.
    client->withAdministratorRights([&](const KRErrorOpt &error) { refused = error; });
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->is(KRPOSIXErrorDomain, KRErrorRightNotObtained));

    ASSERT_TRUE(adminRights->obtain(0));
    // The outer optional tells whether the callback has run, the inner one whether it brought an
    // error. A plain KRErrorOpt could not tell success from no answer yet.
    std::optional<KRErrorOpt> tokenResult;
    client->withAdministratorRights([&](const KRErrorOpt &error) { tokenResult = error; });
    ASSERT_TRUE(KRTest::waitFor([&] { return tokenResult.has_value(); }));
    ASSERT_FALSE(*tokenResult) << (*tokenResult)->description().toStdString();
    ASSERT_TRUE(client->defaultRightsToken());
    const QByteArray token = *client->defaultRightsToken();
    ASSERT_TRUE(agent.checkToken(token));
    // Client and test are one process, so the token's holder has the test's own pid.
    EXPECT_EQ(agent.checkToken(token)->pid, QCoreApplication::applicationPid());
    EXPECT_EQ(agent.checkToken(token)->rights, QStringList{KRAdminRightsName});

    std::optional<KRErrorOpt> stopped;
    client->stopMacFirewall([&](const KRErrorOpt &error) { stopped = error; });
    ASSERT_TRUE(KRTest::waitFor([&] { return stopped.has_value(); }));
    EXPECT_FALSE(*stopped);
    auto records = configd->records(Request::STOP_FIREWALL_REQUEST);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(QByteArray::fromStdString(records[0].request.token()), token);
    // The answer to the request and the component's new state arrive separately, so the proxy is
    // waited for on its own.
    ASSERT_TRUE(KRTest::waitFor([&] { return !client->macFirewall()->isStarted(); }));

    // The configuration right's token goes with configuration changes.
    ASSERT_TRUE(configRights->obtain(0));
    tokenResult.reset();
    client->withConfigRights([&](const KRErrorOpt &error) { tokenResult = error; });
    ASSERT_TRUE(KRTest::waitFor([&] { return tokenResult.has_value(); }));
    ASSERT_FALSE(*tokenResult);
    // Starts from a copy of the current configuration and changes one field, so the other settings
    // are sent back as they were.
    vk::MacSentraConfig sentra = *client->macSentra()->appConfig();
    sentra.set_start(false);
    std::optional<KRErrorOpt> set;
    client->setConfig(sentra, vk::APP_MAC_SENTRA, [&](const KRErrorOpt &error) { set = error; });
    ASSERT_TRUE(KRTest::waitFor([&] { return set.has_value(); }));
    EXPECT_FALSE(*set);
    // The last such request is the one just made, and it must carry the configuration token
    // although an administrator token exists as well.
    EXPECT_EQ(QByteArray::fromStdString(configd->records(Request::SET_CONFIG_REQUEST).back().request.token()),
              *client->configRightsToken());
    ASSERT_TRUE(KRTest::waitFor([&] { return !client->macSentra()->isEnabled(); }));

    // The right is given up: its token is revoked and never sent again.
    adminRights->discard();
    // Giving up the right only starts the revocation; the record must be there before its first
    // element is read.
    ASSERT_TRUE(KRTest::waitFor([&] { return !configd->records(Request::REVOKE_TOKEN_REQUEST).isEmpty(); }));
    EXPECT_EQ(QByteArray::fromStdString(configd->records(Request::REVOKE_TOKEN_REQUEST)[0].request.token()), token);
    EXPECT_FALSE(agent.checkToken(token));
    stopped.reset();
    // With the right gone the request still completes, but with the invalid token error, which
    // shows that the old token was not used for it.
    client->stopMacSentra([&](const KRErrorOpt &error) { stopped = error; });
    ASSERT_TRUE(KRTest::waitFor([&] { return stopped.has_value(); }));
    ASSERT_TRUE(*stopped);
    EXPECT_TRUE((*stopped)->is(KRVKErrorDomain, vk::EC_INVALID_TOKEN));
    for (const auto &record : configd->records()) {
        // These two kinds carried the token rightly: the firewall stop while it was valid, and the
        // revocation because it names the token to end.
        if (record.request.tag() == Request::REVOKE_TOKEN_REQUEST || record.request.tag() == Request::STOP_FIREWALL_REQUEST)
            continue;
        EXPECT_FALSE(record.request.has_token() && record.request.token() == token.toStdString())
            << "sent again with tag " << record.request.tag();
    }
}

TEST_F(EndToEndFixture, TheClientComesBackAfterTheAgentGoesAway)
{
    startClient();
    ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
    int closed = 0;
    auto closedSlot = client->waitForDisconnect([&] { ++closed; });

    // Only the agent stops here. The daemon keeps running, yet the client must drop its channel to
    // it as well.
    agentThread.stop();
    ASSERT_TRUE(KRTest::waitFor([&] { return closed == 1; }));
    EXPECT_FALSE(client->isConnected()) << "the daemon's channel is closed with the agent";
    // The daemon's side sees the close in a later turn.
    EXPECT_TRUE(KRTest::waitFor([&] { return configd->connectionCount() == 0; }));

    // Every second, one attempt, until the agent is back.
    clock.advance(1.0);
    // The domain check makes the wait end on the failure of the new attempt, not on an I/O error
    // such as a closed connection leaves behind.
    ASSERT_TRUE(KRTest::waitFor([&] { return client->error() && client->error()->domain() != KRIOErrorDomain; }));
    EXPECT_FALSE(client->isReady());
    ASSERT_TRUE(agentThread.start());
    // The agent is started again before the clock moves, so the attempt due at this second finds
    // it.
    clock.advance(1.0);
    ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
    // Three attempts were made: the first at the start, one while the agent was away, and the last
    // one. Only the first and last were recorded, hence 2.
    EXPECT_EQ(pathRequests(), 2) << "one question per attempt, the failed one never reached the agent";
    // The fake counts the connection on its own side, which may come a turn later.
    EXPECT_TRUE(KRTest::waitFor([&] { return configd->connectionCount() == 1; }));
    // Neither the failed attempt nor the new connection may report another close.
    EXPECT_EQ(closed, 1);
}

TEST_F(EndToEndFixture, APendingRequestEndsOnceWithTheConnectionResetWhenTheDaemonDies)
{
    startClient();
    ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
    // The daemon takes the request but drops the answer with this tag, so the request stays
    // pending until the connection ends.
    KRFakeConfigDFault drop;
    drop.kind = KRFakeConfigDFault::Drop;
    drop.tag = vk::Configd2PublicMessage::START_FIREWALL_RESPONSE;
    configd->addFault(drop);

    // A list rather than a single value, so that a second completion would be seen.
    std::vector<KRErrorOpt> completions;
    client->startMacFirewall([&](const KRErrorOpt &error) { completions.push_back(error); });
    // The daemon must have read the request before it stops; otherwise the test would cover a
    // request that was never delivered.
    ASSERT_TRUE(KRTest::waitFor([&] { return !configd->records(Request::START_FIREWALL_REQUEST).isEmpty(); }));
    configd->stop();
    ASSERT_TRUE(KRTest::waitFor([&] { return !completions.empty(); }));
    // Lets a repeated completion arrive before the size is checked.
    KRTest::drainEvents();
    ASSERT_EQ(completions.size(), 1u);
    ASSERT_TRUE(completions[0]);
    EXPECT_TRUE(completions[0]->is(KRIOErrorDomain, KRIOErrorConnectionReset))
        << completions[0]->description().toStdString();
}

TEST_F(EndToEndFixture, ANewerVersionIsSignalledAfterStartAndAfterEachFinishedUpdate)
{
    const QString path = dir.filePath(QStringLiteral("centreversion.ini"));
    // The file object is local to the lambda, so it is flushed and closed on return, before
    // anything reads it. Truncating removes the earlier version entry.
    auto write = [&](const char *version) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("[ControlCentre]\nCurrentVersion=") + version
                   + "\nDmgUrl=https://download.example/velka.dmg\n");
    };
    write("11.2.0.202101011");
    startClient();
    // The given version, 11.1.2, is older than the 11.2.0 in the file, so a newer one is available
    // from the beginning.
    auto file = KRVersionFile::create(path, KRVelkaVersion::create(QStringLiteral("11.1.2.202001011")), client);
    std::vector<QString> seen; // the newer version at each signal, "" for none
    auto slot = file->subscribe([&] {
        seen.push_back(file->isNewVersionAvailable() ? file->latestVersion()->description() : QString());
    });
    ASSERT_TRUE(KRTest::waitFor([&] { return !seen.empty(); }));
    EXPECT_EQ(seen.front(), QStringLiteral("11.2.0.202101011")) << "signalled after start";
    EXPECT_EQ(file->dmgURL(), QUrl(QStringLiteral("https://download.example/velka.dmg")));
    // Signals that belong to the start are let through and then cleared, so whatever is seen later
    // comes from the update.
    ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
    KRTest::drainEvents();
    seen.clear();

    // An update runs, a newer version is published, the update finishes.
    vk::UpdateInfo info;
    info.set_use_global_system(false);
    // Progress in the message is what makes the update process count as running.
    info.mutable_progress()->set_stage(vk::UpdateProgress::DOWNLOADING);
    info.mutable_progress()->set_attempt_id(1);
    info.mutable_progress()->set_originator(vk::APP_MAC_GUI);
    configd->setUpdateInfo(info);
    ASSERT_TRUE(KRTest::waitFor([&] { return client->updateProcess()->isRunning(); }));
    EXPECT_TRUE(seen.empty());
    // Written while the update runs, so the new version can be picked up when it finishes.
    write("11.3.0.202201011");
    // The finished state has no progress, only a last attempt with the same id 1 as the running
    // one.
    vk::UpdateInfo done;
    done.set_use_global_system(false);
    done.mutable_last_attempt()->set_attempt_id(1);
    done.mutable_last_attempt()->set_time(1700000000);
    done.mutable_last_attempt()->set_exit_code(vk::EC_OK);
    done.mutable_last_attempt()->set_originator(vk::APP_MAC_GUI);
    configd->setUpdateInfo(done);
    ASSERT_TRUE(KRTest::waitFor([&] { return !seen.empty(); }));
    // The comparison is with the whole list: one signal, already carrying the version written
    // during the update.
    EXPECT_EQ(seen, std::vector<QString>{QStringLiteral("11.3.0.202201011")});
}

} // namespace
