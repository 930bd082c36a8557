/*
 * Drives the admin channel through a real local socket whose far end belongs to the test. What the
 * channel sends is cut into packets and collected in the peer's request list, and what the peer
 * sends back runs the blocks registered on the channel's handlers. Both ends live on the test's
 * event loop, so nothing arrives until a wait lets events run. The peer must be listening before
 * the channel is created, and it can answer only once it has accepted the connection.
 */
#include "KR/configd/KRConfigDAdminConnection.h"
#include "tests/KR/configd/ConfigDTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeWire.h"

#include "schema/update_config.pb.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using namespace KRConfigDTest;
using Request = vk::Admin2ConfigdMessage;
using R = vk::Configd2AdminMessage;

namespace {

// The daemon's side of the admin channel, driven by the test.
class AdminPeer
{
public:
    explicit AdminPeer(const QString &path)
    {
        // On Unix a socket file left at this path would make listen() fail.
        QLocalServer::removeServer(path);
        // The result is not looked at here; SetUp() asks isListening() instead, since a
        // constructor cannot stop the test.
        m_Server.listen(path);
        QObject::connect(&m_Server, &QLocalServer::newConnection, &m_Server, [this] {
            // The server stays the parent of the socket, so the plain pointer needs no delete. It
            // is null until the first connection is taken: wait for a request before calling
            // send() or closeConnection().
            m_Socket = m_Server.nextPendingConnection();
            QObject::connect(m_Socket, &QLocalSocket::readyRead, m_Socket, [this] { read(); });
        });
    }
    bool isListening() const { return m_Server.isListening(); }
    bool waitForRequests(int count)
    {
        // More requests than asked for also end the wait, so a test that needs an exact number
        // checks the size afterwards.
        return KRTest::waitFor([&] { return int(requests.size()) >= count; });
    }
    void send(const R &answer) { m_Socket->write(KRFakeWire::packet(KRFakeWire::serialized(answer))); }
    void closeConnection() { m_Socket->disconnectFromServer(); }

    std::vector<Request> requests;

private:
    void read()
    {
        // One readyRead may bring half a packet or several. The loop takes the complete ones and
        // the tail waits in m_Buffer for the next read.
        m_Buffer += m_Socket->readAll();
        QByteArray payload;
        while (KRFakeWire::takePacket(m_Buffer, &payload) == KRFakeWire::Frame::Packet) {
            Request request;
            // Partial parsing accepts a message whose required fields are unset, so the request
            // can be examined as it came.
            request.ParsePartialFromArray(payload.constData(), int(payload.size()));
            requests.push_back(request);
        }
    }

    QLocalServer m_Server;
    QLocalSocket *m_Socket = nullptr;
    QByteArray m_Buffer;
};

class AdminChannel : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        peer = std::make_unique<AdminPeer>(m_Dir.filePath(QStringLiteral("admin.sock")));
        ASSERT_TRUE(peer->isListening());
        channel = KRConfigDAdminConnection::create(m_Dir.filePath(QStringLiteral("admin.sock")));
        ASSERT_TRUE(channel);
    }
    void TearDown() override
    {
        // The channel goes while its peer still exists, then the peer, and the last drain runs
        // what both left in the event queue.
        channel.reset();
        peer.reset();
        KRTest::drainEvents();
    }

    // Sends a disconnect request and waits until the peer has read it: by
    // then it has read every request sent before. The barrier's request (the
    // channel's first is sent twice) is taken off the peer's list again.
    [[nodiscard]] bool barrier()
    {
        // Only one new request is waited for, so earlier ones should have been read already. If
        // the first newcomer is some other request, the result is false.
        const std::size_t before = peer->requests.size();
        channel->disconnectFromHQ();
        if (!peer->waitForRequests(int(before) + 1))
            return false;
        auto &requests = peer->requests;
        const auto isBarrier = [](const Request &request) { return request.tag() == Request::DISCONNECT_FROM_HQ_REQUEST; };
        // The search starts at the old size, so a disconnect request sent by the test itself is
        // neither mistaken for the barrier nor erased.
        if (!std::any_of(requests.begin() + qsizetype(before), requests.end(), isBarrier))
            return false;
        requests.erase(std::remove_if(requests.begin() + qsizetype(before), requests.end(), isBarrier), requests.end());
        return true;
    }

    QTemporaryDir m_Dir;
    std::unique_ptr<AdminPeer> peer;
    std::shared_ptr<KRConfigDAdminConnection> channel;
};


