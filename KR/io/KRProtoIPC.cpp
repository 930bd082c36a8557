#include "KR/io/KRProtoIPC.h"

#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "KR/io/KRIOPerform.h"
#include "KR/io/KRPacket.h"
#include "KR/io/KRStreamImpl.h"

#include <google/protobuf/message_lite.h>

#include <QtEndian>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// Deliveries of received packets running on this thread, and the channels
// holding sends made from their completions; those are written before the
// outermost delivery reads the socket again, and when it ends.
struct HeldSends
{
    int delivering = 0;
    // The completion running was for a packet with more behind it in the
    // reader's buffer: sends made now are held (one made after the last
    // packet of a burst writes those held and goes at once).
    bool moreBuffered = false;
    std::vector<KRProtoIPC *> channels;
};

thread_local HeldSends t_Held;

// Packets up to this size are held; a larger one, whose cost is its copy
// rather than the calls around it, goes at once (after those held).
constexpr qsizetype kHeldPacketLimit = 16 * 1024;

} // namespace

KRProtoIPC::KRProtoIPC(std::shared_ptr<KRRStream> rstream, std::shared_ptr<KRWStream> wstream)
    : m_RStream(std::move(rstream)), m_WStream(std::move(wstream)),
      m_PacketWriter(std::dynamic_pointer_cast<KRPacketWriter>(m_WStream)),
      m_PacketReader(std::dynamic_pointer_cast<KRPacketReader>(m_RStream))
{
}

std::shared_ptr<KRProtoIPC> KRProtoIPC::create(std::shared_ptr<KRRStream> rstream, std::shared_ptr<KRWStream> wstream)
{
    if (!rstream || !wstream)
        return nullptr;
    auto channel = std::make_shared<KRProtoIPC>(std::move(rstream), std::move(wstream));
    const std::weak_ptr<KRProtoIPC> weak = channel;
    channel->m_Written = KR::whileAlive(weak, [](const auto &self, const QByteArray &, const KRErrorOpt &error) {
        self->written(error);
    });
    channel->m_Received = KR::whileAlive(weak, [](const auto &self, const std::shared_ptr<QByteArray> &packet,
                                                  const KRErrorOpt &error) {
        self->received(QByteArrayView(*packet), error);
    });
    if (channel->m_PacketWriter && channel->m_PacketWriter->m_RawWritten)
        channel->m_SocketOut = dynamic_cast<KRWStreamImpl *>(channel->m_PacketWriter->m_Stream.get());
    if (channel->m_PacketReader) {
        // The channel takes its handler back when it ends (the reader may
        // outlive it), so the handler holds it plainly.
        channel->m_PacketReader->setPacketHandler([raw = channel.get()](QByteArrayView payload, const KRErrorOpt &error) {
            raw->received(payload, error);
        });
        channel->m_Direct = channel->m_PacketReader->m_Direct;
        channel->m_PacketReader->m_Channel = channel.get();
    }
    return channel;
}

KRProtoIPC::~KRProtoIPC()
{
    // Sent by the user: written as far as the socket takes them now.
    if (!m_HeldEnds.empty())
        releaseHeld();
    if (!m_PacketReader)
        return;
    m_PacketReader->setPacketHandler(nullptr);
    if (m_PacketReader->m_Channel == this) {
        m_PacketReader->m_Channel = nullptr;
        // A receive of this channel that waits leaves the reader free; the
        // stream's wake-up for it reaches nobody.
        if (m_DirectPending)
            m_PacketReader->m_InPlacePending = false;
    }
}

namespace {

// Writes the encoding of message, whose size was just computed, to into;
// false when it came out of another size.
bool encode(const google::protobuf::MessageLite &message, size_t size, char *into)
{
    auto *const start = reinterpret_cast<uint8_t *>(into);
    return message.SerializeWithCachedSizesToArray(start) == start + size;
}

} // namespace

