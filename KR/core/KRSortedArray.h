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
    using const_iterator = typename std::vector<T>::const_iterator;

    // Empty, ordered by address (higher addresses first).
    KRSortedArray()
        requires KRDetail::PointerLike<T>
        : m_Comparator(addressComparator())
    {
    }
    explicit KRSortedArray(Comparator comparator) : m_Comparator(std::move(comparator)) {}
    // A copy of the elements, sorted with the comparator (stable).
    template <class Range>
    KRSortedArray(const Range &array, Comparator comparator)
        : m_Array(std::begin(array), std::end(array)), m_Comparator(std::move(comparator))
    {
        sortArray();
    }

    virtual ~KRSortedArray() = default;
    KRSortedArray(const KRSortedArray &) = default;
    KRSortedArray(KRSortedArray &&) noexcept = default;
    KRSortedArray &operator=(const KRSortedArray &) = default;
    KRSortedArray &operator=(KRSortedArray &&) noexcept = default;

    const Comparator &comparator() const { return m_Comparator; }
    qsizetype count() const { return static_cast<qsizetype>(m_Array.size()); }
    bool isEmpty() const { return m_Array.empty(); }
    const T &objectAtIndex(qsizetype index) const
    {
        Q_ASSERT_X(index >= 0 && index < count(), "KRSortedArray::objectAtIndex", "index out of range");
        return m_Array[static_cast<std::size_t>(index)];
    }
    const std::vector<T> &array() const { return m_Array; }
    const_iterator begin() const { return m_Array.begin(); }
    const_iterator end() const { return m_Array.end(); }

    // The position of the element equal to object among those comparing the
    // same as it, or KRNotFound.
    qsizetype indexOfObject(const T &object) const
    {
        auto it = std::lower_bound(m_Array.begin(), m_Array.end(), object,
                                   [this](const T &element, const T &value) { return m_Comparator(element, value) < 0; });
        for (; it != m_Array.end() && m_Comparator(*it, object) == 0; ++it) {
            if (KRDetail::isEqualObject(*it, object))
                return static_cast<qsizetype>(it - m_Array.begin());
        }
        return KRNotFound;
    }
    bool containsObject(const T &object) const { return indexOfObject(object) != KRNotFound; }

    KRSortedArray copy() const { return KRSortedArray(m_Array, m_Comparator, AlreadySorted{}); }
    KRMutableSortedArray<T> mutableCopy() const;

    void enumerateObjects(const Block &block) const { enumerateObjects(KREnumerationNone, block); }
    void enumerateObjects(unsigned options, const Block &block) const
    {
        const qsizetype n = count();
        bool stop = false;
        if (options & KREnumerationReverse) {
            for (qsizetype i = n - 1; i >= 0 && !stop; --i)
                block(m_Array[static_cast<std::size_t>(i)], i, stop);
        } else {
            for (qsizetype i = 0; i < n && !stop; ++i)
                block(m_Array[static_cast<std::size_t>(i)], i, stop);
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
                block(m_Array[static_cast<std::size_t>(i)], i, stop);
        } else {
            for (auto it = indexes.begin(); it != indexes.end() && !stop; ++it)
                block(m_Array[static_cast<std::size_t>(*it)], *it, stop);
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
            objects.insert(m_Array[static_cast<std::size_t>(index)]);
        return objects;
    }

    // The log text of the elements, as for an array.
    QString description() const { return KRLogDescription(descriptions()); }
    QString logDescription(const QString &prefix = {}) const
    {
        return KRLogDescriptionWithPrefix(descriptions(), prefix);
    }

protected:
    struct AlreadySorted {};
    KRSortedArray(std::vector<T> array, Comparator comparator, AlreadySorted)
        : m_Array(std::move(array)), m_Comparator(std::move(comparator))
    {
    }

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

    void sortArray()
    {
        std::stable_sort(m_Array.begin(), m_Array.end(),
                         [this](const T &a, const T &b) { return m_Comparator(a, b) < 0; });
    }

    QVariantList descriptions() const
    {
        QVariantList texts;
        texts.reserve(count());
        for (const T &object : m_Array)
            texts.append(KRDetail::describeObject(object));
        return texts;
    }

    std::vector<T> m_Array;
    Comparator m_Comparator;
};

template <class T>
class KRMutableSortedArray : public KRSortedArray<T>
{
    using Base = KRSortedArray<T>;

public:
    using typename Base::Comparator;
    using Base::Base;

    // Inserts object at its sorted position (after the elements that compare
    // the same as it) and returns that position.
    qsizetype addObject(T object)
    {
        auto it = std::upper_bound(this->m_Array.begin(), this->m_Array.end(), object,
                                   [this](const T &value, const T &element) { return this->m_Comparator(value, element) < 0; });
        const qsizetype index = static_cast<qsizetype>(it - this->m_Array.begin());
        this->m_Array.insert(it, std::move(object));
        return index;
    }
    void removeObjectAtIndex(qsizetype index)
    {
        Q_ASSERT_X(index >= 0 && index < this->count(), "KRMutableSortedArray::removeObjectAtIndex", "index out of range");
        this->m_Array.erase(this->m_Array.begin() + static_cast<std::ptrdiff_t>(index));
    }
    void removeAllObjects() { this->m_Array.clear(); }
    // Stores the comparator and re-sorts every element with it.
    void setComparator(Comparator comparator)
    {
        this->m_Comparator = std::move(comparator);
        this->sortArray();
    }

private:
    friend class KRSortedArray<T>;
    KRMutableSortedArray(std::vector<T> array, Comparator comparator, typename Base::AlreadySorted tag)
        : Base(std::move(array), std::move(comparator), tag)
    {
    }
};

template <class T>
KRMutableSortedArray<T> KRSortedArray<T>::mutableCopy() const
{
    return KRMutableSortedArray<T>(m_Array, m_Comparator, AlreadySorted{});
}
