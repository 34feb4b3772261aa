#pragma once

// The export's shortcut past the compositors: layers whose pictures fill the
// frame in place with nothing applied but their opacity (and the weights of
// a mix) are laid over one another on the processors, as the GPU blends
// them, without drawing anything.

#include "workers/ExportLayers.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PlainLayers {

// Whether `layer` only lies over what is below it: an RGBA picture of
// exactly `width` x `height`, unmoved, unturned, unmasked, without effects.
bool isPlain(const ExportLayer &layer, int width, int height);

// Lays plain layers (bottom first) over opaque black into `out`, `count`
// RGBA pixels: colour by the layer's alpha, rounded to bytes, the layers of
// a mix summed by their weights and laid over as one. The topmost layer
// outside a mix that covers everything is copied, and those below it skipped.
void lay(const std::vector<ExportLayer> &layers, std::uint8_t *out, std::size_t count);

} // namespace PlainLayers
