/*
 * Pins down what a KRSignal and its slots promise: call order, what a callback may change while a
 * fire is running, deferred fires, one-shot signals and the release of captured state. The tests
 * subscribe lambdas that record into local variables, fire, and then compare the record with
 * isSubscribed(), count() or isEmpty(). Deferred calls need the event loop to turn, so their tests
 * go through KRTest::waitFor or KRTest::drainEvents before the final checks. Where lifetime
 * matters, a weak_ptr watches a captured shared_ptr and shows when the callback itself has been
 * destroyed.
 */
#include "base/KRSignal.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

TEST(KRSignal, FireCallsInSubscriptionOrderAndSkipsSlotsUnsubscribedDuringTheFire)
{
    KRSignal<int> signal;
    Calls calls;
    // Declared ahead of the first callback, which captures it by reference. It is assigned before
    // the fire, so the callback never finds it null.
    KRSignal<int>::SlotPtr second;
    // subscribe() takes callbacks of different shapes: this one gets its own slot and the value,
    // the second only the value, the third nothing.
    auto first = signal.subscribe([&](KRSignalSlot<int> &self, const int &v) {
        calls.push_back("first " + std::to_string(v));
        self.unsubscribe(); // removing itself does not affect its own call
        second->unsubscribe(); // removing a later slot prevents its call
    });
    second = signal.subscribe([&](const int &) { calls.push_back("second"); });
    auto third = signal.subscribe([&] { calls.push_back("third"); });

    signal.fire(7);
    EXPECT_EQ(calls, (Calls{"first 7", "third"}));
    EXPECT_FALSE(first->isSubscribed());
    EXPECT_FALSE(second->isSubscribed());
    // Three slots were subscribed and two ended during the fire, which leaves only the third.
    EXPECT_EQ(signal.count(), 1u);
}

TEST(KRSignal, SlotAddedDuringFireWaitsForTheNextFire)
{
    KRSignal<> signal;
    int added = 0;
    std::vector<KRSignal<>::SlotPtr> slots;
    slots.push_back(signal.subscribe([&] {
        // The guard lets only the first fire add a slot: the size is 1 then and 2 on the second
        // fire, so added ends at exactly 1.
        if (slots.size() == 1)
            slots.push_back(signal.subscribe([&] { ++added; }));
    }));
    signal.fire();
    EXPECT_EQ(added, 0);
    signal.fire();
    EXPECT_EQ(added, 1);
}

TEST(KRSignal, OneshotCallsEachSlotOnce)
{
    // The constructor argument makes the signal one-shot: a slot ends with its first call, so the
    // second fire finds nobody to call.
    KRSignal<> signal(true);
    int calls = 0;
    auto slot = signal.subscribe([&] { ++calls; });
    signal.fire();
    signal.fire();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(slot->isSubscribed());
    EXPECT_TRUE(signal.isEmpty());
}

TEST(KRSignal, ReentrantFireSeesTheCurrentList)
{
    KRSignal<int> signal;
    Calls calls;
    auto slot = signal.subscribe([&](const int &depth) {
        calls.push_back("depth " + std::to_string(depth));
        // Only depth 0 fires again, which bounds the recursion. The slot is still running its
        // first call when the inner fire reaches it, and it must be called all the same.
        if (depth == 0)
            signal.fire(1);
    });
    signal.fire(0);
    EXPECT_EQ(calls, (Calls{"depth 0", "depth 1"}));
}

TEST(KRSignal, FireAsyncRunsOnALaterTurnAndHonoursUnsubscription)
{
    KRSignal<int> signal;
    Calls calls;
    auto kept = signal.subscribe([&](const int &v) { calls.push_back("kept " + std::to_string(v)); });
    auto dropped = signal.subscribe([&] { calls.push_back("dropped"); });
    signal.fireAsync(5);
    // fireAsync() has only queued the call. Nothing may run before control returns to the event
    // loop, which leaves time to drop a slot.
    EXPECT_TRUE(calls.empty());
    dropped->unsubscribe();
    ASSERT_TRUE(KRTest::waitFor([&] { return !calls.empty(); }));
    // The wait ends as soon as one call is recorded. Draining the rest gives a wrong call to the
    // dropped slot the chance to show up before the comparison.
    KRTest::drainEvents();
    EXPECT_EQ(calls, (Calls{"kept 5"}));
}

TEST(KRSignal, OneshotFireAsyncDoesNotReachSlotsSubscribedAfterIt)
{
    KRSignal<> signal(true);
    int early = 0, late = 0;
    auto a = signal.subscribe([&] { ++early; });
    signal.fireAsync();
    // Subscribed after fireAsync() but before its turn comes. The deferred fire must pass this
    // slot over, and must not end it either, although the signal is one-shot.
    auto b = signal.subscribe([&] { ++late; });
    ASSERT_TRUE(KRTest::waitFor([&] { return early == 1; }));
    KRTest::drainEvents();
    EXPECT_EQ(late, 0);
    EXPECT_TRUE(b->isSubscribed());
    EXPECT_FALSE(a->isSubscribed());
}

