// KRFreeMemory: gives the heap's free pages back to the system (glibc's
// malloc_trim over every arena) once a burst of allocations has ended: the
// program's start, the own notification windows drawn and closed. Later
// allocations take pages again as they need them. Where the C library has
// no such call, nothing happens.
//
//   KR::releaseFreeMemory();
#pragma once

namespace KR {

void releaseFreeMemory();

} // namespace KR
