// KRSortedTree: objects kept in the order of a comparator, with positions,
// for long lists that change one element at a time (the live views of the
// threat registries).
//
//   KRSortedTree<std::shared_ptr<Record>> list(byTimeNewestFirst);
//   qsizetype at = list.addObject(record);          // its sorted position
//   list.objectAtIndex(0); list.indexOfObject(record); list.removeObject(record);
//
// Same contract as KRMutableSortedArray (comparator results of
// KRComparisonResult; without a comparator, higher addresses first), but the
// elements sit in a balanced tree (a treap sized per subtree), so adding,
// removing, looking up a position and reading one all cost O(log n) instead of
// moving the tail of an array; addObjects() of a large batch builds in
// O((n + k) log(n + k)). Elements are objects compared by identity: an object
// is held at most once. Among elements that compare the same, the one added
// first goes first.
//
// Elements must not change what the comparator reads while they are held.
// If one does anyway, its removal still succeeds (by a walk of the list) and
// leaves the others in order.
//
// Not thread-safe.
#pragma once

#include "KR/core/KRIndexSet.h"
#include "KR/core/KRSortedArray.h"

#include <QHash>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

template <class T>
class KRSortedTree
{
    static_assert(KRDetail::PointerLike<T>, "KRSortedTree holds objects compared by identity");

public:
    using Comparator = std::function<int(const T &, const T &)>;

    // Empty, ordered by address (higher addresses first).
    KRSortedTree() : KRSortedTree(addressComparator()) {}
    explicit KRSortedTree(Comparator comparator) : m_Comparator(std::move(comparator)) {}

    // Higher addresses first.
    static Comparator addressComparator()
    {
        return [](const T &a, const T &b) -> int {
            const auto *pa = KRDetail::addressOf(a);
            const auto *pb = KRDetail::addressOf(b);
            return pa == pb ? KROrderedSame : (std::less<const void *>()(pb, pa) ? KROrderedAscending : KROrderedDescending);
        };
    }

    const Comparator &comparator() const { return m_Comparator; }
    qsizetype count() const { return m_Root == kNil ? 0 : qsizetype(m_Nodes[m_Root].size); }
    bool isEmpty() const { return m_Root == kNil; }

    bool containsObject(const T &object) const { return m_Sequence.contains(KRDetail::addressOf(object)); }

    const T &objectAtIndex(qsizetype index) const
    {
        Q_ASSERT_X(index >= 0 && index < count(), "KRSortedTree::objectAtIndex", "index out of range");
        std::int32_t node = m_Root;
        auto rank = std::uint32_t(index);
        for (;;) {
            const std::uint32_t left = sizeOf(m_Nodes[node].left);
            if (rank < left) {
                node = m_Nodes[node].left;
            } else if (rank == left) {
                return m_Nodes[node].object;
            } else {
                rank -= left + 1;
                node = m_Nodes[node].right;
            }
        }
    }

    // The object's position, or KRNotFound when it is not held.
    qsizetype indexOfObject(const T &object) const
    {
        auto it = m_Sequence.constFind(KRDetail::addressOf(object));
        if (it == m_Sequence.constEnd())
            return KRNotFound;
        const qsizetype rank = rankOf(object, *it);
        if (rank < count() && KRDetail::addressOf(objectAtIndex(rank)) == KRDetail::addressOf(object))
            return rank;
        return linearIndexOf(object); // its comparator key changed while held
    }

    // Adds the object at its sorted position and returns that position; an
    // object already held stays where it is (its position is returned).
    qsizetype addObject(const T &object)
    {
        if (containsObject(object))
            return indexOfObject(object);
        const std::uint64_t sequence = m_NextSequence++;
        m_Sequence.insert(KRDetail::addressOf(object), sequence);
        auto [left, right] = splitByKey(m_Root, object, sequence);
        const qsizetype index = sizeOf(left);
        m_Root = merge(merge(left, newNode(object, sequence)), right);
        return index;
    }

