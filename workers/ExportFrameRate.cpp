/*
 * Turns a decimal frame rate into a whole-number fraction, and a length in seconds into a frame
 * count at that fraction.
 */
#include "workers/ExportFrameRate.h"

#include <cmath>
#include <initializer_list>
#include <numeric>

ExportFrameRate ExportFrameRate::fromFps(double fps)
{
    // The negated test also catches NaN; the upper limit keeps the thousandths below within int.
    if (!(fps >= 1.0) || fps > 100000.0)
        return {30, 1};
    struct Ntsc { double typed; int num; };
    for (const Ntsc &rate : {Ntsc{23.976, 24000}, Ntsc{29.97, 30000}, Ntsc{59.94, 60000}})
        if (std::abs(fps - rate.typed) <= 0.001)
            return {rate.num, 1001};
    const int thousandths = int(std::lround(fps * 1000.0));
    // For 12.5 fps, 12500 and 1000 share 500, giving 25/2.
    const int divisor = std::gcd(thousandths, 1000);
    return {thousandths / divisor, 1000 / divisor};
}

std::int64_t ExportFrameRate::frameCount(double seconds) const
{
    // A hair below whole counts stays whole: 10 s at 30 fps is 300 frames.
    return std::int64_t(std::ceil(seconds * num / den - 1e-9));
}
