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
        prefetchActive = false;
        speed = newSpeed;
        generatedTime = time;
        seekFast = !precise;
        return;
    }

    const double h = std::max(time, 0.0);
    double g = -1.0;
    bool canSlip = false;
    {
        std::lock_guard lock(queueMutex);
        if (decodingStopped)
            return;
        prefetchActive = false;
        speed = newSpeed;
        g = lastDecodedPts;
        const bool pending = seekRequested;
        canSlip = !pending && g >= 0 && h >= g - 0.15 && h <= g + (precise ? 0.4 : 5.0) && !isGif
                  && !outOfPictureMemory;
        if (canSlip && precise) {
            // Slipping only moves forwards: a precise request for a frame at
            // or before the decoded position is met from the queue or by
            // seeking back. So is one whose picture fast decoding may have
            // skipped, or whose references it may have decoded roughly.
            if (h - outputMargin() <= g || h - outputMargin() <= skippedThrough || roughSinceKey)
                canSlip = queuedPrecise(h);
        }
        // A precise request ends any slip: slipping skips pictures and runs
        // on past the target, so it is met by slipping only as above.
        bool inSlip = !pending && !precise && slipActive && slipStart <= h && h <= slipEnd + 1.0;
        if (!precise && std::abs(h - slipEnd) < 2.0 && h < slipStart + 0.5)
            inSlip = false;

        if (!canSlip && !inSlip) {
            requestDecoderSideSeek(h, precise, newSpeed < 0 || (g >= 0 && h < g - 0.15));
        } else if (precise) {
            seekFast = false;
            slipStart = h;
            slipEnd = h;
            slipActive = false;
            dropFramesBefore(h);
            awaitedTime = queuedPrecise(h) ? -1.0 : h;
            seekTarget = h;
            seekPrecise = true;
        } else {
            seekFast = true;
            if (!slipActive) {
                slipStart = g >= 0 ? g : h;
                slipEnd = h + 3.0;
                slipActive = true;
            } else if (h > slipEnd - 1.0) {
                slipEnd = h + 3.0;
            }
            awaitedTime = -1.0;
            seekTarget = h;
            seekPrecise = false;
        }
    }
    wakeCondition.notify_all();
    logLine(tag, "Seek Request -> Target: " + logNumber(h) + " | Current: " + logNumber(g)
                     + " | Precise: " + yesNo(precise) + " | CanSlip: " + yesNo(canSlip));
}

void VideoDecoder::requestPrefetch(double t)
{
    signal([&] {
        if (decodingStopped)
            return;
        prefetchStart = t;
        prefetchEnd = t + 5.0;
        prefetchProgress = t;
        prefetchActive = true;
        seekTarget = t;
        seekPrecise = true;
        seekFast = false;
        slipActive = false;
        awaitedTime = -1.0;
        seekRequested = true;
    });
}

void VideoDecoder::requestDecoderSideSeek(double h, bool precise, bool backward)
{
    seekTarget = h;
    seekPrecise = precise;
    seekFast = !precise;
    if (!precise && !isGif) {
        slipStart = backward ? std::max(h - 3.0, 0.0) : std::max(h - 0.5, 0.0);
        slipEnd = backward ? h + 0.1 : h + 3.0;
        slipActive = true;
    } else {
        slipStart = h;
        slipEnd = h;
        slipActive = false;
    }
    // Decoding may go on to the target without a flush: what was queued on
    // the way must not fill the queue ahead of the target's frame.
    if (precise)
        dropFramesBefore(h);
    awaitedTime = precise ? h : -1.0;
    seekRequested = true;
}

void VideoDecoder::dropFramesBefore(double time)
{
    std::erase_if(frameQueue, [time](const VideoFramePtr &f) { return f->isDraft || f->pts < time - 0.1; });
}

