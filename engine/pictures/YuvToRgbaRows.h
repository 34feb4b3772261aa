#pragma once

// The row kernel of PictureToRgba, for its own files (and its tests) alone:
// the constants of one picture's conversion and the conversion of a band of
// rows of planar YUV into RGBA, written as short loops the compiler turns
// into vector code. Every function here is inlined into the band functions,
// so that one compiled for wider vectors (YuvToRgbaRowsX86.cpp) is vector
// code through and through.
//
// Each pixel is what the preview's shader makes of its samples: the matrix
// and offsets of YuvColour::conversion on the samples taken as
// value / (2^depth - 1), each channel clipped to 0 to 1 and rounded to the
// nearest of 255 levels. Here that is worked out in levels, on floats: a
// channel is weight * luma + its chroma term, each term a multiply-add, and
// rounded by adding a half (folded into the term) and dropping the
// fraction. Its error is a few hundred-thousandths of a level, so a pixel
// differs from the exact conversion only where that lies so close to the
// middle between two levels.

#include "engine/pictures/YuvColour.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace YuvToRgbaRows {

constexpr int chunk = 256; // pixels of a row converted at a time

// A pixel is written as one 32-bit word, red in its lowest byte.
static_assert(std::endian::native == std::endian::little);

// One picture's conversion: levels (0 to 255, and a half) of R, G and B
// from samples, alpha's levels from its samples.
struct Plan
{
    float y, rv, gu, gv, bu, r0, g0, b0;
    float alpha;
};

// The conversion of YUV samples of `depth` bits read by `colour`.
inline Plan planFor(YuvColour::Colour colour, int depth)
{
    const YuvColour::Conversion c = YuvColour::conversion(colour, depth);
    // rgb = m * (s / top - offset), in levels: 255 * m / top on the samples,
    // and the offsets' share (with the rounding half) on its own.
    const double top = double((1 << depth) - 1), perSample = 255.0 / top;
    const auto term = [&](int row) {
        return 0.5 - 255.0 * (double(c.matrix[3 * row]) * double(c.offset[0]) + double(c.matrix[3 * row + 1]) * double(c.offset[1])
                              + double(c.matrix[3 * row + 2]) * double(c.offset[2]));
    };
    Plan p{};
    p.y = float(double(c.matrix[0]) * perSample);
    p.rv = float(double(c.matrix[2]) * perSample);
    p.gu = float(double(c.matrix[4]) * perSample);
    p.gv = float(double(c.matrix[5]) * perSample);
    p.bu = float(double(c.matrix[7]) * perSample);
    p.r0 = float(term(0));
    p.g0 = float(term(1));
    p.b0 = float(term(2));
    p.alpha = float(perSample);
    return p;
}

// The planes of one conversion and the RGBA rows it writes, of one size.
struct Pictures
{
    const std::uint8_t *in[4]; // Y, U, V and alpha (null: full alpha)
    int inStride[4];
    int chromaShiftX; // the colour planes are 2^shift times narrower (0 or 1)
    int chromaShiftY; // and lower
    std::uint8_t *out; // 4-byte aligned, as its stride
    std::ptrdiff_t outStride;
    int width;
    int height;
};

// Converts rows [first, last) of the pictures.
using Rows = void (*)(const Pictures &pictures, int first, int last, const Plan &plan);

// The band function for samples of 8 bits (`deep` false) or more, in the
// vector code every processor of the build has.
Rows plainRows(bool deep);
// The same compiled for the processor's wider vectors; null where it has
// none or this build knows none. It gives the same pictures, give or take a
// level where its fused multiply-adds round otherwise, right between two.
Rows wideRows(bool deep);

// A channel's level from its value plus a half: the fraction dropped and
// clipped (as whole numbers, which vector code clips in one step each way).
[[gnu::always_inline]] inline std::uint32_t level(float x)
{
    return std::uint32_t(std::clamp(std::int32_t(x), 0, 255));
}

// The chroma terms of `n` pixels of a row: each pixel's of the colour
// sample it lies on (`shift` 1: one for every two pixels).
template<typename Sample, int shift>
[[gnu::always_inline]] inline void chromaTerms(const Sample *__restrict cb, const Sample *__restrict cr, int n,
                                               const Plan &p, float *__restrict red, float *__restrict green,
                                               float *__restrict blue)
{
    for (int c = 0; c < (n + shift) >> shift; ++c) {
        const float u = float(cb[c]), v = float(cr[c]);
        const float r = p.rv * v + p.r0, g = p.gu * u + p.gv * v + p.g0, b = p.bu * u + p.b0;
        for (int k = 0; k < (1 << shift); ++k) {
            red[(c << shift) + k] = r;
            green[(c << shift) + k] = g;
            blue[(c << shift) + k] = b;
        }
    }
}

