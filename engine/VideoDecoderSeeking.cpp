// Seeking of VideoDecoder: the requests of the GUI thread, and the seek the
// decode thread carries out for them (see VideoDecoder.h).

#include "engine/VideoDecoder.h"

#include "engine/LogLine.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const std::string tag = "Decoder";

std::string yesNo(bool value)
{
    return value ? "YES" : "NO";
}

} // namespace

void VideoDecoder::seek(double time, bool precise, double newSpeed)
{
    prefetchActive = false;
    speed = newSpeed;
    if (isGenerated()) {
        generatedTime = time;
        seekFast = !precise;
        return;
    }
    if (waitAfterFlush && waitingFirstFrame)
        return;

    if (!precise)
        awaitedTime = -1.0;
    const double h = std::max(time, 0.0);
    const double g = lastDecodedPts;
    double reach = 0.4;
    if (!precise) {
        if (g < 0 || seekRequested) {
            seekTarget = h;
            seekFast = true;
            seekPrecise = false;
            return;
        }
        reach = 5.0;
    }
    bool canSlip = g >= 0 && h >= g - 0.15 && h <= g + reach && !isGif && !outOfPictureMemory;
    if (canSlip && precise) {
        // Slipping only moves forwards: a precise request for a frame at or
        // before the decoded position is met from the queue or by seeking
        // back. So is one whose picture fast decoding may have skipped.
        std::lock_guard lock(queueMutex);
        if (h - outputMargin() <= g || h - outputMargin() <= skippedThrough)
            canSlip = queuedPrecise(h);
    }
    logLine(tag, "Seek Request -> Target: " + logNumber(h) + " | Current: " + logNumber(g)
                     + " | Precise: " + yesNo(precise) + " | CanSlip: " + yesNo(canSlip));

    const bool backward = newSpeed < 0 || (g >= 0 && h < g - 0.15);
    // A precise request ends any slip: slipping skips pictures and runs on
    // past the target, so it is met by slipping only as above.
    bool inSlip = !precise && slipActive && slipStart <= h && h <= slipEnd + 1.0;
    if (!precise && std::abs(h - slipEnd) < 2.0 && h < slipStart + 0.5)
        inSlip = false;

    if (seekRequested) {
        signal([&] {
            seekTarget = h;
            seekPrecise = precise;
            seekFast = !precise;
            awaitedTime = precise ? h : -1.0;
            if (precise) {
                slipStart = h;
                slipEnd = h;
                slipActive = false;
                // Asked again: the decode thread may have taken the pending
                // seek already, to the window of an earlier fast request.
                seekRequested = true;
            }
        });
        return;
    }

    if (!canSlip && !inSlip) {
        signal([&] {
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
            awaitedTime = precise ? h : -1.0;
            seekRequested = true;
        });
        return;
    }

    signal([&] {
        seekFast = !precise;
        if (precise) {
            slipStart = h;
            slipEnd = h;
            slipActive = false;
            std::erase_if(frameQueue, [h](const VideoFramePtr &f) { return f->pts < h - 0.1; });
            awaitedTime = queuedPrecise(h) ? -1.0 : h;
        } else if (!slipActive) {
            slipStart = g >= 0 ? g : h;
            slipEnd = h + 3.0;
            slipActive = true;
        } else if (h > slipEnd - 1.0) {
            slipEnd = h + 3.0;
        }
        seekTarget = h;
        seekPrecise = precise;
    });
}

bool VideoDecoder::queuedPrecise(double time) const
{
    return std::any_of(frameQueue.begin(), frameQueue.end(), [&](const VideoFramePtr &f) {
        return !f->isDraft && std::abs(f->pts - time) < outputMargin();
    });
}

bool VideoDecoder::seekBackForSkipped()
{
    const double awaited = awaitedTime;
    if (awaited < 0 || awaited - outputMargin() > skippedThrough)
        return false;
    bool asked = false;
    signal([&] {
        if (seekRequested || awaitedTime != awaited)
            return;
        logLine(tag, "Precise target skipped while decoding fast: seeking back to " + logNumber(awaited));
        seekTarget = awaited;
        seekPrecise = true;
        seekFast = false;
        seekRequested = true;
        asked = true;
    });
    return asked;
}

void VideoDecoder::decoderSideSeek()
{
    seekRequested = false;
    double target = slipActive ? slipStart.load() : std::max(seekTarget.load(), 0.001);
    const double last = lastDecodedPts;

    // A precise target whose frame lies at or before the last decoded one is
    // behind: decoding onwards would hand out a later frame. So is one whose
    // picture fast decoding may have skipped.
    const bool passed = seekPrecise && !slipActive
                        && (target - outputMargin() <= last || target - outputMargin() <= skippedThrough);
    // After a picture found no memory the codec starts afresh.
    const bool afresh = outOfPictureMemory.exchange(false);
    if (last >= 0 && last - 0.1 <= target && target <= last + 2.0 && !passed && !afresh && !gifFormat && !isGif) {
        lastOutputTime = -1.0;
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

    flushQueue();
    avcodec_flush_buffers(codecContext.get());
    lastDecodedPts = -1.0;
    skippedThrough = -1.0;
    previousPts = target;
    lastOutputTime = -1.0;
    if (waitAfterFlush)
        waitingFirstFrame = true;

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
    lastDecodedPts = -1.0;
    skippedThrough = -1.0;
    atEndOfFile = false;
    if (from > 0)
        overshootTarget = target;
    return true;
}

void VideoDecoder::seekDemuxer(double position)
{
    // A position within the first frame means the start of the file.
    if (position < outputMargin() && !isGif && !gifFormat && ff::seekToStart(formatContext.get(), videoStreamIndex))
        return;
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
