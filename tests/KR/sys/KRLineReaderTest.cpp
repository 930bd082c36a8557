/*
 * Drives a line reader, and the log writer built on it, over real descriptors. Bytes are written
 * at one end of a socket pair, the reader at the other end hands out one line for each asyncRead,
 * and the writer passes every line on to the log, where the capture collects it. Completions run
 * on later turns of the loop, so a test has to run the loop before it looks at a result. The last
 * test does the same with the standard error of the process and a second thread.
 */
#include "base/KRLog.h"
#include "KR/io/KRConnection.h"
#include "KR/io/KRFileHandle.h"
#include "KR/sys/KRLineReader.h"
#include "KR/sys/KRLogWriter.h"
#include "base/KRScheduler.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// Writes all bytes, going on after a short write: if 1000 of 3001 bytes are taken, the next call
// offers the other 2001. On EAGAIN it tries again at once, without running the loop that empties
// the other end, so send only small amounts from the loop's thread.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

class LineReaderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        freshPair();
    }
    // Lets tasks that are still queued run while the fixture's members exist.
    void TearDown() override { KRTest::drainEvents(); }

    // A new socket pair with a line reader on its second end.
    void freshPair()
    {
        // Index 0 is the writing end for send() and endInput(), index 1 the reading end.
        pair = KRConnectionPair::pair();
        ASSERT_TRUE(pair);
        reader = KRLineReader::create(pair->connections()[1]->rstream());
        ASSERT_TRUE(reader);
    }
    void send(const QByteArray &bytes) { ASSERT_TRUE(writeAll(pair->handles()[0]->fileDescriptor(), bytes)); }
    void endInput()
    {
        // Both the connection and the handle of the writing end are closed, so that the reader
        // meets the end of the input after the bytes already sent.
        pair->connections()[0]->close();
        pair->handles()[0]->closeFile();
    }

    struct Read
    {
        QByteArray line;
        KRErrorOpt error;
    };
    // Reads lines until the reader reports an error.
    std::vector<Read> readToEnd()
    {
        std::vector<Read> reads;
        bool ended = false;
        // Each completion starts the next read, so two are never pending at once, which the reader
        // would answer with a busy error. The function refers to itself and to the locals by
        // reference; the wait below keeps this frame alive while the reads run.
        std::function<void()> next = [&] {
            // A new buffer for each read, because the reader appends to what the buffer holds.
            auto data = std::make_shared<QByteArray>();
            reader->asyncRead(data, [&](const std::shared_ptr<QByteArray> &line, const KRErrorOpt &error) {
                reads.push_back({*line, error});
                if (error)
                    ended = true;
                else
                    next();
            });
        };
        next();
        EXPECT_TRUE(KRTest::waitFor([&] { return ended; }));
        return reads;
    }

    std::shared_ptr<KRConnectionPair> pair;
    std::shared_ptr<KRLineReader> reader;
    KRTest::LogCapture capture{KRLogLevelError};
};

using KRLineReaderTest = LineReaderFixture;
using KRLogWriterTest = LineReaderFixture;

TEST_F(KRLineReaderTest, LinesKeepTheirLineFeedAndAnUnterminatedRestComesLast)
{
    const struct
    {
        const char *name;
        QByteArray input;
        // The lines expected before the read that reports the end.
        std::vector<QByteArray> lines;
    } cases[] = {
        {"a, line feed, b", "a\nb", {"a\n", "b"}},
        {"two line feeds", "\n\n", {"\n", "\n"}},
        {"terminated", "one\r\ntwo\n", {"one\r\n", "two\n"}},
        {"nothing", "", {}},
    };
    for (const auto &c : cases) {
        // endInput() uses up a pair, so each case needs its own.
        freshPair();
        send(c.input);
        endInput();
        const auto reads = readToEnd();
        // One read more than there are lines: "a\nb" gives "a\n", then "b", then an empty line
        // with the error.
        ASSERT_EQ(reads.size(), c.lines.size() + 1) << c.name;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(reads[i].line, c.lines[i]) << c.name;
            // The unterminated rest counts as a normal line too; the end is reported only by the
            // read after it.
            EXPECT_FALSE(reads[i].error) << c.name;
        }
        EXPECT_TRUE(reads.back().line.isEmpty()) << c.name;
        // The end of the input shows up as a connection reset, not as success with an empty line.
        EXPECT_EQ(KRIOErrorCodeOf(reads.back().error), KRIOErrorConnectionReset) << c.name;
        // The offset counts every byte taken, line feeds included: 9 for "one\r\ntwo\n".
        EXPECT_EQ(reader->offset(), static_cast<quint64>(c.input.size())) << c.name;
    }
}

