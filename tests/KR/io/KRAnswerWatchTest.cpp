// The answers a daemon connection awaits: what a late or missing answer
// does, when the daemon counts as silent, and how it is probed, played as
// scripts on the test clock.
#include "KR/io/KRAnswerWatch.h"

#include "platform/KRFakeScheduler.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Recovery = KRAnswerWatch::Recovery;
using Kind = KRAnswerWatch::Kind;

// Kinds made up for these scripts; a kind and a number together name one awaited answer. Probe is
// kept apart from List so that answering a probe leaves an awaited list untouched.
enum AnswerKind { List = 1, Operation = 2, Probe = 3 };

// One line of a script. The helpers below fill it by position, so the order of the fields matters:
// answer() passes 0 for a limit it does not use, just to reach kind and number. A new field
// belongs at the end, with a default, or the helpers fill the wrong ones.
struct Step
{
    enum Do { Await, Answer, AnswerAsked, Withdraw, Hear, Advance, Reset, Turn, Probing } what;
    double value = 0;  // Await: the limit; Advance: seconds
    int kind = List;   // Await, Answer
    quint64 number = 0;
    Kind answerKind = Kind::Prompt;
    bool caller = true; // Await: with a missed block
};

// A prompt answer with a caller; one without (a subscription's list); work.
Step await(double limit, int kind = List, quint64 number = 0) { return {Step::Await, limit, kind, number}; }
// Without a caller the runner hands await() an empty function. The scripts expect such a request
// to be still awaited after 600 seconds, where one with a caller counts as missed at kGiveUp.
Step awaitList(double limit) { return {Step::Await, limit, List, 0, Kind::Prompt, false}; }
// Work has a limit of its own: when it passes, the script expects one missed request and no
// silence, unlike a prompt answer, whose lateness puts the daemon itself in doubt.
Step work(double limit, quint64 number) { return {Step::Await, limit, Operation, number, Kind::Work}; }
Step answer(int kind = List, quint64 number = 0) { return {Step::Answer, 0, kind, number}; }
Step withdraw(int kind = List, quint64 number = 0) { return {Step::Withdraw, 0, kind, number}; }
// Every probe sent so far is answered, in order.
Step answerAsked() { return {Step::AnswerAsked}; }
Step hear() { return {Step::Hear}; }
Step advance(double seconds) { return {Step::Advance, seconds}; }
Step reset() { return {Step::Reset}; }
Step probing() { return {Step::Probing}; }
// Lets the loop turn: what was posted for a later turn runs.
Step turn() { return {Step::Turn}; }

// Scripts that use these names follow a change of the watch's limits. Others use plain seconds and
// still lean on them: a caller's answer after 20 seconds is expected to count, so kGiveUp must
// stay above 20, and gaps of 1.5 seconds between messages must stay below kQuiet.
constexpr double kGiveUp = KRAnswerWatch::kGiveUpLimit;
constexpr double kProbe = KRAnswerWatch::kProbeLimit;
constexpr double kQuiet = KRAnswerWatch::kQuietInterval;
constexpr double kSilentProbe = KRAnswerWatch::kSilentProbeInterval;

// A script with the totals expected once it has run and the loop is drained. Fields are given by
// position, so a case that sets recovery or quiet has to spell out asked as well, with -1 when the
// probes do not matter to it.
struct Case
{
    const char *name;
    std::vector<Step> steps;
    int missed;    // requests ended by their limit or given up
    int silenced;  // times the daemon became silent
    int spoke;     // times it spoke after a silence
    bool silent;   // at the end
    int asked = -1; // probes sent (-1: not counted)
    Recovery recovery = Recovery::Watched;
    double quiet = kQuiet;
};

class AnswerWatch : public ::testing::Test
{
protected:
    // Belongs to the fixture, so it is there before a test makes its watch and outlasts it. The
    // limits run on it and advance() moves it, so a script of 600 seconds costs no waiting.
    KRFakeScheduler clock;
};