TEST(KRSignal, DestroyingTheSignalEndsItsSlots)
{
    int calls = 0;
    // Declared outside the inner scope so that the slot outlives its signal.
    KRSignal<>::SlotPtr slot;
    {
        KRSignal<> signal;
        slot = signal.subscribe([&] { ++calls; });
    }
    EXPECT_FALSE(slot->isSubscribed());
    // With the signal gone, each of these calls has to do nothing. The drain below would run a
    // call that fireAsync() had wrongly queued.
    slot->fire(nullptr);
    slot->fireAsync(nullptr);
    slot->unsubscribe();
    KRTest::drainEvents();
    EXPECT_EQ(calls, 0);
}

TEST(KRSignal, CallbackMayDestroyTheSignalItIsCalledFrom)
{
    auto signal = std::make_unique<KRSignal<>>();
    int later = 0;
    // The signal is deleted while its own fire() is still on the stack, so fire() must not touch
    // the object again once this callback has returned.
    auto a = signal->subscribe([&] { signal.reset(); });
    auto b = signal->subscribe([&] { ++later; });
    signal->fire();
    EXPECT_EQ(later, 0); // destroyed with the signal before its turn
    EXPECT_FALSE(b->isSubscribed());
}

TEST(KRSignal, UnsubscribeReleasesTheCallbackAtOnce)
{
    KRSignal<> signal;
    auto captured = std::make_shared<int>(1);
    // A weak_ptr sees the captured object without keeping it. Once the local shared_ptr is reset,
    // the callback holds the only strong reference, so the object lives exactly as long as the
    // callback.
    std::weak_ptr<int> watch = captured;
    auto slot = signal.subscribe([captured] {});
    captured.reset();
    EXPECT_FALSE(watch.expired());
    slot->unsubscribe();
    // The slot is still held here, so the release comes from unsubscribe() and not from the slot's
    // destruction.
    EXPECT_TRUE(watch.expired());
}

TEST(KRSignal, SlotFireAsyncCallsOnlyThatSlotLater)
{
    KRSignal<> signal;
    int a = 0, b = 0;
    auto sa = signal.subscribe([&] { ++a; });
    auto sb = signal.subscribe([&] { ++b; });
    sb->fireAsync(nullptr);
    EXPECT_EQ(b, 0);
    ASSERT_TRUE(KRTest::waitFor([&] { return b == 1; }));
    EXPECT_EQ(a, 0);
}

TEST(KRSubscriptions, EndsItsSlotsWhenDestroyed)
{
    KRSignal<> signal;
    int calls = 0;
    {
        KRSubscriptions subscriptions;
        subscriptions += signal.subscribe([&] { ++calls; });
        signal.fire();
    }
    // The subscriptions object has left its scope, so this second fire must not raise the count
    // above 1.
    signal.fire();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(signal.isEmpty());
}

} // namespace

namespace {

TEST(KRSignal, CallbackUnsubscribingItselfIsReleasedWhenItReturns)
{
    KRSignal<> signal;
    auto captured = std::make_shared<int>(1);
    std::weak_ptr<int> watch = captured;
    bool aliveDuringCall = false;
    KRSignal<>::SlotPtr slot;
    // slot is captured by reference because it is assigned only after subscribe() returns, while
    // captured is copied so that the callback owns a share of it.
    slot = signal.subscribe([&, captured] {
        slot->unsubscribe();
        aliveDuringCall = !watch.expired() && *captured == 1; // still usable while running
    });
    captured.reset();
    signal.fire();
    EXPECT_TRUE(aliveDuringCall);
    // Ending the slot from inside its callback must put off the callback's destruction until it
    // returns. Destroying it at once would free the captures that the running code still reads.
    EXPECT_TRUE(watch.expired());
}

TEST(KRSignal, ReentrantFireOfAOneshotSlotReleasesAfterTheOuterCall)
{
    KRSignal<int> signal(true);
    auto captured = std::make_shared<int>(1);
    std::weak_ptr<int> watch = captured;
    std::vector<int> calls;
    KRSignal<int>::SlotPtr slot;
    slot = signal.subscribe([&, captured](const int &depth) {
        calls.push_back(depth);
        // Trace: the signal calls with 0, the slot calls itself with 1, the inner call returns,
        // and then the outer one goes on.
        if (depth == 0)
            slot->fire(1); // calls itself again, then unsubscribes
        // Runs at depth 1 and then at depth 0. The second time the inner one-shot call is already
        // over, yet the capture must last until the outer call has returned as well.
        EXPECT_EQ(*captured, 1);
    });
    captured.reset();
    signal.fire(0);
    EXPECT_EQ(calls, (std::vector<int>{0, 1}));
    EXPECT_FALSE(slot->isSubscribed());
    EXPECT_TRUE(watch.expired());
}

} // namespace