TEST_F(AdminChannel, RequestsOnTheWireFirstOneTwice)
{
    KRTest::LogCapture log(KRLogLevelDebug);
    vk::AppConfig update;
    update.set_app(vk::APP_UPDATE);
    // Touching the extension makes it present though empty, which HasExtension() checks on the
    // peer's side.
    update.MutableExtension(vk::update_config);
    vk::HQConnection hq;
    hq.set_server("hq.example");

    channel->requestAuthTokenForPid(77);
    channel->requestAuthToken();
    channel->setConfig(&update);
    channel->connectToHqUsingData(&hq);
    channel->disconnectFromHQ();
    channel->rollbackUpdate();
    // Six calls make seven packets because the first goes out twice. The barrier then shows that
    // no eighth was sent.
    ASSERT_TRUE(peer->waitForRequests(7));
    ASSERT_TRUE(barrier());
    const auto &requests = peer->requests;
    ASSERT_EQ(requests.size(), 7u);
    // The first two 130s are the request for pid 77 and its repeat, the third is
    // requestAuthToken(); the other four follow in call order.
    const int tags[] = {130, 130, 130, 23, 80, 81, 90};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].tag(), tags[i]) << i;
        EXPECT_FALSE(requests[i].has_token()) << i;
    }
    for (int i : {0, 1}) {
        EXPECT_EQ(requests[i].origin(), vk::APP_COMMAND_LINE_TOOL);
        EXPECT_EQ(requests[i].pid(), 77u);
    }
    EXPECT_EQ(requests[2].origin(), vk::APP_COMMAND_LINE_TOOL);
    EXPECT_EQ(requests[2].pid(), quint32(QCoreApplication::applicationPid()));
    EXPECT_EQ(requests[3].config().app(), vk::APP_UPDATE);
    EXPECT_TRUE(requests[3].config().HasExtension(vk::update_config));
    EXPECT_EQ(requests[4].hq_data().server(), "hq.example");
    // The log counts requests, not packets: three token packets reached the peer, but only two
    // lines are written.
    EXPECT_EQ(log.count(QStringLiteral("[DEBUG]"), QStringLiteral("Sended message: GET_TOKEN_REQUEST")), 2);
    EXPECT_EQ(log.count(QStringLiteral("[DEBUG]"), QStringLiteral("Sended message: ROLLBACK_UPDATE_REQUEST")), 1);
}

