/*
 * Opens sockets and wraps each descriptor in a read stream and a write stream that share it. The
 * path and URL entry points build a signature and end in create(signature), which starts a
 * non-blocking connect and returns without waiting for its outcome. create(handle) wraps a
 * descriptor that is already open, and the pair uses it for both ends of a socketpair. Failure is
 * a null result, with the reason stored through the error pointer where the function takes one.
 */
#include "KR/io/KRConnection.h"

#include "base/KRLog.h"
#include "KR/io/KRFileHandle.h"
#include "KR/io/KRSocketSignature.h"
#include "KR/io/KRStreamImpl.h"

#include <QUrl>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Callers that do not want the reason may pass null.
void setError(KRErrorOpt *out, const KRError &error)
{
    if (out)
        *out = error;
}

// The length connect() is given: a local address up to its path's end.
socklen_t addressLength(const sockaddr_storage &storage, qint32 family)
{
    if (family != AF_UNIX)
        return sizeof storage;
    const auto &address = reinterpret_cast<const sockaddr_un &>(storage);
    const size_t path = strnlen(address.sun_path, KRSocketSignature::kMaxLocalPathLength + 1);
    // The last 1 is for the terminating zero. On Linux, where the path starts at offset 2,
    // "/tmp/s" gives 2 + 6 + 1 = 9 bytes.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path + 1);
}

// Shared end of the path entry points. The log gets the path's size in bytes but not the path
// itself. Without a refusal the caller's error stays untouched, and only the null result tells of
// the failure.
std::shared_ptr<KRConnection> connectionFromPath(const std::optional<KRSocketSignature> &signature,
                                                 const KRErrorOpt &refusal, qsizetype pathBytes, KRErrorOpt *error)
{
    if (!signature) {
        KR_LOG_ERROR(QStringLiteral("KRConnection: socket path of %1 bytes refused: %2")
                         .arg(pathBytes)
                         .arg(refusal ? refusal->description() : QString()));
        if (refusal)
            setError(error, *refusal);
        return nullptr;
    }
    return KRConnection::create(*signature, error);
}

} // namespace

KRConnection::KRConnection(std::shared_ptr<KRRStream> rstream, std::shared_ptr<KRWStream> wstream)
    : m_RStream(std::move(rstream)), m_WStream(std::move(wstream))
{
}

std::shared_ptr<KRConnection> KRConnection::connectionToLocalSocketAtPath(const QString &path, KRErrorOpt *error)
{
    if (path.isEmpty()) {
        setError(error, KRError::posix(KRErrorPOSIXBase + ENOENT));
        return nullptr;
    }
    KRErrorOpt refusal;
    const auto signature = KRSocketSignature::create(path, &refusal);
    // Counted in UTF-8 bytes, not characters, because that is how the path is laid out in a socket
    // address.
    return connectionFromPath(signature, refusal, path.toUtf8().size(), error);
}

std::shared_ptr<KRConnection> KRConnection::connectionToLocalSocketAtURL(const QUrl &url, KRErrorOpt *error)
{
    // A URL that is not a local file gives an empty path here, and so ends as ENOENT.
    return connectionToLocalSocketAtPath(url.toLocalFile(), error);
}

std::shared_ptr<KRConnection> KRConnection::connectionToPeerWithSocketSignature(const KRSocketSignature &signature,
                                                                                KRErrorOpt *error)
{
    return create(signature, error);
}

