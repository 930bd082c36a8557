// The firewall's rules through the settings model, against the fake
// privileged agent and the fake configuration daemon over real sockets:
// one set-configuration per write, nothing lost, nothing half-applied.
#include "tests/UX/shared/FirewallRulesFixture.h"

namespace {

using Request = vk::Public2ConfigdMessage;
using KRTest::firewallMatch;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
struct UXFirewallRulesConfigTest : KRTest::FirewallRulesFixture
{
};

TEST_F(UXFirewallRulesConfigTest, AddingAGlobalRuleKeepsEveryOtherItemAsItWas)
{
    // The global ruleset comes first, then the two programs. The indexes used below rely on that
    // order.
    QList<UXFirewallRulesetPtr> rulesets = UX::firewallRulesets(*config);
    ASSERT_EQ(rulesets.size(), 3) << "the item with port 70000 shows in none";
    EXPECT_TRUE(rulesets[0]->isGlobalRuleset());
    // Shown resolved, written as read.
    EXPECT_EQ(rulesets[1]->applicationPath(), inner);
    EXPECT_EQ(rulesets[1]->applicationName(), QStringLiteral("Outer.app"));
    EXPECT_EQ(rulesets[2]->applicationPath(), folder);
    EXPECT_FALSE(rulesets[2]->isGlobalRuleset());
    EXPECT_EQ(rulesets[2]->applicationName(), QStringLiteral("Shared"));

    // Changes the ruleset in memory only; the configuration sees the new rule when the whole table
    // is handed over in the next call.
    rulesets[0]->addRule(UXFirewallRule::create(QStringLiteral("198.51.100.7"), 22, UXFirewallRuleActionBlock));
    UX::setFirewallRulesets(*config, rulesets);
    ASSERT_TRUE(KRTest::waitFor([&] { return sets().size() >= 1; }));
    // The answer and its echo come; no second send follows.
    ASSERT_TRUE(KRTest::waitFor([&] { return configd->configRevision(vk::APP_MAC_FIREWALL) >= 2; }));
    // Waiting for at least one send cannot show that there was just one. The count is therefore
    // checked again after the revision has moved and the barrier has passed, when a second send
    // would have been recorded.
    ASSERT_TRUE(barrier());
    ASSERT_EQ(sets().size(), 1);

    // Starts from the seeded configuration so that anything not touched by the edit must come back
    // unchanged. The new block rule is expected last in the deny list and without a path, because
    // it is global.
    vk::MacFirewallConfig expected = seeded;
    *expected.mutable_deny_list()->add_item() = firewallMatch(nullptr, "198.51.100.7", 22);
    // The sent message must not carry these five fields, while rule_set0 must be present, which is
    // checked separately below.
    expected.clear_rule_set1();
    expected.clear_rule_set3();
    expected.clear_rule_set5();
    expected.clear_rule_set7();
    expected.clear_rule_set9();
    const vk::MacFirewallConfig got = sent(0);
    // Comparing bytes also covers item order and fields that are present but empty, which a
    // comparison of rules would not notice.
    EXPECT_EQ(got.SerializeAsString(), expected.SerializeAsString()) << got.ShortDebugString();
    EXPECT_TRUE(got.has_rule_set0());

    // Read again from the echo: the same table.
    ASSERT_TRUE(KRTest::waitFor([&] { return firewall().deny_list().item_size() == 3; }));
    EXPECT_TRUE(UXFirewallRuleset::haveSameRules(UX::firewallRulesets(*config), rulesets));
}

TEST_F(UXFirewallRulesConfigTest, AMovedRuleGoesInOneSendAndARefusalUndoesBothLists)
{
    const std::string allowBefore = firewall().allow_list().SerializeAsString();
    const std::string denyBefore = firewall().deny_list().SerializeAsString();

    // Allow to block, for the nested program: both lists change together.
    const auto move = [&] {
        // The table is read afresh on each call, so the second move starts from the lists as the
        // refusal restored them, not from rulesets edited earlier.
        QList<UXFirewallRulesetPtr> rulesets = UX::firewallRulesets(*config);
        const auto allowed = UXFirewallRule::_create(QStringLiteral("updates.example.org"), 443, 1);
        rulesets[1]->removeRule(*allowed);
        rulesets[1]->addRule(UXFirewallRule::_create(QStringLiteral("updates.example.org"), 443, 0));
        UX::setFirewallRulesets(*config, rulesets);
    };

    // Set before the move, so that the very first send is refused.
    configd->setError(Request::SET_CONFIG_REQUEST, vk::EC_PERMISSION_DENIED, QStringLiteral("no"));
    move();
    // Read without waiting: the model already shows the move, one item left to allow and three to
    // deny, before the refusal undoes it.
    EXPECT_EQ(firewall().allow_list().item_size(), 1) << "shown at once";
    EXPECT_EQ(firewall().deny_list().item_size(), 3);
    ASSERT_TRUE(KRTest::waitFor([&] { return firewall().allow_list().SerializeAsString() == allowBefore; }));
    EXPECT_EQ(firewall().deny_list().SerializeAsString(), denyBefore) << "never half-applied";
    ASSERT_EQ(sets().size(), 1);

    configd->setError(Request::SET_CONFIG_REQUEST, std::nullopt);
    // Empties the record of the refused send, so that the count starts from zero and sent(0) is
    // the second attempt.
    configd->clearRecords();
    move();
    ASSERT_TRUE(KRTest::waitFor([&] { return sets().size() >= 1; }));
    ASSERT_TRUE(barrier());
    ASSERT_EQ(sets().size(), 1);
    const vk::MacFirewallConfig got = sent(0);
    ASSERT_EQ(got.allow_list().item_size(), 1);
    // The item that was not moved must be byte for byte the seeded one, and the new block item
    // stands after the two that were there.
    EXPECT_EQ(got.allow_list().item(0).SerializeAsString(), seeded.allow_list().item(0).SerializeAsString());
    ASSERT_EQ(got.deny_list().item_size(), 3);
    EXPECT_EQ(got.deny_list().item(2).SerializeAsString(),
              firewallMatch(inner.toUtf8().constData(), "updates.example.org", 443).SerializeAsString());
}

} // namespace
