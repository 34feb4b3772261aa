// Seeking of VideoDecoder: the seek state machine, shared by the GUI thread
// (its requests) and the decode thread (which carries them out).
//
// Every change of the machine's state is made under the queue mutex, its one
// lock, by either thread, and followed by a notification of the decode
// thread's condition variable; a decision that reads the state (seek, the
// decode thread's taking of a request, its verdict on each decoded frame)
// reads it under the same lock, so neither thread acts on a mix of old and
// new values. The state:
//   seekRequested   a request waits for the decode thread's decoder-side seek
//   seekTarget      where the request goes; -1 once reached
//   seekPrecise, seekFast   the request's kind (fast: drafts, thinned)
//   slipActive, slipStart, slipEnd   the window a fast request decodes
//                   through, handing out drafts
//   awaitedTime     a precise request's target until its frame is queued
//   lastDecodedPts  the decoded position (-1 after a hard flush)
//   skippedThrough  how far pictures may have been skipped for speed
//   roughSinceKey   a picture was decoded for speed (without its loop
//                   filter) since the last key frame: the pictures decoded
//                   next may refer to it
//   waitingFirstFrame   after a flush, on codecs that need a frame out
//                   before the next flush (MPEG-4 Visual, MS-MPEG4, WMV)
//   decodingStopped no decode thread takes requests
//
// States (isBusy() is true while Pending, Slipping or Awaiting):
//   Idle        nothing asked, nothing awaited; paused, decoding rests.
//   Pending     a request waits for the decode thread. With waitingFirstFrame
//               set it waits until the codec has handed out a frame.
//   Slipping    decoding on through [slipStart, slipEnd], drafts handed out.
//   Reaching    decoding on to seekTarget (a precise request met by decoding
//               on, or one taken without a slip window).
//   Awaiting    (with Pending or Reaching) a precise target whose frame is
//               not queued yet.
//   Prefetching decoding [prefetchStart, prefetchEnd] out while paused.
//   Stopped     no decode thread (not open, or it ended after a failed
//               fallback to software decoding): requests are not recorded.
//
// Transitions by the GUI thread (seek, requestPrefetch):
//   precise, frame already queued          -> Reaching, nothing awaited
//   precise, just ahead of lastDecodedPts, no picture skipped there and
//   none decoded roughly since the key frame -> Reaching + Awaiting (slip ends)
//   precise, otherwise                     -> Pending + Awaiting
//   (a precise request drops the queued drafts and the frames before it)
//   fast, within 5 s ahead, or in the slip window -> Slipping (window widened)
//   fast, otherwise                        -> Pending, with its own window
//   any request while Pending              -> Pending with the new request
//                                             alone (target, kind, window)
//   prefetch                               -> Pending, then Prefetching
//   any request while Stopped              -> Stopped
// Transitions by the decode thread:
//   take a request: Pending -> Slipping or Reaching, by decoding on from the
//                   decoded position (a bypass) or by a hard flush to the
//                   window's start or the target
//   a frame at or past the limit (slipEnd, or the target; prefetchEnd)
//                   -> Idle; never while a request is Pending
//   a precise frame queued at the awaited target -> Awaiting ends (a draft
//                   never ends it)
//   decoding passes the awaited target without queueing its frame, or the
//                   file ends -> Awaiting ends, unless a request is Pending
//   past the awaited target, whose picture fast decoding may have skipped
//                   -> Pending (a seek back to it), unless one is Pending
//   the thread ends -> Stopped

#include "engine/VideoDecoder.h"

#include "engine/LogLine.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

const std::string tag = "Decoder";

std::string yesNo(bool value)
{
    return value ? "YES" : "NO";
}

} // namespace

// GUI thread -----------------------------------------------------------------

