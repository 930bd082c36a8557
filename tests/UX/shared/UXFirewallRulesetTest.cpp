// Rulesets: the ordered rules of a program, reading them from the
// firewall's allow and deny lists and writing them back without losing
// anything the lists held.
#include "UX/shared/UXFirewallRuleset.h"
#include "schema/connection_match.pb.h"
#include "schema/list.pb.h"

#include <gtest/gtest.h>

namespace {

using Host = std::optional<QString>;

// These helpers use _create(), which does not test the host, so rules with an empty host can be
// built here just as the lists may hold them.
UXFirewallRulePtr allowRule(const Host &host, qint64 port)
{
    return UXFirewallRule::_create(host, port, UXFirewallRuleActionAllow);
}

UXFirewallRulePtr blockRule(const Host &host, qint64 port)
{
    return UXFirewallRule::_create(host, port, UXFirewallRuleActionBlock);
}

// Each field is optional so that a test can tell a field left out from one that is present but
// empty or zero: {} leaves it out, "" or 0 writes it. The write-back tests depend on that
// difference.
struct Item
{
    std::optional<std::string> exePath;
    std::optional<std::string> address;
    std::optional<quint32> port;
};

// Calls a setter only for the fields given. Setting them all, with defaults for the missing ones,
// would make items without a path or port impossible to express.
vk::ConnectionMatch item(const Item &fields)
{
    vk::ConnectionMatch match;
    if (fields.exePath)
        match.set_exe_path(*fields.exePath);
    if (fields.address)
        match.set_address(*fields.address);
    if (fields.port)
        match.set_port(*fields.port);
    return match;
}

vk::ConnectionMatchList list(std::initializer_list<vk::ConnectionMatch> items)
{
    vk::ConnectionMatchList result;
    for (const auto &match : items)
        *result.add_item() = match;
    return result;
}

// Serialises item by item, leaving out the list's own unknown fields, so that tests can remove or
// append single items in the expected result.
std::vector<std::string> bytesOfItems(const vk::ConnectionMatchList &matches)
{
    std::vector<std::string> bytes;
    for (const auto &match : matches.item())
        bytes.push_back(match.SerializeAsString());
    return bytes;
}

// Gives the rules as text in their order, so that a failed comparison prints readable rules
// instead of pointers and a wrong order also fails.
std::vector<QString> texts(const UXFirewallRuleset &ruleset)
{
    std::vector<QString> result;
    for (const auto &rule : ruleset.firewallRules())
        result.push_back(rule->description());
    return result;
}

TEST(UXFirewallRuleset, RulesAreAnOrderedSet)
{
    UXFirewallRuleset ruleset(QStringLiteral("/usr/bin/ssh"));
    EXPECT_FALSE(ruleset.isGlobalRuleset());
    // The result tells whether the rule was added: false for a rule equal to one already there,
    // and for null.
    EXPECT_TRUE(ruleset.addRule(allowRule(std::nullopt, 22)));
    EXPECT_FALSE(ruleset.addRule(allowRule(QStringLiteral(""), 22))) << "no host and the empty host are one";
    EXPECT_TRUE(ruleset.addRule(blockRule(QStringLiteral("a.org"), 0)));
    EXPECT_FALSE(ruleset.addRule(blockRule(QStringLiteral("a.org"), -1))) << "every port below 1 is one";
    EXPECT_TRUE(ruleset.addRule(blockRule(QStringLiteral("b.org"), 80)));
    EXPECT_FALSE(ruleset.addRule(nullptr));
    ASSERT_EQ(ruleset.numberOfRules(), 3);

    // The rule passed in is a new object, so the lookup goes by equality and not by pointer.
    EXPECT_EQ(ruleset.indexOfRule(*blockRule(QStringLiteral("b.org"), 80)), 2);
    EXPECT_EQ(ruleset.indexOfRule(*blockRule(QStringLiteral("c.org"), 80)), KRNotFound);
    EXPECT_TRUE(ruleset.containsRule(*allowRule(QStringLiteral(""), 22)));
    // An index equal to the number of rules gives a null rule rather than reading past the end.
    EXPECT_FALSE(ruleset.ruleAtIndex(3));
    EXPECT_EQ(ruleset[1]->host(), Host(QStringLiteral("a.org")));

    // Replacing: not with a rule that stands elsewhere; at the end it appends.
    ruleset.setRule(blockRule(QStringLiteral("b.org"), 80), 0);
    // The rule for b.org already stands at index 2, so putting it at 0 would create a duplicate.
    // The call changes nothing and index 0 keeps its old rule.
    EXPECT_TRUE(ruleset[0]->isEqual(*allowRule(std::nullopt, 22)));
    ruleset.setRule(allowRule(std::nullopt, 2222), 0);
    EXPECT_TRUE(ruleset[0]->isEqual(*allowRule(std::nullopt, 2222)));
    EXPECT_FALSE(ruleset.containsRule(*allowRule(std::nullopt, 22)));
    // Index 3 equals the current count, so the rule is appended. It is accepted because port 22
    // was replaced by 2222 at index 0 and is no longer in the set.
    ruleset.setRule(allowRule(std::nullopt, 22), 3);
    ASSERT_EQ(ruleset.numberOfRules(), 4);

    // Taken while there are four rules; the removals below must not reach it.
    const auto copy = ruleset.copy();
    EXPECT_EQ(texts(*copy), texts(ruleset));
    EXPECT_TRUE(copy->isEqual(ruleset));
    EXPECT_FALSE(copy->isEqual(UXFirewallRuleset(QStringLiteral("/usr/bin/scp"))));

    // Port -1 finds the rule stored with port 0. That leaves 2222, b.org and 22 at indexes 0 to 2.
    ruleset.removeRule(*blockRule(QStringLiteral("a.org"), -1));
    // Both indexes refer to positions before the call. Removing them one after the other in rising
    // order would shift the last rule to index 1 and miss it; b.org must be what remains.
    ruleset.removeRulesAtIndexes(KRIndexSet{0, 2});
    ASSERT_EQ(ruleset.numberOfRules(), 1);
    EXPECT_TRUE(ruleset[0]->isEqual(*blockRule(QStringLiteral("b.org"), 80)));
    ruleset.removeRuleAtIndex(0);
    EXPECT_EQ(ruleset.numberOfRules(), 0);
    EXPECT_TRUE(ruleset.addRule(blockRule(QStringLiteral("a.org"), 0))) << "the index forgets removed rules";
    EXPECT_EQ(copy->numberOfRules(), 4) << "the copy is apart";

    // A null path and the global marker path both mean the global ruleset.
    EXPECT_TRUE(UXFirewallRuleset(QString()).isGlobalRuleset());
    EXPECT_TRUE(UXFirewallRuleset(UXFirewallGlobalApplicationPath).isGlobalRuleset());
}

TEST(UXFirewallRuleset, EqualRulesAreFoundInSmallAndLargeRulesets)
{
    // A few rules are searched in order, many through a set: both alike.
    for (const int count : {3, 15, 16, 40}) {
        SCOPED_TRACE(count);
        UXFirewallRuleset ruleset(QStringLiteral("/usr/bin/ssh"));
        // Port p ends up at index p - 1, which the index check and the removals below rely on.
        for (int port = 1; port <= count; ++port)
            ASSERT_TRUE(ruleset.addRule(allowRule(QStringLiteral("a.org"), port)));
        EXPECT_FALSE(ruleset.addRule(allowRule(QStringLiteral("a.org"), count)));
        EXPECT_TRUE(ruleset.containsRule(*allowRule(QStringLiteral("a.org"), 1)));
        EXPECT_FALSE(ruleset.containsRule(*blockRule(QStringLiteral("a.org"), 1)));
        EXPECT_EQ(ruleset.indexOfRule(*allowRule(QStringLiteral("a.org"), count)), count - 1);

        // Takes away port 1; port 2 then moves to index 0 and goes with the next call, leaving
        // port 3 in front. Lookups have to follow both ways of removing.
        ruleset.removeRuleAtIndex(0);
        ruleset.removeRulesAtIndexes(KRIndexSet{0});
        EXPECT_FALSE(ruleset.containsRule(*allowRule(QStringLiteral("a.org"), 2)));
        // Replaces port 3, now at index 0. The old rule must leave the lookup and the new one
        // enter it, or the next three checks fail.
        ruleset.setRule(allowRule(QStringLiteral("b.org"), 1), 0);
        EXPECT_FALSE(ruleset.containsRule(*allowRule(QStringLiteral("a.org"), 3))) << "replaced";
        EXPECT_TRUE(ruleset.addRule(allowRule(QStringLiteral("a.org"), 3))) << "removed rules can come again";
        EXPECT_FALSE(ruleset.addRule(allowRule(QStringLiteral("b.org"), 1)));
        // Two removed, one replaced and one added again: with a count of 3 that is 3 - 2 + 1 = 2.
        EXPECT_EQ(ruleset.numberOfRules(), count - 1);
    }
}

TEST(UXFirewallRuleset, ProgramsAndHostsAreTakenAsTheListsSayWhateverTheirOrder)
{
    const vk::ConnectionMatchList allowList = list({
        item({"/bin/x", "a.org", 1}),
        item({"/bin/y", "b.org", 1}),
        item({"/bin/x", "b.org", 2}),
        item({"UXFirewallGlobalApplication", "a.org", 3}), // the marker is no program
        item({"/bin/y", "a.org", 2}),
        item({{}, "b.org", 4}),
    });
    // A null deny list is read as one without items.
    const auto rulesets = UXFirewallRuleset::itemsWithAllowList(&allowList, nullptr);
    // The global ruleset comes first although its first item is the fourth in the list. The
    // programs follow in the order they first appear, x before y.
    ASSERT_EQ(rulesets.size(), 3);
    EXPECT_TRUE(rulesets[0]->isGlobalRuleset());
    // The item with the marker as its path and the item without a path land in the same ruleset,
    // in list order.
    EXPECT_EQ(texts(*rulesets[0]), (std::vector<QString>{allowRule(QStringLiteral("a.org"), 3)->description(),
                                                         allowRule(QStringLiteral("b.org"), 4)->description()}));
    EXPECT_EQ(texts(*rulesets[1]), (std::vector<QString>{allowRule(QStringLiteral("a.org"), 1)->description(),
                                                         allowRule(QStringLiteral("b.org"), 2)->description()}));
    EXPECT_EQ(texts(*rulesets[2]), (std::vector<QString>{allowRule(QStringLiteral("b.org"), 1)->description(),
                                                         allowRule(QStringLiteral("a.org"), 2)->description()}));
}

TEST(UXFirewallRuleset, ReadingAndWritingTheLists)
{
    const vk::ConnectionMatchList allowList = list({
        item({{}, "192.0.2.1", 80}),
        item({"/bin/x", "a.org", {}}),
        item({"/bin/y", {}, 443}),
        item({"/bin/x", "a.org", 0}),     // the same rule again
        item({"", "b.org", {}}),          // an empty path is no program
        item({"/bin/z", {}, 70000}),      // no rule can hold it
    });
    const vk::ConnectionMatchList denyList = list({
        item({"/bin/x", {}, {}}),
        item({{}, "192.0.2.1", 80}),
    });
    const auto rulesets = UXFirewallRuleset::itemsWithAllowList(&allowList, &denyList);
    // /bin/z gets no ruleset, since its one item has a port beyond 65535 and so makes no rule.
    ASSERT_EQ(rulesets.size(), 3);
    EXPECT_TRUE(rulesets[0]->isGlobalRuleset()) << "first";
    EXPECT_EQ(rulesets[1]->applicationPath(), QStringLiteral("/bin/x")) << "then in order of appearance";
    EXPECT_EQ(rulesets[2]->applicationPath(), QStringLiteral("/bin/y"));
    EXPECT_EQ(texts(*rulesets[0]), (std::vector<QString>{allowRule(QStringLiteral("192.0.2.1"), 80)->description(),
                                                         allowRule(QStringLiteral("b.org"), 0)->description(),
                                                         blockRule(QStringLiteral("192.0.2.1"), 80)->description()}));
    // The two allow items of /bin/x, one without a port and one with port 0, become a single rule
    // with port 0. The block item with neither host nor port becomes a rule for any host and any
    // port.
    EXPECT_EQ(texts(*rulesets[1]), (std::vector<QString>{allowRule(QStringLiteral("a.org"), 0)->description(),
                                                         blockRule(std::nullopt, 0)->description()}));

    // One ruleset as new items: no path for "All Applications", no port for any.
    const auto global = rulesets[0]->denyAndAllowLists();
    ASSERT_TRUE(global);
    // The item for b.org was read with an empty path but is written here without one: this call
    // builds items from the rules alone and does not look at those that were read.
    EXPECT_EQ(bytesOfItems(*global->allow), (std::vector<std::string>{item({{}, "192.0.2.1", 80}).SerializeAsString(),
                                                                      item({{}, "b.org", {}}).SerializeAsString()}));
    EXPECT_EQ(bytesOfItems(*global->deny), std::vector<std::string>{item({{}, "192.0.2.1", 80}).SerializeAsString()});
    const auto program = rulesets[1]->denyAndAllowLists();
    ASSERT_TRUE(program);
    EXPECT_EQ(bytesOfItems(*program->deny), std::vector<std::string>{item({"/bin/x", {}, {}}).SerializeAsString()});
    EXPECT_FALSE(UXFirewallRuleset(QStringLiteral("/bin/q")).denyAndAllowLists()) << "nothing without rules";

    // Written over nothing: every rule once, as new items.
    const UXFirewallLists fresh = UXFirewallRuleset::listsForRulesets(rulesets, nullptr, nullptr);
    // Allow gets two global rules and one each for x and y, deny one global rule and one for x.
    // The item with port 70000 is absent because no old list was passed to take it from.
    EXPECT_EQ(fresh.allow->item_size(), 4);
    EXPECT_EQ(fresh.deny->item_size(), 2);

    // No rules at all: both lists present and empty.
    const UXFirewallLists empty = UXFirewallRuleset::listsForRulesets({}, &allowList, &denyList);
    ASSERT_TRUE(empty.allow && empty.deny);
    // Deleting all rules still keeps the item of /bin/z with port 70000. The user never saw it as
    // a rule, so it must not vanish with them.
    EXPECT_EQ(empty.allow->item_size(), 1) << "only what no rule can show";
    EXPECT_EQ(empty.deny->item_size(), 0);
}

TEST(UXFirewallRuleset, WritingBackIsLossless)
{
    // Items as other programs write them: fields present but empty or zero,
    // content this program does not know, items twice, programs interleaved.
    vk::ConnectionMatch unknown = item({"/opt/App.app/Contents/MacOS/App", "c.org", 25});
    // An unknown field survives parsing and serialising only if the item itself is kept. Building
    // the item anew from its rule would drop it, and the byte comparison below would fail.
    unknown.mutable_unknown_fields()->AddVarint(99, 1);
    vk::ConnectionMatchList allowList = list({
        item({"/bin/x", "a.org", 0}),
        item({{}, "", 80}),
        unknown,
        item({"", "10.0.0.1", {}}),
        item({"/bin/x", "a.org", {}}),
        item({"/srv/folder", {}, {}}),
        item({"/bin/x", {}, 70000}),
    });
    // The list message carries unknown content as well, so the result cannot be a fresh list
    // filled with the old items.
    allowList.mutable_unknown_fields()->AddLengthDelimited(98, "list");
    const vk::ConnectionMatchList denyList = list({
        item({"/opt/Outer.app/Contents/Library/LoginItems/Inner.app/Contents/MacOS/Inner", "d.org", 443}),
        item({"/bin/x", "a.org", {}}),
    });

    auto rulesets = UXFirewallRuleset::itemsWithAllowList(&allowList, &denyList);
    UXFirewallLists lists = UXFirewallRuleset::listsForRulesets(rulesets, &allowList, &denyList);
    // Nothing was edited, so the bytes must match exactly: order, duplicates, empty fields and the
    // item with port 70000 included.
    EXPECT_EQ(lists.allow->SerializeAsString(), allowList.SerializeAsString()) << lists.allow->ShortDebugString();
    EXPECT_EQ(lists.deny->SerializeAsString(), denyList.SerializeAsString());

    // A copy of the table writes the same.
    QList<UXFirewallRulesetPtr> copies;
    // copy() has to carry over whatever the write-back needs, not just the visible rules.
    for (const auto &ruleset : rulesets)
        copies.append(ruleset->copy());
    EXPECT_EQ(UXFirewallRuleset::listsForRulesets(copies, &allowList, &denyList).allow->SerializeAsString(),
              allowList.SerializeAsString());

    // Moving allow a.org of /bin/x to block: both of its items leave the
    // allow list, the block rule is already there; the others stay put.
    const auto x = *std::find_if(rulesets.begin(), rulesets.end(),
                                 [](const auto &r) { return r->applicationPath() == QStringLiteral("/bin/x"); });
    // The rule stands for two items, the first with port 0 and the fifth with no port, so removing
    // it must drop both.
    x->removeRule(*allowRule(QStringLiteral("a.org"), 0));
    rulesets.front()->addRule(blockRule(std::nullopt, 22));
    lists = UXFirewallRuleset::listsForRulesets(rulesets, &allowList, &denyList);
    std::vector<std::string> expectedAllow = bytesOfItems(allowList);
    // The later position is erased first; erasing the front one before it would shift the fifth
    // item to index 3.
    expectedAllow.erase(expectedAllow.begin() + 4);
    expectedAllow.erase(expectedAllow.begin());
    EXPECT_EQ(bytesOfItems(*lists.allow), expectedAllow);
    std::vector<std::string> expectedDeny = bytesOfItems(denyList);
    // A new rule goes to the end of its list. With no program and no host, the item holds only the
    // port.
    expectedDeny.push_back(item({{}, {}, 22}).SerializeAsString());
    EXPECT_EQ(bytesOfItems(*lists.deny), expectedDeny);
    EXPECT_EQ(lists.allow->unknown_fields().field_count(), 1) << "the list's own content stays";

    // Removing a whole program takes its rules, never what it cannot show.
    rulesets.removeOne(x);
    lists = UXFirewallRuleset::listsForRulesets(rulesets, &allowList, &denyList);
    for (const auto &kept : lists.allow->item())
        EXPECT_TRUE(kept.exe_path() != "/bin/x" || kept.port() == 70000) << kept.ShortDebugString();
    // Of the seven items, the two for a.org under /bin/x are gone, while its third, with port
    // 70000, stays.
    EXPECT_EQ(lists.allow->item_size(), 5);
    EXPECT_EQ(lists.deny->item_size(), 2) << "Inner's, and the new global one";
}

TEST(UXFirewallRuleset, EqualItemsReadAreOneRuleThatOutlivesTheListsAndTheOtherRules)
{
    // Many programs, each with a rule of its own and one they all have:
    // more rules than one block holds.
    constexpr int kPrograms = 600;
    // Declared outside the block so that it is the one rule still held when the lists and rulesets
    // are destroyed.
    UXFirewallRulePtr kept;
    {
        vk::ConnectionMatchList allowList;
        vk::ConnectionMatchList denyList;
        for (int p = 0; p < kPrograms; ++p) {
            const std::string path = "/bin/p" + std::to_string(p);
            *allowList.add_item() = item({path, "h" + std::to_string(p) + ".example.org", 8000});
            *denyList.add_item() = item({path, {}, 443});
        }
        *allowList.add_item() = item({"/bin/p7", {}, 70000}); // no rule can hold it
        auto rulesets = UXFirewallRuleset::itemsWithAllowList(&allowList, &denyList);
        // The extra item of /bin/p7 adds neither a ruleset nor a rule. With no global items there
        // is no global ruleset either, so index p is program p.
        ASSERT_EQ(rulesets.size(), kPrograms);
        for (int p = 0; p < kPrograms; ++p) {
            const UXFirewallRuleset &ruleset = *rulesets[p];
            ASSERT_EQ(ruleset.applicationPath(), QStringLiteral("/bin/p%1").arg(p));
            ASSERT_EQ(ruleset.numberOfRules(), 2);
            EXPECT_EQ(ruleset.ruleAtIndex(0)->host(), QStringLiteral("h%1.example.org").arg(p));
            // Compares pointers, not values: the block items for port 443 are equal in all
            // programs and must share one rule object, although their paths differ.
            EXPECT_EQ(ruleset.ruleAtIndex(1).get(), rulesets[0]->ruleAtIndex(1).get()) << "one rule for equal items";
        }
        // A rule from near the end, program 597, whose host is its own and not shared with other
        // programs.
        kept = rulesets[kPrograms - 3]->ruleAtIndex(0);
    }
    // The lists and every other rule are gone; the rule is whole.
    EXPECT_EQ(kept->host(), QStringLiteral("h%1.example.org").arg(kPrograms - 3));
    // These reads happen after the lists were destroyed, so the rule must own, or keep alive, the
    // storage its host text lies in.
    EXPECT_EQ(kept->port(), 8000);
    EXPECT_TRUE(kept->isAllow());
    EXPECT_FALSE(kept->stringValue().isEmpty());
}

TEST(UXFirewallRuleset, SameRulesInAnyOrder)
{
    // The result of addRule() is ignored, so a rule given twice would be dropped without notice;
    // the tables below give each rule once per ruleset.
    const auto make = [](const QString &path, std::initializer_list<UXFirewallRulePtr> rules) {
        auto ruleset = UXFirewallRuleset::create(path);
        for (const auto &rule : rules)
            ruleset->addRule(rule);
        return ruleset;
    };
    const QString x = QStringLiteral("/bin/x");
    // The reference table that each row is compared with: one global rule and two for /bin/x.
    const QList<UXFirewallRulesetPtr> table{make(UXFirewallGlobalApplicationPath, {allowRule(std::nullopt, 80)}),
                                            make(x, {blockRule(QStringLiteral("a.org"), 0), allowRule(std::nullopt, 22)})};
    // The first row counts as the same although it names the global ruleset by a null path, uses
    // the empty host and port -1, and has an empty ruleset more. The other rows each change one
    // thing, so a failure points to one rule of the comparison.
    const struct
    {
        const char *what;
        QList<UXFirewallRulesetPtr> other;
        bool same;
    } cases[] = {
        {"the same rules in another order, empty rulesets aside",
         {make(x, {allowRule(std::nullopt, 22), blockRule(QStringLiteral("a.org"), -1)}),
          make(QStringLiteral("/bin/empty"), {}), make(QString(), {allowRule(QStringLiteral(""), 80)})},
         true},
        {"a rule fewer",
         {make(x, {allowRule(std::nullopt, 22)}), make(QString(), {allowRule(std::nullopt, 80)})},
         false},
        {"a rule more",
         {make(x, {blockRule(QStringLiteral("a.org"), 0), allowRule(std::nullopt, 22), allowRule(std::nullopt, 443)}),
          make(QString(), {allowRule(std::nullopt, 80)})},
         false},
        {"the rules under another program",
         {make(QStringLiteral("/bin/y"), {blockRule(QStringLiteral("a.org"), 0), allowRule(std::nullopt, 22)}),
          make(QString(), {allowRule(std::nullopt, 80)})},
         false},
        {"a program more",
         {make(x, {blockRule(QStringLiteral("a.org"), 0), allowRule(std::nullopt, 22)}),
          make(QString(), {allowRule(std::nullopt, 80)}), make(QStringLiteral("/bin/y"), {allowRule(std::nullopt, 22)})},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UXFirewallRuleset::haveSameRules(table, c.other), c.same);
        // Needed because a check that merely looks for the rules of one side in the other would
        // accept "a rule fewer" or "a program more" in one direction.
        EXPECT_EQ(UXFirewallRuleset::haveSameRules(c.other, table), c.same) << "either way round";
    }
}

} // namespace