TEST_F(KRLineReaderTest, LongLineIsAssembledOverManyReadsAndTurns)
{
    const QByteArray longLine = QByteArray(10000, 'x') + '\n';
    auto data = std::make_shared<QByteArray>("kept:");
    // Starts as an error, so the check for success passes only if the completion has replaced it.
    KRErrorOpt result = KRIOError(KRIOErrorUnexpected);
    bool done = false;
    reader->asyncRead(data, [&](const std::shared_ptr<QByteArray> &, const KRErrorOpt &error) {
        result = error;
        done = true;
    });
    // 10001 bytes go out in seven pieces, six of 1500 and one of 1001. Only the last holds the
    // line feed, so the read must stay pending through the first six.
    for (qsizetype i = 0; i < longLine.size(); i += 1500) {
        send(longLine.mid(i, 1500));
        KRTest::drainEvents();
        if (i + 1500 < longLine.size()) {
            EXPECT_FALSE(done) << "at byte " << i;
        }
    }
    ASSERT_TRUE(KRTest::waitFor([&] { return done; }));
    EXPECT_FALSE(result);
    EXPECT_EQ(*data, "kept:" + longLine) << "the line is appended to what the buffer held";
    EXPECT_EQ(reader->offset(), static_cast<quint64>(longLine.size()));
}

TEST_F(KRLineReaderTest, SecondReadIsBusyAndCloseCancelsThePendingOne)
{
    // Without a line feed the first read takes these bytes and stays pending.
    send("partial");
    std::vector<quint64> codes;
    auto first = std::make_shared<QByteArray>();
    auto second = std::make_shared<QByteArray>();
    reader->asyncRead(first, [&](auto &, const KRErrorOpt &e) { codes.push_back(KRIOErrorCodeOf(e)); });
    KRTest::drainEvents();
    reader->asyncRead(second, [&](auto &, const KRErrorOpt &e) { codes.push_back(KRIOErrorCodeOf(e)); });
    EXPECT_TRUE(codes.empty()) << "completions run on a later turn";
    ASSERT_TRUE(KRTest::waitFor([&] { return codes.size() == 1; }));
    // The second read finishes first, turned away while the first still waits.
    EXPECT_EQ(codes[0], KRIOErrorBusy);

    // The busy read did not end the input: the line still comes whole.
    send(" line\n");
    ASSERT_TRUE(KRTest::waitFor([&] { return codes.size() == 2; }));
    EXPECT_EQ(codes[1], KRIOErrorSuccess);
    EXPECT_EQ(*first, "partial line\n");

    // No input is left, so this read stays pending until close() ends it.
    reader->asyncRead(second, [&](auto &, const KRErrorOpt &e) { codes.push_back(KRIOErrorCodeOf(e)); });
    reader->close();
    ASSERT_TRUE(KRTest::waitFor([&] { return codes.size() == 3; }));
    EXPECT_EQ(codes[2], KRIOErrorCancelled);
    EXPECT_FALSE(reader->isOpen());
}

