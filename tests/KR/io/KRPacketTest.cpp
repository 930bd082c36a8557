/*
 * Checks packet framing over a byte stream: a four-byte little-endian length, then the payload.
 * The fixture puts a reader and a writer on one end of a socket pair and plays the far end by
 * hand, so tests choose how bytes are split, joined or cut off. The KRPacketPair tests join two of
 * our own ends to try order, fairness to the event loop and the largest size. The last test swaps
 * the socket for a stream that hands out prepared pieces and notes how the reader's buffer grows.
 * Reads and writes complete on a later turn, so tests start them, then wait.
 */
#include "base/KRPerform.h"
#include "KR/io/KRConnection.h"
#include "KR/io/KRPacket.h"
#include "tests/KR/io/IOTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSet>
#include <algorithm>

using namespace KRIOTest;

namespace {

// The reader and writer share one connection but use separate halves of it. peer is declared first
// and so destroyed last, after both of them.
class KRPacketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reader = KRPacketReader::create(peer.connection()->rstream());
        writer = KRPacketWriter::create(peer.connection()->wstream());
        ASSERT_TRUE(reader && writer);
    }
    void TearDown() override { KRTest::drainEvents(); }

    // Starts a read and returns its record while it is still pending. The data appends to the
    // buffer given, so a caller may pass one that already holds bytes. The check inside holds
    // every use to the rule that no completion runs before the call returns, even when the packet
    // is already buffered.
    OutcomePtr read(std::shared_ptr<QByteArray> data = std::make_shared<QByteArray>())
    {
        auto outcome = std::make_shared<Outcome>();
        reader->asyncRead(std::move(data), recordRead(outcome));
        EXPECT_FALSE(outcome->done()) << "completed inside the call";
        return outcome;
    }
    OutcomePtr write(const QByteArray &data)
    {
        auto outcome = std::make_shared<Outcome>();
        writer->asyncWrite(data, recordWrite(outcome));
        EXPECT_FALSE(outcome->done()) << "completed inside the call";
        return outcome;
    }
    static bool waitDone(const OutcomePtr &outcome) { return KRTest::waitFor([&] { return outcome->done(); }); }

    SocketPeer peer;
    std::shared_ptr<KRPacketReader> reader;
    std::shared_ptr<KRPacketWriter> writer;
};

TEST_F(KRPacketTest, WriterSendsLengthHeaderThenPayloadInOrder)
{
    auto first = write(bytes({0x08, 0x01, 0x10}));
    ASSERT_TRUE(waitDone(first));
    EXPECT_FALSE(first->error);
    // Seven bytes on the wire: the length 3 with its lowest byte first, then the three of the
    // payload, and nothing between or after.
    EXPECT_EQ(peer.receiveAvailable(), bytes({0x03, 0x00, 0x00, 0x00, 0x08, 0x01, 0x10}));

    // Three packets, each started from the previous completion.
    QList<QByteArray> payloads{"one", QByteArray(300, 'x'), ""};
    auto done = std::make_shared<int>(0);
    // Starts one write and, from its completion, the next, so that writing from inside a
    // completion is covered. The lambdas hold references to this frame, which the wait below keeps
    // alive until the third completion.
    std::function<void(int)> next = [&, done](int i) {
        writer->asyncWrite(payloads[i], [&, done, i](const QByteArray &, const KRErrorOpt &error) {
            EXPECT_FALSE(error);
            ++*done;
            if (i + 1 < payloads.size())
                next(i + 1);
        });
    };
    next(0);
    ASSERT_TRUE(KRTest::waitFor([&] { return *done == 3; }));
    QByteArray expected;
    for (const QByteArray &payload : payloads) {
        const quint32 length = quint32(payload.size());
        // Lowest byte first: for the 300 byte payload, 0x012C goes out as 2C 01 00 00. The empty
        // payload still costs its four header bytes.
        expected += bytes({quint8(length), quint8(length >> 8), quint8(length >> 16), quint8(length >> 24)}) + payload;
    }
    EXPECT_EQ(peer.receiveAvailable(), expected);
    // The offset counts headers too, over the writer's whole life: 7 bytes for the first packet,
    // then 7 + 304 + 4 = 315 for these three, 322 in all.
    EXPECT_EQ(writer->offset(), quint64(7 + expected.size()));
}

