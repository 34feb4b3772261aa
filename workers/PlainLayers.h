#pragma once

// The export's shortcut past the compositors: layers whose pictures fill the
// frame in place with nothing applied but their opacity (and the weights of
// a mix) are laid over one another on the processors, as the GPU blends
// them, without drawing anything.

#include "workers/ExportLayers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace PlainLayers {

// The one rounding rule of the processors' paths (this shortcut and the
// software compositor), so that a frame comes out the same on either: a
// colour laid at `alpha` (0 to 1) over a byte, rounded to the nearest byte;
// and a mix's premultiplied colour sum of total alpha `alpha` laid over a
// byte, the same way. The vectorised loops here compute exactly these.
inline std::uint8_t laid(float colour, float below, float alpha)
{
    return std::uint8_t(colour * alpha + below * (1.0f - alpha) + 0.5f);
}
inline std::uint8_t mixLaid(float sum, float alpha, float below)
{
    return std::uint8_t(std::min(255.0f, sum + below * std::max(0.0f, 1.0f - alpha) + 0.5f));
}

// Whether `layer` only lies over what is below it: an RGBA picture of
// exactly `width` x `height`, unmoved, unturned, unmasked, without effects.
bool isPlain(const ExportLayer &layer, int width, int height);

// Whether `layers` are one picture of 4:2:0 planes (ExportLayers::handPlanes)
// laid as isPlain tells at full strength: the frame is that picture.
bool isDirect(const std::vector<ExportLayer> &layers, int width, int height);

// Whether `layers` are one crossfade of two such pictures, each laid as
// isPlain tells, alone in the frame: the frame is their planes mixed by
// the layers' strengths (Encoder::mixPictures).
bool isDirectMix(const std::vector<ExportLayer> &layers, int width, int height);

// The mix of such a crossfade's two pictures (4:2:0 planes of one size, in
// one matrix, at limited range), each by its share, laid over black where
// the shares sum to less than 1, into the Y, U and V planes `out` (rows of
// `strides` bytes) of their size: the frame the compositors make of their
// pictures converted to RGB and clipped (YuvGamut), as the encoder converts
// it. Mixed in the planes, each value rounded once; a block where a
// picture's pixel lies beyond RGB is mixed from the clipped pixels instead.
void mixPlanes(const std::vector<std::pair<SharedVideoFrame, float>> &parts, std::uint8_t *const out[3],
               const int strides[3]);

// Lays plain layers (bottom first) over opaque black into `out`, `count`
// RGBA pixels: colour by the layer's alpha, rounded to bytes (laid), the
// layers of a mix summed by their weights and laid over as one (mixLaid). The topmost layer
// outside a mix that covers everything is copied, and those below it skipped.
void lay(const std::vector<ExportLayer> &layers, std::uint8_t *out, std::size_t count);

} // namespace PlainLayers
