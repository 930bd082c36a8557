// KRSortedArray / KRMutableSortedArray: an array kept in the order of a
// comparator, with lookups and insertion positions found by bisection.
//
//   KRMutableSortedArray<std::shared_ptr<Threat>> list(byTimeNewestFirst);
//   qsizetype at = list.addObject(threat);      // its sorted position
//   qsizetype again = list.indexOfObject(threat);
//
// The comparator answers comparator(a, b) < 0 when a goes before b, 0 when
// they compare the same and > 0 when b goes before a (KRComparisonResult). It
// must be a consistent ordering; elements must not change what it compares
// while they are in the array.
//
// Lookup finds the run of elements that compare the same as the object by
// bisection, then the first element of that run that is equal to it: an
// element that is equal but compares differently is not found. Equality of
// std::shared_ptr<X> elements is the same object, or X::isEqual(const X &)
// where X has one; other element types use operator==.
//
// Without a comparator (pointer-like elements only) elements are ordered by
// address, higher addresses first.
//
// Storage: elements in blocks of at most 64, blocks in groups of at most 64,
// each group keeping the count of its elements and, side by side, a copy of
// each block's last element. Cost, for n elements: insertion positions take
// O(log n) comparisons, and lookups as many plus the walk through the run; a
// position is a sum over the group counts and the sizes of one group's blocks
// (n / 2,048 + 64 numbers at the most), which is all objectAtIndex() and the
// index of an insertion or a lookup cost beyond the comparisons. Inserting or
// removing one element moves at most one block of elements; a block that
// splits or merges changes its own group only, and a group that splits or
// merges moves the list of groups (n / 2,048 entries at the most). No
// operation of one element rebuilds an index of the whole array, so a
// million-record list stays cheap to change anywhere.
//
// The memory a change touches, in a list too large for the cache: a search
// reads the list of groups, one group's copies of its blocks' last elements
// (one array, not one block per probe) and one block; a change moves half a
// block on average (a few hundred bytes of 24-byte elements).
//
// A value type: copying copies the elements (copy() and mutableCopy() say so
// explicitly). Not thread-safe.
#pragma once

#include "KR/core/KRIndexSet.h"
#include "base/KRLog.h"

#include <QSet>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

enum KRComparisonResult : int {
    KROrderedAscending = -1,
    KROrderedSame = 0,
    KROrderedDescending = 1,
};

// Options of the enumerations. Concurrent is accepted and runs in order on the
// calling thread.
enum KREnumerationOptions : unsigned {
    KREnumerationNone = 0,
    KREnumerationConcurrent = 1u << 0,
    KREnumerationReverse = 1u << 1,
};

namespace KRDetail {

template <class T>
struct IsSharedPointer : std::false_type {};
template <class U>
struct IsSharedPointer<std::shared_ptr<U>> : std::true_type {};

template <class T>
concept PointerLike = IsSharedPointer<T>::value || std::is_pointer_v<T>;

template <class T>
const void *addressOf(const T &object)
{
    if constexpr (IsSharedPointer<T>::value)
        return static_cast<const void *>(object.get());
    else
        return static_cast<const void *>(object);
}

// isEqual: for the elements of sorted arrays.
template <class T>
bool isEqualObject(const T &a, const T &b)
{
    if constexpr (PointerLike<T>) {
        if (addressOf(a) == addressOf(b))
            return true;
        if (!a || !b)
            return false;
        if constexpr (requires { { a->isEqual(*b) } -> std::convertible_to<bool>; })
            return a->isEqual(*b);
        else
            return false;
    } else {
        return a == b;
    }
}

template <class T>
QString describeObject(const T &object)
{
    if constexpr (PointerLike<T>) {
        if (!object)
            return QStringLiteral("(null)");
        if constexpr (requires { { object->description() } -> std::convertible_to<QString>; })
            return object->description();
        else
            return QString::asprintf("%p", addressOf(object));
    } else if constexpr (requires { { object.description() } -> std::convertible_to<QString>; }) {
        return object.description();
    } else {
        return QVariant::fromValue(object).toString();
    }
}

} // namespace KRDetail

template <class T>
class KRMutableSortedArray;