TEST_F(AnswerWatch, OnlyNothingHeardSinceALateQuestionIsSilence)
{
    // Times add up along a script. In the late probe case the first probe goes out at kQuiet, a
    // second when kProbe passes unanswered and the daemon turns silent, then one at each of two
    // kSilentProbe intervals: four asked. In the late work case the clock stands at 110 when the
    // work is answered, still inside its limit of 120.
    const Case cases[] = {
        // Limits.
        {"work past its limit ends its request alone", {work(120, 1), advance(120), advance(60)}, 1, 0, 0, false},
        {"work late and out of order is no silence",
         {work(120, 1), advance(100), awaitList(8), answer(), advance(10), answer(Operation, 1)}, 0, 0, 0, false},
        {"a prompt answer in time", {await(8), advance(7), answer(), advance(60)}, 0, 0, 0, false},
        {"a late prompt answer is still an answer", {await(8), advance(20), answer(), advance(60)}, 0, 1, 1, false},
        {"a caller is given up for at the give-up limit, not before",
         {await(8), advance(kGiveUp - 0.5)}, 0, 1, 0, true},
        {"given up at the give-up limit", {await(8), advance(kGiveUp)}, 1, 1, 0, true},
        {"a list without a caller is awaited for good", {awaitList(8), advance(600)}, 0, 1, 0, true},
        {"limits only: ends at its limit, never silent",
         {await(8), advance(8), advance(60)}, 1, 0, 0, false, -1, Recovery::LimitsOnly},
        {"a request of the connection before ends at its limit, no silence",
         {await(8), reset(), advance(8)}, 1, 0, 0, false},
        // Silence.
        {"late while other messages come: not silent",
         {awaitList(8), advance(4), hear(), advance(4), advance(60)}, 0, 0, 0, false},
        {"heard before the question is no word since it", {hear(), awaitList(8), advance(8)}, 0, 1, 0, true},
        {"a work answer heard ends the silence",
         {work(120, 1), awaitList(8), advance(8), answer(Operation, 1)}, 0, 1, 1, false},
        {"any message ends it, once", {awaitList(8), advance(8), hear(), hear(), turn(), hear()}, 0, 1, 1, false},
        {"the late answer itself ends it", {awaitList(8), advance(8), answer()}, 0, 1, 1, false},
        {"a withdrawn request is no word", {awaitList(8), advance(8), withdraw()}, 0, 1, 0, true},
        {"silent again after speaking",
         {awaitList(8), advance(8), hear(), turn(), awaitList(8), advance(8)}, 0, 2, 1, true},
        {"a new connection is not silent", {awaitList(8), advance(8), reset()}, 0, 1, 0, false},
        // Probes.
        {"quiet: probed after the interval, answered, probed again",
         {probing(), advance(kQuiet), answerAsked(), advance(kQuiet)}, 0, 0, 0, false, 2},
        {"the interval is the owner's",
         {probing(), advance(4.9)}, 0, 0, 0, false, 0, Recovery::Watched, 5.0},
        {"the interval is the owner's: then asked",
         {probing(), advance(5.0)}, 0, 0, 0, false, 1, Recovery::Watched, 5.0},
        {"a talking daemon is not probed",
         {probing(), advance(1), hear(), advance(1.5), hear(), advance(1.5), hear(), advance(1.5), hear()}, 0, 0, 0,
         false, 0},
        {"one probe at a time", {probing(), advance(kQuiet), advance(kProbe - 0.5)}, 0, 0, 0, false, 1},
        {"a late probe with nothing heard: silent, probed at once and each interval",
         {probing(), advance(kQuiet), advance(kProbe), advance(2 * kSilentProbe)}, 0, 1, 0, true, 4},
        {"stopped, then answers what it was asked: whole",
         {probing(), advance(kQuiet), advance(kProbe), advance(kSilentProbe), answerAsked(), turn(), advance(1)}, 0,
         1, 1, false, 3},
        {"a late probe of a talking daemon is replaced, not silence",
         {probing(), advance(kQuiet), advance(1), hear(), advance(kProbe - 1)}, 0, 0, 0, false, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int missed = 0;
        int silenced = 0;
        int spoke = 0;
        quint64 asked = 0;
        // The handlers refer to this pass's counters. The watch is declared after them and so is
        // destroyed first, before what its handlers point at goes away.
        KRAnswerWatch::Events events;
        events.silenced = [&] { ++silenced; };
        events.spoke = [&] { ++spoke; };
        events.ask = [&]() -> std::optional<KRAnswerWatch::Answer> {
            // Each probe is named by the same kind with number 0, so the runner tells probes apart
            // by counting them, not by an identity of their own.
            ++asked;
            return KRAnswerWatch::Answer{Probe};
        };
        // Set for each case, since the two cases with 5.0 check that the watch obeys this value:
        // nothing is asked at 4.9 seconds and one probe at 5.0.
        events.quietInterval = c.quiet;
        KRAnswerWatch watch(QStringLiteral("test"), c.recovery, events);
        // Kept across the whole script, so that a second AnswerAsked step answers just the probes
        // sent since the first.
        quint64 answeredProbes = 0;
        for (const Step &step : c.steps) {
            switch (step.what) {
            case Step::Await:
                // The empty function is what tells the watch that nobody waits for this answer; a
                // lambda that did nothing would count as a caller.
                watch.await({step.kind, step.number}, step.value, QStringLiteral("an answer"),
                            step.caller ? std::function<void()>([&] { ++missed; }) : std::function<void()>(),
                            step.answerKind);
                break;
            case Step::Answer:
                watch.answered({step.kind, step.number});
                break;
            case Step::AnswerAsked:
                for (; answeredProbes < asked; ++answeredProbes)
                    watch.answered({Probe});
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
        // Speaking is reported on a later turn. A script that ends with the answer itself, without
        // a turn() step, would otherwise show spoke as 0 where 1 is expected.
        KRTest::drainEvents();
        EXPECT_EQ(missed, c.missed);
        EXPECT_EQ(silenced, c.silenced);
        EXPECT_EQ(spoke, c.spoke);
        EXPECT_EQ(watch.isSilent(), c.silent);
        // asked is negative in cases about limits and silence, where a late answer may bring
        // probes that the case does not mean to fix in number.
        if (c.asked >= 0) {
            EXPECT_EQ(int(asked), c.asked);
        }
    }
}

// The owner hears that the daemon spoke on a later turn, after the message
// that ended the silence was handled; a late answer stays awaited until it
// comes.
TEST_F(AnswerWatch, SpeakingIsToldOnALaterTurnAndALateAnswerStaysAwaited)
{
    std::vector<QString> events;
    KRAnswerWatch::Events handlers;
    handlers.silenced = [&] { events.push_back(QStringLiteral("silenced")); };
    handlers.spoke = [&] { events.push_back(QStringLiteral("spoke")); };
    // Held by pointer so that the test can end the watch in the middle, with a limit still
    // running.
    auto watch = std::make_unique<KRAnswerWatch>(QStringLiteral("test"), Recovery::Watched, handlers);
    watch->await({List}, 8, QStringLiteral("the list"));
    // Exactly the limit: the list turns late at 8 seconds, not some time after. With no word heard
    // since the question, the same moment makes the daemon silent.
    clock.advance(8);
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("silenced")}));
    EXPECT_TRUE(watch->isAwaiting({List}));
    EXPECT_TRUE(watch->isLate({List}));
    watch->heard();
    EXPECT_FALSE(watch->isSilent());
    EXPECT_EQ(events.size(), 1u) << "not inside heard()";
    KRTest::drainEvents();
    EXPECT_EQ(events.back(), QStringLiteral("spoke"));
    EXPECT_TRUE(watch->isAwaiting({List})) << "a word is not the answer";
    // The first answer takes the entry away and returns true; the second finds nothing awaited and
    // returns false, which lets an owner notice an answer it did not ask for.
    EXPECT_TRUE(watch->answered({List}));
    EXPECT_FALSE(watch->answered({List})) << "an extra answer is nobody's";

    // A watch that ends with a limit running calls nothing more.
    events.clear();
    int missed = 0;
    // This time with a caller and a limit of 5, so a limit left running would be noticed: 60
    // seconds later it would have counted a miss or reported a silence.
    watch->await({List}, 5, QStringLiteral("the list"), [&] { ++missed; });
    watch.reset();
    clock.advance(60);
    KRTest::drainEvents();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(missed, 0);
}

