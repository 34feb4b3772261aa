#pragma once

// One analysis frame of mono 48 kHz audio: a Hann window over 2048 samples, a
// real FFT (FFmpeg's av_tx), the mean magnitudes of the low, mid and high
// bands and 64 spectrum values on a logarithmic axis from 20 Hz to 20 kHz,
// empty values interpolated from their neighbours. Levels are raw magnitudes;
// smoothing and normalising are left to the caller.

#include "engine/ffmpeg/FfmpegHandles.h"

#include <array>
#include <cstddef>
#include <vector>

class FrameSpectrum
{
public:
    static constexpr int frameSize = 2048;
    static constexpr int hop = 800; // 60 frames per second at 48 kHz
    static constexpr int bins = 64;
    static constexpr int sampleRate = 48000;

    struct Levels
    {
        float low = 0.0f, mid = 0.0f, high = 0.0f;
        std::array<float, bins> spectrum{};
    };

    FrameSpectrum();
    ~FrameSpectrum();
    FrameSpectrum(const FrameSpectrum &) = delete;
    FrameSpectrum &operator=(const FrameSpectrum &) = delete;

    // False when the transform could not be set up.
    bool isValid() const { return bool(tx) && input && output; }

    // Analyses `frameSize` samples.
    Levels analyse(const float *samples);

private:
    using Transform = void (*)(AVTXContext *, void *, void *, std::ptrdiff_t);

    // How an empty spectrum value is filled: (1 - weight) x value[below] + weight x value[above].
    struct Gap
    {
        int index, below, above;
        float weight;
    };

    ff::Tx tx;
    Transform transform = nullptr;
    ff::AlignedArray<float> input;  // frameSize floats
    ff::AlignedArray<float> output; // frameSize / 2 + 1 complex values
    std::vector<float> window;
    std::vector<int> spectrumIndex; // per FFT bin; -1 outside 20 Hz..20 kHz
    std::array<int, bins> binsPerIndex{};
    std::vector<Gap> gaps;
};
