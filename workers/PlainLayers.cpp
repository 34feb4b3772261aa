#include "workers/PlainLayers.h"

#include "engine/composition/LayerMix.h"
#include "workers/ByteLanes.h"
#include "workers/YuvGamut.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstring>

namespace {

// One layer over `out`, pixels [first, end): colour by alpha x opacity.
void layOverTail(const std::uint8_t *src, float opacity, std::uint8_t *out, std::size_t first, std::size_t end)
{
    for (std::size_t i = first; i < end; ++i) {
        const float a = float(src[i * 4 + 3]) / 255.0f * opacity;
        for (int c = 0; c < 3; ++c)
            out[i * 4 + c] = PlainLayers::laid(float(src[i * 4 + c]), float(out[i * 4 + c]), a);
    }
}

// A mix over `out`, pixels [first, end): the sources' colours by their
// alphas x shares (each layer's strength) summed, over what the mix leaves
// uncovered.
void mixOverTail(const std::vector<const std::uint8_t *> &sources, const std::vector<float> &shares, std::uint8_t *out,
                 std::size_t first, std::size_t end)
{
    for (std::size_t i = first; i < end; ++i) {
        float sum[3] = {0.0f, 0.0f, 0.0f}, alpha = 0.0f;
        for (std::size_t m = 0; m < sources.size(); ++m) {
            const std::uint8_t *p = sources[m] + i * 4;
            const float a = float(p[3]) / 255.0f * shares[m];
            for (int c = 0; c < 3; ++c)
                sum[c] += float(p[c]) * a;
            alpha += a;
        }
        for (int c = 0; c < 3; ++c)
            out[i * 4 + c] = PlainLayers::mixLaid(sum[c], alpha, float(out[i * 4 + c]));
    }
}

#if CV_SIMD
// The same arithmetic, lane by lane, on whole vectors of pixels: each
// result equals the tail's. Return the first pixel left.
using namespace cv;
constexpr int lanes = v_uint8::nlanes;        // pixels per step
constexpr int quarter = v_float32::nlanes;    // of them per float vector

using ByteLanes::toBytes;
using ByteLanes::toFloats;

struct Pixels
{
    v_float32 channel[4][4]; // r, g, b, a; four vectors of lanes each
};

inline void load(const std::uint8_t *p, Pixels &pixels, v_uint8 &alphaBytes)
{
    v_uint8 r, g, b;
    v_load_deinterleave(p, r, g, b, alphaBytes);
    toFloats(r, pixels.channel[0]);
    toFloats(g, pixels.channel[1]);
    toFloats(b, pixels.channel[2]);
    toFloats(alphaBytes, pixels.channel[3]);
}

inline void store(std::uint8_t *p, const v_float32 colour[3][4], const v_uint8 &alphaBytes)
{
    v_store_interleave(p, toBytes(colour[0]), toBytes(colour[1]), toBytes(colour[2]), alphaBytes);
}

std::size_t layOverVectors(const std::uint8_t *src, float opacity, std::uint8_t *out, std::size_t count)
{
    const v_float32 full = vx_setall_f32(255.0f), one = vx_setall_f32(1.0f), half = vx_setall_f32(0.5f),
                    by = vx_setall_f32(opacity);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        Pixels s, o;
        v_uint8 sourceAlpha, outAlpha;
        load(src + i * 4, s, sourceAlpha);
        load(out + i * 4, o, outAlpha);
        v_float32 colour[3][4];
        for (int k = 0; k < 4; ++k) {
            const v_float32 a = s.channel[3][k] / full * by;
            const v_float32 rest = one - a;
            for (int c = 0; c < 3; ++c)
                colour[c][k] = s.channel[c][k] * a + o.channel[c][k] * rest + half;
        }
        store(out + i * 4, colour, outAlpha);
    }
    return i;
}

std::size_t mixOverVectors(const std::vector<const std::uint8_t *> &sources, const std::vector<float> &shares,
                           std::uint8_t *out, std::size_t count)
{
    const v_float32 zero = vx_setzero_f32(), one = vx_setall_f32(1.0f), half = vx_setall_f32(0.5f),
                    full = vx_setall_f32(255.0f);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        v_float32 sum[3][4], alpha[4];
        for (int k = 0; k < 4; ++k) {
            alpha[k] = zero;
            for (int c = 0; c < 3; ++c)
                sum[c][k] = zero;
        }
        for (std::size_t m = 0; m < sources.size(); ++m) {
            Pixels s;
            v_uint8 sourceAlpha;
            load(sources[m] + i * 4, s, sourceAlpha);
            const v_float32 share = vx_setall_f32(shares[m]);
            for (int k = 0; k < 4; ++k) {
                const v_float32 a = s.channel[3][k] / full * share;
                for (int c = 0; c < 3; ++c)
                    sum[c][k] = sum[c][k] + s.channel[c][k] * a;
                alpha[k] = alpha[k] + a;
            }
        }
        Pixels o;
        v_uint8 outAlpha;
        load(out + i * 4, o, outAlpha);
        for (int k = 0; k < 4; ++k) {
            const v_float32 keep = v_max(zero, one - alpha[k]);
            for (int c = 0; c < 3; ++c)
                sum[c][k] = v_min(full, sum[c][k] + o.channel[c][k] * keep + half);
        }
        store(out + i * 4, sum, outAlpha);
    }
    return i;
}
static_assert(quarter * 4 == lanes, "a vector of bytes widens to four of floats");
#endif