    // Adds every object not yet held; a large batch is merged and rebuilt.
    template <class Range>
    void addObjects(const Range &objects)
    {
        std::vector<T> fresh;
        for (const T &object : objects) {
            if (!containsObject(object)) {
                m_Sequence.insert(KRDetail::addressOf(object), m_NextSequence++);
                fresh.push_back(object);
            }
        }
        if (fresh.empty())
            return;
        if (fresh.size() < 64 || fresh.size() * 8 < std::size_t(count())) {
            for (const T &object : fresh) {
                const std::uint64_t sequence = m_Sequence.value(KRDetail::addressOf(object));
                auto [left, right] = splitByKey(m_Root, object, sequence);
                m_Root = merge(merge(left, newNode(object, sequence)), right);
            }
            return;
        }
        std::vector<Entry> sorted = entries();
        std::vector<Entry> added;
        added.reserve(fresh.size());
        for (T &object : fresh) {
            const std::uint64_t sequence = m_Sequence.value(KRDetail::addressOf(object));
            added.push_back({std::move(object), sequence});
        }
        std::sort(added.begin(), added.end(), entryLess());
        std::vector<Entry> all;
        all.reserve(sorted.size() + added.size());
        std::merge(std::make_move_iterator(sorted.begin()), std::make_move_iterator(sorted.end()),
                   std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()),
                   std::back_inserter(all), entryLess());
        rebuild(std::move(all));
    }

    // Removes the object; false when it was not held.
    bool removeObject(const T &object)
    {
        const qsizetype index = indexOfObject(object);
        if (index == KRNotFound)
            return false;
        removeObjectAtIndex(index);
        return true;
    }

    void removeObjectAtIndex(qsizetype index)
    {
        Q_ASSERT_X(index >= 0 && index < count(), "KRSortedTree::removeObjectAtIndex", "index out of range");
        auto [left, rest] = splitBySize(m_Root, std::uint32_t(index));
        auto [middle, right] = splitBySize(rest, 1);
        m_Sequence.remove(KRDetail::addressOf(m_Nodes[middle].object));
        freeNode(middle);
        m_Root = merge(left, right);
    }

    void removeAllObjects()
    {
        m_Nodes.clear();
        m_Free.clear();
        m_Sequence.clear();
        m_Root = kNil;
    }

    // Stores the comparator and re-sorts every element with it.
    void setComparator(Comparator comparator)
    {
        m_Comparator = std::move(comparator);
        std::vector<Entry> all = entries();
        std::sort(all.begin(), all.end(), entryLess());
        rebuild(std::move(all));
    }

    // Positions of the members of the collection that are held.
    template <class Range>
    KRIndexSet indexesOfObjects(const Range &objects) const
    {
        KRIndexSet indexes;
        for (const T &object : objects) {
            const qsizetype index = indexOfObject(object);
            if (index != KRNotFound)
                indexes.addIndex(index);
        }
        return indexes;
    }

    // The elements in order.
    std::vector<T> allObjects() const
    {
        std::vector<T> result;
        result.reserve(std::size_t(count()));
        forEach([&](const T &object) { result.push_back(object); });
        return result;
    }

    template <class F>
    void forEach(F &&f) const
    {
        std::vector<std::int32_t> stack;
        std::int32_t node = m_Root;
        while (node != kNil || !stack.empty()) {
            while (node != kNil) {
                stack.push_back(node);
                node = m_Nodes[node].left;
            }
            node = stack.back();
            stack.pop_back();
            f(m_Nodes[node].object);
            node = m_Nodes[node].right;
        }
    }

