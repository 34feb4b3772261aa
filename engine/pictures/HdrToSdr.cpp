#include "engine/pictures/HdrToSdr.h"

#include "engine/ffmpeg/FfmpegScaling.h"
#include "engine/pictures/HdrToSdrRows.h"
#include "engine/pictures/PictureBufferPool.h"
#include "engine/system/PoolForEach.h"

#include <QThread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

// Each pixel goes from Y'CbCr (the picture's matrix and range) to its
// non-linear R'G'B', to display light as a share of reference white (PQ:
// nits over 203; HLG: scene light through the system gamma of 1.2 at a
// 1000-nit peak, taken by the one table of signal to light on each
// component by itself, in the picture's own primaries, not on the pixel's
// luminance; the two agree on greys, so greys that zscale made from SDR
// come back as they were), to BT.709
// primaries, through the roll-off of highlights above reference white on the
// largest of its three lights (so that its hue holds), to the SDR signal (the
// inverse of BT.1886's 2.4 power, which zscale takes for BT.709 pictures;
// reference white at 1, highlights up to the headroom's signal), and to
// limited-range BT.709 Y'CbCr (reference white at luma 235, the peak at 255),
// each chroma sample the mean of its 2 x 2 pixels, sited at their centre. The curves
// are tables made once; the picture is split into bands of rows converted
// side by side (HdrToSdrRows.h), a row a few hundred pixels at a time in
// steps the compiler turns into vector code, the table look-ups between
// them, with the processor's widest vectors where the build knows them.

namespace {

using namespace HdrToSdrRows;

constexpr int bandPairs = 8; // row pairs of a band

// BT.2020 primaries to BT.709, on linear light (ITU-R BT.2087).
constexpr float wideToBt709[9] = {1.660491f,  -0.587641f, -0.072850f, -0.124550f, 1.132900f,
                                  -0.008349f, -0.018151f, -0.100579f, 1.118730f};

// ARIB STD-B67: the scene light (0 to 1) of an HLG signal.
double hlgScene(double signal)
{
    constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    const double v = std::clamp(signal, 0.0, 1.0);
    return v <= 0.5 ? v * v / 3.0 : (std::exp((v - c) / a) + b) / 12.0;
}

// SMPTE ST 2084: the display light in nits of a PQ signal.
double pqNits(double signal)
{
    constexpr double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
    constexpr double c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
    const double p = std::pow(std::clamp(signal, 0.0, 1.0), 1.0 / m2);
    return 10000.0 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1);
}

// HLG's display light of a scene light (0 to 1), as a share of reference
// white: the system gamma of 1.2 at the nominal peak.
double hlgLight(double scene)
{
    return HdrToSdr::hlgPeak / HdrToSdr::referenceWhite * std::pow(scene, 1.2);
}

} // namespace

const double HdrToSdr::headroom = std::pow(HdrToSdr::headroomSignal, 2.4);

const HdrToSdrRows::Tables &HdrToSdrRows::tables()
{
    static const Tables *const made = [] {
        auto *t = new Tables;
        for (int i = 0; i < signalSteps; ++i) {
            const double v = double(i) / (signalSteps - 1);
            t->hlgLight[i] = float(hlgLight(hlgScene(v)));
            t->pqLight[i] = float(pqNits(v) / HdrToSdr::referenceWhite);
        }
        // Each entry for the light in the middle of its step; the first, black.
        t->sdrSignal[0] = 0.0f;
        for (int i = 1; i < lightSteps; ++i) {
            const std::int32_t middle = darkestBits + (i << octaveShift) + (1 << (octaveShift - 1));
            t->sdrSignal[i] = float(
                std::min(std::pow(double(std::bit_cast<float>(middle)), 1.0 / 2.4), HdrToSdr::headroomSignal));
        }
        return t;
    }();
    return *made;
}

namespace {

template<typename Sample>
void ordinaryRows(const Pictures &pictures, int first, int last, const Plan &plan)
{
    convertRows<Sample>(pictures, first, last, plan);
}

// The format that pictures of other layouts are repacked into.
AVPixelFormat repackedFormat(int depth)
{
    if (depth <= 8)
        return AV_PIX_FMT_YUV420P;
    if (depth <= 10)
        return AV_PIX_FMT_YUV420P10LE;
    return depth <= 12 ? AV_PIX_FMT_YUV420P12LE : AV_PIX_FMT_YUV420P16LE;
}

} // namespace

