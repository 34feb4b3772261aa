// Seeking of VideoDecoder: the seek state machine, shared by the GUI thread
// (its requests) and the decode thread (which carries them out).
//
// The state is one value, a DecoderState, held under the queue mutex: every
// transition below is one assignment of it (`state = state.transition(...)`,
// by either thread, under that mutex), followed by a notification of the
// decode thread's condition variable; a decision that reads it (seek, the
// decode thread's taking of a request, its verdict on each decoded frame)
// reads it under the same lock, so neither thread acts on a mix of old and
// new values. Besides its mode it holds the request (target, kind, slip
// window, prefetch range), the awaited target, the decoded position (last
// frame decoded, how far pictures were skipped for speed, whether a picture
// was decoded roughly since the key frame), the play end and play state, and
// where the last hard flush landed.
//
// Modes (isBusy() is true while Pending or Slipping, or while a precise
// target is awaited: the awaited target belongs to Pending and Reaching, and
// to Idle only while the frame that stands for it is on its way to the queue):
//   Stopped     no decode thread (not open, or it ended after a failed
//               fallback to software decoding): requests are not recorded.
//   Idle        nothing asked; paused, decoding rests; playing, it decodes on.
//   Pending     a request waits for the decode thread (`takes`: Slipping,
//               Reaching or Prefetching). With waitingFirstFrame set it waits
//               until the codec has handed out a frame.
//   Slipping    decoding on through [slipStart, slipEnd], drafts handed out.
//   Reaching    decoding on to the target (a precise request met by decoding
//               on, one taken without a slip window, a new decoder's first
//               frames).
//   Prefetching decoding [prefetchStart, prefetchEnd] out while paused.
//   PlayEnd     rest: playing, the frame at the clip's end is decoded.
//   EndOfFile   rest: the file ended (or its medium stopped answering).
//   NoMemory    rest: a picture found no memory; the next request starts the
//               codec afresh.
// Two sub-states of the decode thread's road to a request, after a hard
// flush:
//   untimed     in a container that seeks by guessing and whose frames do not
//               all carry a stamp (MPEG-PS), frames are not timed until a run
//               of stamps agrees (frameTime, the decode thread's own count):
//               they are not judged, but they let a request that waits for
//               the codec's first frame go.
//   landing     landingTarget set: the first timed frame is checked against
//               the flush's target (and, in a container that seeks by its
//               index, the first key frame read, before it is decoded); one
//               after it makes decoding go back (retreat, SeekLead::retreat):
//               where the demuxer landed on the key frame at or before where
//               it was sent, in one step, before that key frame, or, where
//               the codec's first picture came a recovery after it (periodic
//               intra refresh), by that recovery before the target; where a
//               seek by guessing landed after it, twice as far each time;
//               down to the start. A flush sends the demuxer the file's lead
//               (SeekLead: the longest recovery its seeks have shown) before
//               its target, so that it lands on a key frame that recovers by
//               then at once.
// Pictures are left out for speed (pictures nothing refers to, before a
// precise target or while fast) only once the codec has handed out a frame
// since the last flush or the open: one that landed on a recovery point
// (periodic intra refresh) hands out none at all while pictures are left out.
// Stills and GIFs take the same requests on their own loop: a request is
// taken, one picture at its time is queued, and the mode settles.
// A decoded frame is queued when the next one is decoded, whose time says
// until when it is shown (VideoFrame::nextPts, engine/decoding/FrameTiming.h): the
// decode thread keeps the last frame decoded until then, whether it is to be
// handed out or not (`passed`: not). Decoding that rests hands the kept
// frame out with that time unknown; the end of the file, as the film's last.
// "Decoded" means out of the codec and the Deinterlacer, which holds an
// interlaced stream's latest frame back until the next one comes (a flush
// drops it, the end of the file hands it out): to the state it is as if the
// codec held one frame more.
//
// Transitions by the GUI thread:
//   seek, precise, frame already queued    -> Reaching, nothing awaited
//   seek, precise, just ahead of the decoded position, no picture skipped
//   there and none decoded roughly since the key frame -> Reaching + awaited
//   seek, precise, otherwise (a GIF, no memory, a request pending)
//                                          -> Pending + awaited
//   (a precise request drops the queued drafts and the frames before it)
//   seek, fast, within 5 s ahead, or in the slip window -> Slipping (window
//                                             widened)
//   seek, fast, otherwise                  -> Pending, with its own window
//   any request while Pending              -> Pending with the new request
//                                             alone (target, kind, window)
//   requestPrefetch                        -> Pending (takes Prefetching)
//   play                                   -> Prefetching becomes Reaching;
//                                             Idle past the play end -> PlayEnd
//   setPlayEnd                             -> PlayEnd <-> Idle as the decoded
//                                             position is past the end or not
//   any request while Stopped              -> Stopped
// Transitions by the decode thread:
//   take a request: Pending -> its `takes`, by decoding on from the decoded
//                   position, or from the target of a hard flush whose first
//                   timed frame has not come (still landing), when the
//                   request's target lies at or within 2 s after it (a
//                   bypass: a packet read and not yet decoded when the
//                   request came is decoded first), or by a hard flush to
//                   the window's start or the target, the demuxer sent the
//                   file's lead before it (nothing decoded;
//                   landing, untimed)
//   the first timed frame after a flush lies after the target (or the file
//                   ends first), or, read first, a key frame shown after it
//                   -> retreat: nothing decoded, landing again unless back
//                   at the start; a recovery the landing showed is noted as
//                   the file's lead where longer
//   a frame at or past the limit (slipEnd; the target, plus 0.1 s when
//                   precise; prefetchEnd) -> Idle (PlayEnd when playing past
//                   the play end); never while Pending
//   playing, Idle, a frame at or past the play end -> PlayEnd
//   a precise frame queued at the awaited target -> awaited ends (a draft
//                   never ends it)
//   a frame judged to be handed out that cannot be made (no converter, no
//                   clone) -> awaited ends: the caller finds no frame there
//   decoding passes the awaited target without handing its frame out
//                   -> awaited ends
//   Reaching a precise target, a frame after it comes, and the one before
//                   it (`passed`, not handed out) is the frame shown at the
//                   target (the film pauses between them) -> that one is
//                   handed out first; when pictures skipped for speed may
//                   lie between them -> Pending for the target again, every
//                   picture decoded (`thorough`, until the next request)
//   past the awaited target, whose picture fast decoding may have skipped
//                   -> Pending (a seek back to it), unless one is Pending
//   the file ends (or a request met by decoding on meets its end)
//                   -> EndOfFile, or Pending for a skipped target as above;
//                   a Pending request stays, its codec wait ended; Reaching
//                   a target past the film's last frame, that frame (kept,
//                   `passed`) is handed out, or, when pictures skipped for
//                   speed may lie after it, Pending as above
//   a picture finds no memory -> NoMemory (a Pending request stays)
//   the thread ends -> Stopped
// A rest (PlayEnd, EndOfFile, NoMemory, Idle while paused) is a wait on the
// condition variable until the state leaves it or the decoder closes.

