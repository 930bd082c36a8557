// KRSocketSignature: a socket address record (family, type, protocol and a
// 128-byte address in this platform's sockaddr_storage layout).
//
//   KRErrorOpt error;
//   auto signature = KRSocketSignature::create(QStringLiteral("/run/velka/public.sock"), &error);
//
// A local-socket address is a sockaddr_un: the family (AF_UNIX) in the first
// two bytes, then the path's UTF-8 bytes, at most 103 of them, then zeros up
// to the 128th byte. A longer path (or one with a NUL byte) is refused, never
// cut: a cut path names another socket. Value type.
#pragma once

#include "base/KRError.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

class QUrl;
struct sockaddr_storage;

class KRSocketSignature
{
public:
    static constexpr int kAddressSize = 128;
    static constexpr int kMaxLocalPathLength = 103;

    // Copies the three values and the 128 address bytes.
    KRSocketSignature(qint32 protocolFamily, qint32 socketType, qint32 protocol, const sockaddr_storage &address);

    // A local stream socket at path; nothing (and the error) when the path
    // does not fit or holds a NUL byte.
    static std::optional<KRSocketSignature> create(const QString &path, KRErrorOpt *error = nullptr);
    // The same with a file URL's path.
    static std::optional<KRSocketSignature> create(const QUrl &url, KRErrorOpt *error = nullptr);

    qint32 protocolFamily() const { return m_ProtocolFamily; }
    qint32 socketType() const { return m_SocketType; }
    qint32 protocol() const { return m_Protocol; }
    const QByteArray &socketAddress() const { return m_SocketAddress; }

    // "ProtocolFamily", "SocketType", "Protocol" and "SocketAddress".
    QVariantMap properties() const;
    QString description() const;

private:
    qint32 m_ProtocolFamily;
    qint32 m_SocketType;
    qint32 m_Protocol;
    QByteArray m_SocketAddress;
};
