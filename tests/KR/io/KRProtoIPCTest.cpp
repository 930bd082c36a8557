#include "KR/io/KRConnection.h"
#include "KR/io/KRPacket.h"
#include "KR/io/KRProtoIPC.h"
#include "tests/KR/io/IOTestSupport.h"
#include "tests/KR/io/KRTestMessages.pb.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QtEndian>

using namespace KRIOTest;
using google::protobuf::util::MessageDifferencer;

namespace {

std::shared_ptr<KRProtoIPC> channelOver(const std::shared_ptr<KRConnection> &connection)
{
    return KRProtoIPC::create(KRPacketReader::create(connection->rstream()),
                              KRPacketWriter::create(connection->wstream()));
}

// A channel whose far end the test drives byte by byte.
class KRProtoIPCTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        channel = channelOver(peer.connection());
        ASSERT_TRUE(channel);
    }
    void TearDown() override { KRTest::drainEvents(); }

    template <class M>
    OutcomePtr receive(const std::shared_ptr<M> &message)
    {
        auto outcome = std::make_shared<Outcome>();
        channel->asyncReceive(message, record(outcome));
        EXPECT_FALSE(outcome->done()) << "completed inside the call";
        return outcome;
    }
    OutcomePtr send(const google::protobuf::MessageLite &message)
    {
        auto outcome = std::make_shared<Outcome>();
        channel->asyncSend(message, record(outcome));
        EXPECT_FALSE(outcome->done()) << "completed inside the call";
        return outcome;
    }
    static bool waitDone(const OutcomePtr &outcome) { return KRTest::waitFor([&] { return outcome->done(); }); }
    static QByteArray packet(const QByteArray &payload)
    {
        const quint32 n = quint32(payload.size());
        return bytes({quint8(n), quint8(n >> 8), quint8(n >> 16), quint8(n >> 24)}) + payload;
    }

    SocketPeer peer;
    std::shared_ptr<KRProtoIPC> channel;
};

TEST_F(KRProtoIPCTest, SentMessageIsOnePacketOfItsEncoding)
{
    krtest::Tiny tiny;
    tiny.set_a(1);
    tiny.set_b(0);
    auto outcome = send(tiny);
    ASSERT_TRUE(waitDone(outcome));
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(peer.receiveAvailable(), bytes({0x04, 0x00, 0x00, 0x00, 0x08, 0x01, 0x10, 0x00}));
}

TEST_F(KRProtoIPCTest, SendsLeaveInQueueOrderAndTheMessageIsReusableAtOnce)
{
    krtest::Envelope request;
    QList<OutcomePtr> outcomes;
    for (int serial = 1; serial <= 3; ++serial) {
        request.Clear();
        request.set_tag("Request");
        request.set_serial(serial);
        request.set_payload(std::string(size_t(serial) * 3000, char('a' + serial)));
        outcomes.append(send(request));
    }
    request.Clear();
    ASSERT_TRUE(KRTest::waitFor([&] { return outcomes.last()->done(); }));

    QByteArray wire = peer.receiveAvailable();
    for (int serial = 1; serial <= 3; ++serial) {
        SCOPED_TRACE(serial);
        EXPECT_FALSE(outcomes[serial - 1]->error);
        ASSERT_GE(wire.size(), 4);
        const quint32 length = quint8(wire[0]) | quint8(wire[1]) << 8 | quint8(wire[2]) << 16 | quint32(quint8(wire[3])) << 24;
        krtest::Envelope decoded;
        ASSERT_TRUE(decoded.ParseFromArray(wire.constData() + 4, int(length)));
        EXPECT_EQ(decoded.serial(), quint32(serial));
        EXPECT_EQ(decoded.payload(), std::string(size_t(serial) * 3000, char('a' + serial)));
        wire.remove(0, 4 + length);
    }
    EXPECT_TRUE(wire.isEmpty());
}

