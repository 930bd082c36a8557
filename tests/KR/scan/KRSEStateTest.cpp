/*
 * Feeds hand-built engine messages to the engine state, to a single queue value and to the set of
 * queue values, then checks what they report and how often they call their subscribers. No engine
 * and no real time take part: the fake scheduler moves timers, and draining the event loop
 * delivers queued calls. Some signals arrive at once and others only after a drain, so where each
 * drain stands is part of what is tested. Each test ends by setting an error, which takes
 * readiness or values away.
 */
#include "KR/scan/KRSEState.h"
#include "KR/vk/NSError+KRComponent.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The size expected from such a statistic is base + in - out, so base 5, in 10 and out 12 give 3.
vk::SEQueueStat queue(vk::SEQueueStat::Queue which, quint64 base, quint64 in, quint64 out)
{
    vk::SEQueueStat stat;
    stat.set_queue(which);
    stat.set_base(base);
    stat.set_in(in);
    stat.set_out(out);
    return stat;
}

} // namespace

TEST(KRSEState, InformationAndVirusBases)
{
    KRSEState state;
    int calls = 0;
    auto slot = state.subscribe([&] { ++calls; });
    KRTest::drainEvents();
    EXPECT_EQ(calls, 1); // the new slot, once
    EXPECT_FALSE(state.isReady());

    vk::SEAppInfo info;
    info.set_core_engine_version("7.1");
    info.set_base_stamp(1700000000);
    state.update(info);
    EXPECT_EQ(calls, 2); // at once
    EXPECT_TRUE(state.isReady());
    EXPECT_EQ(state.engineVersion(), QStringLiteral("7.1"));
    EXPECT_EQ(state.virusBasesStamp(), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_FALSE(state.fingerprint());
    EXPECT_FALSE(state.virusBases()); // none, not an empty list

    vk::SEVirusBase *ok = info.add_virus_base();
    ok->set_path("/var/bases/a.vdb");
    ok->set_virus_records(120);
    ok->set_version(3);
    ok->set_timestamp(1600000000);
    // The digest passes through a C string here and in the check below, so its bytes must not
    // include a zero, which would cut it short.
    ok->set_md5("\x01\x02");
    ok->set_load_result(vk::EC_OK);
    // Only the load result is set, so the missing path must come back as no value and be left out
    // of the properties, not shown as an empty string.
    vk::SEVirusBase *bad = info.add_virus_base();
    bad->set_load_result(vk::EC_PERMISSION_DENIED);
    state.update(info);
    ASSERT_TRUE(state.virusBases());
    ASSERT_EQ(state.virusBases()->size(), 2);
    const KRSEVirusBasePtr &first = state.virusBases()->at(0);
    EXPECT_EQ(first->path(), QStringLiteral("/var/bases/a.vdb"));
    EXPECT_EQ(first->recordCount(), 120u);
    EXPECT_EQ(first->version(), 3u);
    EXPECT_EQ(first->timestamp(), QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC));
    EXPECT_EQ(first->md5(), QByteArray("\x01\x02"));
    EXPECT_FALSE(first->error());
    const KRSEVirusBasePtr &second = state.virusBases()->at(1);
    EXPECT_FALSE(second->path());
    EXPECT_EQ(second->error()->code(), vk::EC_PERMISSION_DENIED);
    EXPECT_FALSE(second->properties().contains(QStringLiteral("Path")));

    const KRError lost = KRIOError(KRIOErrorConnectionReset);
    state.setError(lost);
    // One queued call for subscribing, one for each of the two updates and one for the error make
    // 4. No drain stands before this check, so the error's call is immediate too.
    EXPECT_EQ(calls, 4);
    EXPECT_FALSE(state.isReady());
    EXPECT_FALSE(state.engineVersion());
    EXPECT_EQ(state.error(), lost);
    EXPECT_FALSE(slot->isSubscribed());
    EXPECT_EQ(state.properties().value(QStringLiteral("Ready")).toString(), QStringLiteral("No"));
}

