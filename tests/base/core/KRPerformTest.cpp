#include "base/KRPerform.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(KRPerform, CommonModesAreTheThreeModesInOrder)
{
    const QStringList expected = {KRRunLoopCommonMode, KRModalPanelRunLoopMode, KREventTrackingRunLoopMode};
    QStringList first = KRRunLoopCommonModes();
    EXPECT_EQ(first, expected);
    first.clear(); // a new list each time
    EXPECT_EQ(KRRunLoopCommonModes(), expected);
}

TEST(KRPerform, ZeroDelayRunsOnALaterTurnInOrder)
{
    std::vector<int> calls;
    performAfterDelay(0, KRRunLoopCommonModes(), [&] { calls.push_back(1); });
    performAfterDelay(0, [&] { calls.push_back(2); });
    EXPECT_TRUE(calls.empty()); // never inside the scheduling call
    ASSERT_TRUE(KRTest::waitFor([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST(KRPerform, DelayedCallsWaitForTheClock)
{
    KRFakeScheduler clock;
    std::vector<int> calls;
    performAfterDelay(2.0, [&] { calls.push_back(2); });
    performAfterDelay(1.0, KRRunLoopCommonModes(), [&] { calls.push_back(1); });
    clock.advance(0.5);
    EXPECT_TRUE(calls.empty());
    clock.advance(2.0);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST(KRPerform, SleepMovesTheTestClockAndRunsNothing)
{
    KRFakeScheduler clock;
    std::vector<double> ranAt;
    performAfterDelay(1.0, [&] { ranAt.push_back(clock.now()); });
    performAfterDelay(2.0, [&] { ranAt.push_back(clock.now()); });
    const double start = clock.now();
    clock.sleep(1.5);
    EXPECT_TRUE(ranAt.empty());
    EXPECT_EQ(clock.now(), start + 1.5);
    // What fell due runs at the next advance, and the clock never goes back.
    clock.advance(0);
    EXPECT_EQ(ranAt, (std::vector<double>{start + 1.5}));
    clock.advance(1.0);
    EXPECT_EQ(ranAt, (std::vector<double>{start + 1.5, start + 2.0}));
    EXPECT_EQ(clock.now(), start + 2.5);
}

TEST(KRPerform, MainThreadPerformsFromAWorker)
{
    QThread *const main = qApp->thread();
    std::atomic<bool> waitedRanOnMain{false};
    std::atomic<bool> asyncRanOnMain{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> ranBeforeReturn{false};
    std::thread worker([&] {
        performBlockOnMainThread([&] { waitedRanOnMain = QThread::currentThread() == main; });
        ranBeforeReturn = waitedRanOnMain.load(); // the waiting form returns after the block ran
        performOnMainThreadInModesAsync(KRRunLoopCommonModes(),
                                        [&] { asyncRanOnMain = QThread::currentThread() == main; });
        returned = true;
    });
    ASSERT_TRUE(KRTest::waitFor([&] { return returned && asyncRanOnMain; }));
    worker.join();
    EXPECT_TRUE(waitedRanOnMain);
    EXPECT_TRUE(ranBeforeReturn);
}

TEST(KRPerform, WaitingPerformOnTheOwnThreadRunsInline)
{
    int calls = 0;
    performBlockOnMainThread([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    performInModes(QThread::currentThread(), KRRunLoopCommonModes(), [&] { ++calls; });
    EXPECT_EQ(calls, 2);
    performBlockOnMainThreadAsync([&] { ++calls; });
    EXPECT_EQ(calls, 2);
    ASSERT_TRUE(KRTest::waitFor([&] { return calls == 3; }));
}

TEST(KRPerform, BackgroundBlocksRunOnAnotherThread)
{
    QThread *const main = qApp->thread();
    std::atomic<int> offMain{0};
    // Each block notes its thread. The thread object is deleted on the main
    // loop once the thread has finished, some time after the block returned;
    // a deletion still queued when the application object goes is dropped,
    // and the thread object leaks. So wait for the deletion itself.
    QPointer<QThread> threads[2];
    const auto block = [&](int index) {
        return [&, index] {
            threads[index] = QThread::currentThread();
            offMain += QThread::currentThread() != main;
        };
    };
    performBlockInBackground(block(0));
    detachNewThreadWithThreadBlock(block(1));
    ASSERT_TRUE(KRTest::waitFor([&] { return offMain == 2; }));
    EXPECT_TRUE(KRTest::waitFor([&] { return threads[0].isNull() && threads[1].isNull(); }))
        << "a finished thread's object is deleted";
}

} // namespace