TEST_F(AdminChannel, AnswersCompleteTheirHandlersAfterTheDroppedFirstPacket)
{
    KRTest::LogCapture log(KRLogLevelDebug);
    std::vector<QString> calls;
    // A failure is noted as the name, an exclamation mark and the code, so one string shows both
    // which block ran and how it ended.
    auto note = [&](const QString &name, const KRErrorOpt &error) {
        calls.push_back(name + (error ? QStringLiteral("!%1").arg(error->code()) : QString()));
    };
    channel->handler<KRRequestTokenHandler>(R::GET_TOKEN_RESPONSE)
        ->registerProcessingBlock([&](const std::optional<QByteArray> &token, const KRErrorOpt &e) {
            note(QStringLiteral("token:") + QString::fromLatin1(token.value_or("-")), e);
        });
    channel->handler<KRSetConfigAnyHandler>(R::SET_CONFIG_RESPONSE)
        ->registerProcessingBlock([&](const KRErrorOpt &e) { note("update", e); }, vk::APP_UPDATE);
    // Both blocks sit on the same handler and differ by application. The answer below names
    // APP_UPDATE, so this one stays pending until the connection closes.
    channel->handler<KRSetConfigAnyHandler>(R::SET_CONFIG_RESPONSE)
        ->registerProcessingBlock([&](const KRErrorOpt &e) { note("root", e); }, vk::APP_CONFIGD);
    channel->handler<KRRollbackUpdateHandler>(R::ROLLBACK_UPDATE_RESPONSE)
        ->registerProcessingBlock([&](const std::optional<QDateTime> &time, const KRErrorOpt &e) {
            note(QStringLiteral("rollback:") + (time ? time->toString(Qt::ISODate) : QStringLiteral("-")), e);
        });
    channel->requestAuthToken();
    // Two packets are the request and its repeat. Having them also means that the peer has a
    // socket to answer on.
    ASSERT_TRUE(peer->waitForRequests(2));

    R token = adminAnswer(R::GET_TOKEN_RESPONSE);
    token.set_token("first");
    peer->send(token); // dropped
    token.set_token("second");
    peer->send(token);
    R set = withError(adminAnswer(R::SET_CONFIG_RESPONSE), vk::EC_BAD_CONFIG);
    set.set_app(vk::APP_UPDATE);
    peer->send(set);
    R rollback = adminAnswer(R::ROLLBACK_UPDATE_RESPONSE);
    // 86400 seconds is one day after the epoch, hence 1970-01-02T00:00:00Z below.
    rollback.set_timestamp(86400);
    peer->send(rollback);
    ASSERT_TRUE(KRTest::waitFor([&] { return calls.size() == 3; }));
    // Gives a surplus call the chance to show up before the exact comparison.
    KRTest::drainEvents();
    EXPECT_EQ(calls, (std::vector<QString>{"token:second", "update!102", "rollback:1970-01-02T00:00:00Z"}));
    EXPECT_EQ(log.count(QStringLiteral("[DEBUG]"), QStringLiteral("Recived message: GET_TOKEN_RESPONSE")), 1);

    // A receive failure completes what is still pending with its error.
    channel->handler<KRErrorHandler>(R::CONNECT_TO_HQ_RESPONSE)->registerProcessingBlock([&](const KRErrorOpt &e) { note("hq", e); });
    // The earlier answer used up the first rollback block, so a new one is registered to have
    // something pending.
    channel->handler<KRRollbackUpdateHandler>(R::ROLLBACK_UPDATE_RESPONSE)
        ->registerProcessingBlock([&](const std::optional<QDateTime> &, const KRErrorOpt &e) { note("rollback", e); });
    calls.clear();
    peer->closeConnection();
    ASSERT_TRUE(KRTest::waitFor([&] { return calls.size() == 3; }));
    // The order in which the handlers fail is not part of the check.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<QString>{"hq!2", "rollback!2", "root!2"}));
    EXPECT_FALSE(channel->isOpen());
    EXPECT_TRUE(isIOError(channel->error(), KRIOErrorConnectionReset));
    EXPECT_EQ(log.count(QStringLiteral("[DEBUG]"), QStringLiteral("ipc pipe closed")), 1);
}

TEST_F(AdminChannel, HandlerTable)
{
    std::vector<int> tags;
    for (int tag = 0; tag <= 200; ++tag) {
        if (channel->objectAtIndexedSubscript(tag))
            tags.push_back(tag);
    }
    EXPECT_EQ(tags, (std::vector<int>{23, 80, 81, 90, 130}));
    // The table above shows only that a handler exists; the typed lookups check its class as well.
    EXPECT_TRUE(channel->handler<KRSetConfigAnyHandler>(23));
    EXPECT_TRUE(channel->handler<KRErrorHandler>(80));
    EXPECT_TRUE(channel->handler<KRErrorHandler>(81));
    EXPECT_TRUE(channel->handler<KRRollbackUpdateHandler>(90));
    EXPECT_TRUE(channel->handler<KRRequestTokenHandler>(130));
    // Both tags use the same handler class, so separate objects are needed to keep a connect
    // answer from completing a disconnect.
    EXPECT_NE(channel->objectAtIndexedSubscript(80), channel->objectAtIndexedSubscript(81));
    // Nothing is sent at creation.
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(peer->requests.empty());
}

} // namespace
