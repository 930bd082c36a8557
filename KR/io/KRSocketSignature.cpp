/*
 * Turns a local path or file URL into a fixed-size socket address record, refusing unusable paths
 * before any address is built. The URL form delegates to the path form, and the description is
 * formatted from the property map.
 */
#include "KR/io/KRSocketSignature.h"

#include "base/KRLog.h"

#include <QUrl>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

static_assert(sizeof(sockaddr_storage) == KRSocketSignature::kAddressSize);
// Strictly greater, so the longest accepted path still has a zero byte after it.
static_assert(sizeof(sockaddr_un::sun_path) > KRSocketSignature::kMaxLocalPathLength);

KRSocketSignature::KRSocketSignature(qint32 protocolFamily, qint32 socketType, qint32 protocol,
                                     const sockaddr_storage &address)
    : m_ProtocolFamily(protocolFamily), m_SocketType(socketType), m_Protocol(protocol),
      m_SocketAddress(reinterpret_cast<const char *>(&address), kAddressSize)
{
}

std::optional<KRSocketSignature> KRSocketSignature::create(const QString &path, KRErrorOpt *error)
{
    const QByteArray bytes = path.toUtf8();
    int errnum = 0;
    // Counts UTF-8 bytes, not characters: 60 two-byte letters make 120 and are refused.
    if (bytes.size() > kMaxLocalPathLength)
        errnum = ENAMETOOLONG;
    else if (bytes.contains('\0'))
        errnum = EINVAL;
    if (errnum) {
        if (error)
            *error = KRError::posix(KRErrorPOSIXBase + errnum);
        return std::nullopt;
    }
    sockaddr_storage storage;
    // Zeroing first terminates the path, which is copied without a NUL, and keeps stack garbage
    // out of the 128 stored bytes.
    std::memset(&storage, 0, sizeof storage);
    auto *address = reinterpret_cast<sockaddr_un *>(&storage);
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    return KRSocketSignature(AF_UNIX, SOCK_STREAM, 0, storage);
}

std::optional<KRSocketSignature> KRSocketSignature::create(const QUrl &url, KRErrorOpt *error)
{
    // Percent escapes are decoded first, so "%20" counts as one byte towards the limit.
    return create(url.toLocalFile(), error);
}

QVariantMap KRSocketSignature::properties() const
{
    QVariantMap properties;
    properties.insert(QStringLiteral("ProtocolFamily"), m_ProtocolFamily);
    properties.insert(QStringLiteral("SocketType"), m_SocketType);
    properties.insert(QStringLiteral("Protocol"), m_Protocol);
    // The constructor stores all 128 bytes, so only a moved-from signature can lack this entry.
    if (!m_SocketAddress.isEmpty())
        properties.insert(QStringLiteral("SocketAddress"), m_SocketAddress);
    return properties;
}

QString KRSocketSignature::description() const
{
    return KRLogDescription(properties());
}
