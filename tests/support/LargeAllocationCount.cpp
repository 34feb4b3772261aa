/*
 * Puts counting versions of the C library's allocation functions in front of its own __libc_ ones.
 * start() and stop() switch the counting, and the shared state is atomic because several threads
 * may allocate at once.
 */
#include "tests/support/LargeAllocationCount.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> countFrom{0};
std::atomic<long> largeAllocations{0};

// Runs inside malloc, so it must not allocate; it touches only atomics.
void note(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed) && size >= countFrom.load(std::memory_order_relaxed))
        largeAllocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

namespace LargeAllocationCount {

void start(std::size_t bytes)
{
    countFrom = bytes;
    largeAllocations = 0;
    // Switched on last, once the threshold and the zeroed total are set.
    counting = true;
}

long stop()
{
    counting = false;
    return largeAllocations;
}

} // namespace LargeAllocationCount

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);

void *malloc(std::size_t size) noexcept
{
    note(size);
    return __libc_malloc(size);
}

void *memalign(std::size_t alignment, std::size_t size) noexcept
{
    note(size);
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    note(size);
    // Goes straight to the library, not through memalign() above, so that one request counts once.
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, std::size_t alignment, std::size_t size) noexcept
{
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    // A refused alignment has already returned and is not counted.
    note(size);
    void *p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}