TEST_F(KRProtoIPCTest, ReceiveFillsTheCallersMessageOnePacketAtATime)
{
    krtest::Envelope first;
    first.set_tag("Notification");
    first.add_items()->set_id(7);
    first.MutableExtension(krtest::extra)->set_id(9);
    first.MutableExtension(krtest::extra)->set_name("extension");
    krtest::Envelope untagged; // required field missing: still carried
    untagged.set_serial(5);
    peer.send(packet(QByteArray::fromStdString(first.SerializeAsString()))
              + packet(QByteArray::fromStdString(untagged.SerializePartialAsString())) + packet(QByteArray()));

    auto message = std::make_shared<krtest::Envelope>();
    auto outcome = receive(message);
    ASSERT_TRUE(waitDone(outcome));
    EXPECT_FALSE(outcome->error);
    EXPECT_TRUE(MessageDifferencer::Equals(*message, first));
    EXPECT_EQ(message->GetExtension(krtest::extra).name(), "extension");

    outcome = receive(message);
    ASSERT_TRUE(waitDone(outcome));
    EXPECT_FALSE(outcome->error);
    EXPECT_FALSE(message->has_tag());
    EXPECT_EQ(message->serial(), 5u);

    // A zero-length packet leaves the message cleared.
    outcome = receive(message);
    ASSERT_TRUE(waitDone(outcome));
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(message->ByteSizeLong(), 0u);
}

TEST_F(KRProtoIPCTest, PayloadThatDoesNotDecodeIsABadMessageAndTheNextStillArrives)
{
    KRTest::LogCapture log(KRLogLevelDebug);
    krtest::Envelope good;
    good.set_tag("After");
    peer.send(packet(bytes({0x0A, 0x05, 'a'})) + packet(QByteArray::fromStdString(good.SerializeAsString())));

    auto message = std::make_shared<krtest::Envelope>();
    auto bad = receive(message);
    ASSERT_TRUE(waitDone(bad));
    EXPECT_EQ(bad->code(), KRIOErrorBadMessage);
    EXPECT_TRUE(log.contains(QStringLiteral("KRProtoIPC: Internal exception while parsing message data: ")));

    auto next = receive(message);
    ASSERT_TRUE(waitDone(next));
    EXPECT_FALSE(next->error);
    EXPECT_EQ(message->tag(), "After");
}

TEST_F(KRProtoIPCTest, PeerCloseEndsThePendingReceive)
{
    auto message = std::make_shared<krtest::Envelope>();
    auto outcome = receive(message);
    KRTest::drainEvents();
    ASSERT_FALSE(outcome->done());
    peer.closePeer();
    ASSERT_TRUE(waitDone(outcome));
    EXPECT_EQ(outcome->code(), KRIOErrorConnectionReset);
}

TEST_F(KRProtoIPCTest, FailedSendsAreReportedAndLoggedNeverDropped)
{
    KRTest::LogCapture log(KRLogLevelError);
    krtest::Envelope huge;
    huge.set_tag("Huge");
    huge.set_payload(std::string(16777216, 'h'));
    auto tooLong = send(huge);
    krtest::Envelope small;
    small.set_tag("Small");
    auto fine = send(small);
    ASSERT_TRUE(waitDone(tooLong) && waitDone(fine));
    EXPECT_EQ(tooLong->code(), KRIOErrorMessageTooLong);
    EXPECT_FALSE(fine->error);
    EXPECT_EQ(peer.receiveAvailable(), packet(QByteArray::fromStdString(small.SerializeAsString())));
    EXPECT_TRUE(log.contains(QStringLiteral("not sent")));

    // After the peer is gone every send completes with the write's error, in order.
    peer.closePeer();
    auto first = send(small);
    auto second = send(small);
    ASSERT_TRUE(waitDone(second));
    EXPECT_TRUE(first->done());
    EXPECT_EQ(first->code(), KRIOErrorConnectionReset);
    EXPECT_EQ(second->code(), KRIOErrorConnectionReset);
}

