/*
 * Holds one firewall rule (a host or any, a port or any, and an action) and the checks for host
 * text. create() validates and trims the host, then _create() limits the port; both return null
 * for input no rule can be made of. isEqual(), hash() and counters() compare ports through
 * normalizedPort(), so the different spellings of "any port" count as one. The name lookup at the
 * end stands apart and uses no rule.
 */
#include "UX/shared/UXFirewallRule.h"

#include "base/KRLog.h"
#include "UX/text/UXLocalizedString.h"

#include <QHash>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

namespace {

// The largest port that fits in 16 bits; it is itself accepted.
constexpr qint64 kMaximumRulePort = 65535;

QRegularExpression compiled(const char *pattern)
{
    QRegularExpression expression(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption);
    // A bad pattern is only logged; the invalid expression then matches nothing.
    if (!expression.isValid())
        KR_LOG_DEBUG(QStringLiteral("Regexp error: %1").arg(expression.errorString()));
    expression.optimize();
    return expression;
}

// Every port below 1 is "any".
qint64 normalizedPort(int port)
{
    // Both -1 and 0 give 0, while 443 stays 443.
    return port < 1 ? 0 : port;
}

} // namespace

// Takes the values unchecked; the limits are applied in create() and _create().
UXFirewallRule::UXFirewallRule(const std::optional<QString> &host, int port, unsigned action)
    : m_Host(host), m_Port(port), m_Action(action)
{
}

std::shared_ptr<UXFirewallRule> UXFirewallRule::create(const std::optional<QString> &host, qint64 port,
                                                       unsigned action)
{
    // No host means any host, but an empty string matches none of the patterns and gives null. "
    // ::1 " passes and is stored as "::1".
    if (host && !isValidHost(*host))
        return nullptr;
    // The IPv6 pattern lets blanks around the address pass; the firewall
    // gets the address alone.
    return _create(host ? std::optional<QString>(host->trimmed()) : std::nullopt, port, action);
}

std::shared_ptr<UXFirewallRule> UXFirewallRule::_create(const std::optional<QString> &host, qint64 port,
                                                        unsigned action)
{
    // Tested on the 64-bit value, before narrowing to int could wrap a huge number into the valid
    // range: 65536 gives null.
    if (port > kMaximumRulePort)
        return nullptr;
    // Far below zero is any port all the same.
    return std::make_shared<UXFirewallRule>(host, int(std::max<qint64>(port, -1)), action);
}

// Skips the host patterns, as the host is taken over unchanged, but the port limit still applies.
// The cached text is not carried along.
std::shared_ptr<UXFirewallRule> UXFirewallRule::copy() const
{
    return _create(m_Host, m_Port, m_Action);
}

const QString &UXFirewallRule::stringValue() const
{
    // Built on first use and then kept; the returned reference lives as long as the rule. An
    // allowing rule without a host on port 443 reads "Allow connection: Any, port 443." before
    // translation.
    if (!m_StringValue) {
        const QString format = isAllow() ? UX::localizedString(QStringLiteral("Allow connection: %@, port %@."))
                                         : UX::localizedString(QStringLiteral("Block connection: %@, port %@."));
        const QString any = UX::localizedString(QStringLiteral("Any"));
        const QString host = m_Host ? *m_Host : any;
        const QString port = isAnyPort() ? any : QString::number(m_Port);
        m_StringValue = UX::stringWithFormat(format, QStringList{host, port});
    }
    return *m_StringValue;
}

bool UXFirewallRule::isEqual(const UXFirewallRule &other) const
{
    if (normalizedPort(m_Port) != normalizedPort(other.m_Port) || m_Action != other.m_Action)
        return false;
    if (isAnyHost() && other.isAnyHost())
        return true;
    // Reached when at most one side is any host, so a missing host here means the rules differ.
    // Host text is compared exactly, including case.
    return m_Host && other.m_Host && *m_Host == *other.m_Host;
}

std::size_t UXFirewallRule::hash() const
{
    // Must agree with isEqual(): equal rules need equal hashes, hence the normalized port here and
    // the fixed 0 for any host below. Two 64-bit values leave no padding bytes to be hashed.
    const qint64 block[2] = {qint64(m_Action), normalizedPort(m_Port)};
    const std::size_t bits = qHashBits(block, sizeof(block));
    // Half the word in bits, 32 for an 8-byte size_t, so the rotation swaps the two halves before
    // the host is mixed in.
    constexpr int half = int(sizeof(std::size_t) * 4);
    const std::size_t rotated = (bits << half) | (bits >> half);
    return rotated ^ (isAnyHost() ? std::size_t(0) : std::size_t(qHash(*m_Host)));
}

