/*
 * Stores indexes as runs that are sorted and never overlap or touch, with m_Count equal to the sum
 * of their lengths. Equality compares the runs directly, so each set must have just one such form.
 * Adding and removing first clip their range and then rewrite only the runs it meets. Lookups rest
 * on runAtOrAfter(), whose bisection depends on that order.
 */
#include "KR/core/KRIndexSet.h"

#include <QStringList>
#include <algorithm>

namespace {

// Clips [location, location + length) to [0, KRNotFound); false when nothing is left.
bool clip(qsizetype &location, qsizetype &length)
{
    // For example, (-2, 5) covers -2 to 2 and becomes (0, 3), while (-3, 3) ends at -1 and leaves
    // nothing.
    if (length <= 0 || location >= KRNotFound)
        return false;
    if (location < 0) {
        if (length <= -location)
            return false;
        length += location;
        location = 0;
    }
    // Compares by subtraction because location + length could overflow. Afterwards the end is at
    // most KRNotFound, so that value never becomes a member.
    if (length > KRNotFound - location)
        length = KRNotFound - location;
    return true;
}

} // namespace

KRIndexSet::const_iterator::const_iterator(const std::vector<Range> *runs, std::size_t run)
    : m_Runs(runs), m_Run(run)
{
    if (m_Run < m_Runs->size())
        m_Index = (*m_Runs)[m_Run].location;
}

KRIndexSet::const_iterator &KRIndexSet::const_iterator::operator++()
{
    // Leaving the last run sets the index to 0, the same state end() has, since equality compares
    // both run and index. The iterator reads the set's own vector, so changing the set during a
    // loop is not allowed.
    if (++m_Index >= (*m_Runs)[m_Run].end()) {
        ++m_Run;
        m_Index = m_Run < m_Runs->size() ? (*m_Runs)[m_Run].location : 0;
    }
    return *this;
}

KRIndexSet::KRIndexSet(qsizetype index)
{
    addIndex(index);
}

KRIndexSet::KRIndexSet(std::initializer_list<qsizetype> indexes)
{
    for (qsizetype index : indexes)
        addIndex(index);
}

KRIndexSet KRIndexSet::withRange(qsizetype location, qsizetype length)
{
    KRIndexSet set;
    set.addIndexesInRange(location, length);
    return set;
}

std::size_t KRIndexSet::runAtOrAfter(qsizetype index) const
{
    // Run ends ascend, so they can be bisected. With runs 2-4 and 8, index 4 gives 0, index 5
    // gives 1 and index 9 gives 2, the number of runs.
    const auto it = std::upper_bound(m_Runs.begin(), m_Runs.end(), index,
                                     [](qsizetype value, const Range &run) { return value < run.end(); });
    return static_cast<std::size_t>(it - m_Runs.begin());
}

bool KRIndexSet::contains(qsizetype index) const
{
    const std::size_t i = runAtOrAfter(index);
    return i < m_Runs.size() && m_Runs[i].location <= index;
}

bool KRIndexSet::containsIndexes(const KRIndexSet &other) const
{
    // Runs never touch, so a run of the other set must fit inside a single run here; two
    // neighbours cannot cover it together.
    for (const Range &run : other.m_Runs) {
        const std::size_t i = runAtOrAfter(run.location);
        if (i >= m_Runs.size() || m_Runs[i].location > run.location || m_Runs[i].end() < run.end())
            return false;
    }
    return true;
}

qsizetype KRIndexSet::firstIndex() const
{
    return m_Runs.empty() ? KRNotFound : m_Runs.front().location;
}

qsizetype KRIndexSet::lastIndex() const
{
    return m_Runs.empty() ? KRNotFound : m_Runs.back().end() - 1;
}

qsizetype KRIndexSet::indexGreaterThanIndex(qsizetype index) const
{
    // Keeps index + 1 from overflowing; no member can lie above this point.
    if (index >= KRNotFound - 1)
        return KRNotFound;
    const qsizetype next = std::max<qsizetype>(index + 1, 0);
    const std::size_t i = runAtOrAfter(next);
    if (i >= m_Runs.size())
        return KRNotFound;
    return std::max(m_Runs[i].location, next);
}

qsizetype KRIndexSet::indexLessThanIndex(qsizetype index) const
{
    if (index <= 0)
        return KRNotFound;
    // With runs 2-4 and 8, asking below 8 tries 7. The run found starts at 8, so the answer is the
    // last index of the run before it, 4. KRNotFound as input gives the last index of the set.
    const qsizetype previous = index - 1;
    std::size_t i = runAtOrAfter(previous);
    if (i < m_Runs.size() && m_Runs[i].location <= previous)
        return previous;
    if (i == 0)
        return KRNotFound;
    return m_Runs[i - 1].end() - 1;
}

