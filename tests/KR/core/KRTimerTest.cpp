/*
 * Drives timers with a fake clock that the tests move by hand, so firing times can be compared
 * exactly, and checks once against the real event loop. The fake is created before the timer in
 * each test that uses it. Weak pointers show when a timer or its captures are let go.
 */
#include "KR/core/KRTimer.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(KRTimer, RepeatingTimerFiresUntilItsCallbackInvalidatesIt)
{
    KRFakeScheduler clock;
    std::vector<double> firedAt;
    std::weak_ptr<KRTimer> watch;
    {
        auto timer = KRTimer::scheduledTimerWithTimeInterval(2.0, QStringLiteral("info"), true, [&](KRTimer &t) {
            EXPECT_EQ(t.userInfo().toString(), QStringLiteral("info"));
            firedAt.push_back(clock.now());
            if (firedAt.size() == 3)
                t.invalidate();
        });
        watch = timer;
        EXPECT_TRUE(timer->isScheduled());
    }
    EXPECT_FALSE(watch.expired()); // the loop keeps a scheduled timer
    clock.advance(1.0);
    EXPECT_TRUE(firedAt.empty());
    clock.advance(10.0);
    // The clock starts at 1000 and ends at 1011. With an interval of 2 the timer would also fire
    // at 1008 and 1010, but the third call invalidates it.
    EXPECT_EQ(firedAt, (std::vector<double>{1002.0, 1004.0, 1006.0}));
    EXPECT_TRUE(watch.expired()); // released with the invalidation
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(KRTimer, OneShotTimerFiresOnceAndBecomesInvalid)
{
    KRFakeScheduler clock;
    int calls = 0;
    auto timer = KRTimer::scheduledTimerWithTimeInterval(1.0, false, [&](KRTimer &t) {
        ++calls;
        EXPECT_TRUE(t.isValid());
    });
    clock.advance(5.0);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(timer->isValid());
    EXPECT_FALSE(timer->repeats());
    EXPECT_EQ(timer->timeInterval(), 1.0);
}

TEST(KRTimer, UnscheduledTimerWaitsUntilAdded)
{
    KRFakeScheduler clock;
    int calls = 0;
    auto timer = KRTimer::timerWithTimeInterval(1.0, true, [&](KRTimer &) { ++calls; });
    clock.advance(3.0);
    EXPECT_EQ(calls, 0);
    KR::addTimerForCommonModes(timer);
    KR::addTimer(timer, {KRDefaultRunLoopMode}); // already scheduled: nothing more
    clock.advance(2.0);
    // The interval counts from the adding, not from the creation: two seconds give two calls. A
    // second schedule from the repeated add would raise the count.
    EXPECT_EQ(calls, 2);
    timer->invalidate();
    timer->invalidate();
    clock.advance(2.0);
    EXPECT_EQ(calls, 2);
    KR::addTimerForCommonModes(timer); // an invalid timer stays unscheduled
    EXPECT_FALSE(timer->isScheduled());
}

TEST(KRTimer, InvalidateReleasesWhatTheCallbackCaptured)
{
    KRFakeScheduler clock;
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    auto timer = KRTimer::scheduledTimerWithTimeInterval(1.0, true, [captured](KRTimer &) { ++*captured; });
    // From here only the callback's copy holds the number, so the weak pointer follows the life of
    // the callback.
    captured.reset();
    clock.advance(1.0);
    EXPECT_EQ(*watch.lock(), 1);
    timer->invalidate();
    // The timer object itself is still held here, so it is the invalidation and not its
    // destruction that drops the callback.
    EXPECT_TRUE(watch.expired());
}

TEST(KRTimer, RunsOnTheRealEventLoop)
{
    int calls = 0;
    auto timer = KRTimer::scheduledTimerWithTimeInterval(0.01, true, [&](KRTimer &t) {
        if (++calls == 2)
            t.invalidate();
    });
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(KRTest::waitFor([&] { return !timer->isValid(); }));
    EXPECT_EQ(calls, 2);
    KRTest::drainEvents();
}

} // namespace
