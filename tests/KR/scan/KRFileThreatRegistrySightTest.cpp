/*
 * Drives a live, ordered and filtered view of a threat registry and checks what subscribers are
 * told. A test fills a registry with made-up threats, creates a view on it, sets an order and
 * sometimes a filter, then runs the event loop, because the view takes in existing records on the
 * next turn. Once filled, registry changes reach the view and its recorder synchronously, so those
 * checks need no further draining. A recorder turns each event into text together with the
 * positions the view reports at that moment, which pins both the event sequence and when the
 * view's contents change.
 */
#include "KR/scan/KRFileThreatRegistrySight.h"
#include "ScanFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ScanFixtures;

namespace {

const vk::ScanReport kInfection = infected("/home/u/evil");
const vk::ScanReport kAdware = report("/home/u/ad", {{vk::SE_ADWARE, "Ad"}});

// Detection times order the views: newest first.
vk::FileThreat infection(quint32 id, quint64 time) { return threat(id, kInfection, {}, time); }
// Reusing an id with this or the infection helper updates the record "t:<id>" already in the
// registry instead of adding one, which is how the tests move a record across the filter.
vk::FileThreat adware(quint32 id, quint64 time) { return threat(id, kAdware, {}, time); }

// Three-way comparison: negative puts a first, so times 300 and 200 give -1. Records with equal
// times, or both without one, return 0 and are left as ties.
int newestFirst(const KRFileThreat &a, const KRFileThreat &b)
{
    const QDateTime ta = a.occurenceTime().value_or(QDateTime());
    const QDateTime tb = b.occurenceTime().value_or(QDateTime());
    return ta == tb ? 0 : (ta > tb ? -1 : 1);
}

// A record with no main threat passes; testing for it first also keeps the type lookup from
// dereferencing null.
bool notAdware(const KRFileThreat &record)
{
    return !record.mainThreat() || record.mainThreat()->type() != KRThreatTypeAdware;
}

// Records a view's events as "DidAdd t:1 t:2 @0,1": the records and their
// positions in the view when the event arrives.
struct SightRecorder
{
    // The callback captures this, so a recorder must stay where it was built and not be copied or
    // moved. The slot is declared last and so is released before the event list and the view that
    // the callback uses.
    KRFileThreatRegistrySight::Ptr sight;
    QStringList events;
    std::shared_ptr<KRFileThreatRegistrySlot> slot;

    explicit SightRecorder(KRFileThreatRegistrySight::Ptr s) : sight(std::move(s))
    {
        slot = sight->subscribe([this](KRFileThreatRegistrySlot &, const KRFileThreatRegistryEventPtr &event) {
            QStringList positions;
            // Positions come out in ascending order and are not paired with the names before them:
            // "t:1 t:2 t:3 @0,1,2" can describe a view whose order is t:2, t:3, t:1. Records the
            // view does not hold give no position, so nothing follows the @ before an add or after
            // a removal.
            for (qsizetype index : sight->indexesOfThreats(event->threats()))
                positions << QString::number(index);
            events << eventText(event) + QStringLiteral(" @") + positions.join(QLatin1Char(','));
        });
    }
    // Empties the log as it reads it, so each check covers just the events since the previous
    // take.
    QStringList take()
    {
        QStringList result = events;
        events.clear();
        return result;
    }
};

QStringList order(const KRFileThreatRegistrySight &sight)
{
    QStringList uuids;
    for (qsizetype i = 0; i < sight.count(); ++i)
        uuids << sight.threatAtIndex(i)->uuid();
    return uuids;
}

} // namespace

