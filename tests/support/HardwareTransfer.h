#pragma once

// A software decoder's picture in the shape a hardware decoder's takes in
// memory after av_hwframe_transfer_data, for tests and benchmarks of the
// road such pictures go (VideoDecoder::setTransfer): 8-bit 4:2:0 as NV12,
// 10-bit 4:2:0 as P010 (each sample in the high bits of a 16-bit word), the
// colour samples in pairs, U first, in a buffer of the device's whole
// surface (rows and columns rounded up to 16, the spare ones at full
// scale, so that a reader past the picture shows), with the picture's size
// and nothing else: no colour tags, times or side data.

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <cstring>

namespace HardwareTransfer {

// The layout a device gives a picture of `format` in; AV_PIX_FMT_NONE for
// pictures made here of no other.
inline AVPixelFormat layoutOf(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_NV12;
    case AV_PIX_FMT_YUV420P10LE:
        return AV_PIX_FMT_P010LE;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// A VideoDecoder::Transfer: `memory` becomes `decoded` in its device's
// layout; AVERROR(ENOSYS) for a picture of another format.
inline int asTransferred(AVFrame *memory, const AVFrame *decoded)
{
    const AVPixelFormat layout = layoutOf(decoded->format);
    if (layout == AV_PIX_FMT_NONE)
        return AVERROR(ENOSYS);
    av_frame_unref(memory);
    memory->format = layout;
    memory->width = (decoded->width + 15) / 16 * 16;
    memory->height = (decoded->height + 15) / 16 * 16;
    if (const int made = av_frame_get_buffer(memory, 0); made < 0)
        return made;
    const bool deep = layout == AV_PIX_FMT_P010LE;
    const int rows[2] = {memory->height, memory->height / 2};
    for (int p = 0; p < 2; ++p)
        for (int y = 0; y < rows[p]; ++y) {
            std::uint8_t *row = memory->data[p] + std::ptrdiff_t(y) * memory->linesize[p];
            for (int x = 0; x < memory->linesize[p]; ++x)
                row[x] = deep && x % 2 == 0 ? 0xc0 : 0xff;
        }
    // A sample of plane `p` of the decoded picture at (x, y), at 16 bits
    // with its low bits clear for P010.
    const auto sample = [&](int p, int x, int y) -> unsigned {
        const std::uint8_t *row = decoded->data[p] + std::ptrdiff_t(y) * decoded->linesize[p];
        if (!deep)
            return row[x];
        std::uint16_t word;
        std::memcpy(&word, row + 2 * x, 2);
        return unsigned(word) << 6;
    };
    const auto put = [&](int p, int x, int y, unsigned value) {
        std::uint8_t *row = memory->data[p] + std::ptrdiff_t(y) * memory->linesize[p];
        if (!deep) {
            row[x] = std::uint8_t(value);
            return;
        }
        const std::uint16_t word = std::uint16_t(value);
        std::memcpy(row + 2 * x, &word, 2);
    };
    for (int y = 0; y < decoded->height; ++y)
        for (int x = 0; x < decoded->width; ++x)
            put(0, x, y, sample(0, x, y));
    for (int y = 0; y < (decoded->height + 1) / 2; ++y)
        for (int x = 0; x < (decoded->width + 1) / 2; ++x) {
            put(1, 2 * x, y, sample(1, x, y));
            put(1, 2 * x + 1, y, sample(2, x, y));
        }
    memory->width = decoded->width;
    memory->height = decoded->height;
    return 0;
}

} // namespace HardwareTransfer
