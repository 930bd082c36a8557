// KRLocalSocket: stream sockets at a path of the file system (AF_UNIX), as
// plain descriptors: non-blocking and closed on exec. The caller owns the
// descriptor (close it) and watches it with a QSocketNotifier.
//
//   const int fd = KR::connectLocalSocket(path);          // -1 and errno when refused
//   const int server = KR::listenLocalSocket(path, 16);   // only this user may connect
#pragma once

#include <QString>

#include <sys/types.h>

namespace KR {

// A socket connected to the one listening at path; -1 with errno (ENOENT:
// no file, ECONNREFUSED: nobody listens, EAGAIN: its queue is full,
// ENAMETOOLONG: the path does not fit an address).
int connectLocalSocket(const QString &path);
// A socket listening at path (a file there is an error: EADDRINUSE), which
// only this user may connect to (mode 0600, set before it listens); -1 with
// errno.
int listenLocalSocket(const QString &path, int backlog);
// The next waiting connection (non-blocking, closed on exec), or -1 (errno
// EAGAIN when none waits).
int acceptLocalSocket(int server);
// The user the peer of a connected local socket runs as; -1 when unknown.
qint64 localSocketPeerUser(int fd);
// Writes without blocking and without SIGPIPE: the bytes written, or -1
// with errno.
ssize_t sendLocalSocket(int fd, const char *data, size_t size);

} // namespace KR
