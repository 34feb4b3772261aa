/*
 * Points a frame's planes at memory held elsewhere without copying it, and works out from bytes
 * and geometry a content hash, an opacity scan, the shown size and the picture's share of its
 * frame.
 */
#include "engine/pictures/VideoFrame.h"

#include <algorithm>
#include <cstring>

void VideoFrame::viewPlanes(const std::uint8_t *const data[3], const int strides[3], int rows)
{
    const int colourRows = fullChroma ? rows : rows / 2;
    const auto view = [&](int i, int planeRows) {
        // The view spans whole strides, so any padding at the row ends counts in the plane's size.
        return QByteArray::fromRawData(reinterpret_cast<const char *>(data[i]), qsizetype(strides[i]) * planeRows);
    };
    isYuv = true;
    yStride = strides[0];
    uStride = strides[1];
    vStride = strides[2];
    yPlane = view(0, rows);
    uPlane = view(1, colourRows);
    vPlane = pairedChroma ? QByteArray() : view(2, colourRows);
    if (pairedChroma)
        vStride = 0;
}

std::uint64_t fnv1a64(const QByteArray &bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : bytes) {
        // Where char is signed, a byte above 127 would be sign-extended without the cast and
        // change the upper bits of the hash too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

bool everyPixelOpaque(const QByteArray &rgba)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(rgba.constData());
    const size_t pixels = size_t(rgba.size()) / 4;
    constexpr size_t chunk = 4096;
    for (size_t start = 0; start < pixels; start += chunk) {
        // ANDing a chunk's pixels keeps 255 only where all have it: a single alpha of 254 leaves
        // 254, found by one test per chunk.
        std::uint32_t all = ~0u;
        for (size_t i = start; i < std::min(pixels, start + chunk); ++i) {
            std::uint32_t pixel;
            std::memcpy(&pixel, bytes + 4 * i, 4);
            all &= pixel;
        }
        unsigned char channels[4];
        std::memcpy(channels, &all, 4);
        if (channels[3] != 255)
            return false;
    }
    return true;
}

QSize shownSize(const VideoFrame &frame)
{
    return frame.shape.shownSize(QSize(frame.width, frame.height));
}

QRectF pictureShare(const VideoFrame &frame)
{
    if (frame.pictureArea.isEmpty() || frame.width <= 0 || frame.height <= 0)
        return QRectF(0.0, 0.0, 1.0, 1.0);
    const QRect &a = frame.pictureArea;
    // A picture 1440 wide at x 240 of a 1920 frame gives x 0.125 and width 0.75.
    return QRectF(double(a.x()) / frame.width, double(a.y()) / frame.height, double(a.width()) / frame.width,
                  double(a.height()) / frame.height);
}
