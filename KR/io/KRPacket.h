// KRPacketReader, KRPacketWriter: whole packets over raw streams.
//
// Wire format: a 4-byte little-endian unsigned payload length, then the
// payload; packets follow each other with no gap. A packet whose length field
// plus 4 reaches KRPacketSizeLimit (16 MiB) is refused by both sides, so a
// writer never sends what a reader must refuse.
//
//   auto reader = KRPacketReader::create(connection->rstream());
//   reader->asyncRead(payload, [](const std::shared_ptr<QByteArray> &payload, const KRErrorOpt &error) { ... });
//
// One operation at a time per reader or writer (a second one meets the raw
// stream's KRIOErrorBusy). Completions run on a later turn, never inside the
// call that started them. A read that had to wait for the socket completes
// as soon as its packet is whole, in the turn the bytes arrived; a read
// issued from inside that completion, whose packet is already buffered,
// completes right after it returns, in the same turn, and so on for every
// whole packet buffered. A read whose packet is buffered when it is issued
// completes on the next turn.
//
// Each read of the socket takes what it holds into room for 64 KiB, or for
// the rest of the packet being read when that is more (up to 1 MiB); a read
// that fills its room doubles the room of the reads after it (up to 1 MiB),
// so that a peer sending in bulk is read in one call per burst; once
// the socket has woken the reader, it takes the reads of a packet still
// arriving one after the other while the socket has more (up to 64), before
// it waits again. Delivered packets leave the front of the buffer by moving
// its start; the bytes left over are moved down only when the buffer has no
// room for the next read. A read issued from inside a completion whose packet is not whole takes what
// the socket holds at once when the last read filled its room, or when it
// brought more than one packet (a peer sending packet after packet; the last
// try of a burst finds nothing), up to 256 KiB a turn.
//
// A consumer that decodes the payload at once (the message channel) reads in
// place: asyncReadPacket() hands the packet handler a view of the payload in
// the reader's buffer, with the same ordering as asyncRead and no copy.
//
// Over a raw socket stream the reader waits through the stream's readable
// listener and reads for itself (no completion is made per wait); over
// other streams it reads with asyncRead. Over such a stream the message
// channel reads the reader's buffer itself (see KRProtoIPC.h): the reader
// keeps the bytes, so reads of its own before and after the channel's go on
// where the channel left off.
#pragma once

#include "KR/io/KRStream.h"

#include <QByteArrayView>
#include <memory>
#include <vector>

// A packet (header included) must stay below this size.
constexpr quint64 KRPacketSizeLimit = quint64(1) << 24;
constexpr int KRPacketHeaderSize = 4;
// The one test of that limit, for a whole packet's size (header included),
// which both sides use: a writer never sends what a reader must refuse.
constexpr bool KRPacketFits(quint64 wholeSize)
{
    return wholeSize < KRPacketSizeLimit;
}
// Buffers kept from packet to packet give back memory above this size.
constexpr qsizetype KRPacketKeptCapacity = 256 * 1024;

class KRProtoIPC;

