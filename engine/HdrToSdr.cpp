#include "engine/HdrToSdr.h"

#include "engine/FfmpegScaling.h"
#include "engine/PictureBufferPool.h"
#include "engine/PoolForEach.h"

#include <QThread>
#include <QThreadPool>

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
#include <cstring>
#include <iterator>
#include <limits>

// Each pixel goes from Y'CbCr (the picture's matrix and range) to its
// non-linear R'G'B', to display light as a share of reference white (PQ:
// nits over 203; HLG: scene light through the system gamma of 1.2 at a
// 1000-nit peak, on each component, as FFmpeg's zscale (zimg) renders HLG,
// so that pictures it made from SDR come back as they were), to BT.709
// primaries, through the roll-off of highlights on the largest of its three
// lights (so that its hue holds), to the SDR signal (the inverse of BT.1886's
// 2.4 power, which zscale takes for BT.709 pictures), and to limited-range
// BT.709 Y'CbCr, each chroma sample the mean of its 2 x 2 pixels. The curves
// are tables made once; the picture is split into bands of rows converted
// side by side, a row a few hundred pixels at a time in steps the compiler
// turns into vector code, the table look-ups between them.

namespace {

constexpr int signalSteps = 4096; // table entries over a signal of 0 to 1
// The SDR signal's table is read by the bits of light (0 to 1) as a float:
// `lightSteps` entries over the 20 octaves below 1, 256 in each, so that
// its steps are as fine, relative to the light, in the shadows as near white.
// Light below the first octave reads the first entry, black.
constexpr int octaves = 20;
constexpr int octaveShift = 23 - 8; // float mantissa bits dropped
constexpr int lightSteps = octaves * 256 + 1;
constexpr std::int32_t bitsOf(float x)
{
    return std::bit_cast<std::int32_t>(x);
}
constexpr std::int32_t darkestBits = bitsOf(1.0f / float(1 << octaves));
constexpr int chunk = 256;   // pixels of a row converted at a time (even)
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

// Display light over reference white by signal, and the SDR signal by the
// bits of light.
struct Tables
{
    float hlgLight[signalSteps];
    float pqLight[signalSteps];
    float sdrSignal[lightSteps]; // light^(1 / 2.4)
};

const Tables &tables()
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
            t->sdrSignal[i] = float(std::min(std::pow(double(std::bit_cast<float>(middle)), 1.0 / 2.4), 1.0));
        }
        return t;
    }();
    return *made;
}

// Conversions of every decoder and reader together, a thread per core.
// Never destroyed, as the tables: a conversion may run while the process ends.
QThreadPool &pool()
{
    static QThreadPool *const shared = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        return p;
    }();
    return *shared;
}

// One picture's conversion, its constants worked out once.
struct Plan
{
    // Table positions of R', G' and B' (before rounding down) from samples.
    float y, rv, gu, gv, bu, r0, g0, b0;
    const float *light = nullptr; // display light by signal position
    float primaries[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // to BT.709's, on linear light
    // The knee, the gap from it to full scale and its inverse, and the inverse
    // square of the peak's distance past the knee in gaps.
    float knee = 1.0f, gap = 0.0f, perGap = 0.0f, perSpanSquared = 0.0f;
    float outRed = 0.0f, outGreen = 0.0f, outBlue = 0.0f, outBlueScale = 0.0f, outRedScale = 0.0f;
};

Plan planFor(const HdrToSdr::Source &source, int depth)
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
    if (source.widePrimaries)
        std::copy(std::begin(wideToBt709), std::end(wideToBt709), p.primaries);
    const double peak = (hlg ? HdrToSdr::hlgPeak : source.peak) / HdrToSdr::referenceWhite;
    const double span = (peak - HdrToSdr::knee) / (1.0 - HdrToSdr::knee);
    p.knee = peak > 1.0 ? float(HdrToSdr::knee) : std::numeric_limits<float>::max(); // no roll-off below 1
    p.gap = float(1.0 - HdrToSdr::knee);
    p.perGap = float(1.0 / (1.0 - HdrToSdr::knee));
    p.perSpanSquared = float(1.0 / (span * span));
    const YuvColour::Weights out = YuvColour::weights(YuvMatrix::Bt709);
    p.outRed = float(out.red);
    p.outGreen = float(1.0 - out.red - out.blue);
    p.outBlue = float(out.blue);
    p.outBlueScale = float(224.0 / (2.0 * (1.0 - out.blue)));
    p.outRedScale = float(224.0 / (2.0 * (1.0 - out.red)));
    return p;
}

// A table position of `x`, rounded down and kept on the table.
inline std::int32_t position(float x, int steps)
{
    return std::int32_t(std::min(std::max(x, 0.0f), float(steps - 1)));
}

