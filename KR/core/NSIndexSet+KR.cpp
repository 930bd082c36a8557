/*
 * Builds and trims index sets whose members stay between 0 and KRNotFound - 1.
 */
#include "KR/core/NSIndexSet+KR.h"

#include <algorithm>

namespace KR {

KRIndexSet indexSetWithRangeFromIndex(qsizetype a, qsizetype b)
{
    // Negative indexes and KRNotFound are never members.
    const qsizetype first = std::max<qsizetype>(std::min(a, b), 0);
    const qsizetype last = std::min(std::max(a, b), KRNotFound - 1);
    // Two negative ends, such as -5 and -2, give first 0 and last -2, hence an empty set.
    if (last < first)
        return {};
    return KRIndexSet::withRange(first, last - first + 1);
}

void limitIndexesTo(KRIndexSet &indexes, qsizetype limit)
{
    if (limit == KRNotFound) {
        indexes.removeAllIndexes();
        return;
    }
    // From here the removed range holds at least one index, KRNotFound - 1.
    if (limit < KRNotFound - 1)
        indexes.removeIndexesInRange(limit + 1, KRNotFound - (limit + 1));
}

} // namespace KR
