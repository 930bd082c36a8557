#include "KR/io/KRPacket.h"

#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "KR/io/KRIOPerform.h"
#include "KR/io/KRProtoIPC.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <utility>

// --- KRPacketReader -------------------------------------------------------

namespace {

// Steps a reader takes at once for a packet still arriving before it lets
// the loop run again.
constexpr int kStepsAtOnce = 64;

// Room a read has: what a burst of packets holds, or the rest of the packet
// being read when that is more, up to a limit and up to what has come of
// it (the length comes from the peer: memory grows with the bytes that
// come, not with a promise).
constexpr qsizetype kReadRoom = 64 * 1024;
constexpr qsizetype kPacketRoomLimit = 1024 * 1024;

// Bytes reads issued from completions take at once in one turn, beyond the
// read that woke the reader, before they wait for the loop: a peer that
// keeps sending does not hold the loop.
constexpr qint64 kReadPerTurn = 256 * 1024;

} // namespace

KRPacketReader::KRPacketReader(std::shared_ptr<KRRStream> stream)
    : m_Stream(std::move(stream)), m_Buffer(std::make_shared<QByteArray>()), m_ReadRoom(kReadRoom)
{
}

std::shared_ptr<KRPacketReader> KRPacketReader::create(std::shared_ptr<KRRStream> stream)
{
    if (!stream)
        return nullptr;
    auto reader = std::make_shared<KRPacketReader>(std::move(stream));
    reader->m_Direct = reader->m_Stream->setReadableListener(reader);
    return reader;
}

void KRPacketReader::close()
{
    m_Stream->close();
    m_Buffer->clear();
    m_Head = 0;
}

quint64 KRPacketReader::packetLength() const
{
    if (m_Buffer->size() - m_Head < KRPacketHeaderSize)
        return KRPacketHeaderSize;
    return quint64(qFromLittleEndian<quint32>(m_Buffer->constData() + m_Head)) + KRPacketHeaderSize;
}

KRPacketReader::Step KRPacketReader::check() const
{
    const quint64 length = packetLength();
    if (!KRPacketFits(length))
        return Step::TooLong;
    return quint64(m_Buffer->size() - m_Head) < length ? Step::More : Step::Packet;
}

KRPacketReader::Step KRPacketReader::checkAndNote()
{
    const Step step = check();
    if (step == Step::TooLong && !m_RefusalLogged) {
        m_RefusalLogged = true;
        KR_LOG_ERROR(QStringLiteral("%1: incoming packet of %2 bytes refused: over the packet limit (a 4-byte "
                                    "length and the payload must stay below %3 bytes); nothing more is read")
                         .arg(KRLogUUID("KRPacketReader", this))
                         .arg(packetLength())
                         .arg(KRPacketSizeLimit));
    }
    return step;
}

KRPacketReader::Step KRPacketReader::take(QByteArray &data)
{
    const Step step = checkAndNote();
    if (step != Step::Packet)
        return step;
    const quint64 length = packetLength();
    m_Offset += length;
    ++m_TakenSinceRead;
    data.append(m_Buffer->constData() + m_Head + KRPacketHeaderSize, qsizetype(length) - KRPacketHeaderSize);
    m_Head += qsizetype(length);
    if (m_Head == m_Buffer->size()) {
        m_Head = 0;
        if (m_Buffer->capacity() > KRPacketKeptCapacity)
            *m_Buffer = QByteArray(); // one large packet does not pin its memory
        else
            m_Buffer->resize(0);
    }
    return Step::Packet;
}

