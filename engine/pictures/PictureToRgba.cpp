#include "engine/pictures/PictureToRgba.h"

#include "engine/ffmpeg/FfmpegScaling.h"
#include "engine/pictures/YuvToRgbaRows.h"
#include "engine/system/PoolForEach.h"

#include <QThread>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstddef>

namespace {

using namespace YuvToRgbaRows;

constexpr int bandRows = 16; // rows of a band, whole colour rows of every layout

template<typename Sample>
void ordinaryRows(const Pictures &pictures, int first, int last, const Plan &plan)
{
    convertAnyRows<Sample>(pictures, first, last, plan);
}

// YUV the rows cannot read as it is, or not at the output's size, but the
// scaler can turn into YUV they read: three colour components, or four
// with alpha.
bool scalableYuv(int format)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(format));
    constexpr auto notYuv = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER
                            | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT;
    return desc && !(desc->flags & notYuv) && desc->nb_components >= 3;
}

// The planar YUV of the output's size a picture of `format` is scaled into,
// deep enough for its samples and with its alpha: a colour sample for
// every other pixel across (`full` false) or for every pixel.
int scaledYuvFormat(int format, bool full)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(format));
    const bool alpha = desc->flags & AV_PIX_FMT_FLAG_ALPHA;
    if (desc->comp[0].depth > 8) {
        if (full)
            return alpha ? AV_PIX_FMT_YUVA444P16LE : AV_PIX_FMT_YUV444P16LE;
        return alpha ? AV_PIX_FMT_YUVA422P16LE : AV_PIX_FMT_YUV422P16LE;
    }
    if (full)
        return alpha ? AV_PIX_FMT_YUVA444P : AV_PIX_FMT_YUV444P;
    return alpha ? AV_PIX_FMT_YUVA422P : AV_PIX_FMT_YUV422P;
}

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
    yuvScaler.reset();
    tried = false; // made again for the next picture
}

