// The firewall's rules through the settings model, against the fake
// privileged agent and the fake configuration daemon over real sockets:
// one set-configuration per write, nothing lost, nothing half-applied.
#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRConfigDAgentConnection.h"
#include "KR/configd/KRConfigDPublicChannel.h"
#include "KR/core/KRLog.h"
#include "UX/firewall/UXConfigPro+FirewallRules.h"
#include "UX/settings/UXConfigPro.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeUserDefaults.h"
#include "schema/connection_match.pb.h"
#include "schema/list.pb.h"
#include "schema/mac_firewall_config.pb.h"
#include "tests/support/FakeAgentThread.h"
#include "tests/support/Barrier.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXFakeWorkspace.h"
#include "tools/fakes/KRFakeAgent.h"
#include "tools/fakes/KRFakeConfigD.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Request = vk::Public2ConfigdMessage;

// Returns void because ASSERT_TRUE leaves through a bare return. The bytes are flushed when the
// QFile goes out of scope, so the file is complete once this returns.
void writeFile(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A null pointer or nullopt leaves the field unset, not empty or zero. The tests compare
// serialized bytes, in which a set field and an absent one differ. An item without exe_path
// belongs to the global ruleset.
vk::ConnectionMatch match(const char *exePath, const char *address, std::optional<quint32> port)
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

// Member order matters: dir gives settings its socket path, settings feeds the agent thread, the
// authority and the agent connection, and the authority backs both rights objects. Destruction
// runs the other way, so dir goes last.
struct UXFirewallRulesConfigTest : ::testing::Test
{
    QTemporaryDir dir;
    KRFakeScheduler clock;
    KRFakeUserDefaults defaults;
    UXFakeWorkspace workspace;
    UXWorkspaceScope installed{workspace};
    KRVelkaAgentSettings settings{dir.filePath(QStringLiteral("agent.sock")), static_cast<quint32>(::getuid())};
    KRTest::FakeAgentThread agentThread{settings.socketPath};
    // Borrowed from agentThread, so it is valid only as long as that member.
    KRFakeAgent &agent = *agentThread.agent;
    KRAgentAuthority authority{settings};
    std::shared_ptr<KRAdminRights> configRights = std::make_shared<KRAdminRights>(KRConfigRightsName, &authority);
    std::shared_ptr<KRAdminRights> adminRights = std::make_shared<KRAdminRights>(KRAdminRightsName, &authority);
    std::shared_ptr<KRFakeConfigD> configd = KRFakeConfigD::create(dir.filePath(QStringLiteral("configd.sock")));
    std::shared_ptr<KRVelkaAgentConnection> agentConnection = KRVelkaAgentConnection::create(settings);
    // Both stay null until SetUp has the daemon and the agent running.
    std::shared_ptr<KRConfigD> client;
    std::shared_ptr<UXConfigPro> config;
    // Read at construction, before SetUp changes the shared log's level, so that TearDown can put
    // it back.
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
        // A bundle inside a bundle: the ruleset's path must lead to this inner program, while its
        // shown name comes from the outermost application.
        inner = outer + QStringLiteral("/Contents/Library/LoginItems/Inner.app/Contents/MacOS/Inner");
        writeFile(outer + QStringLiteral("/Contents/MacOS/Outer"), "#!/bin/sh\n");
        writeFile(inner, "#!/bin/sh\n");
        folder = dir.filePath(QStringLiteral("Shared"));
        ASSERT_TRUE(QDir().mkpath(folder));
        // The cache is static and outlives a fixture, so it is emptied on both sides of each test;
        // the next test has other paths in another temporary folder.
        UXFRApplicationPath::purgeCache();

        seeded.set_enabled(true);
        seeded.set_firewall_mode(vk::MacFirewallMode(1));
        *seeded.mutable_allow_list()->add_item() = match(nullptr, "192.0.2.1", 80);
        *seeded.mutable_allow_list()->add_item() = match(inner.toUtf8().constData(), "updates.example.org", 443);
        *seeded.mutable_deny_list()->add_item() = match(folder.toUtf8().constData(), nullptr, std::nullopt);
        *seeded.mutable_deny_list()->add_item() = match("/usr/bin/curl", nullptr, 70000);
        // Adding one blank entry is enough to make each rule set present. Only rule_set0 is
        // expected to survive a write, so the others must be there beforehand to show that they
        // get cleared.
        for (auto *ruleSet : {seeded.mutable_rule_set0(), seeded.mutable_rule_set1(), seeded.mutable_rule_set3(),
                              seeded.mutable_rule_set5(), seeded.mutable_rule_set7(), seeded.mutable_rule_set9()})
            ruleSet->add_variable();
        // A field the schema does not know. It must come through an edit intact, and it takes part
        // in the byte comparison because expected starts as a copy of seeded.
        seeded.mutable_unknown_fields()->AddVarint(4242, 7);
        vk::AppConfig container;
        container.set_app(vk::APP_MAC_FIREWALL);
        *container.MutableExtension(vk::mac_firewall_config) = seeded;
        // Set before the daemon starts, so the client's first read already finds it.
        configd->setConfig(container);

        ASSERT_TRUE(configd->start());
        agent.setPublicChannelSocketPath(configd->socketPath());
        ASSERT_TRUE(agentThread.start());
        client = KRConfigD::create({std::make_shared<KRConfigDAgentConnection>(agentConnection),
                                    &KRConfigDPublicChannel::create, configRights, adminRights});
        config = UXConfigPro::create(client, defaults);
        // Being ready is not enough: rule_set9 is present only once the seeded configuration has
        // reached the client's model.
        ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady() && firewall().has_rule_set9(); }));
        KRTest::drainEvents();
        // Drops the requests made while connecting, so that the tests count only their own writes
        // and sent(0) is the first of them.
        configd->clearRecords();

        ASSERT_TRUE(configRights->obtain(0));
        // Two layers: the outer optional says whether the callback has run, the inner value holds
        // the error, if any.
        std::optional<KRErrorOpt> result;
        client->withConfigRights([&](const KRErrorOpt &error) { result = error; });
        ASSERT_TRUE(KRTest::waitFor([&] { return result.has_value(); }));
        ASSERT_FALSE(*result);
    }

    // Goes from the top down: the settings model, the daemon, then the client. Events are drained
    // after each stop so that queued work runs while the remaining members still exist.
    void TearDown() override
    {
        config.reset();
        configd->stop();
        KRTest::drainEvents();
        client.reset();
        KRTest::drainEvents();
        UXFRApplicationPath::purgeCache();
        KRLog::defaultLog().setLevel(logLevel);
    }

    // The client's live model, not a copy: it shows local edits at once and their undoing after a
    // refusal, so read it anew after each wait.
    vk::MacFirewallConfig &firewall() { return *client->macFirewall()->appConfig(); }
    // Refused requests are recorded as well, so this counts attempts, not successes.
    QList<KRFakeConfigDRecord> sets() const { return configd->records(Request::SET_CONFIG_REQUEST); }
    // Returns once the daemon has read everything the client sent before
    // (and the client has taken in what the daemon sent before).
    [[nodiscard]] bool barrier() { return KRTest::configDBarrier(*client, *configd); }
    // The index must exist; check the size of sets() first.
    vk::MacFirewallConfig sent(qsizetype index) const
    {
        return sets().at(index).request.config().GetExtension(vk::mac_firewall_config);
    }
};

