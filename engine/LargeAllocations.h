#pragma once

// How the C library places large blocks (pictures, codec buffers): each in a
// mapping of its own, handed back to the system when freed, rather than in
// the heaps of the many decode threads, which a churn of such blocks grows
// and fragments without returning memory. Called once before decoding starts;
// does nothing where the C library has no such setting.

namespace LargeAllocations {

void mapEachOnItsOwn();

} // namespace LargeAllocations
