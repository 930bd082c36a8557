// What the fake file checker does beyond answering: automatic actions of a
// scan, what it keeps across a restart, its record signal, the disk list.
#include "tests/KR/scan/FCheckTestSupport.h"

#include "KR/vk/NSError+KRComponent.h"
#include "tests/support/Barrier.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeWire.h"

#include <QLocalSocket>

#include <algorithm>

using namespace FCheckTest;
using FCRequest = fc::ClientMessage;
using FCReply = fc::ServerMessage;

namespace {

using FakeFileCheck = FCheckFixture;

// A client of the file checker that speaks the wire by hand.
class FileCheckPeer
{
public:
    explicit FileCheckPeer(const QString &path)
    {
        QObject::connect(&m_Socket, &QLocalSocket::readyRead, &m_Socket, [this] { read(); });
        m_Socket.connectToServer(path);
        m_Socket.waitForConnected(5000);
    }
    bool isConnected() const { return m_Socket.state() == QLocalSocket::ConnectedState; }
    void send(FCRequest::ClientMessageTag tag, quint32 serial = 0, quint32 threatId = 0)
    {
        FCRequest request;
        request.set_tag(tag);
        if (serial)
            request.set_serial(serial);
        if (threatId)
            request.set_threat_id(threatId);
        m_Socket.write(KRFakeWire::packet(KRFakeWire::serialized(request)));
        m_Socket.flush();
    }
    // The tags received, in order.
    QList<int> tags() const
    {
        QList<int> found;
        for (const FCReply &reply : replies)
            found << int(reply.tag());
        return found;
    }
    const FCReply *first(int tag) const
    {
        const auto found = std::find_if(replies.begin(), replies.end(), [tag](const FCReply &reply) { return reply.tag() == tag; });
        return found == replies.end() ? nullptr : &*found;
    }

    QList<FCReply> replies;

private:
    void read()
    {
        m_Buffer += m_Socket.readAll();
        QByteArray payload;
        while (KRFakeWire::takePacket(m_Buffer, &payload) == KRFakeWire::Frame::Packet) {
            FCReply reply;
            reply.ParsePartialFromArray(payload.constData(), int(payload.size()));
            replies << reply;
        }
    }

    QLocalSocket m_Socket;
    QByteArray m_Buffer;
};

} // namespace

TEST_F(FakeFileCheck, AppliesTheScansAutomaticActionsAndKeepsItsRecordsAcrossARestart)
{
    int recorded = 0;
    auto recordSlot = m_FCheck->recordSignal().subscribe([&recorded] { ++recorded; });
    auto connection = connect();
    auto threats = connection->threatRegistry();
    auto quarantine = connection->quarantine();
    subscribe(connection);

    const vk::FileThreat virus = KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/virus"));
    const vk::FileThreat adware =
        KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/ads"), QStringLiteral("Adware.Fake"), vk::SE_ADWARE);
    KRFakeScanScript script;
    script.steps << KRFakeScanStep::found({virus, adware});
    m_FCheck->queueScanScript(script);
    // Infections are cured, the rest quarantined, incurable ones quarantined.
    m_FCheck->setActionResult(FCRequest::CURE_THREAT_REQUEST, vk::EC_CAN_NOT_BE_CURED);
    KRScanRequest request;
    request.setPaths({QStringLiteral("/tmp")});
    request.setSettings(KRScanSettings::defaultScanSettings());
    auto process = connection->scan(request);
    ASSERT_TRUE(KRTest::waitFor([&] { return process->isFinished(); }));
    EXPECT_TRUE(process->error()->is(KRVKErrorDomain, vk::EC_OK));
    ASSERT_TRUE(KRTest::waitFor([&] { return threats->count() == 2 && quarantine->count() == 2; }));
    for (const KRFileThreatPtr &record : threats->allThreats()) {
        EXPECT_TRUE(record->isInFinalState()) << record->path().value_or(QString());
        EXPECT_EQ(record->lastAction(), unsigned(KRActionQuarantine));
    }
    const auto kept = m_FCheck->threats();
    ASSERT_EQ(kept.size(), 2);
    const auto &history = kept.first().report().object() == "/tmp/virus" ? kept.first().history() : kept.last().history();
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history.Get(0).action(), vk::FILE_ACTION_CURE);
    EXPECT_EQ(history.Get(0).result(), vk::EC_CAN_NOT_BE_CURED);
    EXPECT_EQ(history.Get(1).action(), vk::FILE_ACTION_QUARANTINE);
    EXPECT_EQ(history.Get(1).result(), vk::EC_OK);

    // Killed and started again: the threats and the quarantine are kept.
    m_FCheck->stop();
    ASSERT_TRUE(KRTest::waitFor([&] { return !connection->isOpen(); }));
    ASSERT_TRUE(m_FCheck->start());
    auto next = connect();
    auto nextThreats = next->threatRegistry();
    auto nextQuarantine = next->quarantine();
    ASSERT_TRUE(KRTest::waitFor([&] { return nextThreats->count() == 2 && nextQuarantine->count() == 2; }));
    EXPECT_EQ(recorded, m_FCheck->records().size());
}