// Both sides of the packet limit say what they refused: the size and the limit.
TEST_F(KRProtoIPCTest, RefusalsNameTheSizeAndTheLimit)
{
    KRTest::LogCapture log(KRLogLevelError);
    krtest::Envelope huge;
    huge.set_payload(std::string(16777216, 'h'));
    auto refused = send(huge);
    ASSERT_TRUE(waitDone(refused));
    const QString size = QString::number(huge.ByteSizeLong());
    EXPECT_EQ(log.count(QStringLiteral("message of ") + size + QStringLiteral(" bytes not sent: over the packet limit"),
                        QStringLiteral("16777216")),
              1)
        << log.text().toStdString();

    peer.send(bytes({0x00, 0x00, 0x00, 0x01})); // a packet of 16,777,220 bytes
    auto message = std::make_shared<krtest::Envelope>();
    for (int i = 0; i < 2; ++i) {
        auto outcome = receive(message);
        ASSERT_TRUE(waitDone(outcome));
        EXPECT_EQ(outcome->code(), KRIOErrorMessageTooLong);
    }
    EXPECT_EQ(log.count(QStringLiteral("incoming packet of 16777220 bytes refused"), QStringLiteral("16777216")), 1)
        << log.text().toStdString();
}

// A length field at the limit (with the 4-byte header it reaches 16 MiB)
// or above it ends the receive; one byte below is a packet to wait for.
TEST(KRProtoIPCLimit, AnIncomingLengthIsWaitedForBelowTheLimitAndRefusedFromIt)
{
    const struct
    {
        quint32 length;
        bool refused;
    } cases[] = {{16777211, false}, {16777212, true}, {16777213, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        SocketPeer peer;
        auto channel = channelOver(peer.connection());
        const quint32 n = c.length;
        peer.send(bytes({quint8(n), quint8(n >> 8), quint8(n >> 16), quint8(n >> 24)}) + QByteArray(100, 'p'));
        auto message = std::make_shared<krtest::Envelope>();
        auto outcome = std::make_shared<Outcome>();
        channel->asyncReceive(message, record(outcome));
        if (c.refused) {
            ASSERT_TRUE(KRTest::waitFor([&] { return outcome->done(); }));
            EXPECT_EQ(outcome->code(), KRIOErrorMessageTooLong);
            continue;
        }
        KRTest::drainEvents();
        EXPECT_FALSE(outcome->done()) << "refused a packet below the limit";
        peer.closePeer();
        ASSERT_TRUE(KRTest::waitFor([&] { return outcome->done(); }));
        EXPECT_EQ(outcome->code(), KRIOErrorConnectionReset);
    }
}

// The largest message the limit allows (its packet one byte short of 16
// MiB) travels between two channels; one byte more is refused before
// anything of it is written, with the size and the limit in the log. Both
// when the socket is free and when the message waits behind another.
TEST(KRProtoIPCLimit, TheLargestMessageTravelsAndOneByteMoreIsRefused)
{
    // An envelope whose encoding is size bytes: the tag's 3, the payload's
    // key and 4-byte length, and the payload.
    const auto envelopeOfSize = [](size_t size) {
        krtest::Envelope envelope;
        envelope.set_tag("L");
        envelope.set_payload(std::string(size - 8, char('a' + size % 26)));
        return envelope;
    };
    const struct
    {
        size_t size;
        bool sent;
    } cases[] = {{16777211, true}, {16777212, false}, {16777213, false}};
    for (const bool behindAnother : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.size << (behindAnother ? " behind another" : " on a free socket"));
            KRTest::LogCapture log(KRLogLevelError);
            auto pair = KRConnectionPair::pair();
            ASSERT_TRUE(pair);
            auto sender = channelOver(pair->connections()[0]);
            auto receiver = channelOver(pair->connections()[1]);
            krtest::Envelope before;
            before.set_tag("Before");
            before.set_payload(std::string(1 << 20, 'b')); // more than the socket holds
            if (behindAnother)
                sender->asyncSend(before);
            const krtest::Envelope envelope = envelopeOfSize(c.size);
            ASSERT_EQ(envelope.ByteSizeLong(), c.size);
            auto sent = std::make_shared<Outcome>();
            sender->asyncSend(envelope, record(sent));
            krtest::Envelope after;
            after.set_tag("After");
            sender->asyncSend(after);

            auto message = std::make_shared<krtest::Envelope>();
            const auto receive = [&] {
                auto outcome = std::make_shared<Outcome>();
                receiver->asyncReceive(message, record(outcome));
                return KRTest::waitFor([&] { return outcome->done(); }, 60000) && !outcome->error;
            };
            if (behindAnother) {
                ASSERT_TRUE(receive());
                EXPECT_EQ(message->tag(), "Before");
            }
            if (c.sent) {
                ASSERT_TRUE(receive());
                EXPECT_TRUE(MessageDifferencer::Equals(*message, envelope));
            }
            ASSERT_TRUE(receive());
            EXPECT_EQ(message->tag(), "After");
            ASSERT_TRUE(KRTest::waitFor([&] { return sent->done(); }));
            if (c.sent) {
                EXPECT_FALSE(sent->error);
                EXPECT_EQ(log.count(QStringLiteral("[ERROR]")), 0) << log.text().toStdString();
            } else {
                EXPECT_EQ(sent->code(), KRIOErrorMessageTooLong);
                EXPECT_EQ(log.count(QStringLiteral("message of %1 bytes not sent: over the packet limit").arg(c.size),
                                    QStringLiteral("16777216")),
                          1)
                    << log.text().toStdString();
            }
        }
    }
}

