#pragma once

// A film decoded alone, as fast as it goes, the peer of its playback: by the
// ffmpeg tool to nothing, or by VideoDecoder with every frame taken as soon
// as it is queued. Shared by the playback benchmarks.

#include <QString>

namespace DecodeAlone {

struct Figures
{
    double wallNs = 0;
    double cpuNs = 0;
    int frames = 0;
    QString problem;

    double fpsDone() const { return wallNs > 0 ? frames / (wallNs / 1e9) : 0.0; }
};

// The ffmpeg tool decoding the file's `frames` frames to nothing with
// `threads` threads (0: its own choice), on the cores this process may use.
Figures ffmpeg(const QString &path, int threads, int frames);

// VideoDecoder playing the file of `seconds` from its start, with nobody
// waiting for the clock, until `frames` frames came.
Figures decoder(const QString &path, double seconds, int frames);

} // namespace DecodeAlone
