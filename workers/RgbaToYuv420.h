#pragma once

// RGBA pictures into planar YUV 4:2:0 for the export's encoder: limited
// range with the BT.601 or BT.709 matrix (luma within one step of FFmpeg's
// scaler set to the same), each chroma sample the mean of its 2 x 2 pixels.
// One pass with vector instructions, several times faster than the scaler's
// packed-RGB path. Alpha is ignored; even sizes only. Tags nothing: the
// caller says in the stream which matrix it asked for.

#include "engine/pictures/VideoFrame.h"

#include <cstdint>

namespace RgbaToYuv420 {

struct Planes
{
    std::uint8_t *data[3] = {nullptr, nullptr, nullptr}; // Y, U, V
    int linesize[3] = {0, 0, 0};
};

// False (and nothing written) when a size is odd or not positive, or for
// BT.2020, which is left to the scaler.
bool convert(const std::uint8_t *rgba, int stride, int width, int height, const Planes &out,
             YuvMatrix matrix = YuvMatrix::Bt601);

} // namespace RgbaToYuv420
