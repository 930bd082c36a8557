// The scheduler's tasks wait in its own table: dropPendingTasks() destroys
// them at once, with what they hold, while the loop keeps only numbers.
#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRScheduler.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Something a task holds: gone when the task is.
struct Held
{
    std::function<void()> onDestroyed;
    ~Held()
    {
        if (onDestroyed)
            onDestroyed();
    }
};

// Lets the loop run n turns: a task that posts itself again.
void runTurns(int n)
{
    int left = n;
    std::function<void()> turn = [&] {
        if (--left > 0)
            KRQtScheduler::instance().post(0, turn);
    };
    KRQtScheduler::instance().post(0, turn);
    ASSERT_TRUE(KRTest::waitFor([&] { return left == 0; }));
}

TEST(KRQtScheduler, DroppedTasksGoAtOnceWithWhatTheyHoldAndNeverRun)
{
    struct Case
    {
        const char *what;
        std::function<void(KRScheduler::Task)> schedule;
    };
    // Long delays: they are dropped long before they could fall due.
    const Case cases[] = {
        {"a later turn", [](KRScheduler::Task task) { KRQtScheduler::instance().post(0, std::move(task)); }},
        {"after a delay", [](KRScheduler::Task task) { KRQtScheduler::instance().post(3600, std::move(task)); }},
        {"a repeating timer",
         [](KRScheduler::Task task) { KRQtScheduler::instance().startTimer(3600, true, std::move(task)); }},
        {"a timer", [](KRScheduler::Task task) { KRQtScheduler::instance().startTimer(3600, false, std::move(task)); }},
        {"handed to the main thread", [](KRScheduler::Task task) { KRScheduler::postToMainThread(std::move(task)); }},
        {"performed on the main thread", [](KRScheduler::Task task) { performBlockOnMainThreadAsync(std::move(task)); }},
    };
    KRTest::drainEvents();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int before = KRQtScheduler::pendingTaskCount();
        bool ran = false;
        auto held = std::make_shared<Held>();
        const std::weak_ptr<Held> watch = held;
        c.schedule([&ran, held] { ran = true; });
        held.reset();
        EXPECT_EQ(KRQtScheduler::pendingTaskCount(), before + 1);
        ASSERT_FALSE(watch.expired()) << "the task holds it";

        KRQtScheduler::instance().dropPendingTasks();
        EXPECT_TRUE(watch.expired()) << "destroyed in the call";
        EXPECT_EQ(KRQtScheduler::pendingTaskCount(), 0);
        KRTest::drainEvents();
        EXPECT_FALSE(ran);
    }
}

TEST(KRQtScheduler, WhatADroppedTaskPostsAsItGoesIsDroppedToo)
{
    bool ran = false;
    auto last = std::make_shared<Held>();
    const std::weak_ptr<Held> watchLast = last;
    auto first = std::make_shared<Held>();
    first->onDestroyed = [&ran, last] {
        KRQtScheduler::instance().post(0, [&ran, last] { ran = true; });
    };
    KRQtScheduler::instance().post(0, [first] {});
    first.reset();
    last.reset();

    KRQtScheduler::instance().dropPendingTasks();
    EXPECT_TRUE(watchLast.expired());
    EXPECT_EQ(KRQtScheduler::pendingTaskCount(), 0);
    KRTest::drainEvents();
    EXPECT_FALSE(ran);
}

TEST(KRQtScheduler, AfterADropTasksAndTimersRunAsBefore)
{
    KRQtScheduler::instance().post(3600, [] {});
    KRQtScheduler::instance().dropPendingTasks();

    int turns = 0;
    KRQtScheduler::instance().post(0, [&] { ++turns; });
    EXPECT_EQ(turns, 0) << "never inside the call";
    ASSERT_TRUE(KRTest::waitFor([&] { return turns == 1; }));

    // A timer that ends itself inside its task: the task lives until it
    // returns, and runs no more.
    int ticks = 0;
    auto state = std::make_shared<int>(0);
    KRScheduler::TimerId id = 0;
    id = KRQtScheduler::instance().startTimer(0, true, [&, state] {
        ++ticks;
        if (++*state == 3) {
            KRQtScheduler::instance().cancelTimer(id);
            *state += 10; // still there after the cancel
        }
    });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(KRTest::waitFor([&] { return ticks == 3; }));
    EXPECT_EQ(KRQtScheduler::pendingTaskCount(), 0);
    runTurns(5);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(*state, 13);

    // A timer that fires once leaves the table; cancelling it then is harmless.
    int once = 0;
    const KRScheduler::TimerId single = KRQtScheduler::instance().startTimer(0, false, [&] { ++once; });
    ASSERT_TRUE(KRTest::waitFor([&] { return once == 1; }));
    EXPECT_EQ(KRQtScheduler::pendingTaskCount(), 0);
    KRQtScheduler::instance().cancelTimer(single);
    runTurns(3);
    EXPECT_EQ(once, 1);
}

TEST(KRFakeScheduler, DropsItsDelayedTasksAndTimersAndWhatWaitsOnTheLoop)
{
    KRFakeScheduler clock;
    int ran = 0;
    auto held = std::make_shared<Held>();
    const std::weak_ptr<Held> watch = held;
    clock.post(1, [&ran, held] { ++ran; });
    clock.startTimer(1, true, [&ran, held] { ++ran; });
    clock.post(0, [&ran, held] { ++ran; });
    held.reset();
    EXPECT_EQ(clock.pendingCount(), 2);

    KRScheduler::current().dropPendingTasks();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_EQ(KRQtScheduler::pendingTaskCount(), 0);
    clock.advance(5);
    KRTest::drainEvents();
    EXPECT_EQ(ran, 0);
}

// A log's lines wait for the end of the turn; a drop of that turn's task
// writes them, and the next lines are written at the end of their turn.
TEST(KRQtScheduler, ADroppedTurnStillWritesTheLogsLines)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("velka.log"));
    auto destination = KRLogDestination::fileDestinationWithURL(path);
    ASSERT_TRUE(destination);
    const auto contents = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    };
    destination->writeLine(QStringLiteral("before"));
    EXPECT_EQ(contents(), QByteArray());
    KRQtScheduler::instance().dropPendingTasks();
    EXPECT_EQ(contents(), QByteArray("before\n"));

    destination->writeLine(QStringLiteral("after"));
    KRTest::drainEvents();
    EXPECT_EQ(contents(), QByteArray("before\nafter\n"));
}

} // namespace
