// The recovery rule of a daemon connection: what a late or a missing answer
// does to the connection, played as scripts on the test clock.
#include "KR/io/KRAnswerWatch.h"

#include "platform/KRFakeScheduler.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Recovery = KRAnswerWatch::Recovery;
using Kind = KRAnswerWatch::Kind;

enum AnswerKind { List = 1, Operation = 2, Probe = 3 };

struct Step
{
    enum Do { Await, Answer, AnswerAsked, Withdraw, Hear, Advance, Reset, Turn, Probing } what;
    double value = 0;  // Await: the limit; Advance: seconds
    int kind = List;   // Await, Answer
    quint64 number = 0;
    Kind answerKind = Kind::Prompt;
};

Step await(double limit, int kind = List, quint64 number = 0) { return {Step::Await, limit, kind, number}; }
Step work(double limit, quint64 number) { return {Step::Await, limit, Operation, number, Kind::Work}; }
Step answer(int kind = List, quint64 number = 0) { return {Step::Answer, 0, kind, number}; }
Step withdraw(int kind = List, quint64 number = 0) { return {Step::Withdraw, 0, kind, number}; }
// Every harmless question asked so far is answered, in order.
Step answerAsked() { return {Step::AnswerAsked}; }
Step hear() { return {Step::Hear}; }
Step advance(double seconds) { return {Step::Advance, seconds}; }
Step reset() { return {Step::Reset}; }
Step probing() { return {Step::Probing}; }
// Lets the loop turn: what was posted for a later turn runs.
Step turn() { return {Step::Turn}; }

constexpr double kLoss = KRAnswerWatch::kLossLimit;
constexpr double kProbe = KRAnswerWatch::kProbeLimit;
constexpr double kQuiet = KRAnswerWatch::kProbeInterval;

struct Case
{
    const char *name;
    std::vector<Step> steps;
    int missed;   // requests ended by their limit or a loss
    int doubted;  // times a connection came in doubt
    int trusted;  // times it was trusted again
    int anew;     // times the client was told to make its connection anew
    bool inDoubt; // at the end
    Recovery recovery = Recovery::Watched;
    bool distinctProbes = false; // the client's questions carry numbers
    int asked = -1;              // harmless questions asked (-1: not counted)
};

class AnswerWatch : public ::testing::Test
{
protected:
    KRFakeScheduler clock;
};