TEST_F(KRProtoIPCTest, CloseCancelsThePendingReceiveAndQueuedSends)
{
    // Fill the socket so that sends queue up behind a blocked write.
    krtest::Envelope bulky;
    bulky.set_tag("Bulky");
    bulky.set_payload(std::string(1 << 20, 'b'));
    QList<OutcomePtr> sends;
    for (int i = 0; i < 4; ++i)
        sends.append(send(bulky));
    auto message = std::make_shared<krtest::Envelope>();
    auto received = receive(message);
    KRTest::drainEvents();
    ASSERT_FALSE(received->done());
    ASSERT_FALSE(sends.last()->done());

    channel->close();
    EXPECT_FALSE(channel->isOpen());
    ASSERT_TRUE(KRTest::waitFor([&] {
        for (const auto &outcome : sends)
            if (!outcome->done())
                return false;
        return received->done();
    }));
    EXPECT_EQ(received->code(), KRIOErrorCancelled);
    EXPECT_EQ(sends.last()->code(), KRIOErrorCancelled);
    for (const auto &outcome : sends)
        EXPECT_EQ(outcome->calls, 1);

    auto after = receive(message);
    auto late = send(bulky);
    ASSERT_TRUE(waitDone(after) && waitDone(late));
    EXPECT_EQ(after->code(), KRIOErrorConnectionReset);
    EXPECT_EQ(late->code(), KRIOErrorConnectionReset);
}

