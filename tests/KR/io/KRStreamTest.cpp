/*
 * Exercises the read and write halves of a socket connection against a peer that the test drives
 * by hand. In the fixture tests, read() and write() start an operation and hand out a shared
 * outcome, which a recorded callback fills on a later turn of the event loop; the test spins the
 * loop until that outcome is done. Outcomes and buffers are shared pointers because a callback may
 * come after the scope that asked for it has ended. The listener tests read in another way:
 * waitReadable() announces bytes and readIfThere() takes them.
 */
#include "KR/io/KRConnection.h"
#include "KR/io/KRStreamImpl.h"
#include "tests/KR/io/IOTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <vector>

using namespace KRIOTest;

namespace {

class KRStreamTest : public ::testing::Test
{
protected:
    // gtest destroys the fixture after TearDown(), so callbacks still queued run here while peer
    // exists and do not spill into the next test.
    void TearDown() override { KRTest::drainEvents(); }

    KRRStream &rstream() { return *peer.connection()->rstream(); }
    KRWStream &wstream() { return *peer.connection()->wstream(); }

    // Checks on the way that the completion does not run inside asyncRead(). The default argument
    // makes a new buffer for each call, so two reads that name none do not share one.
    OutcomePtr read(std::shared_ptr<QByteArray> buffer = std::make_shared<QByteArray>())
    {
        auto outcome = std::make_shared<Outcome>();
        rstream().asyncRead(std::move(buffer), recordRead(outcome));
        EXPECT_FALSE(outcome->done()) << "completed inside the call";
        return outcome;
    }

    OutcomePtr write(const QByteArray &data)
    {
        auto outcome = std::make_shared<Outcome>();
        wstream().asyncWrite(data, recordWrite(outcome));
        EXPECT_FALSE(outcome->done()) << "completed inside the call";
        return outcome;
    }

    static bool waitDone(const OutcomePtr &outcome) { return KRTest::waitFor([&] { return outcome->done(); }); }

