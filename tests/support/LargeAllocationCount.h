#pragma once

// Counts the process's large allocations, every thread's, for tests of
// buffers that must be reused rather than made anew: compile
// tests/support/LargeAllocationCount.cpp into the test, which forwards the C library's
// allocation functions to its own after counting.

#include <cstddef>

namespace LargeAllocationCount {

// Counts from now on every allocation of at least `bytes`, from zero.
void start(std::size_t bytes);
// Stops counting; the allocations counted since start().
long stop();

} // namespace LargeAllocationCount
