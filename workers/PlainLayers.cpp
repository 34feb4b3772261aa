#include "workers/PlainLayers.h"

#include "engine/LayerMix.h"

#include <opencv2/core/hal/intrin.hpp>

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

// The bytes of one channel of `lanes` pixels as four float vectors.
inline void toFloats(const v_uint8 &bytes, v_float32 out[4])
{
    v_uint16 low, high;
    v_expand(bytes, low, high);
    v_uint32 a, b, c, d;
    v_expand(low, a, b);
    v_expand(high, c, d);
    out[0] = v_cvt_f32(v_reinterpret_as_s32(a));
    out[1] = v_cvt_f32(v_reinterpret_as_s32(b));
    out[2] = v_cvt_f32(v_reinterpret_as_s32(c));
    out[3] = v_cvt_f32(v_reinterpret_as_s32(d));
}

// Four float vectors, truncated (all within 0 to 255), back to bytes.
inline v_uint8 toBytes(const v_float32 in[4])
{
    return v_pack_u(v_pack(v_trunc(in[0]), v_trunc(in[1])), v_pack(v_trunc(in[2]), v_trunc(in[3])));
}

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