    SocketPeer peer;
};

TEST_F(KRStreamTest, ReadAppendsWhatArrivedToTheCallersBuffer)
{
    auto buffer = std::make_shared<QByteArray>("xy");
    auto outcome = read(buffer);
    KRTest::drainEvents();
    EXPECT_FALSE(outcome->done()); // nothing there yet: waits

    peer.send("abc");
    ASSERT_TRUE(waitDone(outcome));
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(outcome->data, QByteArray("xyabc"));
    EXPECT_EQ(*buffer, QByteArray("xyabc"));
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_EQ(rstream().offset(), 0u); // a socket has no file offset
    EXPECT_EQ(wstream().offset(), 0u);
}

TEST_F(KRStreamTest, ReadTakesWhatTheBuffersFreeCapacityHoldsAndAtLeast4096Bytes)
{
    // The three reads share 20000 bytes: 4096 go to the empty buffer, room bytes to the second and
    // 15904 - room to the third. With a capacity of exactly 10000, room is 9998 and 5906 bytes are
    // left.
    const qsizetype total = 20000;
    peer.send(QByteArray(total, 'a'));
    auto first = read();
    ASSERT_TRUE(waitDone(first));
    EXPECT_EQ(first->data.size(), 4096) << "a buffer without room";

    auto roomy = std::make_shared<QByteArray>("xy");
    roomy->reserve(10000);
    // reserve() may give more than was asked, so the room is measured instead of being taken as
    // 9998.
    const qsizetype room = roomy->capacity() - roomy->size();
    // Fewer than 15904 bytes of room means that the buffer, not the lack of data, ends the second
    // read.
    ASSERT_LT(room, total - 4096);
    auto second = read(roomy);
    ASSERT_TRUE(waitDone(second));
    EXPECT_EQ(second->data.size(), 2 + room) << "one read fills the room";
    EXPECT_TRUE(second->data.startsWith("xy"));

    auto rest = std::make_shared<QByteArray>();
    rest->reserve(total);
    auto third = read(rest);
    ASSERT_TRUE(waitDone(third));
    EXPECT_EQ(third->data.size(), total - 4096 - room);
    EXPECT_EQ(third->data, QByteArray(third->data.size(), 'a'));
}

TEST_F(KRStreamTest, PeerCloseEndsReadsAndWritesWithConnectionReset)
{
    peer.send("last");
    peer.closePeer();

    auto first = read();
    ASSERT_TRUE(waitDone(first));
    EXPECT_FALSE(first->error); // bytes sent before the close still arrive
    EXPECT_EQ(first->data, QByteArray("last"));

    auto second = read();
    ASSERT_TRUE(waitDone(second));
    EXPECT_EQ(second->code(), KRIOErrorConnectionReset);
    EXPECT_TRUE(second->data.isEmpty());

    // A write to the closed peer is an error, not a SIGPIPE.
    auto written = write(QByteArray(100, 'w'));
    ASSERT_TRUE(waitDone(written));
    EXPECT_EQ(written->code(), KRIOErrorConnectionReset);

    auto again = read();
    ASSERT_TRUE(waitDone(again));
    EXPECT_EQ(again->code(), KRIOErrorConnectionReset);
}

TEST_F(KRStreamTest, PeerClosingWhileAReadWaitsEndsIt)
{
    auto outcome = read();
    // Lets the read reach its wait first, so that the close has to wake it.
    KRTest::drainEvents();
    ASSERT_FALSE(outcome->done());
    peer.closePeer();
    ASSERT_TRUE(waitDone(outcome));
    EXPECT_EQ(outcome->code(), KRIOErrorConnectionReset);
}

TEST_F(KRStreamTest, SecondOperationIsBusyAndTheFirstGoesOn)
{
    auto first = read();
    // No turn of the loop runs between the two calls, so the first read still holds the stream.
    // Only the newcomer is refused.
    auto second = read();
    EXPECT_TRUE(rstream().isBusy());
    ASSERT_TRUE(waitDone(second));
    EXPECT_EQ(second->code(), KRIOErrorBusy);
    EXPECT_FALSE(first->done());

    peer.send("x");
    ASSERT_TRUE(waitDone(first));
    EXPECT_FALSE(first->error);
    EXPECT_EQ(first->data, QByteArray("x"));
    EXPECT_FALSE(rstream().isBusy());
}

TEST_F(KRStreamTest, CloseCancelsThePendingWaitAndLaterOperationsFindItClosed)
{
    auto pending = read();
    // close() changes the state at once but defers the callback: for a while the stream is neither
    // open nor busy, and the pending read has not been told.
    rstream().close();
    EXPECT_FALSE(pending->done()); // cancelled on a later turn
    EXPECT_FALSE(rstream().isOpen());
    EXPECT_FALSE(rstream().isBusy());
    ASSERT_TRUE(waitDone(pending));
    EXPECT_EQ(pending->code(), KRIOErrorCancelled);

    auto after = read();
    ASSERT_TRUE(waitDone(after));
    EXPECT_EQ(after->code(), KRIOErrorConnectionReset);
    EXPECT_EQ(rstream().offset(), 0u);

    // The write half is still open and works.
    auto written = write("still");
    ASSERT_TRUE(waitDone(written));
    EXPECT_FALSE(written->error);
    EXPECT_EQ(peer.receiveAvailable(), QByteArray("still"));
    peer.connection()->close();
    auto late = write("late");
    ASSERT_TRUE(waitDone(late));
    EXPECT_EQ(late->code(), KRIOErrorConnectionReset);
}

TEST(KRStreamLifetime, EndingAStreamWithAPendingReadCompletesItAsCancelled)
{
    auto outcome = std::make_shared<Outcome>();
    {
        SocketPeer peer;
        peer.connection()->rstream()->asyncRead(std::make_shared<QByteArray>(), recordRead(outcome));
    } // connection, streams and socket end here
    ASSERT_TRUE(KRTest::waitFor([&] { return outcome->done(); }));
    EXPECT_EQ(outcome->code(), KRIOErrorCancelled);
}

TEST_F(KRStreamTest, LargeWriteCompletesOnceAfterThePeerTookEveryByte)
{
    // The second term shifts the pattern at each multiple of 251: index 250 gives 1750 + 0, index
    // 251 gives 1757 + 1. Without it the bytes would repeat every 256 positions, and swapped
    // blocks of that length would compare equal.
    QByteArray data(3 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 251);
    auto outcome = write(data);

    // The peer takes small pieces, one per turn, so the writer must wait for
    // room again and again.
    QByteArray received;
    // The predicate does the peer's reading, at most 997 bytes per call, and must not block, since
    // the loop that drives the writer runs on this thread. The whole 3145728 bytes would need 3156
    // such pieces, hence the longer time limit.
    ASSERT_TRUE(KRTest::waitFor([&] {
        char piece[997];
        const ssize_t n = ::recv(peer.peer(), piece, sizeof piece, MSG_DONTWAIT);
        if (n > 0)
            received.append(piece, n);
        return outcome->done();
    }, 60000));
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_FALSE(outcome->error);
    // The write can be done while its last bytes still lie in the socket, so they are collected
    // before the comparison.
    received += peer.receiveAvailable();
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data);
    KRTest::drainEvents();
    EXPECT_EQ(outcome->calls, 1);
}

