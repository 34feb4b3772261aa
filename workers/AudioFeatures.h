#pragma once

// The steps of the audio analysis after decoding, on the raw per-frame levels
// (60 frames per second): beat picking on the low band, smoothing, the shift
// that moves everything 1/12 s earlier, and normalising to 0..1.

#include <vector>

struct AnalysisResult;

namespace AudioFeatures {

constexpr double framesPerSecond = 60.0;
constexpr int leadFrames = 5;       // levels are moved this many frames earlier
constexpr double beatLead = 0.0833; // beats are moved this many seconds earlier

// Beat times in seconds, from the raw low-band levels: frames whose rise is a
// local maximum well above the surrounding mean, at least 0.08 s apart.
std::vector<double> detectBeats(const std::vector<float> &low);

// v[k] = alpha x v[k] + (1 - alpha) x smoothed v[k - 1], in place.
void smoothFrames(std::vector<float> &values, float alpha);
// The same per bin (64 bins) across frames.
void smoothSpectrumFrames(std::vector<std::vector<float>> &frames, float alpha);

// With more than n frames: drops the first n and repeats the new last frame
// n times, so the length stays; otherwise leaves the frames alone.
void shiftFrames(int n, std::vector<float> &values);
void shiftSpectrumFrames(int n, std::vector<std::vector<float>> &frames);

// Everything after decoding, in order: beats from the raw low band, smoothing,
// shifting, the beats' lead, and normalising each band and the spectrum.
void completeAnalysis(AnalysisResult &result);

} // namespace AudioFeatures
