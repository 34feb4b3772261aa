/*
 * Stamps untimed frames from a running count until a frame with its own time ends the counting.
 * `setStream` comes first, as it decides whether to count at all; `reset` restarts the count but
 * keeps the stream's values.
 */
#include "engine/decoding/UntimedFrames.h"

#include "engine/ffmpeg/FfmpegHandles.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

void UntimedFrames::setStream(const AVStream *stream)
{
    reset();
    counts = ff::countsUntimedFrames(stream);
    if (!counts)
        return;
    start = ff::countedFrameTime(stream, 0);
    ff::countingInterval(stream, intervalNum, intervalDen);
    // A zero interval or time base cannot be rescaled, so such a stream is not counted.
    counts = intervalNum > 0 && stream->time_base.num > 0 && stream->time_base.den > 0;
    timeBaseNum = stream->time_base.num;
    timeBaseDen = stream->time_base.den;
}

void UntimedFrames::reset()
{
    counted = 0;
    timedSeen = false;
}

void UntimedFrames::time(AVFrame *frame)
{
    if (!counts || timedSeen)
        return;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE || frame->pts != AV_NOPTS_VALUE) {
        timedSeen = true;
        return;
    }
    // Rescaling the whole count keeps rounding from adding up: at 1/30 s in a 1/1000 base, frames
    // 0, 1, 2 fall 0, 33, 67 after `start`.
    const std::int64_t stamp = start + av_rescale_q(counted++, AVRational{intervalNum, intervalDen},
                                                    AVRational{timeBaseNum, timeBaseDen});
    frame->pts = stamp;
    frame->best_effort_timestamp = stamp;
}
