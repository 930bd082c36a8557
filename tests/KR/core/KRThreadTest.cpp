/*
 * Exercises a gate that threads wait on and a worker thread with its own event loop, from creation
 * until the object is gone. Worker tests send blocks from the main thread and then end the worker,
 * turning the main loop until the termination callback has come. Blocks and callbacks capture the
 * test's locals by reference, so a test must see its pending work finished before it returns.
 */
#include "KR/core/KRCondition.h"
#include "base/KRLog.h"
#include "KR/core/KRThread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(KRCondition, WakeUpReleasesEveryWaiterAndStaysOpen)
{
    KRCondition condition;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            condition.wait();
            ++released;
        });
    // Nothing lines up the start of the threads, so a waiter may be ahead of its wait, inside it
    // or past it here. The count reaches 4 only if a wait that starts late also returns.
    condition.wakeUp();
    condition.wakeUp(); // harmless
    for (auto &waiter : waiters)
        waiter.join();
    EXPECT_EQ(released, 4);
    condition.wait(); // open for good: returns at once
}

// Terminates the worker and waits until its waiters have been told.
void terminateAndWait(const std::shared_ptr<KRThread> &thread)
{
    bool ended = false;
    // The waiter is registered before the end is asked for. A plain bool is enough because the
    // callback comes on the creating thread, while waitFor turns that thread's loop.
    auto slot = thread->waitForTerminated([&] { ended = true; });
    thread->terminate();
    ASSERT_TRUE(KRTest::waitFor([&] { return ended; }));
}

TEST(KRThread, RunsBlocksOnItsOwnLoop)
{
    auto worker = KRThread::create();
    ASSERT_TRUE(worker);
    EXPECT_TRUE(worker->isRunning());
    EXPECT_FALSE(worker->isTerminating());
    QThread *const workerThread = worker->thread();
    ASSERT_NE(workerThread, qApp->thread());

    std::mutex lock;
    std::vector<int> order;
    // Runs on the worker while the vector belongs to the test thread, so both sides take the lock.
    auto record = [&](int n) {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(QThread::currentThread(), workerThread);
        order.push_back(n);
    };
    worker->performBlockAsync([&] { record(1); });
    worker->performInModesAsync(KRRunLoopCommonModes(), [&] { record(2); });
    // Waiting forms return after the block ran, after the ones queued before.
    worker->performBlock([&] {
        record(3);
        // Waiting on its own loop from inside runs inline instead of hanging.
        worker->performInModes(KRRunLoopCommonModes(), [&] { record(4); });
        record(5);
    });
    {
        // The 4 sits between 3 and 5 because the nested call runs in place. Had it been queued, it
        // would have to wait for the very block that waits for it.
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    }
    terminateAndWait(worker);
}

TEST(KRThread, LaterTurnsAndTimersOfTheWorkerRunOnTheWorker)
{
    auto worker = KRThread::create();
    ASSERT_TRUE(worker);
    std::atomic<int> onWorker{0};
    // The inner blocks run after this one has returned, so they copy the thread pointer; a
    // reference would point into a closure that may be gone. The counter lives in the test and can
    // be taken by reference.
    worker->performBlockAsync([&, thread = worker->thread()] {
        // The comparison adds 1 on the worker and 0 elsewhere, so a block on the wrong thread
        // keeps the total below 2 and the wait fails.
        performAfterDelay(0, KRRunLoopCommonModes(), [&, thread] { onWorker += QThread::currentThread() == thread; });
        performAfterDelay(0.001, [&, thread] { onWorker += QThread::currentThread() == thread; });
    });
    ASSERT_TRUE(KRTest::waitFor([&] { return onWorker == 2; }));
    terminateAndWait(worker);
}

TEST(KRThread, TerminationIsToldOnceOnTheCreatingThreadOnALaterTurn)
{
    auto worker = KRThread::create();
    ASSERT_TRUE(worker);
    int early = 0;
    QThread *calledOn = nullptr;
    auto slot = worker->waitForTerminated([&] {
        ++early;
        calledOn = QThread::currentThread();
    });
    worker->terminate();
    worker->terminate(); // once is enough
    EXPECT_TRUE(worker->isTerminating());
    ASSERT_TRUE(KRTest::waitFor([&] { return !worker->isRunning() && early == 1; }));
    EXPECT_EQ(calledOn, qApp->thread());

    // Asked after the end: called once, but not inside the call.
    int late = 0;
    auto lateSlot = worker->waitForTerminated([&] { ++late; });
    EXPECT_EQ(late, 0);
    ASSERT_TRUE(KRTest::waitFor([&] { return late == 1; }));
    // One more round of events gives a wrongly repeated callback the chance to show up in the
    // counts.
    KRTest::drainEvents();
    EXPECT_EQ(early, 1);
    EXPECT_EQ(late, 1);

    // Blocks sent after the end never run, and waiting for one does not hang.
    bool ran = false;
    worker->performBlock([&] { ran = true; });
    worker->performBlockAsync([&] { ran = true; });
    KRTest::drainEvents();
    EXPECT_FALSE(ran);
}

TEST(KRThread, WritesAllocatedAndDeallocatedDebugLines)
{
    KRTest::LogCapture log(KRLogLevelDebug);

    std::weak_ptr<KRThread> watch;
    QString tag;
    {
        auto worker = KRThread::create();
        ASSERT_TRUE(worker);
        watch = worker;
        // The tag is made from the object's address, so it is taken while the worker is still held
        // and used after it is gone.
        tag = KRLogUUID("KRThread", worker.get());
        terminateAndWait(worker);
    }
    // The last reference may be dropped after the scope ends, so the log is read only once the
    // object has expired.
    ASSERT_TRUE(KRTest::waitFor([&] { return watch.expired(); }));

    // Only this worker's lines: another test's worker may end meanwhile.
    const QStringList lines = log.lines().filter(QStringLiteral("[DEBUG]: ") + tag);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("[DEBUG]: ") + tag + QStringLiteral(": allocated (")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("[DEBUG]: ") + tag + QStringLiteral(": deallocated (")));
}

TEST(KRThread, StaysAliveWhileItsLoopRuns)
{
    std::weak_ptr<KRThread> watch;
    bool ended = false;
    KRSignal<>::SlotPtr slot;
    {
        auto worker = KRThread::create();
        ASSERT_TRUE(worker);
        watch = worker;
        slot = worker->waitForTerminated([&] { ended = true; });
    }
    KRTest::drainEvents();
    auto worker = watch.lock();
    ASSERT_TRUE(worker); // held by its own loop
    worker->terminate();
    // The test's own reference has to go before the wait, or the weak pointer could not expire.
    worker.reset();
    ASSERT_TRUE(KRTest::waitFor([&] { return ended && watch.expired(); }));
}

} // namespace