void KRProtoIPC::asyncSend(const google::protobuf::MessageLite &message, KRCompletion completion)
{
    const size_t size = message.ByteSizeLong();
    if (t_Held.moreBuffered && m_SocketOut && size + KRPacketHeaderSize <= kHeldPacketLimit) {
        // Sent from the completion of a packet with more buffered behind
        // it: framed behind the sends held before it, and written with
        // them, one packet a write, by the next send that is not held or
        // before the delivery reads the socket again or ends (this turn).
        const qsizetype at = m_Held.size();
        m_Held.resize(at + KRPacketHeaderSize + qsizetype(size));
        char *const framed = m_Held.data() + at;
        if (encode(message, size, framed + KRPacketHeaderSize)) {
            qToLittleEndian<quint32>(quint32(size), framed);
            if (m_HeldEnds.empty())
                t_Held.channels.push_back(this);
            m_HeldEnds.push_back(m_Held.size());
            m_HeldCompletions.push_back(std::move(completion));
            return;
        }
        m_Held.resize(at);
    }
    if (!m_HeldEnds.empty())
        releaseHeld(); // the sends held before it go first
    if (m_SocketOut && KRPacketFits(size + KRPacketHeaderSize) && m_Queue.empty() && !m_Writing
        && m_SocketOut->canWriteNow()) {
        // Over the packet writer's own socket stream with nothing before it:
        // framed in the channel's buffer (the writer does not keep it when
        // the socket takes it whole) and written straight to the socket.
        const qsizetype total = KRPacketHeaderSize + qsizetype(size);
        if (m_Framed.size() != total)
            m_Framed.resize(total);
        char *const framed = m_Framed.data();
        if (encode(message, size, framed + KRPacketHeaderSize)) {
            qToLittleEndian<quint32>(quint32(size), framed);
            const qint64 taken = m_SocketOut->writeReady(framed, total);
            if (taken == total) {
                m_PacketWriter->m_Offset += quint64(total);
                if (completion || total > KRPacketKeptCapacity)
                    sentAtOnce(std::move(completion));
                return;
            }
            // The writer writes the rest when there is room.
            m_PacketWriter->packetTaken(m_Framed, taken, m_Written);
            m_Writing = Entry{std::exchange(m_Framed, QByteArray()), std::move(completion)};
            return; // written() goes on
        }
    }
    sendLayered(message, size, std::move(completion));
}

void KRProtoIPC::writeHeld()
{
    const char *const held = m_Held.constData();
    qsizetype at = 0;
    std::size_t next = 0;
    // One write a packet while the socket takes them whole.
    for (; next < m_HeldEnds.size(); ++next) {
        if (!m_Queue.empty() || m_Writing || !m_SocketOut->isOpen() || !m_SocketOut->canWriteNow())
            break;
        const qsizetype length = m_HeldEnds[next] - at;
        const qint64 taken = m_SocketOut->writeReady(held + at, length);
        if (taken == length) {
            m_PacketWriter->m_Offset += quint64(length);
            if (m_HeldCompletions[next]) {
                KRIOPerformLater(KR::whileAlive(this, [completion = std::move(m_HeldCompletions[next])](const auto &) {
                    completion(std::nullopt);
                }));
            }
            at = m_HeldEnds[next];
            continue;
        }
        // The writer writes the rest of this one when there is room.
        QByteArray packet(held + at, length);
        m_PacketWriter->packetTaken(packet, taken, m_Written);
        m_Writing = Entry{std::move(packet), std::move(m_HeldCompletions[next])};
        at = m_HeldEnds[next++];
        break;
    }
    // The rest wait in the queue, in order.
    const bool queued = next < m_HeldEnds.size();
    for (; next < m_HeldEnds.size(); ++next) {
        m_Queue.push_back({QByteArray(held + at, m_HeldEnds[next] - at), std::move(m_HeldCompletions[next])});
        at = m_HeldEnds[next];
    }
    m_HeldEnds.clear();
    m_HeldCompletions.clear();
    if (m_Held.capacity() > KRPacketKeptCapacity)
        m_Held = QByteArray();
    else
        m_Held.resize(0);
    if (queued)
        sendNext();
}

