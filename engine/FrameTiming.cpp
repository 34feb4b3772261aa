/*
 * `shows` tests both ends of a frame's turn with `after`, so neighbouring turns meet without gap
 * or overlap.
 */
#include "engine/FrameTiming.h"

#include <cmath>

namespace FrameTiming {

double lead(double fps)
{
    // At 25 fps this is 0.018 s; a zero, negative or NaN rate counts as 30.
    return 0.45 / (fps > 0 ? fps : 30.0);
}

bool after(double pts, double time, double fps)
{
    return pts - lead(fps) > time;
}

bool shows(double pts, double nextPts, double time, double fps)
{
    const double next = std::isnan(nextPts) ? pts + 1.0 / (fps > 0 ? fps : 30.0) : nextPts;
    return !after(pts, time, fps) && after(next, time, fps);
}

} // namespace FrameTiming