TEST_F(KRLogWriterTest, CopiesLinesToTheLogAndEndsOnce)
{
    // The reader of the fixture is handed to the writer, which reads from it from now on; the test
    // only sends.
    auto writer = KRLogWriter::create(reader, QStringLiteral("err: "));
    ASSERT_TRUE(writer);
    int ends = 0;
    auto slot = writer->waitUntilEnd([&] { ++ends; });

    // CR LF is dropped from the logged line, and an empty line leaves just the prefix. Each
    // invalid byte becomes one U+FFFD: \xff and \xfe give two, and \xc3 gives one because \x28
    // cannot continue it and stays as "(".
    send("first\r\n\n\xff\xfe bad \xc3\x28\n");
    // A valid two-byte character passes unchanged, and "last" is logged although no line feed
    // follows it.
    send("caf\xc3\xa9\nlast");
    endInput();
    ASSERT_TRUE(KRTest::waitFor([&] { return writer->hasEnded(); }));
    EXPECT_EQ(capture.lines(),
              (QStringList{"err: first", "err: ", QString::fromUtf8("err: \xef\xbf\xbd\xef\xbf\xbd bad \xef\xbf\xbd("),
                           QString::fromUtf8("err: caf\xc3\xa9"), "err: last"}));
    EXPECT_EQ(ends, 1);
    // The writer keeps the error that ended its reading, here the end of the input.
    EXPECT_EQ(KRIOErrorCodeOf(writer->error()), KRIOErrorConnectionReset);

    // Waiting after the end: called once, on a later turn.
    int late = 0;
    auto lateSlot = writer->waitUntilEnd([&] { ++late; });
    EXPECT_EQ(late, 0);
    KRTest::drainEvents();
    EXPECT_EQ(late, 1);
    KRTest::drainEvents();
    EXPECT_EQ(late, 1);
    EXPECT_EQ(ends, 1);
    writer->close(); // nothing once ended
    EXPECT_EQ(KRIOErrorCodeOf(writer->error()), KRIOErrorConnectionReset);
}

TEST_F(KRLogWriterTest, CloseEndsWithCancelledAndNoPrefixWritesTheLineAlone)
{
    auto writer = KRLogWriter::create(reader);
    ASSERT_TRUE(writer);
    // Without a reader there is no writer.
    EXPECT_FALSE(KRLogWriter::create(nullptr));
    send("plain\n");
    ASSERT_TRUE(KRTest::waitFor([&] { return capture.lines().size() == 1; }));
    EXPECT_EQ(capture.lines(), QStringList{"plain"});
    // No error is set while the writer is still reading.
    EXPECT_FALSE(writer->error());
    writer->close();
    ASSERT_TRUE(KRTest::waitFor([&] { return writer->hasEnded(); }));
    EXPECT_EQ(KRIOErrorCodeOf(writer->error()), KRIOErrorCancelled);
}

// Counts the turns of the main loop (a task that posts itself for the next
// turn) and lets another thread wait for them.
class TurnCounter : public std::enable_shared_from_this<TurnCounter>
{
public:
    // The counter needs a shared owner before its first task is posted, because postNext() calls
    // shared_from_this(). So create it here and not directly.
    static std::shared_ptr<TurnCounter> start()
    {
        auto counter = std::make_shared<TurnCounter>();
        counter->postNext();
        return counter;
    }
    int count() const { return m_Turns.load(); }
    // Takes effect on the next turn: that task returns without posting another, and with it goes
    // the loop's reference to the counter.
    void stop() { m_Stopped = true; }
    // From another thread: whether n more turns came within 30 s.
    bool waitForMore(int n)
    {
        std::unique_lock lock(m_Mutex);
        // Count and target are read under the mutex that also guards the increment, so a turn
        // cannot slip by between the check and the wait.
        const int target = m_Turns.load() + n;
        return m_Changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_Turns.load() >= target; });
    }

private:
    void postNext()
    {
        // The task holds a shared pointer, so the counter outlives its starter for as long as it
        // goes on posting.
        KRScheduler::current().post(0, [self = shared_from_this()] {
            if (self->m_Stopped)
                return;
            {
                std::lock_guard lock(self->m_Mutex);
                ++self->m_Turns;
            }
            // Notifies after the lock is released, so the woken thread does not at once wait for
            // the mutex.
            self->m_Changed.notify_all();
            self->postNext();
        });
    }

    std::atomic<int> m_Turns{0};
    std::atomic<bool> m_Stopped{false};
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
};

