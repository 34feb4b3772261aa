/*
 * Turns RGBA rows, two at a time, into two rows of luma and one row each of U and V. The entry
 * function checks the sizes, picks the weights and walks the row pairs; in each pair the vector
 * code takes whole vectors from the left and returns the column where it stopped, and the scalar
 * code finishes from there. Both use the same integer formulas, so a pixel's bytes do not depend
 * on which of them handled it. No state is kept between calls.
 */
#include "workers/RgbaToYuv420.h"

#include <opencv2/core/hal/intrin.hpp>

#include <cstddef>

namespace {

// Luma with 8-bit weights, Y = ((wr R + wg G + wb B + 128) >> 8) + 16, and
// chroma from the sums of 2 x 2 pixels with 15-bit weights (the sums and the
// mean's division by 4 folded into the shift).
struct Weights
{
    // The luma weights must sum to at most 256 less the rounding, or the 16-bit vector lanes wrap;
    // both matrices sum to 220. Each chroma row must sum to about zero, so that grey stays at 128.
    int yR, yG, yB;
    int uR, uG, uB;
    int vR, vG, vB;
};

// 219/255 and 224/255 of the matrix's rows, scaled by 256 and 32768.
constexpr Weights bt601{66, 129, 25, -4857, -9535, 14392, 14392, -12052, -2341};
constexpr Weights bt709{47, 157, 16, -3298, -11094, 14392, 14392, -13072, -1320};

// The offset keeps the chroma sum positive, so the shift rounds.
constexpr int chromaShift = 17;
constexpr int chromaOffset = (128 << chromaShift) + (1 << (chromaShift - 1));

// White gives (220 * 255 + 128) >> 8 = 219, plus 16 = 235; black gives 16.
inline std::uint8_t luma(const std::uint8_t *p, const Weights &w)
{
    return std::uint8_t(((w.yR * p[0] + w.yG * p[1] + w.yB * p[2] + 128) >> 8) + 16);
}

// Takes sums over four pixels, each 0 to 1020, not means. Pure blue has b = 1020: 14392 * 1020 +
// 16842752 = 31522592, and shifted by 17 that is 240, the top of limited range. No clamp is
// needed.
inline std::uint8_t chroma(int r, int g, int b, int wr, int wg, int wb)
{
    return std::uint8_t((wr * r + wg * g + wb * b + chromaOffset) >> chromaShift);
}

// Two rows of pixels from column `x` to `width` (even), without vectors.
void convertTail(const std::uint8_t *a, const std::uint8_t *b, int x, int width, std::uint8_t *ya, std::uint8_t *yb,
                 std::uint8_t *u, std::uint8_t *v, const Weights &w)
{
    // `x` must be even on entry, since each step writes two luma columns and the chroma sample at
    // x / 2.
    for (; x < width; x += 2) {
        int r = 0, g = 0, bl = 0;
        for (const std::uint8_t *p : {a + 4 * x, a + 4 * x + 4, b + 4 * x, b + 4 * x + 4}) {
            r += p[0];
            g += p[1];
            bl += p[2];
        }
        ya[x] = luma(a + 4 * x, w);
        ya[x + 1] = luma(a + 4 * x + 4, w);
        yb[x] = luma(b + 4 * x, w);
        yb[x + 1] = luma(b + 4 * x + 4, w);
        u[x / 2] = chroma(r, g, bl, w.uR, w.uG, w.uB);
        v[x / 2] = chroma(r, g, bl, w.vR, w.vG, w.vB);
    }
}

#if CV_SIMD
// As many pixels of two rows as fill whole vectors; returns the first column left.
int convertVectors(const std::uint8_t *a, const std::uint8_t *b, int width, std::uint8_t *ya, std::uint8_t *yb,
                   std::uint8_t *u, std::uint8_t *v, const Weights &w)
{
    using namespace cv;
    const int lanes = v_uint8::nlanes;
    const v_uint16 yR = vx_setall_u16(std::uint16_t(w.yR)), yG = vx_setall_u16(std::uint16_t(w.yG)),
                   yB = vx_setall_u16(std::uint16_t(w.yB));
    const v_uint16 round8 = vx_setall_u16(128), sixteen = vx_setall_u16(16), lowByte = vx_setall_u16(0xff);
    auto lumaOf = [&](const v_uint16 &r, const v_uint16 &g, const v_uint16 &bl) {
        // The sum peaks at 56228 for white, so the wrapping 16-bit multiplies and adds lose
        // nothing.
        return ((v_mul_wrap(r, yR) + v_mul_wrap(g, yG) + v_mul_wrap(bl, yB) + round8) >> 8) + sixteen;
    };
    const v_int32 offset = vx_setall_s32(chromaOffset);
    auto chromaOf = [&](const v_uint16 &r, const v_uint16 &g, const v_uint16 &bl, int wr, int wg, int wb) {
        v_uint32 rLow, rHigh, gLow, gHigh, bLow, bHigh;
        v_expand(r, rLow, rHigh);
        v_expand(g, gLow, gHigh);
        v_expand(bl, bLow, bHigh);
        const v_int32 cr = vx_setall_s32(wr), cg = vx_setall_s32(wg), cb = vx_setall_s32(wb);
        // Signed 32-bit lanes, because weights are negative and the products far exceed 16 bits.
        const v_int32 low = (v_reinterpret_as_s32(rLow) * cr + v_reinterpret_as_s32(gLow) * cg
                             + v_reinterpret_as_s32(bLow) * cb + offset) >> chromaShift;
        const v_int32 high = (v_reinterpret_as_s32(rHigh) * cr + v_reinterpret_as_s32(gHigh) * cg
                              + v_reinterpret_as_s32(bHigh) * cb + offset) >> chromaShift;
        return v_pack(low, high);
    };
    int x = 0;
    // With 16 lanes and a width of 1930, this covers 1920 columns and leaves 10 to the tail.
    for (; x + lanes <= width; x += lanes) {
        v_uint16 sumR = vx_setzero_u16(), sumG = vx_setzero_u16(), sumB = vx_setzero_u16(); // per 2 x 2 block
        const std::uint8_t *rows[2] = {a + 4 * x, b + 4 * x};
        std::uint8_t *lumaRows[2] = {ya + x, yb + x};
        for (int row = 0; row < 2; ++row) {
            v_uint8 r, g, bl, alpha;
            v_load_deinterleave(rows[row], r, g, bl, alpha);
            v_uint16 rLow, rHigh, gLow, gHigh, bLow, bHigh;
            v_expand(r, rLow, rHigh);
            v_expand(g, gLow, gHigh);
            v_expand(bl, bLow, bHigh);
            v_store(lumaRows[row], v_pack(lumaOf(rLow, gLow, bLow), lumaOf(rHigh, gHigh, bHigh)));
            // Neighbouring pixels: the low and high byte of each 16-bit lane.
            const v_uint16 r16 = v_reinterpret_as_u16(r), g16 = v_reinterpret_as_u16(g),
                           b16 = v_reinterpret_as_u16(bl);
            // Each lane becomes the sum of two neighbours, at most 510, and at most 1020 after
            // both rows, so 16 bits suffice.
            const v_uint16 pairR = (r16 & lowByte) + (r16 >> 8), pairG = (g16 & lowByte) + (g16 >> 8),
                           pairB = (b16 & lowByte) + (b16 >> 8);
            sumR = sumR + pairR;
            sumG = sumG + pairG;
            sumB = sumB + pairB;
        }
        // Half as many chroma bytes as luma columns: one for each 16-bit lane.
        v_pack_u_store(u + x / 2, chromaOf(sumR, sumG, sumB, w.uR, w.uG, w.uB));
        v_pack_u_store(v + x / 2, chromaOf(sumR, sumG, sumB, w.vR, w.vG, w.vB));
    }
    return x;
}
#endif

} // namespace

