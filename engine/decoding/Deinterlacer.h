#pragma once

// Makes a decoder's interlaced pictures progressive where they enter: every
// frame that its own flags mark interlaced is deinterlaced by libavfilter's
// bwdif, one frame out for each frame in, with the field order the frame
// names, and keeps its own time; a frame its codec flags progressive passes
// as it is (a broadcast's progressive programmes, PsF). Only where the codec
// never flags its frames (Motion JPEG, raw pictures) does the stream's field
// order mark every frame interlaced with that order. Until an interlaced
// frame comes no filter graph is made, so the frames of a progressive stream
// pass as they are. The filter looks one frame ahead: it holds a frame back
// until the next one comes, or until the codec is drained (the end of the
// file), which hands it out; `reset` drops it after a flush of the codec.
// Does no scaling and no conversion of its own; hardware frames are brought
// to memory first. As every road takes its pictures from the codec here, the
// frames of a stream that come without times are timed here too, before they
// are filtered (UntimedFrames).

#include "engine/decoding/UntimedFrames.h"
#include "engine/ffmpeg/FfmpegHandles.h"

#include <cstdint>
#include <deque>

struct AVCodecContext;
struct AVFilterContext;
struct AVFrame;
struct AVStream;

class Deinterlacer
{
public:
    // `threads`: the filter's slice threads.
    explicit Deinterlacer(int threads = 1);
    ~Deinterlacer();
    Deinterlacer(const Deinterlacer &) = delete;
    Deinterlacer &operator=(const Deinterlacer &) = delete;

    // The stream whose frames come next: its field order, time base and
    // whether its first frames come without times. Drops what the filter
    // holds.
    void setStream(const AVStream *stream);

    // The next picture of `codec`, as ff::receiveFrame gives it, made
    // progressive when it is interlaced: 0, AVERROR(EAGAIN) when the codec
    // wants a packet first, AVERROR_EOF once the codec and the filter are
    // drained, another error on failure. Frames are taken from the codec
    // until one comes out.
    int receive(AVCodecContext *codec, AVFrame *frame);

    // Drops the frame held back and starts counting untimed frames again:
    // call it with every flush of the codec.
    void reset();

    // Whether the field order of `stream` says interlaced.
    static bool streamInterlaced(const AVStream *stream);
    // Whether the codec of `stream` flags each frame interlaced or
    // progressive (H.264, HEVC, MPEG-1, -2 and -4, DV, ProRes, DNxHD, FFV1,
    // VC-1): its frames then say, not the stream.
    static bool framesFlagged(const AVStream *stream);
    // The field `frame` of `stream` shows first, as the filter takes it:
    // "tff" or "bff" (the frame's own flags, else, for a codec that never
    // flags frames, the stream's order); null when the frame is not
    // interlaced. Without a frame, what the stream alone says.
    static const char *firstField(const AVStream *stream, const AVFrame *frame);
    // Whether frames are passing through a filter now.
    bool filtering() const { return bool(graph); }

private:
    // Whether `frame` is interlaced, by its own flags or, for a codec that
    // never flags frames, by the stream's order, which it then carries.
    bool markInterlaced(AVFrame *frame) const;
    bool build(const AVFrame *frame);
    bool fits(const AVFrame *frame) const;
    // Takes the filter's next frame, with its own time back.
    int pull(AVFrame *frame);
    void dropGraph();
    // Ends the graph, keeping the frame it held in `pending`.
    void finishGraph();

    int threads = 1;
    int streamOrder = 0;       // AVFieldOrder, for a codec that never flags frames; else unknown
    int timeBaseNum = 1, timeBaseDen = 25;
    ff::FilterGraph graph;
    AVFilterContext *source = nullptr;
    AVFilterContext *sink = nullptr;
    // What the graph was made for.
    int width = 0, height = 0, format = -1;
    bool ending = false; // the end of the stream was sent to the graph
    // The times of the frames in the graph, oldest first.
    struct Times
    {
        std::int64_t pts = 0;
        std::int64_t bestEffort = 0;
    };
    std::deque<Times> times;
    // Frames the graph handed out as it ended for a change of picture size
    // or format, oldest first.
    std::deque<ff::Frame> pending;
    bool failureLogged = false;
    UntimedFrames untimed;
};
