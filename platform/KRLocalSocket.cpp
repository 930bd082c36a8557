#include "platform/KRLocalSocket.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The address of path; false (errno ENAMETOOLONG) when it does not fit.
bool localSocketAddress(const QString &path, sockaddr_un *address)
{
    const QByteArray native = QFile::encodeName(path);
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (native.isEmpty() || size_t(native.size()) >= sizeof address->sun_path) {
        errno = native.isEmpty() ? ENOENT : ENAMETOOLONG;
        return false;
    }
    std::memcpy(address->sun_path, native.constData(), size_t(native.size()));
    return true;
}

// A new socket and the address of path; -1 when the path does not fit or
// no socket is given.
int newLocalSocket(const QString &path, sockaddr_un *address)
{
    if (!localSocketAddress(path, address))
        return -1;
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// Closes fd keeping errno, and gives -1.
int failClosing(int fd)
{
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

} // namespace

namespace KR {

int connectLocalSocket(const QString &path)
{
    sockaddr_un address;
    const int fd = newLocalSocket(path, &address);
    if (fd < 0)
        return -1;
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? fd : failClosing(fd);
}

int listenLocalSocket(const QString &path, int backlog)
{
    sockaddr_un address;
    const int fd = newLocalSocket(path, &address);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return failClosing(fd);
    // Nobody can connect before listen(): the mode is right before anyone can.
    if (::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd, backlog) != 0) {
        const int error = errno;
        ::unlink(address.sun_path);
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int acceptLocalSocket(int server)
{
    int fd;
    do {
        fd = ::accept4(server, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

qint64 localSocketPeerUser(int fd)
{
    struct ucred credentials = {};
    socklen_t size = sizeof credentials;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return -1;
    return qint64(credentials.uid);
}

ssize_t sendLocalSocket(int fd, const char *data, size_t size)
{
    ssize_t written;
    do {
        written = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (written < 0 && errno == EINTR);
    return written;
}

} // namespace KR
