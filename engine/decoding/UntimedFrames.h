#pragma once

// Times the frames a decoder hands out without a time before its first one
// with a time, for a stream whose first frames come so
// (ff::countsUntimedFrames: a raw elementary stream, Matroska's blocks before
// zero): counted at the stream's frame rate from its start, in the order they
// come (the order they are shown), so that each is shown in its place, as the
// ffmpeg program shows them. The count holds for decoding from the file's
// first packet, where every decode of such a stream starts again (a seek lands
// on a frame with a time, or fails and goes back there): `reset` with each
// flush of the codec. Leaves every other frame, and every frame of other
// streams, as it is.

#include <cstdint>

struct AVFrame;
struct AVStream;

class UntimedFrames
{
public:
    // The stream whose frames come next; the count starts again.
    void setStream(const AVStream *stream);
    // The codec was flushed: the count starts again.
    void reset();
    // Gives `frame`, just decoded, its time when it is one of those counted.
    void time(AVFrame *frame);

private:
    bool counts = false;
    std::int64_t start = 0;                   // the first frame's time, in the stream's time base
    int intervalNum = 0, intervalDen = 1;     // a frame's interval, in seconds
    int timeBaseNum = 1, timeBaseDen = 1;
    std::int64_t counted = 0;                 // frames timed since the last reset
    bool timedSeen = false;                   // a frame with its own time came since the last reset
};
