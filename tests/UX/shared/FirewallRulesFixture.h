// The firewall's settings against the fake configuration daemon and the fake
// privileged agent over real sockets, with configuration rights obtained and
// a configuration seeded with rules of every kind: a global one, one for a
// program nested in an application, one for a folder, one that shows in no
// table (port 70000), rule sets and a field this build does not know.
#pragma once

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRConfigDAgentConnection.h"
#include "KR/configd/KRConfigDPublicChannel.h"
#include "base/KRLog.h"
#include "UX/shared/UXConfigPro+FirewallRules.h"
#include "UX/settings/UXConfigPro.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeUserDefaults.h"
#include "schema/connection_match.pb.h"
#include "schema/list.pb.h"
#include "schema/mac_firewall_config.pb.h"
#include "tests/support/Barrier.h"
#include "tests/support/FakeAgentThread.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXFakeWorkspace.h"
#include "tools/fakes/KRFakeAgent.h"
#include "tools/fakes/KRFakeConfigD.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

namespace KRTest {

// Puts a real configuration client in front of a fake daemon and a fake agent, so that firewall
// tests can change settings and look at the requests that arrive. Matches built here go into a
// seeded firewall message, which is wrapped as an application config and given to the daemon
// before it starts. SetUp then starts daemon and agent, creates the client, waits for the seeded
// settings to arrive and takes the configuration right. TearDown drops the settings object, stops
// the daemon and releases the client, in that order.
inline vk::ConnectionMatch firewallMatch(const char *exePath, const char *address, std::optional<quint32> port)
{
    vk::ConnectionMatch item;
    if (exePath)
        item.set_exe_path(exePath);
    if (address)
        item.set_address(address);
    if (port)
        item.set_port(*port);
    return item;
}

// The firewall message travels as an extension of the general config, with the app field saying
// whose it is; sent() reads the same extension back.
inline vk::AppConfig firewallContainer(const vk::MacFirewallConfig &firewall)
{
    vk::AppConfig config;
    config.set_app(vk::APP_MAC_FIREWALL);
    *config.MutableExtension(vk::mac_firewall_config) = firewall;
    return config;
}

// Declaration order matters: the settings need the directory, the agent thread needs the settings'
// socket path, and the rights hold a pointer to the authority declared before them.
struct FirewallRulesFixture : ::testing::Test
{
    using Request = vk::Public2ConfigdMessage;

    QTemporaryDir dir;
    KRFakeScheduler clock;
    KRFakeUserDefaults defaults;
    UXFakeWorkspace workspace;
    UXWorkspaceScope installed{workspace};
    KRVelkaAgentSettings settings{dir.filePath(QStringLiteral("agent.sock")), static_cast<quint32>(::getuid())};
    KRTest::FakeAgentThread agentThread{settings.socketPath};
    KRFakeAgent &agent = *agentThread.agent;
    KRAgentAuthority authority{settings};
    std::shared_ptr<KRAdminRights> configRights = std::make_shared<KRAdminRights>(KRConfigRightsName, &authority);
    std::shared_ptr<KRAdminRights> adminRights = std::make_shared<KRAdminRights>(KRAdminRightsName, &authority);
    std::shared_ptr<KRFakeConfigD> configd = KRFakeConfigD::create(dir.filePath(QStringLiteral("configd.sock")));
    std::shared_ptr<KRVelkaAgentConnection> agentConnection = KRVelkaAgentConnection::create(settings);
    std::shared_ptr<KRConfigD> client;
    std::shared_ptr<UXConfigPro> config;
    // Read while the fixture is constructed, before SetUp changes the level, so that TearDown can
    // put it back.
    unsigned logLevel = KRLog::defaultLog().level();

    // Programs on disk: one nested in an application, a folder without one.
    QString inner;
    QString folder;
    vk::MacFirewallConfig seeded;

