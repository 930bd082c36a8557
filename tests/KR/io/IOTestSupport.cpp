/*
 * Supplies callbacks that record how a read, write or plain completion ended, and a connected
 * socket pair with a KRConnection on one end and raw socket calls on the other. The callbacks
 * share ownership of the outcome and count their calls, so a repeated completion can be noticed.
 */
#include "tests/KR/io/IOTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace KRIOTest {

KRRStream::ReadCompletion recordRead(const OutcomePtr &outcome)
{
    return [outcome](const std::shared_ptr<QByteArray> &data, const KRErrorOpt &error) {
        ++outcome->calls;
        // A null pointer and an empty array are recorded alike.
        outcome->data = data ? *data : QByteArray();
        outcome->error = error;
    };
}

KRWStream::WriteCompletion recordWrite(const OutcomePtr &outcome)
{
    return [outcome](const QByteArray &data, const KRErrorOpt &error) {
        ++outcome->calls;
        outcome->data = data;
        outcome->error = error;
    };
}

KRCompletion record(const OutcomePtr &outcome)
{
    return [outcome](const KRErrorOpt &error) {
        ++outcome->calls;
        outcome->error = error;
    };
}

SocketPeer::SocketPeer()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        ADD_FAILURE() << "socketpair failed";
        return;
    }
    m_Peer = fds[1];
    // The first descriptor goes to the connection's file handle; the second stays here and is
    // closed by closePeer.
    m_Connection = KRConnection::create(std::make_shared<KRFileHandle>(fds[0], true));
    EXPECT_TRUE(m_Connection);
}

SocketPeer::~SocketPeer()
{
    // There is no connection if the socket pair could not be made.
    if (m_Connection)
        m_Connection->close();
    closePeer();
}

void SocketPeer::send(const QByteArray &bytes) const
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // May take only part of the bytes, hence the loop. The flag turns a closed far end into an
        // error instead of a signal that would end the process.
        const ssize_t n = ::send(m_Peer, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        ASSERT_GT(n, 0) << "peer send failed, errno " << errno;
        done += n;
    }
}

QByteArray SocketPeer::receiveAvailable() const
{
    QByteArray result;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(m_Peer, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        // Nothing waiting and a closed far end both finish the read, so the result is whatever has
        // arrived by now.
        if (n <= 0)
            return result;
        result.append(buffer, n);
    }
}

void SocketPeer::closePeer()
{
    if (m_Peer >= 0)
        ::close(m_Peer);
    // Keeps a second call, such as the destructor's, from closing a descriptor number already in
    // use again.
    m_Peer = -1;
}

QByteArray bytes(std::initializer_list<unsigned char> values)
{
    QByteArray result;
    for (unsigned char value : values)
        result.append(char(value));
    return result;
}

} // namespace KRIOTest