// The layer's picture is `width` x `height` and drawn as it is, where it is.
bool inPlace(const ExportLayer &layer, int width, int height)
{
    const VideoFrame *frame = layer.frame.get();
    return frame && frame->width == width && frame->height == height && layer.posX == 0.0f && layer.posY == 0.0f
           && layer.scaleX == 1.0f && layer.scaleY == 1.0f && layer.rotation == 0.0f && layer.trackerMode == 0
           && layer.trackerRotation == 0.0f && layer.borderRadius <= 0.0f && !layer.cornerPinEnabled && layer.masks.empty()
           && layer.effects.empty();
}

// The marked blocks of a row of them written from their mixed values: four
// luma samples and the two colour samples each, rounded and held to 0..255
// as cv::saturate_cast does. Blocks not marked keep what is there.
void storeMarked(const std::uint8_t *outside, int blocks, const float *const light[2], const float *sumU,
                 const float *sumV, std::uint8_t *const lumaRows[2], std::uint8_t *u, std::uint8_t *v)
{
    int k = 0;
#if CV_SIMD
    // Rounded to the nearest (even on a tie), as cvRound; packing holds to 0..255.
    const auto rounded = [](const float *p) {
        constexpr int q = cv::v_float32::nlanes;
        return cv::v_pack_u(cv::v_pack(cv::v_round(cv::vx_load(p)), cv::v_round(cv::vx_load(p + q))),
                            cv::v_pack(cv::v_round(cv::vx_load(p + 2 * q)), cv::v_round(cv::vx_load(p + 3 * q))));
    };
    constexpr int step = cv::v_uint8::nlanes; // blocks a step
    const cv::v_uint8 none = cv::vx_setzero_u8();
    for (; k + step <= blocks; k += step) {
        const cv::v_uint8 marks = cv::vx_load(outside + k) != none;
        if (!cv::v_check_any(marks))
            continue;
        cv::v_uint8 pixelMarks[2]; // each block's mark for both its pixels in a row
        cv::v_zip(marks, marks, pixelMarks[0], pixelMarks[1]);
        for (int row = 0; row < 2; ++row)
            for (int half = 0; half < 2; ++half) {
                std::uint8_t *luma = lumaRows[row] + 2 * k + half * step;
                cv::v_store(luma, cv::v_select(pixelMarks[half], rounded(light[row] + 2 * k + half * step),
                                               cv::vx_load(luma)));
            }
        cv::v_store(u + k, cv::v_select(marks, rounded(sumU + k), cv::vx_load(u + k)));
        cv::v_store(v + k, cv::v_select(marks, rounded(sumV + k), cv::vx_load(v + k)));
    }
#endif
    for (; k < blocks; ++k) {
        if (!outside[k])
            continue;
        for (int j = 0; j < 4; ++j)
            lumaRows[j / 2][2 * k + j % 2] = cv::saturate_cast<std::uint8_t>(light[j / 2][2 * k + j % 2]);
        u[k] = cv::saturate_cast<std::uint8_t>(sumU[k]);
        v[k] = cv::saturate_cast<std::uint8_t>(sumV[k]);
    }
}

} // namespace