void KRProtoIPC::releaseHeld()
{
    writeHeld();
    auto &channels = t_Held.channels;
    channels.erase(std::remove(channels.begin(), channels.end(), this), channels.end());
}

bool KRProtoIPC::writeHeldOnThread()
{
    auto &channels = t_Held.channels;
    if (channels.empty())
        return false;
    // No completion runs while they are written (they run on a later
    // turn), so none of these channels ends meanwhile, and none holds more;
    // the list keeps its room for the next delivery.
    for (KRProtoIPC *channel : channels) {
        if (channel->m_Writing && !channel->m_WritingNow) {
            // The message before waits for room, which a read of the peer on
            // this thread may have made: tried first, as a send would.
            channel->m_WritingNow = true;
            const auto guard = channel->shared_from_this();
            channel->m_WStream->tryWriteNow();
            channel->m_WritingNow = false;
        }
        channel->writeHeld();
    }
    channels.clear();
    return true;
}

void KRProtoIPC::sentAtOnce(KRCompletion completion)
{
    if (m_Framed.capacity() > KRPacketKeptCapacity)
        m_Framed = QByteArray();
    if (completion) {
        KRIOPerformLater(KR::whileAlive(this, [completion = std::move(completion)](const auto &) {
            completion(std::nullopt);
        }));
    }
}

void KRProtoIPC::sendLayered(const google::protobuf::MessageLite &message, size_t size, KRCompletion completion)
{
    if (!KRPacketFits(size + KRPacketHeaderSize)) {
        reportSendFailure(qsizetype(std::min<size_t>(size, LLONG_MAX)), KRIOError(KRIOErrorMessageTooLong),
                          std::move(completion));
        return;
    }
    if (m_Queue.empty() && !m_Writing && m_PacketWriter && !m_PacketWriter->isBusy()) {
        // Nothing waits before it: encoded behind room for the header in the
        // channel's own buffer, which the writer does not keep when it takes
        // the whole packet at once.
        const qsizetype total = KRPacketHeaderSize + qsizetype(size);
        if (m_Framed.size() != total)
            m_Framed.resize(total);
        if (!encode(message, size, m_Framed.data() + KRPacketHeaderSize)) {
            reportSendFailure(qsizetype(size), KRIOError(KRIOErrorBadMessage), std::move(completion));
            return;
        }
        if (!m_PacketWriter->writePacketAtOnce(m_Framed, m_Written)) {
            m_Writing = Entry{std::exchange(m_Framed, QByteArray()), std::move(completion)};
            return; // written() goes on
        }
        sentAtOnce(std::move(completion));
        return;
    }
    // Encoded behind room for the header, in the bytes of a message already
    // written when there is one.
    QByteArray data;
    if (!m_Spares.empty()) {
        data = std::move(m_Spares.back());
        m_Spares.pop_back();
    }
    data.resize(KRPacketHeaderSize + qsizetype(size));
    if (!encode(message, size, data.data() + KRPacketHeaderSize)) {
        reportSendFailure(qsizetype(size), KRIOError(KRIOErrorBadMessage), std::move(completion));
        return;
    }
    m_Queue.push_back({std::move(data), std::move(completion)});
    if (m_Writing && !m_WritingNow) {
        // The message before waits for room, which a read of the other end
        // on this thread may have made since: tried now, so that a peer
        // draining the socket in this turn does not cost a turn of the loop
        // per burst.
        m_WritingNow = true;
        const auto guard = shared_from_this();
        m_WStream->tryWriteNow();
        m_WritingNow = false;
    }
    sendNext();
}