class KRPacketReader final : public KRRStream,
                             public KRReadableListener,
                             public std::enable_shared_from_this<KRPacketReader>
{
public:
    // Null for a null stream.
    static std::shared_ptr<KRPacketReader> create(std::shared_ptr<KRRStream> stream);

    // Closes the raw stream (its pending read completes with
    // KRIOErrorCancelled) and drops what was buffered.
    void close() override;
    bool isOpen() const override { return m_Stream->isOpen(); }
    bool isBusy() const override { return m_Stream->isBusy(); }
    // Bytes of the packets delivered so far, headers included.
    quint64 offset() const override { return m_Offset; }

    // Appends the payload of the next packet to data. A length field that is
    // too large ends with KRIOErrorMessageTooLong before anything of it is
    // read, and so does every later read; the first such read logs the
    // packet's size and the limit.
    void asyncRead(std::shared_ptr<QByteArray> data, ReadCompletion block) override;

    // Gets the payloads of in-place reads: a view valid until the handler
    // issues the next read or returns, empty with the error of a read that
    // failed. Set once, before the first in-place read.
    using PacketHandler = std::function<void(QByteArrayView payload, const KRErrorOpt &error)>;
    void setPacketHandler(PacketHandler handler) { m_PacketHandler = std::move(handler); }
    // As asyncRead, delivered to the packet handler without copying the
    // payload. One at a time: while it is pending, other reads meet
    // KRIOErrorBusy.
    void asyncReadPacket();

    explicit KRPacketReader(std::shared_ptr<KRRStream> stream); // use create()

    void streamReadable(const KRErrorOpt &error) override;

private:
    enum class Step { Packet, TooLong, More };
    // A read due: data and block, or neither for an in-place read.
    struct Ready
    {
        std::shared_ptr<QByteArray> data;
        ReadCompletion block;
        KRErrorOpt error;
    };

    // The length of the packet at the head of the buffer, header included
    // (4 while the header is incomplete).
    quint64 packetLength() const;
    // Whether the packet at the head is whole, too long or still arriving.
    Step check() const;
    // check(), logging the first refusal of a packet too long.
    Step checkAndNote();
    // Appends the payload of the packet at the head when it is whole.
    Step take(QByteArray &data);
    // take() for a read: in place (no data) the packet stays until delivered.
    Step step(QByteArray *data) { return data ? take(*data) : checkAndNote(); }
    // Room for one more step at the end of the buffer.
    void makeRoom();
    // Makes room and appends what the stream has at once: with ifThere also
    // when the last read does not suggest more is waiting. The count read.
    qint64 readStep(bool ifThere);
    void readMore(std::shared_ptr<QByteArray> data, ReadCompletion block);
    // Takes what the stream holds at once while the packet at the head is
    // still arriving; the step reached.
    Step takeAtOnce(QByteArray *data);
    // Calls block now, then every read that became ready meanwhile.
    void complete(std::shared_ptr<QByteArray> data, ReadCompletion block, KRErrorOpt error);
    void deliver(Ready &ready);
    // Hands the packet at the head to the packet handler and drops it.
    void deliverInPlace(const KRErrorOpt &error);
    // Drops the whole packet at the head, of length bytes with its header,
    // and gives a view of its payload, valid until the next read (large
    // keeps a buffer given back alive).
    QByteArrayView takeInPlace(qsizetype length, QByteArray &large);
    // takeInPlace without the view.
    void dropInPlace(qsizetype length, QByteArray &large)
    {
        m_Offset += quint64(length);
        m_Head += length;
        ++m_TakenSinceRead;
        if (m_Head == m_Buffer->size())
            emptied(large);
    }
    // The buffer's packets are all delivered: it starts again at its front.
    void emptied(QByteArray &large);
    // No read of the reader's own is pending or due: a channel's receive
    // may read its buffer itself.
    bool isFreeForChannel() const { return !m_InPlacePending && !m_Completing && !m_Waiting; }
    // For the channel's receive whose packet is not whole: reads what the
    // stream has at once, as a read issued from a completion would (steps:
    // those taken this turn for a packet still arriving). Whether bytes came.
    bool readForChannel(int &steps);

    std::shared_ptr<KRRStream> m_Stream;
    std::shared_ptr<QByteArray> m_Buffer;
    qsizetype m_Head = 0; // bytes at the front of m_Buffer already delivered
    quint64 m_Offset = 0;
    bool m_Completing = false;
    // Completions due once the running one returns, from m_ReadyHead on
    // (a vector used again, where a deque would allocate as it moves on).
    std::vector<Ready> m_Ready;
    std::size_t m_ReadyHead = 0;
    bool m_RefusalLogged = false;
    PacketHandler m_PacketHandler;
    bool m_InPlacePending = false; // an in-place read not yet delivered
    // The pending in-place read's packet is whole and nothing else is due:
    // it is delivered once the running completion returns.
    bool m_InPlaceDue = false;
    // Packets taken since the stream last gave bytes: more than one says the
    // peer sends packet after packet, and a read issued from a completion
    // tries the socket at once before waiting.
    int m_TakenSinceRead = 0;
    qint64 m_ReadThisTurn = 0; // bytes taken at once in this turn
    // The raw stream tells this reader when it has bytes (the reader reads
    // them itself); the read waiting for them.
    bool m_Direct = false;
    bool m_Waiting = false;
    std::shared_ptr<QByteArray> m_WaitData;
    ReadCompletion m_WaitBlock;
    // Room a read has at least: 64 KiB, doubled (up to 1 MiB) each time a
    // read fills it, so that a peer sending more than that is read in one
    // call rather than in steps.
    qsizetype m_ReadRoom;
    // A message channel that reads this reader's buffer itself (see
    // KRProtoIPC): told when the stream has bytes for its receive.
    friend class KRProtoIPC;
    KRProtoIPC *m_Channel = nullptr;
    bool m_ChannelWaiting = false;
};

class KRPacketWriter final : public KRWStream, public std::enable_shared_from_this<KRPacketWriter>
{
public:
    static std::shared_ptr<KRPacketWriter> create(std::shared_ptr<KRWStream> stream);

    void close() override { m_Stream->close(); }
    bool isOpen() const override { return m_Stream->isOpen(); }
    bool isBusy() const override { return m_Stream->isBusy(); }
    // Bytes of the packets written so far, headers included.
    quint64 offset() const override { return m_Offset; }

    // Writes one packet carrying data; a payload whose packet would reach
    // KRPacketSizeLimit completes with KRIOErrorMessageTooLong, unwritten.
    void asyncWrite(QByteArray data, WriteCompletion block) override;
    // The same packet, written at once when the raw stream takes all of it
    // (true, block never called); otherwise as asyncWrite (false).
    bool writeAtOnce(const QByteArray &data, const WriteCompletion &block) override;
    // As writeAtOnce, for a payload that already stands behind
    // KRPacketHeaderSize bytes of room, where the header is written: the
    // payload is not copied. block (when called) gets packet.
    bool writePacketAtOnce(QByteArray &packet, const WriteCompletion &block);
    bool tryWriteNow() override { return m_Stream->tryWriteNow(); }

    explicit KRPacketWriter(std::shared_ptr<KRWStream> stream); // use create()

private:
    void rawWritten(const KRErrorOpt &error);
    // The rest of writePacketAtOnce once the raw stream took taken bytes
    // of packet at once: done when that was all of it.
    bool packetTaken(QByteArray &packet, qint64 taken, const WriteCompletion &block);
    friend class KRProtoIPC;

    std::shared_ptr<KRWStream> m_Stream;
    quint64 m_Offset = 0;
    QByteArray m_Framed; // header and payload, reused from packet to packet
    // The raw stream's completion for writeAtOnce, made once; and the packet
    // it finishes when the raw stream could not take it at once.
    KRWStream::WriteCompletion m_RawWritten;
    QByteArray m_Pending;
    qsizetype m_PendingSize = 0; // the packet's size, header included
    WriteCompletion m_PendingBlock;
};
