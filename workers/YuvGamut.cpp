/*
 * Tests limited-range pixels against the limits of RGB and clips those beyond them. The
 * constructor turns a matrix into a table that holds, for each pair of U and V, the interval of
 * luma that stays within RGB, so a test of one pixel is a single lookup. For rows of blocks,
 * markOutside sets flags that addClipped then reads to choose where to add to the caller's sums.
 * Both take whole vectors first, computing from the matrix terms, and finish the remainder with
 * the table and legal. A Bounds doesn't change after construction, so its const methods share no
 * mutable state.
 */
#include "workers/YuvGamut.h"

#include "engine/pictures/YuvColour.h"
#include "workers/ByteLanes.h"


#include <algorithm>
#include <cmath>

namespace {

// How far outside 0..255, in levels of RGB, a pixel may lie and count as
// within: the conversion rounds its RGB to whole levels anyway.
constexpr double tolerance = 1.0;
// markOutside errs this far (in levels of luma) towards marking a block.
constexpr float margin = 0.01f;

} // namespace

namespace YuvGamut {

Bounds::Bounds(YuvMatrix matrix)
{
    const YuvColour::Conversion c = YuvColour::conversion({YuvRange::Limited, matrix});
    // The conversion's rows are red, green and blue; its columns luma, U and V.
    lumaScale = c.matrix[0];
    rv = c.matrix[2];
    gu = c.matrix[4];
    gv = c.matrix[5];
    bu = c.matrix[7];
    // The weights that give the luma back cancel the colour terms
    // (kr rv + kg gv = 0, kg gu + kb bu = 0) and sum to 1.
    kg = 1.0f / (1.0f - gv / rv - gu / bu);
    kr = -kg * gv / rv;
    kb = -kg * gu / bu;

    // U and V are bytes, so 256 x 256 entries cover each pair and holds needs no bounds check for
    // values in 0..255.
    ranges.resize(65536);
    for (int u = 0; u < 256; ++u)
        for (int v = 0; v < 256; ++v) {
            const double cu = u - 128, cv = v - 128;
            const double er = double(rv) * cv, eg = double(gu) * cu + double(gv) * cv, eb = double(bu) * cu;
            const double lowest = std::min({er, eg, eb}), highest = std::max({er, eg, eb});
            // Solves lumaScale (Y - 16) + term >= -tolerance for the smallest term, and below <=
            // 255 + tolerance for the largest; the other channels then follow. Rounding inwards
            // keeps whole lumas that satisfy both. With a lumaScale of 255/219 and neutral colour
            // (128, 128) the terms are 0, and the limits 15.14 and 235.86 become 16..235.
            const double low = std::ceil(16.0 + (-tolerance - lowest) / lumaScale);
            const double high = std::floor(16.0 + (255.0 + tolerance - highest) / lumaScale);
            Range &r = ranges[std::size_t((u << 8) | v)];
            // Intervals that are empty or miss the byte range are settled before the casts, which
            // couldn't represent them. No luma is both at least 255 and at most 0, so holds
            // refuses them all.
            if (low > high || low > 255.0 || high < 0.0) {
                r = {255, 0};
            } else {
                r.low = std::uint8_t(std::max(0.0, low));
                r.high = std::uint8_t(std::min(255.0, high));
            }
        }
}

Pixel Bounds::legal(int y, int u, int v) const
{
    if (holds(y, u, v))
        return {float(y), float(u), float(v)};
    // Clipping happens in RGB, and the way back inverts the matrix: blue is luma + bu (U - 128),
    // so U is 128 + (b - luma) / bu, and likewise V from red. With a lumaScale of 255/219, the
    // pixel (255, 128, 128) has light 278.3, is clipped to 255 in each channel and returns as
    // (235, 128, 128).
    const float light = lumaScale * float(y - 16), cu = float(u - 128), cv = float(v - 128);
    const float r = std::clamp(light + rv * cv, 0.0f, 255.0f);
    const float g = std::clamp(light + gu * cu + gv * cv, 0.0f, 255.0f);
    const float b = std::clamp(light + bu * cu, 0.0f, 255.0f);
    const float luma = kr * r + kg * g + kb * b;
    return {16.0f + luma / lumaScale, 128.0f + (b - luma) / bu, 128.0f + (r - luma) / rv};
}

// Flags are only set, never cleared, so the caller has to zero the row before the first call;
// several calls may then gather marks in one row. A mark is 1 or 255 depending on the path, so
// test for nonzero.
bool Bounds::markOutside(const std::uint8_t *top, const std::uint8_t *bottom, const std::uint8_t *u,
                         const std::uint8_t *v, int count, std::uint8_t *outside) const
{
    bool any = false;
    int k = 0;
#if CV_SIMD
    using namespace cv;
    constexpr int lanes = v_uint8::nlanes; // blocks a step
    using ByteLanes::toFloats;
    const v_float32 centre = vx_setall_f32(128.0f), red = vx_setall_f32(rv), greenU = vx_setall_f32(gu),
                    greenV = vx_setall_f32(gv), blue = vx_setall_f32(bu), perLevel = vx_setall_f32(1.0f / lumaScale);
    // Luma 16 plus (0 - tolerance) and (255 + tolerance) levels of RGB, less the colour terms, with the margin.
    const v_float32 floorTerm = vx_setall_f32(float(-tolerance)), ceilingTerm = vx_setall_f32(float(255.0 + tolerance)),
                    lowMargin = vx_setall_f32(16.0f + margin),
                    highMargin = vx_setall_f32(16.0f - margin);
    for (; k + lanes <= count; k += lanes) {
        v_uint8 topEven, topOdd, bottomEven, bottomOdd;
        v_load_deinterleave(top + 2 * k, topEven, topOdd);
        v_load_deinterleave(bottom + 2 * k, bottomEven, bottomOdd);
        v_float32 lowest[4], highest[4], us[4], vs[4];
        // The four pixels of a block share one colour sample and so one luma interval. The darkest
        // and the brightest of them decide for the whole block.
        toFloats(v_min(v_min(topEven, topOdd), v_min(bottomEven, bottomOdd)), lowest);
        toFloats(v_max(v_max(topEven, topOdd), v_max(bottomEven, bottomOdd)), highest);
        toFloats(vx_load(u + k), us);
        toFloats(vx_load(v + k), vs);
        v_int32 marks[4];
        for (int q = 0; q < 4; ++q) {
            const v_float32 cu = us[q] - centre, cv = vs[q] - centre;
            const v_float32 er = cv * red, eg = cu * greenU + cv * greenV, eb = cu * blue;
            const v_float32 least = v_min(er, v_min(eg, eb)), most = v_max(er, v_max(eg, eb));
            // The same limits as in the table, but in float and unrounded, which makes no
            // difference to the comparison with whole lumas. The margin raises the lower limit and
            // reduces the upper one, so float rounding errs towards a mark.
            const v_float32 lowLuma = (floorTerm - least) * perLevel + lowMargin;
            const v_float32 highLuma = (ceilingTerm - most) * perLevel + highMargin;
            marks[q] = v_reinterpret_as_s32((lowest[q] < lowLuma) | (highest[q] > highLuma));
        }
        // Comparison masks are 0 or -1 in 32 bits. The saturating packs keep both values, giving
        // one byte of 0 or 255 per block in the original order.
        const v_uint8 marked = v_reinterpret_as_u8(v_pack(v_pack(marks[0], marks[1]), v_pack(marks[2], marks[3])));
        if (v_check_any(marked)) {
            any = true;
            v_store(outside + k, vx_load(outside + k) | marked);
        }
    }
#endif
    // Takes the blocks that don't fill a vector, or the whole row when there is no SIMD.
    for (; k < count; ++k) {
        const int x = 2 * k;
        if (holds(top[x], u[k], v[k]) && holds(top[x + 1], u[k], v[k]) && holds(bottom[x], u[k], v[k])
            && holds(bottom[x + 1], u[k], v[k]))
            continue;
        outside[k] = 1;
        any = true;
    }
    return any;
}

void Bounds::addClipped(const std::uint8_t *top, const std::uint8_t *bottom, const std::uint8_t *u,
                        const std::uint8_t *v, int count, const std::uint8_t *outside, float share, float *lightTop,
                        float *lightBottom, float *sumU, float *sumV) const
{
    int k = 0;
#if CV_SIMD
    using namespace cv;
    constexpr int lanes = v_float32::nlanes; // blocks a step
    // Reads a quarter vector of bytes and widens them to one float per lane.
    const auto load = [](const std::uint8_t *p) { return v_cvt_f32(v_reinterpret_as_s32(vx_load_expand_q(p))); };
    const v_float32 centre = vx_setall_f32(128.0f), sixteen = vx_setall_f32(16.0f), zero = vx_setzero_f32(),
                    full = vx_setall_f32(255.0f), scale = vx_setall_f32(lumaScale), perLevel = vx_setall_f32(1.0f / lumaScale),
                    red = vx_setall_f32(rv), greenU = vx_setall_f32(gu), greenV = vx_setall_f32(gv),
                    blue = vx_setall_f32(bu), toU = vx_setall_f32(1.0f / bu), toV = vx_setall_f32(1.0f / rv),
                    weightR = vx_setall_f32(kr), weightG = vx_setall_f32(kg), weightB = vx_setall_f32(kb),
                    by = vx_setall_f32(share), byQuarter = vx_setall_f32(share * 0.25f);
    // The aligned stores below need this alignment. The detour through memory is there because the
    // deinterleaving load takes a pointer.
    alignas(64) float pairs[2][2 * lanes];
    for (; k + lanes <= count; k += lanes) {
        // One marked block is enough to compute the whole vector, so its unmarked neighbours are
        // added as well. A caller that adds unmarked blocks itself must account for this.
        if (std::all_of(outside + k, outside + k + lanes, [](std::uint8_t marked) { return !marked; }))
            continue;
        const v_float32 cu = load(u + k) - centre, cv = load(v + k) - centre;
        // The colour terms of red, green and blue, each block's twice: for its
        // pixels 2k (first half) and 2k + 1.
        v_float32 terms[3][2];
        v_zip(cv * red, cv * red, terms[0][0], terms[0][1]);
        const v_float32 eg = cu * greenU + cv * greenV, eb = cu * blue;
        v_zip(eg, eg, terms[1][0], terms[1][1]);
        v_zip(eb, eb, terms[2][0], terms[2][1]);
        v_float32 blockU[2] = {zero, zero}, blockV[2] = {zero, zero};
        const std::uint8_t *rows[2] = {top + 2 * k, bottom + 2 * k};
        float *light[2] = {lightTop + 2 * k, lightBottom + 2 * k};
        for (int row = 0; row < 2; ++row)
            for (int h = 0; h < 2; ++h) {
                // Each half h covers one vector of pixels, matching the doubled colour terms:
                // lanes 0 and 1 of the first half are the two pixels of block k.
                const v_float32 level = (load(rows[row] + h * lanes) - sixteen) * scale;
                const v_float32 r = v_min(v_max(level + terms[0][h], zero), full);
                const v_float32 g = v_min(v_max(level + terms[1][h], zero), full);
                const v_float32 b = v_min(v_max(level + terms[2][h], zero), full);
                const v_float32 luma = r * weightR + g * weightG + b * weightB;
                float *l = light[row] + h * lanes;
                // Adds to what the row already holds, so pictures can be summed by share over
                // several calls; the caller sets the starting values.
                v_store(l, vx_load(l) + by * (sixteen + luma * perLevel));
                // Gathers U and V as offsets from 128 over both rows; the centre is put back when
                // the sums are stored.
                blockU[h] += (b - luma) * toU;
                blockV[h] += (r - luma) * toV;
            }
        // Each block's two columns summed: pixels 2k and 2k + 1 side by side.
        v_float32 even, odd;
        v_store_aligned(pairs[0], blockU[0]);
        v_store_aligned(pairs[0] + lanes, blockU[1]);
        v_store_aligned(pairs[1], blockV[0]);
        v_store_aligned(pairs[1] + lanes, blockV[1]);
        v_load_deinterleave(pairs[0], even, odd);
        // Four offsets were summed, so four centres go with them before the quarter share. With a
        // share of 0.5 and offsets summing to 40, this adds 0.125 x (40 + 512) = 69, which is half
        // of 128 + 10.
        v_store(sumU + k, vx_load(sumU + k) + byQuarter * (even + odd + vx_setall_f32(4.0f) * centre));
        v_load_deinterleave(pairs[1], even, odd);
        v_store(sumV + k, vx_load(sumV + k) + byQuarter * (even + odd + vx_setall_f32(4.0f) * centre));
    }
#endif
    // Here an unmarked block is skipped on its own, as the inner condition fails at once. Pixels j
    // = 0 and 1 come from the top row, 2 and 3 from the bottom one.
    for (; k < count; ++k)
        for (int j = 0; j < 4 && outside[k]; ++j) {
            const Pixel p = legal((j < 2 ? top : bottom)[2 * k + j % 2], u[k], v[k]);
            (j < 2 ? lightTop : lightBottom)[2 * k + j % 2] += share * p.y;
            sumU[k] += share * 0.25f * p.u;
            sumV[k] += share * 0.25f * p.v;
        }
}

const Bounds &of(YuvMatrix matrix)
{
    // The first call builds all three tables, whichever matrix it asks for. Initialisation of
    // local statics is thread-safe, and the returned reference stays valid until the program's
    // statics are destroyed.
    static const Bounds bt601(YuvMatrix::Bt601), bt709(YuvMatrix::Bt709), bt2020(YuvMatrix::Bt2020);
    switch (matrix) {
    case YuvMatrix::Bt709: return bt709;
    case YuvMatrix::Bt2020: return bt2020;
    case YuvMatrix::Bt601: break;
    }
    return bt601;
}

} // namespace YuvGamut