// The SDR signal table's position of light from 0 to 1.
inline std::int32_t lightPosition(float light)
{
    return std::max((bitsOf(light) - darkestBits) >> octaveShift, 0);
}

// The SDR signals (0 to 1) of a row's pixels.
struct Signals
{
    alignas(64) float r[chunk];
    alignas(64) float g[chunk];
    alignas(64) float b[chunk];
};

// Positions and lights between the steps of one row.
struct Scratch
{
    alignas(64) std::int32_t ir[chunk];
    alignas(64) std::int32_t ig[chunk];
    alignas(64) std::int32_t ib[chunk];
    alignas(64) float r[chunk];
    alignas(64) float g[chunk];
    alignas(64) float b[chunk];
};

// The SDR signals of `n` (even) pixels of a row: luma samples, and the
// `n` / 2 chroma samples under them.
template<typename Sample>
void rowSignals(const Sample *__restrict luma, const Sample *__restrict cb, const Sample *__restrict cr, int n,
                const Plan &p, Scratch &s, Signals &out)
{
    const Tables &t = tables();
    for (int c = 0; c < n / 2; ++c) {
        const float u = float(cb[c]), v = float(cr[c]);
        const float red = p.rv * v + p.r0, green = p.gu * u + p.gv * v + p.g0, blue = p.bu * u + p.b0;
        for (int k = 0; k < 2; ++k) {
            const float y = p.y * float(luma[2 * c + k]);
            s.ir[2 * c + k] = position(y + red, signalSteps);
            s.ig[2 * c + k] = position(y + green, signalSteps);
            s.ib[2 * c + k] = position(y + blue, signalSteps);
        }
    }
    const float *light = p.light;
    for (int i = 0; i < n; ++i) {
        s.r[i] = light[s.ir[i]];
        s.g[i] = light[s.ig[i]];
        s.b[i] = light[s.ib[i]];
    }
    const float m0 = p.primaries[0], m1 = p.primaries[1], m2 = p.primaries[2], m3 = p.primaries[3],
                m4 = p.primaries[4], m5 = p.primaries[5], m6 = p.primaries[6], m7 = p.primaries[7],
                m8 = p.primaries[8];
    const float knee = p.knee, gap = p.gap, perGap = p.perGap, perSpanSquared = p.perSpanSquared;
    for (int i = 0; i < n; ++i) {
        float r = m0 * s.r[i] + m1 * s.g[i] + m2 * s.b[i];
        float g = m3 * s.r[i] + m4 * s.g[i] + m5 * s.b[i];
        float b = m6 * s.r[i] + m7 * s.g[i] + m8 * s.b[i];
        // Past the knee, the largest light bends towards full scale, which
        // it reaches at the peak; the others keep their share of it.
        // (rolledOff's curve, over the largest light in one division.)
        const float most = std::max(r, std::max(g, b));
        const float past = std::max(most - knee, 0.0f) * perGap;
        const float ratio = (knee * (1.0f + past) + gap * past * (1.0f + past * perSpanSquared))
                            / ((1.0f + past) * std::max(most, knee));
        const float factor = most > knee ? ratio : 1.0f;
        r = std::min(std::max(r * factor, 0.0f), 1.0f);
        g = std::min(std::max(g * factor, 0.0f), 1.0f);
        b = std::min(std::max(b * factor, 0.0f), 1.0f);
        s.ir[i] = lightPosition(r);
        s.ig[i] = lightPosition(g);
        s.ib[i] = lightPosition(b);
    }
    for (int i = 0; i < n; ++i) {
        out.r[i] = t.sdrSignal[s.ir[i]];
        out.g[i] = t.sdrSignal[s.ig[i]];
        out.b[i] = t.sdrSignal[s.ib[i]];
    }
}

// Limited-range BT.709 luma of `n` pixels of signals.
void writeLuma(const Signals &in, int n, const Plan &p, std::uint8_t *__restrict out)
{
    for (int i = 0; i < n; ++i)
        out[i] = std::uint8_t(16.5f + 219.0f * (p.outRed * in.r[i] + p.outGreen * in.g[i] + p.outBlue * in.b[i]));
}