void KRProtoIPC::reportSendFailure(qsizetype size, const KRError &error, KRCompletion completion)
{
    const QString reason = KRIOErrorCodeOf(error) == KRIOErrorMessageTooLong
        ? QStringLiteral("over the packet limit (a 4-byte length and the payload must stay below %1 bytes)")
              .arg(KRPacketSizeLimit)
        : error.description();
    KR_LOG_ERROR(QStringLiteral("%1: message of %2 bytes not sent: %3")
                     .arg(KRLogUUID("KRProtoIPC", this))
                     .arg(size)
                     .arg(reason));
    if (!completion)
        return;
    KRIOPerformLater(KR::whileAlive(this, [error, completion = std::move(completion)](const auto &) {
        completion(error);
    }));
}

void KRProtoIPC::sendNext()
{
    while (!m_Writing && !m_WStream->isBusy() && !m_Queue.empty()) {
        Entry &entry = m_Queue.front();
        const bool done = m_PacketWriter ? m_PacketWriter->writePacketAtOnce(entry.data, m_Written)
                                         : m_WStream->writeAtOnce(entry.data.mid(KRPacketHeaderSize), m_Written);
        if (!done) {
            m_Writing = std::move(entry);
            m_Queue.pop_front();
            return; // written() goes on
        }
        if (entry.completion) {
            KRIOPerformLater(KR::whileAlive(this, [completion = std::move(entry.completion)](const auto &) {
                completion(std::nullopt);
            }));
        }
        keepSpare(std::move(entry.data));
        m_Queue.pop_front();
    }
}

void KRProtoIPC::written(const KRErrorOpt &error)
{
    if (!m_Writing)
        return;
    auto guard = shared_from_this();
    Entry entry = std::move(*m_Writing);
    m_Writing.reset();
    if (error) {
        KR_LOG_ERROR(QStringLiteral("%1: message of %2 bytes not sent: %3")
                         .arg(KRLogUUID("KRProtoIPC", this))
                         .arg(entry.data.size() - KRPacketHeaderSize)
                         .arg(error->description()));
    }
    keepSpare(std::move(entry.data));
    if (m_WritingNow && entry.completion) {
        // Finished inside a later send: completes on a later turn.
        KRIOPerformLater(KR::whileAlive(this, [completion = std::move(entry.completion), error](const auto &) {
            completion(error);
        }));
    } else if (entry.completion) {
        entry.completion(error);
    }
    sendNext();
}

void KRProtoIPC::keepSpare(QByteArray data)
{
    // A few buffers, so that a busy channel does not allocate (and give
    // back) a buffer per message; none large enough to pin much memory.
    constexpr std::size_t kSpares = 4;
    if (m_Spares.size() < kSpares && data.capacity() <= KRPacketKeptCapacity)
        m_Spares.push_back(std::move(data));
}

namespace {

// The error of a receive: the payload's, or the reader's when there is none.
Q_NEVER_INLINE KRErrorOpt decode(google::protobuf::MessageLite &message, QByteArrayView packet, const KRErrorOpt &error)
{
    if (packet.isEmpty()) {
        message.Clear();
        return error;
    }
    // Clears the message first.
    if (message.ParsePartialFromArray(packet.constData(), int(packet.size())))
        return std::nullopt;
    KR_LOG_DEBUG(QStringLiteral("%1: Internal exception while parsing message data: %2")
                     .arg(QStringLiteral("KRProtoIPC"), QStringLiteral("%1 bytes do not decode as %2")
                                                            .arg(packet.size())
                                                            .arg(QString::fromStdString(message.GetTypeName()))));
    return KRIOError(KRIOErrorBadMessage);
}

// decode() of a whole packet's payload of size bytes at data.
KRErrorOpt decodeWhole(google::protobuf::MessageLite &message, const char *data, int size)
{
    if (size > 0 && message.ParsePartialFromArray(data, size))
        return std::nullopt;
    return decode(message, QByteArrayView(data, size), std::nullopt);
}

} // namespace

