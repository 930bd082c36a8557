// KRSecretService: where the proxy password is kept (the desktop's secret
// store), looked up by server, account, port and protocol.
//
//   auto password = KRSecretService::current().findInternetPassword(
//       host, user, port, KRSecProtocolTypeHTTPProxy);
//
// The system store is the Secret Service on the session D-Bus: items of the
// network-password kind whose attributes "server", "user", "port" and
// "protocol" match (a port of 0 and an empty text match any); the protocol is
// stored as its four characters ("htpx"). Locked items are not unlocked: no
// prompt is ever shown, the lookup finds nothing.
//
// Calls block the calling thread for at most a few seconds. Passwords are
// never logged here or by callers.
#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// The protocol of an HTTP proxy's password item, the four characters htpx.
constexpr quint32 KRSecProtocolTypeHTTPProxy = (quint32('h') << 24) | (quint32('t') << 16) | (quint32('p') << 8) | 'x';

class KRSecretService
{
public:
    virtual ~KRSecretService();

    // The password of the matching item, or nothing.
    virtual std::optional<QString> findInternetPassword(const QString &server, const QString &account, quint16 port,
                                                        quint32 protocol) = 0;

    // The installed store, or the system's when none is installed.
    static KRSecretService &current();
    // Installs a store for the whole process (tests); null restores the
    // system's. Returns the store installed before.
    static KRSecretService *install(KRSecretService *service);

    // The item attributes of a lookup; empty values are left out.
    static QMap<QString, QString> attributes(const QString &server, const QString &account, quint16 port,
                                             quint32 protocol);
    // The four characters of a protocol code.
    static QString protocolText(quint32 protocol);
};
