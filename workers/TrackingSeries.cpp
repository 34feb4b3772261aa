/*
 * Prepares and cleans up tracking data with functions that keep no state. Smoothing and thinning
 * take a series and return a new one, so they can be chained; both rely on the samples being in
 * time order. Thinning recurses over index spans of one unchanged input and appends to a shared
 * output.
 */
#include "workers/TrackingSeries.h"

#include <algorithm>
#include <cmath>

namespace TrackingSeries {

QRect makeTrackingRect(QPointF point, int frameWidth, int frameHeight)
{
    // The casts drop the fraction towards zero. In a 640 by 480 frame, the point (10, 100) gives a
    // box from x = -22, which the clipping cuts to x = 0 and width 42.
    const QRect box(int(point.x() - 32.0), int(point.y() - 32.0), 64, 64);
    const QRect clipped = box.intersected(QRect(0, 0, frameWidth, frameHeight));
    return clipped.isEmpty() ? QRect(0, 0, 0, 0) : clipped;
}

Series smoothSeries(const Series &series, int radius)
{
    // Means are read from the input and written to this copy, so values already smoothed don't
    // feed into later ones.
    Series out = series;
    const int n = int(series.size());
    for (int i = 0; i < n; ++i) {
        const int from = std::max(0, i - radius);
        const int to = std::min(n - 1, i + radius);
        double sum = 0.0;
        for (int j = from; j <= to; ++j)
            sum += series[size_t(j)].second;
        out[size_t(i)].second = sum / (to - from + 1);
    }
    return out;
}

namespace {

void simplifySpan(double epsilon, const Series &series, size_t first, size_t last, Series &out)
{
    const double dx = series[last].first - series[first].first;
    const double dy = series[last].second - series[first].second;
    const double length = std::hypot(dx, dy);
    // When both ends coincide the direction stays zero, and the distance below becomes the plain
    // distance from the first point.
    const double ux = length > 0.0 ? dx / length : dx;
    const double uy = length > 0.0 ? dy / length : dy;
    // Without inner points this stays at -1, which no epsilon of zero or more lies below, so the
    // recursion ends.
    double largest = -1.0;
    size_t split = first;
    for (size_t i = first + 1; i < last; ++i) {
        const double ox = series[i].first - series[first].first;
        const double oy = series[i].second - series[first].second;
        const double along = ox * ux + oy * uy;
        const double distance = std::hypot(ox - along * ux, oy - along * uy);
        if (distance > largest) {
            largest = distance;
            split = i;
        }
    }
    if (largest > epsilon) {
        simplifySpan(epsilon, series, first, split, out);
        out.pop_back(); // the split point comes again at the start of the second half
        simplifySpan(epsilon, series, split, last, out);
    } else {
        out.push_back(series[first]);
        out.push_back(series[last]);
    }
}

} // namespace

Series simplifyPolyline(double epsilon, const Series &series)
{
    if (series.size() < 2)
        return series;
    Series out;
    simplifySpan(epsilon, series, 0, series.size() - 1, out);
    return out;
}

} // namespace TrackingSeries
