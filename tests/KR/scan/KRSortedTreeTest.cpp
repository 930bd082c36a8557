/*
 * Checks a sorted container of shared pointers against a plain vector kept in the same order,
 * first through random additions and removals, then through batches. Two questions stay apart
 * throughout: the comparator decides where an element sits, and the pointer's identity decides
 * whether it is the one looked for. So many elements may have equal keys, while one object is held
 * only once.
 */
#include "KR/core/KRSortedTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

struct Item
{
    int key;
};
using ItemPtr = std::shared_ptr<Item>;

// Looks at the key alone, so two different items with the same key compare as 0.
int byKey(const ItemPtr &a, const ItemPtr &b)
{
    return a->key == b->key ? 0 : (a->key < b->key ? -1 : 1);
}

// The tree against a plain vector kept in the same order (equal keys in
// insertion order).
void expectSame(const KRSortedTree<ItemPtr> &tree, const std::vector<ItemPtr> &reference)
{
    // A differing count ends the comparison here, before the loop could ask the tree for an index
    // it does not have.
    ASSERT_EQ(tree.count(), qsizetype(reference.size()));
    for (std::size_t i = 0; i < reference.size(); ++i) {
        ASSERT_EQ(tree.objectAtIndex(qsizetype(i)), reference[i]) << i;
        // With many equal keys this holds only if the lookup tells apart objects that the
        // comparator calls equal.
        ASSERT_EQ(tree.indexOfObject(reference[i]), qsizetype(i)) << i;
    }
    EXPECT_EQ(tree.allObjects(), reference);
}

void insertReference(std::vector<ItemPtr> &reference, const ItemPtr &item)
{
    // upper_bound puts the item behind its equals: a new 5 goes to position 3 of 2, 5, 5, 7.
    // lower_bound would give 1 and reverse the insertion order.
    auto at = std::upper_bound(reference.begin(), reference.end(), item,
                               [](const ItemPtr &a, const ItemPtr &b) { return a->key < b->key; });
    reference.insert(at, item);
}

} // namespace

TEST(KRSortedTree, RandomChangesMatchASortedVector)
{
    // The fixed seed makes each run repeat the same steps.
    std::mt19937 random(7);
    KRSortedTree<ItemPtr> tree(byKey);
    std::vector<ItemPtr> reference;
    for (int step = 0; step < 3000; ++step) {
        // About two steps in three add, so the tree grows to roughly 1000 items over 3000 steps,
        // some five for each key.
        if (reference.empty() || random() % 3 != 0) {
            auto item = std::make_shared<Item>(Item{int(random() % 200)}); // many equal keys
            const qsizetype index = tree.addObject(item);
            insertReference(reference, item);
            ASSERT_EQ(reference[std::size_t(index)], item);
        } else {
            const std::size_t at = random() % reference.size();
            ASSERT_TRUE(tree.removeObject(reference[at]));
            reference.erase(reference.begin() + std::ptrdiff_t(at));
        }
    }
    expectSame(tree, reference);

    // Batches large and small, and objects already held.
    std::vector<ItemPtr> batch;
    for (int i = 0; i < 5000; ++i)
        batch.push_back(std::make_shared<Item>(Item{int(random() % 1000)}));
    // An object the tree already holds. It is taken out of the batch again before the reference is
    // filled, so the counts differ by one if the tree adds it a second time.
    batch.push_back(reference.front());
    tree.addObjects(batch);
    batch.pop_back();
    for (const ItemPtr &item : batch)
        insertReference(reference, item);
    expectSame(tree, reference);
    // Two new items with one key must keep their batch order, behind the fives already there.
    std::vector<ItemPtr> few = {std::make_shared<Item>(Item{5}), std::make_shared<Item>(Item{5})};
    tree.addObjects(few);
    for (const ItemPtr &item : few)
        insertReference(reference, item);
    expectSame(tree, reference);
    // Adding a held object returns its present index and leaves the count alone.
    EXPECT_EQ(tree.addObject(few[0]), tree.indexOfObject(few[0]));
    EXPECT_EQ(tree.count(), qsizetype(reference.size()));

    // Equal by key to items in the tree, but another object, so it is neither removed nor found.
    EXPECT_FALSE(tree.removeObject(std::make_shared<Item>(Item{5})));
    EXPECT_EQ(tree.indexOfObject(std::make_shared<Item>(Item{5})), KRNotFound);
    // The result is a set of positions: the order of the request does not matter, and the unknown
    // third item is skipped.
    EXPECT_EQ(tree.indexesOfObjects(std::vector<ItemPtr>{reference[3], reference[1], std::make_shared<Item>()}),
              (KRIndexSet{1, 3}));
}

TEST(KRSortedTree, NewComparatorReSortsAndDefaultOrderIsByAddress)
{
    std::vector<ItemPtr> items;
    for (int key : {5, 1, 4, 2, 3})
        items.push_back(std::make_shared<Item>(Item{key}));
    KRSortedTree<ItemPtr> tree;
    tree.addObjects(items);
    // Without a comparator the higher address comes first.
    for (qsizetype i = 1; i < tree.count(); ++i)
        EXPECT_GT(tree.objectAtIndex(i - 1).get(), tree.objectAtIndex(i).get());

    // Negating the order sorts the held elements anew, from the highest key down.
    tree.setComparator([](const ItemPtr &a, const ItemPtr &b) { return -byKey(a, b); });
    std::vector<int> keys;
    tree.forEach([&](const ItemPtr &item) { keys.push_back(item->key); });
    EXPECT_EQ(keys, (std::vector<int>{5, 4, 3, 2, 1}));

    tree.removeObjectAtIndex(0);
    EXPECT_EQ(tree.objectAtIndex(0)->key, 4);
    tree.removeAllObjects();
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_EQ(tree.indexOfObject(items[0]), KRNotFound);
}

TEST(KRSortedTree, AnElementWhoseKeyChangedIsStillFoundAndRemoved)
{
    KRSortedTree<ItemPtr> tree(byKey);
    std::vector<ItemPtr> items;
    for (int key = 0; key < 100; ++key)
        items.push_back(std::make_shared<Item>(Item{key}));
    tree.addObjects(items);
    // The item stays at index 10 between 9 and 11, while its new key would lead a search by
    // comparator to the end. The lookup must therefore not rely on the order alone.
    items[10]->key = 1000;
    EXPECT_EQ(tree.indexOfObject(items[10]), 10);
    EXPECT_TRUE(tree.removeObject(items[10]));
    items.erase(items.begin() + 10);
    expectSame(tree, items);
}
