#include "engine/pictures/PictureToRgba.h"

#include "engine/ffmpeg/FfmpegScaling.h"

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
    return (desc->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL)) ? AV_PIX_FMT_GBRAP : AV_PIX_FMT_GBRP;
}

// The YUV with a colour sample for every other pixel across that a picture
// of `format` is scaled into at the output's size, deep enough for its
// samples and with its alpha; -1 for RGB and palette pictures.
int spreadFormatOf(int format)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(format));
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)))
        return -1;
    const bool alpha = desc->flags & AV_PIX_FMT_FLAG_ALPHA;
    if (desc->comp[0].depth > 8)
        return alpha ? AV_PIX_FMT_YUVA422P16 : AV_PIX_FMT_YUV422P16;
    return alpha ? AV_PIX_FMT_YUVA422P : AV_PIX_FMT_YUV422P;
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
    spreader.reset();
    tried = false; // made again for the next picture
}

bool PictureToRgba::convert(const AVFrame &frame, YuvColour::Colour colour, std::uint8_t *rgba, int stride,
                            int width, int height, bool shrunk)
{
    if (!tried || frame.width != fromWidth || frame.height != fromHeight || frame.format != fromFormat
        || width != toWidth || height != toHeight || shrunk != madeShrunk) {
        const bool sameSize = frame.width == width && frame.height == height;
        planesFormat = planesFormatOf(frame.format, sameSize);
        // Planar RGB has a colour sample for every pixel whatever the flags:
        // at the picture's size each pixel takes the colour sample it lies
        // on, as the export's planes give it (SoftwareCompositor).
        // Scaled to the output's size, the picture keeps the output's own
        // colour samples, one for every other pixel across, as the packed
        // conversion gave it: scaled in YUV with one for every other pixel,
        // then turned into planes with each pixel taking the sample it lies
        // on. A compositor that shows it at half its size then shows each
        // pair's colour, as a picture converted at that size has it; with a
        // sample for every pixel it would show the colour half a pixel off.
        spreadFormat = sameSize || shrunk || planesFormat < 0 ? -1 : spreadFormatOf(frame.format);
        if (spreadFormat >= 0) {
            spreader = ff::makeScaler(frame.width, frame.height, frame.format, width, height, spreadFormat,
                                      SWS_BILINEAR, threads);
            scaler = ff::makeScaler(width, height, spreadFormat, width, height, planesFormat,
                                    SWS_POINT | SWS_FULL_CHR_H_INT, threads);
            if (!spreader)
                scaler.reset();
        } else {
            spreader.reset();
            scaler = ff::makeScaler(frame.width, frame.height, frame.format, width, height,
                                    planesFormat < 0 ? AV_PIX_FMT_RGBA : planesFormat,
                                    (sameSize && !shrunk ? SWS_POINT : SWS_BILINEAR) | SWS_FULL_CHR_H_INT, threads);
        }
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
    YuvColour::applyTo(scaler.get(), spreadFormat >= 0 ? spreadFormat : frame.format, colour);

    ff::Picture source;
    for (int i = 0; i < 4; ++i) {
        source.data[i] = frame.data[i];
        source.linesize[i] = frame.linesize[i];
    }
    source.width = frame.width;
    source.height = frame.height;
    source.format = frame.format;
    if (spreadFormat >= 0) {
        // The scaled YUV, in `spreadBuffer`: luma (and alpha) planes of
        // width x height, chroma planes half as wide (rounded up).
        const bool deep = spreadFormat == AV_PIX_FMT_YUV422P16 || spreadFormat == AV_PIX_FMT_YUVA422P16;
        const bool alpha = spreadFormat == AV_PIX_FMT_YUVA422P || spreadFormat == AV_PIX_FMT_YUVA422P16;
        const int bytes = deep ? 2 : 1;
        const int lumaRow = width * bytes, chromaRow = (width + 1) / 2 * bytes;
        const std::size_t luma = std::size_t(lumaRow) * std::size_t(height);
        const std::size_t chroma = std::size_t(chromaRow) * std::size_t(height);
        const std::size_t total = luma * (alpha ? 2 : 1) + chroma * 2;
        if (spreadBuffer.size() < total)
            spreadBuffer.resize(total);
        ff::Picture spread;
        spread.width = width;
        spread.height = height;
        spread.format = spreadFormat;
        spread.data[0] = spreadBuffer.data();
        spread.data[1] = spread.data[0] + luma;
        spread.data[2] = spread.data[1] + chroma;
        spread.linesize[0] = lumaRow;
        spread.linesize[1] = spread.linesize[2] = chromaRow;
        if (alpha) {
            spread.data[3] = spread.data[2] + chroma;
            spread.linesize[3] = lumaRow;
        }
        if (!ff::scalePicture(spreader.get(), source, spread))
            return false;
        source = spread;
    }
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
        const std::uint8_t *g = target.data[0] + row, *b = target.data[1] + row, *r = target.data[2] + row;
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
