#pragma once

// The process's peak resident memory, which a test can reset before the
// stretch it measures.

namespace PeakMemory {

// Starts a new peak at the current resident size; false when not possible.
bool reset();
// Peak resident bytes since the last reset (or the start); -1 when unknown.
long long peakBytes();

} // namespace PeakMemory