void KRPacketReader::asyncRead(std::shared_ptr<QByteArray> data, ReadCompletion block)
{
    if (!data)
        data = std::make_shared<QByteArray>();
    if (!block)
        block = [](const std::shared_ptr<QByteArray> &, const KRErrorOpt &) {};
    if (m_InPlacePending) {
        // The packet at the head belongs to the in-place read.
        KRIOPerformLater([data = std::move(data), block = std::move(block)] { block(data, KRIOError(KRIOErrorBusy)); });
        return;
    }
    const Step step = take(*data);
    if (step == Step::More) {
        readMore(std::move(data), std::move(block));
        return;
    }
    KRErrorOpt error;
    if (step == Step::TooLong)
        error = KRIOError(KRIOErrorMessageTooLong);
    if (m_Completing) {
        m_Ready.push_back({std::move(data), std::move(block), std::move(error)});
        return;
    }
    KRIOPerformLater([data = std::move(data), block = std::move(block), error = std::move(error)] { block(data, error); });
}

void KRPacketReader::asyncReadPacket()
{
    Q_ASSERT_X(m_PacketHandler, "KRPacketReader::asyncReadPacket", "no packet handler");
    if (m_InPlacePending) {
        KRIOPerformLater(KR::whileAlive(this, [](const auto &self) {
            if (self->m_PacketHandler)
                self->m_PacketHandler({}, KRIOError(KRIOErrorBusy));
        }));
        return;
    }
    m_InPlacePending = true;
    const Step step = checkAndNote();
    if (step == Step::More) {
        readMore(nullptr, nullptr);
        return;
    }
    if (m_Completing && step == Step::Packet && m_ReadyHead == m_Ready.size()) {
        // Nothing else is due: delivered right after the running completion
        // (while this read is pending no other read can become due).
        m_InPlaceDue = true;
        return;
    }
    KRErrorOpt error;
    if (step == Step::TooLong)
        error = KRIOError(KRIOErrorMessageTooLong);
    if (m_Completing) {
        m_Ready.push_back({nullptr, nullptr, std::move(error)});
        return;
    }
    KRIOPerformLater(KR::whileAlive(this, [error = std::move(error)](const auto &self) {
        self->complete(nullptr, nullptr, error);
    }));
}

void KRPacketReader::makeRoom()
{
    // One read takes what the socket holds when it fits: the raw stream
    // reads into the buffer's free capacity.
    const qsizetype buffered = m_Buffer->size() - m_Head;
    const quint64 length = packetLength();
    qsizetype wanted = m_ReadRoom;
    // The rest of the packet's first kPacketRoomLimit bytes when that is
    // more, but never more than has come of it: the room doubles with the
    // bytes that arrive, while a header alone promises nothing.
    if (KRPacketFits(length) && qsizetype(length) > buffered) {
        const qsizetype rest = std::min(qsizetype(length), kPacketRoomLimit) - buffered;
        wanted = std::max(wanted, std::min(rest, buffered));
    }
    if (m_Buffer->capacity() - m_Buffer->size() >= wanted)
        return;
    // The bytes left over go down only when the next read has no room.
    if (m_Head > 0) {
        std::memmove(m_Buffer->data(), m_Buffer->constData() + m_Head, size_t(buffered));
        m_Buffer->resize(buffered);
        m_Head = 0;
    }
    // Growing by half at least, with half the room again to spare: a packet
    // is copied a few times as it comes, not once for each read.
    if (m_Buffer->capacity() - m_Buffer->size() < wanted)
        m_Buffer->reserve(
            std::max(m_Buffer->size() + wanted + wanted / 2, m_Buffer->capacity() + m_Buffer->capacity() / 2));
}

qint64 KRPacketReader::readStep(bool ifThere)
{
    if (!ifThere && !m_Stream->mayReadAtOnce())
        return 0; // the stream would take nothing: no room made for it
    makeRoom();
    const qsizetype room = std::max(KRReadStep, m_Buffer->capacity() - m_Buffer->size());
    const qint64 count = ifThere ? m_Stream->readIfThere(*m_Buffer) : m_Stream->readAtOnce(*m_Buffer);
    if (count >= room && m_ReadRoom < kPacketRoomLimit)
        m_ReadRoom *= 2; // the socket held more than the room: the next read has twice the room
    return count;
}