TEST_F(KRPacketTest, TwoPacketsInOneArrivalGiveTwoReadsTheSecondFromTheBuffer)
{
    // One send holds both packets: 14 bytes for the first and 4 for the empty one. The first read
    // takes all it can from the socket, and the rest has to be kept for the next read.
    peer.send(bytes({10, 0, 0, 0}) + QByteArray("0123456789") + bytes({0, 0, 0, 0}));
    peer.closePeer(); // nothing more will come: the second read must not need the socket

    auto data = std::make_shared<QByteArray>("pre:");
    auto first = read(data);
    ASSERT_TRUE(waitDone(first));
    EXPECT_FALSE(first->error);
    EXPECT_EQ(first->data, QByteArray("pre:0123456789")); // appended, not replaced

    auto second = read();
    ASSERT_TRUE(waitDone(second));
    EXPECT_FALSE(second->error); // the zero-length packet
    EXPECT_TRUE(second->data.isEmpty());
    // 14 + 4 = 18: bytes count once their packet is delivered. The failed read that follows leaves
    // the figure alone.
    EXPECT_EQ(reader->offset(), 18u);

    auto third = read();
    ASSERT_TRUE(waitDone(third));
    // With the buffer empty and the far end closed, the end of the stream is reported as a reset
    // connection, not as an empty packet; the second read shows that an empty packet is a success.
    EXPECT_EQ(third->code(), KRIOErrorConnectionReset);
    EXPECT_EQ(reader->offset(), 18u);
}

TEST_F(KRPacketTest, PacketSplitAcrossManyArrivalsIsDeliveredOnceWhole)
{
    const QByteArray payload(5000, 'z');
    // 0x1388 is 5000, written lowest byte first.
    const QByteArray packet = bytes({0x88, 0x13, 0, 0}) + payload;
    auto outcome = read();
    for (qsizetype at = 0; at < packet.size();) {
        // The first eight bytes go singly, so the reader is stopped at each point inside the
        // header and early in the payload; the other 4996 go in pieces of up to 700.
        const qsizetype piece = at < 8 ? 1 : 700; // the header itself arrives byte by byte
        peer.send(packet.mid(at, piece));
        at += piece;
        // Lets the reader take this piece before the next is sent. Without it the pieces would
        // pile up in the socket and arrive as one.
        KRTest::drainEvents();
        if (at < packet.size()) {
            ASSERT_FALSE(outcome->done()) << "delivered after " << at << " bytes";
        }
    }
    ASSERT_TRUE(waitDone(outcome));
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(outcome->data, payload);
    EXPECT_EQ(outcome->calls, 1);
}

TEST_F(KRPacketTest, LengthFieldAtTheLimitFailsWithoutWaitingAndKeepsFailing)
{
    peer.send(bytes({0xFC, 0xFF, 0xFF, 0x00})); // 16,777,212 + 4 reaches 2^24
    auto first = read();
    ASSERT_TRUE(waitDone(first));
    EXPECT_EQ(first->code(), KRIOErrorMessageTooLong);
    // The refused header is not skipped, as nothing after it could be told apart from payload. The
    // reader stays at offset 0 and gives the same error to each later read.
    auto again = read();
    ASSERT_TRUE(waitDone(again));
    EXPECT_EQ(again->code(), KRIOErrorMessageTooLong);
    EXPECT_EQ(reader->offset(), 0u);
}

TEST_F(KRPacketTest, LengthFieldJustBelowTheLimitIsWaitedFor)
{
    // One less than the refused length: 16,777,211 + 4 = 16,777,215, just below 2^24. It is a
    // valid promise, so the reader waits for the rest instead of failing.
    peer.send(bytes({0xFB, 0xFF, 0xFF, 0x00}) + QByteArray(100, 'p'));
    auto outcome = read();
    KRTest::drainEvents();
    EXPECT_FALSE(outcome->done());
    peer.closePeer();
    ASSERT_TRUE(waitDone(outcome));
    EXPECT_EQ(outcome->code(), KRIOErrorConnectionReset);
    // The hundred bytes that did come are not handed over: a packet is delivered whole or not at
    // all.
    EXPECT_TRUE(outcome->data.isEmpty());
}