HdrToSdrRows::Plan HdrToSdrRows::planFor(const HdrToSdr::Source &source, int depth)
{
    const Tables &t = tables();
    Plan p;
    const YuvColour::Conversion c = YuvColour::conversion(source.colour, depth);
    const float scale = float(signalSteps - 1) / float((1 << depth) - 1);
    const float *m = c.matrix;
    const float *o = c.offset;
    const float steps = float(signalSteps - 1);
    p.y = m[0] * scale;
    p.rv = m[2] * scale;
    p.gu = m[4] * scale;
    p.gv = m[5] * scale;
    p.bu = m[7] * scale;
    p.r0 = 0.5f - steps * (m[0] * o[0] + m[2] * o[2]);
    p.g0 = 0.5f - steps * (m[3] * o[0] + m[4] * o[1] + m[5] * o[2]);
    p.b0 = 0.5f - steps * (m[6] * o[0] + m[7] * o[1]);
    const bool hlg = source.transfer == HdrToSdr::Transfer::Hlg;
    p.light = hlg ? t.hlgLight : t.pqLight;
    p.signal = t.sdrSignal;
    if (source.widePrimaries)
        std::copy(std::begin(wideToBt709), std::end(wideToBt709), p.primaries);
    const double peak = (hlg ? HdrToSdr::hlgPeak : source.peak) / HdrToSdr::referenceWhite;
    const double gap = HdrToSdr::headroom - 1.0, span = (peak - 1.0) / gap;
    // No roll-off for a peak within the headroom.
    const bool rollOff = peak > HdrToSdr::headroom;
    p.knee = rollOff ? 1.0f : std::numeric_limits<float>::max();
    p.top = float(HdrToSdr::headroom);
    p.gap = float(gap);
    p.perGap = float(1.0 / gap);
    p.perSpanSquared = rollOff ? float(1.0 / (span * span)) : 0.0f;
    const YuvColour::Weights out = YuvColour::weights(YuvMatrix::Bt709);
    p.outRed = float(out.red);
    p.outGreen = float(1.0 - out.red - out.blue);
    p.outBlue = float(out.blue);
    p.outBlueScale = float(224.0 / (2.0 * (1.0 - out.blue)));
    p.outRedScale = float(224.0 / (2.0 * (1.0 - out.red)));
    return p;
}

HdrToSdrRows::Rows HdrToSdrRows::plainRows(bool deep)
{
    return deep ? ordinaryRows<std::uint16_t> : ordinaryRows<std::uint8_t>;
}

HdrToSdr::Source HdrToSdr::sourceOf(const AVFrame *frame, const AVCodecContext *codec)
{
    Source source;
    const AVColorTransferCharacteristic transfer =
        YuvColour::tagOf(frame->color_trc, AVCOL_TRC_UNSPECIFIED, codec, &AVCodecContext::color_trc);
    const AVColorPrimaries primaries =
        YuvColour::tagOf(frame->color_primaries, AVCOL_PRI_UNSPECIFIED, codec, &AVCodecContext::color_primaries);
    source.transfer = transfer == AVCOL_TRC_ARIB_STD_B67 ? Transfer::Hlg
                      : transfer == AVCOL_TRC_SMPTE2084  ? Transfer::Pq
                                                         : Transfer::Sdr;
    source.colour = YuvColour::ofFrame(frame, codec);
    source.widePrimaries = primaries != AVCOL_PRI_BT709;
    if (source.transfer == Transfer::Pq) {
        // A peak at or below reference white would leave no highlights to
        // roll off; one past PQ's full scale cannot be.
        const auto plausible = [](double nits) { return nits > referenceWhite && nits <= pqPeak; };
        const AVFrameSideData *light = av_frame_get_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
        const AVFrameSideData *display = av_frame_get_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
        const auto *level = light ? reinterpret_cast<const AVContentLightMetadata *>(light->data) : nullptr;
        const auto *mastering =
            display ? reinterpret_cast<const AVMasteringDisplayMetadata *>(display->data) : nullptr;
        const double mastered = mastering && mastering->has_luminance && mastering->max_luminance.den > 0
                                    ? av_q2d(mastering->max_luminance)
                                    : 0.0;
        if (level && plausible(level->MaxCLL))
            source.peak = level->MaxCLL;
        else if (plausible(mastered))
            source.peak = mastered;
    }
    return source;
}