bool RgbaToYuv420::convert(const std::uint8_t *rgba, int stride, int width, int height, const Planes &out,
                           YuvMatrix matrix)
{
    // Even sizes guarantee that row `b` exists and that every chroma sample has four pixels.
    if (!rgba || width <= 0 || height <= 0 || width % 2 || height % 2 || matrix == YuvMatrix::Bt2020)
        return false;
    const Weights &w = matrix == YuvMatrix::Bt709 ? bt709 : bt601;
    for (int row = 0; row < height; row += 2) {
        // Widened before multiplying, so that the offset of a large picture does not overflow int.
        const std::uint8_t *a = rgba + std::ptrdiff_t(row) * stride;
        const std::uint8_t *b = a + stride;
        std::uint8_t *ya = out.data[0] + std::ptrdiff_t(row) * out.linesize[0];
        std::uint8_t *yb = ya + out.linesize[0];
        std::uint8_t *u = out.data[1] + std::ptrdiff_t(row / 2) * out.linesize[1];
        std::uint8_t *v = out.data[2] + std::ptrdiff_t(row / 2) * out.linesize[2];
        int x = 0;
#if CV_SIMD
        x = convertVectors(a, b, width, ya, yb, u, v, w);
#endif
        // Does the whole row when there is no vector code, and nothing when the vectors reached
        // `width`.
        convertTail(a, b, x, width, ya, yb, u, v, w);
    }
    return true;
}
