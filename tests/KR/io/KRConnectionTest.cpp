/*
 * Checks how a local socket path becomes an address, how a connection is made from it, and how
 * failures are reported. The connecting tests run both ends on one thread: a Listener built on
 * plain system calls plays the server, while the connection's reads and writes complete through
 * the event loop, which waitFor turns. Paths around the length limit get special care, since a
 * path cut to fit would name another socket. The last test covers the I/O error codes that the
 * streams report, their texts and their domain.
 */
#include "KR/io/KRConnection.h"
#include "KR/io/KRFileHandle.h"
#include "KR/io/KRSocketSignature.h"
#include "tests/KR/io/IOTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace KRIOTest;

namespace {

// A listening local socket at a path (plain system calls).
class Listener
{
public:
    // Binds and listens in one go, and isBound() tells whether both worked; tests assert it before
    // connecting. The address starts zeroed, so the path copied in is followed by a NUL. The
    // socket is non-blocking, which lets acceptNow() return -1 at once when nobody has connected.
    explicit Listener(const QByteArray &path)
    {
        m_Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        m_Bound = ::bind(m_Fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(m_Fd, 4) == 0;
    }
    // Closes the descriptor but leaves the socket file in place. The stale path case depends on
    // that: a file that exists with nobody listening gives ECONNREFUSED, where a missing one gives
    // ENOENT.
    ~Listener() { ::close(m_Fd); }
    bool isBound() const { return m_Bound; }
    // An accepted connection, or -1 when none is waiting.
    int acceptNow() const { return ::accept4(m_Fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); }

private:
    int m_Fd = -1;
    bool m_Bound = false;
};

// The length counts UTF-8 bytes and includes the directory, since the address limit is in bytes.
// Each added letter is one byte, so the loop stops exactly at the length; a directory already as
// long as that comes back with just the slash added.
QString pathOfLength(const QString &dir, int length)
{
    QString path = dir + QLatin1Char('/');
    while (path.toUtf8().size() < length)
        path += QLatin1Char('s');
    return path;
}

TEST(KRSocketSignature, LocalAddressHoldsThePathAndZerosAndRefusesWhatDoesNotFit)
{
    struct Case
    {
        int length;
        bool accepted;
    };
    // 103 and 104 stand on either side of the limit: 103 bytes and a closing NUL make 104. That is
    // stricter than the 108 bytes Linux has for a socket path, so a path of 104 is refused here
    // although the system call could take it.
    for (const Case c : {Case{1, true}, Case{60, true}, Case{103, true}, Case{104, false}, Case{150, false}}) {
        SCOPED_TRACE(c.length);
        const QString path = QString(c.length, QLatin1Char('p'));
        KRErrorOpt error;
        const auto signature = KRSocketSignature::create(path, &error);
        ASSERT_EQ(signature.has_value(), c.accepted);
        if (!c.accepted) {
            ASSERT_TRUE(error);
            // A path refused before any system call carries the errno on top of KRErrorPOSIXBase.
            // Failures of the connect itself, checked further down, carry the bare errno.
            EXPECT_EQ(error->code(), KRErrorPOSIXBase + ENAMETOOLONG);
            continue;
        }
        EXPECT_EQ(signature->protocolFamily(), 1);
        EXPECT_EQ(signature->socketType(), 1);
        EXPECT_EQ(signature->protocol(), 0);
        const QByteArray address = signature->socketAddress();
        ASSERT_EQ(address.size(), 128);
        // Copied out rather than read through a cast pointer, as the byte array promises no
        // alignment for the type.
        sa_family_t family;
        std::memcpy(&family, address.constData(), sizeof family);
        EXPECT_EQ(family, AF_UNIX);
        EXPECT_EQ(address.mid(2, c.length), path.toUtf8());
        // Everything after the path must be zero, with no leftover bytes: for a path of 60 that is
        // 128 - 2 - 60 = 66 zeros.
        EXPECT_EQ(address.mid(2 + c.length), QByteArray(128 - 2 - c.length, '\0'));
    }
}

TEST(KRSocketSignature, PathWithANulByteIsRefusedAndUrlsGiveTheirPath)
{
    KRErrorOpt error;
    // A QString can hold a NUL, but a socket path ends at the first one, so accepting this would
    // quietly name /tmp/a.
    EXPECT_FALSE(KRSocketSignature::create(QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral("b"), &error));
    ASSERT_TRUE(error);

    const auto fromUrl = KRSocketSignature::create(QUrl::fromLocalFile(QStringLiteral("/run/velka/sock")));
    const auto fromPath = KRSocketSignature::create(QStringLiteral("/run/velka/sock"));
    ASSERT_TRUE(fromUrl && fromPath);
    EXPECT_EQ(fromUrl->socketAddress(), fromPath->socketAddress());

    const QVariantMap properties = fromPath->properties();
    EXPECT_EQ(properties.value(QStringLiteral("ProtocolFamily")).toInt(), 1);
    EXPECT_EQ(properties.value(QStringLiteral("SocketType")).toInt(), 1);
    EXPECT_EQ(properties.value(QStringLiteral("Protocol")).toInt(), 0);
    EXPECT_EQ(properties.value(QStringLiteral("SocketAddress")).toByteArray(), fromPath->socketAddress());
}

class KRConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Runs completions that are still posted while the fixture and its directory exist, so that
    // none of them spills into the next test.
    void TearDown() override { KRTest::drainEvents(); }