KRPacketReader::Step KRPacketReader::takeAtOnce(QByteArray *data)
{
    Step step = Step::More;
    for (int steps = 0; step == Step::More && steps < kStepsAtOnce; ++steps) {
        const qint64 count = readStep(false);
        if (count == 0)
            break;
        m_ReadThisTurn += count;
        m_TakenSinceRead = 0;
        step = this->step(data);
    }
    return step;
}

void KRPacketReader::readMore(std::shared_ptr<QByteArray> data, ReadCompletion block)
{
    if (m_Completing && m_ReadThisTurn < kReadPerTurn) {
        // Issued from a completion, in the turn the stream woke this reader:
        // when its last read filled its room, or brought several packets,
        // what the socket holds is taken now rather than on a later turn.
        qint64 count = readStep(false);
        if (count == 0 && m_TakenSinceRead > 1)
            count = readStep(true);
        if (count > 0) {
            m_ReadThisTurn += count;
            m_TakenSinceRead = 0;
            Step step = this->step(data.get());
            if (step == Step::More)
                step = takeAtOnce(data.get());
            if (step != Step::More) {
                m_Ready.push_back({std::move(data), std::move(block),
                                   step == Step::TooLong ? KRErrorOpt(KRIOError(KRIOErrorMessageTooLong))
                                                         : KRErrorOpt()});
                return;
            }
        }
    }
    makeRoom();
    if (m_Direct) {
        // The stream tells this reader when bytes come (streamReadable); the
        // read waits in the reader, without a completion made per wait.
        if (m_Stream->isBusy()) {
            KRIOPerformLater(KR::whileAlive(this, [data = std::move(data), block = std::move(block)](
                    const auto &self) mutable {
                self->complete(std::move(data), std::move(block), KRIOError(KRIOErrorBusy));
            }));
            return;
        }
        m_Waiting = true;
        m_WaitData = std::move(data);
        m_WaitBlock = std::move(block);
        m_Stream->waitReadable();
        return;
    }
    const quint64 length = packetLength();
    m_Stream->asyncRead(m_Buffer, KR::whileAlive(this, [data = std::move(data), block = std::move(block), length](
            const auto &self, const std::shared_ptr<QByteArray> &buffer, const KRErrorOpt &error) mutable {
        if (error && quint64(buffer->size() - self->m_Head) < length) {
            self->complete(std::move(data), std::move(block), error);
            return;
        }
        self->m_TakenSinceRead = 0;
        // This runs on a later turn than the read that started it: the rest
        // of a packet that is still arriving is read now, step by step, and
        // a whole packet completes without another turn.
        Step step = self->step(data.get());
        if (step == Step::More)
            step = self->takeAtOnce(data.get());
        if (step == Step::More) {
            self->readMore(std::move(data), std::move(block));
            return;
        }
        self->complete(std::move(data), std::move(block),
                       step == Step::TooLong ? KRErrorOpt(KRIOError(KRIOErrorMessageTooLong)) : KRErrorOpt());
    }));
}

void KRPacketReader::streamReadable(const KRErrorOpt &error)
{
    if (m_ChannelWaiting) {
        m_ChannelWaiting = false;
        if (m_Channel)
            m_Channel->socketReadable(error);
        return;
    }
    if (!m_Waiting) // a wait another reader of the stream left behind
        return;
    m_Waiting = false;
    std::shared_ptr<QByteArray> data = std::move(m_WaitData);
    ReadCompletion block = std::exchange(m_WaitBlock, nullptr);
    if (error) {
        complete(std::move(data), std::move(block), error);
        return;
    }
    if (readStep(true) == 0) {
        // The bytes were gone, or the stream ended: the next wait waits again
        // or meets the stream's error.
        m_Waiting = true;
        m_WaitData = std::move(data);
        m_WaitBlock = std::move(block);
        m_Stream->waitReadable();
        return;
    }
    m_TakenSinceRead = 0;
    // The rest of a packet that is still arriving is read now, step by step,
    // and a whole packet completes without another turn.
    Step step = this->step(data.get());
    if (step == Step::More)
        step = takeAtOnce(data.get());
    if (step == Step::More) {
        readMore(std::move(data), std::move(block));
        return;
    }
    complete(std::move(data), std::move(block),
             step == Step::TooLong ? KRErrorOpt(KRIOError(KRIOErrorMessageTooLong)) : KRErrorOpt());
}