double HdrToSdr::greyLight(Transfer transfer, double signal)
{
    switch (transfer) {
    case Transfer::Hlg: return hlgLight(hlgScene(signal));
    case Transfer::Pq: return pqNits(signal) / referenceWhite;
    case Transfer::Sdr: break;
    }
    return std::pow(std::clamp(signal, 0.0, 1.0), 2.4);
}

double HdrToSdr::rolledOff(double light, double peak)
{
    if (light <= 1.0 || peak <= headroom)
        return light;
    const double gap = headroom - 1.0, span = (peak - 1.0) / gap, past = (light - 1.0) / gap;
    return 1.0 + gap * past * (1.0 + past / (span * span)) / (1.0 + past);
}

HdrToSdr::HdrToSdr(int threads)
    : threads(threads)
{
}

HdrToSdr::~HdrToSdr() = default;

void HdrToSdr::setThreads(int count)
{
    threads = count;
    repacker.reset();
    repackedFrom = -1;
}

const AVFrame *HdrToSdr::planar(const AVFrame &picture, int &depth)
{
    depth = ff::planar420Depth(picture.format);
    if (depth > 0)
        return &picture;
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(picture.format));
    constexpr auto notYuv = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_HWACCEL;
    if (!desc || (desc->flags & notYuv) || desc->nb_components < 3)
        return nullptr;
    const AVPixelFormat format = repackedFormat(desc->comp[0].depth);
    if (!repacked || repacked->width != picture.width || repacked->height != picture.height
        || repacked->format != format || repackedFrom != picture.format) {
        repacked = ff::makePicture(format, picture.width, picture.height, 64);
        if (!repacked)
            return nullptr;
        repacker = ff::makeScaler(picture.width, picture.height, picture.format, picture.width, picture.height,
                                  format, SWS_POINT, threads);
        repackedFrom = picture.format;
    }
    if (!repacker)
        return nullptr;
    ff::Picture from, to;
    for (int i = 0; i < 4; ++i) {
        from.data[i] = picture.data[i];
        from.linesize[i] = picture.linesize[i];
        to.data[i] = repacked->data[i];
        to.linesize[i] = repacked->linesize[i];
    }
    from.width = to.width = picture.width;
    from.height = to.height = picture.height;
    from.format = picture.format;
    to.format = format;
    if (!ff::scalePicture(repacker.get(), from, to))
        return nullptr;
    depth = ff::planar420Depth(format);
    return repacked.get();
}

ff::Frame HdrToSdr::toFrame(const AVFrame &picture, const Source &source)
{
    if (picture.width < 1 || picture.height < 1 || !source.hdr())
        return nullptr;
    int depth = 0;
    const AVFrame *in = planar(picture, depth);
    if (!in)
        return nullptr;
    ff::Frame out = ff::makeFrame();
    if (!out)
        return nullptr;
    out->format = AV_PIX_FMT_YUV420P;
    out->width = picture.width;
    out->height = picture.height;
    if (!PictureBufferPool::frameBuffer(out.get()) || av_frame_copy_props(out.get(), &picture) < 0)
        return nullptr;
    // What the picture now is; the light levels of the HDR picture are no
    // longer its own.
    av_frame_remove_side_data(out.get(), AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
    av_frame_remove_side_data(out.get(), AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
    out->color_range = AVCOL_RANGE_MPEG;
    out->colorspace = AVCOL_SPC_BT709;
    out->color_primaries = AVCOL_PRI_BT709;
    out->color_trc = AVCOL_TRC_BT709;
    out->chroma_location = AVCHROMA_LOC_CENTER;

    const Plan plan = planFor(source, depth);
    Pictures pictures{};
    for (int i = 0; i < 3; ++i) {
        pictures.in[i] = in->data[i];
        pictures.inStride[i] = in->linesize[i];
        pictures.out[i] = out->data[i];
        pictures.outStride[i] = out->linesize[i];
    }
    pictures.width = picture.width;
    pictures.height = picture.height;
    const bool deep = depth > 8;
    const Rows wide = wideRows(deep);
    const Rows rows = wide ? wide : plainRows(deep);
    const int pairs = (picture.height + 1) / 2;
    const int bands = (pairs + bandPairs - 1) / bandPairs;
    const int count = threads > 0 ? threads : QThread::idealThreadCount();
    PoolForEach::run(PoolForEach::picturePool(), bands, std::max(1, count), [&](int band) {
        const int first = band * bandPairs;
        rows(pictures, first, std::min(pairs, first + bandPairs), plan);
    });
    return out;
}