void VideoDecoder::seek(double time, bool precise, double newSpeed)
{
    if (isGenerated()) {
        generatedTime = time;
        generatedDraft = !precise;
        return;
    }

    const double h = std::max(time, 0.0);
    double g = -1.0;
    bool canSlip = false;
    {
        std::lock_guard lock(queueMutex);
        if (state.mode == DecoderState::Mode::Stopped)
            return;
        g = state.lastDecoded;
        const bool queued = queuedPrecise(h);
        canSlip = state.slipsTo(h, precise, queued, isGif);
        // Decoding may go on to the target without a flush: what was queued
        // on the way must not fill the queue ahead of the target's frame.
        if (precise)
            dropFramesBefore(h);
        state = state.seek(h, precise, newSpeed, queued, isGif);
    }
    wakeCondition.notify_all();
    logLine(tag, "Seek Request -> Target: " + logNumber(h) + " | Current: " + logNumber(g)
                     + " | Precise: " + yesNo(precise) + " | CanSlip: " + yesNo(canSlip));
}

void VideoDecoder::requestPrefetch(double t)
{
    signal([&] { state = state.prefetch(t); });
}

bool VideoDecoder::isBusy() const
{
    std::lock_guard lock(queueMutex);
    return state.busy();
}

bool VideoDecoder::isPending() const
{
    std::lock_guard lock(queueMutex);
    return state.requestReady();
}

double VideoDecoder::lastDecodedTime() const
{
    std::lock_guard lock(queueMutex);
    return state.lastDecoded;
}

void VideoDecoder::dropFramesBefore(double time)
{
    std::erase_if(frameQueue, [time](const VideoFramePtr &f) { return f->isDraft || f->pts < time - 0.1; });
}

bool VideoDecoder::queuedPrecise(double time) const
{
    return std::any_of(frameQueue.begin(), frameQueue.end(), [&](const VideoFramePtr &f) {
        return !f->isDraft && std::abs(f->pts - time) < state.margin();
    });
}

// Decode thread --------------------------------------------------------------

void VideoDecoder::decoderSideSeek()
{
    DecoderState::Take take;
    {
        std::lock_guard lock(queueMutex);
        if (!state.requestReady())
            return;
        state = state.taken(waitAfterFlush, isGif || gifFormat, take);
        pictureRefused = false;
        if (!take.bypass)
            frameQueue.clear();
    }
    wakeCondition.notify_all();
    double target = take.target;
    if (take.bypass) {
        logLine(tag, "Seamless Seek Bypass applied at " + logNumber(target));
        return;
    }
    logLine(tag, "HARD FLUSH Triggered! Jumping to " + logNumber(target) + " (Was at " + logNumber(take.last) + ")");

    double offset = 0.0;
    if (isGif && duration > 0.001) {
        const double n = std::floor(target / duration);
        offset = n * duration;
        target = std::fmod(target, duration);
        if (target < 0) {
            target += duration;
            offset = n * duration - duration;
        }
    }

    avcodec_flush_buffers(codecContext.get());
    previousPts = target;
    seekDemuxer(target);
    signal([&] { state = state.flushedTo(target, offset); });
    atEndOfFile = false;
    retreatFrom = -1.0;
}

void VideoDecoder::retreatTo(double from)
{
    logLine(tag, "Landed after the target: going back to " + logNumber(from));
    seekDemuxer(from);
    avcodec_flush_buffers(codecContext.get());
    previousPts = from;
    atEndOfFile = false;
}