void KRPacketReader::complete(std::shared_ptr<QByteArray> data, ReadCompletion block, KRErrorOpt error)
{
    if (m_Completing) {
        m_Ready.push_back({std::move(data), std::move(block), std::move(error)});
        return;
    }
    const auto guard = shared_from_this();
    m_Completing = true;
    m_ReadThisTurn = 0;
    Ready first{std::move(data), std::move(block), std::move(error)};
    deliver(first);
    // Reads issued from inside a completion, whose packets were whole.
    for (;;) {
        if (m_InPlaceDue) {
            m_InPlaceDue = false;
            deliverInPlace(std::nullopt);
        } else if (m_ReadyHead < m_Ready.size()) {
            Ready ready = std::move(m_Ready[m_ReadyHead++]);
            deliver(ready);
        } else {
            break;
        }
    }
    m_Ready.clear();
    m_ReadyHead = 0;
    m_Completing = false;
}

void KRPacketReader::deliver(Ready &ready)
{
    if (ready.block)
        ready.block(ready.data, ready.error);
    else
        deliverInPlace(ready.error);
}

void KRPacketReader::deliverInPlace(const KRErrorOpt &error)
{
    m_InPlacePending = false;
    if (!m_PacketHandler)
        return;
    if (error) {
        m_PacketHandler({}, error);
        return;
    }
    const quint64 whole = packetLength();
    if (!KRPacketFits(whole) || quint64(m_Buffer->size() - m_Head) < whole) {
        // closed since the packet was whole
        m_PacketHandler({}, KRIOError(KRIOErrorCancelled));
        return;
    }
    QByteArray large;
    const QByteArrayView payload = takeInPlace(qsizetype(whole), large);
    m_PacketHandler(payload, std::nullopt);
}

QByteArrayView KRPacketReader::takeInPlace(qsizetype length, QByteArray &large)
{
    // The packet leaves the buffer before its user runs, so that a read it
    // issues starts at the next one; its bytes stay where they are until
    // then (a large buffer given back is kept alive in large).
    const char *payload = m_Buffer->constData() + m_Head + KRPacketHeaderSize;
    dropInPlace(length, large);
    return QByteArrayView(payload, length - KRPacketHeaderSize);
}

void KRPacketReader::emptied(QByteArray &large)
{
    m_Head = 0;
    if (m_Buffer->capacity() > KRPacketKeptCapacity)
        large = std::exchange(*m_Buffer, QByteArray());
    else
        m_Buffer->resize(0);
}

bool KRPacketReader::readForChannel(int &steps)
{
    // The rest of a packet still arriving is read at once while the last
    // read filled its room (a number of steps a turn); between packets, what
    // the socket holds is read at once when the last read filled its room
    // or brought several packets, up to a number of bytes a turn.
    const bool arriving = m_Buffer->size() > m_Head;
    if (arriving ? steps++ >= kStepsAtOnce : m_ReadThisTurn >= kReadPerTurn)
        return false;
    qint64 count = readStep(false);
    if (count == 0 && !arriving && m_TakenSinceRead > 1)
        count = readStep(true);
    if (count == 0)
        return false;
    m_ReadThisTurn += count;
    m_TakenSinceRead = 0;
    return true;
}

// --- KRPacketWriter -------------------------------------------------------

KRPacketWriter::KRPacketWriter(std::shared_ptr<KRWStream> stream)
    : m_Stream(std::move(stream))
{
}

std::shared_ptr<KRPacketWriter> KRPacketWriter::create(std::shared_ptr<KRWStream> stream)
{
    if (!stream)
        return nullptr;
    auto writer = std::make_shared<KRPacketWriter>(std::move(stream));
    writer->m_RawWritten = KR::whileAlive(writer, [](const auto &self, const QByteArray &, const KRErrorOpt &error) {
        self->rawWritten(error);
    });
    return writer;
}