template <class T>
class KRSortedArray
{
protected:
    static constexpr std::size_t kBlockSize = 64;
    static constexpr std::size_t kGroupSize = 64;

    // Non-empty blocks of at most kBlockSize elements, in order, and the
    // number of elements in them.
    struct Group
    {
        std::vector<std::vector<T>> blocks;
        // lasts[i] is a copy of blocks[i].back(): a search among the blocks
        // reads this one array, not one block per probe.
        std::vector<T> lasts;
        qsizetype count = 0;
        // A copy of the last element, so that a search across the groups
        // reads one element per group probed.
        T last{};
    };
    struct Position
    {
        std::size_t group;
        std::size_t block;
        std::size_t offset;
    };

public:
    using Comparator = std::function<int(const T &, const T &)>;
    using Block = std::function<void(const T &object, qsizetype index, bool &stop)>;

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T *;
        using reference = const T &;

        const_iterator() = default;
        const T &operator*() const { return (*m_Groups)[m_Group].blocks[m_Block][m_Offset]; }
        const T *operator->() const { return &**this; }
        const_iterator &operator++()
        {
            const Group &group = (*m_Groups)[m_Group];
            if (++m_Offset == group.blocks[m_Block].size()) {
                m_Offset = 0;
                if (++m_Block == group.blocks.size()) {
                    m_Block = 0;
                    ++m_Group;
                }
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator &other) const
        {
            return m_Group == other.m_Group && m_Block == other.m_Block && m_Offset == other.m_Offset;
        }

    private:
        friend class KRSortedArray;
        friend class KRMutableSortedArray<T>;
        const_iterator(const std::vector<Group> *groups, std::size_t group, std::size_t block,
                       std::size_t offset)
            : m_Groups(groups), m_Group(group), m_Block(block), m_Offset(offset)
        {
        }
        const std::vector<Group> *m_Groups = nullptr;
        std::size_t m_Group = 0;
        std::size_t m_Block = 0;
        std::size_t m_Offset = 0;
    };

    // Empty, ordered by address (higher addresses first).
    KRSortedArray()
        requires KRDetail::PointerLike<T>
        : m_Comparator(addressComparator())
    {
    }
    explicit KRSortedArray(Comparator comparator) : m_Comparator(std::move(comparator)) {}
    // A copy of the elements, sorted with the comparator (stable).
    template <class Range>
    KRSortedArray(const Range &array, Comparator comparator) : m_Comparator(std::move(comparator))
    {
        std::vector<T> elements(std::begin(array), std::end(array));
        sortAndStore(std::move(elements));
    }
    // The same, taking the elements.
    KRSortedArray(std::vector<T> &&elements, Comparator comparator) : m_Comparator(std::move(comparator))
    {
        sortAndStore(std::move(elements));
    }

    virtual ~KRSortedArray() = default;
    KRSortedArray(const KRSortedArray &) = default;
    KRSortedArray(KRSortedArray &&) noexcept = default;
    KRSortedArray &operator=(const KRSortedArray &) = default;
    KRSortedArray &operator=(KRSortedArray &&) noexcept = default;

    const Comparator &comparator() const { return m_Comparator; }
    qsizetype count() const { return m_Count; }
    bool isEmpty() const { return m_Count == 0; }
    const T &objectAtIndex(qsizetype index) const
    {
        Q_ASSERT_X(index >= 0 && index < count(), "KRSortedArray::objectAtIndex", "index out of range");
        const Position at = locate(index);
        return m_Groups[at.group].blocks[at.block][at.offset];
    }
    const_iterator begin() const { return const_iterator(&m_Groups, 0, 0, 0); }
    const_iterator end() const { return const_iterator(&m_Groups, m_Groups.size(), 0, 0); }
    // The elements in order.
    QList<T> toList() const { return QList<T>(begin(), end()); }

    // The position of the element equal to object among those comparing the
    // same as it, or KRNotFound.
    qsizetype indexOfObject(const T &object) const
    {
        const const_iterator it = find(object);
        return it == end() ? KRNotFound : positionOf(it);
    }
    bool containsObject(const T &object) const { return indexOfObject(object) != KRNotFound; }

    KRSortedArray copy() const { return *this; }
    KRMutableSortedArray<T> mutableCopy() const;