#include "engine/decoding/VideoDecoder.h"

#include "engine/decoding/SeekLead.h"
#include "engine/system/LogLine.h"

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
    if (!take.bypass) {
        // They belong to the decoding the flush ends.
        kept.drop();
        unsent.reset();
    }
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

    // The demuxer goes as far before the target as this file's first
    // pictures after a key frame have come late (SeekLead), so that the
    // first one lies at or before it.
    const double lead = isGif || gifFormat ? 0.0 : SeekLead::of(readPath);
    const double position = std::max(0.0, target - lead);
    if (lead > 0)
        logLine(tag, "Starting " + logNumber(lead) + " s before the target, at " + logNumber(position));
    avcodec_flush_buffers(codecContext.get());
    deinterlacer.reset();
    previousPts = position;
    seekDemuxer(position);
    signal([&] { state = state.flushedTo(target, offset, position); });
    atEndOfFile = false;
    retreatFrom = -1.0;
}

void VideoDecoder::retreatTo(double from)
{
    kept.drop();
    unsent.reset();
    seekDemuxer(from);
    avcodec_flush_buffers(codecContext.get());
    deinterlacer.reset();
    previousPts = from;
    atEndOfFile = false;
}

void VideoDecoder::seekDemuxer(double position)
{
    landing = SeekLead::Landing();
    landingPacketAwaited = true;
    labelSeen = false;
    labelRun = 0;
    const bool counted = timeCount != TimeCount::Off;
    // A position within the first frame means the start of the file, read
    // as when it was opened.
    if (position < 0.55 / streamRate && !isGif && !gifFormat
        && ff::rewind(formatContext, readPath, ff::StreamKind::Any, &interrupt, videoStreamIndex)) {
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
    // A stream that cannot seek (a raw one, which carries no times) is read
    // from its start.
    if (av_seek_frame(formatContext.get(), streamIndex, stamp, AVSEEK_FLAG_BACKWARD) < 0
        && av_seek_frame(formatContext.get(), streamIndex, stamp, AVSEEK_FLAG_ANY) < 0
        && ff::rewind(formatContext, readPath, ff::StreamKind::Any, &interrupt, videoStreamIndex) && counted)
        timeCount = TimeCount::FromNextStamp;
}

bool VideoDecoder::landedLateOn(const AVPacket *packet)
{
    landingPacketAwaited = false;
    if (!(packet->flags & AV_PKT_FLAG_KEY) || packet->pts == AV_NOPTS_VALUE)
        return false;
    const double timeBase = av_q2d(formatContext->streams[videoStreamIndex]->time_base);
    landing.keyShown = double(packet->pts) * timeBase - fileStartTime;
    landing.keyDecoded =
        packet->dts != AV_NOPTS_VALUE ? double(packet->dts) * timeBase - fileStartTime : landing.keyShown;
    // No picture of a key frame shown after the target, nor of one after it,
    // comes at or before the target (an open GOP's pictures shown before it
    // are decoded from the GOP before). Stamps that may be off (MPEG-PS,
    // MPEG-TS) wait for the first frame's.
    if (timeCount != TimeCount::Off)
        return false;
    bool retreat = false;
    double from = 0.0;
    signal([&] {
        if (state.landingTarget < 0 || landing.keyShown <= state.landingTarget + 0.5 * state.frameStep)
            return;
        SeekLead::Landing early = landing;
        early.firstFrame = landing.keyShown;
        state = state.landed(early, !isGif && !gifFormat, retreat, from);
    });
    if (retreat) {
        logLine(tag, "Key frame shown after the target: going back to " + logNumber(from));
        retreatFrom = from;
    }
    return retreat;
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
    // Frames that come without times are timed by counting them (a raw
    // stream, Matroska's blocks before zero): none of them may be left out.
    if (stampsCounted
        || (packet->pts == AV_NOPTS_VALUE && ff::countsUntimedFrames(formatContext->streams[videoStreamIndex]))) {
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