namespace PlainLayers {

bool isPlain(const ExportLayer &layer, int width, int height)
{
    return inPlace(layer, width, height) && !layer.frame->isYuv
           && layer.frame->rgbaPixels().size() >= qsizetype(width) * height * 4;
}

bool isDirect(const std::vector<ExportLayer> &layers, int width, int height)
{
    if (layers.size() != 1)
        return false;
    // A mix of one layer at full strength (a crossfade's first or last
    // frame, the other clip not showing) lays that picture as it is.
    const ExportLayer &layer = layers.front();
    return inPlace(layer, width, height) && layer.frame->isYuv && !layer.frame->fullChroma && layer.frame->opaque
           && LayerMix::strength(layer) >= 1.0f;
}

bool isDirectMix(const std::vector<ExportLayer> &layers, int width, int height)
{
    const auto planes = [width, height](const ExportLayer &layer) {
        return inPlace(layer, width, height) && layer.frame->isYuv && !layer.frame->fullChroma && layer.frame->opaque;
    };
    return layers.size() == 2 && planes(layers[0]) && planes(layers[1]) && layers[0].mixGroup != 0
           && layers[0].mixGroup == layers[1].mixGroup && LayerMix::runEnd(layers, 0) == 2;
}

void mixPlanes(const std::vector<std::pair<SharedVideoFrame, float>> &parts, std::uint8_t *const out[3],
               const int strides[3])
{
    const VideoFrame &a = *parts[0].first, &b = *parts[1].first;
    const int width = a.width, rows = a.height / 2; // of colour samples
    const float shares[2] = {parts[0].second, parts[1].second};
    const float rest = std::max(0.0f, 1.0f - shares[0] - shares[1]);
    // Black at limited range: luma 16, no colour.
    const float black[3] = {16.0f, 128.0f, 128.0f};
    const auto plane = [](const VideoFrame &f, int i) {
        const QByteArray *bytes[3] = {&f.yPlane, &f.uPlane, &f.vPlane};
        const int stride[3] = {f.yStride, f.uStride, f.vStride};
        return cv::Mat(i ? f.height / 2 : f.height, i ? f.width / 2 : f.width, CV_8UC1,
                       const_cast<char *>(bytes[i]->constData()), size_t(stride[i]));
    };
    // Written in place, never made anew (a Mat handed over as a temporary
    // is an output of fixed size).
    for (int i = 0; i < 3; ++i)
        cv::addWeighted(plane(a, i), shares[0], plane(b, i), shares[1], rest * black[i],
                        cv::Mat(i ? rows : 2 * rows, i ? width / 2 : width, CV_8UC1, out[i], size_t(strides[i])));

    const YuvGamut::Bounds &gamut = YuvGamut::of(a.yuvMatrix);
    const VideoFrame *pictures[2] = {&a, &b};
    const auto row = [](const QByteArray &bytes, int stride, int r) {
        return reinterpret_cast<const std::uint8_t *>(bytes.constData()) + std::ptrdiff_t(r) * stride;
    };
    const int blocks = width / 2;
    std::vector<std::uint8_t> outside(std::size_t(blocks), 0);
    // A row of blocks' pixels mixed from their clipped colours, unrounded.
    std::vector<float> mixed(std::size_t(3) * width);
    float *const lightRows[2] = {mixed.data(), mixed.data() + width};
    float *const sumU = mixed.data() + 2 * width, *const sumV = sumU + blocks;
    for (int r = 0; r < rows; ++r) {
        std::fill(outside.begin(), outside.end(), std::uint8_t(0));
        bool any = false;
        for (const VideoFrame *p : pictures)
            any = gamut.markOutside(row(p->yPlane, p->yStride, 2 * r), row(p->yPlane, p->yStride, 2 * r + 1),
                                    row(p->uPlane, p->uStride, r), row(p->vPlane, p->vStride, r), blocks,
                                    outside.data())
                  || any;
        if (!any)
            continue;
        // The blocks' pixels as the mix of their clipped colours, each
        // colour sample the mean of its block's, as the encoder averages them.
        std::fill_n(lightRows[0], 2 * width, rest * black[0]);
        std::fill_n(sumU, blocks, rest * black[1]);
        std::fill_n(sumV, blocks, rest * black[2]);
        for (int s = 0; s < 2; ++s) {
            const VideoFrame &p = *pictures[s];
            gamut.addClipped(row(p.yPlane, p.yStride, 2 * r), row(p.yPlane, p.yStride, 2 * r + 1),
                             row(p.uPlane, p.uStride, r), row(p.vPlane, p.vStride, r), blocks, outside.data(),
                             shares[s], lightRows[0], lightRows[1], sumU, sumV);
        }
        std::uint8_t *lumaRows[2] = {out[0] + std::ptrdiff_t(2 * r) * strides[0],
                                     out[0] + std::ptrdiff_t(2 * r + 1) * strides[0]};
        storeMarked(outside.data(), blocks, lightRows, sumU, sumV, lumaRows, out[1] + std::ptrdiff_t(r) * strides[1],
                    out[2] + std::ptrdiff_t(r) * strides[2]);
    }
}

void lay(const std::vector<ExportLayer> &layers, std::uint8_t *out, std::size_t count)
{
    std::size_t first = layers.size();
    while (first > 0) {
        const ExportLayer &layer = layers[first - 1];
        if (layer.mixGroup == 0 && LayerMix::strength(layer) >= 1.0f && everyPixelOpaque(layer.frame->rgbaPixels()))
            break;
        --first;
    }
    if (first > 0) {
        std::memcpy(out, layers[first - 1].frame->rgbaPixels().constData(), count * 4);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = 0, out[i * 4 + 3] = 255;
    }
    for (std::size_t l = first; l < layers.size();) {
        const std::size_t end = LayerMix::runEnd(layers, l);
        if (end == l + 1) {
            const ExportLayer &layer = layers[l++];
            const float opacity = LayerMix::strength(layer);
            const auto *src = reinterpret_cast<const std::uint8_t *>(layer.frame->rgbaPixels().constData());
            std::size_t done = 0;
#if CV_SIMD
            done = layOverVectors(src, opacity, out, count);
#endif
            layOverTail(src, opacity, out, done, count);
            continue;
        }
        std::vector<const std::uint8_t *> sources;
        std::vector<float> shares; // of each layer's alpha: its strength
        for (; l < end; ++l) {
            sources.push_back(reinterpret_cast<const std::uint8_t *>(layers[l].frame->rgbaPixels().constData()));
            shares.push_back(LayerMix::strength(layers[l]));
        }
        std::size_t done = 0;
#if CV_SIMD
        done = mixOverVectors(sources, shares, out, count);
#endif
        mixOverTail(sources, shares, out, done, count);
    }
}

} // namespace PlainLayers
