// Index-set construction from two ends and clipping to a last index.
#pragma once

#include "KR/core/KRIndexSet.h"

namespace KR {

// Every index from the smaller to the larger of a and b, both included.
KRIndexSet indexSetWithRangeFromIndex(qsizetype a, qsizetype b);

// Removes every index greater than limit; with KRNotFound, removes every index.
void limitIndexesTo(KRIndexSet &indexes, qsizetype limit);

} // namespace KR
