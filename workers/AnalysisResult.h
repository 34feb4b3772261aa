#pragma once

// What the audio analysis learns about one file. Frame k of the band levels
// and of the spectrum stands for k / 60 s; all four have the same length.

#include <vector>

struct AnalysisResult
{
    std::vector<double> beatMarkers; // seconds from the file's start, ascending
    std::vector<float> eLow;         // 20-150 Hz, 0..1
    std::vector<float> eMid;         // 150-2000 Hz, 0..1
    std::vector<float> eHigh;        // 2000 Hz and up, 0..1
    std::vector<std::vector<float>> spectrum; // 64 values per frame, 20 Hz to 20 kHz, log axis, 0..1
};