TEST_F(KRPacketTest, WriterRefusesWhatAReaderMustRefuse)
{
    // The payload alone is below 2^24, but with its header it makes 16,777,212 + 4 = 16,777,216,
    // the first size a reader refuses.
    auto refused = write(QByteArray(16777212, 'r'));
    ASSERT_TRUE(waitDone(refused));
    EXPECT_EQ(refused->code(), KRIOErrorMessageTooLong);
    KRTest::drainEvents();
    // Not even the header went out. A header without its payload would leave the far end waiting
    // and take the next packet for the missing bytes.
    EXPECT_TRUE(peer.receiveAvailable().isEmpty());
    EXPECT_EQ(writer->offset(), 0u);
}

TEST_F(KRPacketTest, CloseCancelsAPendingReadAndDropsTheBuffer)
{
    // The header promises five bytes and one comes, which leaves the read pending with a partly
    // filled buffer when close() is called.
    peer.send(bytes({5, 0, 0, 0, 'a'}));
    auto pending = read();
    KRTest::drainEvents();
    ASSERT_FALSE(pending->done());
    reader->close();
    EXPECT_FALSE(reader->isOpen());
    ASSERT_TRUE(waitDone(pending));
    // The two codes differ on purpose: a read that was waiting when the reader closed is
    // cancelled, while one started after that finds the connection gone.
    EXPECT_EQ(pending->code(), KRIOErrorCancelled);
    auto after = read();
    ASSERT_TRUE(waitDone(after));
    EXPECT_EQ(after->code(), KRIOErrorConnectionReset);
}

// In-place reads: what the handler saw, one entry a call.
struct InPlaceLog
{
    QList<QByteArray> payloads;
    QList<KRErrorOpt> errors;
};

TEST_F(KRPacketTest, InPlaceReadOfABufferedPacketIsCancelledByClose)
{
    auto log = std::make_shared<InPlaceLog>();
    // The payload comes as a view of bytes the log does not own, so it is copied here. The error
    // is appended last, so a wait on errors also finds its payload in place.
    reader->setPacketHandler([log](QByteArrayView payload, const KRErrorOpt &error) {
        log->payloads.append(payload.toByteArray());
        log->errors.append(error);
    });
    peer.send(bytes({3, 0, 0, 0, 'a', 'b', 'c', 3, 0, 0, 0, 'd', 'e', 'f'}));
    reader->asyncReadPacket();
    ASSERT_TRUE(KRTest::waitFor([&] { return !log->errors.isEmpty(); }));
    // Both packets arrived together, yet one call to asyncReadPacket() gives one delivery; the
    // second packet stays buffered until it is asked for.
    EXPECT_EQ(log->payloads, QList<QByteArray>{"abc"});

    // The second packet is buffered: its delivery is due on a later turn,
    // and close in between drops it.
    reader->asyncReadPacket();
    EXPECT_EQ(log->errors.size(), 1) << "completed inside the call";
    reader->close();
    ASSERT_TRUE(KRTest::waitFor([&] { return log->errors.size() == 2; }));
    EXPECT_TRUE(log->payloads.last().isEmpty());
    ASSERT_TRUE(log->errors.last());
    EXPECT_EQ(KRIOErrorCodeOf(*log->errors.last()), KRIOErrorCancelled);
}

