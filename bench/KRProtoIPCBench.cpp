// KRProtoIPC against a raw socket loop doing the same work, in one run.
//
// Throughput: messages of 64 B, 1 KiB and 64 KiB (their encoded size) go
// from one channel to another over a socket pair on the event loop, 16 in
// flight: each arrival lets one more message go. The matched baseline is a
// plain loop over a non-blocking socket pair in the same thread with the
// channel's own pattern: the same 16 in flight, one send per packet framed
// in a buffer of its own, reads of whatever the socket holds in one call
// (room for all a local socket can hold, or the rest of the packet being
// read when that is more) into a receive buffer from which whole packets are
// copied out, poll() only when neither side can move. A second baseline
// also encodes and decodes each message as the channel does ("raw
// encodes").
//
// Round trip: one message goes out, the peer answers with it, the answer
// comes back; then the next. The baseline does the same on the raw pair; a
// second baseline also waits in poll() before each read, as the channel's
// event loop does; a third makes the raw calls from the event loop itself,
// each end woken by a socket notifier as a channel is ("raw on the loop").
//
// Times are the CPU time of the benchmark's thread (VK_BENCH_CLOCK=wall for
// the wall clock). Both sides of each figure run alternately, repeated
// (KRBenchPairs.h); the
// table at the end prints each figure next to its baseline with the ratio.
#include "KR/io/KRConnection.h"
#include "KR/io/KRPacket.h"
#include "KR/io/KRProtoIPC.h"
#include "bench/KRBenchPairs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <google/protobuf/wrappers.pb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWindow = 16;

// The time a side takes: by default the CPU time of this thread, which a
// machine loaded by other work disturbs far less than the clock on the wall
// (the work never waits: both ends are in this thread, so one of them can
// always move, and the loop's poll() returns at once); VK_BENCH_CLOCK=wall
// takes the wall clock instead.
class BenchTimer
{
public:
    void start()
    {
        m_Wall.start();
        m_Cpu = cpuNow();
    }
    double seconds() const
    {
        static const bool wall = qEnvironmentVariable("VK_BENCH_CLOCK") == QLatin1String("wall");
        return wall ? double(m_Wall.nsecsElapsed()) / 1e9 : cpuNow() - m_Cpu;
    }

private:
    static double cpuNow()
    {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }
    QElapsedTimer m_Wall;
    double m_Cpu = 0;
};
constexpr qsizetype kReadRoom = 64 * 1024;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "KRProtoIPCBench: %s (%s)\n", what, std::strerror(errno));
    std::abort();
}

// Messages per throughput run and round trips per run, by size.
int throughputCount(qsizetype size)
{
    return size >= 65536 ? 10000 : 100000;
}

int roundTripCount(qsizetype size)
{
    return size >= 65536 ? 5000 : 20000;
}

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

// ---- the raw side

// One end of a non-blocking socket pair in the baseline's hands.
struct RawEnd
{
    int fd = -1;
    // Outgoing packets, each framed in a buffer of its own; bytes of the
    // first one already sent. Sent buffers are used again.
    std::deque<QByteArray> queue;
    std::vector<QByteArray> spare;
    qsizetype sent = 0;
    // Incoming bytes; those before head are consumed.
    QByteArray buffer;
    qsizetype head = 0;
    QByteArray payload;
    // Room every read has at least: all the socket can hold (set by the
    // pair), so that one read takes whatever is there.
    qsizetype readRoom = kReadRoom;

    void queuePacket(const QByteArray &body)
    {
        QByteArray packet;
        if (!spare.empty()) {
            packet = std::move(spare.back());
            spare.pop_back();
        }
        packet.resize(KRPacketHeaderSize + body.size());
        qToLittleEndian<quint32>(quint32(body.size()), packet.data());
        std::memcpy(packet.data() + KRPacketHeaderSize, body.constData(), size_t(body.size()));
        queue.push_back(std::move(packet));
    }

    // The same framing of the encoding of message, as the channel encodes
    // it: its size, then the encoding written behind the header.
    void queueMessage(const google::protobuf::MessageLite &message)
    {
        QByteArray packet;
        if (!spare.empty()) {
            packet = std::move(spare.back());
            spare.pop_back();
        }
        const size_t size = message.ByteSizeLong();
        packet.resize(KRPacketHeaderSize + qsizetype(size));
        qToLittleEndian<quint32>(quint32(size), packet.data());
        auto *const start = reinterpret_cast<uint8_t *>(packet.data() + KRPacketHeaderSize);
        if (message.SerializeWithCachedSizesToArray(start) != start + size)
            fail("encode");
        queue.push_back(std::move(packet));
    }