// An older peer that knows only the tag reads a message and writes it back:
// the fields and extensions it does not know survive.
TEST(KRProtoIPCPair, UnknownFieldsSurviveAReadAndAWriteBack)
{
    auto pair = KRConnectionPair::pair();
    ASSERT_TRUE(pair);
    auto ours = channelOver(pair->connections()[0]);
    auto older = channelOver(pair->connections()[1]);

    krtest::Envelope original;
    original.set_tag("Config");
    original.set_serial(42);
    original.set_payload(std::string("\0\1\2", 3));
    original.add_items()->set_id(1);
    original.mutable_item()->set_name("nested");
    original.AddExtension(krtest::marks, 77);
    ours->asyncSend(original);

    auto relayed = std::make_shared<krtest::EnvelopeV1>();
    auto seen = std::make_shared<Outcome>();
    older->asyncReceive(relayed, record(seen));
    ASSERT_TRUE(KRTest::waitFor([&] { return seen->done(); }));
    ASSERT_FALSE(seen->error);
    EXPECT_EQ(relayed->tag(), "Config");
    older->asyncSend(*relayed);

    auto back = std::make_shared<krtest::Envelope>();
    auto returned = std::make_shared<Outcome>();
    ours->asyncReceive(back, record(returned));
    ASSERT_TRUE(KRTest::waitFor([&] { return returned->done(); }));
    ASSERT_FALSE(returned->error);
    EXPECT_TRUE(MessageDifferencer::Equals(*back, original));
}

// A user may let go of the channel in its receive completion; the reader it
// read through goes on with the packets that follow.
TEST(KRProtoIPCPair, ChannelEndedInItsReceiveCompletionLeavesTheReaderWhole)
{
    auto pair = KRConnectionPair::pair();
    ASSERT_TRUE(pair);
    auto reader = KRPacketReader::create(pair->connections()[0]->rstream());
    auto channel = KRProtoIPC::create(reader, KRPacketWriter::create(pair->connections()[0]->wstream()));
    auto peer = channelOver(pair->connections()[1]);
    krtest::Envelope first;
    first.set_tag("First");
    krtest::Envelope second;
    second.set_tag("Second");
    peer->asyncSend(first);
    peer->asyncSend(second);

    auto message = std::make_shared<krtest::Envelope>();
    int calls = 0;
    channel->asyncReceive(message, [&](const KRErrorOpt &error) {
        EXPECT_FALSE(error);
        ++calls;
        channel.reset();
    });
    ASSERT_TRUE(KRTest::waitFor([&] { return calls > 0; }));
    EXPECT_FALSE(channel);
    EXPECT_EQ(message->tag(), "First");

    auto rest = std::make_shared<Outcome>();
    reader->asyncRead(std::make_shared<QByteArray>(), recordRead(rest));
    ASSERT_TRUE(KRTest::waitFor([&] { return rest->done(); }));
    EXPECT_FALSE(rest->error);
    EXPECT_EQ(rest->data.toStdString(), second.SerializeAsString());
    KRTest::drainEvents();
    EXPECT_EQ(calls, 1);
}

