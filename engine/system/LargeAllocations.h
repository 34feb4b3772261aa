#pragma once

// Large blocks (pictures, codec buffers) and the system's memory.

#include <cstddef>

namespace LargeAllocations {

// How the C library places large blocks: each in a mapping of its own,
// handed back to the system when freed, rather than in the heaps of the many
// decode threads, which a churn of such blocks grows and fragments without
// returning memory. Called once before decoding starts; does nothing where
// the C library has no such setting.
void mapEachOnItsOwn();

// Hands back to the system the memory the C library's heaps keep free: each
// thread's heap keeps up to the trim threshold set above, and a long job
// (an export: its decoding, encoding and sound threads and the encoder's
// own) leaves that much behind in each heap it used. Called when such a job
// ends, on its thread; takes a moment for large heaps.
void handBackFreeMemory();

// A block for a picture that is written whole at once, its pages made
// present in one go rather than one fault at a time as it is first written.
// Aligned to a page; null when the system has no memory for it. Handed back
// with freeBlock and the same size.
void *allocateBlock(std::size_t bytes);
void freeBlock(void *block, std::size_t bytes);

} // namespace LargeAllocations
