#pragma once

// The row kernel of HdrToSdr, for its own files alone: the tables, the
// constants of one picture's conversion, and the conversion of a band of row
// pairs, written as short loops the compiler turns into vector code. Every
// function here is inlined into the band functions, so that one compiled
// for wider vectors (HdrToSdrRowsX86.cpp) is vector code through and through.
// See HdrToSdr.cpp for what each pixel goes through.

#include "engine/pictures/HdrToSdr.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace HdrToSdrRows {

constexpr int signalSteps = 4096; // table entries over a signal of 0 to 1
// The SDR signal's table is read by the bits of light (0 to the headroom,
// below 2) as a float: `lightSteps` entries over the 20 octaves below 1 and
// the one above, 256 in each, so that its steps are as fine, relative to the
// light, in the shadows as near white. Light below the first octave reads
// the first entry, black.
constexpr int octaves = 20;
constexpr int octaveShift = 23 - 8; // float mantissa bits dropped
constexpr int lightSteps = (octaves + 1) * 256;
constexpr std::int32_t bitsOf(float x)
{
    return std::bit_cast<std::int32_t>(x);
}
constexpr std::int32_t darkestBits = bitsOf(1.0f / float(1 << octaves));
constexpr int chunk = 256; // pixels of a row converted at a time (even)

// Display light over reference white by signal, and the SDR signal by the
// bits of light.
struct Tables
{
    float hlgLight[signalSteps];
    float pqLight[signalSteps];
    float sdrSignal[lightSteps]; // light^(1 / 2.4), up to the headroom's signal
};
// Made once, on first use.
const Tables &tables();