// Standard error of the whole process goes to the log from here on.
TEST_F(KRLogWriterTest, RedirectedStandardErrorReachesTheLogWhileTheLoopRuns)
{
    auto writer = KRLogWriter::redirectedStderr();
    ASSERT_TRUE(writer);
    // Asking again returns the same writer; the redirection happens once per process.
    EXPECT_EQ(KRLogWriter::redirectedStderr(), writer);
    EXPECT_EQ(writer->prefix(), QString());
    // Were the console to write to descriptor 2, its output would come back to the writer as new
    // input.
    EXPECT_GT(KRLogDestination::consoleDescriptor(), STDERR_FILENO)
        << "the console writes to a copy of the original standard error";
    EXPECT_EQ(::fcntl(STDERR_FILENO, F_GETFL) & O_NONBLOCK, 0) << "writers of standard error may block";

    // Console and standard-error destinations do not feed the capture.
    KRLogDestination::stderrDestination()->writeLine(QStringLiteral("console line, not captured"));
    KRLogDestination::defaultDestination()->writeLine(QStringLiteral("console line, not captured"));

    // About 200 KiB in lines with invalid UTF-8, written from a worker thread
    // in chunks that cut lines; halfway it waits for two turns of the loop,
    // so the loop must go on while a line is half read.
    const int count = 2048;
    QByteArray bytes;
    QStringList expected;
    for (int i = 0; i < count; ++i) {
        // 98 bytes and a line feed, so 2048 lines make 202752 bytes. The number in front makes a
        // lost or swapped line show up in the comparison.
        const QByteArray body = QByteArray::number(i).rightJustified(5, '0') + " \xff " + QByteArray(90, 'y');
        bytes += body + '\n';
        // Decoding the body here gives the same replacement character for \xff that the log should
        // show.
        expected.append(QString::fromUtf8(body));
    }
    auto turns = TurnCounter::start();
    std::atomic<bool> failed{false};
    std::thread worker([&] {
        // Not a multiple of the 99-byte line: a chunk holds 30 lines and 31 bytes of the next.
        const qsizetype chunk = 3001;
        // Half of the bytes is 101376, exactly 1024 lines; the 7 more put the pause inside a line.
        // It falls in the chunk that starts at 99033, which is then written as 2350 and 651 bytes.
        const qsizetype half = bytes.size() / 2 + 7;
        for (qsizetype i = 0; i < bytes.size(); i += chunk) {
            if (i <= half && half < i + chunk) {
                // The || skips the call once something has failed, so nothing more is written
                // after the first failure.
                failed = failed || !writeAll(STDERR_FILENO, bytes.mid(i, half - i));
                // If the reader held up the loop until the rest of the line came, no turn would
                // pass and this wait would fail.
                failed = failed || !turns->waitForMore(2);
                failed = failed || !writeAll(STDERR_FILENO, bytes.mid(half, i + chunk - half));
                continue;
            }
            failed = failed || !writeAll(STDERR_FILENO, bytes.mid(i, chunk));
        }
    });
    // This wait runs the loop that reads what the worker writes. Its limit is longer than the 30 s
    // the worker may spend waiting for turns.
    const bool arrived = KRTest::waitFor([&] { return capture.lines().size() >= count; }, 60000);
    // Must come before the assertion below, which may leave the test: the worker uses locals of
    // this frame, and destroying a joinable thread ends the process.
    worker.join();
    EXPECT_FALSE(failed.load());
    ASSERT_TRUE(arrived) << capture.lines().size() << " lines";

    // The writes stopped: so do the lines, and the writer goes on waiting.
    const int before = turns->count();
    // Three more turns give surplus lines the chance to appear before the exact comparison.
    ASSERT_TRUE(KRTest::waitFor([&] { return turns->count() >= before + 3; }));
    turns->stop();
    EXPECT_EQ(capture.lines(), expected);
    EXPECT_FALSE(writer->hasEnded());
}

} // namespace
