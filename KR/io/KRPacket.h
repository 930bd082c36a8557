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
// stream's KRIOErrorBusy). Completions run on a later turn. Not thread-safe.
#pragma once

#include "KR/io/KRStream.h"

#include <memory>

// A packet (header included) must stay below this size.
constexpr quint64 KRPacketSizeLimit = quint64(1) << 24;
constexpr int KRPacketHeaderSize = 4;
// Buffers kept from packet to packet give back memory above this size.
constexpr qsizetype KRPacketKeptCapacity = 64 * 1024;

class KRPacketReader final : public KRRStream, public std::enable_shared_from_this<KRPacketReader>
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
    // read, and so does every later read.
    void asyncRead(std::shared_ptr<QByteArray> data, ReadCompletion block) override;

    explicit KRPacketReader(std::shared_ptr<KRRStream> stream); // use create()

private:
    quint64 packetLength() const;

    std::shared_ptr<KRRStream> m_Stream;
    std::shared_ptr<QByteArray> m_Buffer;
    quint64 m_Offset = 0;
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

    explicit KRPacketWriter(std::shared_ptr<KRWStream> stream); // use create()

private:
    std::shared_ptr<KRWStream> m_Stream;
    quint64 m_Offset = 0;
};