    void enumerateObjects(const Block &block) const { enumerateObjects(KREnumerationNone, block); }
    void enumerateObjects(unsigned options, const Block &block) const
    {
        bool stop = false;
        if (options & KREnumerationReverse) {
            qsizetype index = count();
            for (auto group = m_Groups.rbegin(); group != m_Groups.rend() && !stop; ++group) {
                for (auto chunk = group->blocks.rbegin(); chunk != group->blocks.rend() && !stop; ++chunk) {
                    for (auto it = chunk->rbegin(); it != chunk->rend() && !stop; ++it)
                        block(*it, --index, stop);
                }
            }
        } else {
            qsizetype index = 0;
            for (auto it = begin(); it != end() && !stop; ++it)
                block(*it, index++, stop);
        }
    }
    // Indexes past the end are a programming error.
    void enumerateObjectsAtIndexes(const KRIndexSet &indexes, unsigned options, const Block &block) const
    {
        Q_ASSERT_X(indexes.isEmpty() || indexes.lastIndex() < count(), "KRSortedArray::enumerateObjectsAtIndexes",
                   "index out of range");
        bool stop = false;
        if (options & KREnumerationReverse) {
            for (qsizetype i = indexes.lastIndex(); i != KRNotFound && !stop; i = indexes.indexLessThanIndex(i))
                block(objectAtIndex(i), i, stop);
        } else {
            for (auto it = indexes.begin(); it != indexes.end() && !stop; ++it)
                block(objectAtIndex(*it), *it, stop);
        }
    }

    // The positions indexOfObject() finds for the members; members not found
    // are left out.
    template <class Collection>
    KRIndexSet indexesOfObjects(const Collection &objects) const
    {
        KRIndexSet indexes;
        for (const T &object : objects) {
            const qsizetype index = indexOfObject(object);
            if (index != KRNotFound)
                indexes.addIndex(index);
        }
        return indexes;
    }
    // The elements at the positions, as a set (the same element once).
    QSet<T> objectsAtIndexes(const KRIndexSet &indexes) const
    {
        Q_ASSERT_X(indexes.isEmpty() || indexes.lastIndex() < count(), "KRSortedArray::objectsAtIndexes",
                   "index out of range");
        QSet<T> objects;
        objects.reserve(indexes.count());
        for (qsizetype index : indexes)
            objects.insert(objectAtIndex(index));
        return objects;
    }

    // The log text of the elements, as for an array.
    QString description() const { return KRLogDescription(descriptions()); }
    QString logDescription(const QString &prefix = {}) const
    {
        return KRLogDescriptionWithPrefix(descriptions(), prefix);
    }

protected:
    static Comparator addressComparator()
    {
        return [](const T &a, const T &b) {
            const std::greater<const void *> higherFirst;
            if (higherFirst(KRDetail::addressOf(a), KRDetail::addressOf(b)))
                return int(KROrderedAscending);
            if (higherFirst(KRDetail::addressOf(b), KRDetail::addressOf(a)))
                return int(KROrderedDescending);
            return int(KROrderedSame);
        };
    }

    // Where the element equal to object is among those comparing the same
    // as it, or end(); no position is counted.
    const_iterator find(const T &object) const
    {
        // The first group, then block, whose last element does not go before
        // object holds the first element comparing the same, if there is one.
        const auto before = [&](const T &element) { return m_Comparator(element, object) < 0; };
        const auto groupIt = std::partition_point(m_Groups.begin(), m_Groups.end(),
                                                  [&](const Group &group) { return before(group.last); });
        if (groupIt == m_Groups.end())
            return end();
        const std::vector<T> &lasts = groupIt->lasts;
        const auto block = static_cast<std::size_t>(std::partition_point(lasts.begin(), lasts.end(), before) - lasts.begin());
        const std::vector<T> &elements = groupIt->blocks[block];
        const auto offset = std::partition_point(elements.begin(), elements.end(), before) - elements.begin();
        // Walk the run of elements comparing the same, across blocks.
        for (const_iterator it(&m_Groups, static_cast<std::size_t>(groupIt - m_Groups.begin()), block,
                               static_cast<std::size_t>(offset));
             it != end(); ++it) {
            if (m_Comparator(*it, object) != 0)
                break;
            if (KRDetail::isEqualObject(*it, object))
                return it;
        }
        return end();
    }