    QTemporaryDir dir;
};

TEST_F(KRConnectionTest, ConnectsToALocalSocketAndTalksBothWays)
{
    const QString path = dir.filePath(QStringLiteral("public.sock"));
    Listener listener(path.toUtf8());
    ASSERT_TRUE(listener.isBound());

    KRErrorOpt error;
    auto connection = KRConnection::connectionToLocalSocketAtPath(path, &error);
    ASSERT_TRUE(connection) << qPrintable(error ? error->description() : QString());
    // The connect above succeeded before this accept, because the kernel queues it on the
    // listening socket. That is why one thread can play both sides.
    const int server = listener.acceptNow();
    ASSERT_GE(server, 0);

    auto written = std::make_shared<Outcome>();
    connection->wstream()->asyncWrite("hello", recordWrite(written));
    auto read = std::make_shared<Outcome>();
    // Started before the server has sent anything, so it stays pending while the write goes out:
    // the two directions must not wait for each other.
    connection->rstream()->asyncRead(std::make_shared<QByteArray>(), recordRead(read));
    ASSERT_TRUE(KRTest::waitFor([&] { return written->done(); }));
    EXPECT_FALSE(written->error);
    char buffer[16] = {};
    // Peeking leaves the bytes in the socket, so the condition can be tried again until all five
    // are there; the plain recv after it then takes them in one piece.
    ASSERT_TRUE(KRTest::waitFor([&] { return ::recv(server, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT) == 5; }));
    EXPECT_EQ(::recv(server, buffer, sizeof buffer, 0), 5);
    EXPECT_EQ(QByteArray(buffer, 5), QByteArray("hello"));

    ASSERT_EQ(::send(server, "back", 4, MSG_NOSIGNAL), 4);
    ASSERT_TRUE(KRTest::waitFor([&] { return read->done(); }));
    EXPECT_EQ(read->data, QByteArray("back"));

    // Closing both halves closes the socket: the server sees the end.
    connection->close();
    // A result of 0 is the end of the stream. While the connection is still open and idle, recv
    // gives -1 instead, and the wait goes on.
    ASSERT_TRUE(KRTest::waitFor([&] { return ::recv(server, buffer, 1, MSG_DONTWAIT) == 0; }));
    ::close(server);
}

TEST_F(KRConnectionTest, UnreachableOrRefusedPathsGiveNoConnectionAndAnError)
{
    const QString missing = dir.filePath(QStringLiteral("missing.sock"));
    const QString stale = dir.filePath(QStringLiteral("stale.sock"));
    { Listener gone(stale.toUtf8()); } // the file stays, nobody listens

    struct Case
    {
        QString path;
        qint64 code;
    };
    for (const Case &c : {Case{missing, ENOENT}, Case{stale, ECONNREFUSED},
                          Case{pathOfLength(dir.path(), 104), KRErrorPOSIXBase + ENAMETOOLONG}}) {
        SCOPED_TRACE(qPrintable(c.path));
        KRErrorOpt error;
        EXPECT_FALSE(KRConnection::connectionToLocalSocketAtPath(c.path, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), c.code);
    }
    // Called without an error pointer, which must be optional. An empty path and an empty URL give
    // no connection, like the paths above.
    EXPECT_FALSE(KRConnection::connectionToLocalSocketAtPath(QString()));
    EXPECT_FALSE(KRConnection::connectionToLocalSocketAtURL(QUrl()));
}

// A path that does not fit must not reach the socket its first 103 bytes name.
TEST_F(KRConnectionTest, TooLongPathNeverConnectsToTheCutPath)
{
    const QString cut = pathOfLength(dir.path(), 103);
    Listener listener(cut.toUtf8());
    ASSERT_TRUE(listener.isBound());

    KRTest::LogCapture log(KRLogLevelError);
    KRErrorOpt error;
    EXPECT_FALSE(KRConnection::connectionToLocalSocketAtPath(cut + QStringLiteral("-and-more"), &error));
    ASSERT_TRUE(error);
    // Nothing is waiting on the listener. A path cut to 103 bytes would have connected to it and
    // shown up here as a valid descriptor.
    EXPECT_EQ(listener.acceptNow(), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("refused")));

