/*
 * Carries one protobuf request and its reply over a local stream socket to the agent. exchange()
 * is the whole path: connect() opens the socket and checks who listens, transact() writes the
 * framed request and reads packets until the matching reply comes, and the socket is closed again.
 * The descriptors are non-blocking, so waiting happens in poll(), measured against one deadline
 * for the whole transaction. Each exchange has a connection of its own; what calls share is the
 * settings, kept behind a mutex.
 */
#include "KR/agent/KRAgentSocket.h"

#include "base/KRLog.h"
#include "KR/io/KRPacket.h"
#include "KR/io/KRSocketSignature.h"
#include "platform/KRAuthority.h"
#include "schema/agent_ipc.pb.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

const QString KRVelkaAgentDefaultSocketPath = QStringLiteral("/run/velka/agent.sock");

namespace {

QMutex g_settingsLock;
// Built on the first call instead of during static initialization. The reference is to the shared
// object itself, so callers hold g_settingsLock while they use it.
KRVelkaAgentSettings &sharedSettings()
{
    static KRVelkaAgentSettings settings;
    return settings;
}


KRError posixError(int errnum)
{
    return KRError::posix(KRErrorPOSIXBase + errnum);
}

void closeQuietly(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// Turns the deadline into poll()'s timeout: -1 waits without limit, a passed deadline gives 0
// (look once, don't wait), and a longer time than an int holds is cut to 2147483647 ms, about 24
// days.
int remainingMs(const QDeadlineTimer &deadline)
{
    if (deadline.isForever())
        return -1;
    const qint64 ms = deadline.remainingTime();
    return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

// Waits for an event on fd; false with *error on timeout or failure.
bool waitFor(int fd, short events, const QDeadlineTimer &deadline, KRErrorOpt *error)
{
    for (;;) {
        // The remaining time is computed anew on each round, so signals that interrupt poll()
        // don't lengthen the wait.
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remainingMs(deadline));
        // Also true for a hangup or a socket error; the transfer tried next then finds out which.
        if (n > 0)
            return true;
        if (n == 0) {
            *error = posixError(ETIMEDOUT);
            return false;
        }
        if (errno != EINTR) {
            *error = posixError(errno);
            return false;
        }
    }
}

// Sends or receives all size bytes through transfer, waiting for the
// descriptor (events) while it would block, until the deadline. An end or any
// other failure resets the connection.
template <class Bytes, class Transfer>
bool transferAll(int fd, Bytes bytes, size_t size, short events, const QDeadlineTimer &deadline, KRErrorOpt *error,
                 Transfer transfer)
{
    // Tries the transfer first and polls only when it would block, so even a passed deadline lets
    // through what the socket takes at once. For 10 bytes where recv() yields 4 and then EAGAIN,
    // it waits and goes on with the 6 left. A size of 0, as for an empty payload, succeeds without
    // touching the descriptor.
    while (size > 0) {
        const ssize_t n = transfer(fd, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, events, deadline, error))
                return false;
            continue;
        }
        *error = KRIOError(KRIOErrorConnectionReset);
        return false;
    }
    return true;
}

bool writeAll(int fd, const char *bytes, size_t size, const QDeadlineTimer &deadline, KRErrorOpt *error)
{
    // Without MSG_NOSIGNAL, writing to a connection the agent has closed would raise SIGPIPE,
    // which by default ends the process, instead of returning an error.
    return transferAll(fd, bytes, size, POLLOUT, deadline, error,
                       [](int fd, const char *bytes, size_t size) { return ::send(fd, bytes, size, MSG_NOSIGNAL); });
}

bool readAll(int fd, char *bytes, size_t size, const QDeadlineTimer &deadline, KRErrorOpt *error)
{
    return transferAll(fd, bytes, size, POLLIN, deadline, error,
                       [](int fd, char *bytes, size_t size) { return ::recv(fd, bytes, size, 0); });
}

} // namespace

KRVelkaAgentSettings KRVelkaAgentSettings::shared()
{
    QMutexLocker locker(&g_settingsLock);
    // Returns a copy made under the lock, so a later setShared() doesn't change settings a caller
    // already holds.
    return sharedSettings();
}

void KRVelkaAgentSettings::setShared(const KRVelkaAgentSettings &settings)
{
    QMutexLocker locker(&g_settingsLock);
    sharedSettings() = settings;
}

namespace KRAgentSocket {

Result connect(const KRVelkaAgentSettings &settings, int *fd, KRErrorOpt *error)
{
    *fd = -1;
    const QByteArray path = QFile::encodeName(settings.socketPath);
    // A NUL inside the path would end it early for the kernel, which would then look up a
    // different socket name.
    if (path.isEmpty() || path.size() > KRSocketSignature::kMaxLocalPathLength || path.contains('\0')) {
        *error = posixError(ENAMETOOLONG);
        return NoSocket;
    }
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *error = posixError(errno);
        return NoSocket;
    }
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    int rc;
    do {
        rc = ::connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        // A local socket connects at once or not at all (EAGAIN: backlog full).
        *error = posixError(errno);
        closeQuietly(s);
        return Failed;
    }
    KRAgentPeer peer;
    // peerOf() also fails when the credentials have an unexpected size, which sets no errno;
    // EPROTO stands in when errno is 0.
    if (!peerOf(s, &peer)) {
        *error = posixError(errno ? errno : EPROTO);
        closeQuietly(s);
        return Failed;
    }
    // Checked before a byte is written, so a request that carries a password doesn't reach another
    // user's process. With the default peerUid 0, a listener running as uid 1000 is refused here.
    if (peer.uid != settings.peerUid) {
        KR_LOG_ERROR(QStringLiteral("Refused the agent at %1: it runs as uid %2, expected %3")
                         .arg(settings.socketPath).arg(peer.uid).arg(settings.peerUid));
        // Not ECONNREFUSED: someone listens there, it is refused.
        *error = posixError(EPERM);
        closeQuietly(s);
        return Failed;
    }
    *fd = s;
    return Connected;
}

