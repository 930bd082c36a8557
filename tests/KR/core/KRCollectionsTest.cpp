/*
 * Checks the collection classes: the sorted array, the index set, pairs and triples, UUIDs and the
 * mapping helpers. The sorted array gets the most attention. It finds an element by comparator
 * first and by equality second, and its storage in blocks must stay right while elements come and
 * go, so large random runs are checked against simple counts and lists. The tests for the other
 * classes use small inputs with the full result written out, including the values that must be
 * refused or ignored.
 */
#include "KR/core/KRIndexSet.h"
#include "KR/core/KRPair.h"
#include "KR/core/KRSortedArray.h"
#include "KR/core/KRUUID.h"
#include "KR/core/NSArray+KR.h"
#include "KR/core/NSIndexSet+KR.h"
#include "KR/core/NSOrderedSet+KR.h"
#include "KR/core/NSSet+KR.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <optional>
#include <random>

namespace {

// A record that sorts by rank but is equal by name: several records compare
// the same and only one of them is equal to a given probe.
struct Record
{
    int rank;
    QString name;
    bool isEqual(const Record &other) const { return name == other.name; }
};
using RecordPtr = std::shared_ptr<Record>;

// Each call makes a new object, so a probe built here can match an element only by rank and name,
// not by address.
RecordPtr record(int rank, const char *name)
{
    return std::make_shared<Record>(Record{rank, QString::fromLatin1(name)});
}

// Ignores the name, so records of one rank form a run that compares the same.
int byRank(const RecordPtr &a, const RecordPtr &b)
{
    return a->rank < b->rank ? KROrderedAscending : a->rank > b->rank ? KROrderedDescending : KROrderedSame;
}

QStringList names(const KRSortedArray<RecordPtr> &array)
{
    QStringList result;
    for (const RecordPtr &r : array)
        result << r->name;
    return result;
}

TEST(KRSortedArray, LookupFindsTheEqualElementInsideARunThatComparesTheSame)
{
    KRMutableSortedArray<RecordPtr> array(byRank);
    // The three records of rank 2 keep the order in which they were added, because a new element
    // goes behind those that compare the same.
    for (auto r : {record(2, "b1"), record(1, "a"), record(2, "b2"), record(3, "c"), record(2, "b3")})
        array.addObject(r);
    ASSERT_EQ(names(array), (QStringList{"a", "b1", "b2", "b3", "c"}));

    // A different object, equal to the third of the same-comparing run.
    EXPECT_EQ(array.indexOfObject(record(2, "b3")), 3);
    // The first of the run, at index 1 behind "a". Together with the probe for "b3" this covers
    // both ends of the run.
    EXPECT_EQ(array.indexOfObject(record(2, "b1")), 1);
    EXPECT_TRUE(array.containsObject(record(3, "c")));
    // Equal to an element but comparing differently: not found.
    EXPECT_EQ(array.indexOfObject(record(3, "b2")), KRNotFound);
    // Comparing the same but equal to none of the run.
    EXPECT_EQ(array.indexOfObject(record(2, "c")), KRNotFound);
    EXPECT_EQ(KRSortedArray<RecordPtr>(byRank).indexOfObject(record(1, "a")), KRNotFound);
}

// After each addition the returned position is checked, and every third round removes an older
// record. With 21 ranks for 6000 records a run is long enough to span several blocks.
TEST(KRSortedArray, AddReturnsThePositionAndKeepsOrderUnderRandomInsertionAndRemoval)
{
    // Enough elements to fill many storage blocks, with long runs of elements
    // comparing the same that cross block boundaries.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> ranks(0, 20);
    KRMutableSortedArray<RecordPtr> array(byRank);
    std::vector<RecordPtr> inserted;
    qsizetype expected = 0;
    for (int i = 0; i < 6000; ++i) {
        // The number as name makes each record unique, so a lookup has one right answer even
        // inside a long run.
        auto r = std::make_shared<Record>(Record{ranks(random), QString::number(i)});
        const qsizetype at = array.addObject(r);
        ++expected;
        ASSERT_EQ(array.objectAtIndex(at), r);
        inserted.push_back(r);
        if (i % 3 == 2) {
            // The rounds 2, 5, 8, 11 pick the records 1, 2, 4, 5: the picks keep rising, so no
            // record is chosen twice and each one has already been added.
            const RecordPtr victim = inserted[static_cast<std::size_t>(i / 2)];
            const qsizetype index = array.indexOfObject(victim);
            // The expected count falls only when something is really removed, which keeps it in
            // step with the array.
            if (index != KRNotFound) {
                array.removeObjectAtIndex(index);
                --expected;
                ASSERT_EQ(array.indexOfObject(victim), KRNotFound);
            }
        }
    }
    ASSERT_EQ(array.count(), expected);
    for (qsizetype i = 1; i < array.count(); ++i)
        ASSERT_LE(array.objectAtIndex(i - 1)->rank, array.objectAtIndex(i)->rank);
    // Looks up each element by value and expects its own position. An answer somewhere else in the
    // same run would fail here.
    for (qsizetype i = 0; i < array.count(); ++i)
        ASSERT_EQ(array.indexOfObject(array.objectAtIndex(i)), i);
    qsizetype walked = 0;
    for (const RecordPtr &r : array)
        ASSERT_EQ(r, array.objectAtIndex(walked++));
    EXPECT_EQ(walked, array.count());

    // Emptying from the front, and filling at the front.
    while (array.count() > 0)
        array.removeObjectAtIndex(0);
    // The ranks run 0, -1, -2 and so on, each below all before it, so each record must land at 0.
    // The first one, of rank 0, is pushed back to index 2999.
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(array.addObject(record(-i, "front")), 0);
    EXPECT_EQ(array.objectAtIndex(2999)->rank, 0);
}

// Sorted, every element found at its position, and iteration in step with
// objectAtIndex().
void expectConsistent(const KRSortedArray<RecordPtr> &array, qsizetype expectedCount)
{
    ASSERT_EQ(array.count(), expectedCount);
    qsizetype position = 0;
    // A plain pointer is enough, as the array owns the records and does not change during the
    // walk.
    const Record *previous = nullptr;
    for (const RecordPtr &r : array) {
        ASSERT_EQ(array.objectAtIndex(position), r);
        if (previous) {
            ASSERT_LE(previous->rank, r->rank);
        }
        previous = r.get();
        ASSERT_EQ(array.indexOfObject(r), position);
        ++position;
    }
    ASSERT_EQ(position, expectedCount);
}

TEST(KRSortedArray, LargeArrayKeepsPositionsWhileItGrowsAndShrinksAnywhere)
{
    // Tens of thousands of elements, so that the storage's groups of blocks
    // split and merge too; few ranks, so that runs comparing the same cross
    // blocks and groups.
    std::mt19937 random(11);
    // 2001 ranks for 40000 records give runs of about 20, and of about 35 once the array holds
    // 70000.
    std::uniform_int_distribution<int> ranks(0, 2000);
    QList<RecordPtr> initial;
    for (int i = 0; i < 40000; ++i)
        initial << std::make_shared<Record>(Record{ranks(random), QString::number(i)});
    // This constructor takes an unsorted list and has to sort it, unlike the additions one by one
    // below.
    KRMutableSortedArray<RecordPtr> array(initial, byRank);
    expectConsistent(array, 40000);

    for (int i = 0; i < 30000; ++i) {
        // The "n" keeps the new names apart from the plain numbers of the first 40000 records.
        auto r = std::make_shared<Record>(Record{ranks(random), QStringLiteral("n%1").arg(i)});
        const qsizetype at = array.addObject(r);
        ASSERT_EQ(array.objectAtIndex(at), r);
        if (at > 0) {
            ASSERT_LE(array.objectAtIndex(at - 1)->rank, r->rank);
        }
        if (at + 1 < array.count()) {
            ASSERT_LT(r->rank, array.objectAtIndex(at + 1)->rank); // after those comparing the same
        }
    }
    expectConsistent(array, 70000);

    // Down to a few hundred, from anywhere, then from the back.
    while (array.count() > 2000) {
        // The distribution is made anew each time because the highest valid index falls with every
        // removal.
        const qsizetype index = std::uniform_int_distribution<qsizetype>(0, array.count() - 1)(random);
        const RecordPtr victim = array.objectAtIndex(index);
        array.removeObjectAtIndex(index);
        // A sample instead of a lookup after every removal: the check runs whenever the count is a
        // multiple of 997, which is 68 times between 70000 and 2000.
        if (array.count() % 997 == 0) {
            ASSERT_EQ(array.indexOfObject(victim), KRNotFound);
        }
    }
    expectConsistent(array, 2000);
    while (array.count() > 300)
        array.removeObjectAtIndex(array.count() - 1);
    expectConsistent(array, 300);

    // Filling at the front again.
    for (int i = 0; i < 40000; ++i)
        ASSERT_EQ(array.addObject(record(-1 - i, "front")), 0);
    expectConsistent(array, 40300);
}

TEST(KRSortedArray, RemoveObjectTakesTheEqualElementAndInsertObjectKeepsOrder)
{
    // Small case: the equal element of a run, not its first, and misses.
    KRMutableSortedArray<RecordPtr> small(QList<RecordPtr>{record(1, "a"), record(2, "b1"), record(2, "b2"), record(3, "c")},
                                          byRank);
    // The probe equals the second record of the run, so "b1" in front of it must stay. The same
    // call fails the second time, because the element is gone.
    EXPECT_TRUE(small.removeObject(record(2, "b2")));
    EXPECT_FALSE(small.removeObject(record(2, "b2")));
    EXPECT_FALSE(small.removeObject(record(3, "b1"))); // equal, but compares differently
    // Goes behind "b1", which compares the same. The name plays no part in the order.
    small.insertObject(record(2, "b0"));
    EXPECT_EQ(names(small), (QStringList{"a", "b1", "b0", "c"}));

    // Many elements, few ranks: runs cross blocks and groups, and removals
    // empty blocks, take their last elements and merge them.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> ranks(0, 300);
    // Holds the same records as the array, without order. It is the reference for what must still
    // be found at the end.
    std::vector<RecordPtr> present;
    KRMutableSortedArray<RecordPtr> array(byRank);
    for (int i = 0; i < 20000; ++i) {
        present.push_back(std::make_shared<Record>(Record{ranks(random), QString::number(i)}));
        array.insertObject(present.back());
    }
    for (int i = 0; i < 15000; ++i) {
        // The list never runs empty here. It starts at 20000 and loses 15000 while gaining 5000,
        // so size() - 1 cannot wrap around and 10000 records remain.
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, present.size() - 1)(random);
        // A probe of its own, equal to the element (found by name, not address).
        const RecordPtr probe = std::make_shared<Record>(*present[at]);
        ASSERT_TRUE(array.removeObject(probe));
        // Fills the gap with the last record and shortens the list, which avoids moving everything
        // behind it. The order of this list does not matter.
        present[at] = present.back();
        present.pop_back();
        if (i % 3 == 0) {
            present.push_back(std::make_shared<Record>(Record{ranks(random), QStringLiteral("n%1").arg(i)}));
            array.insertObject(present.back());
        }
    }
    expectConsistent(array, qsizetype(present.size()));
    for (const RecordPtr &r : present)
        ASSERT_NE(array.indexOfObject(r), KRNotFound);
}