    void SetUp() override
    {
        KRLog::defaultLog().setLevel(KRLogLevelNotice + 1);
        ASSERT_TRUE(dir.isValid());
        const QString outer = dir.filePath(QStringLiteral("Apps/Outer.app"));
        inner = outer + QStringLiteral("/Contents/Library/LoginItems/Inner.app/Contents/MacOS/Inner");
        writeProgram(outer + QStringLiteral("/Contents/MacOS/Outer"));
        writeProgram(inner);
        folder = dir.filePath(QStringLiteral("Shared"));
        ASSERT_TRUE(QDir().mkpath(folder));
        UXFRApplicationPath::purgeCache();

        seeded.set_enabled(true);
        seeded.set_firewall_mode(vk::MacFirewallMode(1));
        *seeded.mutable_allow_list()->add_item() = firewallMatch(nullptr, "192.0.2.1", 80);
        *seeded.mutable_allow_list()->add_item() =
            firewallMatch(inner.toUtf8().constData(), "updates.example.org", 443);
        *seeded.mutable_deny_list()->add_item() = firewallMatch(folder.toUtf8().constData(), nullptr, std::nullopt);
        *seeded.mutable_deny_list()->add_item() = firewallMatch("/usr/bin/curl", nullptr, 70000);
        // The mutable accessors mark the rule sets as present and each gets one variable, so a
        // change that loses one of them shows in what the daemon receives.
        for (auto *ruleSet : {seeded.mutable_rule_set0(), seeded.mutable_rule_set1(), seeded.mutable_rule_set3(),
                              seeded.mutable_rule_set5(), seeded.mutable_rule_set7(), seeded.mutable_rule_set9()})
            ruleSet->add_variable();
        // Field 4242 with the varint 7 stays among the unknown fields, where a test can check that
        // it survives a round trip.
        seeded.mutable_unknown_fields()->AddVarint(4242, 7);
        configd->setConfig(firewallContainer(seeded));

        ASSERT_TRUE(configd->start());
        agent.setPublicChannelSocketPath(configd->socketPath());
        ASSERT_TRUE(agentThread.start());
        client = KRConfigD::create({std::make_shared<KRConfigDAgentConnection>(agentConnection),
                                    &KRConfigDPublicChannel::create, configRights, adminRights});
        config = UXConfigPro::create(client, defaults);
        // isReady() is tested first because firewall() dereferences the client's settings; the
        // rule set shows that the seeded configuration has arrived.
        ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady() && firewall().has_rule_set9(); }));
        KRTest::drainEvents();
        // Start-up traffic is forgotten here, so sets() begins with a test's own first change.
        configd->clearRecords();

        ASSERT_TRUE(configRights->obtain(0));
        // Two levels of emptiness: the outer optional says whether an answer came, the inner one
        // whether it carried an error.
        std::optional<KRErrorOpt> result;
        client->withConfigRights([&](const KRErrorOpt &error) { result = error; });
        ASSERT_TRUE(KRTest::waitFor([&] { return result.has_value(); }));
        ASSERT_FALSE(*result);
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so config and client may
        // still be null here; resetting them is then harmless.
        config.reset();
        configd->stop();
        KRTest::drainEvents();
        client.reset();
        KRTest::drainEvents();
        UXFRApplicationPath::purgeCache();
        KRLog::defaultLog().setLevel(logLevel);
    }

    static void writeProgram(const QString &path)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
    }

    // Refers into the client's own copy without a null check, so it may be called only once the
    // settings have arrived.
    vk::MacFirewallConfig &firewall() { return *client->macFirewall()->appConfig(); }
    QList<KRFakeConfigDRecord> sets() const { return configd->records(Request::SET_CONFIG_REQUEST); }
    // Returns once the daemon has read everything the client sent before
    // (and the client has taken in what the daemon sent before).
    [[nodiscard]] bool barrier() { return KRTest::configDBarrier(*client, *configd); }
    // Returned by value because sets() yields a temporary list; the index must be below its size.
    vk::MacFirewallConfig sent(qsizetype index) const
    {
        return sets().at(index).request.config().GetExtension(vk::mac_firewall_config);
    }
};

} // namespace KRTest