// A reader made over a stream whose earlier reader still waits is not handed
// packets it did not ask for when that wait ends; its own read gets them.
TEST_F(KRPacketTest, ANewReaderIgnoresTheWaitAnEarlierOneLeftBehind)
{
    auto earlier = std::make_shared<InPlaceLog>();
    reader->setPacketHandler([earlier](QByteArrayView payload, const KRErrorOpt &error) {
        earlier->payloads.append(payload.toByteArray());
        earlier->errors.append(error);
    });
    // Leaves a wait on the stream with nothing to read. The reader is kept alive and not closed,
    // so the wait is still there when another reader takes over.
    reader->asyncReadPacket();
    KRTest::drainEvents();

    auto later = std::make_shared<InPlaceLog>();
    auto next = KRPacketReader::create(peer.connection()->rstream());
    next->setPacketHandler([later](QByteArrayView payload, const KRErrorOpt &error) {
        later->payloads.append(payload.toByteArray());
        later->errors.append(error);
    });
    peer.send(bytes({3, 0, 0, 0, 'a', 'b', 'c'}));
    KRTest::drainEvents();
    EXPECT_TRUE(later->errors.isEmpty()) << "handed a packet nobody asked for";
    EXPECT_TRUE(earlier->errors.isEmpty()) << "the stream tells its current reader only";

    // The packet was not lost while nobody had asked for it: the new reader's own request gets it
    // whole.
    next->asyncReadPacket();
    ASSERT_TRUE(KRTest::waitFor([&] { return !later->errors.isEmpty(); }));
    EXPECT_EQ(later->payloads, QList<QByteArray>{"abc"});
    EXPECT_FALSE(later->errors.first());
}

// In-place reads issued from the handler take every packet in order, small,
// empty and larger than the buffer the reader keeps; a copying read meanwhile is refused rather than served out of order.
TEST(KRPacketPair, InPlaceReadsFromTheHandlerTakeEveryPacketInOrder)
{
    auto pair = KRConnectionPair::pair();
    ASSERT_TRUE(pair);
    auto writer = KRPacketWriter::create(pair->connections()[0]->wstream());
    auto reader = KRPacketReader::create(pair->connections()[1]->rstream());
    QByteArray large(300 * 1024 + 7, Qt::Uninitialized);
    // Varied bytes, so that a chunk shifted, repeated or put out of order while the buffer is
    // refilled shows up in the comparison. A payload of one repeated letter would hide it.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 + i / 251);
    const QList<QByteArray> payloads{"alpha", "", large, QByteArray(5000, 'm'), "omega"};

    auto log = std::make_shared<InPlaceLog>();
    auto busy = std::make_shared<Outcome>();
    // The reader holds this handler, so the handler holds the reader weakly; a shared pointer here
    // would keep the reader alive for good.
    reader->setPacketHandler([log, busy, weak = std::weak_ptr<KRPacketReader>(reader)](QByteArrayView payload,
                                                                                       const KRErrorOpt &error) {
        log->payloads.append(payload.toByteArray());
        log->errors.append(error);
        const auto reader = weak.lock();
        if (error || !reader)
            return;
        // Asks for the next packet from inside the delivery of this one. After the last packet one
        // request stays open, which is why a sixth call would be noticed by the exact count below.
        reader->asyncReadPacket();
        // Tried once, with the in-place read above already pending. Serving it would take a packet
        // out of turn, so it must end as busy and leave the order as it was.
        if (log->payloads.size() == 1)
            reader->asyncRead(std::make_shared<QByteArray>(), recordRead(busy));
    });
    reader->asyncReadPacket();

    // One write at a time, each started from the previous completion.
    auto written = std::make_shared<int>(0);
    std::function<void()> writeNext = [&] {
        writer->asyncWrite(payloads[*written], [&](const QByteArray &, const KRErrorOpt &error) {
            EXPECT_FALSE(error);
            if (++*written < payloads.size())
                writeNext();
        });
    };
    writeNext();
    ASSERT_TRUE(KRTest::waitFor([&] { return *written == payloads.size(); }));
    ASSERT_TRUE(KRTest::waitFor([&] { return log->payloads.size() >= payloads.size(); }))
        << log->payloads.size() << " packets";

    ASSERT_EQ(log->payloads.size(), payloads.size());
    for (qsizetype i = 0; i < payloads.size(); ++i) {
        EXPECT_FALSE(log->errors[i]) << "packet " << i;
        EXPECT_TRUE(log->payloads[i] == payloads[i]) << "packet " << i;
    }
    ASSERT_TRUE(busy->done());
    EXPECT_EQ(busy->code(), KRIOErrorBusy);
    qsizetype total = 0;
    for (const QByteArray &payload : payloads)
        total += KRPacketHeaderSize + payload.size();
    // Five headers and five payloads: 9 + 4 + 307,211 + 5,004 + 9 = 312,237 bytes. The refused
    // read adds nothing.
    EXPECT_EQ(reader->offset(), quint64(total));
}