void KRIndexSet::addIndexesInRange(qsizetype location, qsizetype length)
{
    if (!clip(location, length))
        return;
    qsizetype first = location;
    qsizetype end = location + length;
    // Runs that overlap or touch [first, end) merge with it.
    auto from = std::lower_bound(m_Runs.begin(), m_Runs.end(), first,
                                 [](const Range &run, qsizetype value) { return run.end() < value; });
    // Adding 5-7 to runs 2-4 and 8 gives first 5 and end 8. Run 2-4 ends at 5 and run 8 starts at
    // 8, so both touch and are absorbed into 2-8. The count goes from 4 to 0 and then to 7, so
    // overlaps are not counted twice.
    auto to = from;
    while (to != m_Runs.end() && to->location <= end) {
        m_Count -= to->length;
        first = std::min(first, to->location);
        end = std::max(end, to->end());
        ++to;
    }
    const Range merged{first, end - first};
    m_Count += merged.length;
    if (from == to) {
        m_Runs.insert(from, merged);
    } else {
        *from = merged;
        m_Runs.erase(from + 1, to);
    }
}

void KRIndexSet::addIndexes(const KRIndexSet &other)
{
    for (const Range &run : other.m_Runs)
        addIndexesInRange(run.location, run.length);
}

void KRIndexSet::removeIndexesInRange(qsizetype location, qsizetype length)
{
    if (!clip(location, length))
        return;
    const qsizetype end = location + length;
    std::size_t i = runAtOrAfter(location);
    // Pieces are collected apart so that the scan does not alter the vector it reads. Removing 4-5
    // from run 2-8 keeps 2-3 and 6-8: the count drops by 7 and regains 2 and 3.
    std::vector<Range> kept;
    std::size_t j = i;
    while (j < m_Runs.size() && m_Runs[j].location < end) {
        const Range run = m_Runs[j];
        m_Count -= run.length;
        if (run.location < location)
            kept.push_back({run.location, location - run.location});
        if (run.end() > end)
            kept.push_back({end, run.end() - end});
        ++j;
    }
    for (const Range &run : kept)
        m_Count += run.length;
    // The pieces go in where the old runs came out, which keeps the order.
    m_Runs.erase(m_Runs.begin() + static_cast<std::ptrdiff_t>(i), m_Runs.begin() + static_cast<std::ptrdiff_t>(j));
    m_Runs.insert(m_Runs.begin() + static_cast<std::ptrdiff_t>(i), kept.begin(), kept.end());
}

void KRIndexSet::removeIndexes(const KRIndexSet &other)
{
    for (const Range &run : other.m_Runs)
        removeIndexesInRange(run.location, run.length);
}

void KRIndexSet::removeAllIndexes()
{
    m_Runs.clear();
    m_Count = 0;
}

void KRIndexSet::shiftIndexesStartingAtIndex(qsizetype index, qsizetype delta)
{
    // Shifting {1, 4, 6} from 5 by -2 gives a kept end of 3: 1 stays, 4 is dropped and 6 becomes
    // 4.
    const qsizetype keptEnd = delta < 0 ? index + delta : index; // indexes below it stay
    KRIndexSet shifted;
    for (const Range &run : m_Runs) {
        const qsizetype stayEnd = std::min(run.end(), keptEnd);
        if (stayEnd > run.location)
            shifted.addIndexesInRange(run.location, stayEnd - run.location);
        // A run that straddles the index is split: 2-6 shifted from 4 by 3 becomes 2-3 and 7-9.
        // Adding through addIndexesInRange() joins parts that come to touch and drops those moved
        // below zero.
        const qsizetype moveStart = std::max(run.location, index);
        if (run.end() > moveStart)
            shifted.addIndexesInRange(moveStart + delta, run.end() - moveStart);
    }
    *this = std::move(shifted);
}

QList<qsizetype> KRIndexSet::toList() const
{
    // Expands every run, so the cost grows with the number of indexes and not of runs.
    QList<qsizetype> list;
    list.reserve(m_Count);
    for (qsizetype index : *this)
        list.append(index);
    return list;
}

QString KRIndexSet::description() const
{
    // An empty set gives "()".
    QStringList parts;
    for (const Range &run : m_Runs) {
        if (run.length == 1)
            parts << QString::number(run.location);
        else
            parts << QStringLiteral("%1-%2").arg(run.location).arg(run.end() - 1);
    }
    return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}
