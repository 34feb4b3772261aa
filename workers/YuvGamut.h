#pragma once

// What RGB can show of limited-range Y'CbCr pictures, as the export's
// conversion of a picture to RGBA shows them: each pixel's luma with its
// colour sample (in 4:2:0, its block's, for each of the block's four pixels)
// turned into RGB by the matrix and clipped to 0..255. Saturated pictures
// (hues turned in Y'CbCr, graded footage) hold colours beyond RGB, which
// that conversion clips; a mix of pictures, or a layer laid over another,
// made in their planes is the mix of their clipped RGB only where every
// pixel lies within RGB. `legal` gives a pixel that does not as the clipped
// RGB's Y'CbCr, to be mixed or laid instead. Reads and writes no picture
// but the rows handed to it.

#include "engine/pictures/VideoFrame.h"

#include <cstdint>
#include <vector>

namespace YuvGamut {

// A pixel in Y'CbCr, unrounded.
struct Pixel
{
    float y, u, v;
};

class Bounds
{
public:
    explicit Bounds(YuvMatrix matrix);

    // Whether the pixel's RGB lies within 0..255, give or take a level:
    // what clipping would change by less than that is taken as it is.
    bool holds(int y, int u, int v) const
    {
        const Range r = ranges[std::size_t((u << 8) | v)];
        return y >= r.low && y <= r.high;
    }
    // The pixel's RGB clipped to 0..255, in Y'CbCr: the pixel itself where it holds.
    Pixel legal(int y, int u, int v) const;
    // Of `count` blocks of 4:2:0 planes (luma rows `top` and `bottom`,
    // colour rows `u` and `v`), sets outside[k] for block k when some pixel
    // of it may not hold: never misses one that does not, may mark one that
    // does. Whether any was marked.
    bool markOutside(const std::uint8_t *top, const std::uint8_t *bottom, const std::uint8_t *u, const std::uint8_t *v,
                     int count, std::uint8_t *outside) const;
    // Of the same `count` blocks, adds each pixel's clipped colour (as
    // `legal` gives it, unrounded) by `share`: its luma to lightTop[x] or
    // lightBottom[x] (2 x count of each), and a quarter of its colour to
    // its block's sumU[k] and sumV[k]; within RGB or not, but only for the
    // blocks that markOutside marked in `outside` and those computed beside
    // them on the same vector: the sums of others are left as they are.
    void addClipped(const std::uint8_t *top, const std::uint8_t *bottom, const std::uint8_t *u, const std::uint8_t *v,
                    int count, const std::uint8_t *outside, float share, float *lightTop, float *lightBottom,
                    float *sumU, float *sumV) const;

private:
    struct Range
    {
        std::uint8_t low, high; // of the luma that holds; low > high: none
    };
    // RGB in levels = lumaScale (Y - 16) + the colour terms of (U - 128) and (V - 128).
    float lumaScale, rv, gu, gv, bu;
    float kr, kg, kb; // the luma weights
    std::vector<Range> ranges; // by (U << 8) | V
};

// The bounds of a matrix, made once.
const Bounds &of(YuvMatrix matrix);

} // namespace YuvGamut
