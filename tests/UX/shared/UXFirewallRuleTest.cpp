// Firewall rules: which hosts and ports make a rule, the display text,
// equality and hashing, and which rules counter which.
#include "UX/shared/UXFirewallRule.h"
#include "UX/shared/UXFirewallRuleset.h"
#include "UX/text/UXLocale.h"

#include <gtest/gtest.h>

namespace {

using Host = std::optional<QString>;

// A host with no value means any host. It is kept apart from the empty string because create()
// refuses an empty host but accepts this one.
const Host kAny = std::nullopt;

// Both helpers go through _create(), which skips the host test, so the tables below can hold rules
// with an empty host that create() would refuse. The port is still checked: above 65535 the result
// is null, and since the tests dereference it at once, ports passed here must stay in range.
UXFirewallRulePtr allow(const Host &host, qint64 port)
{
    return UXFirewallRule::_create(host, port, UXFirewallRuleActionAllow);
}

UXFirewallRulePtr block(const Host &host, qint64 port)
{
    return UXFirewallRule::_create(host, port, UXFirewallRuleActionBlock);
}

// Pins the language while a test compares display text. The reset sits in the destructor so that
// it also runs when an assertion leaves the test early; otherwise the setting would leak into
// tests that run later in the process.
struct LocaleScope
{
    LocaleScope() { UXLocale::setPreferredLanguages({QStringLiteral("en-US")}); }
    ~LocaleScope() { UXLocale::reset(); }
};

TEST(UXFirewallRule, HostsAndPortsThatMakeARule)
{
    // A DNS label may have at most 63 characters, so these two strings lie on either side of the
    // limit: the first with ".com" makes a rule, the second does not.
    const QString label63(63, QLatin1Char('a'));
    const QString label64(64, QLatin1Char('a'));
    struct Case
    {
        Host host;
        qint64 port;
        bool made;
        // Differs from the given host in one row: " ::1 " is kept as "::1", without its spaces.
        // Rows that make no rule leave it empty, and the loop skips them before it is read.
        Host stored; // the host the rule keeps
    };
    // A single label such as "example-host" is a valid host, but after a dot the last label needs
    // more than one character and no digit: "example.c" and "example.c0m" fail. Letter case and an
    // IPv6 zone such as "%en0" are kept as given. For ports, 65535 is the last accepted value and
    // -1 passes.
    const Case cases[] = {
        {QStringLiteral("example-host"), 80, true, QStringLiteral("example-host")},
        {QStringLiteral("www.Example.org"), 443, true, QStringLiteral("www.Example.org")},
        {label63 + QStringLiteral(".com"), 1, true, label63 + QStringLiteral(".com")},
        {label64 + QStringLiteral(".com"), 1, false, {}},
        {QStringLiteral("-example.org"), 1, false, {}},
        {QStringLiteral("bad_label.org"), 1, false, {}},
        {QStringLiteral("example.c"), 1, false, {}},
        {QStringLiteral("example.c0m"), 1, false, {}},
        {QStringLiteral("192.168.1.1"), 22, true, QStringLiteral("192.168.1.1")},
        {QStringLiteral("192.168.1.256"), 22, false, {}},
        {QStringLiteral("fe80::1%en0"), 0, true, QStringLiteral("fe80::1%en0")},
        {QStringLiteral(" ::1 "), 0, true, QStringLiteral("::1")},
        {QStringLiteral("2001:db8::ff00:42:8329"), 0, true, QStringLiteral("2001:db8::ff00:42:8329")},
        {QStringLiteral(""), 80, false, {}},
        {QStringLiteral("example.org; rm -rf"), 80, false, {}},
        {kAny, 65535, true, kAny},
        {kAny, 65536, false, {}},
        {kAny, -1, true, kAny},
        {kAny, 0, true, kAny},
    };
    for (const Case &c : cases) {
        const std::string name = c.host.value_or(QStringLiteral("<any>")).toStdString() + ":" + std::to_string(c.port);
        const UXFirewallRulePtr rule = UXFirewallRule::create(c.host, c.port, UXFirewallRuleActionAllow);
        // Compares presence only, so a rule made by mistake fails just as a missing one does. Rows
        // that expect no rule have nothing further to check and are left by the continue below.
        ASSERT_EQ(bool(rule), c.made) << name;
        if (!rule)
            continue;
        EXPECT_EQ(rule->host(), c.stored) << name;
        // The port is kept as given, not normalised: -1 reads back as -1 although it equals 0 in
        // comparisons. The narrowing to int loses nothing, as the accepted ports in the table lie
        // between -1 and 65535.
        EXPECT_EQ(rule->port(), int(c.port)) << name;
        EXPECT_TRUE(rule->copy()->isEqual(*rule)) << name;
    }
    // Values read from the lists skip the host test, never the port's.
    EXPECT_TRUE(UXFirewallRule::_create(QStringLiteral("not a host"), 80, UXFirewallRuleActionBlock));
    // 65536 is the first value that no longer fits a 16-bit port, so it checks the exact edge, and
    // 70000 a value well past it.
    EXPECT_FALSE(UXFirewallRule::_create(kAny, 65536, UXFirewallRuleActionBlock));
    EXPECT_FALSE(UXFirewallRule::_create(kAny, 70000, UXFirewallRuleActionBlock));
}

TEST(UXFirewallRule, DisplayText)
{
    LocaleScope english;
    // Ports 0 and -1 both read "Any", matching the equality rule that treats them as one port.
    EXPECT_EQ(allow(kAny, 0)->stringValue(), QStringLiteral("Allow connection: Any, port Any."));
    EXPECT_EQ(allow(kAny, -1)->stringValue(), QStringLiteral("Allow connection: Any, port Any."));
    EXPECT_EQ(block(QStringLiteral("10.0.0.1"), 443)->stringValue(),
              QStringLiteral("Block connection: 10.0.0.1, port 443."));
    EXPECT_EQ(UXFirewallRule::_create(QStringLiteral("a.org"), 65535, 7)->stringValue(),
              QStringLiteral("Allow connection: a.org, port 65535."))
        << "any action but 0 allows";

    // Switches language inside the same scope. No second guard is needed, since the destructor of
    // the first calls reset() whatever was set last.
    UXLocale::setPreferredLanguages({QStringLiteral("ru-RU")});
    EXPECT_EQ(block(std::nullopt, 22)->stringValue(), QStringLiteral("Запретить соединение: Любой, порт 22."));
}

TEST(UXFirewallRule, EqualityAndHash)
{
    struct Case
    {
        UXFirewallRulePtr a;
        UXFirewallRulePtr b;
        bool equal;
    };
    // No host equals the empty host, and port -1 equals port 0. The action, the port and the host
    // each make a difference, and hosts compare with letter case: "h.org" is not "H.org".
    const Case cases[] = {
        {allow(kAny, 80), allow(QStringLiteral(""), 80), true},
        {allow(kAny, 0), allow(kAny, -1), true},
        {block(QStringLiteral("h.org"), -1), block(QStringLiteral("h.org"), 0), true},
        {allow(QStringLiteral("h.org"), 80), allow(QStringLiteral("h.org"), 80), true},
        {allow(QStringLiteral("h.org"), 80), block(QStringLiteral("h.org"), 80), false},
        {allow(QStringLiteral("h.org"), 80), allow(QStringLiteral("h.org"), 81), false},
        {allow(QStringLiteral("h.org"), 80), allow(kAny, 80), false},
        {allow(QStringLiteral("h.org"), 80), allow(QStringLiteral("H.org"), 80), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.a->isEqual(*c.b), c.equal) << c.a->description().toStdString() << c.b->description().toStdString();
        // Equality has to hold both ways round, so each pair is also compared with its sides
        // swapped.
        EXPECT_EQ(c.b->isEqual(*c.a), c.equal);
        if (c.equal) {
            // Checked for equal pairs only: unequal rules may share a hash, but equal ones with
            // different hashes would be missed by a hashed lookup.
            EXPECT_EQ(c.a->hash(), c.b->hash()) << c.a->description().toStdString();
        }
    }
}

TEST(UXFirewallRule, Countering)
{
    const QString h = QStringLiteral("10.0.0.1");
    struct Case
    {
        UXFirewallRulePtr existing;
        UXFirewallRulePtr added;
        bool countered;
    };
    // Two rules with the same action never counter here. The port is not judged alike with and
    // without a host: an existing any:80 is not countered by any:0, while an existing h:443 is
    // countered by h:-1. Keep both rows when changing the port comparison.
    const Case cases[] = {
        {allow(h, 0), block(h, 443), true},
        {allow(kAny, 80), block(h, 80), true},
        {allow(QStringLiteral("host-a"), 80), block(QStringLiteral("host-b"), 80), false},
        {allow(QStringLiteral("host-a"), 80), allow(QStringLiteral("host-a"), 80), false},
        {allow(kAny, 80), block(kAny, 0), false},
        {allow(kAny, 0), block(kAny, 0), true},
        {allow(h, 80), block(h, 443), false},
        {allow(QStringLiteral(""), 80), block(h, 80), true},
        // Every port below 1 is any port.
        {allow(kAny, -1), block(kAny, 0), true},
        {allow(h, -1), block(h, 443), true},
        {block(h, 443), allow(h, -1), true},
    };
    for (const Case &c : cases) {
        // The call is made on the added rule with the existing one as argument, the reverse of the
        // column order in the table.
        EXPECT_EQ(c.added->counters(*c.existing), c.countered)
            << c.existing->description().toStdString() << " / " << c.added->description().toStdString();
    }

    // The first countered rule in order.
    UXFirewallRuleset ruleset(QStringLiteral("/usr/bin/curl"));
    ruleset.addRule(allow(QStringLiteral("a.org"), 80));
    ruleset.addRule(allow(h, 0));
    ruleset.addRule(allow(kAny, 443));
    // Both h with any port (index 1) and any host on 443 (index 2) stand against this rule, and
    // the lower index is returned. For b.org below, index 1 names another host, so the answer is
    // 2.
    EXPECT_EQ(ruleset.indexOfRuleCounteredToRule(block(h, 443).get()), 1);
    EXPECT_EQ(ruleset.indexOfRuleCounteredToRule(block(QStringLiteral("b.org"), 443).get()), 2);
    // An allow rule counters none of these, as they all allow too. A null rule gives the same
    // answer instead of being dereferenced.
    EXPECT_EQ(ruleset.indexOfRuleCounteredToRule(allow(h, 443).get()), KRNotFound);
    EXPECT_EQ(ruleset.indexOfRuleCounteredToRule(nullptr), KRNotFound);
}

TEST(UXFirewallRule, AddressesOfAHostName)
{
    const QStringList addresses = GetAddressesFromFQDN(QStringLiteral("localhost"));
    // Whether localhost resolves to IPv4, IPv6 or both depends on the machine, so either loopback
    // address is enough.
    EXPECT_TRUE(addresses.contains(QStringLiteral("127.0.0.1")) || addresses.contains(QStringLiteral("::1")))
        << addresses.join(u' ').toStdString();
    EXPECT_TRUE(GetAddressesFromFQDN(QString()).isEmpty());
}

} // namespace