    // Sends queued packets, one send per packet, until the socket is full.
    // Whether anything moved.
    bool flush()
    {
        bool moved = false;
        while (!queue.empty()) {
            const QByteArray &packet = queue.front();
            const ssize_t n = ::send(fd, packet.constData() + sent, size_t(packet.size() - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                if (errno == EINTR)
                    continue;
                fail("send");
            }
            moved = true;
            sent += n;
            if (sent == packet.size()) {
                spare.push_back(std::move(queue.front()));
                queue.pop_front();
                sent = 0;
            }
        }
        return moved;
    }

    // Reads what the socket holds, as much as fits in the room; how many came.
    ssize_t readStep()
    {
        if (head == buffer.size()) {
            buffer.resize(0);
            head = 0;
        }
        qsizetype room = readRoom;
        const qsizetype available = buffer.size() - head;
        if (available >= KRPacketHeaderSize) {
            const qsizetype length = KRPacketHeaderSize + qsizetype(qFromLittleEndian<quint32>(buffer.constData() + head));
            room = std::max(room, length - available);
        }
        if (buffer.capacity() - buffer.size() < room) {
            if (head > 0) {
                std::memmove(buffer.data(), buffer.constData() + head, size_t(available));
                buffer.resize(available);
                head = 0;
            }
            if (buffer.capacity() - buffer.size() < room)
                buffer.reserve(buffer.size() + room);
        }
        room = buffer.capacity() - buffer.size();
        const qsizetype old = buffer.size();
        buffer.resize(old + room);
        ssize_t n;
        do
            n = ::recv(fd, buffer.data() + old, size_t(room), MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            fail("recv");
        buffer.resize(old + std::max<ssize_t>(n, 0));
        if (n == 0)
            fail("peer closed");
        full = n == room;
        return std::max<ssize_t>(n, 0);
    }
    bool full = false; // the last read filled its room

    // When set, payloads are decoded into it where they lie in the buffer,
    // as the channel decodes them, instead of being copied out.
    google::protobuf::MessageLite *decoded = nullptr;

    // Takes the next whole packet's payload into payload (or decoded);
    // whether there was one.
    bool takePacket()
    {
        const qsizetype available = buffer.size() - head;
        if (available < KRPacketHeaderSize)
            return false;
        const qsizetype length = qsizetype(qFromLittleEndian<quint32>(buffer.constData() + head));
        if (available < KRPacketHeaderSize + length)
            return false;
        if (decoded) {
            if (!decoded->ParsePartialFromArray(buffer.constData() + head + KRPacketHeaderSize, int(length)))
                fail("decode");
            head += KRPacketHeaderSize + length;
            return true;
        }
        payload.resize(0);
        payload.append(buffer.constData() + head + KRPacketHeaderSize, length);
        head += KRPacketHeaderSize + length;
        return true;
    }
};

struct RawPair
{
    RawEnd ends[2];

    RawPair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
            fail("socketpair");
        ends[0].fd = fds[0];
        ends[1].fd = fds[1];
        // A local stream socket holds what its sender's buffer admits, and a
        // little more (the last send may pass the limit): room for twice
        // that takes all of it in one read.
        for (int i = 0; i < 2; ++i) {
            int sendBuffer = 0;
            socklen_t length = sizeof sendBuffer;
            if (::getsockopt(ends[1 - i].fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, &length) != 0)
                fail("getsockopt");
            ends[i].readRoom = std::max(kReadRoom, 2 * qsizetype(sendBuffer));
        }
    }
    ~RawPair()
    {
        ::close(ends[0].fd);
        ::close(ends[1].fd);
    }

    // Waits until one of the ends can move: the reader's input, and the
    // output of an end with packets queued.
    void wait(RawEnd &reader)
    {
        pollfd fds[2];
        for (int i = 0; i < 2; ++i) {
            fds[i].fd = ends[i].fd;
            fds[i].events = short((&ends[i] == &reader ? POLLIN : 0) | (ends[i].queue.empty() ? 0 : POLLOUT));
            fds[i].revents = 0;
        }
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            fail("poll");
    }
};

// Seconds for count messages from end 0 to end 1, window in flight. With
// message, each packet is its encoding and each arrival is decoded, as the
// channel does; otherwise the bytes of body are copied in and out.
double rawThroughput(const QByteArray &body, int count, const google::protobuf::BytesValue *message = nullptr)
{
    RawPair pair;
    RawEnd &sender = pair.ends[0];
    RawEnd &receiver = pair.ends[1];
    google::protobuf::BytesValue incoming;
    if (message)
        receiver.decoded = &incoming;
    const auto queue = [&] {
        if (message)
            sender.queueMessage(*message);
        else
            sender.queuePacket(body);
    };
    const auto arrivedSize = [&] { return message ? qsizetype(incoming.value().size()) : receiver.payload.size(); };
    const qsizetype expected = message ? qsizetype(message->value().size()) : body.size();
    int queued = 0;
    int received = 0;
    BenchTimer timer;
    timer.start();
    for (; queued < kWindow && queued < count; ++queued)
        queue();
    while (received < count) {
        bool moved = sender.flush();
        // Reads until the socket is drained, then sends again.
        for (;;) {
            const ssize_t n = receiver.readStep();
            if (n == 0)
                break;
            moved = true;
            while (receiver.takePacket()) {
                if (arrivedSize() != expected)
                    fail("wrong payload");
                ++received;
                if (queued < count) {
                    queue();
                    ++queued;
                }
            }
            if (!receiver.full)
                break;
        }
        if (!moved)
            pair.wait(receiver);
    }
    return timer.seconds();
}

// Moves one packet from the first end to the second. polled: the receiving
// end first waits in poll() for its input, as a loop must that cannot know
// the bytes are there.
void rawTransfer(RawPair &pair, RawEnd &from, RawEnd &to, const QByteArray &body, bool polled = false,
                 const google::protobuf::MessageLite *message = nullptr)
{
    if (message)
        from.queueMessage(*message);
    else
        from.queuePacket(body);
    if (polled) {
        from.flush();
        pair.wait(to);
    }
    for (;;) {
        bool moved = from.flush();
        if (to.takePacket())
            return;
        moved = to.readStep() > 0 || moved;
        if (to.takePacket())
            return;
        if (!moved)
            pair.wait(to);
    }
}

// Seconds for count round trips. With message, each side encodes what it
// sends and decodes what arrives, as the channels do.
double rawRoundTrips(const QByteArray &body, int count, bool polled = false,
                     const google::protobuf::BytesValue *message = nullptr)
{
    RawPair pair;
    google::protobuf::BytesValue request;
    google::protobuf::BytesValue answer;
    if (message) {
        pair.ends[1].decoded = &request;
        pair.ends[0].decoded = &answer;
    }
    BenchTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        if (message) {
            rawTransfer(pair, pair.ends[0], pair.ends[1], body, polled, message);
            rawTransfer(pair, pair.ends[1], pair.ends[0], body, polled, &request);
            if (answer.value().size() != message->value().size())
                fail("wrong answer");
            continue;
        }
        rawTransfer(pair, pair.ends[0], pair.ends[1], body, polled);
        rawTransfer(pair, pair.ends[1], pair.ends[0], pair.ends[1].payload, polled);
        if (pair.ends[0].payload.size() != body.size())
            fail("wrong answer");
    }
    return timer.seconds();
}