TEST_F(UXFirewallRulesConfigTest, AddingAGlobalRuleKeepsEveryOtherItemAsItWas)
{
    QList<UXFirewallRulesetPtr> rulesets = UX::firewallRulesets(*config);
    ASSERT_EQ(rulesets.size(), 3) << "the item with port 70000 shows in none";
    EXPECT_TRUE(rulesets[0]->isGlobalRuleset());
    // Shown resolved, written as read.
    EXPECT_EQ(rulesets[1]->applicationPath(), inner);
    EXPECT_EQ(rulesets[1]->applicationName(), QStringLiteral("Outer.app"));
    EXPECT_EQ(rulesets[2]->applicationPath(), folder);
    EXPECT_FALSE(rulesets[2]->isGlobalRuleset());
    EXPECT_EQ(rulesets[2]->applicationName(), QStringLiteral("Shared"));

    // Changes only the ruleset in memory; nothing is sent until setFirewallRulesets below.
    rulesets[0]->addRule(UXFirewallRule::create(QStringLiteral("198.51.100.7"), 22, UXFirewallRuleActionBlock));
    UX::setFirewallRulesets(*config, rulesets);
    ASSERT_TRUE(KRTest::waitFor([&] { return sets().size() >= 1; }));
    // The answer and its echo come; no second send follows.
    ASSERT_TRUE(KRTest::waitFor([&] { return configd->configRevision(vk::APP_MAC_FIREWALL) >= 2; }));
    // Without this, a surplus second request could still be on its way when the count is taken.
    ASSERT_TRUE(barrier());
    ASSERT_EQ(sets().size(), 1);

    // Starting from seeded demands that the item with port 70000, shown in no ruleset, is still
    // written. The new item goes last: deny_list grows from two items to three.
    vk::MacFirewallConfig expected = seeded;
    *expected.mutable_deny_list()->add_item() = match(nullptr, "198.51.100.7", 22);
    expected.clear_rule_set1();
    expected.clear_rule_set3();
    expected.clear_rule_set5();
    expected.clear_rule_set7();
    expected.clear_rule_set9();
    const vk::MacFirewallConfig got = sent(0);
    // Comparing bytes also covers item order, field presence and the unknown field.
    EXPECT_EQ(got.SerializeAsString(), expected.SerializeAsString()) << got.ShortDebugString();
    EXPECT_TRUE(got.has_rule_set0());

    // Read again from the echo: the same table.
    ASSERT_TRUE(KRTest::waitFor([&] { return firewall().deny_list().item_size() == 3; }));
    EXPECT_TRUE(UXFirewallRuleset::haveSameRules(UX::firewallRulesets(*config), rulesets));
}