bool KRPacketWriter::writeAtOnce(const QByteArray &data, const WriteCompletion &block)
{
    if (!KRPacketFits(quint64(data.size()) + KRPacketHeaderSize) || !m_RawWritten) {
        asyncWrite(data, block);
        return false;
    }
    m_Framed.resize(KRPacketHeaderSize + data.size());
    std::memcpy(m_Framed.data() + KRPacketHeaderSize, data.constData(), size_t(data.size()));
    qToLittleEndian<quint32>(quint32(data.size()), m_Framed.data());
    if (m_Stream->writeAtOnce(m_Framed, m_RawWritten)) {
        m_Offset += quint64(m_Framed.size());
        if (m_Framed.capacity() > KRPacketKeptCapacity)
            m_Framed = QByteArray();
        return true;
    }
    // The raw stream keeps its own reference to the bytes it still writes.
    m_PendingSize = m_Framed.size();
    m_Framed = QByteArray();
    m_Pending = data;
    m_PendingBlock = block ? block : [](const QByteArray &, const KRErrorOpt &) {};
    return false;
}

bool KRPacketWriter::writePacketAtOnce(QByteArray &packet, const WriteCompletion &block)
{
    Q_ASSERT_X(packet.size() >= KRPacketHeaderSize, "KRPacketWriter::writePacketAtOnce", "no room for the header");
    const qsizetype payload = packet.size() - KRPacketHeaderSize;
    if (!KRPacketFits(quint64(packet.size())) || !m_RawWritten) {
        asyncWrite(packet.mid(KRPacketHeaderSize), [packet, block](const QByteArray &, const KRErrorOpt &error) {
            if (block)
                block(packet, error);
        });
        return false;
    }
    qToLittleEndian<quint32>(quint32(payload), packet.data());
    return packetTaken(packet, m_Stream->writeNow(packet.constData(), packet.size()), block);
}

bool KRPacketWriter::packetTaken(QByteArray &packet, qint64 taken, const WriteCompletion &block)
{
    if (taken == packet.size()) {
        m_Offset += quint64(packet.size());
        return true;
    }
    // The raw stream keeps its own reference to the bytes it still writes.
    m_Stream->asyncWriteRest(packet, taken, m_RawWritten);
    m_PendingSize = packet.size();
    m_Pending = packet;
    m_PendingBlock = block ? block : [](const QByteArray &, const KRErrorOpt &) {};
    return false;
}

void KRPacketWriter::rawWritten(const KRErrorOpt &error)
{
    const QByteArray data = std::exchange(m_Pending, QByteArray());
    const WriteCompletion block = std::exchange(m_PendingBlock, nullptr);
    if (!error)
        m_Offset += quint64(m_PendingSize);
    if (block)
        block(data, error);
}

void KRPacketWriter::asyncWrite(QByteArray data, WriteCompletion block)
{
    if (!block)
        block = [](const QByteArray &, const KRErrorOpt &) {};
    if (!KRPacketFits(quint64(data.size()) + KRPacketHeaderSize)) {
        KRIOPerformLater([data = std::move(data), block = std::move(block)] {
            block(data, KRIOError(KRIOErrorMessageTooLong));
        });
        return;
    }
    // Header and payload go to the raw stream as one write: the same bytes
    // in the same order, with one wait instead of two.
    QByteArray packet(KRPacketHeaderSize + data.size(), Qt::Uninitialized);
    qToLittleEndian<quint32>(quint32(data.size()), packet.data());
    std::memcpy(packet.data() + KRPacketHeaderSize, data.constData(), size_t(data.size()));
    m_Stream->asyncWrite(std::move(packet), [weak = weak_from_this(), data = std::move(data),
                                             block = std::move(block)](const QByteArray &, const KRErrorOpt &error) {
        if (!error) {
            if (const auto self = weak.lock())
                self->m_Offset += quint64(data.size()) + KRPacketHeaderSize;
        }
        block(data, error);
    });
}
