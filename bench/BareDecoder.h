#pragma once

// The benchmarks' peer for seeks: libavformat and libavcodec alone, as a
// plain FFmpeg program seeks. Sends the demuxer to a position (the key frame
// at or before it), flushes the codec and decodes until the frame at a
// target; or finds, for a target, the nearest point from which the codec
// hands out the target's frame (a key frame or recovery point whose first
// picture lies at or before it), to seek there alone.

#include "engine/ffmpeg/FfmpegHandles.h"

#include <QString>

#include <map>

class BareDecoder
{
public:
    // `tolerance`: a frame is at a time this close to it.
    explicit BareDecoder(double tolerance)
        : m_tolerance(tolerance)
    {
    }
    // `threads` frame threads, as many as the decoder compared with it uses.
    bool open(const QString &path, int threads);

    // Seeks to the key frame at or before `target` and decodes up to it; true
    // when the frame at `target` was decoded.
    bool seek(double target) { return decodeFrom(target, target); }
    // Seeks to the key frame at or before `position` and decodes up to
    // `target`; true when the frame at `target` was decoded.
    bool decodeFrom(double position, double target);

    // The latest position from which `target`'s frame is decoded: a key
    // frame's whose first picture lies at or before the target. Found by
    // decoding from each key frame back from the target (remembered for the
    // next call); -1 when none is found.
    double startFor(double target);

private:
    // Sends the demuxer to the key frame at or before `position` and flushes
    // the codec; false when the demuxer found none.
    bool land(double position);
    // The time of the next frame the codec hands out, or infinity at the end.
    double nextFrame();
    // The presentation time of the first packet `land` finds, or NaN.
    double landedAt(double position);

    double m_tolerance;
    ff::FormatContext m_format;
    ff::CodecContext m_codec;
    ff::Frame m_frame;
    ff::Packet m_packet;
    int m_stream = -1;
    double m_start = 0.0;
    bool m_ended = false; // the end of the file was read since `land`
    // Key frames found, by their presentation time (where the demuxer finds
    // them): the time of their first picture.
    std::map<double, double> m_firstPictures;
};
