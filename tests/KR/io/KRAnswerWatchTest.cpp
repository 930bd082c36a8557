// The recovery rule of a daemon connection: what an answer missed does to
// the connection, played as scripts on the test clock.
#include "KR/io/KRAnswerWatch.h"

#include "platform/KRFakeScheduler.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Recovery = KRAnswerWatch::Recovery;

enum Kind { List = 1, Operation = 2 };

struct Step
{
    enum Do { Await, Answer, Hear, Advance, Reset, Turn } what;
    double value = 0;  // Await: the limit; Advance: seconds
    int kind = List;   // Await, Answer
    quint64 number = 0;
};

Step await(double limit, int kind = List, quint64 number = 0) { return {Step::Await, limit, kind, number}; }
Step answer(int kind = List, quint64 number = 0) { return {Step::Answer, 0, kind, number}; }
Step hear() { return {Step::Hear}; }
Step advance(double seconds) { return {Step::Advance, seconds}; }
Step reset() { return {Step::Reset}; }
// Lets the loop turn: what was posted for a later turn runs.
Step turn() { return {Step::Turn}; }

struct Case
{
    const char *name;
    Recovery recovery;
    std::vector<Step> steps;
    int missed;   // requests completed by their limit
    int doubted;  // times a connection came in doubt
    int anew;     // times the client was told to make its connection anew
    bool inDoubt; // at the end
};

class AnswerWatch : public ::testing::Test
{
protected:
    KRFakeScheduler clock;
};

TEST_F(AnswerWatch, AnswersMissedPutTheConnectionInDoubtAndItIsMadeAnewOnceTheDaemonAnswers)
{
    const Case cases[] = {
        {"answered in time", Recovery::WhenHeard, {await(5), advance(4.5), answer(), advance(10)}, 0, 0, 0, false},
        {"heard since the question: anew at once", Recovery::WhenHeard, {await(5), hear(), advance(5)}, 1, 1, 1, true},
        {"heard only before the question: not yet", Recovery::WhenHeard, {hear(), await(5), advance(5)}, 1, 1, 0, true},
        {"not heard since: anew at its next message", Recovery::WhenHeard,
         {await(5), advance(5), advance(60), hear()}, 1, 1, 1, true},
        {"answered late", Recovery::WhenHeard, {await(5), advance(6), answer(), hear()}, 1, 1, 1, true},
        {"nothing to ask with: anew at once", Recovery::AtOnce, {await(5), advance(5)}, 1, 1, 1, true},
        {"several misses, one new connection", Recovery::WhenHeard,
         {await(5), await(5, Operation, 1), await(8, Operation, 2), hear(), advance(10), hear()}, 3, 1, 1, true},
        {"a new connection resets it", Recovery::WhenHeard,
         {await(5), advance(5), reset(), hear(), await(5), advance(4)}, 1, 1, 0, false},
        {"a new connection drops a new connection asked for", Recovery::AtOnce, {await(5), advance(5), reset()}, 1, 1,
         0, false},
        {"the next connection in doubt in turn", Recovery::AtOnce,
         {await(5), advance(5), turn(), reset(), await(5), advance(5)}, 2, 2, 2, true},
        {"a request of the connection before ends, in no doubt", Recovery::AtOnce,
         {await(5, Operation, 1), reset(), await(10), advance(5), answer()}, 1, 0, 0, false},
        {"answers of a kind oldest first", Recovery::WhenHeard,
         {await(5), advance(1), await(5), answer(), advance(4), hear(), advance(1)}, 1, 1, 1, true},
        {"answers told apart by number", Recovery::WhenHeard,
         {await(5, Operation, 1), await(5, Operation, 2), answer(Operation, 2), hear(), advance(5)}, 1, 1, 1, true},
        {"limits only: never in doubt", Recovery::LimitsOnly, {await(5), hear(), advance(5), hear()}, 1, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int missed = 0;
        int anew = 0;
        int doubted = 0;
        KRAnswerWatch watch(QStringLiteral("test"), c.recovery,
                            {[&] { ++doubted; }, [&] { ++anew; }});
        for (const Step &step : c.steps) {
            switch (step.what) {
            case Step::Await:
                watch.await({step.kind, step.number}, step.value, QStringLiteral("an answer"), [&] { ++missed; });
                break;
            case Step::Answer:
                watch.answered({step.kind, step.number});
                break;
            case Step::Hear:
                watch.heard();
                break;
            case Step::Advance:
                clock.advance(step.value);
                break;
            case Step::Reset:
                watch.reset();
                break;
            case Step::Turn:
                KRTest::drainEvents();
                break;
            }
        }
        KRTest::drainEvents();
        EXPECT_EQ(missed, c.missed);
        EXPECT_EQ(doubted, c.doubted);
        EXPECT_EQ(anew, c.anew);
        EXPECT_EQ(watch.isInDoubt(), c.inDoubt);
    }
}

// The request's own end runs first, then the doubt; the client hears of
// the new connection on a later turn, never inside heard().
TEST_F(AnswerWatch, TheRequestEndsBeforeTheDoubtAndANewConnectionComesOnALaterTurn)
{
    std::vector<QString> events;
    auto watch = std::make_unique<KRAnswerWatch>(
        QStringLiteral("test"), Recovery::WhenHeard,
        KRAnswerWatch::Events{[&] { events.push_back(QStringLiteral("doubted")); },
                              [&] { events.push_back(QStringLiteral("anew")); }});
    watch->await({List}, 5, QStringLiteral("the list"), [&] { events.push_back(QStringLiteral("missed")); });
    EXPECT_TRUE(watch->isAwaiting({List}));
    clock.advance(5);
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("missed"), QStringLiteral("doubted")}));
    EXPECT_FALSE(watch->isAwaiting({List}));
    watch->heard();
    EXPECT_EQ(events.size(), 2u) << "not inside heard()";
    KRTest::drainEvents();
    EXPECT_EQ(events.back(), QStringLiteral("anew"));

    // A watch that ends with a limit running calls nothing more.
    events.clear();
    watch->reset();
    watch->await({List}, 5, QStringLiteral("the list"), [&] { events.push_back(QStringLiteral("missed")); });
    watch.reset();
    clock.advance(10);
    KRTest::drainEvents();
    EXPECT_TRUE(events.empty());
}

// A watch that ends while another clock is installed over its own leaves
// that clock's timers alone: its limits ran on its own clock, and another
// numbers its timers anew.
TEST_F(AnswerWatch, AWatchEndingUnderAnotherClockCancelsNoneOfItsTimers)
{
    int missed = 0;
    auto watch = std::make_unique<KRAnswerWatch>(QStringLiteral("test"), Recovery::WhenHeard, KRAnswerWatch::Events{});
    watch->await({List}, 5, QStringLiteral("the list"), [&] { ++missed; });
    watch->await({Operation, 1}, 5, QStringLiteral("an operation"), [&] { ++missed; });
    {
        KRFakeScheduler other;
        int fired = 0;
        for (int i = 0; i < 2; ++i)
            other.startTimer(1, false, [&] { ++fired; });
        watch->answered({Operation, 1});
        watch.reset();
        other.advance(1);
        EXPECT_EQ(fired, 2);
    }
    clock.advance(10);
    KRTest::drainEvents();
    EXPECT_EQ(missed, 0) << "ended with the watch";
}

} // namespace
