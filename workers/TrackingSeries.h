#pragma once

// The pure steps of object tracking around the tracker itself: the search box
// of a point, and the smoothing and thinning of the tracked time series.

#include <QPointF>
#include <QRect>

#include <utility>
#include <vector>

namespace TrackingSeries {

// (time in seconds, value)
using Series = std::vector<std::pair<double, double>>;

// The 64-pixel box around a point, clipped to a frame of the given size; the
// empty box (0, 0, 0, 0) when nothing of it lies inside.
QRect makeTrackingRect(QPointF point, int frameWidth, int frameHeight);

// Each value becomes the mean of the values up to `radius` places either side,
// clipped to the series.
Series smoothSeries(const Series &series, int radius);

// Ramer-Douglas-Peucker with time on the horizontal axis: keeps the points
// that lie further than `epsilon` from the chord of their span.
Series simplifyPolyline(double epsilon, const Series &series);

} // namespace TrackingSeries
