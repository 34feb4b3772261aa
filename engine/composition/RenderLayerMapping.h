#pragma once

// Turns a clip's effect list into the effect records and corner pin of its
// preview layer, and keeps every value of a layer within what the
// compositors draw exactly (RenderLayerMapping::Bounds). Masks, placement and
// the picture itself are set elsewhere, through `bounded`.

#include "engine/composition/RenderLayer.h"

#include <QImage>

#include <array>
#include <functional>
#include <memory>

struct Clip;

namespace RenderLayerMapping
{

constexpr int SpectrumSize = 64;

// The ranges of a layer's values. A value beyond one draws what its nearest
// within draws (a blur or pixel larger than any canvas, a picture farther
// than it can reach), or is beyond what the editor makes (a warp, the
// chroma key's values). They keep every float finite, and every pixel
// position a compositor works out from them within an int, but for the
// canvas pixels a corner pin's perspective carries past `pictureReach`
// (near its horizon, and beyond it): a compositor holds those at that reach.
namespace Bounds
{
constexpr double position = 1e7;       // canvas pixels: positions, tracked offsets, corner pins, masks
constexpr double scale = 1e4;          // a layer's and its tracker's scale, in magnitude
constexpr double rotation = 1e7;       // degrees, in magnitude
constexpr double gain = 1e4;           // an opacity and its factors, in magnitude
constexpr double blurRadius = 1000.0;  // from 0: a step of 16,667 pixels
constexpr double minPixelSize = 1.0;
constexpr double maxPixelSize = 65536.0;
constexpr double warpAmount = 100.0;   // percent, in magnitude: the inspector's range
constexpr double shaderValue = 1e30;   // shader and plug-in values, in magnitude
// How far from a picture's centre, in its own pixels, a pixel of the canvas
// may lie for the layer to be drawn: farther, the picture is under a pixel.
constexpr double pictureReach = 1e9;
} // namespace Bounds

// `value` as a float within [lowest, highest]; NaN gives the one nearest 0.
float bounded(double value, double lowest, double highest);

// Levels of the audio under the playhead, read by audio-reactive shaders.
struct AudioLevels
{
    float low = 0.0f;
    float mid = 0.0f;
    float high = 0.0f;
    std::array<float, SpectrumSize> spectrum{};
};

// The shared picture of a medium, or null when there is none.
using PictureLookup = std::function<std::shared_ptr<const QImage>(int mediaId)>;

// Replaces `layer.effects` and the corner pin (enabled flag and offsets) with
// what the clip's enabled effects describe. Keyed values are evaluated at
// `localTime` (playhead minus clip start); `playhead` is the timeline time
// handed to shaders and plug-ins. An empty lookup supplies no pictures.
void applyClipEffects(RenderLayer &layer, const Clip &clip, double localTime, double playhead,
                      const AudioLevels &audio, const PictureLookup &pictureOf);

// Whether a layer, its values within Bounds, can be drawn on a canvas of
// canvasW x canvasH: false when its placement is not finite or not
// invertible, or its picture lies under a pixel of the canvas (Bounds::
// pictureReach), and nothing of it would show. A warp that would carry a
// canvas pixel that far is left out of the layer: its picture is then a few
// pixels wide. A corner-pinned picture seen so steeply that a pixel of the
// canvas lies that far (or beyond its horizon) is taken as it is.
bool fitsCanvas(RenderLayer &layer, double canvasW, double canvasH);

} // namespace RenderLayerMapping
