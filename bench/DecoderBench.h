#pragma once

// Decoder benchmarks: playback and precise seeks of a generated 1080p30 H.264
// file, each beside the ffmpeg tool or a bare libavcodec loop on the same file.

#include <QString>

#include <vector>

class BenchRunner;

void addDecoderBench(BenchRunner &runner);

// The software thread count VideoDecoder chooses for a film of this size and rate.
int decoderThreads(int width, int height, double rate);

// Precise seeks on an open, paused VideoDecoder of a 30 fps file, each timed
// in nanoseconds from the call until the frame at its target came out;
// `misses` counts the targets whose frame never came. Empty when the file
// does not open.
std::vector<double> timeDecoderSeeks(const QString &path, double duration, const std::vector<double> &targets,
                                     int &misses);
