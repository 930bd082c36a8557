#include "KR/io/KRPacket.h"

#include "KR/io/KRIOPerform.h"

#include <QtEndian>

#include <cstring>

// --- KRPacketReader -------------------------------------------------------

KRPacketReader::KRPacketReader(std::shared_ptr<KRRStream> stream)
    : m_Stream(std::move(stream)), m_Buffer(std::make_shared<QByteArray>())
{
}

std::shared_ptr<KRPacketReader> KRPacketReader::create(std::shared_ptr<KRRStream> stream)
{
    if (!stream)
        return nullptr;
    return std::make_shared<KRPacketReader>(std::move(stream));
}

void KRPacketReader::close()
{
    m_Stream->close();
    m_Buffer->clear();
}

quint64 KRPacketReader::packetLength() const
{
    if (m_Buffer->size() < KRPacketHeaderSize)
        return KRPacketHeaderSize;
    return quint64(qFromLittleEndian<quint32>(m_Buffer->constData())) + KRPacketHeaderSize;
}

void KRPacketReader::asyncRead(std::shared_ptr<QByteArray> data, ReadCompletion block)
{
    if (!data)
        data = std::make_shared<QByteArray>();
    if (!block)
        block = [](const std::shared_ptr<QByteArray> &, const KRErrorOpt &) {};
    const quint64 length = packetLength();
    if (length >= KRPacketSizeLimit) {
        KRIOPerformLater([data = std::move(data), block = std::move(block)] {
            block(data, KRIOError(KRIOErrorMessageTooLong));
        });
        return;
    }
    if (quint64(m_Buffer->size()) >= length) {
        m_Offset += length;
        data->append(m_Buffer->constData() + KRPacketHeaderSize, qsizetype(length) - KRPacketHeaderSize);
        m_Buffer->remove(0, qsizetype(length));
        if (m_Buffer->isEmpty() && m_Buffer->capacity() > KRPacketKeptCapacity)
            *m_Buffer = QByteArray(); // one large packet does not pin its memory
        KRIOPerformLater([data = std::move(data), block = std::move(block)] { block(data, std::nullopt); });
        return;
    }
    m_Stream->asyncRead(m_Buffer, [weak = weak_from_this(), data = std::move(data), block = std::move(block),
                                   length](const std::shared_ptr<QByteArray> &buffer, const KRErrorOpt &error) mutable {
        const auto self = weak.lock();
        if (!self)
            return;
        if (error && quint64(buffer->size()) < length) {
            block(data, error);
            return;
        }
        self->asyncRead(std::move(data), std::move(block));
    });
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
    return std::make_shared<KRPacketWriter>(std::move(stream));
}

void KRPacketWriter::asyncWrite(QByteArray data, WriteCompletion block)
{
    if (!block)
        block = [](const QByteArray &, const KRErrorOpt &) {};
    if (quint64(data.size()) + KRPacketHeaderSize >= KRPacketSizeLimit) {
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
