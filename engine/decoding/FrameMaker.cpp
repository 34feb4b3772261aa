#include "engine/decoding/FrameMaker.h"

#include "engine/pictures/PictureBufferPool.h"
#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/ffmpeg/FfmpegScaling.h"
#include "engine/pictures/HdrToSdr.h"
#include "engine/pictures/PictureToRgba.h"
#include "engine/pictures/YuvColour.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstdint>

namespace {

// A view of `bytes` at `data`, which the frame's `pixelOwner` keeps.
QByteArray view(const unsigned char *data, qsizetype bytes)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), bytes);
}

// Rounds `count` samples to 8 bits by dropping `shift` low bits. Samples
// that would round past 255 are clamped first, so that the compiler keeps
// the loop in 16-bit vector lanes (about twice as fast as a clamp after).
template<int shift>
void narrowRow(const std::uint16_t *__restrict in, std::uint8_t *__restrict out, int count)
{
    constexpr int half = 1 << (shift - 1);
    constexpr std::uint16_t top = (256 << shift) - half - 1;
    for (int i = 0; i < count; ++i)
        out[i] = std::uint8_t((std::min(in[i], top) + half) >> shift);
}

using NarrowRow = void (*)(const std::uint16_t *, std::uint8_t *, int);
constexpr NarrowRow narrowRows[] = {nullptr,      narrowRow<1>, narrowRow<2>, narrowRow<3>, narrowRow<4>,
                                    narrowRow<5>, narrowRow<6>, narrowRow<7>, narrowRow<8>};

// The planes of a planar 4:2:0 picture `shift` bits deeper than 8, rounded to
// 8-bit planes in a block of the picture pool, which `out` then holds: the
// preview draws them as it draws 8-bit video, a third of the bytes of RGBA.
// False when the pool has no memory left.
bool narrowPlanes(const AVFrame &frame, int shift, VideoFrame &out)
{
    constexpr int align = 64; // SIMD loads and stores of every row
    const auto aligned = [](std::size_t n) { return (n + align - 1) / align * align; };
    const int width[3] = {frame.width, (frame.width + 1) / 2, (frame.width + 1) / 2};
    const int rows[3] = {frame.height, (frame.height + 1) / 2, (frame.height + 1) / 2};
    int stride[3];
    std::size_t offset[3];
    std::size_t total = 0;
    for (int p = 0; p < 3; ++p) {
        stride[p] = int(aligned(std::size_t(width[p])));
        offset[p] = total;
        total += std::size_t(stride[p]) * std::size_t(rows[p]);
    }
    unsigned char *block = nullptr;
    out.pixelOwner = PictureBufferPool::take(total + align, block); // readers may run a few bytes past a plane
    if (!out.pixelOwner)
        return false;
    const NarrowRow narrow = narrowRows[shift];
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < rows[p]; ++y)
            narrow(reinterpret_cast<const std::uint16_t *>(frame.data[p] + std::ptrdiff_t(y) * frame.linesize[p]),
                   block + offset[p] + std::size_t(y) * std::size_t(stride[p]), width[p]);
    const std::uint8_t *const planes[3] = {block + offset[0], block + offset[1], block + offset[2]};
    out.viewPlanes(planes, stride, frame.height);
    return true;
}

// A hardware decoder's deeper 4:2:0 (P010: each sample in the high bits of
// a 16-bit word, the colour samples in pairs) rounded to 8-bit planes of the
// same layout (NV12) in a block of the picture pool, which `out` then holds:
// each sample rounded as narrowPlanes rounds the same one of planar 4:2:0.
// False when the pool has no memory left.
bool narrowPairedPlanes(const AVFrame &frame, VideoFrame &out)
{
    constexpr int align = 64;
    const auto aligned = [](std::size_t n) { return (n + align - 1) / align * align; };
    const int samples[2] = {frame.width, 2 * ((frame.width + 1) / 2)};
    const int rows[2] = {frame.height, (frame.height + 1) / 2};
    const int stride[3] = {int(aligned(std::size_t(samples[0]))), int(aligned(std::size_t(samples[1]))), 0};
    const std::size_t luma = std::size_t(stride[0]) * std::size_t(rows[0]);
    const std::size_t total = luma + std::size_t(stride[1]) * std::size_t(rows[1]);
    unsigned char *block = nullptr;
    out.pixelOwner = PictureBufferPool::take(total + align, block);
    if (!out.pixelOwner)
        return false;
    // Words whose low bits are clear round as their samples do: a 16-bit
    // word of a sample of d bits holds it times 2^(16 - d).
    std::uint8_t *const planes[3] = {block, block + luma, nullptr};
    for (int p = 0; p < 2; ++p)
        for (int y = 0; y < rows[p]; ++y)
            narrowRow<8>(reinterpret_cast<const std::uint16_t *>(frame.data[p] + std::ptrdiff_t(y) * frame.linesize[p]),
                         planes[p] + std::size_t(y) * std::size_t(stride[p]), samples[p]);
    out.pairedChroma = true;
    out.viewPlanes(planes, stride, frame.height);
    return true;
}

} // namespace