// A user that reads the first packet through the reader (as the
// configuration daemon's connection drops it) and then receives through the
// channel from that read's completion, each receive issued from the one
// before: every packet arrives once, in order, none inside the call that
// asked for it, whether it was buffered already or still on its way. A read
// of the reader while a receive of the channel waits meets busy and leaves
// the receive whole.
TEST(KRProtoIPCPair, ReaderFirstThenChainedReceivesTakeEveryPacketInOrder)
{
    auto pair = KRConnectionPair::pair();
    ASSERT_TRUE(pair);
    auto reader = KRPacketReader::create(pair->connections()[0]->rstream());
    auto channel = KRProtoIPC::create(reader, KRPacketWriter::create(pair->connections()[0]->wstream()));
    auto peer = channelOver(pair->connections()[1]);
    krtest::Envelope envelope;
    const auto sendSerials = [&](int from, int to) {
        for (int serial = from; serial <= to; ++serial) {
            envelope.Clear();
            envelope.set_tag("Notification");
            envelope.set_serial(quint32(serial));
            envelope.set_payload(std::string(size_t(serial) * 700, 'p')); // some packets span reads
            peer->asyncSend(envelope);
        }
    };
    sendSerials(1, 40);

    QList<quint32> serials;
    auto busy = std::make_shared<Outcome>();
    bool inCall = false;
    bool calledInside = false;
    auto message = std::make_shared<krtest::Envelope>();
    std::function<void()> next = [&] {
        inCall = true;
        channel->asyncReceive(message, [&](const KRErrorOpt &error) {
            calledInside = calledInside || inCall;
            if (error) {
                ADD_FAILURE() << error->description().toStdString();
                return;
            }
            EXPECT_EQ(message->payload().size(), size_t(message->serial()) * 700);
            serials.append(message->serial());
            if (serials.size() == 39) {
                // Wait with a receive pending while the peer sends the rest.
                next();
                reader->asyncRead(std::make_shared<QByteArray>(), recordRead(busy));
                sendSerials(41, 45);
                return;
            }
            if (serials.size() < 44)
                next();
        });
        inCall = false;
    };
    auto first = std::make_shared<Outcome>();
    reader->asyncRead(std::make_shared<QByteArray>(), [&, first](const std::shared_ptr<QByteArray> &data, const KRErrorOpt &error) {
        first->data = *data;
        first->error = error;
        ++first->calls;
        next();
    });
    ASSERT_TRUE(KRTest::waitFor([&] { return serials.size() == 44 && busy->done(); }));
    EXPECT_FALSE(first->error);
    krtest::Envelope decoded;
    ASSERT_TRUE(decoded.ParseFromArray(first->data.constData(), int(first->data.size())));
    EXPECT_EQ(decoded.serial(), 1u);
    QList<quint32> expected;
    for (quint32 serial = 2; serial <= 45; ++serial)
        expected.append(serial);
    EXPECT_EQ(serials, expected);
    EXPECT_FALSE(calledInside);
    EXPECT_EQ(busy->code(), KRIOErrorBusy);
    KRTest::drainEvents();
    EXPECT_EQ(serials.size(), 44);
}

// Sends that fill the socket wait for room. Once the other end has been read
// on this thread, the next send writes what waits at once, without a turn of
// the loop, and completes the sends before it on a later turn, never inside
// the call. Every packet arrives once, in order, and every send completes,
// in order.
TEST(KRProtoIPCPair, SendsWaitingForRoomGoOutAtOnceAfterTheOtherEndIsRead)
{
    auto pair = KRConnectionPair::pair();
    ASSERT_TRUE(pair);
    auto channel = channelOver(pair->connections()[0]);
    auto far = pair->connections()[1]->rstream();
    krtest::Envelope envelope;
    envelope.set_tag("Bulk");
    QList<int> completed;
    const auto sendSerial = [&](int serial) {
        envelope.set_serial(quint32(serial));
        envelope.set_payload(std::string(60 * 1024, char('a' + serial)));
        channel->asyncSend(envelope, [&completed, serial](const KRErrorOpt &error) {
            EXPECT_FALSE(error);
            completed.append(serial);
        });
    };
    constexpr int kCount = 12; // more than the socket holds
    sendSerial(1);
    const qsizetype packetSize = 4 + qsizetype(envelope.ByteSizeLong()); // every serial encodes alike
    for (int serial = 2; serial < kCount; ++serial)
        sendSerial(serial);
    EXPECT_TRUE(completed.isEmpty());

    QByteArray bytes;
    while (far->readIfThere(bytes) > 0) {
    }
    const qsizetype readBefore = bytes.size();
    ASSERT_GT(readBefore, 0);
    ASSERT_LT(readBefore, qsizetype(kCount - 1) * 60 * 1024); // some still wait

    sendSerial(kCount);
    EXPECT_TRUE(completed.isEmpty()) << "completed inside the call";
    EXPECT_GT(far->readIfThere(bytes), 0) << "what waited was not written at once";

    ASSERT_TRUE(KRTest::waitFor([&] {
        if (!far->isBusy())
            far->readIfThere(bytes);
        return completed.size() == kCount && bytes.size() >= qsizetype(kCount) * packetSize;
    }));
    QList<int> serials;
    QList<int> expected;
    for (qsizetype at = 0; at + 4 <= bytes.size();) {
        const qsizetype length = qsizetype(qFromLittleEndian<quint32>(bytes.constData() + at));
        ASSERT_LE(at + 4 + length, bytes.size());
        krtest::Envelope decoded;
        ASSERT_TRUE(decoded.ParseFromArray(bytes.constData() + at + 4, int(length)));
        EXPECT_EQ(decoded.payload(), std::string(60 * 1024, char('a' + int(decoded.serial()))));
        serials.append(int(decoded.serial()));
        expected.append(int(expected.size()) + 1);
        at += 4 + length;
    }
    EXPECT_EQ(serials, expected);
    EXPECT_EQ(serials.size(), kCount);
    EXPECT_EQ(completed, expected);
}