TEST_F(KRStreamTest, EmptyWriteCompletesWithoutError)
{
    auto outcome = write(QByteArray());
    ASSERT_TRUE(waitDone(outcome));
    EXPECT_FALSE(outcome->error);
    EXPECT_TRUE(peer.receiveAvailable().isEmpty());
}

// Qt's socket notifiers are level-triggered: an idle connection with unread
// bytes must not keep waking the event loop.
TEST_F(KRStreamTest, IdleConnectionWithUnreadBytesDoesNotWakeTheLoop)
{
    // Both halves go through a wait on the notifier first.
    auto outcome = read();
    auto written = write(QByteArray(4 * 1024 * 1024, 'w'));
    KRTest::drainEvents();
    ASSERT_FALSE(outcome->done());
    peer.send(QByteArray(10000, 'u'));
    // The default buffer takes 4096 of the 10000 bytes, so 5904 stay unread during the idle phase.
    ASSERT_TRUE(waitDone(outcome));
    // Emptying the peer's side in the predicate is what makes room for the 4 MiB write to finish.
    ASSERT_TRUE(KRTest::waitFor([&] {
        peer.receiveAvailable();
        return written->done();
    }));
    KRTest::drainEvents();

    int wakeUps = 0;
    auto *dispatcher = QAbstractEventDispatcher::instance();
    // awake is emitted when the dispatcher returns from a call that could block, so this counts
    // rounds of the loop. A notifier left enabled on the readable socket would drive the count up
    // without pause.
    const auto counter = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++wakeUps; });
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(counter);
    EXPECT_LT(wakeUps, 20) << "the loop spun while the connection was idle";
}

// A reader that reads for itself: records what each wait told it.
struct ReadableRecord final : KRReadableListener
{
    std::vector<KRErrorOpt> told;
    void streamReadable(const KRErrorOpt &error) override { told.push_back(error); }
};

TEST_F(KRStreamTest, ListenerIsToldOncePerWaitOfBytesThenOfTheEnd)
{
    auto listener = std::make_shared<ReadableRecord>();
    ASSERT_TRUE(rstream().setReadableListener(listener));
    rstream().waitReadable();
    EXPECT_TRUE(rstream().isBusy());
    rstream().waitReadable(); // a second wait meets busy; the first goes on
    ASSERT_TRUE(KRTest::waitFor([&] { return listener->told.size() == 1; }));
    // The refusal goes through the same listener, so the second wait is answered before the first.
    EXPECT_EQ(KRIOErrorCodeOf(listener->told[0]), KRIOErrorBusy);
    KRTest::drainEvents();
    ASSERT_EQ(listener->told.size(), 1u) << "told before bytes came";

    peer.send("abc");
    ASSERT_TRUE(KRTest::waitFor([&] { return listener->told.size() == 2; }));
    // No error means that bytes are ready, not that they were taken; readIfThere() fetches them
    // and returns their number.
    EXPECT_FALSE(listener->told[1]);
    EXPECT_FALSE(rstream().isBusy());
    QByteArray buffer;
    EXPECT_EQ(rstream().readIfThere(buffer), 3);
    EXPECT_EQ(buffer, QByteArray("abc"));

    // The end wakes the wait; the read finds nothing, and the next wait
    // meets the stream's end.
    peer.closePeer();
    rstream().waitReadable();
    ASSERT_TRUE(KRTest::waitFor([&] { return listener->told.size() == 3; }));
    // Zero only says that there is nothing to take, so the end is recognised by the next wait, not
    // here.
    EXPECT_EQ(rstream().readIfThere(buffer), 0);
    rstream().waitReadable();
    ASSERT_TRUE(KRTest::waitFor([&] { return listener->told.size() == 4; }));
    EXPECT_EQ(KRIOErrorCodeOf(listener->told[3]), KRIOErrorConnectionReset);
    KRTest::drainEvents();
    EXPECT_EQ(listener->told.size(), 4u) << "told more than once for one wait";
}

TEST_F(KRStreamTest, ClosingCancelsTheListenersWaitAndAListenerGoneIsNotTold)
{
    auto listener = std::make_shared<ReadableRecord>();
    ASSERT_TRUE(rstream().setReadableListener(listener));
    rstream().waitReadable();
    rstream().close();
    ASSERT_TRUE(KRTest::waitFor([&] { return !listener->told.empty(); }));
    EXPECT_EQ(KRIOErrorCodeOf(listener->told[0]), KRIOErrorCancelled);

    rstream().waitReadable(); // closed: the error goes to the listener later
    listener.reset();
    KRTest::drainEvents(); // nobody to tell, and nothing breaks
}

} // namespace