TEST(KRFileThreatRegistrySight, FillsOnTheNextTurnInComparatorOrder)
{
    auto registry = KRFileThreatRegistry::create();
    registry->updateFromThreatList(QList<vk::FileThreat>{infection(1, 100), infection(2, 300), infection(3, 200)});
    auto sight = KRFileThreatRegistrySight::create(registry);
    sight->setComparator(newestFirst);
    SightRecorder recorder(sight);
    // Still empty although the registry has three records: filling waits for the event loop, which
    // leaves time to set the order and subscribe before the first events.
    EXPECT_EQ(sight->count(), 0);
    EXPECT_TRUE(sight->isOpen());
    KRTest::drainEvents();
    EXPECT_EQ(recorder.take(), (QStringList{"WillAdd t:1 t:2 t:3 @", "DidAdd t:1 t:2 t:3 @0,1,2"}));
    // Times 300, 200 and 100 put t:2 first and t:1 last, whatever order the registry received them
    // in.
    EXPECT_EQ(order(*sight), (QStringList{"t:2", "t:3", "t:1"}));
    EXPECT_EQ(sight->indexOfThreat(registry->fileThreatWithUuid(QStringLiteral("t:1"))), 2);
    EXPECT_EQ(sight->indexOfThreat(std::make_shared<KRFileThreat>()), KRNotFound);
    // Index 9 lies past the end of the three records and is skipped, so two records come back, in
    // view order.
    const QList<KRFileThreatPtr> picked = sight->threatsAtIndexes(KRIndexSet{0, 2, 9});
    ASSERT_EQ(picked.size(), 2);
    EXPECT_EQ(picked[0]->uuid(), QStringLiteral("t:2"));
    EXPECT_EQ(picked[1]->uuid(), QStringLiteral("t:1"));

    // A later subscriber gets the view's records on the next turn.
    SightRecorder late(sight);
    KRTest::drainEvents();
    // The late subscriber gets a single DidAdd with no WillAdd, since the view itself does not
    // change; the first recorder hears nothing of it.
    EXPECT_EQ(late.take(), QStringList{"DidAdd t:1 t:2 t:3 @0,1,2"});
    EXPECT_TRUE(recorder.take().isEmpty());
}