// A peer that answers every packet with another keeps the socket full: the
// reader takes what is there at once, yet lets the loop turn (a zero-delay
// perform asked for in the middle of the stream runs) long before the stream
// would end.
TEST(KRPacketPair, APeerThatKeepsSendingDoesNotHoldTheLoop)
{
    auto pair = KRConnectionPair::pair();
    ASSERT_TRUE(pair);
    auto writer = KRPacketWriter::create(pair->connections()[0]->wstream());
    auto reader = KRPacketReader::create(pair->connections()[1]->rstream());
    // An end for a loop that is starved: the stream then runs dry at 200,000 packets, the perform
    // runs at last, and the distance check fails instead of the test hanging.
    constexpr int kLimit = 200000;
    constexpr int kAskedAt = 1000;
    const QByteArray payload(60, 'k');
    int received = 0;
    int receivedWhenTurned = -1;
    reader->setPacketHandler([&](QByteArrayView, const KRErrorOpt &error) {
        ASSERT_FALSE(error);
        // Asked for at packet 1000, when the exchange is well under way. The count at the time it
        // runs tells how many packets were handled before the loop got its turn.
        if (++received == kAskedAt)
            performAfterDelay(0, [&] { receivedWhenTurned = received; });
        if (received >= kLimit || receivedWhenTurned >= 0)
            return;
        // One packet sent for each received keeps the 16 started below in flight, so the reader
        // does not run out of input and has to give way by its own choice.
        writer->writeAtOnce(payload, {});
        reader->asyncReadPacket();
    });
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(writer->writeAtOnce(payload, {}));
    reader->asyncReadPacket();
    ASSERT_TRUE(KRTest::waitFor([&] { return receivedWhenTurned >= 0; }, 60000)) << received << " packets";
    // Counted in packets rather than time, so the speed of the machine does not matter.
    EXPECT_LT(receivedWhenTurned - kAskedAt, 20000);
}

// The largest packet a reader accepts travels whole between two of our ends.
TEST(KRPacketPair, LargestAcceptedPacketRoundTrips)
{
    auto pair = KRConnectionPair::pair();
    ASSERT_TRUE(pair);
    auto writer = KRPacketWriter::create(pair->connections()[0]->wstream());
    auto reader = KRPacketReader::create(pair->connections()[1]->rstream());
    // 16,777,211 bytes and a header of four make 16,777,215, the largest total below 2^24.
    QByteArray payload(16777211, Qt::Uninitialized);
    // Marks one byte in 4093 to save time. The marks change from one to the next, for 4093 leaves
    // 253 when divided by 256 and 8186 leaves 250, so a misplaced stretch shows.
    for (qsizetype i = 0; i < payload.size(); i += 4093)
        payload[i] = char(i);
    auto written = std::make_shared<Outcome>();
    auto read = std::make_shared<Outcome>();
    // Far more than a socket holds, so the write cannot finish before the read has begun to drain
    // it. Both are started before the wait, and the loop moves them forward in turns.
    writer->asyncWrite(payload, recordWrite(written));
    reader->asyncRead(std::make_shared<QByteArray>(), recordRead(read));
    ASSERT_TRUE(KRTest::waitFor([&] { return written->done() && read->done(); }, 60000));
    EXPECT_FALSE(written->error);
    EXPECT_FALSE(read->error);
    EXPECT_TRUE(read->data == payload);
    EXPECT_EQ(reader->offset(), 16777215u);
    EXPECT_EQ(writer->offset(), 16777215u);
}

} // namespace

