// The transport's "later turn": performAfterDelay(0) in the common modes.
#pragma once

#include "KR/core/KRPerform.h"

inline void KRIOPerformLater(KRBlock block)
{
    static const QStringList modes = KRRunLoopCommonModes();
    performAfterDelay(0, modes, std::move(block));
}
