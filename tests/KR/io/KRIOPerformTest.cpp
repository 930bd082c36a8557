#include "KR/io/KRIOPerform.h"
#include "base/KRScheduler.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

TEST(KRIOPerformLater, RunsInQueueOrderAfterTheCallerReturned)
{
    auto order = std::make_shared<std::vector<int>>();
    for (int i = 0; i < 5; ++i)
        KRIOPerformLater([order, i] {
            order->push_back(i);
            if (i == 1) // queued during a pass: still after what was queued before it
                KRIOPerformLater([order] { order->push_back(10); });
        });
    EXPECT_TRUE(order->empty());
    ASSERT_TRUE(KRTest::waitFor([&] { return order->size() == 6; }));
    EXPECT_EQ(*order, (std::vector<int>{0, 1, 2, 3, 4, 10}));
}

// A chain of completions that keeps queueing more must let the loop serve
// other events (sockets, timers) between passes: an event queued after the
// chain started runs while the chain is still young, whatever the machine's
// speed (the passes and the event are ordered by the loop, not by time).
TEST(KRIOPerformLater, EndlessChainDoesNotStarveTheLoop)
{
    constexpr int kCap = 1000000; // a starving loop fails instead of hanging
    auto steps = std::make_shared<int>(0);
    auto stop = std::make_shared<bool>(false);
    auto step = std::make_shared<std::function<void()>>();
    *step = [steps, stop, weak = std::weak_ptr<std::function<void()>>(step)] {
        ++*steps;
        if (*stop || *steps >= kCap)
            return;
        if (const auto next = weak.lock())
            KRIOPerformLater(*next);
    };
    KRIOPerformLater(*step);

    auto seen = std::make_shared<int>(-1);
    QMetaObject::invokeMethod(qApp, [steps, seen] { *seen = *steps; }, Qt::QueuedConnection);
    ASSERT_TRUE(KRTest::waitFor([&] { return *seen >= 0; }));
    EXPECT_GT(*seen, 0) << "the chain had started";
    EXPECT_LT(*seen, 10000) << "the event waited for " << *seen << " steps of the chain";
    // The chain went on after the event.
    ASSERT_TRUE(KRTest::waitFor([&] { return *steps > *seen; }));
    *stop = true;
    const int before = *steps;
    KRTest::drainEvents();
    EXPECT_LE(*steps, before + 1);
}

// The program's end drops the pass waiting for its turn: the completions
// queued go with it, never run, and those queued afterwards run as before.
TEST(KRIOPerformLater, ADroppedPassTakesItsCompletionsAndTheNextOnesRun)
{
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    bool dropped = false;
    KRIOPerformLater([&dropped, held] { dropped = true; });
    held.reset();
    KRScheduler::current().dropPendingTasks();
    EXPECT_TRUE(watch.expired());

    bool later = false;
    KRIOPerformLater([&later] { later = true; });
    ASSERT_TRUE(KRTest::waitFor([&] { return later; }));
    EXPECT_FALSE(dropped);
}

} // namespace
