/*
 * Tests a hash table that grows gradually: a larger bucket array is made, and later insertions
 * move the old entries over a few buckets at a time, so for a while entries live in both arrays.
 * Except for the one on map access, the tests repeat their operations on a standard model, QHash,
 * QSet or std::map, and compare the two, in several cases while a growth is under way. They also
 * cover the pace of a growth, colliding hashes, copy, move and swap, the release of keys and
 * values, and records looked up by name.
 */
#include "KR/core/KRSteadyHash.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <random>

namespace {

// A key whose hash the test chooses: many keys share a bucket chain.
struct Clumped
{
    int id;
    // Equality looks at id alone, so a stored key is found only by a probe with the hash it was
    // inserted with.
    int hash;
    bool operator==(const Clumped &other) const { return id == other.id; }
};
size_t qHash(const Clumped &key, size_t seed) { return size_t(key.hash) ^ seed; }

QString keyText(int i) { return QStringLiteral("t:%1").arg(i); }

// Every entry met exactly once by iteration, each found by lookup, and
// nothing else: the table against a model.
template <class Table>
void expectSameAs(const Table &table, const QHash<QString, int> &model)
{
    ASSERT_EQ(table.size(), model.size());
    EXPECT_EQ(table.isEmpty(), model.isEmpty());
    // Iteration is checked for repeated and foreign entries, lookup for missing ones. They are
    // separate paths through the table, so either could miss an entry that the other finds.
    QHash<QString, int> seen;
    for (auto it = table.begin(); it != table.end(); ++it) {
        EXPECT_FALSE(seen.contains(it.key())) << "met twice: " << it.key().toStdString();
        seen.insert(it.key(), *it);
    }
    EXPECT_EQ(seen, model);
    for (auto it = model.begin(); it != model.end(); ++it) {
        ASSERT_TRUE(table.contains(it.key())) << it.key().toStdString();
        EXPECT_EQ(table.value(it.key(), -1), it.value());
    }
}

// Insertions, replacements and removals at every phase of several growths,
// removals of entries the growth has not moved yet among them.
TEST(KRSteadyHashTest, FollowsAModelThroughManyGrowths)
{
    struct Case
    {
        const char *name;
        int operations;
        int keys;         // drawn from [0, keys)
        int removeChance; // in 100
    };
    const Case cases[] = {
        {"growing only", 20000, 1 << 30, 0},
        {"some removals", 30000, 20000, 25},
        {"as many removals as insertions", 30000, 4000, 50},
        {"mostly removals of a small set", 5000, 50, 70},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        KRSteadyHash<QString, int> table;
        QHash<QString, int> model;
        bool sawGrowing = false;
        for (int step = 0; step < c.operations; ++step) {
            // The range decides how often a key comes up again: almost never with 1 << 30,
            // constantly with 50.
            const QString key = keyText(int(random() % unsigned(c.keys)));
            if (int(random() % 100) < c.removeChance) {
                ASSERT_EQ(table.remove(key), model.remove(key)) << step;
            } else {
                // The result tells whether the key was new, so the model is asked before it gets
                // the key itself.
                ASSERT_EQ(table.insert(key, step), !model.contains(key)) << step;
                model.insert(key, step);
            }
            sawGrowing = sawGrowing || table.isGrowing();
            ASSERT_EQ(table.size(), model.size()) << step;
            // A full comparison walks every entry, so it runs only at steps 0, 2503, 5006 and so
            // on, eight times in 20000 steps.
            if (step % 2503 == 0) {
                SCOPED_TRACE(step);
                expectSameAs(table, model);
            }
        }
        expectSameAs(table, model);
        // Holds for the last case too, though its table never has more than 50 entries.
        EXPECT_TRUE(sawGrowing);
    }
}

TEST(KRSteadyHashTest, AGrowthMovesAFewBucketsPerInsertion)
{
    KRSteadyHash<QString, int> table;
    int i = 0;
    // Stops right after the insertion that starts a growth to at least 2048 buckets, while old
    // buckets still wait to be moved.
    while (!(table.isGrowing() && table.bucketCount() >= 2048)) {
        table.insert(keyText(i), i + 1);
        ++i;
    }
    // bucketCount() already reports the new array, twice the old one. With 2048 new buckets there
    // were 1024 old ones, and the growth began with the entry after 2 * 1024, the 2049th.
    const size_t oldBuckets = table.bucketCount() / 2;
    EXPECT_EQ(table.size(), 2 * qsizetype(oldBuckets) + 1) << "grows when it holds more than two entries a bucket";

    // Half the old entries removed while they still wait in the old buckets,
    // some looked up and replaced there.
    QHash<QString, int> model;
    for (int k = 0; k < i; ++k)
        model.insert(keyText(k), k + 1);
    for (int k = 0; k < i; k += 2) {
        ASSERT_TRUE(table.remove(keyText(k)));
        model.remove(keyText(k));
    }
    EXPECT_TRUE(table.isGrowing()) << "removals move nothing";
    // Key 1 is odd and so survived the removals; insert() returns false and replaces its value.
    EXPECT_FALSE(table.insert(keyText(1), -1));
    model.insert(keyText(1), -1);
    expectSameAs(table, model);

    // Done within oldBuckets / MoveStep insertions, long before the new
    // buckets fill.
    qsizetype insertions = 0;
    // The n: keys cannot meet the t: keys, so each pass adds an entry and moves the growth on.
    while (table.isGrowing()) {
        table.insert(QStringLiteral("n:%1").arg(insertions), 0);
        model.insert(QStringLiteral("n:%1").arg(insertions), 0);
        ++insertions;
    }
    EXPECT_LE(size_t(insertions), oldBuckets / decltype(table)::MoveStep + 1);
    // Otherwise the next growth would come due while this one still runs.
    EXPECT_LT(size_t(table.size()), 2 * table.bucketCount()) << "done before the new buckets fill";
    EXPECT_EQ(table.bucketCount(), oldBuckets * 2);
    expectSameAs(table, model);
}

TEST(KRSteadyHashTest, KeysOfOneHashShareAChain)
{
    KRSteadyHash<Clumped, int> table;
    std::map<int, int> model;
    // 300 keys share three hashes, 100 to each; the removals below then take out every key of hash
    // 0.
    for (int i = 0; i < 300; ++i) {
        table.insert(Clumped{i, i % 3}, i);
        model[i] = i;
    }
    for (int i = 0; i < 300; i += 3) {
        EXPECT_TRUE(table.remove(Clumped{i, i % 3}));
        model.erase(i);
    }
    EXPECT_FALSE(table.remove(Clumped{0, 0}));
    EXPECT_FALSE(table.contains(Clumped{1, 0})) << "same hash, other key";
    ASSERT_EQ(table.size(), qsizetype(model.size()));
    for (const auto &[id, value] : model)
        EXPECT_EQ(table.value(Clumped{id, id % 3}, -1), value) << id;
    int met = 0;
    for (int value : table) {
        EXPECT_EQ(model.count(value), 1u);
        ++met;
    }
    EXPECT_EQ(met, int(model.size()));
}

TEST(KRSteadyHashTest, ClearCopyMoveAndSwap)
{
    // 4000: the array of the next growth is made and partly cleared.
    for (int n : {0, 1, 9, 100, 4000, 5000}) {
        SCOPED_TRACE(n);
        KRSteadyHash<QString, int> table;
        QHash<QString, int> model;
        for (int i = 0; i < n; ++i) {
            table.insert(keyText(i), i);
            model.insert(keyText(i), i);
        }

        KRSteadyHash<QString, int> copy = table;
        // The copy must share nothing with its source: this key may not turn up in table.
        copy.insert(QStringLiteral("copy only"), 1);
        expectSameAs(table, model);
        EXPECT_EQ(copy.size(), qsizetype(n) + 1);

        KRSteadyHash<QString, int> moved = std::move(copy);
        EXPECT_TRUE(copy.isEmpty()); // NOLINT(bugprone-use-after-move): a moved-from table is empty
        EXPECT_TRUE(moved.contains(QStringLiteral("copy only")));
        // From here moved holds the n original entries and table the n + 1 of the copy.
        moved.swap(table);
        EXPECT_TRUE(table.contains(QStringLiteral("copy only")));
        expectSameAs(moved, model);
        // Grows on with what the swap brought.
        QHash<QString, int> grown = model;
        // Keys from n on are new, so these insertions carry on any growth that was under way at
        // the swap.
        for (int i = n; i < n + 300; ++i) {
            moved.insert(keyText(i), i);
            grown.insert(keyText(i), i);
        }
        expectSameAs(moved, grown);

        table.clear();
        expectSameAs(table, {});
        table.insert(QStringLiteral("again"), 2);
        expectSameAs(table, {{QStringLiteral("again"), 2}});
    }
}

TEST(KRSteadyHashTest, MapAccess)
{
    KRSteadyHash<QString, std::shared_ptr<int>> table;
    EXPECT_EQ(table.value(QStringLiteral("absent")), nullptr);
    EXPECT_EQ(table.find(QStringLiteral("absent")), nullptr);
    std::shared_ptr<int> &slot = table[QStringLiteral("a")];
    EXPECT_EQ(slot, nullptr) << "made with a default value";
    slot = std::make_shared<int>(1);
    EXPECT_EQ(*table.value(QStringLiteral("a")), 1);
    ASSERT_NE(table.find(QStringLiteral("a")), nullptr);
    *table.find(QStringLiteral("a")) = std::make_shared<int>(2);
    EXPECT_EQ(*table[QStringLiteral("a")], 2);
    EXPECT_EQ(table.size(), 1);

    // A weak_ptr holds no share, and the temporary from value() ends with this statement, which
    // leaves the table as sole owner.
    std::weak_ptr<int> watched = table.value(QStringLiteral("a"));
    table.remove(QStringLiteral("a"));
    EXPECT_TRUE(watched.expired()) << "a removal releases the value";
}

TEST(KRSteadyHashTest, SetOfPointers)
{
    KRSteadySet<std::shared_ptr<int>> set;
    QSet<std::shared_ptr<int>> model;
    std::vector<std::shared_ptr<int>> values;
    for (int i = 0; i < 3000; ++i)
        values.push_back(std::make_shared<int>(i));
    for (const auto &value : values) {
        EXPECT_TRUE(set.insert(value));
        model.insert(value);
    }
    EXPECT_FALSE(set.insert(values.front()));
    for (size_t i = 0; i < values.size(); i += 5) {
        EXPECT_TRUE(set.remove(values[i]));
        model.remove(values[i]);
    }
    EXPECT_EQ(set.size(), model.size());
    QSet<std::shared_ptr<int>> seen;
    for (const std::shared_ptr<int> &value : set)
        seen.insert(value);
    EXPECT_EQ(seen, model);
    // Pointers compare by address: an equal int in another allocation is another key.
    EXPECT_FALSE(set.contains(std::make_shared<int>(1)));

    // Index 2999 is not a multiple of 5, so this value was not removed above. Once values, model
    // and seen are cleared, the set holds its last share.
    std::weak_ptr<int> watched = values.back();
    values.clear();
    model.clear();
    seen.clear();
    EXPECT_FALSE(watched.expired());
    set.clear();
    EXPECT_TRUE(watched.expired()) << "clear releases every key";
}

// Records keyed by a part of theirs: the table holds the records alone,
// hashes them again when it moves them, and is looked up by the part.
struct Named
{
    // The key: it must not change while the record is in a table, or a lookup would search under a
    // hash the record was not placed by.
    QString name;
    int value;
};
using NamedPtr = std::shared_ptr<Named>;
struct ByName
{
    using Lookup = QStringView;
    static constexpr bool keepsHash = false;
    static size_t hash(const NamedPtr &record, size_t seed) { return qHash(QStringView(record->name), seed); }
    // Has to agree with the overload for records, or a name would lead to another chain than its
    // record.
    static size_t hash(QStringView name, size_t seed) { return qHash(name, seed); }
    static bool equal(const NamedPtr &a, const NamedPtr &b) { return a->name == b->name; }
    static bool equal(const NamedPtr &record, QStringView name) { return record->name == name; }
};

TEST(KRSteadyHashTest, RecordsKeyedByAPartOfTheirs)
{
    KRSteadyHash<NamedPtr, KRSteadyHashNoValue, ByName> table;
    QHash<QString, NamedPtr> model;
    std::mt19937 random(11);
    bool sawGrowing = false;
    for (int step = 0; step < 20000; ++step) {
        const QString name = keyText(int(random() % 6000u));
        // One step in three removes. The others insert, and with 6000 names for 20000 steps many
        // of them meet a name already held.
        if (random() % 3 == 0) {
            ASSERT_EQ(table.remove(name), model.remove(name)) << step;
        } else if (!model.contains(name)) {
            auto record = std::make_shared<Named>(Named{name, step});
            ASSERT_TRUE(table.insert(record)) << step;
            model.insert(name, record);
        } else {
            // Another record of a name present: the one held stays.
            EXPECT_FALSE(table.insert(std::make_shared<Named>(Named{name, -1}))) << step;
        }
        sawGrowing = sawGrowing || table.isGrowing();
    }
    EXPECT_TRUE(sawGrowing);
    ASSERT_EQ(table.size(), model.size());
    for (auto it = model.begin(); it != model.end(); ++it) {
        const NamedPtr *found = table.findKey(it.key());
        ASSERT_NE(found, nullptr) << it.key().toStdString();
        EXPECT_EQ(*found, it.value()) << "the very record";
        EXPECT_TRUE(table.contains(QStringView(it.value()->name)));
    }
    QSet<Named *> seen;
    for (const NamedPtr &record : table)
        seen.insert(record.get());
    // A set drops repeats, so equal sizes mean that iteration met as many different records as the
    // model holds.
    EXPECT_EQ(seen.size(), model.size());
    EXPECT_EQ(table.findKey(u"absent"), nullptr);
}

} // namespace
