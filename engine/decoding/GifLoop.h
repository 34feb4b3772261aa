#pragma once

// How an animated GIF plays on the timeline, shared by the preview's decoder
// and the export's frame source: every picture decoded once, then shown in a
// loop over the file's length at the stream's average rate. Knows no codec.

#include <cstddef>

namespace GifLoop {

// The rate the pictures follow each other at: the stream's average frame
// rate, 30 when that is not a positive number.
double pictureRate(double averageFrameRate);

// The index of the picture shown at media time `time`, of `count` pictures at
// `rate` a second in a loop of `length` seconds (0: no known length, the
// first picture), limited to the pictures there are.
std::size_t pictureAt(double time, double length, double rate, std::size_t count);

} // namespace GifLoop