// `n` RGBA pixels of luma samples and their chroma terms; alpha full.
template<typename Sample>
[[gnu::always_inline]] inline void opaquePixels(const Sample *__restrict luma, const float *__restrict red,
                                                const float *__restrict green, const float *__restrict blue, int n,
                                                const Plan &p, std::uint32_t *__restrict out)
{
    for (int i = 0; i < n; ++i) {
        const float y = p.y * float(luma[i]);
        out[i] = level(y + red[i]) | level(y + green[i]) << 8 | level(y + blue[i]) << 16 | 0xff000000u;
    }
}

// The same with the alpha of their alpha samples.
template<typename Sample>
[[gnu::always_inline]] inline void alphaPixels(const Sample *__restrict luma, const Sample *__restrict alpha,
                                               const float *__restrict red, const float *__restrict green,
                                               const float *__restrict blue, int n, const Plan &p,
                                               std::uint32_t *__restrict out)
{
    for (int i = 0; i < n; ++i) {
        const float y = p.y * float(luma[i]);
        const std::uint32_t a = sizeof(Sample) == 1 ? std::uint32_t(alpha[i])
                                                    : std::uint32_t(std::int32_t(p.alpha * float(alpha[i]) + 0.5f));
        out[i] = level(y + red[i]) | level(y + green[i]) << 8 | level(y + blue[i]) << 16 | a << 24;
    }
}

// How a chunk's pixels are written from their samples and chroma terms:
// by the loops above.
struct Loops
{
    template<typename Sample>
    [[gnu::always_inline]] static void opaque(const Sample *luma, const float *red, const float *green,
                                              const float *blue, int n, const Plan &p, std::uint32_t *out)
    {
        opaquePixels(luma, red, green, blue, n, p, out);
    }
    template<typename Sample>
    [[gnu::always_inline]] static void withAlpha(const Sample *luma, const Sample *alpha, const float *red,
                                                 const float *green, const float *blue, int n, const Plan &p,
                                                 std::uint32_t *out)
    {
        alphaPixels(luma, alpha, red, green, blue, n, p, out);
    }
};

// Converts rows [first, last) of the pictures, whose samples are `Sample`s
// and whose colour planes are 2^shift times narrower, their pixels
// written by `Pixels` (as Loops).
template<typename Sample, int shift, typename Pixels = Loops>
[[gnu::always_inline]] inline void convertRows(const Pictures &pictures, int first, int last, const Plan &p)
{
    alignas(64) float red[chunk], green[chunk], blue[chunk];
    const std::ptrdiff_t strides[4] = {pictures.inStride[0], pictures.inStride[1], pictures.inStride[2],
                                       pictures.inStride[3]};
    const int width = pictures.width, shiftY = pictures.chromaShiftY;
    // Rows that share their colour samples share their chroma terms: a
    // chunk's are worked out once for them all.
    const int shared = 1 << shiftY;
    for (int top = first; top < last; top = (top >> shiftY << shiftY) + shared) {
        const int end = std::min(last, (top >> shiftY << shiftY) + shared);
        const int chromaRow = top >> shiftY;
        const Sample *cb = reinterpret_cast<const Sample *>(pictures.in[1] + chromaRow * strides[1]);
        const Sample *cr = reinterpret_cast<const Sample *>(pictures.in[2] + chromaRow * strides[2]);
        for (int x = 0; x < width; x += chunk) {
            const int n = std::min(chunk, width - x);
            chromaTerms<Sample, shift>(cb + (x >> shift), cr + (x >> shift), n, p, red, green, blue);
            for (int row = top; row < end; ++row) {
                const Sample *luma = reinterpret_cast<const Sample *>(pictures.in[0] + row * strides[0]) + x;
                auto *out = reinterpret_cast<std::uint32_t *>(pictures.out + row * pictures.outStride) + x;
                if (pictures.in[3])
                    Pixels::withAlpha(luma, reinterpret_cast<const Sample *>(pictures.in[3] + row * strides[3]) + x,
                                      red, green, blue, n, p, out);
                else
                    Pixels::opaque(luma, red, green, blue, n, p, out);
            }
        }
    }
}

// Converts rows [first, last) of pictures of either chroma width.
template<typename Sample, typename Pixels = Loops>
[[gnu::always_inline]] inline void convertAnyRows(const Pictures &pictures, int first, int last, const Plan &p)
{
    if (pictures.chromaShiftX)
        convertRows<Sample, 1, Pixels>(pictures, first, last, p);
    else
        convertRows<Sample, 0, Pixels>(pictures, first, last, p);
}

} // namespace YuvToRgbaRows
