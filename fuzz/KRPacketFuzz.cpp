// Fuzz target: arbitrary bytes arriving on a channel, through the packet
// reader and the message channel's decode, in arrivals of a size the input
// chooses. Every packet that decodes must encode and decode to the same bytes.
//
// Input: byte 0 chooses the arrival size (0: 4096, else 1..255 bytes), the
// rest is what the peer sent. Odd sizes arrive through the stream's
// listener wait (the reader reads each arrival itself), even ones through
// reads.
#include "base/KRError.h"
#include "KR/io/KRIOPerform.h"
#include "KR/io/KRPacket.h"
#include "KR/io/KRProtoIPC.h"
#include "tests/KR/io/KRTestMessages.pb.h"

#include <QCoreApplication>
#include <google/protobuf/stubs/logging.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// A read stream that hands out the input in fixed-size arrivals, each on a
// later turn, and then ends.
class ArrivalStream final : public KRRStream, public std::enable_shared_from_this<ArrivalStream>
{
public:
    ArrivalStream(QByteArray bytes, qsizetype arrival, bool listened)
        : m_Bytes(std::move(bytes)), m_Arrival(arrival), m_Listened(listened)
    {
    }

    bool setReadableListener(std::weak_ptr<KRReadableListener> listener) override
    {
        m_Listener = std::move(listener);
        return m_Listened;
    }

    // An arrival waits for a wait: the read after it takes one, a read
    // without one takes nothing.
    void waitReadable() override
    {
        if (m_Busy) {
            KRIOPerformLater([listener = m_Listener] {
                if (const auto alive = listener.lock())
                    alive->streamReadable(KRIOError(KRIOErrorBusy));
            });
            return;
        }
        m_Busy = true;
        KRIOPerformLater([weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self)
                return;
            self->m_Busy = false;
            const auto listener = self->m_Listener.lock();
            if (!listener)
                return;
            if (!self->m_Open || self->m_Position >= self->m_Bytes.size()) {
                listener->streamReadable(KRIOError(KRIOErrorConnectionReset));
                return;
            }
            self->m_Arrived = true;
            listener->streamReadable(std::nullopt);
        });
    }

    qint64 readIfThere(QByteArray &data) override
    {
        if (m_Busy || !m_Arrived || !m_Open)
            return 0;
        m_Arrived = false;
        const QByteArray piece = m_Bytes.mid(m_Position, m_Arrival);
        m_Position += piece.size();
        data.append(piece);
        return piece.size();
    }

    void close() override { m_Open = false; }
    bool isOpen() const override { return m_Open; }
    bool isBusy() const override { return m_Busy; }
    quint64 offset() const override { return 0; }

    void asyncRead(std::shared_ptr<QByteArray> data, ReadCompletion block) override
    {
        if (m_Busy) {
            KRIOPerformLater([data, block] { block(data, KRIOError(KRIOErrorBusy)); });
            return;
        }
        m_Busy = true;
        KRIOPerformLater([weak = weak_from_this(), data, block] {
            const auto self = weak.lock();
            if (!self)
                return;
            self->m_Busy = false;
            if (!self->m_Open || self->m_Position >= self->m_Bytes.size()) {
                block(data, KRIOError(KRIOErrorConnectionReset));
                return;
            }
            const QByteArray piece = self->m_Bytes.mid(self->m_Position, self->m_Arrival);
            self->m_Position += piece.size();
            data->append(piece);
            block(data, std::nullopt);
        });
    }

private:
    QByteArray m_Bytes;
    qsizetype m_Arrival;
    qsizetype m_Position = 0;
    bool m_Open = true;
    bool m_Busy = false;
    bool m_Listened;
    std::weak_ptr<KRReadableListener> m_Listener;
    bool m_Arrived = false; // an arrival woke the listener and was not read yet
};

// A write stream that takes everything.
class SinkStream final : public KRWStream
{
public:
    void close() override { m_Open = false; }
    bool isOpen() const override { return m_Open; }
    bool isBusy() const override { return false; }
    quint64 offset() const override { return 0; }
    void asyncWrite(QByteArray data, WriteCompletion block) override
    {
        KRIOPerformLater([data = std::move(data), block = std::move(block)] { block(data, std::nullopt); });
    }

private:
    bool m_Open = true;
};

void runUntil(const bool &finished)
{
    while (!finished) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void checkRoundTrip(const krtest::Envelope &message)
{
    std::string first;
    if (!message.SerializePartialToString(&first))
        std::abort();
    krtest::Envelope again;
    if (!again.ParsePartialFromString(first))
        std::abort();
    std::string second;
    if (!again.SerializePartialToString(&second) || second != first)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "KRPacketFuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *application = [] {
        // The runtime's complaints about text fields that are not UTF-8 are
        // expected here and would drown the fuzzer's own output.
        google::protobuf::SetLogHandler(nullptr);
        return new QCoreApplication(argc, argv);
    }();
    (void)application;

    if (size == 0)
        return 0;
    const qsizetype arrival = data[0] == 0 ? 4096 : data[0];
    auto source = std::make_shared<ArrivalStream>(QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)),
                                                  arrival, arrival % 2 == 1);
    auto channel = KRProtoIPC::create(KRPacketReader::create(source), std::make_shared<SinkStream>());
    auto message = std::make_shared<krtest::Envelope>();

    bool finished = false;
    std::function<void()> receiveNext = [&] {
        channel->asyncReceive(message, [&](const KRErrorOpt &error) {
            const quint64 code = KRIOErrorCodeOf(error);
            if (code == KRIOErrorSuccess)
                checkRoundTrip(*message);
            if (code == KRIOErrorSuccess || code == KRIOErrorBadMessage) {
                receiveNext(); // framing is intact: go on with the next packet
                return;
            }
            if (code != KRIOErrorConnectionReset && code != KRIOErrorMessageTooLong)
                std::abort(); // no other way for this input to end
            finished = true;
        });
    };
    receiveNext();
    runUntil(finished);

    channel->close();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return 0;
}
