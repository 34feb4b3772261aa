#include "engine/system/LargeAllocations.h"

#include <cstdlib> // defines __GLIBC__ with the C library's own headers
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>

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

void handBackFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void *allocateBlock(std::size_t bytes)
{
    // A new anonymous page costs a fault when first written; populating
    // the mapping makes them all present in one call, for about half the cost.
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(MAP_POPULATE)
    flags |= MAP_POPULATE;
#endif
    void *block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void freeBlock(void *block, std::size_t bytes)
{
    if (block)
        munmap(block, bytes);
}

} // namespace LargeAllocations
