// KRGrowAhead: staggers the growth of hash tables that hold the same records.
//
//   KRGrowAhead(m_Registry, threats.size(), KRGrowAheadRegistry);
//   for (...) m_Registry.insert(...);
//
// The registries, their views and their followers each keep a table of the
// same n records; left alone they all double at the same n, in one turn of
// the loop, and a turn that rehashes them all is a long one. A table given a
// stage doubles once it is filled to that stage's share of its capacity
// (before the batch to come is inserted), so tables of different stages
// double in different turns: at 0.55, 0.62, ... of the same capacity, and the
// unstaged at the full one.
#pragma once

#include <QtGlobal>

enum KRGrowAheadStage : int {
    KRGrowAheadRegistry = 55,      // the registry of every threat
    KRGrowAheadScanRegistry = 62,  // the current scan's registry
    KRGrowAheadView = 70,          // a view's members
    KRGrowAheadNews = 78,          // the news rule's stamps
    KRGrowAheadFollower = 86,      // a scan's statistic
    KRGrowAheadQueue = 94,         // a notification queue
};

template <class Table>
void KRGrowAhead(Table &table, qsizetype adding, KRGrowAheadStage stage)
{
    const qsizetype capacity = table.capacity();
    // Small tables grow cheaply where they are.
    if (capacity < 4096)
        return;
    // One more than the capacity: the next size up, as a table's own
    // growth takes it (twice the buckets).
    if ((table.size() + adding) * 100 > capacity * qsizetype(stage))
        table.reserve(capacity + 1);
}
