// The logind sleep inhibitor against a small logind of our own on a private
// bus: the lock descriptor it hands out is held exactly while inhibited.
#include "platform/KRLogindSleepInhibitor.h"
#include "tests/platform/sys/PrivateBus.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/login1");

// Answers Inhibit with the write end of a pipe and keeps the read end: the
// lock is released once every copy of the write end is closed.
class LogindObject : public QDBusVirtualObject
{
public:
    // The read ends stay open for the object's whole life, those of released locks too, so that
    // heldCount() can poll each of them at any time.
    ~LogindObject() override
    {
        for (int fd : m_Locks)
            ::close(fd);
    }

    QString introspect(const QString &) const override { return {}; }

    // Qt hands calls on the registered path to this method. A call is recorded before it is
    // refused or granted, so m_Calls counts refused calls too, while m_Locks grows only by granted
    // ones. Returning false tells Qt that the message was not handled.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("Inhibit"))
            return connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        m_Calls << message.arguments();
        if (m_Refuse) {
            return connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                            QStringLiteral("not allowed")));
        }
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        m_Locks << fds[0];
        QDBusMessage reply = message.createReply();
        // QDBusUnixFileDescriptor duplicates the descriptor it is given, so the original must be
        // closed as well: a write end left open in this process would keep the pipe from ever
        // hanging up, and heldCount() would count the lock for ever.
        reply << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
        ::close(fds[1]); // the descriptor object keeps its own copy until sent
        return connection.send(reply);
    }

    // Locks whose every holder is still there.
    int heldCount() const
    {
        int held = 0;
        for (int fd : m_Locks) {
            // Nothing is ever written to the pipes, so poll() with no timeout returns 0 while a
            // write end is open. Once the last one closes it reports POLLHUP, which needs no
            // asking for, and returns 1. With two locks of which one is released, the sum is 1 + 0
            // = 1.
            struct pollfd poller = {fd, POLLIN, 0};
            held += ::poll(&poller, 1, 0) == 0 ? 1 : 0; // a hang-up means released
        }
        return held;
    }

    QList<QVariantList> m_Calls;
    QList<int> m_Locks;
    // Read at each Inhibit call, so a test can switch between refusing and granting while the
    // service runs.
    bool m_Refuse = false;
};

class KRLogindSleepInhibitorTest : public ::testing::Test
{
protected:
    // The connection must be able to pass descriptors, since the lock travels as one. The object
    // is registered before the service name, so a client that finds the name also finds the object
    // behind it.
    void SetUp() override
    {
        if (!PrivateBus::isAvailable())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(bus.start());
        QDBusConnection service = bus.connect(QStringLiteral("kr-logind-service"));
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(service.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
        ASSERT_TRUE(service.registerVirtualObject(kPath, &logind));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));
    }

    // The connection is looked up by its name and outlives the fixture's local handle to it. The
    // object has to be unregistered here, before the members are destroyed, or the connection
    // would still point at a dead logind.
    void TearDown() override { QDBusConnection(QStringLiteral("kr-logind-service")).unregisterObject(kPath); }

    PrivateBus bus;
    LogindObject logind;
};

TEST_F(KRLogindSleepInhibitorTest, HoldsTheIdleLockUntilReleased)
{
    KRLogindSleepInhibitor inhibitor(bus.connect(QStringLiteral("kr-logind-client")));
    int failures = 0;
    const auto id = inhibitor.acquire(QStringLiteral("Velka"), QStringLiteral("A scan runs"),
                                      [&](const QString &) { ++failures; });
    ASSERT_NE(id, 0u);
    // The id is there at once, but the lock counts as held only when the reply with the descriptor
    // has come in, which needs the event loop.
    ASSERT_TRUE(KRTest::waitFor([&] { return inhibitor.heldCount() == 1; }));
    ASSERT_EQ(logind.m_Calls.size(), 1);
    EXPECT_EQ(logind.m_Calls.front(),
              (QVariantList{QStringLiteral("idle"), QStringLiteral("Velka"), QStringLiteral("A scan runs"),
                            QStringLiteral("block")}));
    // The same lock seen from the other side: the inhibitor counts the descriptors it holds,
    // logind the pipes that have not hung up.
    EXPECT_EQ(logind.heldCount(), 1);

    inhibitor.release(id);
    EXPECT_TRUE(KRTest::waitFor([&] { return logind.heldCount() == 0; }));
    inhibitor.release(id); // once only
    EXPECT_EQ(failures, 0);
}

TEST_F(KRLogindSleepInhibitorTest, AReleaseBeforeTheAnswerLetsTheLockGoWhenItArrives)
{
    KRLogindSleepInhibitor inhibitor(bus.connect(QStringLiteral("kr-logind-client")));
    const auto id = inhibitor.acquire(QStringLiteral("Velka"), QStringLiteral("A scan runs"), nullptr);
    inhibitor.release(id);
    // heldCount() is 0 before the call has reached logind as well, so the test first waits for the
    // pipe to exist. Without this the next wait could pass at once and prove nothing.
    ASSERT_TRUE(KRTest::waitFor([&] { return logind.m_Locks.size() == 1; }));
    EXPECT_TRUE(KRTest::waitFor([&] { return logind.heldCount() == 0; }));
    EXPECT_EQ(inhibitor.heldCount(), 0);
}

TEST_F(KRLogindSleepInhibitorTest, ARefusalCallsTheFailureBlockAndAnInhibitorGoneHoldsNothing)
{
    logind.m_Refuse = true;
    QString reason;
    {
        KRLogindSleepInhibitor inhibitor(bus.connect(QStringLiteral("kr-logind-client")));
        EXPECT_NE(inhibitor.acquire(QStringLiteral("Velka"), QStringLiteral("x"),
                                    [&](const QString &text) { reason = text; }),
                  0u);
        // The refusal also arrives as a reply, so the block is called later, from the event loop,
        // with a text that contains the D-Bus error name.
        ASSERT_TRUE(KRTest::waitFor([&] { return !reason.isEmpty(); }));
        EXPECT_TRUE(reason.contains(QStringLiteral("AccessDenied"))) << reason.toStdString();
        EXPECT_EQ(inhibitor.heldCount(), 0);

        // The same inhibitor is used again: an earlier refusal must not keep it from getting a
        // lock.
        logind.m_Refuse = false;
        inhibitor.acquire(QStringLiteral("Velka"), QStringLiteral("x"), nullptr);
        ASSERT_TRUE(KRTest::waitFor([&] { return inhibitor.heldCount() == 1; }));
    }
    // The refused call made no pipe, so the one lock polled here is the granted one, closed by the
    // inhibitor's destructor at the end of the block above.
    EXPECT_TRUE(KRTest::waitFor([&] { return logind.heldCount() == 0; })) << "the inhibitor's end releases its locks";

    // No connection of this name was ever opened, so there is no bus to ask; acquire() says so at
    // once with the id 0, which the other tests rule out for a request under way.
    KRLogindSleepInhibitor offline(QDBusConnection(QStringLiteral("not-connected")));
    EXPECT_EQ(offline.acquire(QStringLiteral("Velka"), QStringLiteral("x"), nullptr), 0u);
}

} // namespace