void KRProtoIPC::asyncReceive(std::shared_ptr<google::protobuf::MessageLite> message, KRCompletion completion)
{
    if (m_Delivering && !m_Receiving && completion && m_PacketReader->isFreeForChannel()) {
        // Issued from a completion of the loop under way, which takes it
        // (the message and the completion change places with the channel's
        // empty ones).
        Q_ASSERT_X(message, "KRProtoIPC::asyncReceive", "no message to fill");
        m_Receiving = true;
        m_DirectPending = true;
        m_PacketReader->m_InPlacePending = true;
        m_ReceiveMessage.swap(message);
        m_ReceiveCompletion.swap(completion);
        return;
    }
    receiveLater(std::move(message), std::move(completion));
}

void KRProtoIPC::receiveLater(std::shared_ptr<google::protobuf::MessageLite> message, KRCompletion completion)
{
    Q_ASSERT_X(message, "KRProtoIPC::asyncReceive", "no message to fill");
    if (!completion)
        completion = [](const KRErrorOpt &) {};
    if (m_Delivering && !m_Receiving && m_PacketReader->isFreeForChannel()) {
        m_Receiving = true;
        m_DirectPending = true;
        m_PacketReader->m_InPlacePending = true;
        m_ReceiveMessage = std::move(message);
        m_ReceiveCompletion = std::move(completion);
        return;
    }
    if (m_Receiving) {
        // A receive while another is pending, a misuse the reader answers
        // with busy: a buffer and a completion of its own.
        auto packet = std::make_shared<QByteArray>();
        m_RStream->asyncRead(packet, KR::whileAlive(this, [message = std::move(message), completion = std::move(completion)](
                const auto &, const std::shared_ptr<QByteArray> &packet, const KRErrorOpt &error) {
            completion(decode(*message, QByteArrayView(*packet), error));
        }));
        return;
    }
    // The message and the completion wait in the channel (and the payload
    // buffer, for a reader of another kind), so that a receive allocates
    // nothing of its own.
    m_Receiving = true;
    m_ReceiveMessage = std::move(message);
    m_ReceiveCompletion = std::move(completion);
    if (m_Direct) {
        receiveDirect();
        return;
    }
    if (m_PacketReader) {
        m_PacketReader->asyncReadPacket();
        return;
    }
    if (!m_Packet || m_Packet->capacity() > KRPacketKeptCapacity)
        m_Packet = std::make_shared<QByteArray>();
    else
        m_Packet->resize(0);
    m_RStream->asyncRead(m_Packet, m_Received);
}

void KRProtoIPC::receiveDirect()
{
    KRPacketReader &reader = *m_PacketReader;
    if (!reader.isFreeForChannel()) {
        // The reader has reads of its own under way or due: it orders this
        // one after them (or answers busy).
        reader.asyncReadPacket();
        return;
    }
    // Meanwhile other reads of the reader meet busy.
    reader.m_InPlacePending = true;
    m_DirectPending = true;
    if (m_Delivering)
        return; // taken by the loop under way, after the completion that issued it
    if (reader.checkAndNote() == KRPacketReader::Step::More) {
        waitDirect();
        return;
    }
    // Already here: delivered on the next turn, not inside this call.
    KRIOPerformLater(KR::whileAlive(this, [](const auto &self) {
        if (!self->m_DirectPending)
            return;
        if (!self->m_PacketReader->isOpen()) { // closed meanwhile
            self->finishReceive({}, KRIOError(KRIOErrorCancelled));
            return;
        }
        self->deliverDirect();
    }));
}

void KRProtoIPC::waitDirect()
{
    m_PacketReader->m_ChannelWaiting = true;
    m_PacketReader->m_Stream->waitReadable();
}

void KRProtoIPC::socketReadable(const KRErrorOpt &error)
{
    if (!m_DirectPending)
        return;
    if (error) {
        finishReceive({}, error);
        return;
    }
    KRPacketReader &reader = *m_PacketReader;
    if (reader.readStep(true) == 0) {
        // The bytes were gone, or the stream ended: the next wait waits
        // again or meets the stream's error.
        waitDirect();
        return;
    }
    reader.m_TakenSinceRead = 0;
    deliverDirect();
}