TEST(KRFileThreatRegistrySight, RegistryEventsBecomeTheseViewEvents)
{
    // The view shows infections (not adware), newest first: t:2 (200), t:1 (100).
    const struct
    {
        const char *name;
        std::function<void(KRFileThreatRegistry &)> change;
        // A record that stops matching the filter gives WillModify and then the removal pair, with
        // no DidModify. One that starts matching appears as a plain addition, and one refused both
        // before and after gives no event.
        QStringList events;
        QStringList order;
    } cases[] = {
        {"modified out of the predicate",
         [](KRFileThreatRegistry &r) { r.updateFromThreatList(QList<vk::FileThreat>{adware(1, 100)}); },
         {"WillModify t:1 @1", "WillRemove t:1 @1", "DidRemove t:1 @"}, {"t:2"}},
        {"modified into the predicate",
         [](KRFileThreatRegistry &r) { r.updateFromThreatList(QList<vk::FileThreat>{infection(3, 300)}); },
         {"WillAdd t:3 @", "DidAdd t:3 @0"}, {"t:3", "t:2", "t:1"}},
        {"records outside the view and refused",
         [](KRFileThreatRegistry &r) { r.updateFromThreatList(QList<vk::FileThreat>{adware(3, 300), adware(5, 50)}); },
         {}, {"t:2", "t:1"}},
        {"modified, still accepted: keeps its place",
         [](KRFileThreatRegistry &r) {
             // The failed delete changes the record but leaves it in the registry, so this is a
             // modification in place.
             r.updateFromThreatList(QList<vk::FileThreat>{threat(1, kInfection, {fileOperation(vk::FILE_ACTION_DELETE, vk::EC_PERMISSION_DENIED)}, 100)});
         },
         {"WillModify t:1 @1", "DidModify t:1 @1"}, {"t:2", "t:1"}},
        {"mixed notification",
         [](KRFileThreatRegistry &r) {
             // One update is split into additions, then modifications, then removals. t:4 (150)
             // lands between t:2 (200) and t:1 (100), so the modified pair sits at 0 and 2. The
             // successful ignore then takes t:2 out, which is why it is reported as modified first
             // and removed afterwards. The adware t:6 is refused and stays silent.
             r.updateFromThreatList(QList<vk::FileThreat>{infection(4, 150), adware(6, 400),
                                                          threat(2, kInfection, {fileOperation(vk::FILE_ACTION_IGNORE, vk::EC_OK)}, 200),
                                                          infection(1, 100)});
         },
         {"WillAdd t:4 @", "DidAdd t:4 @1", "WillModify t:1 t:2 @0,2", "DidModify t:1 t:2 @0,2", "WillRemove t:2 @0", "DidRemove t:2 @"},
         {"t:4", "t:1"}},
        {"everything removed",
         [](KRFileThreatRegistry &r) { r.removeAll(); },
         {"WillRemove t:1 t:2 @0,1", "DidRemove t:1 t:2 @"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh registry for each case, so that one change cannot leak into the next.
        auto registry = KRFileThreatRegistry::create();
        registry->updateFromThreatList(QList<vk::FileThreat>{infection(1, 100), infection(2, 200), adware(3, 300)});
        auto sight = KRFileThreatRegistrySight::create(registry);
        sight->setComparator(newestFirst);
        sight->setPredicate(notAdware);
        KRTest::drainEvents();
        ASSERT_EQ(order(*sight), (QStringList{"t:2", "t:1"}));
        SightRecorder recorder(sight);
        // Subscribing to a filled view schedules a replay of its records; it is run and thrown
        // away here so that the case sees only its own events.
        KRTest::drainEvents();
        recorder.take();
        c.change(*registry);
        // No draining between the change and this check: the events must already have arrived.
        EXPECT_EQ(recorder.take(), c.events);
        EXPECT_EQ(order(*sight), c.order);
    }
}

TEST(KRFileThreatRegistrySight, PredicateAndComparatorChanges)
{
    auto registry = KRFileThreatRegistry::create();
    registry->updateFromThreatList(QList<vk::FileThreat>{infection(1, 100), adware(2, 200), infection(3, 300)});
    auto sight = KRFileThreatRegistrySight::create(registry);
    sight->setComparator(newestFirst);
    KRTest::drainEvents();
    SightRecorder recorder(sight);
    KRTest::drainEvents();
    recorder.take();

    // On a filled view a new filter applies at once, inside the setter, and reports the difference
    // as removals or additions.
    sight->setPredicate([](const KRFileThreat &) { return false; });
    EXPECT_EQ(recorder.take(), (QStringList{"WillRemove t:1 t:2 t:3 @0,1,2", "DidRemove t:1 t:2 t:3 @"}));
    EXPECT_EQ(sight->count(), 0);
    sight->setPredicate(nullptr); // accepts every record
    EXPECT_EQ(recorder.take(), (QStringList{"WillAdd t:1 t:2 t:3 @", "DidAdd t:1 t:2 t:3 @0,1,2"}));
    sight->setPredicate(notAdware);
    // Just the record that changes sides is reported. The order was t:3, t:2, t:1, so t:2 leaves
    // from position 1.
    EXPECT_EQ(recorder.take(), (QStringList{"WillRemove t:2 @1", "DidRemove t:2 @"}));
    EXPECT_FALSE(sight->predicate()(*registry->fileThreatWithUuid(QStringLiteral("t:2"))));

    // Reordering moves records without adding or removing any, so subscribers get no event and
    // must read the positions again.
    sight->setComparator([](const KRFileThreat &a, const KRFileThreat &b) { return -newestFirst(a, b); });
    EXPECT_EQ(order(*sight), (QStringList{"t:1", "t:3"}));
    EXPECT_TRUE(recorder.take().isEmpty());
}

TEST(KRFileThreatRegistrySight, RecordsAddedBeforeTheReplayAreShownOnce)
{
    auto registry = KRFileThreatRegistry::create();
    registry->updateFromThreatList(QList<vk::FileThreat>{infection(1, 100)});
    auto sight = KRFileThreatRegistrySight::create(registry);
    sight->setComparator(newestFirst);
    SightRecorder recorder(sight);
    // Arrives after the view exists but before its first turn, so t:2 could reach the view both as
    // a live addition and in the pending fill.
    registry->updateFromThreatList(QList<vk::FileThreat>{infection(2, 200)});
    KRTest::drainEvents();
    // t:2 enters first, at 0. The fill then adds t:1 alone, behind it because 100 is older than
    // 200; t:2 is not repeated.
    EXPECT_EQ(recorder.take(), (QStringList{"WillAdd t:2 @", "DidAdd t:2 @0", "WillAdd t:1 @", "DidAdd t:1 @1"}));
    EXPECT_EQ(sight->count(), 2);
}

TEST(KRFileThreatRegistrySight, CloseEmptiesAtOnceAndTellsOnTheNextTurn)
{
    auto registry = KRFileThreatRegistry::create();
    registry->updateFromThreatList(QList<vk::FileThreat>{infection(1, 100), infection(2, 200)});
    auto sight = KRFileThreatRegistrySight::create(registry);
    KRTest::drainEvents();
    SightRecorder recorder(sight);
    KRTest::drainEvents();
    recorder.take();
    int closed = 0;
    auto closedSlot = sight->waitForClosed([&] { ++closed; });

    // The state changes inside the call, while the removal event and the closed callback wait for
    // the next turn.
    sight->close();
    EXPECT_FALSE(sight->isOpen());
    EXPECT_EQ(sight->count(), 0);
    EXPECT_TRUE(recorder.take().isEmpty());
    EXPECT_EQ(closed, 0);
    sight->close(); // a second close does nothing
    KRTest::drainEvents();
    // No WillRemove comes first, and no positions follow the @, because the view was already empty
    // when the event was delivered.
    EXPECT_EQ(recorder.take(), QStringList{"DidRemove t:1 t:2 @"});
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(sight->error()->is(KRIOErrorDomain, KRIOErrorCancelled));
    // Closing also ends the subscriptions, so the recorder's slot is no longer attached.
    EXPECT_FALSE(recorder.slot->isSubscribed());

    // The registry no longer reaches it; later subscribers learn it is closed.
    registry->updateFromThreatList(QList<vk::FileThreat>{infection(3, 300)});
    EXPECT_EQ(sight->count(), 0);
    SightRecorder late(sight);
    int lateClosed = 0;
    auto lateSlot = sight->waitForClosed([&] { ++lateClosed; });
    KRTest::drainEvents();
    // A subscriber to a closed view gets a DidRemove that names no records, as a sign that the
    // view has ended.
    EXPECT_EQ(late.take(), QStringList{"DidRemove @"});
    EXPECT_EQ(lateClosed, 1);
}

TEST(KRFileThreatRegistrySight, ClosesWithItsRegistry)
{
    auto registry = KRFileThreatRegistry::create();
    registry->updateFromThreatList(QList<vk::FileThreat>{infection(1, 100)});
    auto sight = KRFileThreatRegistrySight::create(registry);
    KRTest::drainEvents();
    SightRecorder recorder(sight);
    KRTest::drainEvents();
    recorder.take();

    const KRError lost = KRIOError(KRIOErrorConnectionReset);
    // The view closes within this call and takes over the registry's own error, unlike a direct
    // close(), which reports a cancelled error.
    registry->setError(lost);
    EXPECT_FALSE(sight->isOpen());
    EXPECT_EQ(sight->error(), lost);
    KRTest::drainEvents();
    EXPECT_EQ(recorder.take(), QStringList{"DidRemove t:1 @"});

    // A view of a closed registry closes on its first turn.
    auto late = KRFileThreatRegistrySight::create(registry);
    EXPECT_TRUE(late->isOpen());
    KRTest::drainEvents();
    EXPECT_FALSE(late->isOpen());
    EXPECT_EQ(late->error(), lost);
}

TEST(KRFileThreatRegistrySight, ARecordWhoseKeyChangedStillLeavesCleanly)
{
    // Both ways of ordering run through the same steps, since each has to find a record whose
    // current time no longer matches its position.
    const std::vector<std::pair<const char *, std::function<void(KRFileThreatRegistrySight &)>>> orders = {
        {"comparator", [](KRFileThreatRegistrySight &sight) { sight.setComparator(newestFirst); }},
        {"sort key", [](KRFileThreatRegistrySight &sight) { sight.setSortKey(KRFileThreatRegistrySight::newestFirst); }},
    };
    for (const auto &[name, setOrder] : orders) {
        SCOPED_TRACE(name);
        auto registry = KRFileThreatRegistry::create();
        QList<vk::FileThreat> threats;
        for (quint32 id = 1; id <= 20; ++id)
            threats << infection(id, 100 * id);
        registry->updateFromThreatList(threats);
        auto sight = KRFileThreatRegistrySight::create(registry);
        setOrder(*sight);
        KRTest::drainEvents();

        // t:5 moves in time while it is shown: it keeps its position...
        registry->updateFromThreatList(QList<vk::FileThreat>{infection(5, 5000)});
        const KRFileThreatPtr moved = registry->fileThreatWithUuid(QStringLiteral("t:5"));
        // Newest first, t:20 down to t:6 are the 15 records ahead of t:5. By its new time of 5000
        // it would belong at 0, so a lookup that trusted the current key would search in the wrong
        // place.
        EXPECT_EQ(sight->indexOfThreat(moved), 15);
        // ...and still leaves when it is removed, the others staying in order.
        registry->updateFromThreatList(QList<vk::FileThreat>{threat(5, kInfection, {fileOperation(vk::FILE_ACTION_IGNORE, vk::EC_OK)}, 5000)});
        EXPECT_EQ(sight->count(), 19);
        EXPECT_EQ(sight->indexOfThreat(moved), KRNotFound);
        // Each record must not be newer than the one before it.
        for (qsizetype i = 1; i < sight->count(); ++i)
            EXPECT_GE(newestFirst(*sight->threatAtIndex(i), *sight->threatAtIndex(i - 1)), 0);
        // Records behind the gap move up by one, t:4 from 16 to 15, and lookups have to agree with
        // the new positions.
        for (qsizetype i = 0; i < sight->count(); ++i)
            EXPECT_EQ(sight->indexOfThreat(sight->threatAtIndex(i)), i);
    }
}

// A view ordered by the newest first key keeps the order of one given the
// same order as a comparator, ties included, through a large first list (one
// sort), single additions, records moving out and back, removals and a
// change of order.
TEST(KRFileThreatRegistrySight, SortKeyOrdersAsTheComparatorDoes)
{
    auto registry = KRFileThreatRegistry::create();
    QList<vk::FileThreat> threats;
    // The remainder of 37 yields times from 1000 to 1036, so ids 1, 38 and 75 share 1001. Every
    // fifth id is adware, which the filter holds back.
    for (quint32 id = 1; id <= 300; ++id) // times repeat: many ties
        threats << (id % 5 == 0 ? adware(id, 1000 + id % 37) : infection(id, 1000 + id % 37));
    registry->updateFromThreatList(threats);
    auto byComparator = KRFileThreatRegistrySight::create(registry);
    byComparator->setComparator(newestFirst);
    byComparator->setPredicate(notAdware);
    auto byKey = KRFileThreatRegistrySight::create(registry);
    byKey->setPredicate(notAdware);
    byKey->setSortKey(KRFileThreatRegistrySight::newestFirst);
    // A view has one kind of order at a time: with a sort key set, no comparator is reported.
    EXPECT_FALSE(byKey->comparator());
    SightRecorder recorder(byKey);
    KRTest::drainEvents();
    recorder.take();

    // An ASSERT that fails in here leaves the lambda, not the test, so later steps still run.
    const auto expectSameOrder = [&](const char *step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(byKey->count(), byComparator->count());
        for (qsizetype i = 0; i < byKey->count(); ++i) {
            // Compares the record pointers and not their times, so ties must also fall in the same
            // order in both views.
            ASSERT_EQ(byKey->threatAtIndex(i), byComparator->threatAtIndex(i)) << "at " << i;
            ASSERT_EQ(byKey->indexOfThreat(byKey->threatAtIndex(i)), i);
        }
    };
    expectSameOrder("first list");
    // 300 records less the 60 whose id is a multiple of 5.
    EXPECT_EQ(byKey->count(), 240);

    registry->updateFromThreatList(QList<vk::FileThreat>{infection(301, 1010), infection(302, 5000), infection(303, 10)});
    const QStringList added = recorder.take();
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added[0], "WillAdd t:301 t:302 t:303 @");
    EXPECT_TRUE(added[1].startsWith("DidAdd t:301 t:302 t:303 @0,")) << added[1].toStdString();
    // Time 5000 goes to the front at 0 and time 10 to the back; with 240 + 3 records the last
    // position is 242.
    EXPECT_TRUE(added[1].endsWith(",242")) << added[1].toStdString();
    expectSameOrder("single additions");

    // Id 7 was an infection and drops out, while id 10 was adware and comes in, among others that
    // share its time of 1010.
    registry->updateFromThreatList(QList<vk::FileThreat>{adware(7, 1000 + 7), infection(10, 1000 + 10)});
    expectSameOrder("one out, one in");
    registry->removeAll();
    EXPECT_EQ(byKey->count(), 0);
    registry->updateFromThreatList(threats);
    expectSameOrder("filled again");

    // Each view changes to the other kind of order, reversed to oldest first; setting the
    // comparator also clears the sort key.
    byKey->setComparator([](const KRFileThreat &a, const KRFileThreat &b) { return -newestFirst(a, b); });
    byComparator->setSortKey([](const KRFileThreat &record) { return -KRFileThreatRegistrySight::newestFirst(record); });
    EXPECT_FALSE(byKey->sortKey());
    expectSameOrder("orders swapped");
    // The refill used the first list alone, so t:303 with time 10 is gone and the oldest time is
    // 1000, as for id 37.
    EXPECT_EQ(byKey->threatAtIndex(0)->occurenceTime()->toSecsSinceEpoch(), 1000);
}

TEST(KRFileThreatRegistrySight, NewestFirstKey)
{
    const KRFileThreatPtr older = recordFrom(infection(1, 100));
    const KRFileThreatPtr newer = recordFrom(infection(2, 200));
    const KRFileThreat timeless;
    // Smaller keys come first, so the newer record has the lower key, and a record without a time
    // sorts behind both.
    EXPECT_LT(KRFileThreatRegistrySight::newestFirst(*newer), KRFileThreatRegistrySight::newestFirst(*older));
    EXPECT_LT(KRFileThreatRegistrySight::newestFirst(*older), KRFileThreatRegistrySight::newestFirst(timeless));
}

TEST(KRFileThreatRegistrySight, DroppingTheViewEndsItsSubscription)
{
    auto registry = KRFileThreatRegistry::create();
    std::weak_ptr<KRFileThreatRegistrySight> weak;
    {
        auto sight = KRFileThreatRegistrySight::create(registry);
        weak = sight;
    }
    // The view is dropped before its first turn; neither the registry nor the pending fill may
    // keep it alive, and the later drain must cope with its absence.
    EXPECT_TRUE(weak.expired());
    registry->updateFromThreatList(QList<vk::FileThreat>{infection(1, 100)}); // reaches no one
    KRTest::drainEvents();
    EXPECT_EQ(registry->count(), 1);
}

// More views of one registry than a record has marks for: each keeps its own
// members, and a view made after others ended (closed, or dropped) starts
// with none of theirs.
TEST(KRFileThreatRegistrySight, ManyViewsKeepTheirOwnMembers)
{
    auto registry = KRFileThreatRegistry::create();
    registry->updateFromThreatList(QList<vk::FileThreat>{infection(1, 100), adware(2, 200), infection(3, 300)});
    const auto makeSight = [&](bool onlyInfections) {
        auto sight = KRFileThreatRegistrySight::create(registry);
        sight->setSortKey(&KRFileThreatRegistrySight::newestFirst);
        if (onlyInfections)
            sight->setPredicate(notAdware);
        return sight;
    };
    std::vector<KRFileThreatRegistrySight::Ptr> sights;
    // Views at odd indexes show infections and those at even indexes show everything, 20 of each.
    for (int i = 0; i < 40; ++i)
        sights.push_back(makeSight(i % 2 != 0));
    KRTest::drainEvents();
    const auto expectOrders = [&](const QStringList &all, const QStringList &infections) {
        for (size_t i = 0; i < sights.size(); ++i)
            EXPECT_EQ(order(*sights[i]), i % 2 ? infections : all) << i;
    };
    expectOrders({"t:3", "t:2", "t:1"}, {"t:3", "t:1"});

    // t:2 becomes an infection and t:1 adware: the views of infections swap them.
    registry->updateFromThreatList(QList<vk::FileThreat>{infection(2, 200), adware(1, 100)});
    expectOrders({"t:3", "t:2", "t:1"}, {"t:3", "t:2"});

    // Ends the 20 unfiltered views in two ways: indexes divisible by 4 are closed and then
    // released, the others are released while open. Their replacements must fill from the registry
    // as if new, with the filtered views undisturbed.
    for (size_t i = 0; i < sights.size(); i += 2) {
        if (i % 4 == 0)
            sights[i]->close();
        sights[i] = nullptr;
    }
    for (size_t i = 0; i < sights.size(); i += 2)
        sights[i] = makeSight(false);
    KRTest::drainEvents();
    expectOrders({"t:3", "t:2", "t:1"}, {"t:3", "t:2"});

    registry->updateFromThreatList(QList<vk::FileThreat>{infection(4, 400)});
    registry->removeWithQuarantineChunkID({});
    registry->removeAll();
    expectOrders({}, {});
}