TEST(KRSEState, QueueValuesExpireTwoSecondsAfterTheirLastUpdate)
{
    KRFakeScheduler clock;
    auto value = KRSEStatValue::create();
    int calls = 0;
    auto slot = value->subscribe([&] { ++calls; });
    KRTest::drainEvents();
    EXPECT_EQ(calls, 0); // no call for a new slot

    value->update(queue(vk::SEQueueStat::HIGH, 5, 10, 12));
    EXPECT_EQ(value->current(), 3);
    EXPECT_FALSE(value->isZero());
    KRTest::drainEvents();
    EXPECT_EQ(calls, 1);

    clock.advance(1.5);
    // This restarts the limit at 1.5 s. At 3.0 s the value still holds, although the first timer
    // would have ended it at 2.0 s, and it drops to zero at 3.5 s.
    value->update(queue(vk::SEQueueStat::HIGH, 5, 10, 12)); // the same: no signal, timer restarted
    KRTest::drainEvents();
    EXPECT_EQ(calls, 1);
    clock.advance(1.5);
    EXPECT_EQ(value->current(), 3);
    clock.advance(0.5);
    EXPECT_TRUE(value->isZero());
    KRTest::drainEvents();
    EXPECT_EQ(calls, 2);
    // Expiry signals once; a value already at zero has nothing more to announce.
    clock.advance(5);
    KRTest::drainEvents();
    EXPECT_EQ(calls, 2);

    // Counters that fall below their base read negative; an all-zero
    // statistic starts no timer.
    value->update(queue(vk::SEQueueStat::HIGH, 0, 1, 4));
    // 0 + 1 - 4 gives -3: the message fields are unsigned, but the result has to be signed.
    EXPECT_EQ(value->current(), -3);
    value->update(queue(vk::SEQueueStat::HIGH, 0, 0, 0));
    EXPECT_EQ(clock.pendingCount(), 0);
    KRTest::drainEvents();
    // Two changes took place before this drain, to -3 and to 0, and each is delivered: queued
    // signals are not merged, so the count goes from 2 to 4.
    EXPECT_EQ(calls, 4);

    // Starts from 1, so that the zero and the empty timer list below can only come from the error.
    value->update(queue(vk::SEQueueStat::HIGH, 1, 0, 0));
    value->setError(KRIOError(KRIOErrorCancelled));
    EXPECT_TRUE(value->isZero());
    EXPECT_EQ(clock.pendingCount(), 0);
    KRTest::drainEvents();
    EXPECT_FALSE(slot->isSubscribed());
    EXPECT_TRUE(value->error());
}

TEST(KRSEState, StatisticsSignalTheirFirstUpdateOnly)
{
    // Declared before the statistic so that it is destroyed after it, and after the timers its
    // queue values may still hold.
    KRFakeScheduler clock;
    KRSEStat stat;
    int calls = 0;
    int high = 0;
    auto slot = stat.subscribe([&] { ++calls; });
    auto highSlot = stat.highQueueSize()->subscribe([&] { ++high; });
    KRTest::drainEvents();
    // The statistic calls a new subscriber once, while a queue value does not; that is why the
    // high counter ends at 2 and not 3.
    EXPECT_EQ(calls, 1);

    vk::SEAppStat message;
    *message.add_qstat() = queue(vk::SEQueueStat::HIGH, 1, 2, 0);
    *message.add_qstat() = queue(vk::SEQueueStat::LOW, 0, 7, 1);
    stat.update(message);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(stat.isReady());
    EXPECT_EQ(stat.highQueueSize()->current(), 3);
    EXPECT_EQ(stat.lowQueueSize()->current(), 6);
    // The message has no entry for this queue, so it stays at zero.
    EXPECT_TRUE(stat.mediumQueueSize()->isZero());
    *message.mutable_qstat(0) = queue(vk::SEQueueStat::HIGH, 1, 3, 0);
    stat.update(message);
    KRTest::drainEvents();
    EXPECT_EQ(calls, 2);
    // The high queue went to 1 + 2 = 3 and then to 1 + 3 = 4, one signal for each. Followers of
    // the sizes must subscribe to the queue values, since the statistic itself stayed silent on
    // the second update.
    EXPECT_EQ(high, 2);

    // The error is passed down to the queue values: the low queue falls from 6 to zero and the
    // running timers are cancelled.
    stat.setError(KRIOError(KRIOErrorConnectionReset));
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(stat.isReady());
    EXPECT_TRUE(stat.highQueueSize()->error());
    EXPECT_TRUE(stat.lowQueueSize()->isZero());
    EXPECT_EQ(clock.pendingCount(), 0);
    // The error's signals are queued: they must reach this test's counters,
    // not a later test's stack.
    KRTest::drainEvents();
    slot->unsubscribe();
    highSlot->unsubscribe();
}