TEST_F(AnswerWatch, ALateAnswerKeepsTheConnectionAndOnlyALossMakesItAnew)
{
    const Case cases[] = {
        {"answered in time", {await(5), advance(4.5), answer(), advance(60)}, 0, 0, 0, 0, false},
        {"late: in doubt, asked, then answered: kept",
         {await(5), advance(5), advance(3), answer(), answerAsked(), advance(60)}, 0, 1, 1, 0, false},
        {"heard meanwhile is no proof",
         {await(5), advance(5), hear(), hear(), advance(10), answer(), answerAsked()}, 0, 1, 1, 0, false},
        {"a later question answered while a late one misses: lost",
         {await(5), advance(1), await(5, Operation, 1), answer(Operation, 1), advance(4)}, 1, 1, 0, 1, true},
        {"the same, the later one answered after the lateness",
         {await(5), advance(5), await(5, Operation, 1), answer(Operation, 1)}, 1, 1, 0, 1, true},
        {"a later one answered before an earlier one is late: not yet",
         {await(5), await(5, Operation, 1), answer(Operation, 1), advance(4), answer()}, 0, 0, 0, 0, false},
        {"silent past the loss limit: lost", {await(5), advance(kLoss)}, 1, 1, 0, 1, true},
        {"late answers of a kind in order: kept",
         {await(5), advance(1), await(5), advance(10), answer(), answer(), answerAsked()}, 0, 1, 1, 0, false},
        {"answers told apart by number",
         {await(5, Operation, 1), await(5, Operation, 2), advance(5), answer(Operation, 2)}, 1, 1, 0, 1, true},
        {"work past its limit ends alone", {work(120, 1), advance(120), answer(), advance(60)}, 1, 0, 0, 0, false},
        {"work late and out of order proves nothing",
         {work(120, 1), advance(100), await(5), answer(), advance(10), answer(Operation, 1)}, 0, 0, 0, 0, false},
        {"a loss ends the work under way too", {work(120, 1), await(5), advance(kLoss)}, 2, 1, 0, 1, true},
        {"a withdrawn request is no answer",
         {await(5), advance(5), await(5, Operation, 1), withdraw(Operation, 1), advance(2), answer()}, 0, 1, 1, 0,
         false},
        {"a new connection resets it", {await(5), advance(5), reset(), await(5), advance(4)}, 0, 1, 0, 0, false},
        {"a request of the connection before ends at its limit, in no doubt",
         {await(5, Operation, 1), reset(), await(10), advance(5), answer()}, 1, 0, 0, 0, false},
        {"the next connection may be lost in turn",
         {await(5), advance(kLoss), turn(), reset(), await(5), advance(kLoss)}, 2, 2, 0, 2, true},
        {"limits only: ends at the limit, never in doubt",
         {await(5), hear(), advance(5), hear(), advance(60)}, 1, 0, 0, 0, false, Recovery::LimitsOnly},
        // The harmless question.
        {"quiet: asked after a quiet interval, answered",
         {probing(), advance(kQuiet), advance(kQuiet), answer(Probe)}, 0, 0, 0, 0, false, Recovery::Watched, false, 1},
        {"a talking daemon is not asked, nor doubted",
         {probing(), advance(kQuiet), hear(), advance(kQuiet), hear(), advance(kQuiet), hear(), advance(kQuiet)}, 0,
         0, 0, 0, false, Recovery::Watched, false, 0},
        {"stopped: the question is late, then lost", {probing(), advance(2 * kQuiet), advance(kLoss)}, 0, 1, 0, 1,
         true},
        {"stopped, then answers what it was asked: kept",
         {probing(), advance(2 * kQuiet), advance(kProbe), advance(10), answerAsked(), advance(1)}, 0, 1, 1, 0, false,
         Recovery::Watched, false, 7},
        {"in doubt: asked again each interval", {probing(), advance(2 * kQuiet), advance(kProbe), advance(3 * kQuiet)},
         0, 1, 0, 0, true, Recovery::Watched, false, 5},
        {"asked at once when in doubt: the answer proves the loss",
         {probing(), await(5), advance(5), answer(Probe)}, 1, 1, 0, 1, true},
        {"told-apart questions: one dropped, a later one answered: lost",
         {probing(), advance(2 * kQuiet), advance(kProbe), advance(kQuiet), answer(Probe, 2)}, 0, 1, 0, 1, true,
         Recovery::Watched, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int missed = 0;
        int anew = 0;
        int doubted = 0;
        int trusted = 0;
        quint64 asked = 0;
        KRAnswerWatch::Events events{[&] { ++doubted; }, [&] { ++trusted; }, [&] { ++anew; },
                                     [&]() -> std::optional<KRAnswerWatch::Answer> {
                                         ++asked;
                                         return KRAnswerWatch::Answer{Probe, c.distinctProbes ? asked : 0};
                                     }};
        KRAnswerWatch watch(QStringLiteral("test"), c.recovery, events);
        for (const Step &step : c.steps) {
            switch (step.what) {
            case Step::Await:
                watch.await({step.kind, step.number}, step.value, QStringLiteral("an answer"), [&] { ++missed; },
                            step.answerKind);
                break;
            case Step::Answer:
                watch.answered({step.kind, step.number});
                break;
            case Step::AnswerAsked:
                for (quint64 question = 1; question <= asked; ++question)
                    watch.answered({Probe, c.distinctProbes ? question : 0});
                break;
            case Step::Withdraw:
                watch.withdrawn({step.kind, step.number});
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
            case Step::Probing:
                watch.startProbing();
                break;
            case Step::Turn:
                KRTest::drainEvents();
                break;
            }
        }
        KRTest::drainEvents();
        EXPECT_EQ(missed, c.missed);
        EXPECT_EQ(doubted, c.doubted);
        EXPECT_EQ(trusted, c.trusted);
        EXPECT_EQ(anew, c.anew);
        EXPECT_EQ(watch.isInDoubt(), c.inDoubt);
        if (c.asked >= 0) {
            EXPECT_EQ(int(asked), c.asked);
        }
    }
}

// The requests end before the client hears of the loss, and it hears of it
// on a later turn, never inside answered().
TEST_F(AnswerWatch, TheRequestsEndFirstAndANewConnectionComesOnALaterTurn)
{
    std::vector<QString> events;
    auto watch = std::make_unique<KRAnswerWatch>(
        QStringLiteral("test"), Recovery::Watched,
        KRAnswerWatch::Events{[&] { events.push_back(QStringLiteral("doubted")); }, {},
                              [&] { events.push_back(QStringLiteral("anew")); }, {}});
    watch->await({List}, 5, QStringLiteral("the list"), [&] { events.push_back(QStringLiteral("missed")); });
    EXPECT_TRUE(watch->isAwaiting({List}));
    clock.advance(5);
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("doubted")}));
    EXPECT_TRUE(watch->isAwaiting({List})) << "late, still awaited";
    watch->await({Operation, 1}, 5, QStringLiteral("an operation"));
    watch->answered({Operation, 1});
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("doubted"), QStringLiteral("missed")}))
        << "not inside answered()";
    EXPECT_FALSE(watch->isAwaiting({List}));
    KRTest::drainEvents();
    EXPECT_EQ(events.back(), QStringLiteral("anew"));

    // A watch that ends with a limit running calls nothing more.
    events.clear();
    watch->reset();
    watch->await({List}, 5, QStringLiteral("the list"), [&] { events.push_back(QStringLiteral("missed")); });
    watch.reset();
    clock.advance(60);
    KRTest::drainEvents();
    EXPECT_TRUE(events.empty());
}

