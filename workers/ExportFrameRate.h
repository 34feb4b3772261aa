#pragma once

// The one frame rate of an export, as an exact fraction: the file's time
// base, the frame count and every frame's timeline time all use it, so that
// pictures and sound stay together over any length. The NTSC rates typed as
// decimals (23.976, 29.97, 59.94) mean their 1001 fractions.

#include <cstdint>

struct ExportFrameRate
{
    int num = 30;
    int den = 1;

    // Rates within 0.001 of 23.976, 29.97 or 59.94 become 24000/1001,
    // 30000/1001 and 60000/1001; others their own value in thousandths,
    // reduced; a rate below 1 (or not a number) becomes 30.
    static ExportFrameRate fromFps(double fps);

    double value() const { return double(num) / den; }
    // Timeline time of frame i.
    double frameTime(std::int64_t i) const { return double(i) * den / num; }
    // Frames needed to cover `seconds`: ceil(seconds x rate).
    std::int64_t frameCount(double seconds) const;
    // Samples at `rate` due by the start of frame i, truncated.
    std::int64_t samplesBefore(std::int64_t i, int rate) const { return i * den * rate / num; }
};
