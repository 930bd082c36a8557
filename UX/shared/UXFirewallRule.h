// UXFirewallRule: one rule of the application firewall: allow or block a
// host (or any host) on a port (or any port).
//
//   auto rule = UXFirewallRule::create(QStringLiteral("example.org"), 443, UXFirewallRuleActionBlock);
//   if (!rule) ... // not a host name, IPv4 or IPv6 address, or a port above 65535
//   label->setText(rule->stringValue());   // "Block connection: example.org, port 443."
//
// A host is a host name, an IPv4 address or an IPv6 address (with an
// optional "%zone"); no host means any host. Every port below 1 means any
// port: -1 and 0 are one value for equality, hashing and countering. A rule
// never changes after it is made; share it freely. The shared patterns are
// made on first use (thread-safe); rules themselves are main-thread objects
// (the display text is cached on first use).
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstddef>
#include <memory>
#include <optional>

enum UXFirewallRuleAction : unsigned {
    UXFirewallRuleActionBlock = 0,
    UXFirewallRuleActionAllow = 1,
};

class UXFirewallRule
{
public:
    // initWithHost:port:action: the host must match one of the host
    // patterns (surrounding white space is then dropped); null for a host
    // that matches none (the empty string included) or a port above 65535.
    static std::shared_ptr<UXFirewallRule> create(const std::optional<QString> &host, qint64 port, unsigned action);
    // _initWithHost:port:action: the same without the host test, for values
    // read from the firewall's lists; null only for a port above 65535.
    static std::shared_ptr<UXFirewallRule> _create(const std::optional<QString> &host, qint64 port, unsigned action);

    // An equal rule, made from the three values.
    std::shared_ptr<UXFirewallRule> copy() const;

    // Nothing means any host.
    const std::optional<QString> &host() const { return m_Host; }
    // Below 1 means any port.
    int port() const { return m_Port; }
    // UXFirewallRuleActionAllow (1) or anything else, which blocks.
    unsigned action() const { return m_Action; }
    bool isAllow() const { return m_Action != UXFirewallRuleActionBlock; }
    // No host, or an empty one.
    bool isAnyHost() const { return !m_Host || m_Host->isEmpty(); }
    bool isAnyPort() const { return m_Port < 1; }

    // "Allow connection: %@, port %@." or "Block connection: ...", with
    // "Any" for any host or port; built once.
    const QString &stringValue() const;

    // Equal ports (any port is one value), actions, and hosts (no host and
    // the empty host alike); equal rules hash alike.
    bool isEqual(const UXFirewallRule &other) const;
    bool isEqualToRecord(const UXFirewallRule &other) const { return isEqual(other); }
    bool operator==(const UXFirewallRule &other) const { return isEqual(other); }
    std::size_t hash() const;

    // Whether this rule counters the other: the actions differ and either
    // the ports are equal and one host is any, or both hosts are given and
    // equal and the ports are equal or one of them is any.
    bool counters(const UXFirewallRule &other) const;

    QVariantMap properties() const;
    QString description() const;

    // The host patterns, compiled once, case-insensitive; a host passes when
    // the pattern matches somewhere in it.
    static const QRegularExpression &FQDNRegexp();
    static const QRegularExpression &IPv4Regexp();
    static const QRegularExpression &IPv6Regexp();
    // Whether the host matches one of the three patterns.
    static bool isValidHost(const QString &host);

    UXFirewallRule(const std::optional<QString> &host, int port, unsigned action);

private:
    std::optional<QString> m_Host;
    int m_Port = 0;
    unsigned m_Action = UXFirewallRuleActionBlock;
    mutable std::optional<QString> m_StringValue;
};

using UXFirewallRulePtr = std::shared_ptr<UXFirewallRule>;

// The numeric addresses of a host name from the system resolver (stream
// sockets, any family), in the resolver's order, duplicates included; empty
// when it cannot be resolved. Blocks while the resolver works.
QStringList GetAddressesFromFQDN(const QString &host);
