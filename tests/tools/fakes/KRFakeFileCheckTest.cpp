// What the fake file checker does beyond answering: automatic actions of a
// scan, the scan's task on what it found, what it keeps across a restart,
// its record signal, the disk list and slow answers.
#include "tests/KR/scan/FCheckTestSupport.h"

#include "KR/vk/NSError+KRComponent.h"
#include "tests/support/Barrier.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WirePeer.h"
#include "tools/fakes/KRFakeWire.h"

#include <QLocalSocket>

#include <algorithm>

using namespace FCheckTest;
using FCRequest = fc::ClientMessage;
using FCReply = fc::ServerMessage;

namespace {

using FakeFileCheck = FCheckFixture;

// A client of the file checker that speaks the wire by hand.
class FileCheckPeer : public KRTest::WirePeer<FCReply>
{
public:
    using WirePeer::WirePeer;
    using WirePeer::send;

    void send(FCRequest::ClientMessageTag tag, quint32 serial = 0, quint32 threatId = 0)
    {
        FCRequest request;
        request.set_tag(tag);
        if (serial)
            request.set_serial(serial);
        if (threatId)
            request.set_threat_id(threatId);
        send(request);
    }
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
    // Each names the scan's task, as the program's records read it too.
    ASSERT_TRUE(process->task());
    for (const vk::FileThreat &threat : kept)
        EXPECT_EQ(threat.task_id(), *process->task());
    for (const KRFileThreatPtr &record : threats->allThreats())
        EXPECT_EQ(record->taskID(), process->task());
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
// request's serial; faults and delays apply to it as to every answer.
TEST_F(FakeFileCheck, AnswersTheDiskListWithItsSerialAndChangesNothing)
{
    const quint32 threat = m_FCheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/virus")));
    const auto threatsBefore = m_FCheck->threats();
    FileCheckPeer peer(m_FCheck->socketPath());
    ASSERT_TRUE(peer.isConnected());
    peer.send(FCRequest::ENUMERATE_DISKS_REQUEST, 7);
    ASSERT_TRUE(KRTest::waitFor([&] { return peer.received.size() == 1; }));
    const FCReply &disks = peer.received.front();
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
    ASSERT_TRUE(KRTest::waitFor([&] { return peer.received.size() == 2; }));
    EXPECT_EQ(peer.tags(), (QList<int>{FCReply::ENUMERATE_DISKS_RESPONSE, FCReply::QUARANTINE_NOTIFICATION}));

    // Late: the threat list asked after it comes first.
    m_FCheck->setAnswerDelay(FCRequest::ENUMERATE_DISKS_REQUEST, 2);
    peer.send(FCRequest::ENUMERATE_DISKS_REQUEST, 9);
    peer.send(FCRequest::SUBSCRIBE_TO_THREATS);
    ASSERT_TRUE(KRTest::waitFor([&] { return peer.received.size() == 3; }));
    EXPECT_EQ(peer.received.last().tag(), FCReply::THREATS_NOTIFICATION);
    m_Clock.advance(2);
    ASSERT_TRUE(KRTest::waitFor([&] { return peer.received.size() == 4; }));
    EXPECT_EQ(peer.received.last().tag(), FCReply::ENUMERATE_DISKS_RESPONSE);
    EXPECT_EQ(peer.received.last().serial(), 9u);
}

// A long cure: its answer and its effect come 150 s late, while a scan runs
// and every other request is answered as usual.
TEST_F(FakeFileCheck, ACureAnsweredLateHoldsUpNeitherTheScanNorTheOtherAnswers)
{
    const quint32 threat = m_FCheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/big.zip")));
    m_FCheck->setAnswerDelay(FCRequest::CURE_THREAT_REQUEST, 150);
    m_FCheck->queueScanScript(manualScript({KRFakeScanStep::progress(10, 4)}));
    FileCheckPeer peer(m_FCheck->socketPath());
    ASSERT_TRUE(peer.isConnected());
    peer.send(FCRequest::SUBSCRIBE_TO_SCAN_INFO);
    peer.send(FCRequest::CURE_THREAT_REQUEST, 5, threat);
    peer.send(FCRequest::START_SCAN_REQUEST, 6);
    ASSERT_TRUE(KRTest::waitFor([&] { return peer.first(FCReply::START_SCAN_RESPONSE); }));
    ASSERT_EQ(m_FCheck->runningTasks().size(), 1);
    ASSERT_TRUE(m_FCheck->advanceScan(m_FCheck->runningTasks().front()));
    peer.send(FCRequest::ENUMERATE_DISKS_REQUEST, 7);
    ASSERT_TRUE(KRTest::waitFor([&] { return peer.first(FCReply::ENUMERATE_DISKS_RESPONSE); }));
    EXPECT_TRUE(peer.first(FCReply::SCAN_INFO_NOTIFICATION)) << "the scan goes on";
    EXPECT_FALSE(peer.first(FCReply::THREATS_OP_RESPONSE));
    EXPECT_EQ(m_FCheck->threat(threat)->history_size(), 0) << "not cured yet";

    m_Clock.advance(149);
    peer.send(FCRequest::ENUMERATE_DISKS_REQUEST, 8);
    ASSERT_TRUE(KRTest::waitFor([&] { return peer.received.last().serial() == 8; }));
    EXPECT_FALSE(peer.first(FCReply::THREATS_OP_RESPONSE));
    m_Clock.advance(1);
    ASSERT_TRUE(KRTest::waitFor([&] { return peer.first(FCReply::THREATS_OP_RESPONSE); }));
    EXPECT_EQ(peer.first(FCReply::THREATS_OP_RESPONSE)->serial(), 5u);
    EXPECT_FALSE(peer.first(FCReply::THREATS_OP_RESPONSE)->has_error());
    ASSERT_EQ(m_FCheck->threat(threat)->history_size(), 1);
    EXPECT_EQ(m_FCheck->threat(threat)->history(0).action(), vk::FILE_ACTION_CURE);
}

// Uniformly slow: every answer, the lists of subscriptions included, comes
// its delay late and in the order asked; a running scan's progress does not
// wait, and a request after the delay is lifted waits its turn.
TEST_F(FakeFileCheck, EveryAnswerComesLateInOrderAndScanProgressDoesNot)
{
    m_FCheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/virus")));
    m_FCheck->queueScanScript(manualScript({KRFakeScanStep::progress(10, 4)}));
    FileCheckPeer peer(m_FCheck->socketPath());
    ASSERT_TRUE(peer.isConnected());
    peer.send(FCRequest::SUBSCRIBE_TO_SCAN_INFO);
    peer.send(FCRequest::START_SCAN_REQUEST, 1);
    // The subscription's list (no task yet), then the start's answer.
    ASSERT_TRUE(KRTest::waitFor([&] { return peer.received.size() == 2; }));
    EXPECT_EQ(peer.tags(), (QList<int>{FCReply::SCAN_INFO_NOTIFICATION, FCReply::START_SCAN_RESPONSE}));
    EXPECT_EQ(peer.received.front().info_size(), 0);
    peer.received.clear();

    m_FCheck->setAnswerDelayForAll(4);
    peer.send(FCRequest::ENUMERATE_DISKS_REQUEST, 2);
    peer.send(FCRequest::SUBSCRIBE_TO_THREATS);
    peer.send(FCRequest::ENUMERATE_DISKS_REQUEST, 3);
    ASSERT_TRUE(waitForRequests(FCRequest::ENUMERATE_DISKS_REQUEST, 2));
    m_Clock.advance(3.5);
    // Progress goes out at once: what came before it on the wire was sent before it.
    ASSERT_TRUE(m_FCheck->advanceScan(m_FCheck->runningTasks().front()));
    ASSERT_TRUE(KRTest::waitFor([&] { return !peer.received.isEmpty(); }));
    EXPECT_EQ(peer.tags(), QList<int>{FCReply::SCAN_INFO_NOTIFICATION});
    m_Clock.advance(0.5);
    ASSERT_TRUE(KRTest::waitFor([&] { return peer.received.size() == 4; }));
    EXPECT_EQ(peer.tags(), (QList<int>{FCReply::SCAN_INFO_NOTIFICATION, FCReply::ENUMERATE_DISKS_RESPONSE,
                                       FCReply::THREATS_NOTIFICATION, FCReply::ENUMERATE_DISKS_RESPONSE}));
    EXPECT_EQ(peer.received.at(1).serial(), 2u);
    EXPECT_EQ(peer.received.at(2).threats_size(), 1);
    EXPECT_EQ(peer.received.at(3).serial(), 3u);

    // Lifted while one waits: the next request is answered behind it.
    peer.received.clear();
    peer.send(FCRequest::ENUMERATE_DISKS_REQUEST, 4);
    ASSERT_TRUE(waitForRequests(FCRequest::ENUMERATE_DISKS_REQUEST, 3));
    m_FCheck->setAnswerDelayForAll(0);
    peer.send(FCRequest::ENUMERATE_DISKS_REQUEST, 5);
    ASSERT_TRUE(waitForRequests(FCRequest::ENUMERATE_DISKS_REQUEST, 4));
    ASSERT_TRUE(m_FCheck->advanceScan(m_FCheck->runningTasks().front())); // the scan's end
    ASSERT_TRUE(KRTest::waitFor([&] { return !peer.received.isEmpty(); }));
    EXPECT_EQ(peer.tags(), QList<int>{FCReply::SCAN_INFO_NOTIFICATION});
    m_Clock.advance(4);
    ASSERT_TRUE(KRTest::waitFor([&] { return peer.received.size() == 3; }));
    EXPECT_EQ(peer.received.at(1).serial(), 4u);
    EXPECT_EQ(peer.received.at(2).serial(), 5u);
    peer.send(FCRequest::ENUMERATE_DISKS_REQUEST, 6);
    ASSERT_TRUE(KRTest::waitFor([&] { return peer.received.size() == 4; })) << "at once again";
}