    void refreshLast(std::size_t group) { m_Groups[group].last = m_Groups[group].blocks.back().back(); }
    // After the last element of that block changed.
    void refreshBlockLast(std::size_t group, std::size_t block)
    {
        Group &g = m_Groups[group];
        g.lasts[block] = g.blocks[block].back();
        if (block + 1 == g.blocks.size())
            g.last = g.lasts[block];
    }
    // The copies of the group's last elements, made again (after its blocks
    // were split, merged or moved).
    void refreshLasts(std::size_t group)
    {
        Group &g = m_Groups[group];
        g.lasts.clear();
        g.lasts.reserve(kGroupSize + 1);
        for (const std::vector<T> &block : g.blocks)
            g.lasts.push_back(block.back());
        g.last = g.lasts.back();
    }

    // The number of elements before the block.
    qsizetype blockStart(std::size_t group, std::size_t block) const
    {
        qsizetype sum = 0;
        for (std::size_t g = 0; g < group; ++g)
            sum += m_Groups[g].count;
        const std::vector<std::vector<T>> &blocks = m_Groups[group].blocks;
        for (std::size_t b = 0; b < block; ++b)
            sum += static_cast<qsizetype>(blocks[b].size());
        return sum;
    }
    qsizetype positionOf(const const_iterator &it) const
    {
        if (it.m_Group == m_Groups.size())
            return m_Count;
        return blockStart(it.m_Group, it.m_Block) + static_cast<qsizetype>(it.m_Offset);
    }
    // Where the element at index is.
    Position locate(qsizetype index) const
    {
        std::size_t group = 0;
        while (index >= m_Groups[group].count)
            index -= m_Groups[group++].count;
        const std::vector<std::vector<T>> &blocks = m_Groups[group].blocks;
        std::size_t block = 0;
        while (index >= static_cast<qsizetype>(blocks[block].size()))
            index -= static_cast<qsizetype>(blocks[block++].size());
        return {group, block, static_cast<std::size_t>(index)};
    }

    // Sorts the elements (stable) and stores them in blocks and groups filled
    // to three quarters, so that the first insertions split nothing.
    void sortAndStore(std::vector<T> elements)
    {
        // Elements the caller already put in order are only checked.
        const auto less = [this](const T &a, const T &b) { return m_Comparator(a, b) < 0; };
        if (!std::is_sorted(elements.begin(), elements.end(), less))
            std::stable_sort(elements.begin(), elements.end(), less);
        constexpr std::size_t blockFill = kBlockSize * 3 / 4;
        constexpr std::size_t groupFill = kGroupSize * 3 / 4;
        m_Groups.clear();
        m_Count = static_cast<qsizetype>(elements.size());
        for (std::size_t from = 0; from < elements.size(); from += blockFill) {
            if (m_Groups.empty() || m_Groups.back().blocks.size() == groupFill) {
                m_Groups.emplace_back();
                m_Groups.back().blocks.reserve(kGroupSize + 1);
                m_Groups.back().lasts.reserve(kGroupSize + 1);
            }
            const std::size_t to = std::min(elements.size(), from + blockFill);
            std::vector<T> block;
            block.reserve(kBlockSize + 1);
            block.assign(std::make_move_iterator(elements.begin() + static_cast<std::ptrdiff_t>(from)),
                         std::make_move_iterator(elements.begin() + static_cast<std::ptrdiff_t>(to)));
            m_Groups.back().lasts.push_back(block.back());
            m_Groups.back().blocks.push_back(std::move(block));
            m_Groups.back().count += static_cast<qsizetype>(to - from);
            refreshLast(m_Groups.size() - 1);
        }
    }

    QVariantList descriptions() const
    {
        QVariantList texts;
        texts.reserve(count());
        for (const T &object : *this)
            texts.append(KRDetail::describeObject(object));
        return texts;
    }

    // Non-empty groups, in order.
    std::vector<Group> m_Groups;
    qsizetype m_Count = 0;
    Comparator m_Comparator;
};

