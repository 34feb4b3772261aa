#pragma once

// Turns a clip's effect list into the effect records and corner pin of its
// preview layer. Masks, placement and the picture itself are set elsewhere.

#include "engine/RenderLayer.h"

#include <QImage>

#include <array>
#include <functional>
#include <memory>

struct Clip;

namespace RenderLayerMapping
{

constexpr int SpectrumSize = 64;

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

} // namespace RenderLayerMapping
