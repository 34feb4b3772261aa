#pragma once

// One sample of an object tracking run: how the tracked line moved, turned
// and grew since the frame it was drawn on. A plain value.

#include <QMap>
#include <QMetaType>

struct TrackedTransform
{
    double x = 0.0;        // movement of the line's midpoint, canvas pixels
    double y = 0.0;
    double rotation = 0.0; // degrees in -180..180
    double scale = 1.0;    // length relative to the drawn line
    bool operator==(const TrackedTransform &) const = default;
};

// Samples by source time in seconds.
using TrackingResults = QMap<double, TrackedTransform>;

Q_DECLARE_METATYPE(TrackedTransform)
