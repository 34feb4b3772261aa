#pragma once

// Picture conversion of the FFmpeg wrapper (engine/ffmpeg/FfmpegHandles), on
// FFmpeg's own slice threads: a scaler made for that, and one whole picture
// converted between planes the caller owns. Kept out of FfmpegHandles.h so
// that the widely included header stays as small as it is.

#include "engine/ffmpeg/FfmpegHandles.h"

#include <cstdint>
#include <memory>

namespace ff {

// A picture converter that spreads each picture over `threads` slice
// threads (0: one per core). Between two YUV formats it scales or repacks
// the samples and keeps their range: a JPEG format (yuvj) is read as its
// plain twin, whose range the frame's colour says. Null on failure.
Sws makeScaler(int srcWidth, int srcHeight, int srcFormat, int dstWidth, int dstHeight, int dstFormat, int flags,
               int threads = 0);

// One picture's planes, owned by the caller.
struct Picture
{
    std::uint8_t *data[4] = {nullptr, nullptr, nullptr, nullptr};
    int linesize[4] = {0, 0, 0, 0};
    int width = 0;
    int height = 0;
    int format = -1;
};

// The picture as a frame that refers to its planes, with no copy: a frame
// for FFmpeg's calls that take reference-counted frames. It keeps `owner`
// (which keeps the planes; null: the caller keeps them while the frame is
// used) until the last reference to its buffer goes, on whichever thread;
// such a frame is read-only. Null on failure.
Frame frameHolding(const Picture &picture, std::shared_ptr<const void> owner);

// The planes of a frame, which keeps them.
Picture pictureOf(const AVFrame &frame);

// A planar YUV layout: planes Y, U and V (and alpha, a fourth), each sample
// in a byte or, deeper than 8 bits, in the low bits of a little-endian
// 16-bit word, the colour planes 2^chromaShiftX times narrower and
// 2^chromaShiftY times lower than the picture (0 or 1 each).
struct PlanarYuv
{
    int depth = 0; // bits of every sample; 0: the format is not such a one
    int chromaShiftX = 0;
    int chromaShiftY = 0;
    bool alpha = false;
};
PlanarYuv planarYuv(int format);

// The bits of each sample of a picture format of three planes, Y, U and V,
// the colour planes half as wide and half as high (4:2:0), each sample in a
// byte or, deeper than 8 bits, in the low bits of a little-endian 16-bit
// word: 8 for yuv420p, 10 for yuv420p10le. 0 for every other format.
int planar420Depth(int format);

// The bits of each sample of a 4:2:0 picture format of two planes, Y and
// the colour samples in pairs, U first, as hardware decoders give them: 8
// for nv12, each sample in a byte; deeper (10 for p010le, 16 for p016le),
// each sample in the high bits of a little-endian 16-bit word, its low bits
// clear. 0 for every other format.
int pairedChroma420Depth(int format);

// Converts a whole picture with a scaler of makeScaler, on its threads,
// without copying either side. False on failure.
bool scalePicture(SwsContext *scaler, const Picture &source, const Picture &target);

} // namespace ff
