/*
 * Turns decoded frames into packed RGBA at a requested size, through swscale. `convert` keeps its
 * scaler between pictures and makes a new one when a size, the format or `shrunk` changes, or
 * after `setThreads` changes the count. Pictures that take the planar route are scaled into
 * `planeBuffer` and then interleaved into the caller's rows; for the others the scaler writes to
 * those rows itself.
 */
#include "engine/PictureToRgba.h"

#include "engine/FfmpegScaling.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstddef>

namespace {

// The planar RGB a picture of `format` goes through on its way to `to`
// size: with alpha where the format has it; -1 for RGB and palette
// pictures at their size, which go to RGBA straight away.
int planesFormatOf(int format, bool sameSize)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(format));
    if (!desc || (sameSize && (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL))))
        return -1;
    // Palette entries can carry alpha, so a palette picture that is resized gets an alpha plane
    // too.
    return (desc->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL)) ? AV_PIX_FMT_GBRAP : AV_PIX_FMT_GBRP;
}

} // namespace

PictureToRgba::PictureToRgba(int threadCount)
    : threads(threadCount)
{
}

PictureToRgba::~PictureToRgba() = default;

void PictureToRgba::setThreads(int threadCount)
{
    if (threadCount == threads)
        return;
    threads = threadCount;
    scaler.reset();
    tried = false; // made again for the next picture
}

bool PictureToRgba::convert(const AVFrame &frame, YuvColour::Colour colour, std::uint8_t *rgba, int stride,
                            int width, int height, bool shrunk)
{
    // `tried` is set even when no scaler could be made, so the same failing input returns false
    // without a new attempt for each picture.
    if (!tried || frame.width != fromWidth || frame.height != fromHeight || frame.format != fromFormat
        || width != toWidth || height != toHeight || shrunk != madeShrunk) {
        const bool sameSize = frame.width == width && frame.height == height;
        planesFormat = planesFormatOf(frame.format, sameSize);
        // Planar RGB has a colour sample for every pixel whatever the flags:
        // at the picture's size each pixel takes the colour sample it lies
        // on, as the export's planes give it (SoftwareCompositor).
        scaler = ff::makeScaler(frame.width, frame.height, frame.format, width, height,
                                planesFormat < 0 ? AV_PIX_FMT_RGBA : planesFormat,
                                (sameSize && !shrunk ? SWS_POINT : SWS_BILINEAR) | SWS_FULL_CHR_H_INT, threads);
        fromWidth = frame.width;
        fromHeight = frame.height;
        fromFormat = frame.format;
        toWidth = width;
        toHeight = height;
        madeShrunk = shrunk;
        tried = true;
    }
    if (!scaler)
        return false;
    // The colour is not among the values compared above, so a kept scaler has to be given it for
    // each picture.
    YuvColour::applyTo(scaler.get(), frame.format, colour);

    ff::Picture source;
    for (int i = 0; i < 4; ++i) {
        source.data[i] = frame.data[i];
        source.linesize[i] = frame.linesize[i];
    }
    source.width = frame.width;
    source.height = frame.height;
    source.format = frame.format;
    ff::Picture target;
    target.width = width;
    target.height = height;
    if (planesFormat < 0) {
        target.format = AV_PIX_FMT_RGBA;
        target.data[0] = rgba;
        target.linesize[0] = stride;
        return ff::scalePicture(scaler.get(), source, target);
    }
    const bool alpha = planesFormat == AV_PIX_FMT_GBRAP;
    const int planes = alpha ? 4 : 3;
    const std::size_t plane = std::size_t(width) * std::size_t(height);
    // The planes lie end to end without padding: at 1920 x 1080 each takes 2,073,600 bytes, three
    // take 6,220,800, and the third starts at 4,147,200. The buffer only grows, so a smaller
    // picture reuses it.
    if (planeBuffer.size() < plane * std::size_t(planes))
        planeBuffer.resize(plane * std::size_t(planes));
    target.format = planesFormat;
    for (int i = 0; i < planes; ++i) {
        target.data[i] = planeBuffer.data() + std::size_t(i) * plane;
        target.linesize[i] = width;
    }
    if (!ff::scalePicture(scaler.get(), source, target))
        return false;
    for (int y = 0; y < height; ++y) {
        const std::size_t row = std::size_t(y) * std::size_t(width);
        // FFmpeg's planar RGB formats store green first, then blue, then red, with alpha fourth.
        const std::uint8_t *g = target.data[0] + row, *b = target.data[1] + row, *r = target.data[2] + row;
        // Rows are found by `stride`, which may exceed four bytes per pixel; the signed arithmetic
        // also allows a negative one, for rows stored bottom up.
        std::uint8_t *out = rgba + std::ptrdiff_t(y) * stride;
        if (alpha) {
            const std::uint8_t *a = target.data[3] + row;
            for (int x = 0; x < width; ++x, out += 4) {
                out[0] = r[x];
                out[1] = g[x];
                out[2] = b[x];
                out[3] = a[x];
            }
        } else {
            for (int x = 0; x < width; ++x, out += 4) {
                out[0] = r[x];
                out[1] = g[x];
                out[2] = b[x];
                out[3] = 255;
            }
        }
    }
    return true;
}