// ---- raw sockets on the event loop

// A socket notifier that calls its handler straight from the loop's event,
// as the channel's streams do (no signal and slot per wake-up).
class RawNotifier final : public QSocketNotifier
{
public:
    RawNotifier(int fd, std::function<void()> handler)
        : QSocketNotifier(fd, QSocketNotifier::Read), m_Handler(std::move(handler))
    {
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::SockAct)
            return QSocketNotifier::event(event);
        m_Handler();
        return true;
    }

private:
    std::function<void()> m_Handler;
};

// Seconds for count round trips made by the raw loop's own calls (framing,
// one send a packet, reads of what the socket holds) from the event loop:
// each end learns of its arrivals from a socket notifier, as a channel
// does. What the loop's turns cost a transport that does nothing else.
double loopRoundTrips(const QByteArray &body, int count)
{
    RawPair pair;
    RawEnd &asker = pair.ends[0];
    RawEnd &answerer = pair.ends[1];
    QEventLoop loop;
    int done = 0;
    RawNotifier answering(answerer.fd, [&] {
        if (answerer.readStep() == 0)
            return;
        while (answerer.takePacket()) {
            answerer.queuePacket(answerer.payload);
            answerer.flush();
        }
    });
    RawNotifier asking(asker.fd, [&] {
        if (asker.readStep() == 0)
            return;
        while (asker.takePacket()) {
            if (asker.payload.size() != body.size())
                fail("wrong answer");
            if (++done == count) {
                loop.quit();
                return;
            }
            asker.queuePacket(body);
            asker.flush();
        }
    });
    BenchTimer timer;
    timer.start();
    asker.queuePacket(body);
    asker.flush();
    loop.exec();
    return timer.seconds();
}

// ---- the channel side

