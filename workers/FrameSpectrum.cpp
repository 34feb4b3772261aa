/*
 * Multiplies a block of samples by a window, transforms it and sums the bin magnitudes into three
 * band levels and a logarithmic spectrum. The constructor works out the window, the spectrum value
 * each bin belongs to and how the empty values are filled, so that analyse() only looks them up.
 * Its calls share the input and output buffers, so two of them must not overlap on one object.
 * Check isValid() first, as analyse() calls the transform without a test.
 */
#include "workers/FrameSpectrum.h"

extern "C" {
#include <libavutil/tx.h>
}

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int complexBins = FrameSpectrum::frameSize / 2 + 1;
// Bins 1 to 6 (23.4 to 140.6 Hz) are low, 7 to 85 (up to 1992.2 Hz) mid and 86 to 1024 high; a
// change of frame size, rate or band limits changes these counts.
constexpr float binHz = float(FrameSpectrum::sampleRate) / FrameSpectrum::frameSize; // 23.4375
// The numbers of FFT bins in the three bands, so that each level is a mean.
constexpr float lowBins = 6.0f, midBins = 79.0f, highBins = 939.0f;

} // namespace

FrameSpectrum::FrameSpectrum()
    : input(ff::makeFloats(frameSize)),
      output(ff::makeFloats(size_t(complexBins) * 2)),
      window(frameSize),
      spectrumIndex(complexBins, -1)
{
    AVTXContext *context = nullptr;
    av_tx_fn function = nullptr;
    const float scale = 1.0f;
    // On failure both `tx` and `transform` stay null, which isValid() reports.
    if (av_tx_init(&context, &function, AV_TX_FLOAT_RDFT, 0, frameSize, &scale, 0) >= 0) {
        tx.reset(context);
        transform = function;
    }

    for (int k = 0; k < frameSize; ++k)
        window[size_t(k)] = float(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * k / (frameSize - 1))));

    for (int k = 1; k < complexBins; ++k) {
        const float f = float(k) * binHz;
        if (f < 20.0f || f > 20000.0f)
            continue;
        // Bin 1 at 23.4 Hz gives 1.47 and so index 1, bin 2 at 46.9 Hz gives 7.89 and so index 7:
        // indexes 0 and 2 to 6 get no bin. The clamp keeps 20 kHz itself, which works out as 64,
        // inside the array.
        const int index = std::clamp(int(std::log(f / 20.0f) / std::log(1000.0f) * float(bins)), 0, bins - 1);
        spectrumIndex[size_t(k)] = index;
        ++binsPerIndex[size_t(index)];
    }
    // Empty values take their nearest filled neighbours; filled ones only serve.
    for (int m = 0; m < bins; ++m) {
        if (binsPerIndex[size_t(m)] > 0)
            continue;
        int below = m - 1, above = m + 1;
        while (below >= 0 && binsPerIndex[size_t(below)] == 0)
            --below;
        while (above < bins && binsPerIndex[size_t(above)] == 0)
            ++above;
        // Index 4 lies between 1 and 7 and gets weight 3 / 6 = 0.5; index 0 has nothing below it
        // and copies index 1.
        Gap gap{m, below, above < bins ? above : -1, 0.0f};
        if (gap.below >= 0 && gap.above >= 0)
            gap.weight = float(m - below) / float(above - below);
        gaps.push_back(gap);
    }
}

FrameSpectrum::~FrameSpectrum() = default;

FrameSpectrum::Levels FrameSpectrum::analyse(const float *samples)
{
    Levels levels;
    float *in = input.get();
    for (int k = 0; k < frameSize; ++k)
        in[k] = samples[k] * window[size_t(k)];
    transform(tx.get(), output.get(), in, sizeof(float));

    const float *out = output.get();
    float low = 0.0f, mid = 0.0f, high = 0.0f;
    std::array<float, bins> sums{};
    // Bin 0, the constant part of the signal, counts towards no level.
    for (int k = 1; k < complexBins; ++k) {
        const float magnitude = std::hypot(out[2 * k], out[2 * k + 1]);
        const float f = float(k) * binHz;
        // The high band has no upper limit and runs to 24 kHz, while the spectrum stops at 20 kHz.
        if (f >= 20.0f && f < 150.0f)
            low += magnitude;
        else if (f >= 150.0f && f < 2000.0f)
            mid += magnitude;
        else if (f >= 2000.0f)
            high += magnitude;
        const int index = spectrumIndex[size_t(k)];
        if (index >= 0)
            sums[size_t(index)] += magnitude;
    }
    levels.low = low / lowBins;
    levels.mid = mid / midBins;
    levels.high = high / highBins;

    for (int m = 0; m < bins; ++m)
        if (binsPerIndex[size_t(m)] > 0)
            levels.spectrum[size_t(m)] = sums[size_t(m)] / float(binsPerIndex[size_t(m)]);
    for (const Gap &gap : gaps) {
        float value = 0.0f;
        if (gap.below >= 0 && gap.above >= 0)
            value = (1.0f - gap.weight) * levels.spectrum[size_t(gap.below)]
                    + gap.weight * levels.spectrum[size_t(gap.above)];
        else if (gap.below >= 0)
            value = levels.spectrum[size_t(gap.below)];
        else if (gap.above >= 0)
            value = levels.spectrum[size_t(gap.above)];
        levels.spectrum[size_t(gap.index)] = value;
    }
    return levels;
}