// Answers sent from receive completions while several requests arrive at
// once, on a channel of another socket: every answer leaves once, in order,
// in the turn its request was read, even the one sent just before the
// answering channel ends (in a completion of the receiving one); no send
// completion runs inside its call.
TEST(KRProtoIPCPair, AnswersSentFromReceiveCompletionsLeaveInOrderEvenWhenTheChannelEnds)
{
    auto requests = KRConnectionPair::pair();
    auto answers = KRConnectionPair::pair();
    ASSERT_TRUE(requests && answers);
    auto asker = channelOver(requests->connections()[1]);
    auto receiver = channelOver(requests->connections()[0]);
    auto answerer = channelOver(answers->connections()[0]);
    auto far = answers->connections()[1]->rstream();
    constexpr int kCount = 5;
    krtest::Envelope request;
    request.set_tag("Request");
    for (int serial = 1; serial <= kCount; ++serial) {
        request.set_serial(quint32(serial));
        asker->asyncSend(request);
    }

    auto message = std::make_shared<krtest::Envelope>();
    int received = 0;
    bool inCall = false;
    bool calledInside = false;
    std::function<void()> next = [&] {
        receiver->asyncReceive(message, [&](const KRErrorOpt &error) {
            ASSERT_FALSE(error);
            ++received;
            krtest::Envelope answer;
            answer.set_tag("Answer");
            answer.set_serial(message->serial());
            inCall = true;
            answerer->asyncSend(answer, [&](const KRErrorOpt &) { calledInside = calledInside || inCall; });
            inCall = false;
            if (received == kCount - 1)
                answerer.reset(); // its last answer, sent with a request still buffered, still leaves
            else
                next();
        });
    };
    next();
    ASSERT_TRUE(KRTest::waitFor([&] { return !answerer; }));

    QByteArray bytes;
    while (far->readIfThere(bytes) > 0) {
    }
    QList<int> serials;
    for (qsizetype at = 0; at + 4 <= bytes.size();) {
        const qsizetype length = qsizetype(qFromLittleEndian<quint32>(bytes.constData() + at));
        ASSERT_LE(at + 4 + length, bytes.size());
        krtest::Envelope decoded;
        ASSERT_TRUE(decoded.ParseFromArray(bytes.constData() + at + 4, int(length)));
        EXPECT_EQ(decoded.tag(), "Answer");
        serials.append(int(decoded.serial()));
        at += 4 + length;
    }
    EXPECT_EQ(serials, QList<int>({1, 2, 3, 4}));
    KRTest::drainEvents();
    EXPECT_FALSE(calledInside);
}

TEST(KRProtoIPCCreate, RefusesMissingStreams)
{
    auto pair = KRConnectionPair::pair();
    ASSERT_TRUE(pair);
    EXPECT_FALSE(KRProtoIPC::create(nullptr, KRPacketWriter::create(pair->connections()[0]->wstream())));
    EXPECT_FALSE(KRProtoIPC::create(KRPacketReader::create(pair->connections()[0]->rstream()), nullptr));
}

} // namespace
