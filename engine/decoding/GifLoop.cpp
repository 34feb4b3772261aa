/*
 * Finds the looping picture for a media time by wrapping the time into the loop and scaling it by
 * the rate.
 */
#include "engine/decoding/GifLoop.h"

#include <algorithm>
#include <cmath>

namespace GifLoop {

double pictureRate(double averageFrameRate)
{
    return (std::isnan(averageFrameRate) || averageFrameRate <= 0) ? 30.0 : averageFrameRate;
}

std::size_t pictureAt(double time, double length, double rate, std::size_t count)
{
    if (count == 0)
        return 0;
    double m = length > 0 ? std::fmod(time, length) : 0.0;
    // fmod keeps the sign of `time`, so a negative remainder moves up by one loop.
    if (m < 0)
        m += length;
    // With 4 pictures at 10 a second in a 0.4 s loop, time 0.95 wraps to 0.15 and gives index 1.
    return std::size_t(std::clamp(long(m * rate), 0L, long(count) - 1));
}

} // namespace GifLoop