struct ChannelPair
{
    std::shared_ptr<KRConnectionPair> pair = KRConnectionPair::pair();
    std::shared_ptr<KRProtoIPC> channels[2];

    ChannelPair()
    {
        if (!pair)
            fail("connection pair");
        for (int i = 0; i < 2; ++i) {
            channels[i] = KRProtoIPC::create(KRPacketReader::create(pair->connections()[i]->rstream()),
                                             KRPacketWriter::create(pair->connections()[i]->wstream()));
        }
    }
    ~ChannelPair()
    {
        channels[0]->close();
        channels[1]->close();
        QCoreApplication::processEvents(); // the cancelled completions
    }
};

// The channels' users capture one pointer in their completions, as the
// clients of the program do (a weak reference), so that the figures are the
// channel's and not those of allocating completions.

// count messages sent on one channel and received on the other.
struct ThroughputRun
{
    ThroughputRun(const google::protobuf::BytesValue &message, int count) : message(message), count(count) {}

    const google::protobuf::BytesValue &message;
    const int count;
    ChannelPair pair;
    std::shared_ptr<google::protobuf::BytesValue> incoming = std::make_shared<google::protobuf::BytesValue>();
    int sent = 0;
    int received = 0;
    QEventLoop loop;

    void receiveNext()
    {
        pair.channels[1]->asyncReceive(incoming, [this](const KRErrorOpt &error) { arrived(error); });
    }
    void arrived(const KRErrorOpt &error)
    {
        if (error || incoming->value().size() != message.value().size())
            fail("wrong message");
        if (++received == count) {
            loop.quit();
            return;
        }
        if (sent < count) {
            pair.channels[0]->asyncSend(message);
            ++sent;
        }
        receiveNext();
    }
    double run()
    {
        BenchTimer timer;
        timer.start();
        for (; sent < kWindow && sent < count; ++sent)
            pair.channels[0]->asyncSend(message);
        receiveNext();
        loop.exec();
        return timer.seconds();
    }
};

double channelThroughput(const google::protobuf::BytesValue &message, int count)
{
    ThroughputRun run(message, count);
    return run.run();
}

// count round trips: channel 0 asks, channel 1 answers with the message it
// received.
struct RoundTripRun
{
    RoundTripRun(const google::protobuf::BytesValue &message, int count) : message(message), count(count) {}

    const google::protobuf::BytesValue &message;
    const int count;
    ChannelPair pair;
    std::shared_ptr<google::protobuf::BytesValue> request = std::make_shared<google::protobuf::BytesValue>();
    std::shared_ptr<google::protobuf::BytesValue> answer = std::make_shared<google::protobuf::BytesValue>();
    int done = 0;
    QEventLoop loop;

    void serve()
    {
        pair.channels[1]->asyncReceive(request, [this](const KRErrorOpt &error) {
            if (error)
                return; // closed at the end
            pair.channels[1]->asyncSend(*request);
            serve();
        });
    }
    void ask()
    {
        pair.channels[0]->asyncSend(message);
        pair.channels[0]->asyncReceive(answer, [this](const KRErrorOpt &error) { answered(error); });
    }
    void answered(const KRErrorOpt &error)
    {
        if (error || answer->value().size() != message.value().size())
            fail("wrong answer");
        if (++done == count) {
            loop.quit();
            return;
        }
        ask();
    }
    double run()
    {
        BenchTimer timer;
        timer.start();
        serve();
        ask();
        loop.exec();
        return timer.seconds();
    }
};

double channelRoundTrips(const google::protobuf::BytesValue &message, int count)
{
    RoundTripRun run(message, count);
    return run.run();
}

std::string sizeName(qsizetype size)
{
    return size >= 1024 ? std::to_string(size / 1024) + " KiB" : std::to_string(size) + " B";
}

// The raw loops a channel is measured against: the same system calls, and
// with `encodes` also the same encoding and decoding of each message.
struct Baseline {
    bool polls = false;   // round trip: waits in poll() before each read
    bool onLoop = false;  // round trip: raw calls from the event loop's socket notifiers
    bool encodes = false; // encodes and decodes as the channel does
    const char *label;    // the table's row suffix
    const char *rawName;  // the table's column
    const char *counter;  // the ratio's counter
    const char *aim;
};