template <class T>
class KRMutableSortedArray : public KRSortedArray<T>
{
    using Base = KRSortedArray<T>;

public:
    using typename Base::Comparator;
    using Base::Base;
    KRMutableSortedArray(const Base &array) : Base(array) {}

    // Inserts object at its sorted position (after the elements that compare
    // the same as it) and returns that position.
    qsizetype addObject(T object) { return add(std::move(object), true); }
    // The same without counting the position (a sum over the groups, which
    // grows with the array).
    void insertObject(T object) { add(std::move(object), false); }
    // Removes the element indexOfObject() would find; false when there is
    // none. Counts no position.
    bool removeObject(const T &object)
    {
        const auto it = this->find(object);
        if (it == this->end())
            return false;
        removeAt({it.m_Group, it.m_Block, it.m_Offset});
        return true;
    }
    void removeObjectAtIndex(qsizetype index)
    {
        Q_ASSERT_X(index >= 0 && index < this->count(), "KRMutableSortedArray::removeObjectAtIndex", "index out of range");
        removeAt(this->locate(index));
    }
    void removeAllObjects()
    {
        this->m_Groups.clear();
        this->m_Count = 0;
    }
    // Stores the comparator and re-sorts every element with it.
    void setComparator(Comparator comparator)
    {
        this->m_Comparator = std::move(comparator);
        std::vector<T> elements;
        elements.reserve(static_cast<std::size_t>(this->count()));
        for (auto &group : this->m_Groups) {
            for (auto &block : group.blocks)
                elements.insert(elements.end(), std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
        }
        this->sortAndStore(std::move(elements));
    }

private:
    // withIndex: whether to count the position returned (else 0).
    qsizetype add(T object, bool withIndex)
    {
        auto &groups = this->m_Groups;
        if (groups.empty()) {
            groups.emplace_back();
            groups.back().blocks.emplace_back();
            groups.back().blocks.back().reserve(Base::kBlockSize + 1);
            groups.back().blocks.back().push_back(std::move(object));
            groups.back().count = 1;
            this->m_Count = 1;
            this->refreshLasts(0);
            return 0;
        }
        // The first group, then block, whose last element goes after object;
        // else the last one.
        const auto after = [&](const T &element) { return this->m_Comparator(object, element) < 0; };
        const auto groupIt = std::partition_point(groups.begin(), groups.end(),
                                                  [&](const typename Base::Group &group) { return !after(group.last); });
        const std::size_t group = groupIt == groups.end() ? groups.size() - 1 : static_cast<std::size_t>(groupIt - groups.begin());
        auto &blocks = groups[group].blocks;
        const auto &lasts = groups[group].lasts;
        const auto lastIt = std::partition_point(lasts.begin(), lasts.end(), [&](const T &last) { return !after(last); });
        const std::size_t block = lastIt == lasts.end() ? lasts.size() - 1 : static_cast<std::size_t>(lastIt - lasts.begin());
        std::vector<T> &elements = blocks[block];
        const auto at = std::partition_point(elements.begin(), elements.end(), [&](const T &element) { return !after(element); });
        const bool atEnd = at == elements.end();
        const qsizetype index = withIndex ? this->blockStart(group, block) + static_cast<qsizetype>(at - elements.begin()) : 0;
        if (elements.size() == elements.capacity()) {
            // A quarter more room, not twice as much: most blocks stop growing
            // where they are, and what they hold on to stays small.
            const std::size_t offset = static_cast<std::size_t>(at - elements.begin());
            elements.reserve(std::min<std::size_t>(Base::kBlockSize + 1, elements.size() + elements.size() / 4 + 16));
            elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(offset), std::move(object));
        } else {
            elements.insert(at, std::move(object));
        }
        ++groups[group].count;
        ++this->m_Count;
        if (elements.size() > Base::kBlockSize)
            splitBlock(group, block); // refreshes what it splits
        else if (atEnd)
            this->refreshBlockLast(group, block);
        return index;
    }
    void removeAt(const typename Base::Position &at)
    {
        auto &groups = this->m_Groups;
        auto &blocks = groups[at.group].blocks;
        auto &lasts = groups[at.group].lasts;
        std::vector<T> &elements = blocks[at.block];
        elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(at.offset));
        --groups[at.group].count;
        --this->m_Count;
        // Whether the group's last element may have changed.
        bool lastChanged = false;
        if (elements.empty()) {
            lastChanged = at.block + 1 == blocks.size();
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(at.block));
            lasts.erase(lasts.begin() + static_cast<std::ptrdiff_t>(at.block));
            if (blocks.empty()) {
                groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(at.group));
                return;
            }
        } else if (elements.size() < Base::kBlockSize / 4 && at.block + 1 < blocks.size()
                   && elements.size() + blocks[at.block + 1].size() <= Base::kBlockSize) {
            // Keep blocks from thinning out: merge with the next one.
            std::vector<T> &next = blocks[at.block + 1];
            elements.insert(elements.end(), std::make_move_iterator(next.begin()), std::make_move_iterator(next.end()));
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(at.block) + 1);
            lasts.erase(lasts.begin() + static_cast<std::ptrdiff_t>(at.block));
        } else if (at.offset == elements.size()) {
            lasts[at.block] = elements.back();
            lastChanged = at.block + 1 == blocks.size();
        }
        if (blocks.size() < Base::kGroupSize / 4 && at.group + 1 < groups.size()
            && blocks.size() + groups[at.group + 1].blocks.size() <= Base::kGroupSize) {
            // And groups: merge with the next one.
            auto &next = groups[at.group + 1];
            blocks.insert(blocks.end(), std::make_move_iterator(next.blocks.begin()), std::make_move_iterator(next.blocks.end()));
            lasts.insert(lasts.end(), std::make_move_iterator(next.lasts.begin()), std::make_move_iterator(next.lasts.end()));
            groups[at.group].count += next.count;
            groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(at.group) + 1);
            lastChanged = true;
        }
        if (lastChanged)
            this->refreshLast(at.group);
    }
    // A block over the limit splits in two halves within its group; a group
    // over the limit splits in two halves within the list of groups. Each
    // half keeps room for just its elements: where insertions go on (at one
    // end, in a list that grows in order) that half grows again, and the
    // other stays full rather than half empty.
    void splitBlock(std::size_t group, std::size_t block)
    {
        auto &groups = this->m_Groups;
        auto &blocks = groups[group].blocks;
        auto &lasts = groups[group].lasts;
        std::vector<T> &elements = blocks[block];
        const auto middle = elements.begin() + static_cast<std::ptrdiff_t>(elements.size() / 2);
        std::vector<T> upper(std::make_move_iterator(middle), std::make_move_iterator(elements.end()));
        elements.erase(middle, elements.end());
        elements.shrink_to_fit();
        lasts.insert(lasts.begin() + static_cast<std::ptrdiff_t>(block), elements.back());
        lasts[block + 1] = upper.back();
        blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(upper));
        if (blocks.size() <= Base::kGroupSize) {
            this->refreshLast(group);
            return;
        }
        typename Base::Group upperGroup;
        upperGroup.blocks.reserve(Base::kGroupSize + 1);
        upperGroup.lasts.reserve(Base::kGroupSize + 1);
        const std::size_t half = blocks.size() / 2;
        for (auto it = blocks.begin() + static_cast<std::ptrdiff_t>(half); it != blocks.end(); ++it)
            upperGroup.count += static_cast<qsizetype>(it->size());
        upperGroup.blocks.assign(std::make_move_iterator(blocks.begin() + static_cast<std::ptrdiff_t>(half)),
                                 std::make_move_iterator(blocks.end()));
        upperGroup.lasts.assign(std::make_move_iterator(lasts.begin() + static_cast<std::ptrdiff_t>(half)),
                                std::make_move_iterator(lasts.end()));
        blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(half), blocks.end());
        lasts.erase(lasts.begin() + static_cast<std::ptrdiff_t>(half), lasts.end());
        groups[group].count -= upperGroup.count;
        groups.insert(groups.begin() + static_cast<std::ptrdiff_t>(group) + 1, std::move(upperGroup));
        this->refreshLast(group);
        this->refreshLast(group + 1);
    }
};

template <class T>
KRMutableSortedArray<T> KRSortedArray<T>::mutableCopy() const
{
    return KRMutableSortedArray<T>(*this);
}