private:
    static constexpr std::int32_t kNil = -1;

    struct Node
    {
        T object;
        std::uint64_t sequence;
        std::uint32_t priority;
        std::uint32_t size;
        std::int32_t left;
        std::int32_t right;
    };

    struct Entry
    {
        T object;
        std::uint64_t sequence;
    };

    bool less(const T &a, std::uint64_t sa, const T &b, std::uint64_t sb) const
    {
        const int result = m_Comparator(a, b);
        return result != 0 ? result < 0 : sa < sb;
    }

    auto entryLess() const
    {
        return [this](const Entry &a, const Entry &b) { return less(a.object, a.sequence, b.object, b.sequence); };
    }

    std::uint32_t sizeOf(std::int32_t node) const { return node == kNil ? 0 : m_Nodes[node].size; }
    void update(std::int32_t node) { m_Nodes[node].size = 1 + sizeOf(m_Nodes[node].left) + sizeOf(m_Nodes[node].right); }

    std::uint32_t nextPriority()
    {
        // xorshift64*: fixed seed, so runs are reproducible.
        m_Random ^= m_Random >> 12;
        m_Random ^= m_Random << 25;
        m_Random ^= m_Random >> 27;
        return std::uint32_t((m_Random * 2685821657736338717ULL) >> 32);
    }

    std::int32_t newNode(const T &object, std::uint64_t sequence)
    {
        Node node{object, sequence, nextPriority(), 1, kNil, kNil};
        if (!m_Free.empty()) {
            const std::int32_t index = m_Free.back();
            m_Free.pop_back();
            m_Nodes[index] = std::move(node);
            return index;
        }
        m_Nodes.push_back(std::move(node));
        return std::int32_t(m_Nodes.size() - 1);
    }

    void freeNode(std::int32_t node)
    {
        m_Nodes[node].object = T();
        m_Free.push_back(node);
    }

    // Number of elements ordered before (object, sequence).
    qsizetype rankOf(const T &object, std::uint64_t sequence) const
    {
        qsizetype rank = 0;
        std::int32_t node = m_Root;
        while (node != kNil) {
            const Node &n = m_Nodes[node];
            if (less(n.object, n.sequence, object, sequence)) {
                rank += sizeOf(n.left) + 1;
                node = n.right;
            } else {
                node = n.left;
            }
        }
        return rank;
    }

    qsizetype linearIndexOf(const T &object) const
    {
        qsizetype index = 0;
        qsizetype found = KRNotFound;
        const void *address = KRDetail::addressOf(object);
        forEach([&](const T &element) {
            if (found == KRNotFound && KRDetail::addressOf(element) == address)
                found = index;
            ++index;
        });
        return found;
    }

    // (elements before the key, elements from the key on)
    std::pair<std::int32_t, std::int32_t> splitByKey(std::int32_t node, const T &object, std::uint64_t sequence)
    {
        if (node == kNil)
            return {kNil, kNil};
        if (less(m_Nodes[node].object, m_Nodes[node].sequence, object, sequence)) {
            auto [left, right] = splitByKey(m_Nodes[node].right, object, sequence);
            m_Nodes[node].right = left;
            update(node);
            return {node, right};
        }
        auto [left, right] = splitByKey(m_Nodes[node].left, object, sequence);
        m_Nodes[node].left = right;
        update(node);
        return {left, node};
    }

    // (the first count elements, the rest)
    std::pair<std::int32_t, std::int32_t> splitBySize(std::int32_t node, std::uint32_t count)
    {
        if (node == kNil)
            return {kNil, kNil};
        const std::uint32_t left = sizeOf(m_Nodes[node].left);
        if (count <= left) {
            auto [a, b] = splitBySize(m_Nodes[node].left, count);
            m_Nodes[node].left = b;
            update(node);
            return {a, node};
        }
        auto [a, b] = splitBySize(m_Nodes[node].right, count - left - 1);
        m_Nodes[node].right = a;
        update(node);
        return {node, b};
    }

    std::int32_t merge(std::int32_t left, std::int32_t right)
    {
        if (left == kNil)
            return right;
        if (right == kNil)
            return left;
        if (m_Nodes[left].priority > m_Nodes[right].priority) {
            m_Nodes[left].right = merge(m_Nodes[left].right, right);
            update(left);
            return left;
        }
        m_Nodes[right].left = merge(left, m_Nodes[right].left);
        update(right);
        return right;
    }

    std::vector<Entry> entries() const
    {
        std::vector<Entry> result;
        result.reserve(std::size_t(count()));
        std::vector<std::int32_t> stack;
        std::int32_t node = m_Root;
        while (node != kNil || !stack.empty()) {
            while (node != kNil) {
                stack.push_back(node);
                node = m_Nodes[node].left;
            }
            node = stack.back();
            stack.pop_back();
            result.push_back({m_Nodes[node].object, m_Nodes[node].sequence});
            node = m_Nodes[node].right;
        }
        return result;
    }

    // A treap of the entries, in their order, in linear time: the right spine
    // is kept on a stack while the heap order of the priorities is restored.
    void rebuild(std::vector<Entry> sorted)
    {
        m_Nodes.clear();
        m_Free.clear();
        m_Nodes.reserve(sorted.size());
        std::vector<std::int32_t> spine;
        for (Entry &entry : sorted) {
            const std::int32_t node = newNode(entry.object, entry.sequence);
            std::int32_t last = kNil;
            while (!spine.empty() && m_Nodes[spine.back()].priority < m_Nodes[node].priority) {
                last = spine.back();
                spine.pop_back();
            }
            m_Nodes[node].left = last;
            if (!spine.empty())
                m_Nodes[spine.back()].right = node;
            spine.push_back(node);
        }
        m_Root = spine.empty() ? kNil : spine.front();
        // Sizes bottom-up: children come before parents in a post-order walk.
        std::vector<std::pair<std::int32_t, bool>> stack;
        if (m_Root != kNil)
            stack.push_back({m_Root, false});
        while (!stack.empty()) {
            auto [node, visited] = stack.back();
            stack.pop_back();
            if (visited) {
                update(node);
                continue;
            }
            stack.push_back({node, true});
            if (m_Nodes[node].left != kNil)
                stack.push_back({m_Nodes[node].left, false});
            if (m_Nodes[node].right != kNil)
                stack.push_back({m_Nodes[node].right, false});
        }
    }

    Comparator m_Comparator;
    std::vector<Node> m_Nodes;
    std::vector<std::int32_t> m_Free;
    std::int32_t m_Root = kNil;
    QHash<const void *, std::uint64_t> m_Sequence;
    std::uint64_t m_NextSequence = 0;
    std::uint64_t m_Random = 0x9E3779B97F4A7C15ULL;
};