// Limited-range BT.709 chroma of the 2 x 2 blocks of two rows of `n` (even) pixels.
void writeChroma(const Signals &top, const Signals &bottom, int n, const Plan &p, std::uint8_t *__restrict cb,
                 std::uint8_t *__restrict cr)
{
    for (int c = 0; c < n / 2; ++c) {
        const float r = 0.25f * (top.r[2 * c] + top.r[2 * c + 1] + bottom.r[2 * c] + bottom.r[2 * c + 1]);
        const float g = 0.25f * (top.g[2 * c] + top.g[2 * c + 1] + bottom.g[2 * c] + bottom.g[2 * c + 1]);
        const float b = 0.25f * (top.b[2 * c] + top.b[2 * c + 1] + bottom.b[2 * c] + bottom.b[2 * c + 1]);
        const float y = p.outRed * r + p.outGreen * g + p.outBlue * b;
        cb[c] = std::uint8_t(128.5f + p.outBlueScale * (b - y));
        cr[c] = std::uint8_t(128.5f + p.outRedScale * (r - y));
    }
}

// Converts row pairs [first, last) of `in` (4:2:0 planes of `Sample`) into `out`.
template<typename Sample>
void convertRows(const AVFrame &in, AVFrame &out, int first, int last, const Plan &p)
{
    Scratch scratch;
    Signals top, bottom;
    alignas(64) Sample padded[2][chunk]; // the chunk of an odd width, its last pixel twice
    const int width = in.width, height = in.height;
    for (int pair = first; pair < last; ++pair) {
        const int y0 = 2 * pair, y1 = std::min(y0 + 1, height - 1);
        const auto row = [&](int plane, int y) {
            return reinterpret_cast<const Sample *>(in.data[plane] + std::ptrdiff_t(y) * in.linesize[plane]);
        };
        const Sample *luma[2] = {row(0, y0), row(0, y1)};
        const Sample *cb = row(1, pair), *cr = row(2, pair);
        std::uint8_t *lumaOut[2] = {out.data[0] + std::ptrdiff_t(y0) * out.linesize[0],
                                    out.data[0] + std::ptrdiff_t(y1) * out.linesize[0]};
        std::uint8_t *cbOut = out.data[1] + std::ptrdiff_t(pair) * out.linesize[1];
        std::uint8_t *crOut = out.data[2] + std::ptrdiff_t(pair) * out.linesize[2];
        for (int x = 0; x < width; x += chunk) {
            const int n = std::min(chunk, width - x), even = (n + 1) & ~1;
            Signals *rows[2] = {&top, &bottom};
            for (int k = 0; k < 2; ++k) {
                const Sample *samples = luma[k] + x;
                if (n != even) {
                    std::memcpy(padded[k], samples, sizeof(Sample) * size_t(n));
                    padded[k][n] = samples[n - 1];
                    samples = padded[k];
                }
                rowSignals(samples, cb + x / 2, cr + x / 2, even, p, scratch, *rows[k]);
            }
            writeLuma(top, n, p, lumaOut[0] + x);
            if (y1 != y0)
                writeLuma(bottom, n, p, lumaOut[1] + x);
            writeChroma(top, bottom, even, p, cbOut + x / 2, crOut + x / 2);
        }
    }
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
        const AVFrameSideData *light = av_frame_get_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
        const AVFrameSideData *display = av_frame_get_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
        const auto *level = light ? reinterpret_cast<const AVContentLightMetadata *>(light->data) : nullptr;
        const auto *mastering =
            display ? reinterpret_cast<const AVMasteringDisplayMetadata *>(display->data) : nullptr;
        if (level && level->MaxCLL > 0)
            source.peak = level->MaxCLL;
        else if (mastering && mastering->has_luminance && av_q2d(mastering->max_luminance) > 0)
            source.peak = av_q2d(mastering->max_luminance);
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
    if (light <= knee || peak <= 1.0)
        return light;
    const double span = (peak - knee) / (1.0 - knee), past = (light - knee) / (1.0 - knee);
    return knee + (1.0 - knee) * past * (1.0 + past / (span * span)) / (1.0 + past);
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
        repacked = ff::makeFrame();
        if (!repacked)
            return nullptr;
        repacked->width = picture.width;
        repacked->height = picture.height;
        repacked->format = format;
        if (av_frame_get_buffer(repacked.get(), 64) < 0) {
            repacked.reset();
            return nullptr;
        }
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
    out->chroma_location = AVCHROMA_LOC_LEFT;

    const Plan plan = planFor(source, depth);
    const int pairs = (picture.height + 1) / 2;
    const int bands = (pairs + bandPairs - 1) / bandPairs;
    const int count = threads > 0 ? threads : QThread::idealThreadCount();
    AVFrame &target = *out;
    PoolForEach::run(pool(), bands, std::max(1, count), [&](int band) {
        const int first = band * bandPairs, last = std::min(pairs, first + bandPairs);
        if (depth > 8)
            convertRows<std::uint16_t>(*in, target, first, last, plan);
        else
            convertRows<std::uint8_t>(*in, target, first, last, plan);
    });
    return out;
}