// Every way a one-shot call ends lets go of what the callback captured, while
// the subscriber still holds the slot.
TEST(KRSignal, AFiredOneshotSlotReleasesItsCallback)
{
    // The four ways share one signature, so the loop can treat firing through the signal and
    // through the slot alike, each at once or deferred.
    const std::vector<std::pair<std::string, std::function<void(KRSignal<> &, const KRSignal<>::SlotPtr &)>>> ways = {
        {"signal fire", [](KRSignal<> &signal, const KRSignal<>::SlotPtr &) { signal.fire(); }},
        {"signal fireAsync", [](KRSignal<> &signal, const KRSignal<>::SlotPtr &) { signal.fireAsync(); }},
        {"slot fire", [](KRSignal<> &, const KRSignal<>::SlotPtr &slot) { slot->fire(nullptr); }},
        {"slot fireAsync", [](KRSignal<> &, const KRSignal<>::SlotPtr &slot) { slot->fireAsync(nullptr); }},
    };
    for (const auto &[name, fire] : ways) {
        SCOPED_TRACE(name);
        KRSignal<> signal(true);
        auto captured = std::make_shared<int>(1);
        std::weak_ptr<int> watch = captured;
        int calls = 0;
        auto slot = signal.subscribe([captured, &calls] { ++calls; });
        captured.reset();
        fire(signal, slot);
        // The deferred ways make their call only here. For the immediate ones this changes nothing
        // that is checked.
        KRTest::drainEvents();
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(slot->isSubscribed());
        EXPECT_TRUE(watch.expired());
        EXPECT_TRUE(signal.isEmpty());
    }
}

TEST(KRSignal, SlotFireAsyncOfAOneshotSignalReleasesEvenWhenTheSignalEndedFirst)
{
    auto signal = std::make_unique<KRSignal<>>(true);
    auto captured = std::make_shared<int>(1);
    std::weak_ptr<int> watch = captured;
    auto slot = signal->subscribe([captured] {});
    captured.reset();
    slot->fireAsync(nullptr);
    signal.reset(); // ends the slot before the later turn
    KRTest::drainEvents();
    // The queued turn may outlive the signal, but once it has passed nothing may hold the
    // callback, although slot is still in scope.
    EXPECT_TRUE(watch.expired());
}

// The list is walked in place: what callbacks do to it during a fire shows in
// count() at once and in the list after the fire.
TEST(KRSignal, ChangesDuringAFireAreSeenByCountAndTheNextFire)
{
    KRSignal<int> signal;
    Calls calls;
    KRSignal<int>::SlotPtr b, c, added;
    auto a = signal.subscribe([&](const int &v) {
        calls.push_back("a" + std::to_string(v));
        // Only the first fire changes the list. The second one then shows the outcome of those
        // changes.
        if (v == 1) {
            b->unsubscribe();
            // Three slots less b gives 2, and the new one brings it back to 3, both visible while
            // the fire is still running.
            EXPECT_EQ(signal.count(), 2u);
            added = signal.subscribe([&](const int &w) { calls.push_back("d" + std::to_string(w)); });
            EXPECT_EQ(signal.count(), 3u);
        }
    });
    b = signal.subscribe([&](const int &v) { calls.push_back("b" + std::to_string(v)); });
    c = signal.subscribe([&](const int &v) { calls.push_back("c" + std::to_string(v)); });
    signal.fire(1);
    EXPECT_EQ(signal.count(), 3u);
    signal.fire(2);
    // Fire 1 calls a, skips b, calls c and leaves the new slot waiting. Fire 2 calls a, c and then
    // the new slot, which was appended at the end.
    EXPECT_EQ(calls, (Calls{"a1", "c1", "a2", "c2", "d2"}));
}

TEST(KRSignal, UnsubscribeAllDuringAFireStopsTheRestAndLaterSubscribersWait)
{
    KRSignal<> signal;
    int later = 0;
    KRSignal<>::SlotPtr added;
    auto a = signal.subscribe([&] {
        // Ends the running slot as well as b, which has not had its turn. The slot added next is
        // not covered by this call and stays subscribed.
        signal.unsubscribeAll();
        added = signal.subscribe([&] { ++later; });
    });
    auto b = signal.subscribe([&] { ++later; });
    signal.fire();
    EXPECT_EQ(later, 0);
    EXPECT_FALSE(a->isSubscribed());
    EXPECT_FALSE(b->isSubscribed());
    EXPECT_EQ(signal.count(), 1u);
    signal.fire();
    EXPECT_EQ(later, 1);
}

TEST(KRSignal, CallbackMayDestroyTheSignalInANestedFire)
{
    auto signal = std::make_unique<KRSignal<int>>();
    Calls calls;
    // Trace: fire(1) calls a, which fires 2, which calls a again, and that call deletes the
    // signal. Both fires are then still on the stack and both must stop, so b is called by
    // neither.
    auto a = signal->subscribe([&](const int &v) {
        calls.push_back("a" + std::to_string(v));
        if (v == 1)
            signal->fire(2);
        else
            signal.reset();
    });
    auto b = signal->subscribe([&](const int &v) { calls.push_back("b" + std::to_string(v)); });
    signal->fire(1);
    EXPECT_EQ(calls, (Calls{"a1", "a2"}));
    EXPECT_FALSE(a->isSubscribed());
    a->unsubscribe(); // the ended signal's slots stay harmless
}