// Tells whether two rules with different actions collide. Allowing any host on 443 counters
// blocking example.com on 443, but allowing any host on any port does not, since the ports 0 and
// 443 differ. For one and the same host, any port counters 443.
bool UXFirewallRule::counters(const UXFirewallRule &other) const
{
    if (m_Action == other.m_Action)
        return false;
    const qint64 port = normalizedPort(m_Port);
    const qint64 otherPort = normalizedPort(other.m_Port);
    if (port == otherPort && (isAnyHost() || other.isAnyHost()))
        return true;
    // The any-host tests come first, so both hosts exist when they are dereferenced.
    if (isAnyHost() || other.isAnyHost() || *m_Host != *other.m_Host)
        return false;
    // Normalized ports are never negative, so a minimum of 0 means at least one side is any port.
    return port == otherPort || std::min(port, otherPort) == 0;
}

QVariantMap UXFirewallRule::properties() const
{
    QVariantMap properties;
    properties.insert(QStringLiteral("host"), m_Host ? QVariant(*m_Host) : QVariant());
    // The port goes out as stored, so -1 and 0 remain distinct here, unlike in comparisons.
    properties.insert(QStringLiteral("port"), m_Port);
    properties.insert(QStringLiteral("action"), m_Action);
    return properties;
}

QString UXFirewallRule::description() const
{
    return KRLogDescription(properties());
}

const QRegularExpression &UXFirewallRule::FQDNRegexp()
{
    // Accepts a single label such as "localhost", or dotted labels ending in 2 to 63 letters.
    // Labels have at most 63 characters and no hyphen at either end; the lookahead limits the
    // whole name to 253.
    static const QRegularExpression expression = compiled(
        R"((?=^.{1,253}$)(^(((?!-)[a-zA-Z0-9-]{1,63}(?<!-))|((?!-)[a-zA-Z0-9-]{1,63}(?<!-)\.)+[a-zA-Z]{2,63})$))");
    return expression;
}

const QRegularExpression &UXFirewallRule::IPv4Regexp()
{
    static const QRegularExpression expression = compiled(
        R"(^(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$)");
    return expression;
}

const QRegularExpression &UXFirewallRule::IPv6Regexp()
{
    // The alternatives go by the number of leading groups, from seven down to none, to place the
    // "::". A dotted IPv4 tail and a zone suffix pass too, as in "fe80::1%en0".
    static const QRegularExpression expression = compiled(
        R"(^\s*((([0-9A-Fa-f]{1,4}:){7}([0-9A-Fa-f]{1,4}|:))|(([0-9A-Fa-f]{1,4}:){6}(:[0-9A-Fa-f]{1,4}|((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3})|:))|(([0-9A-Fa-f]{1,4}:){5}(((:[0-9A-Fa-f]{1,4}){1,2})|:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3})|:))|(([0-9A-Fa-f]{1,4}:){4}(((:[0-9A-Fa-f]{1,4}){1,3})|((:[0-9A-Fa-f]{1,4})?:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){3}(((:[0-9A-Fa-f]{1,4}){1,4})|((:[0-9A-Fa-f]{1,4}){0,2}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){2}(((:[0-9A-Fa-f]{1,4}){1,5})|((:[0-9A-Fa-f]{1,4}){0,3}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){1}(((:[0-9A-Fa-f]{1,4}){1,6})|((:[0-9A-Fa-f]{1,4}){0,4}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(:(((:[0-9A-Fa-f]{1,4}){1,7})|((:[0-9A-Fa-f]{1,4}){0,5}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:)))(%.+)?\s*$)");
    return expression;
}

bool UXFirewallRule::isValidHost(const QString &host)
{
    for (const QRegularExpression *pattern : {&FQDNRegexp(), &IPv4Regexp(), &IPv6Regexp()}) {
        if (pattern->match(host).hasMatch())
            return true;
    }
    return false;
}

// Waits for the system resolver, so the caller is held up until it replies. A failed lookup gives
// an empty list, the same as an unusable name.
QStringList GetAddressesFromFQDN(const QString &host)
{
    QStringList addresses;
    const QByteArray name = host.toUtf8();
    // The resolver reads a C string, so an embedded null would cut the name short and look up a
    // different one.
    if (name.isEmpty() || name.contains('\0'))
        return addresses;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type keeps the resolver from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *results = nullptr;
    if (::getaddrinfo(name.constData(), nullptr, &hints, &results) != 0)
        return addresses;
    for (const addrinfo *result = results; result; result = result->ai_next) {
        char buffer[INET6_ADDRSTRLEN] = {};
        const void *address = nullptr;
        if (result->ai_family == AF_INET6)
            address = &reinterpret_cast<const sockaddr_in6 *>(result->ai_addr)->sin6_addr;
        else if (result->ai_family == AF_INET)
            address = &reinterpret_cast<const sockaddr_in *>(result->ai_addr)->sin_addr;
        // Other families leave address null and are skipped. The buffer fits the longest IPv6
        // text, and therefore IPv4 as well.
        if (address && ::inet_ntop(result->ai_family, address, buffer, sizeof(buffer)))
            addresses.append(QString::fromLatin1(buffer));
    }
    ::freeaddrinfo(results);
    return addresses;
}
