#pragma once

// Audio tools benchmarks on a generated 10-minute file with clicks and silent
// stretches: silence detection (waveform, then the scan) and beat-synced
// keyframes (analysis, then the pulses) beside decoding the file alone.

class BenchRunner;

void addAudioToolsBench(BenchRunner &runner);
