// KRIndexSet: a set of non-negative indexes kept as sorted, disjoint runs, so
// that "every row" of a million-row list is one run, not a million entries.
// Used for selections and for the positions of records in sorted lists.
//
//   KRIndexSet rows = KRIndexSet::withRange(2, 4);  // 2, 3, 4, 5
//   rows.removeIndex(3);                            // 2, 4, 5
//   for (qsizetype i : rows) { ... }                // ascending
//
// A value type; not thread-safe. Lookups bisect the runs. KRNotFound stands for
// "no index" in results and is never a member.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <vector>

// The not-found index: the largest signed 64-bit value.
inline constexpr qsizetype KRNotFound = std::numeric_limits<qsizetype>::max();

class KRIndexSet
{
public:
    // A run of consecutive indexes: location, location + 1, ..., location + length - 1.
    struct Range
    {
        qsizetype location = 0;
        qsizetype length = 0;
        qsizetype end() const { return location + length; } // one past the last index
        bool operator==(const Range &) const = default;
    };

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = qsizetype;
        using difference_type = std::ptrdiff_t;
        using pointer = const qsizetype *;
        using reference = qsizetype;

        const_iterator() = default;
        qsizetype operator*() const { return m_Index; }
        const_iterator &operator++();
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator &other) const { return m_Run == other.m_Run && m_Index == other.m_Index; }

    private:
        friend class KRIndexSet;
        const_iterator(const std::vector<Range> *runs, std::size_t run);
        const std::vector<Range> *m_Runs = nullptr;
        std::size_t m_Run = 0;
        qsizetype m_Index = 0;
    };

    KRIndexSet() = default;
    explicit KRIndexSet(qsizetype index);
    KRIndexSet(std::initializer_list<qsizetype> indexes);
    // The indexes location ... location + length - 1.
    static KRIndexSet withRange(qsizetype location, qsizetype length);

    qsizetype count() const { return m_Count; }
    bool isEmpty() const { return m_Count == 0; }
    bool contains(qsizetype index) const;
    bool containsIndexes(const KRIndexSet &other) const;
    // KRNotFound when there is none.
    qsizetype firstIndex() const;
    qsizetype lastIndex() const;
    qsizetype indexGreaterThanIndex(qsizetype index) const;
    qsizetype indexLessThanIndex(qsizetype index) const;

    // Out-of-range input (negative indexes, KRNotFound) is ignored.
    void addIndex(qsizetype index) { addIndexesInRange(index, 1); }
    void addIndexesInRange(qsizetype location, qsizetype length);
    void addIndexes(const KRIndexSet &other);
    void removeIndex(qsizetype index) { removeIndexesInRange(index, 1); }
    void removeIndexesInRange(qsizetype location, qsizetype length);
    void removeIndexes(const KRIndexSet &other);
    void removeAllIndexes();
    // Moves the indexes from `index` on by `delta`; moving down drops the
    // indexes they land on (those in [index + delta, index)).
    void shiftIndexesStartingAtIndex(qsizetype index, qsizetype delta);

    // The runs, ascending, neither overlapping nor touching.
    const std::vector<Range> &ranges() const { return m_Runs; }
    QList<qsizetype> toList() const;
    // "(1-3, 7)" for logs.
    QString description() const;

    const_iterator begin() const { return const_iterator(&m_Runs, 0); }
    const_iterator end() const { return const_iterator(&m_Runs, m_Runs.size()); }

    bool operator==(const KRIndexSet &other) const { return m_Runs == other.m_Runs; }

private:
    // Index of the first run whose end is past index (the run holding index,
    // or the first run after it).
    std::size_t runAtOrAfter(qsizetype index) const;

    std::vector<Range> m_Runs;
    qsizetype m_Count = 0;
};