bool VideoDecoder::queuedPrecise(double time) const
{
    return std::any_of(frameQueue.begin(), frameQueue.end(), [&](const VideoFramePtr &f) {
        return !f->isDraft && std::abs(f->pts - time) < outputMargin();
    });
}

// Decode thread --------------------------------------------------------------

void VideoDecoder::decodingEnded()
{
    signal([&] {
        decodingStopped = true;
        seekRequested = false;
        slipActive = false;
        prefetchActive = false;
        awaitedTime = -1.0;
    });
}

void VideoDecoder::forgetDecodedPosition()
{
    lastDecodedPts = -1.0;
    skippedThrough = -1.0;
    roughSinceKey = false;
}

void VideoDecoder::frameQueued(double pts, bool draft)
{
    if (!draft && awaitedTime >= 0 && pts >= awaitedTime - outputMargin())
        awaitedTime = -1.0;
}

void VideoDecoder::stopAwaiting()
{
    if (!seekRequested)
        awaitedTime = -1.0;
}

bool VideoDecoder::seekBackForSkipped()
{
    const double awaited = awaitedTime;
    if (awaited < 0 || awaited - outputMargin() > skippedThrough || seekRequested)
        return false;
    logLine(tag, "Precise target skipped while decoding fast: seeking back to " + logNumber(awaited));
    seekTarget = awaited;
    seekPrecise = true;
    seekFast = false;
    slipActive = false;
    seekRequested = true;
    return true;
}

VideoDecoder::FrameDecision VideoDecoder::decideFrame(double t)
{
    FrameDecision decision;
    std::lock_guard lock(queueMutex);
    lastDecodedPts = t;
    waitingFirstFrame = false;
    // A request waits: its decoder-side seek decides what comes next.
    if (seekRequested) {
        decision.stop = true;
        return decision;
    }
    if (state == 1)
        seekFast = false;

    const double margin = outputMargin();
    const double at = t + loopOffset;
    // Past the awaited precise frame, which fast decoding skipped: go back for it.
    if (awaitedTime >= 0 && at > awaitedTime + margin && seekBackForSkipped()) {
        decision.stop = true;
        return decision;
    }

    const double w = seekTarget;
    const bool fast = seekFast;
    bool output = false;
    if (slipActive) {
        if (t >= slipStart - margin)
            output = !fast || lastOutputTime < 0 || t >= lastOutputTime + 0.06;
        else
            output = fast && (lastOutputTime < 0 || t >= lastOutputTime + 0.1);
    } else if (prefetchActive) {
        if (t >= prefetchEnd) {
            prefetchActive = false;
            seekTarget = -1.0;
        }
        output = t >= prefetchStart - margin;
    } else if (w >= 0) {
        output = t >= w - margin || (fast && (lastOutputTime < 0 || t >= lastOutputTime + 0.06));
    } else if (state == 1) {
        const double rate = std::abs(speed.load());
        output = rate < 2 || lastOutputTime < 0 || t >= lastOutputTime + rate / 60.0 * 0.8;
    }

    if (w >= 0 && !prefetchActive) {
        const double limit = slipActive ? slipEnd.load() : (fast ? w : w + 0.1);
        if (t >= limit) {
            seekTarget = -1.0;
            slipActive = false;
            if (state != 1)
                decision.stop = true;
        }
    }

    decision.output = output;
    decision.draft = fast;
    if (output) {
        if (fast || state == 1)
            lastOutputTime = t;
        prefetchProgress = t;
    }
    // Decoding went past the awaited frame without handing it out.
    const double awaited = awaitedTime;
    if (awaited >= 0 && at > awaited + margin && !(output && !fast))
        stopAwaiting();
    return decision;
}