// One picture's conversion, its constants worked out once.
struct Plan
{
    // Table positions of R', G' and B' (before rounding down) from samples.
    float y, rv, gu, gv, bu, r0, g0, b0;
    const float *light = nullptr;   // display light by signal position
    const float *signal = nullptr;  // the SDR signal by lightPosition
    float primaries[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // to BT.709's, on linear light
    // Where the roll-off starts (reference white, or never), the gap from it
    // to the headroom and its inverse, and the inverse square of the peak's
    // distance past the knee in gaps; the headroom's light, where light is clipped.
    float knee = 1.0f, gap = 0.0f, perGap = 0.0f, perSpanSquared = 0.0f, top = 1.0f;
    float outRed = 0.0f, outGreen = 0.0f, outBlue = 0.0f, outBlueScale = 0.0f, outRedScale = 0.0f;
};

// The planes of one conversion: 4:2:0 in, 8-bit 4:2:0 out, of one size.
struct Pictures
{
    const std::uint8_t *in[3];
    int inStride[3];
    std::uint8_t *out[3];
    int outStride[3];
    int width;
    int height;
};

// The conversion of a picture of `source` with samples of `depth` bits.
Plan planFor(const HdrToSdr::Source &source, int depth);

// Converts row pairs [first, last) of the pictures.
using Rows = void (*)(const Pictures &pictures, int first, int last, const Plan &plan);

// The band function for samples of 8 bits (`deep` false) or more, in the
// vector code every processor of the build has.
Rows plainRows(bool deep);
// The same compiled for the processor's wider vectors; null where it has
// none or this build knows none. It gives the same pictures, give or take a
// level where its fused multiply-adds round otherwise.
Rows wideRows(bool deep);

// A table position of `x`, rounded down and kept on the table.
[[gnu::always_inline]] inline std::int32_t position(float x, int steps)
{
    return std::int32_t(std::min(std::max(x, 0.0f), float(steps - 1)));
}

// The SDR signal table's position of light from 0 to the headroom.
[[gnu::always_inline]] inline std::int32_t lightPosition(float light)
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
[[gnu::always_inline]] inline void rowSignals(const Sample *__restrict luma, const Sample *__restrict cb,
                                              const Sample *__restrict cr, int n, const Plan &p, Scratch &s,
                                              Signals &out)
{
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
    const float knee = p.knee, gap = p.gap, perGap = p.perGap, perSpanSquared = p.perSpanSquared, top = p.top;
    for (int i = 0; i < n; ++i) {
        float r = m0 * s.r[i] + m1 * s.g[i] + m2 * s.b[i];
        float g = m3 * s.r[i] + m4 * s.g[i] + m5 * s.b[i];
        float b = m6 * s.r[i] + m7 * s.g[i] + m8 * s.b[i];
        // Past the knee, the largest light bends towards the headroom, which
        // it reaches at the peak; the others keep their share of it.
        // (HdrToSdr::rolledOff's curve, over the largest light in one division.)
        const float most = std::max(r, std::max(g, b));
        const float past = std::max(most - knee, 0.0f) * perGap;
        const float ratio = (knee * (1.0f + past) + gap * past * (1.0f + past * perSpanSquared))
                            / ((1.0f + past) * std::max(most, knee));
        const float factor = most > knee ? ratio : 1.0f;
        r = std::min(std::max(r * factor, 0.0f), top);
        g = std::min(std::max(g * factor, 0.0f), top);
        b = std::min(std::max(b * factor, 0.0f), top);
        s.ir[i] = lightPosition(r);
        s.ig[i] = lightPosition(g);
        s.ib[i] = lightPosition(b);
    }
    const float *signal = p.signal;
    for (int i = 0; i < n; ++i) {
        out.r[i] = signal[s.ir[i]];
        out.g[i] = signal[s.ig[i]];
        out.b[i] = signal[s.ib[i]];
    }
}

// Limited-range BT.709 luma of `n` pixels of signals.
[[gnu::always_inline]] inline void writeLuma(const Signals &in, int n, const Plan &p, std::uint8_t *__restrict out)
{
    for (int i = 0; i < n; ++i)
        out[i] = std::uint8_t(16.5f + 219.0f * (p.outRed * in.r[i] + p.outGreen * in.g[i] + p.outBlue * in.b[i]));
}

// Limited-range BT.709 chroma of the 2 x 2 blocks of two rows of `n` (even) pixels.
[[gnu::always_inline]] inline void writeChroma(const Signals &top, const Signals &bottom, int n, const Plan &p,
                                               std::uint8_t *__restrict cb, std::uint8_t *__restrict cr)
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

// Converts row pairs [first, last) of the pictures, whose input samples are `Sample`s.
template<typename Sample>
[[gnu::always_inline]] inline void convertRows(const Pictures &pictures, int first, int last, const Plan &p)
{
    Scratch scratch;
    Signals top, bottom;
    alignas(64) Sample padded[2][chunk]; // the chunk of an odd width, its last pixel twice
    const int width = pictures.width, height = pictures.height;
    for (int pair = first; pair < last; ++pair) {
        const int y0 = 2 * pair, y1 = std::min(y0 + 1, height - 1);
        const std::ptrdiff_t inRows[3] = {pictures.inStride[0], pictures.inStride[1], pictures.inStride[2]};
        const std::ptrdiff_t outRows[3] = {pictures.outStride[0], pictures.outStride[1], pictures.outStride[2]};
        const Sample *luma[2] = {reinterpret_cast<const Sample *>(pictures.in[0] + y0 * inRows[0]),
                                 reinterpret_cast<const Sample *>(pictures.in[0] + y1 * inRows[0])};
        const Sample *cb = reinterpret_cast<const Sample *>(pictures.in[1] + pair * inRows[1]);
        const Sample *cr = reinterpret_cast<const Sample *>(pictures.in[2] + pair * inRows[2]);
        std::uint8_t *lumaOut[2] = {pictures.out[0] + y0 * outRows[0], pictures.out[0] + y1 * outRows[0]};
        std::uint8_t *cbOut = pictures.out[1] + pair * outRows[1], *crOut = pictures.out[2] + pair * outRows[2];
        for (int x = 0; x < width; x += chunk) {
            const int n = std::min(chunk, width - x), even = (n + 1) & ~1;
            Signals *rows[2] = {&top, &bottom};
            for (int k = 0; k < 2; ++k) {
                const Sample *samples = luma[k] + x;
                if (n != even) {
                    std::memcpy(padded[k], samples, sizeof(Sample) * std::size_t(n));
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

} // namespace HdrToSdrRows