std::shared_ptr<KRConnection> KRConnection::create(const KRSocketSignature &signature, KRErrorOpt *error)
{
    sockaddr_storage storage;
    std::memset(&storage, 0, sizeof storage);
    // The copy is cut to the size of storage, so a longer address cannot run past it; after a
    // shorter one the zeros set above remain and terminate the path.
    std::memcpy(&storage, signature.socketAddress().constData(),
                std::min<size_t>(sizeof storage, static_cast<size_t>(signature.socketAddress().size())));
    if (signature.protocolFamily() == AF_UNIX) {
        const char *path = reinterpret_cast<const sockaddr_un &>(storage).sun_path;
        const size_t length = strnlen(path, KRSocketSignature::kMaxLocalPathLength + 1);
        // The scan stops one past the maximum, so any overlong path shows up as maximum + 1. A
        // name that begins with a zero byte counts as empty and is refused with ENOENT.
        if (length == 0 || length > size_t(KRSocketSignature::kMaxLocalPathLength)) {
            setError(error, KRError::posix(KRErrorPOSIXBase + (length ? ENAMETOOLONG : ENOENT)));
            return nullptr;
        }
    }

    // Both flags are set as the socket is made: connect then does not block, and no child process
    // started in between can inherit the descriptor.
    const int fd = ::socket(signature.protocolFamily(), signature.socketType() | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            signature.protocol());
    if (fd < 0) {
        setError(error, KRError::posix(errno));
        return nullptr;
    }
    // The handle owns the descriptor from here on, so the early returns below need no close of
    // their own.
    auto socket = std::make_shared<KRFileHandle>(fd, true);
    int result;
    do
        result = ::connect(fd, reinterpret_cast<const sockaddr *>(&storage),
                           addressLength(storage, signature.protocolFamily()));
    while (result < 0 && errno == EINTR);
    // A connection still in progress reports its outcome to the first read or write.
    if (result < 0 && errno != EINPROGRESS) {
        // errno is read before the return releases the handle, as closing the descriptor could
        // overwrite it.
        setError(error, KRError::posix(errno));
        return nullptr;
    }

    auto rstream = KRRStreamImpl::create(socket);
    auto wstream = rstream ? KRWStreamImpl::create(socket) : nullptr;
    if (!rstream || !wstream) {
        setError(error, KRIOError(KRIOErrorConnectionReset));
        return nullptr; // a half that was made closes as it is released
    }
    return std::make_shared<KRConnection>(std::move(rstream), std::move(wstream));
}

// Wraps an open descriptor without taking it over: the caller's handle decides about closing.
// There is no error output, so pair has to supply its own reason when this gives null.
std::shared_ptr<KRConnection> KRConnection::create(const std::shared_ptr<KRFileHandle> &handle)
{
    if (!handle)
        return nullptr;
    // The streams share a view of the descriptor that never closes it; the
    // handle itself is kept alive as long as either stream.
    auto view = std::make_shared<KRFileHandle>(handle->fileDescriptor(), false);
    auto rstream = KRRStreamImpl::create(view, handle);
    auto wstream = rstream ? KRWStreamImpl::create(view, handle) : nullptr;
    if (!rstream || !wstream)
        return nullptr;
    return std::make_shared<KRConnection>(std::move(rstream), std::move(wstream));
}

// Either stream may be null, since the constructor takes what it is given.
void KRConnection::close()
{
    if (m_RStream)
        m_RStream->close();
    if (m_WStream)
        m_WStream->close();
}

KRConnectionPair::KRConnectionPair(std::array<std::shared_ptr<KRFileHandle>, 2> handles,
                                   std::array<std::shared_ptr<KRConnection>, 2> connections)
    : m_Handles(std::move(handles)), m_Connections(std::move(connections))
{
}

std::shared_ptr<KRConnectionPair> KRConnectionPair::pair(KRErrorOpt *error)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) < 0) {
        setError(error, KRError::posix(errno));
        return nullptr;
    }
    // Both descriptors get an owner before either is wrapped, so if one connection fails, both
    // ends are closed on return.
    std::array<std::shared_ptr<KRFileHandle>, 2> handles{std::make_shared<KRFileHandle>(fds[0], true),
                                                         std::make_shared<KRFileHandle>(fds[1], true)};
    std::array<std::shared_ptr<KRConnection>, 2> connections{KRConnection::create(handles[0]),
                                                             KRConnection::create(handles[1])};
    if (!connections[0] || !connections[1]) {
        setError(error, KRIOError(KRIOErrorConnectionReset));
        return nullptr;
    }
    // The pair keeps the handles next to the connections, whose streams use only views of the
    // descriptors.
    return std::make_shared<KRConnectionPair>(std::move(handles), std::move(connections));
}