namespace {

// A read stream that hands out pieces, one per read on a later turn, and
// notes the room each read was given and where the buffer's bytes were.
class PieceStream final : public KRRStream
{
public:
    explicit PieceStream(QList<QByteArray> pieces) : m_Pieces(std::move(pieces)) {}

    // The room and the address are noted before anything is appended, so they describe the buffer
    // as the reader prepared it. The delayed call uses this stream, so a test must hold on to it
    // until the read is done. With no pieces left, the read fails as a closed connection would.
    void asyncRead(std::shared_ptr<QByteArray> data, ReadCompletion block) override
    {
        rooms.append(data->capacity() - data->size());
        places.insert(data->constData());
        m_Busy = true;
        performAfterDelay(0, KRRunLoopCommonModes(), [this, data, block] {
            // Cleared before the block runs, because the block may start the next read at once and
            // must not find the stream busy.
            m_Busy = false;
            if (m_Pieces.isEmpty()) {
                block(data, KRIOError(KRIOErrorConnectionReset));
                return;
            }
            data->append(m_Pieces.takeFirst());
            block(data, std::nullopt);
        });
    }
    void close() override {}
    bool isOpen() const override { return true; }
    bool isBusy() const override { return m_Busy; }
    quint64 offset() const override { return 0; }

    QList<qsizetype> rooms;
    // Distinct addresses of the buffer, one for each place it was seen in; a buffer that stays
    // where it is adds nothing.
    QSet<const char *> places;

private:
    QList<QByteArray> m_Pieces;
    bool m_Busy = false;
};

QByteArray lengthHeader(quint32 length)
{
    return bytes({quint8(length), quint8(length >> 8), quint8(length >> 16), quint8(length >> 24)});
}

} // namespace

// The length comes from the peer: a header alone makes no room for what it
// promises; the room grows with the bytes that come, and a large packet
// coming in small pieces is moved a few times as its buffer grows, not once
// for each piece.
TEST(KRPacketRoom, GrowsWithTheBytesThatComeNotWithTheHeadersPromise)
{
    {
        // The header promises 8 MiB and ten bytes follow, then the stream ends. A reader that
        // trusted the header would make the whole room at once.
        auto stream = std::make_shared<PieceStream>(QList<QByteArray>{lengthHeader(8 << 20) + "0123456789"});
        auto reader = KRPacketReader::create(stream);
        auto outcome = std::make_shared<Outcome>();
        reader->asyncRead(std::make_shared<QByteArray>(), recordRead(outcome));
        ASSERT_TRUE(KRTest::waitFor([&] { return outcome->done(); }));
        EXPECT_TRUE(outcome->error) << "the packet never came whole";
        // At least two reads are needed for the check to mean anything: the first is given its
        // room before the header is known, and the next one after it.
        ASSERT_GE(stream->rooms.size(), 2);
        EXPECT_LE(*std::max_element(stream->rooms.begin(), stream->rooms.end()), 128 * 1024);
    }
    {
        const QByteArray payload(2 << 20, 'p');
        const QByteArray packet = lengthHeader(quint32(payload.size())) + payload;
        QList<QByteArray> pieces;
        // 2 MiB and the four header bytes make 513 pieces: 512 full ones and a last one of 4
        // bytes.
        for (qsizetype at = 0; at < packet.size(); at += 4096)
            pieces.append(packet.mid(at, 4096));
        auto stream = std::make_shared<PieceStream>(pieces);
        auto reader = KRPacketReader::create(stream);
        auto outcome = std::make_shared<Outcome>();
        auto data = std::make_shared<QByteArray>();
        reader->asyncRead(data, recordRead(outcome));
        ASSERT_TRUE(KRTest::waitFor([&] { return outcome->done(); }, 30000));
        EXPECT_FALSE(outcome->error);
        EXPECT_EQ(*data, payload);
        // A buffer that grows by a factor moves a handful of times on its way to 2 MiB. One that
        // grew by each piece could move up to 513 times and copy all it held each time.
        EXPECT_LT(stream->places.size(), 24) << "moved for each of " << pieces.size() << " pieces";
    }
}
