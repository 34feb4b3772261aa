#pragma once

// Where a layer's picture lands on the canvas: the one placement that the
// GPU and the software compositor both draw by. Pure geometry; samples and
// draws nothing.

#include <QSizeF>
#include <QTransform>

#include <optional>

struct RenderLayer;

namespace LayerPlacement
{

// A picture of frameW x frameH fitted into the canvas keeping its aspect, in
// whole canvas pixels along the side it does not fill.
QSizeF fittedSize(int frameW, int frameH, double canvasW, double canvasH);

// A layer's corner pin as a projective map of its quad (-1..1 on both
// axes, before the fitted half-size scale) onto the pinned corners of a
// fitted picture fitW x fitH; none when the pin is off or degenerate.
std::optional<QTransform> cornerPin(const RenderLayer &layer, double fitW, double fitH);

// The map from the layer's quad (-1 to 1 on both axes, y down) to canvas
// pixels (y down): the corner pin, then the fitted half size, the layer's
// scale, rotation, tracker and position. Projective when a corner pin is on.
QTransform canvasPlacement(const RenderLayer &layer, double canvasW, double canvasH);

} // namespace LayerPlacement