void VideoDecoder::decoderSideSeek()
{
    double target = 0.0;
    double last = -1.0;
    bool bypass = false;
    {
        std::lock_guard lock(queueMutex);
        if (!seekRequested || waitingFirstFrame)
            return;
        seekRequested = false;
        target = slipActive ? slipStart.load() : std::max(seekTarget.load(), 0.001);
        last = lastDecodedPts;
        // A precise target whose frame lies at or before the last decoded
        // one is behind: decoding onwards would hand out a later frame. So
        // is one whose picture fast decoding may have skipped, and one that
        // may refer to pictures decoded roughly since the last key frame:
        // its frame is decoded afresh from its key frame.
        const bool passed = seekPrecise && !slipActive
                            && (target - outputMargin() <= last || target - outputMargin() <= skippedThrough
                                || roughSinceKey);
        // After a picture found no memory the codec starts afresh.
        const bool afresh = outOfPictureMemory.exchange(false);
        pictureRefused = false;
        bypass = last >= 0 && last - 0.1 <= target && target <= last + 2.0 && !passed && !afresh && !gifFormat
                 && !isGif;
        if (!bypass) {
            frameQueue.clear();
            forgetDecodedPosition();
            if (waitAfterFlush)
                waitingFirstFrame = true;
        }
    }
    wakeCondition.notify_all();
    lastOutputTime = -1.0;
    if (bypass) {
        logLine(tag, "Seamless Seek Bypass applied at " + logNumber(target));
        return;
    }
    logLine(tag, "HARD FLUSH Triggered! Jumping to " + logNumber(target) + " (Was at " + logNumber(last) + ")");

    if (isGif && duration > 0.001) {
        const double n = std::floor(target / duration);
        loopOffset = n * duration;
        target = std::fmod(target, duration);
        if (target < 0) {
            target += duration;
            loopOffset = n * duration - duration;
        }
    } else {
        loopOffset = 0.0;
    }

    avcodec_flush_buffers(codecContext.get());
    previousPts = target;
    seekDemuxer(target);
    overshootTarget = target;
    overshootStep = 1.0;
    atEndOfFile = false;
}

bool VideoDecoder::retreatBefore(double target)
{
    if (target <= 0 || isGif || gifFormat)
        return false;
    const double from = std::max(0.0, target - overshootStep);
    overshootStep *= 2.0;
    seekDemuxer(from);
    avcodec_flush_buffers(codecContext.get());
    signal([&] { forgetDecodedPosition(); });
    previousPts = from;
    atEndOfFile = false;
    if (from > 0)
        overshootTarget = target;
    return true;
}

void VideoDecoder::seekDemuxer(double position)
{
    labelSeen = false;
    labelRun = 0;
    const bool counted = timeCount != TimeCount::Off;
    // A position within the first frame means the start of the file, read
    // as when it was opened.
    if (position < outputMargin() && !isGif && !gifFormat && ff::seekToStart(formatContext.get(), videoStreamIndex)) {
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
    std::lock_guard lock(queueMutex);
    if (state == 1)
        seekFast = false;
    // Until its frame is out, a precise target is decoded in full.
    const double target = seekTarget;
    const bool preciseTarget = seekPrecise && target >= 0 && !prefetchActive && !slipActive;
    const bool fast = !preciseTarget && (std::abs(speed.load()) >= 2 || slipActive || (seekFast && target >= 0));
    // A precise seek decodes from a key frame up to its target only to reach
    // it: of the pictures shown before the target (well before, by the
    // packet's own time, whatever the codec's delay), those no other picture
    // refers to need not be decoded at all.
    const bool beforeTarget = preciseTarget && packet->pts != AV_NOPTS_VALUE
                              && t < target - outputMargin() - 2.0 / streamFps();
    codecContext->skip_loop_filter = fast ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
    codecContext->skip_frame = fast || beforeTarget ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    if ((fast || beforeTarget) && t > skippedThrough)
        skippedThrough = t;
    // Pictures nothing refers to may be left out without harm; a reference
    // picture decoded without its loop filter is carried into the next ones.
    if (packet->flags & AV_PKT_FLAG_KEY)
        roughSinceKey = fast;
    else if (fast)
        roughSinceKey = true;
}