TEST_F(FakeFileCheck, TheBarrierReturnsOnlyOnceEveryPacketSentBeforeItIsRecorded)
{
    QLocalSocket client;
    client.connectToServer(m_FCheck->socketPath());
    ASSERT_TRUE(client.waitForConnected(5000));
    ASSERT_TRUE(KRTest::waitFor([&] { return m_FCheck->connectionCount() == 1; }));
    ASSERT_TRUE(KRTest::wireBarrier(*m_FCheck)) << "nothing sent: returns at once";

    // Three packets in the system's hands, the last one in two parts.
    fc::ClientMessage message;
    message.set_tag(FCRequest::SUBSCRIBE_TO_THREATS);
    const QByteArray packet = KRFakeWire::packet(KRFakeWire::serialized(message));
    client.write(packet + packet + packet.left(3));
    ASSERT_TRUE(client.flush());
    EXPECT_TRUE(m_FCheck->records().isEmpty()) << "not read inside the call";
    EXPECT_FALSE(KRTest::wireBarrier(*m_FCheck, 300)) << "a packet still on the way holds it";
    EXPECT_EQ(m_FCheck->records().size(), 2);
    client.write(packet.mid(3));
    ASSERT_TRUE(client.flush());
    ASSERT_TRUE(KRTest::wireBarrier(*m_FCheck));
    EXPECT_EQ(m_FCheck->records(FCRequest::SUBSCRIBE_TO_THREATS).size(), 3);
}

// The disk list is a question that changes nothing: answered with the
// request's serial; faults apply to it as to every answer.
TEST_F(FakeFileCheck, AnswersTheDiskListWithItsSerialAndChangesNothing)
{
    const quint32 threat = m_FCheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/virus")));
    const auto threatsBefore = m_FCheck->threats();
    FileCheckPeer peer(m_FCheck->socketPath());
    ASSERT_TRUE(peer.isConnected());
    peer.send(FCRequest::ENUMERATE_DISKS_REQUEST, 7);
    ASSERT_TRUE(KRTest::waitFor([&] { return peer.replies.size() == 1; }));
    const FCReply &disks = peer.replies.front();
    EXPECT_EQ(disks.tag(), FCReply::ENUMERATE_DISKS_RESPONSE);
    EXPECT_EQ(disks.serial(), 7u);
    EXPECT_FALSE(disks.has_error());
    ASSERT_GE(disks.disks_size(), 1);
    EXPECT_FALSE(disks.disks(0).dev_path().empty());
    ASSERT_EQ(m_FCheck->threats().size(), threatsBefore.size());
    EXPECT_EQ(m_FCheck->threat(threat)->SerializeAsString(), threatsBefore.front().SerializeAsString());
    EXPECT_TRUE(m_FCheck->quarantineEntries().isEmpty());

    // Dropped by a fault: the list a later subscription brings comes alone.
    m_FCheck->addFault({KRFakeFileCheckFault::Drop, FCReply::ENUMERATE_DISKS_RESPONSE});
    peer.send(FCRequest::ENUMERATE_DISKS_REQUEST, 8);
    peer.send(FCRequest::SUBSCRIBE_TO_QUARANTINE);
    ASSERT_TRUE(KRTest::waitFor([&] { return peer.replies.size() == 2; }));
    EXPECT_EQ(peer.tags(), (QList<int>{FCReply::ENUMERATE_DISKS_RESPONSE, FCReply::QUARANTINE_NOTIFICATION}));
}
