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
// Cost, for n elements: insertion positions take O(log n) comparisons, and
// lookups as many plus the walk through the run; objectAtIndex() is O(log n); inserting or removing one element
// moves at most one block of elements (they are kept in blocks of at most
// 512) and updates O(log n) counters, so a million-record list stays cheap to
// fill even at its front.
//
// A value type: copying copies the elements (copy() and mutableCopy() say so
// explicitly). Not thread-safe.
#pragma once

#include "KR/core/KRIndexSet.h"
#include "KR/core/KRLog.h"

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
        const T &operator*() const { return (*m_Blocks)[m_Block][m_Offset]; }
        const T *operator->() const { return &**this; }
        const_iterator &operator++()
        {
            if (++m_Offset == (*m_Blocks)[m_Block].size()) {
                ++m_Block;
                m_Offset = 0;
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
            return m_Block == other.m_Block && m_Offset == other.m_Offset;
        }

    private:
        friend class KRSortedArray;
        const_iterator(const std::vector<std::vector<T>> *blocks, std::size_t block, std::size_t offset)
            : m_Blocks(blocks), m_Block(block), m_Offset(offset)
        {
        }
        const std::vector<std::vector<T>> *m_Blocks = nullptr;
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
        const auto [block, offset] = locate(index);
        return m_Blocks[block][offset];
    }
    const_iterator begin() const { return const_iterator(&m_Blocks, 0, 0); }
    const_iterator end() const { return const_iterator(&m_Blocks, m_Blocks.size(), 0); }
    // The elements in order.
    QList<T> toList() const { return QList<T>(begin(), end()); }

    // The position of the element equal to object among those comparing the
    // same as it, or KRNotFound.
    qsizetype indexOfObject(const T &object) const
    {
        // The first block whose last element does not go before object holds
        // the first element comparing the same, if there is one.
        const auto blockIt = std::partition_point(m_Blocks.begin(), m_Blocks.end(), [&](const std::vector<T> &block) {
            return m_Comparator(block.back(), object) < 0;
        });
        std::size_t block = static_cast<std::size_t>(blockIt - m_Blocks.begin());
        if (block == m_Blocks.size())
            return KRNotFound;
        const std::vector<T> &elements = m_Blocks[block];
        std::size_t offset = static_cast<std::size_t>(
            std::partition_point(elements.begin(), elements.end(),
                                 [&](const T &element) { return m_Comparator(element, object) < 0; }) -
            elements.begin());
        // Walk the run of elements comparing the same, across blocks.
        for (const_iterator it(&m_Blocks, block, offset); it != end(); ++it) {
            if (m_Comparator(*it, object) != 0)
                break;
            if (KRDetail::isEqualObject(*it, object))
                return blockStart(it.m_Block) + static_cast<qsizetype>(it.m_Offset);
        }
        return KRNotFound;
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
            for (auto chunk = m_Blocks.rbegin(); chunk != m_Blocks.rend() && !stop; ++chunk) {
                for (auto it = chunk->rbegin(); it != chunk->rend() && !stop; ++it)
                    block(*it, --index, stop);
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
    static constexpr std::size_t kBlockSize = 512;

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

    // Block sizes are summed in a Fenwick tree: m_Sizes[i] (1-based) holds
    // the sizes of the blocks i - lowbit(i) ... i - 1.
    static std::size_t lowbit(std::size_t i) { return i & (~i + 1); }

    // The number of elements in the blocks before block.
    qsizetype blockStart(std::size_t block) const
    {
        qsizetype sum = 0;
        for (std::size_t i = block; i > 0; i -= lowbit(i))
            sum += m_Sizes[i];
        return sum;
    }
    // The block holding the element at index, and its offset there.
    std::pair<std::size_t, std::size_t> locate(qsizetype index) const
    {
        std::size_t position = 0;
        qsizetype rest = index;
        std::size_t step = 1;
        while (step * 2 <= m_Blocks.size())
            step *= 2;
        for (; step > 0; step /= 2) {
            if (position + step <= m_Blocks.size() && m_Sizes[position + step] <= rest) {
                position += step;
                rest -= m_Sizes[position];
            }
        }
        return {position, static_cast<std::size_t>(rest)};
    }
    void resized(std::size_t block, qsizetype delta)
    {
        m_Count += delta;
        for (std::size_t i = block + 1; i < m_Sizes.size(); i += lowbit(i))
            m_Sizes[i] += delta;
    }
    // After blocks were split, merged or removed.
    void rebuildSizes()
    {
        m_Sizes.assign(m_Blocks.size() + 1, 0);
        m_Count = 0;
        for (std::size_t i = 1; i <= m_Blocks.size(); ++i) {
            const qsizetype size = static_cast<qsizetype>(m_Blocks[i - 1].size());
            m_Count += size;
            m_Sizes[i] += size;
            const std::size_t parent = i + lowbit(i);
            if (parent <= m_Blocks.size())
                m_Sizes[parent] += m_Sizes[i];
        }
    }

    // Sorts the elements (stable) and stores them in full blocks.
    void sortAndStore(std::vector<T> elements)
    {
        std::stable_sort(elements.begin(), elements.end(),
                         [this](const T &a, const T &b) { return m_Comparator(a, b) < 0; });
        m_Blocks.clear();
        for (std::size_t from = 0; from < elements.size(); from += kBlockSize) {
            const std::size_t to = std::min(elements.size(), from + kBlockSize);
            m_Blocks.emplace_back(std::make_move_iterator(elements.begin() + static_cast<std::ptrdiff_t>(from)),
                                  std::make_move_iterator(elements.begin() + static_cast<std::ptrdiff_t>(to)));
        }
        rebuildSizes();
    }

    QVariantList descriptions() const
    {
        QVariantList texts;
        texts.reserve(count());
        for (const T &object : *this)
            texts.append(KRDetail::describeObject(object));
        return texts;
    }

    // Non-empty blocks of at most kBlockSize elements, in order.
    std::vector<std::vector<T>> m_Blocks;
    std::vector<qsizetype> m_Sizes{0};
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
    qsizetype addObject(T object)
    {
        auto &blocks = this->m_Blocks;
        if (blocks.empty()) {
            blocks.emplace_back();
            blocks.back().reserve(Base::kBlockSize);
            blocks.back().push_back(std::move(object));
            this->rebuildSizes();
            return 0;
        }
        // The first block whose last element goes after object; else the last.
        const auto blockIt = std::partition_point(blocks.begin(), blocks.end(), [&](const std::vector<T> &block) {
            return this->m_Comparator(object, block.back()) >= 0;
        });
        const std::size_t block = blockIt == blocks.end() ? blocks.size() - 1 : static_cast<std::size_t>(blockIt - blocks.begin());
        std::vector<T> &elements = blocks[block];
        const auto at = std::partition_point(elements.begin(), elements.end(),
                                             [&](const T &element) { return this->m_Comparator(object, element) >= 0; });
        const qsizetype index = this->blockStart(block) + static_cast<qsizetype>(at - elements.begin());
        elements.insert(at, std::move(object));
        if (elements.size() > Base::kBlockSize) {
            std::vector<T> upper;
            upper.reserve(Base::kBlockSize);
            const auto middle = elements.begin() + static_cast<std::ptrdiff_t>(elements.size() / 2);
            upper.assign(std::make_move_iterator(middle), std::make_move_iterator(elements.end()));
            elements.erase(middle, elements.end());
            blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(upper));
            this->rebuildSizes();
        } else {
            this->resized(block, 1);
        }
        return index;
    }
    void removeObjectAtIndex(qsizetype index)
    {
        Q_ASSERT_X(index >= 0 && index < this->count(), "KRMutableSortedArray::removeObjectAtIndex", "index out of range");
        auto &blocks = this->m_Blocks;
        const auto [block, offset] = this->locate(index);
        std::vector<T> &elements = blocks[block];
        elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(offset));
        if (elements.empty()) {
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(block));
            this->rebuildSizes();
        } else if (elements.size() < Base::kBlockSize / 4 && block + 1 < blocks.size()
                   && elements.size() + blocks[block + 1].size() <= Base::kBlockSize) {
            // Keep blocks from thinning out: merge with the next one.
            std::vector<T> &next = blocks[block + 1];
            elements.insert(elements.end(), std::make_move_iterator(next.begin()), std::make_move_iterator(next.end()));
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(block) + 1);
            this->rebuildSizes();
        } else {
            this->resized(block, -1);
        }
    }
    void removeAllObjects()
    {
        this->m_Blocks.clear();
        this->rebuildSizes();
    }
    // Stores the comparator and re-sorts every element with it.
    void setComparator(Comparator comparator)
    {
        this->m_Comparator = std::move(comparator);
        std::vector<T> elements;
        elements.reserve(static_cast<std::size_t>(this->count()));
        for (auto &block : this->m_Blocks)
            elements.insert(elements.end(), std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
        this->sortAndStore(std::move(elements));
    }
};

template <class T>
KRMutableSortedArray<T> KRSortedArray<T>::mutableCopy() const
{
    return KRMutableSortedArray<T>(*this);
}