void KRProtoIPC::deliverDirect()
{
    KRPacketReader &reader = *m_PacketReader;
    const auto guard = shared_from_this(); // a completion may let the channel go
    m_Delivering = true;
    ++t_Held.delivering;
    reader.m_ReadThisTurn = 0;
    int steps = 0;
    const QByteArray &buffer = *reader.m_Buffer;
    // Keeps a large buffer the reader gave back alive while its last packet
    // is decoded.
    QByteArray large;
    while (m_DirectPending) {
        // A whole packet at the head, the common case, taken here.
        const qsizetype head = reader.m_Head;
        const qsizetype available = buffer.size() - head;
        if (available >= KRPacketHeaderSize) {
            const char *const at = buffer.constData() + head;
            const quint64 whole = quint64(qFromLittleEndian<quint32>(at)) + KRPacketHeaderSize;
            if (KRPacketFits(whole) && quint64(available) >= whole) {
                reader.dropInPlace(qsizetype(whole), large);
                m_Receiving = false;
                m_DirectPending = false;
                reader.m_InPlacePending = false;
                const std::shared_ptr<google::protobuf::MessageLite> message = std::move(m_ReceiveMessage);
                const KRCompletion completion = std::move(m_ReceiveCompletion);
                t_Held.moreBuffered = buffer.size() > reader.m_Head;
                completion(decodeWhole(*message, at + KRPacketHeaderSize, int(whole) - KRPacketHeaderSize));
                t_Held.moreBuffered = false;
                continue;
            }
        }
        // What the completions sent is written before the socket is tried
        // again (the peer may be on this thread).
        if (t_Held.delivering == 1)
            writeHeldOnThread();
        if (!deliverOther(steps))
            break;
    }
    m_Delivering = false;
    if (--t_Held.delivering == 0)
        writeHeldOnThread();
    if (m_DirectPending)
        waitDirect();
}

bool KRProtoIPC::deliverOther(int &steps)
{
    KRPacketReader &reader = *m_PacketReader;
    const KRPacketReader::Step step = reader.checkAndNote();
    if (step == KRPacketReader::Step::More)
        return reader.readForChannel(steps);
    if (step == KRPacketReader::Step::TooLong) {
        finishReceive({}, KRIOError(KRIOErrorMessageTooLong));
        return true;
    }
    QByteArray large;
    finishReceive(reader.takeInPlace(qsizetype(reader.packetLength()), large), std::nullopt);
    return true;
}

void KRProtoIPC::finishReceive(QByteArrayView packet, const KRErrorOpt &error)
{
    m_Receiving = false;
    m_DirectPending = false;
    m_PacketReader->m_InPlacePending = false;
    const auto message = std::exchange(m_ReceiveMessage, nullptr);
    const KRCompletion completion = std::exchange(m_ReceiveCompletion, nullptr);
    completion(decode(*message, packet, error));
}

void KRProtoIPC::received(QByteArrayView packet, const KRErrorOpt &error)
{
    if (!m_Receiving)
        return;
    m_Receiving = false;
    const auto message = std::exchange(m_ReceiveMessage, nullptr);
    const KRCompletion completion = std::exchange(m_ReceiveCompletion, nullptr);
    // The completion may end this channel: nothing after it.
    completion(decode(*message, packet, error));
}

void KRProtoIPC::close()
{
    if (!m_HeldEnds.empty())
        releaseHeld();
    m_RStream->close();
    m_WStream->close();
    if (m_Packet && !m_Receiving)
        m_Packet->clear();
    std::deque<Entry> dropped;
    dropped.swap(m_Queue);
    for (Entry &entry : dropped) {
        if (!entry.completion)
            continue;
        KRIOPerformLater(KR::whileAlive(this, [completion = std::move(entry.completion)](const auto &) {
            completion(KRIOError(KRIOErrorCancelled));
        }));
    }
}
