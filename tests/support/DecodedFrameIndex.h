#pragma once

// The frame index a counter video carries, read from a decoded frame of
// either kind (planes or RGBA). For tests that link the engine.

#include "engine/pictures/VideoFrame.h"
#include "tests/support/FixtureMedia.h"

#include <QImage>

namespace FixtureMedia {

inline int frameIndexOf(const VideoFrame &f)
{
    if (f.isYuv)
        return frameIndexFromLuma(reinterpret_cast<const std::uint8_t *>(f.yPlane.constData()), f.yStride, f.width,
                                  f.height);
    const QImage image(reinterpret_cast<const uchar *>(f.rgbaPixels().constData()), f.width, f.height, f.rgbaStride,
                       QImage::Format_RGBA8888);
    return frameIndexFromRgb(image);
}

} // namespace FixtureMedia