void PictureToRgba::prepare(const AVFrame &frame, int width, int height, bool shrunk)
{
    const bool sameSize = frame.width == width && frame.height == height;
    scaler.reset();
    yuvScaler.reset();
    if (sameSize && !shrunk && ff::planarYuv(frame.format).depth) {
        // Each pixel takes the colour sample it lies on, as the export's
        // planes give it (SoftwareCompositor).
        road = Road::Rows;
    } else if (scalableYuv(frame.format)) {
        // Scaled to the output's size, the picture keeps the output's own
        // colour samples, one for every other pixel across, as the packed
        // conversion gave it: scaled in YUV with one for every other pixel,
        // each pixel then taking the sample it lies on. A compositor that
        // shows it at half its size then shows each pair's colour, as a
        // picture converted at that size has it; with a sample for every
        // pixel it would show the colour half a pixel off. A smaller picture
        // that stands for a larger one has a sample for every pixel, and so
        // has a picture of another layout at its own size, each pixel with
        // the sample it lies on.
        road = Road::ScaledYuvRows;
        yuvFormat = scaledYuvFormat(frame.format, shrunk || sameSize);
        yuvScaler = ff::makeScaler(frame.width, frame.height, frame.format, width, height, yuvFormat,
                                   sameSize && !shrunk ? SWS_POINT : SWS_BILINEAR | SWS_FULL_CHR_H_INT, threads);
        // Its samples stay as they are: the same range on both sides (and
        // the same matrix), whatever the formats' names say (yuvj...).
        const int *table = sws_getCoefficients(SWS_CS_DEFAULT);
        if (yuvScaler)
            sws_setColorspaceDetails(yuvScaler.get(), table, 0, table, 0, 0, 1 << 16, 1 << 16);
    } else {
        // Planar RGB has a colour sample for every pixel whatever the flags.
        road = Road::Scaler;
        planesFormat = planesFormatOf(frame.format, sameSize);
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

bool PictureToRgba::convert(const AVFrame &frame, YuvColour::Colour colour, std::uint8_t *rgba, int stride,
                            int width, int height, bool shrunk)
{
    if (!tried || frame.width != fromWidth || frame.height != fromHeight || frame.format != fromFormat
        || width != toWidth || height != toHeight || shrunk != madeShrunk)
        prepare(frame, width, height, shrunk);
    switch (road) {
    case Road::Rows:
        return convertRows(frame, colour, rgba, stride, width, height);
    case Road::ScaledYuvRows: {
        AVFrame scaled{};
        return scaleYuv(frame, width, height, scaled) && convertRows(scaled, colour, rgba, stride, width, height);
    }
    case Road::Scaler:
        break;
    }
    return convertByScaler(frame, colour, rgba, stride, width, height);
}

bool PictureToRgba::scaleYuv(const AVFrame &frame, int width, int height, AVFrame &scaled)
{
    if (!yuvScaler)
        return false;
    // Luma (and alpha) planes of width x height, colour planes as wide or
    // half as wide (rounded up), each row 64-byte aligned.
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(yuvFormat));
    const bool alpha = desc->flags & AV_PIX_FMT_FLAG_ALPHA;
    const int bytes = desc->comp[0].depth > 8 ? 2 : 1;
    const auto aligned = [](int n) { return (n + 63) & ~63; };
    const int lumaRow = aligned(width * bytes);
    const int chromaRow = aligned(AV_CEIL_RSHIFT(width, desc->log2_chroma_w) * bytes);
    const std::size_t luma = std::size_t(lumaRow) * std::size_t(height);
    const std::size_t chroma = std::size_t(chromaRow) * std::size_t(height);
    const std::size_t total = luma * (alpha ? 2 : 1) + chroma * 2;
    if (yuvBuffer.size() < total + 64)
        yuvBuffer.resize(total + 64);
    std::uint8_t *start = yuvBuffer.data() + (64 - reinterpret_cast<std::uintptr_t>(yuvBuffer.data()) % 64) % 64;
    ff::Picture target;
    target.width = scaled.width = width;
    target.height = scaled.height = height;
    target.format = scaled.format = yuvFormat;
    target.data[0] = start;
    target.data[1] = target.data[0] + luma;
    target.data[2] = target.data[1] + chroma;
    target.linesize[0] = lumaRow;
    target.linesize[1] = target.linesize[2] = chromaRow;
    if (alpha) {
        target.data[3] = target.data[2] + chroma;
        target.linesize[3] = lumaRow;
    }
    for (int i = 0; i < 4; ++i) {
        scaled.data[i] = target.data[i];
        scaled.linesize[i] = target.linesize[i];
    }
    return ff::scalePicture(yuvScaler.get(), ff::pictureOf(frame), target);
}

bool PictureToRgba::convertRows(const AVFrame &frame, YuvColour::Colour colour, std::uint8_t *rgba, int stride,
                                int width, int height)
{
    // The layouts the rows read as they are.
    const ff::PlanarYuv layout = ff::planarYuv(frame.format);
    const int depth = layout.depth;
    if (!depth || frame.width != width || frame.height != height)
        return false;
    Pictures pictures{};
    for (int i = 0; i < 4; ++i) {
        pictures.in[i] = frame.data[i];
        pictures.inStride[i] = frame.linesize[i];
    }
    if (!layout.alpha)
        pictures.in[3] = nullptr;
    pictures.chromaShiftX = layout.chromaShiftX;
    pictures.chromaShiftY = layout.chromaShiftY;
    pictures.out = rgba;
    pictures.outStride = stride;
    pictures.width = width;
    pictures.height = height;
    const Plan plan = planFor(colour, depth);
    const bool deep = depth > 8;
    const Rows wide = wideRows(deep);
    const Rows rows = wide ? wide : plainRows(deep);
    const int bands = (height + bandRows - 1) / bandRows;
    const int count = threads > 0 ? threads : QThread::idealThreadCount();
    PoolForEach::run(PoolForEach::picturePool(), bands, std::max(1, count), [&](int band) {
        const int first = band * bandRows;
        rows(pictures, first, std::min(height, first + bandRows), plan);
    });
    return true;
}

bool PictureToRgba::convertByScaler(const AVFrame &frame, YuvColour::Colour colour, std::uint8_t *rgba, int stride,
                                    int width, int height)
{
    if (!scaler)
        return false;
    YuvColour::applyTo(scaler.get(), frame.format, colour);
    const ff::Picture source = ff::pictureOf(frame);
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
        for (int x = 0; x < width; ++x, out += 4) {
            out[0] = r[x];
            out[1] = g[x];
            out[2] = b[x];
            out[3] = alpha ? target.data[3][row + std::size_t(x)] : 255;
        }
    }
    return true;
}

YuvToRgbaRows::Rows YuvToRgbaRows::plainRows(bool deep)
{
    return deep ? ordinaryRows<std::uint16_t> : ordinaryRows<std::uint8_t>;
}