// Caught up: the daemon answered a question asked at the call, or a later
// one; a loss or a new connection first says it was not.
TEST_F(AnswerWatch, CaughtUpOnceAQuestionAskedThenIsAnswered)
{
    quint64 asked = 0;
    KRAnswerWatch watch(QStringLiteral("test"), Recovery::Watched,
                        KRAnswerWatch::Events{{}, {}, {}, [&]() -> std::optional<KRAnswerWatch::Answer> {
                                                  return KRAnswerWatch::Answer{Probe, ++asked};
                                              }});
    std::vector<int> results; // 1 caught up, 0 not
    auto record = [&](bool caughtUp) { results.push_back(caughtUp ? 1 : 0); };

    watch.await({List}, 5, QStringLiteral("the list"));
    watch.whenCaughtUp(record);
    EXPECT_EQ(asked, 1u);
    watch.answered({List});
    KRTest::drainEvents();
    EXPECT_TRUE(results.empty()) << "an answer to a question asked before is not it";
    watch.answered({Probe, 1});
    KRTest::drainEvents();
    EXPECT_EQ(results, (std::vector<int>{1}));

    watch.whenCaughtUp(record);
    watch.reset();
    KRTest::drainEvents();
    EXPECT_EQ(results, (std::vector<int>{1, 0})) << "a new connection first";

    watch.whenCaughtUp(record);
    clock.advance(kLoss);
    KRTest::drainEvents();
    EXPECT_EQ(results, (std::vector<int>{1, 0, 0})) << "lost first";

    KRAnswerWatch limitsOnly(QStringLiteral("test"), Recovery::LimitsOnly, KRAnswerWatch::Events{});
    limitsOnly.whenCaughtUp(record);
    KRTest::drainEvents();
    EXPECT_EQ(results, (std::vector<int>{1, 0, 0, 0})) << "nothing to ask with";
}

// A watch that ends while another clock is installed over its own leaves
// that clock's timers alone: its limits ran on its own clock, and another
// numbers its timers anew.
TEST_F(AnswerWatch, AWatchEndingUnderAnotherClockCancelsNoneOfItsTimers)
{
    int missed = 0;
    auto watch = std::make_unique<KRAnswerWatch>(QStringLiteral("test"), Recovery::Watched, KRAnswerWatch::Events{});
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
    clock.advance(60);
    KRTest::drainEvents();
    EXPECT_EQ(missed, 0) << "ended with the watch";
}

} // namespace
