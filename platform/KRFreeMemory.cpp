#include "platform/KRFreeMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace KR {

void releaseFreeMemory()
{
#if defined(__GLIBC__)
    // 0: keep no padding at the top of the heap.
    malloc_trim(0);
#endif
}

} // namespace KR
