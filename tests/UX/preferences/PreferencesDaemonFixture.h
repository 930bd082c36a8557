// A settings model over the fake configuration daemon and the fake agent
// (real sockets), and preferences services over it, for page tests.
#pragma once

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRComponents.h"
#include "schema/root_config.pb.h"
#include "schema/update_config.pb.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRConfigDAgentConnection.h"
#include "KR/configd/KRConfigDPublicChannel.h"
#include "base/KRLog.h"
#include "UX/preferences/UXPreferencesPageController.h"
#include "UX/shared/UXRightsSheetController.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSecretService.h"
#include "platform/KRFakeSystemProxy.h"
#include "platform/KRFakeUserDefaults.h"
#include "tests/support/Barrier.h"
#include "tests/support/FakeAgentThread.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeAgent.h"
#include "tools/fakes/KRFakeConfigD.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

// Connects a real client and settings model to a fake daemon and a fake agent over sockets in a
// temporary directory. SetUp() fills and starts the daemon, then the agent, and lets the daemon
// ask the agent about each token it is shown. A test next calls start(), which makes client and
// model, then obtainConfigRights() if it needs to change settings, and builds its pages from
// services(). Time stands still until the test clock is advanced, so settle() is what carries
// posted work to its end.
struct PreferencesDaemonFixture : ::testing::Test
{
    using Request = vk::Public2ConfigdMessage;

    QTemporaryDir dir;
    KRFakeScheduler clock;
    KRFakeSecretService secrets;
    KRFakeSystemProxy systemProxy;
    KRFakeUserDefaults defaults;
    // The order of the members matters: the directory must exist before this path is built, and
    // the agent, the authority and the agent connection all take these settings. The number is the
    // user ID of the test process itself.
    KRVelkaAgentSettings settings{dir.filePath(QStringLiteral("agent.sock")), static_cast<quint32>(::getuid())};
    KRTest::FakeAgentThread agentThread{settings.socketPath};
    // Refers into agentThread, so it must be declared after it.
    KRFakeAgent &agent = *agentThread.agent;
    KRAgentAuthority authority{settings};
    std::shared_ptr<KRAdminRights> configRights = std::make_shared<KRAdminRights>(KRConfigRightsName, &authority);
    std::shared_ptr<KRAdminRights> adminRights = std::make_shared<KRAdminRights>(KRAdminRightsName, &authority);
    std::shared_ptr<KRFakeConfigD> configd = KRFakeConfigD::create(dir.filePath(QStringLiteral("configd.sock")));
    std::shared_ptr<KRVelkaAgentConnection> agentConnection = KRVelkaAgentConnection::create(settings);
    std::shared_ptr<KRConfigD> client;
    std::shared_ptr<UXConfigPro> config;
    std::shared_ptr<UXPersistentData> persistentData = std::make_shared<UXPersistentData>(defaults);
    // Read before SetUp() changes the level of the shared log, so that TearDown() can put it back
    // for the tests that follow.
    unsigned logLevel = KRLog::defaultLog().level();

    void SetUp() override
    {
        KRLog::defaultLog().setLevel(KRLogLevelNotice + 1);
        ASSERT_TRUE(dir.isValid());
        // Comes before the daemon starts, so the client's first read already finds these
        // configurations.
        fillDaemon();
        ASSERT_TRUE(configd->start());
        // The agent needs the daemon's socket path before its thread runs.
        agent.setPublicChannelSocketPath(configd->socketPath());
        ASSERT_TRUE(agentThread.start());
        // A token the agent does not know gives no passport, so a test without the right is
        // refused by the daemon as well.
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
        // The model goes first, then the daemon stops while the client still exists. Draining in
        // between lets the client take in the lost connection, and the second drain runs what its
        // own release left behind.
        config.reset();
        configd->stop();
        KRTest::drainEvents();
        client.reset();
        KRTest::drainEvents();
        KRLog::defaultLog().setLevel(logLevel);
    }

    // What the daemon holds before the client connects; tests add their own.
    virtual void fillDaemon()
    {
        vk::AppConfig update;
        update.set_app(vk::APP_UPDATE);
        // This interval and use_cloud below are what start() waits for. A test that replaces this
        // method without setting both makes that wait fail.
        update.MutableExtension(vk::update_config)->set_update_interval(3600000);
        configd->setConfig(update);
        vk::AppConfig root;
        root.set_app(vk::APP_CONFIGD);
        root.MutableExtension(vk::configd_config)->set_use_cloud(true);
        configd->setConfig(root);
    }

    // Client and model, connected, with the daemon's configurations in the proxies.
    void start()
    {
        client = KRConfigD::create({std::make_shared<KRConfigDAgentConnection>(agentConnection),
                                    &KRConfigDPublicChannel::create, configRights, adminRights});
        config = UXConfigPro::create(client, defaults);
        ASSERT_TRUE(KRTest::waitFor([&] {
            return client->isReady() && client->update()->appConfig()->has_update_interval() &&
                   client->root()->appConfig()->use_cloud();
        }));
        settle();
        // Forgets the requests made while connecting, so the records hold what the test itself
        // caused.
        configd->clearRecords();
    }
    // The configuration right, obtained as the unlock sheet would.
    void obtainConfigRights()
    {
        ASSERT_TRUE(configRights->obtain(0));
        settle();
    }
    UXPreferencesServices services(const std::shared_ptr<UXRightsSheetController> &sheet = nullptr)
    {
        UXPreferencesServices services;
        services.config = config;
        services.persistentData = persistentData;
        services.configD = client;
        services.configRights = configRights;
        services.rightsSheet = sheet ? sheet : std::make_shared<UXRightsSheetController>(UXRightsSheetAccounts{});
        return services.completed();
    }
    // Holds configuration writes alone; rights and connection requests are recorded under other
    // tags.
    QList<KRFakeConfigDRecord> sets() const { return configd->records(Request::SET_CONFIG_REQUEST); }
    // Advancing by 0 runs the timers already due without moving time. The drain before it lets
    // events set such timers, the one after it runs what they posted.
    void settle()
    {
        KRTest::drainEvents();
        clock.advance(0);
        KRTest::drainEvents();
    }
    // Returns once the daemon has read everything the client sent before
    // (see Barrier.h): checks that nothing was sent come after it.
    [[nodiscard]] bool barrier() { return KRTest::configDBarrier(*client, *configd); }
    // The same while the daemon holds its answers back (a delay fault).
    [[nodiscard]] bool readBarrier() { return KRTest::configDReadBarrier(*client, *configd); }
};
