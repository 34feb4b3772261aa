#pragma once

// The motion of tr_square.mp4 (640x360, 30 fps): a 120x120 textured square
// with its top-left corner at (100 + 80 t, 120 + 20 t).

#include <QPointF>

#include <algorithm>

namespace MovingSquare {

inline QPointF centre(double t)
{
    return {160.0 + 80.0 * t, 180.0 + 20.0 * t};
}

// The centre as the tracker reports it over frames sampled every 1/30 s
// from `start` to `end`: the mean over the five samples either side,
// clipped to the range, as the tracker smooths.
inline QPointF smoothedCentre(double t, double start, double end)
{
    const int last = int((end - start) * 30.0 + 1e-9);
    const int i = std::clamp(int(std::lround((t - start) * 30.0)), 0, last);
    QPointF sum;
    int count = 0;
    for (int j = std::max(0, i - 5); j <= std::min(last, i + 5); ++j, ++count)
        sum += centre(start + j / 30.0);
    return sum / count;
}

} // namespace MovingSquare