// A watch that ends while another clock is installed over its own leaves
// that clock's timers alone: its limits ran on its own clock, and another
// numbers its timers anew.
TEST_F(AnswerWatch, AWatchEndingUnderAnotherClockCancelsNoneOfItsTimers)
{
    int missed = 0;
    auto watch = std::make_unique<KRAnswerWatch>(QStringLiteral("test"), Recovery::Watched, KRAnswerWatch::Events{});
    watch->await({List}, 5, QStringLiteral("the list"), [&] { ++missed; });
    // Two requests, so that two limits run on the fixture's clock. One is ended by its answer and
    // the other by the watch's destruction, which covers both ways of cancelling a timer.
    watch->await({Operation, 1}, 5, QStringLiteral("an operation"), [&] { ++missed; });
    {
        KRFakeScheduler other;
        int fired = 0;
        // As many timers as the watch has limits, started in the same order. If timers are
        // numbered from the start on each clock, these share the numbers of the watch's own, and a
        // cancel sent to the wrong clock would hit them.
        for (int i = 0; i < 2; ++i)
            other.startTimer(1, false, [&] { ++fired; });
        watch->answered({Operation, 1});
        watch.reset();
        other.advance(1);
        // Both must fire. A count of 1 or 0 means that answered() or the destructor cancelled a
        // timer on the clock now installed instead of the one its limit was started on.
        EXPECT_EQ(fired, 2);
    }
    // Moves the watch's own clock well past both limits of 5 seconds, to show that they were
    // really cancelled there and not just missed on the other clock.
    clock.advance(60);
    KRTest::drainEvents();
    EXPECT_EQ(missed, 0) << "ended with the watch";
}

} // namespace
