#include "engine/LargeAllocations.h"

#include <cstdlib> // defines __GLIBC__ with the C library's own headers
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace LargeAllocations {

void mapEachOnItsOwn()
{
#if defined(__GLIBC__)
    // A fixed threshold also stops glibc from raising it after the first
    // freed mapping, which sends every later block of that size to a heap.
    // That fixes the trim threshold too: kept high, so that the working
    // memory of smaller allocations (a tracker's update) is not handed back
    // and faulted in again each time.
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
    });
#endif
}

} // namespace LargeAllocations