bool peerOf(int fd, KRAgentPeer *peer)
{
    // The kernel recorded these when the peer started listening or connected, so they don't follow
    // a later change of its user id.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return false;
    peer->pid = credentials.pid;
    peer->uid = credentials.uid;
    peer->gid = credentials.gid;
    return true;
}

// Writes the request and reads up to its reply on a connected socket.
static KRErrorOpt transact(int fd, const vk::AgentRequest &request, vk::AgentMessage *reply, const QDeadlineTimer &deadline)
{
    // Room for the header comes first, because the size is known only after serializing; header
    // and payload then go out, and are wiped, as one buffer.
    std::string packet(KRPacketHeaderSize, '\0');
    const bool encoded = request.AppendPartialToString(&packet);
    const quint64 size = packet.size() - KRPacketHeaderSize;
    if (!encoded || packet.size() >= KRPacketSizeLimit) {
        wipe(packet);
        return KRIOError(encoded ? KRIOErrorMessageTooLong : KRIOErrorBadMessage);
    }
    // Little-endian payload size, without the header: 300 bytes (0x12c) give 2c 01 00 00.
    for (int i = 0; i < KRPacketHeaderSize; ++i)
        packet[static_cast<size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xff);
    KRErrorOpt error;
    const bool sent = writeAll(fd, packet.data(), packet.size(), deadline, &error);
    wipe(packet);
    if (!sent)
        return error;

    // Skip anything that is not the reply (progress messages).
    for (;;) {
        unsigned char header[KRPacketHeaderSize];
        if (!readAll(fd, reinterpret_cast<char *>(header), sizeof header, deadline, &error))
            return error;
        const quint64 length = quint64(header[0]) | quint64(header[1]) << 8 | quint64(header[2]) << 16 |
                               quint64(header[3]) << 24;
        // Tested before the payload is allocated, so a header of ff ff ff ff is turned down
        // instead of asking for 4 GB. The sum is 64-bit and can't wrap.
        if (length + KRPacketHeaderSize >= KRPacketSizeLimit)
            return KRIOError(KRIOErrorMessageTooLong);
        std::string payload(length, '\0');
        if (!readAll(fd, payload.data(), payload.size(), deadline, &error))
            return error;
        reply->Clear();
        if (!reply->ParsePartialFromString(payload))
            return KRIOError(KRIOErrorBadMessage);
        // The serial ties the reply to this request. Skipped messages don't renew the deadline, so
        // an agent that sends nothing but progress still times out. After an error, reply may hold
        // such a message or a half-parsed one.
        if (reply->has_tag() && reply->tag() == vk::AgentMessage::REPLY && reply->serial() == request.serial())
            return std::nullopt;
    }
}

KRErrorOpt exchange(const KRVelkaAgentSettings &settings, const vk::AgentRequest &request,
                    vk::AgentMessage *reply, int timeoutMs, KRAuthorityCancellation *cancellation)
{
    const auto cancelled = [cancellation] { return cancellation && cancellation->isCancelled(); };
    // Already cancelled: no connection is opened at all.
    if (cancelled())
        return KRIOError(KRIOErrorCancelled);
    int fd = -1;
    KRErrorOpt error;
    if (connect(settings, &fd, &error) != Connected)
        return error;
    // The time starts after connecting. A timeout of 0 still sends what the socket accepts at
    // once, then fails with ETIMEDOUT unless the reply is already there.
    const QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    {
        // Cancelled from now on, the socket is shut: what waits ends, and
        // a request not written yet never is.
        KRAuthorityCancellation::Waker waker(cancellation, [fd] { ::shutdown(fd, SHUT_RDWR); });
        // Asked again, since cancellation may have come while connecting, before the waker
        // existed.
        error = cancelled() ? KRIOError(KRIOErrorCancelled) : transact(fd, request, reply, deadline);
    }
    // A shut socket looks like a reset connection to transact(), so the error is renamed here. A
    // reply that was read completely stays a success even if cancellation came meanwhile.
    if (error && cancelled())
        error = KRIOError(KRIOErrorCancelled);
    // Closed after the waker's scope has ended: its lambda holds the bare number, which the system
    // may give to another file once it is closed.
    closeQuietly(fd);
    return error;
}

KRErrorOpt errorOf(const vk::AgentMessage &message)
{
    if (!message.has_error())
        return std::nullopt;
    const vk::AgentError &e = message.error();
    if (e.has_description())
        return KRError(QString::fromStdString(e.domain()), e.code(), QString::fromStdString(e.description()));
    return KRError(QString::fromStdString(e.domain()), e.code());
}

void setError(vk::AgentMessage *message, const KRError &error)
{
    // Domain, code and text cross the socket; the error's user info does not. As the description
    // is set each time, errorOf() rebuilds the error with that text.
    vk::AgentError *e = message->mutable_error();
    e->set_domain(error.domain().toStdString());
    e->set_code(error.code());
    e->set_description(error.localizedDescription().toStdString());
}

void wipe(std::string &secret)
{
    // Through a volatile pointer, so that the compiler can't drop writes to a buffer that is
    // emptied right after.
    volatile char *p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
    secret.clear();
}

void wipe(QByteArray &secret)
{
    if (!secret.isEmpty()) {
        volatile char *p = secret.data(); // detaches: wipes our copy only
        for (qsizetype i = 0; i < secret.size(); ++i)
            p[i] = 0;
    }
    secret.clear();
}

} // namespace KRAgentSocket