TEST(KRSortedArray, SetComparatorResortsAndCopiesAreIndependent)
{
    KRMutableSortedArray<RecordPtr> array(QList<RecordPtr>{record(3, "c"), record(1, "a"), record(2, "b")}, byRank);
    EXPECT_EQ(names(array), (QStringList{"a", "b", "c"}));

    KRSortedArray<RecordPtr> frozen = array.copy();
    KRMutableSortedArray<RecordPtr> other = array.mutableCopy();
    // Turns the order round. The array has to sort its present elements again at once, and later
    // additions must follow the new order, so rank 4 goes to index 0.
    array.setComparator([](const RecordPtr &a, const RecordPtr &b) { return -byRank(a, b); });
    EXPECT_EQ(names(array), (QStringList{"c", "b", "a"}));
    EXPECT_EQ(array.addObject(record(4, "d")), 0);

    // Emptying one copy must not touch the other. The frozen copy also keeps the old comparator:
    // with the reversed one, a search for "b" would not fit its order.
    other.removeAllObjects();
    EXPECT_EQ(names(frozen), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(frozen.indexOfObject(record(2, "b")), 1);
    EXPECT_EQ(other.count(), 0);
}

// Without a comparator the address decides, so no two different objects compare the same. Lookup
// then works by identity, although all names here are equal.
TEST(KRSortedArray, DefaultOrderIsByAddressHigherFirst)
{
    KRMutableSortedArray<RecordPtr> array;
    std::vector<RecordPtr> records;
    for (int i = 0; i < 8; ++i) {
        records.push_back(record(i, "x")); // all equal by name: only identity tells them apart
        array.addObject(records.back());
    }
    for (qsizetype i = 1; i < array.count(); ++i)
        EXPECT_GT(array.objectAtIndex(i - 1).get(), array.objectAtIndex(i).get());
    for (const RecordPtr &r : records)
        EXPECT_EQ(array.objectAtIndex(array.indexOfObject(r)), r);
    // The probe equals every element by name, but it lives at an address of its own and so
    // compares the same as none of them.
    EXPECT_EQ(array.indexOfObject(record(0, "x")), KRNotFound);
}

TEST(KRSortedArray, IndexesObjectsAndEnumeration)
{
    const RecordPtr shared = record(5, "s");
    KRMutableSortedArray<RecordPtr> array(byRank);
    for (auto r : {record(1, "a"), shared, record(9, "z")})
        array.addObject(r);
    array.addObject(shared); // the same object twice

    // The array is a, s, s, z, so "a" and "z" are at 0 and 3. An object that is not there adds no
    // index and is no error.
    EXPECT_EQ(array.indexesOfObjects(QList<RecordPtr>{record(9, "z"), record(1, "a"), record(4, "missing")}),
              (KRIndexSet{0, 3}));
    // Both positions hold the same object, and the set returned has it once.
    EXPECT_EQ(array.objectsAtIndexes(KRIndexSet{1, 2}), (QSet<RecordPtr>{shared}));

    QStringList seen;
    array.enumerateObjects(KREnumerationReverse, [&](const RecordPtr &r, qsizetype index, bool &stop) {
        seen << QStringLiteral("%1@%2").arg(r->name).arg(index);
        // The block is called for index 2 before the request to stop takes effect, so "s@2" is
        // still seen while indexes 1 and 0 are not.
        stop = index == 2;
    });
    EXPECT_EQ(seen, (QStringList{"z@3", "s@2"}));

    seen.clear();
    array.enumerateObjectsAtIndexes(KRIndexSet{0, 3}, KREnumerationReverse,
                                    [&](const RecordPtr &r, qsizetype, bool &) { seen << r->name; });
    EXPECT_EQ(seen, (QStringList{"z", "a"}));
}

TEST(KRSortedArray, PlainValuesUseOperatorEquals)
{
    // Compares only the tens: 15, 12 and 11 form one run in the order they were added, giving 3,
    // 15, 12, 11, 27. Equality is still that of int, so 11 is found at 3 and 13 is not found.
    KRMutableSortedArray<int> array([](const int &a, const int &b) { return (a / 10) - (b / 10) < 0 ? -1 : (a / 10 == b / 10 ? 0 : 1); });
    for (int v : {15, 3, 12, 27, 11})
        array.addObject(v);
    EXPECT_EQ(array.indexOfObject(11), 3);
    EXPECT_EQ(array.indexOfObject(13), KRNotFound);
    EXPECT_EQ(array.description(), KRLogDescription(QVariantList{QStringLiteral("3"), QStringLiteral("15"),
                                                                 QStringLiteral("12"), QStringLiteral("11"),
                                                                 QStringLiteral("27")}));
}

TEST(KRIndexSet, RunsMergeSplitAndAnswerNeighbours)
{
    KRIndexSet set;
    set.addIndexesInRange(10, 5); // 10-14
    set.addIndex(16);
    set.addIndex(15); // joins both
    set.addIndexesInRange(2, 2); // 2-3
    // A range is a start and a length. Index 15 closes the gap between 10-14 and 16, and the three
    // pieces must become the single range of 7 from 10.
    EXPECT_EQ(set.ranges(), (std::vector<KRIndexSet::Range>{{2, 2}, {10, 7}}));
    EXPECT_EQ(set.count(), 9);

    // Takes the middle out of 10-16, so one range becomes two.
    set.removeIndexesInRange(12, 3); // 10-11, 15-16
    set.removeIndex(3);
    EXPECT_EQ(set.toList(), (QList<qsizetype>{2, 10, 11, 15, 16}));
    EXPECT_EQ(set.count(), 5);
    EXPECT_EQ(set.description(), QStringLiteral("(2, 10-11, 15-16)"));

    EXPECT_TRUE(set.contains(11));
    EXPECT_FALSE(set.contains(12));
    EXPECT_EQ(set.firstIndex(), 2);
    EXPECT_EQ(set.lastIndex(), 16);
    // The answer is the next index in the set and not the next number, so the gap from 12 to 14 is
    // skipped.
    EXPECT_EQ(set.indexGreaterThanIndex(11), 15);
    EXPECT_EQ(set.indexGreaterThanIndex(16), KRNotFound);
    EXPECT_EQ(set.indexLessThanIndex(15), 11);
    EXPECT_EQ(set.indexLessThanIndex(2), KRNotFound);
    EXPECT_TRUE(set.containsIndexes(KRIndexSet{10, 11, 16}));
    EXPECT_FALSE(set.containsIndexes(KRIndexSet{10, 12}));

    // Neither value is a valid index. Both are ignored, and the count stays at 5.
    set.addIndex(-1);
    set.addIndex(KRNotFound);
    EXPECT_EQ(set.count(), 5);
    EXPECT_EQ(KRIndexSet().firstIndex(), KRNotFound);
}

TEST(KRIndexSet, ShiftMovesTheIndexesFromOneOnAndDropsWhatMovingDownCovers)
{
    // Each case starts from 0, 1, 2, 5, 6, 9. Shifting down by n from index i first drops the
    // indexes from i - n up to i - 1, then moves the rest. For 6 by -1 that drops 5, and 6 and 9
    // become 5 and 8.
    const struct
    {
        qsizetype index, delta;
        QList<qsizetype> expected;
    } cases[] = {
        {0, 1, {1, 2, 3, 6, 7, 10}},     // all one to the right
        {5, 2, {0, 1, 2, 7, 8, 11}},     // from 5 on
        {2, 0, {0, 1, 2, 5, 6, 9}},      // nothing moves
        {3, -1, {0, 1, 4, 5, 8}},        // the index 2 removed: 2 is dropped
        {6, -1, {0, 1, 2, 5, 8}},        // 5 is dropped, 6 takes its place
        {10, -3, {0, 1, 2, 5, 6}},       // beyond the last: only the drop
        {6, -6, {0, 3}},                 // down to 0: everything below goes
    };
    for (const auto &c : cases) {
        KRIndexSet set{0, 1, 2, 5, 6, 9};
        set.shiftIndexesStartingAtIndex(c.index, c.delta);
        EXPECT_EQ(set.toList(), c.expected) << c.index << " by " << c.delta;
        // The count is asked for separately from the list, so a total that was not corrected for
        // dropped indexes shows up here.
        EXPECT_EQ(set.count(), c.expected.size()) << c.index << " by " << c.delta;
    }
}

TEST(KRIndexSet, RangeFromEitherEndAndLimit)
{
    // Both ends belong to the range and may be given in either order.
    EXPECT_EQ(KR::indexSetWithRangeFromIndex(5, 2).toList(), (QList<qsizetype>{2, 3, 4, 5}));
    EXPECT_EQ(KR::indexSetWithRangeFromIndex(4, 4).toList(), (QList<qsizetype>{4}));

    struct Case
    {
        qsizetype limit;
        QList<qsizetype> left;
    };
    // The limit itself is kept: 9 leaves the 9 in place. KRNotFound stands for no index at all, so
    // it empties the set and is not taken as a very large limit.
    for (const Case &c : {Case{3, {1, 3}}, Case{9, {1, 3, 4, 9}}, Case{100, {1, 3, 4, 9}}, Case{0, {}},
                          Case{KRNotFound, {}}}) {
        KRIndexSet set{1, 3, 4, 9};
        KR::limitIndexesTo(set, c.limit);
        EXPECT_EQ(set.toList(), c.left) << "limit " << c.limit;
    }
}

TEST(KRPair, ImmutableCopyIsItselfAndMutableCopiesAreDistinct)
{
    auto pair = KRPair<QString, std::shared_ptr<int>>::pairWithFirstObjecct(QStringLiteral("a"), nullptr);
    // Nothing can change an immutable pair, so copy() may hand out the same object.
    EXPECT_EQ(pair->copy(), pair);
    EXPECT_EQ(pair->second(), nullptr);

    // Each copy taken from a mutable pair must be a new object. The setters below run after the
    // copies are made, so a shared object would show "b" in them.
    auto mutablePair = pair->mutableCopy();
    auto other = mutablePair->mutableCopy();
    auto snapshot = mutablePair->copy();
    mutablePair->setFirst(QStringLiteral("b"));
    mutablePair->setSecond(std::make_shared<int>(1));
    EXPECT_NE(other, mutablePair);
    EXPECT_EQ(other->first(), QStringLiteral("a"));
    EXPECT_EQ(snapshot->first(), QStringLiteral("a"));
    EXPECT_EQ(pair->first(), QStringLiteral("a"));
    using Pair = KRPair<QString, std::shared_ptr<int>>;
    // Compares addresses. An equal address would mean that the snapshot is the mutable pair under
    // another type.
    EXPECT_NE(snapshot, std::static_pointer_cast<Pair>(mutablePair));

    auto triple = KRTriple<int, int, QString>::tripleWithFirstObjecct(1, 2, QStringLiteral("three"));
    EXPECT_EQ(triple->copy(), triple);
    auto mutableTriple = triple->mutableCopy();
    auto frozen = mutableTriple->copy();
    mutableTriple->setThird(QStringLiteral("four"));
    EXPECT_EQ(triple->third(), QStringLiteral("three"));
    EXPECT_EQ(frozen->third(), QStringLiteral("three"));
    EXPECT_EQ(mutableTriple->third(), QStringLiteral("four"));
}

TEST(KRUUID, TextAndBytesRoundTripAndMalformedTextIsRefused)
{
    const KRUUID::Bytes bytes{0x68, 0x75, 0x3a, 0x44, 0x4d, 0x6f, 0x12, 0x26, 0x9c, 0x60, 0x00, 0x50, 0xe4, 0xc0, 0x00, 0x67};
    const KRUUID fixed(bytes);
    // The text is written in upper case, while create() below also accepts lower case and yields
    // an equal value.
    EXPECT_EQ(fixed.UUIDString(), QStringLiteral("68753A44-4D6F-1226-9C60-0050E4C00067"));
    quint8 out[16];
    fixed.getUUIDBytes(out);
    EXPECT_TRUE(std::equal(std::begin(out), std::end(out), bytes.begin()));
    EXPECT_EQ(KRUUID::create(QStringLiteral("68753a44-4d6f-1226-9c60-0050e4c00067")), fixed);

    const KRUUID random = KRUUID::UUID();
    EXPECT_NE(random, KRUUID::UUID());
    EXPECT_EQ(KRUUID::create(random.UUIDString()), random);
    EXPECT_EQ(random.UUIDString().size(), 36);

    // One digit short, one too long, a missing hyphen, a letter that is no hex digit, and braces.
    // The text without its first hyphen has 36 characters like a valid one, so checking the length
    // alone would not be enough.
    for (const char *bad : {"", "68753A44-4D6F-1226-9C60-0050E4C0006", "68753A44-4D6F-1226-9C60-0050E4C000677",
                            "68753A444D6F-1226-9C60-0050E4C000677", "68753A44-4D6F-1226-9C60-0050E4C0006G",
                            "{68753A44-4D6F-1226-9C60-0050E4C0006}"})
        EXPECT_FALSE(KRUUID::create(QString::fromLatin1(bad))) << bad;
}

TEST(KRCollectionHelpers, MapFilterRepeat)
{
    auto shared = std::make_shared<int>(3);
    const auto repeated = KR::arrayByRepeatingObject(shared, 3);
    ASSERT_EQ(repeated.size(), 3);
    // The same pointer is repeated and the object behind it is not copied.
    EXPECT_EQ(repeated[2], shared);

    const QList<int> numbers{1, 2, 3, 4};
    EXPECT_EQ(KR::mapObjectsUsingBlock(numbers, [](int v) { return QString::number(v * 2); }),
              (QStringList{"2", "4", "6", "8"}));
    EXPECT_EQ(KR::filteredArrayUsingBlock(numbers, [](int v) { return v % 2 == 0; }), (QList<int>{2, 4}));
    // 2 and 3 both map to 1, so three elements become two.
    EXPECT_EQ(KR::mapUsingBlock(QSet<int>{1, 2, 3}, [](int v) { return v / 2; }), (QSet<int>{0, 1}));

    const QStringList ordered{"a", "b", "c"};
    // "a" and "c" both give "x". The repeated result takes the later place, which puts it behind
    // "y".
    EXPECT_EQ(KR::mapUsingBlock(ordered, [](const QString &v) { return v == QLatin1String("b") ? QStringLiteral("y") : QStringLiteral("x"); }),
              (QStringList{"y", "x"}));
}

} // namespace
