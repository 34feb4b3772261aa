#pragma once

// How many requests of what the user looks at (thumbnails and waveforms of
// the clips and bin tiles in view) the queue workers of the process hold,
// queued or under way. Long jobs of the rest look at it between their chunks
// and wait while another worker holds any, so that they leave the cores to
// it. Counts only; decides nothing.

namespace WorkInView {

// Any thread.
void add(int requests);
int pending();

} // namespace WorkInView
