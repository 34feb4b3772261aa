/*
 * Turns raw per-frame band levels into the finished analysis, in place and with no state kept
 * between calls. completeAnalysis drives the other functions: beats are picked before smoothing
 * flattens the rises they depend on, and the peaks for normalising are taken last, so that frames
 * dropped by the shift no longer count. Smoothing and shifting keep every vector's length, so a
 * frame index still means the same moment in each band and in the spectrum.
 */
#include "workers/AudioFeatures.h"

#include "workers/AnalysisResult.h"
#include "workers/FrameSpectrum.h"

#include <algorithm>
#include <cstddef>

namespace AudioFeatures {

namespace {

constexpr float smoothing = 0.3f;
constexpr int meanRadius = 15;
constexpr int peakRadius = 2;
constexpr double minimumBeatGap = 0.08;
constexpr float floorValue = 0.0001f;

template<typename Frame>
void shift(int n, std::vector<Frame> &frames)
{
    // With n frames or fewer the erase would leave nothing for back() to repeat.
    if (n <= 0 || frames.size() <= size_t(n))
        return;
    frames.erase(frames.begin(), frames.begin() + n);
    const Frame last = frames.back();
    frames.insert(frames.end(), size_t(n), last);
}

void normalise(std::vector<float> &values)
{
    // The positive start keeps silence from dividing by zero; a band that stays below 0.0001 is
    // not stretched to 1.
    float top = floorValue;
    for (float v : values)
        top = std::max(top, v);
    for (float &v : values)
        v /= top;
}

} // namespace

std::vector<double> detectBeats(const std::vector<float> &low)
{
    const int n = int(low.size());
    float maxLow = floorValue;
    for (float v : low)
        maxLow = std::max(maxLow, v);
    // Only rises count. Frame 0 has no predecessor, keeps 0 and so cannot pass the threshold
    // below.
    std::vector<float> onset(size_t(n), 0.0f);
    for (int k = 1; k < n; ++k)
        onset[size_t(k)] = std::max(0.0f, low[size_t(k)] - low[size_t(k - 1)]);

    std::vector<double> beats;
    double previous = -1.0;
    for (int k = 0; k < n; ++k) {
        // The window is cut at both ends and the mean divides by its true size: 16 frames at k = 0
        // of a long file, 31 in the middle.
        const int from = std::max(0, k - meanRadius), to = std::min(n - 1, k + meanRadius);
        double sum = 0.0;
        for (int j = from; j <= to; ++j)
            sum += onset[size_t(j)];
        const double mean = sum / (to - from + 1);
        const float o = onset[size_t(k)];
        // With maxLow 1 and a mean rise of 0.1, a frame needs a rise above 0.17 and a level above
        // 0.15.
        if (!(o > 0.02 * maxLow + 1.5 * mean) || !(low[size_t(k)] > 0.15f * maxLow))
            continue;
        bool peak = true;
        // Equal neighbours both pass as peaks; the gap test below then drops the later one, only
        // 1/60 s on.
        for (int j = std::max(0, k - peakRadius); j <= std::min(n - 1, k + peakRadius) && peak; ++j)
            peak = onset[size_t(j)] <= o;
        if (!peak)
            continue;
        const double t = k / framesPerSecond;
        if (t - previous > minimumBeatGap) {
            beats.push_back(t);
            previous = t;
        }
    }
    return beats;
}

void smoothFrames(std::vector<float> &values, float alpha)
{
    for (size_t k = 1; k < values.size(); ++k)
        values[k] = alpha * values[k] + (1.0f - alpha) * values[k - 1];
}

void smoothSpectrumFrames(std::vector<std::vector<float>> &frames, float alpha)
{
    for (size_t k = 1; k < frames.size(); ++k)
        for (size_t b = 0; b < std::min({size_t(FrameSpectrum::bins), frames[k].size(), frames[k - 1].size()}); ++b)
            frames[k][b] = alpha * frames[k][b] + (1.0f - alpha) * frames[k - 1][b];
}

void shiftFrames(int n, std::vector<float> &values)
{
    shift(n, values);
}

void shiftSpectrumFrames(int n, std::vector<std::vector<float>> &frames)
{
    shift(n, frames);
}

void completeAnalysis(AnalysisResult &result)
{
    result.beatMarkers = detectBeats(result.eLow);
    for (std::vector<float> *band : {&result.eLow, &result.eMid, &result.eHigh}) {
        smoothFrames(*band, smoothing);
        shiftFrames(leadFrames, *band);
    }
    smoothSpectrumFrames(result.spectrum, smoothing);
    shiftSpectrumFrames(leadFrames, result.spectrum);
    for (double &t : result.beatMarkers)
        t = std::max(0.0, t - beatLead);

    for (std::vector<float> *band : {&result.eLow, &result.eMid, &result.eHigh})
        normalise(*band);
    float top = floorValue;
    for (const std::vector<float> &frame : result.spectrum)
        for (float v : frame)
            top = std::max(top, v);
    for (std::vector<float> &frame : result.spectrum)
        for (float &v : frame)
            v /= top;
}

} // namespace AudioFeatures