TEST_F(UXFirewallRulesConfigTest, AMovedRuleGoesInOneSendAndARefusalUndoesBothLists)
{
    // Taken from the client's model before any edit, as the state a refusal has to restore.
    const std::string allowBefore = firewall().allow_list().SerializeAsString();
    const std::string denyBefore = firewall().deny_list().SerializeAsString();

    // Allow to block, for the nested program: both lists change together.
    const auto move = [&] {
        // Read afresh on every call, so the second move starts from the restored lists and not
        // from the first attempt's edited objects. Index 1 is the nested program, after the global
        // ruleset.
        QList<UXFirewallRulesetPtr> rulesets = UX::firewallRulesets(*config);
        // A new object equal to the stored rule: removal goes by content, not identity. The last
        // argument is the action, 1 for the allow list and 0 for the deny list.
        const auto allowed = UXFirewallRule::_create(QStringLiteral("updates.example.org"), 443, 1);
        rulesets[1]->removeRule(*allowed);
        rulesets[1]->addRule(UXFirewallRule::_create(QStringLiteral("updates.example.org"), 443, 0));
        UX::setFirewallRulesets(*config, rulesets);
    };

    configd->setError(Request::SET_CONFIG_REQUEST, vk::EC_PERMISSION_DENIED, QStringLiteral("no"));
    move();
    // Checked without running the event loop, so this is the local edit before any answer: allow
    // goes from two to one, deny from two to three.
    EXPECT_EQ(firewall().allow_list().item_size(), 1) << "shown at once";
    EXPECT_EQ(firewall().deny_list().item_size(), 3);
    ASSERT_TRUE(KRTest::waitFor([&] { return firewall().allow_list().SerializeAsString() == allowBefore; }));
    // Not waited for separately: once the allow list is back, the deny list must already be back
    // too.
    EXPECT_EQ(firewall().deny_list().SerializeAsString(), denyBefore) << "never half-applied";
    ASSERT_EQ(sets().size(), 1);

    // Lifts the refusal; clearing the records then makes index 0 the second attempt.
    configd->setError(Request::SET_CONFIG_REQUEST, std::nullopt);
    configd->clearRecords();
    move();
    ASSERT_TRUE(KRTest::waitFor([&] { return sets().size() >= 1; }));
    ASSERT_TRUE(barrier());
    ASSERT_EQ(sets().size(), 1);
    const vk::MacFirewallConfig got = sent(0);
    ASSERT_EQ(got.allow_list().item_size(), 1);
    EXPECT_EQ(got.allow_list().item(0).SerializeAsString(), seeded.allow_list().item(0).SerializeAsString());
    // The two seeded items keep their places, so the moved one sits at index 2 with its path,
    // address and port unchanged.
    ASSERT_EQ(got.deny_list().item_size(), 3);
    EXPECT_EQ(got.deny_list().item(2).SerializeAsString(),
              match(inner.toUtf8().constData(), "updates.example.org", 443).SerializeAsString());
}

} // namespace
