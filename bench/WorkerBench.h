#pragma once

// Background worker benchmarks: ProxyGenerator making the proxy of a generated
// 1080p30 H.264 clip beside the ffmpeg tool with the same encoder settings,
// and WaveformGenerator and AudioAnalyzer reading a generated 10-minute stereo
// AAC file beside decoding it alone.

#include <QString>

class BenchRunner;

void addWorkerBench(BenchRunner &runner);

// The file's audio decoded and thrown away, the floor of any reader; returns
// the number of samples per channel.
double decodeAudioOnly(const QString &path);
