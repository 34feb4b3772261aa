#pragma once

// Background worker benchmarks: ProxyGenerator making the proxy of a generated
// 1080p30 H.264 clip beside the ffmpeg tool with the same encoder settings,
// and WaveformGenerator and AudioAnalyzer reading a generated 10-minute stereo
// AAC file beside decoding it alone.

class BenchRunner;

void addWorkerBench(BenchRunner &runner);
