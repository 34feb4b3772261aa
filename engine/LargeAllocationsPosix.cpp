#include "engine/LargeAllocations.h"

#include <atomic>
#include <cstdlib> // defines __GLIBC__ with the C library's own headers
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace LargeAllocations {

namespace {

#if defined(__GLIBC__)
constexpr int mappingThreshold = 1 << 20;
std::once_flag once;
std::atomic<bool> applied{false};
#endif

} // namespace

void mapEachOnItsOwn()
{
#if defined(__GLIBC__)
    // A fixed threshold also stops glibc from raising it after the first
    // freed mapping, which sends every later block of that size to a heap.
    // That fixes the trim threshold too: kept high, so that the working
    // memory of smaller allocations (a tracker's update) is not handed back
    // and faulted in again each time.
    std::call_once(once, [] {
        applied = mallopt(M_MMAP_THRESHOLD, mappingThreshold) == 1;
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
    });
#endif
}

bool freshlyMapped(std::size_t bytes)
{
#if defined(__GLIBC__)
    return applied && bytes >= std::size_t(mappingThreshold);
#else
    (void)bytes;
    return false;
#endif
}

} // namespace LargeAllocations
