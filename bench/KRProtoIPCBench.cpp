// KRProtoIPC throughput: 100,000 messages of 64 B, 1 KiB and 64 KiB sent and
// received over a socket pair on the event loop, next to a plain blocking
// write/read loop of the same packets over a socket pair, in the same run.
// Reports messages per second for both and the channel's share of the raw
// rate (ipc_to_raw; the aim is at least 0.5 at 1 KiB).
#include "KR/io/KRConnection.h"
#include "KR/io/KRPacket.h"
#include "KR/io/KRProtoIPC.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <google/protobuf/wrappers.pb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kMessages = 100000;
constexpr int kWindow = 16; // messages in flight on the channel

// A message whose encoding is exactly size bytes.
google::protobuf::BytesValue messageOfSize(size_t size)
{
    google::protobuf::BytesValue message;
    for (size_t length = size; length > 0; --length) {
        message.set_value(std::string(length, 'm'));
        if (message.ByteSizeLong() == size)
            return message;
    }
    std::fprintf(stderr, "no message of %zu bytes\n", size);
    std::abort();
}

void writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::abort();
        data += n;
        size -= size_t(n);
    }
}

void readAll(int fd, char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::abort();
        data += n;
        size -= size_t(n);
    }
}

// Seconds for kMessages packets written and read back in a blocking loop.
double rawLoop(const QByteArray &packet)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        std::abort();
    QByteArray in(packet.size(), Qt::Uninitialized);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kMessages; ++i) {
        writeAll(fds[0], packet.constData(), size_t(packet.size()));
        readAll(fds[1], in.data(), size_t(in.size()));
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (in != packet)
        std::abort();
    ::close(fds[0]);
    ::close(fds[1]);
    return seconds;
}

// Seconds for kMessages messages sent on one channel and received on another.
double channelLoop(const google::protobuf::BytesValue &message)
{
    auto pair = KRConnectionPair::pair();
    if (!pair)
        std::abort();
    auto sender = KRProtoIPC::create(KRPacketReader::create(pair->connections()[0]->rstream()),
                                     KRPacketWriter::create(pair->connections()[0]->wstream()));
    auto receiver = KRProtoIPC::create(KRPacketReader::create(pair->connections()[1]->rstream()),
                                       KRPacketWriter::create(pair->connections()[1]->wstream()));
    auto incoming = std::make_shared<google::protobuf::BytesValue>();
    int sent = 0;
    int received = 0;
    QEventLoop loop;

    std::function<void()> receiveNext = [&] {
        receiver->asyncReceive(incoming, [&](const KRErrorOpt &error) {
            if (error || incoming->value().size() != message.value().size())
                std::abort();
            if (++received == kMessages) {
                loop.quit();
                return;
            }
            if (sent < kMessages) {
                sender->asyncSend(message);
                ++sent;
            }
            receiveNext();
        });
    };

    QElapsedTimer timer;
    timer.start();
    for (; sent < kWindow && sent < kMessages; ++sent)
        sender->asyncSend(message);
    receiveNext();
    loop.exec();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    sender->close();
    receiver->close();
    QCoreApplication::processEvents();
    return seconds;
}

void BM_ProtoIPCAgainstRawSocket(benchmark::State &state)
{
    const auto message = messageOfSize(size_t(state.range(0)));
    QByteArray packet(KRPacketHeaderSize, Qt::Uninitialized);
    qToLittleEndian<quint32>(quint32(message.ByteSizeLong()), packet.data());
    packet += QByteArray::fromStdString(message.SerializeAsString());

    for (auto _ : state) {
        const double raw = rawLoop(packet);
        const double channel = channelLoop(message);
        state.SetIterationTime(channel);
        state.counters["ipc_msgs_per_s"] = kMessages / channel;
        state.counters["raw_msgs_per_s"] = kMessages / raw;
        state.counters["ipc_to_raw"] = raw / channel;
    }
}

} // namespace

BENCHMARK(BM_ProtoIPCAgainstRawSocket)
    ->ArgName("message_bytes")
    ->Arg(64)
    ->Arg(1024)
    ->Arg(65536)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
