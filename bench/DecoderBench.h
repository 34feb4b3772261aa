#pragma once

// Decoder benchmarks: playback and precise seeks of a generated 1080p30 H.264
// file, each beside the ffmpeg tool or a bare libavcodec loop on the same file.

class BenchRunner;

void addDecoderBench(BenchRunner &runner);
