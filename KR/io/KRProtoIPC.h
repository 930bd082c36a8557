// KRProtoIPC: a message channel over a packet reader and a packet writer.
// Sends queued Protocol Buffers messages one packet at a time, in order, and
// fills a caller's message from the next packet.
//
//   auto channel = KRProtoIPC::create(KRPacketReader::create(connection->rstream()),
//                                     KRPacketWriter::create(connection->wstream()));
//   channel->asyncSend(request, [](const KRErrorOpt &error) { ... });  // request reusable at once
//   channel->asyncReceive(reply, [reply](const KRErrorOpt &error) { if (!error) use(*reply); });
//
// Messages are encoded and decoded with the runtime's Partial calls: missing
// required fields are accepted and unknown fields (and extensions this
// program does not link) survive a read and a write back. Extensions are
// resolved through the runtime's generated registry, which holds every
// extension linked into the program; there is no per-call registry.
//
// A send that cannot be made (too long, or the write fails) is logged and its
// completion gets the error. Receive one message at a time and issue the next
// receive from the completion. Completions run on a later turn and not after
// the channel has ended. Not thread-safe: one thread.
//
// A message leaves at once when nothing is queued before it and the socket
// takes the whole packet; otherwise it waits in the queue. Over a socket
// stream, a message of up to 16 KiB sent from the receive completion of a
// packet with more packets buffered behind it (a burst) is held and
// written, one packet a write and in order, with the next send that is not
// held, or when that delivery ends its loop or before it reads the socket
// again, in the same turn; a channel that ends or closes first writes what
// it holds. While a message waits
// for room, a send tries the socket at once when a read on this
// thread may have made room (see KRWStream::tryWriteNow). A receive whose
// packet has to arrive completes in the turn it arrives; receives issued
// from that completion take the packets already buffered in the same turn.
//
// Over a packet reader whose stream tells it of bytes (a socket stream), the
// channel's receives read the reader's buffer themselves: one loop per turn
// goes from the socket's bytes to the completions, each receive issued from
// a completion taken by it, with no completion of the reader's and no
// handler between. The reader still owns the bytes: while it has reads of
// its own under way or due, a receive goes through it (after them, or busy).
#pragma once

#include "base/KRError.h"
#include "KR/io/KRStream.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace google::protobuf {
class MessageLite;
}

class KRPacketReader;
class KRPacketWriter;
class KRWStreamImpl;

class KRProtoIPC : public std::enable_shared_from_this<KRProtoIPC>
{
public:
    // initWithRStream:wstream: (a packet reader and a packet writer); null
    // when either is missing.
    static std::shared_ptr<KRProtoIPC> create(std::shared_ptr<KRRStream> rstream, std::shared_ptr<KRWStream> wstream);

    bool isOpen() const { return m_RStream->isOpen(); }

    // Encodes message now and queues it; completion (optional) gets the
    // outcome of its write.
    void asyncSend(const google::protobuf::MessageLite &message, KRCompletion completion = {});
    // Clears message and fills it from the next packet, when the packet
    // arrives (the message is cleared once, by the decoding, and before the
    // completion whatever the outcome). A payload that does not decode
    // completes with KRIOErrorBadMessage (message is then partly filled); a
    // zero-length payload or an error leaves it cleared.
    void asyncReceive(std::shared_ptr<google::protobuf::MessageLite> message, KRCompletion completion);
    // Closes the read stream, then the write stream; queued sends complete
    // with KRIOErrorCancelled.
    void close();

    KRProtoIPC(std::shared_ptr<KRRStream> rstream, std::shared_ptr<KRWStream> wstream); // use create()
    ~KRProtoIPC();

    // Told by the packet reader that its stream has bytes (or an error) for
    // the receive waiting in the channel.
    void socketReadable(const KRErrorOpt &error);

private:
    struct Entry
    {
        QByteArray data;
        KRCompletion completion;
    };

    // asyncSend through the packet writer, and what comes after a message
    // the socket took whole.
    Q_NEVER_INLINE void sendLayered(const google::protobuf::MessageLite &message, size_t size, KRCompletion completion);
    Q_NEVER_INLINE void sentAtOnce(KRCompletion completion);
    // Writes the sends held while a delivery ran (one write a packet; what
    // the socket does not take waits as a queued send would).
    void writeHeld();
    // writeHeld(), off the thread's list of channels holding sends.
    void releaseHeld();
    // writeHeld() for every channel of this thread holding sends; whether
    // there was one.
    static bool writeHeldOnThread();
    void sendNext();
    void written(const KRErrorOpt &error);
    void keepSpare(QByteArray data);
    void received(QByteArrayView packet, const KRErrorOpt &error);
    // asyncReceive other than from a completion of the loop under way.
    Q_NEVER_INLINE void receiveLater(std::shared_ptr<google::protobuf::MessageLite> message, KRCompletion completion);
    // Receives over a reader whose stream tells it of bytes: the channel
    // reads the reader's buffer itself.
    void receiveDirect();
    void waitDirect();
    void deliverDirect();
    // A step of deliverDirect's loop other than a whole packet at the head
    // of the buffer; false when the loop stops.
    Q_NEVER_INLINE bool deliverOther(int &steps);
    void finishReceive(QByteArrayView packet, const KRErrorOpt &error);
    void reportSendFailure(qsizetype size, const KRError &error, KRCompletion completion);

    std::shared_ptr<KRRStream> m_RStream;
    std::shared_ptr<KRWStream> m_WStream;
    // The writer as a packet writer, which takes messages encoded behind
    // room for their header; none for another stream.
    std::shared_ptr<KRPacketWriter> m_PacketWriter;
    // The reader as a packet reader, whose packets are decoded in place;
    // none for another stream.
    std::shared_ptr<KRPacketReader> m_PacketReader;
    // The packet writer's own socket stream, written directly by sends with
    // nothing queued before them; none for another stream.
    KRWStreamImpl *m_SocketOut = nullptr;
    // Entries hold the header's room, then the encoding.
    std::deque<Entry> m_Queue;
    std::vector<QByteArray> m_Spares; // written entries' bytes, for the next encodings
    // The encoding of a message sent with nothing queued before it, kept
    // from message to message.
    QByteArray m_Framed;
    // Sends made while a delivery of this thread runs: their packets back
    // to back, where each ends, and their completions.
    QByteArray m_Held;
    std::vector<qsizetype> m_HeldEnds;
    std::vector<KRCompletion> m_HeldCompletions;
    // The message the writer is still writing, and the writer's completion
    // for it (made once).
    std::optional<Entry> m_Writing;
    KRWStream::WriteCompletion m_Written;
    // The receive under way: its payload buffer (kept from receive to
    // receive; not used with a packet reader), message and completion; the
    // reader's completion (made once).
    std::shared_ptr<QByteArray> m_Packet;
    bool m_Receiving = false;
    std::shared_ptr<google::protobuf::MessageLite> m_ReceiveMessage;
    KRCompletion m_ReceiveCompletion;
    KRRStream::ReadCompletion m_Received;
    // The reader's stream tells it when bytes come, and the channel's
    // receives read the reader's buffer themselves: one loop per turn from
    // the socket's bytes to the completions, without the reader's own
    // completions between. Delivering: inside that loop, where a receive
    // issued from a completion is taken by the loop.
    bool m_Direct = false;
    bool m_DirectPending = false; // the receive under way reads the reader's buffer itself
    bool m_Delivering = false;
    // Inside asyncSend's attempt to finish the message that waits for room.
    bool m_WritingNow = false;
};