void VideoDecoder::seekDemuxer(double position)
{
    labelSeen = false;
    labelRun = 0;
    const bool counted = timeCount != TimeCount::Off;
    // A position within the first frame means the start of the file, read
    // as when it was opened.
    if (position < 0.55 / streamRate && !isGif && !gifFormat
        && ff::seekToStart(formatContext.get(), videoStreamIndex)) {
        if (counted)
            timeCount = TimeCount::FromNextStamp;
        return;
    }
    // The stamps a seek by guessing lands on may be off.
    if (counted)
        timeCount = TimeCount::AfterARun;
    const AVStream *stream = formatContext->streams[videoStreamIndex];
    const bool byStream = std::strstr(formatContext->iformat->name, "matroska")
                          || std::strstr(formatContext->iformat->name, "webm");
    const int streamIndex = byStream ? videoStreamIndex : -1;
    int64_t stamp = byStream ? int64_t((position + fileStartTime) / av_q2d(stream->time_base))
                             : int64_t((position + fileStartTime) * 1000000.0);
    if (isGif || gifFormat)
        stamp = 0;
    if (av_seek_frame(formatContext.get(), streamIndex, stamp, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(formatContext.get(), streamIndex, stamp, AVSEEK_FLAG_ANY);
}

bool VideoDecoder::frameTime(const AVFrame *frame, double &t)
{
    // A frame without its own stamp is timed by the demuxer's count of the
    // packets before it, which pictures skipped for speed put out of step.
    if (frame->pts == AV_NOPTS_VALUE)
        stampsCounted = true;
    int64_t stamp = frame->best_effort_timestamp;
    if (stamp == AV_NOPTS_VALUE)
        stamp = frame->pts;
    if (stamp == AV_NOPTS_VALUE)
        stamp = frame->pkt_dts;
    const double step = 1.0 / streamFps();
    const double label = stamp != AV_NOPTS_VALUE
                             ? double(stamp) * av_q2d(formatContext->streams[videoStreamIndex]->time_base) - fileStartTime
                             : (labelSeen ? lastLabel : previousPts) + step;
    const bool follows = labelSeen && std::abs(label - lastLabel - step) < 0.5 * step;
    lastLabel = label;
    labelSeen = true;
    if (timeCount == TimeCount::Off || !stampsCounted) {
        t = label;
        previousPts = t;
        return true;
    }

    // In a container whose frames do not all carry a stamp (MPEG-PS), the
    // demuxer counts the stamps of the others on from the last one it read,
    // which may be off by a few frames (where a seek lands, or where small
    // frames share a packet of the stream). So a frame's time is the one
    // before it plus a frame interval, and a stamp that says otherwise moves
    // the count only when a run of stamps agrees with it; after a seek by
    // guessing, the count starts once such a run came. No picture is skipped
    // for speed in such a stream, so none is missing from the run.
    switch (timeCount) {
    case TimeCount::FromNextStamp:
        t = label;
        timeCount = TimeCount::Counting;
        break;
    case TimeCount::AfterARun:
        labelRun = follows ? labelRun + 1 : 1;
        if (labelRun < stampRun)
            return false;
        t = label;
        timeCount = TimeCount::Counting;
        break;
    default: {
        const double counted = previousPts + step;
        if (std::abs(label - counted) < 0.5 * step) {
            labelRun = 0;
            t = label;
        } else {
            labelRun = labelRun > 0 && follows ? labelRun + 1 : 1;
            t = labelRun >= stampRun ? label : counted;
            if (labelRun >= stampRun)
                labelRun = 0;
        }
    }
    }
    previousPts = t;
    return true;
}

void VideoDecoder::applyFastDecoding(const AVPacket *packet)
{
    if (!codecContext || !fastDecodeCapable)
        return;
    if (stampsCounted) {
        codecContext->skip_loop_filter = AVDISCARD_DEFAULT;
        codecContext->skip_frame = AVDISCARD_DEFAULT;
        return;
    }
    // The packet's own presentation time: unknown, it may be any picture.
    const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    const double t = stamp != AV_NOPTS_VALUE
                         ? double(stamp) * av_q2d(formatContext->streams[videoStreamIndex]->time_base) - fileStartTime
                         : std::numeric_limits<double>::max();
    DecoderState::PacketDecoding decoding;
    {
        std::lock_guard lock(queueMutex);
        state = state.packetDecoded(t, packet->pts != AV_NOPTS_VALUE, packet->flags & AV_PKT_FLAG_KEY, true, false,
                                    decoding);
    }
    codecContext->skip_loop_filter = decoding.fast ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
    codecContext->skip_frame = decoding.fast || decoding.beforeTarget ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
}