    // The counterpart: the same 103 bytes alone do connect, so the refusal above came from the
    // length and not from a listener that did not work.
    auto exact = KRConnection::connectionToLocalSocketAtPath(cut);
    ASSERT_TRUE(exact);
    const int server = listener.acceptNow();
    EXPECT_GE(server, 0);
    ::close(server);
}

TEST_F(KRConnectionTest, PairConnectsItsTwoEndsOverItsHandles)
{
    auto pair = KRConnectionPair::pair();
    ASSERT_TRUE(pair);
    for (const auto &handle : pair->handles())
        EXPECT_GE(handle->fileDescriptor(), 0);
    auto [zero, one] = pair->connections();

    auto read = std::make_shared<Outcome>();
    one->rstream()->asyncRead(std::make_shared<QByteArray>(), recordRead(read));
    auto written = std::make_shared<Outcome>();
    zero->wstream()->asyncWrite("ping", recordWrite(written));
    ASSERT_TRUE(KRTest::waitFor([&] { return read->done() && written->done(); }));
    EXPECT_EQ(read->data, QByteArray("ping"));

    auto back = std::make_shared<Outcome>();
    zero->rstream()->asyncRead(std::make_shared<QByteArray>(), recordRead(back));
    // Written with an empty completion: a caller that does not care about the outcome may leave it
    // out.
    one->wstream()->asyncWrite("pong", {});
    ASSERT_TRUE(KRTest::waitFor([&] { return back->done(); }));
    EXPECT_EQ(back->data, QByteArray("pong"));

    // The streams keep the pair's descriptors open; the handles close them.
    one->close();
    // F_GETFD fails on a closed descriptor, so a result of 0 or more shows that closing the
    // connection left the pair's handle open.
    EXPECT_GE(::fcntl(pair->handles()[1]->fileDescriptor(), F_GETFD), 0);
}

TEST_F(KRConnectionTest, ConnectionOverABadDescriptorIsNotReturned)
{
    KRTest::LogCapture log(KRLogLevelError);
    EXPECT_FALSE(KRConnection::create(std::make_shared<KRFileHandle>(-1, false)));
    EXPECT_FALSE(KRConnection::create(std::shared_ptr<KRFileHandle>()));
    EXPECT_TRUE(log.contains(QStringLiteral("Open read stream error")));
}

TEST(KRIOError, CodesCarryTheirDescriptionsAndOtherDomainsAreUnexpected)
{
    struct Case
    {
        quint64 code;
        QString text;
    };
    // The text follows the code's meaning, not its number: 7 has no name among these codes and
    // gets the text of error 0, not that of errno 7.
    for (const Case &c : {Case{KRIOErrorSuccess, QStringLiteral("Success")},
                          Case{KRIOErrorBusy, KRPOSIXErrorText(EBUSY)},
                          Case{KRIOErrorConnectionReset, KRPOSIXErrorText(ECONNRESET)},
                          Case{KRIOErrorCancelled, KRPOSIXErrorText(ECANCELED)},
                          Case{KRIOErrorBadMessage, KRPOSIXErrorText(EBADMSG)},
                          Case{KRIOErrorMessageTooLong, KRPOSIXErrorText(EMSGSIZE)},
                          Case{KRIOErrorUnexpected, QStringLiteral("Unexpected error")},
                          Case{7, KRPOSIXErrorText(0)}}) {
        SCOPED_TRACE(c.code);
        const KRError error = KRIOError(c.code);
        EXPECT_EQ(error.domain(), QStringLiteral("KRIOErrorDomain"));
        EXPECT_EQ(quint64(error.code()), c.code);
        EXPECT_EQ(error.localizedDescription(), c.text);
        EXPECT_EQ(KRIOErrorCodeOf(error), c.code);
    }
    // The same number in the POSIX domain is not an I/O code, so it maps to unexpected instead of
    // busy. No error at all maps to success, which is what Outcome::code() relies on.
    EXPECT_EQ(KRIOErrorCodeOf(KRError::posix(KRIOErrorBusy)), quint64(KRIOErrorUnexpected));
    EXPECT_EQ(KRIOErrorCodeOf(std::nullopt), quint64(KRIOErrorSuccess));
}

} // namespace