void throughputCase(benchmark::State &state, const Baseline &baseline)
{
    const qsizetype size = state.range(0);
    const auto message = messageOfSize(size_t(size));
    const QByteArray body = QByteArray::fromStdString(message.SerializeAsString());
    const int count = throughputCount(size);
    for (auto _ : state) {
        const KRBench::Samples samples =
            KRBench::interleave([&] { return rawThroughput(body, count, baseline.encodes ? &message : nullptr); },
                                [&] { return channelThroughput(message, count); });
        state.SetIterationTime(samples.subjectMedian());
        if (!baseline.encodes) {
            state.counters["channel_msgs_per_s"] = count / samples.subjectMedian();
            state.counters["raw_msgs_per_s"] = count / samples.baselineMedian();
        }
        state.counters[baseline.counter] = samples.baselineMedian() / samples.subjectMedian();
        KRBench::table().addRates("throughput " + sizeName(size) + baseline.label, samples, count, "k msg/s", 1e-3,
                                  "channel", baseline.rawName, baseline.aim);
    }
}

void roundTripCase(benchmark::State &state, const Baseline &baseline)
{
    const qsizetype size = state.range(0);
    const auto message = messageOfSize(size_t(size));
    const QByteArray body = QByteArray::fromStdString(message.SerializeAsString());
    const int count = roundTripCount(size);
    for (auto _ : state) {
        const KRBench::Samples samples = KRBench::interleave(
            [&] {
                return baseline.onLoop ? loopRoundTrips(body, count)
                                       : rawRoundTrips(body, count, baseline.polls, baseline.encodes ? &message : nullptr);
            },
            [&] { return channelRoundTrips(message, count); });
        state.SetIterationTime(samples.subjectMedian());
        if (!baseline.polls && !baseline.encodes && !baseline.onLoop) {
            state.counters["channel_us"] = samples.subjectMedian() / count * 1e6;
            state.counters["raw_us"] = samples.baselineMedian() / count * 1e6;
        }
        state.counters[baseline.counter] = samples.subjectMedian() / samples.baselineMedian();
        KRBench::table().addTimes("round trip " + sizeName(size) + baseline.label, samples, count, "us", 1e6,
                                  "channel", baseline.rawName, baseline.aim);
    }
}

void BM_Throughput(benchmark::State &state)
{
    throughputCase(state, {false, false, false, ", 16 in flight", "raw", "channel_to_raw", "aim >= 0.9"});
}

void BM_RoundTrip(benchmark::State &state)
{
    roundTripCase(state, {false, false, false, "", "raw", "channel_to_raw", "aim <= 1.5"});
}

// Throughput against a raw loop that also encodes and decodes each message
// as the channel does: what is left is the channel's own cost.
void BM_ThroughputEncoded(benchmark::State &state)
{
    throughputCase(state, {false, false, true, ", raw encodes", "raw+codec", "channel_to_raw_encoded", ""});
}

// The round trip against a raw loop that waits in poll() before each read:
// what is left of the channel's cost once the loop's wait is on both sides.
void BM_RoundTripPolled(benchmark::State &state)
{
    roundTripCase(state, {true, false, false, ", raw polls", "raw+poll", "channel_to_raw_polled", ""});
}

// The round trip against a raw loop that polls and also encodes and decodes
// each message: the same system calls and the same protobuf work.
void BM_RoundTripPolledEncoded(benchmark::State &state)
{
    roundTripCase(state,
                  {true, false, true, ", raw polls and encodes", "raw+poll+codec", "channel_to_raw_polled_encoded", ""});
}

// The round trip against the raw calls made from the event loop: what is
// left is the channel's own cost over the loop's turns.
void BM_RoundTripOnLoop(benchmark::State &state)
{
    roundTripCase(state, {false, true, false, ", raw on the loop", "raw+loop", "channel_to_raw_on_loop", ""});
}

} // namespace

namespace {

// Each case once per message size, timed by the case itself; the polled
// round trips have no 64 KiB figure.
void messageSizes(benchmark::internal::Benchmark *b, bool large)
{
    b->ArgName("message_bytes")->Arg(64)->Arg(1024);
    if (large)
        b->Arg(65536);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void allSizes(benchmark::internal::Benchmark *b)
{
    messageSizes(b, true);
}

void smallSizes(benchmark::internal::Benchmark *b)
{
    messageSizes(b, false);
}

} // namespace

BENCHMARK(BM_Throughput)->Apply(allSizes);
BENCHMARK(BM_RoundTrip)->Apply(allSizes);
BENCHMARK(BM_RoundTripPolled)->Apply(smallSizes);
BENCHMARK(BM_ThroughputEncoded)->Apply(allSizes);
BENCHMARK(BM_RoundTripPolledEncoded)->Apply(smallSizes);
BENCHMARK(BM_RoundTripOnLoop)->Apply(smallSizes);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nchannel and raw side by side (throughput: ratio channel / raw rate, higher is better;"
                " round trip: ratio channel / raw time, lower is better)");
    KRBench::table().print();
    return 0;
}