FrameMaker::FrameMaker() = default;
FrameMaker::~FrameMaker() = default;

FrameMaker::Result FrameMaker::make(const AVFrame &decoded, const AVFrame &picture, const AVCodecContext *codec,
                                    VideoFrame &out)
{
    out.width = decoded.width;
    out.height = decoded.height;
    const AVFrame *frame = &picture;
    YuvColour::Colour colour = YuvColour::ofFrame(&decoded, codec);
    ff::Frame sdr;
    if (const HdrToSdr::Source source = HdrToSdr::sourceOf(&decoded, codec); source.hdr()) {
        // HLG and PQ pictures become SDR BT.709 planes here, which go on as
        // 8-bit video does.
        if (!toSdr)
            toSdr = std::make_unique<HdrToSdr>();
        const std::size_t failures = PictureBufferPool::failures();
        sdr = toSdr->toFrame(*frame, source);
        if (!sdr)
            return PictureBufferPool::failures() != failures ? Result::NoMemory : Result::Failed;
        frame = sdr.get();
        colour = YuvColour::ofFrame(frame, nullptr);
    }
    out.yuvRange = colour.range;
    out.yuvMatrix = colour.matrix;
    const int format = frame->format;
    const int depth = ff::planar420Depth(format);
    // A hardware decoder's 4:2:0 (NV12, P010) keeps its colour samples in
    // pairs, which the preview's shader reads as they are.
    const int pairedDepth = ff::pairedChroma420Depth(format);
    const bool paired = pairedDepth > 0 && frame->linesize[0] > 0 && frame->linesize[1] > 0
                        && frame->linesize[1] % 2 == 0;
    if (frame->buf[0]
        && ((depth == 8 && frame->linesize[0] > 0 && frame->linesize[1] > 0 && frame->linesize[2] > 0)
            || (paired && pairedDepth == 8))) {
        // The decoded planes themselves, without a copy: the frame holds a
        // reference to the decoder's picture (a block of the process's
        // picture pool, or the memory a hardware picture was brought to),
        // which the decoder never writes again while it is referenced.
        AVFrame *held = av_frame_clone(frame);
        if (!held)
            return Result::Failed;
        out.pixelOwner = std::shared_ptr<const void>(held, [](const void *p) {
            AVFrame *f = static_cast<AVFrame *>(const_cast<void *>(p));
            av_frame_free(&f);
        });
        out.pairedChroma = paired;
        out.viewPlanes(held->data, held->linesize, held->height);
    } else if (paired && pairedDepth > 8) {
        // P010 as 8-bit NV12, rounded as deeper planar 4:2:0 is.
        if (!narrowPairedPlanes(*frame, out))
            return Result::NoMemory;
    } else if (const int shift = depth - 8;
               shift > 0 && frame->linesize[0] > 0 && frame->linesize[1] > 0 && frame->linesize[2] > 0) {
        // Deeper 4:2:0 (a phone's 10-bit HEVC) is rounded to 8-bit planes,
        // which keep their range and matrix, rather than turned into RGBA
        // here: a third of the bytes, and no swscale pass on this thread.
        if (!narrowPlanes(*frame, shift, out))
            return Result::NoMemory;
    } else {
        // Converted as the export converts the pictures it does not take as
        // planes: each channel at the level the file means.
        if (!toRgba)
            toRgba = std::make_unique<PictureToRgba>(1);
        out.rgbaStride = frame->width * 4;
        const qsizetype bytes = qsizetype(out.rgbaStride) * frame->height;
        unsigned char *block = nullptr;
        out.pixelOwner = PictureBufferPool::take(size_t(bytes), block);
        if (!out.pixelOwner)
            return Result::NoMemory;
        if (!toRgba->convert(*frame, colour, block, out.rgbaStride, frame->width, frame->height))
            return Result::Failed;
        out.rgba = view(block, bytes);
    }
    return out.hasPicture() ? Result::Made : Result::Failed;
}
