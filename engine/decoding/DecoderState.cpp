#include "engine/decoding/DecoderState.h"

#include "engine/decoding/FrameTiming.h"

#include <algorithm>
#include <cmath>
#include <limits>

bool DecoderState::resting() const
{
    switch (mode) {
    case Mode::Stopped:
    case Mode::PlayEnd:
    case Mode::EndOfFile:
    case Mode::NoMemory:
        return true;
    case Mode::Idle:
        return !playing;
    default:
        return false;
    }
}

bool DecoderState::pastPlayEnd() const
{
    return playEnd >= 0 && lastDecoded >= 0 && lastDecoded + loopOffset >= playEnd;
}

DecoderState DecoderState::settled() const
{
    DecoderState next = *this;
    next.mode = playing && pastPlayEnd() ? Mode::PlayEnd : Mode::Idle;
    next.target = -1.0;
    return next;
}

DecoderState DecoderState::opened(double frameStep)
{
    DecoderState next;
    next.frameStep = frameStep;
    // A new decoder hands out its first frames: a request for the start met
    // by decoding on, with nothing awaited.
    next.mode = Mode::Reaching;
    next.target = 0.0;
    next.precise = true;
    return next;
}

bool DecoderState::slipsTo(double h, bool precise, bool queuedAtTarget, bool gif) const
{
    const double g = lastDecoded;
    bool canSlip = mode != Mode::Pending && g >= 0 && h >= g - 0.15 && h <= g + (precise ? 0.4 : 5.0) && !gif
                   && mode != Mode::NoMemory && !memoryLost;
    if (canSlip && precise) {
        // Slipping only moves forwards: a precise request for a frame at or
        // before the decoded position is met from the queue or by seeking
        // back. So is one whose picture fast decoding may have skipped, or
        // whose references it may have decoded roughly.
        if (h - margin() <= g || h - margin() <= skippedThrough || roughSinceKey)
            canSlip = queuedAtTarget;
    }
    return canSlip;
}

DecoderState DecoderState::seek(double h, bool precise, double newSpeed, bool queuedAtTarget, bool gif) const
{
    if (mode == Mode::Stopped)
        return *this;
    DecoderState next = *this;
    next.speed = newSpeed;
    const double g = lastDecoded;
    const bool canSlip = slipsTo(h, precise, queuedAtTarget, gif);
    // A precise request ends any slip: slipping skips pictures and runs on
    // past the target, so it is met by slipping only as above.
    bool inSlip = !precise && mode == Mode::Slipping && slipStart <= h && h <= slipEnd + 1.0;
    if (!precise && std::abs(h - slipEnd) < 2.0 && h < slipStart + 0.5)
        inSlip = false;

    next.target = h;
    next.precise = precise;
    next.fast = !precise;
    next.thorough = false;
    if (!canSlip && !inSlip) {
        const bool backward = newSpeed < 0 || (g >= 0 && h < g - 0.15);
        if (!precise && !gif) {
            next.slipStart = backward ? std::max(h - 3.0, 0.0) : std::max(h - 0.5, 0.0);
            next.slipEnd = backward ? h + 0.1 : h + 3.0;
            next.takes = Mode::Slipping;
        } else {
            next.slipStart = h;
            next.slipEnd = h;
            next.takes = Mode::Reaching;
        }
        next.awaited = precise ? h : -1.0;
        next.mode = Mode::Pending;
    } else if (precise) {
        next.slipStart = h;
        next.slipEnd = h;
        next.awaited = queuedAtTarget ? -1.0 : h;
        next.mode = Mode::Reaching;
    } else {
        if (mode != Mode::Slipping) {
            next.slipStart = g >= 0 ? g : h;
            next.slipEnd = h + 3.0;
        } else if (h > slipEnd - 1.0) {
            next.slipEnd = h + 3.0;
        }
        next.awaited = -1.0;
        next.mode = Mode::Slipping;
    }
    return next;
}

DecoderState DecoderState::prefetch(double t) const
{
    if (mode == Mode::Stopped)
        return *this;
    DecoderState next = *this;
    next.prefetchStart = t;
    next.prefetchEnd = t + 5.0;
    next.prefetchProgress = t;
    next.target = t;
    next.precise = true;
    next.fast = false;
    next.thorough = false;
    next.awaited = -1.0;
    next.mode = Mode::Pending;
    next.takes = Mode::Prefetching;
    return next;
}

DecoderState DecoderState::played(bool play) const
{
    DecoderState next = *this;
    next.playing = play;
    if (!play)
        return next;
    // Playing ends a prefetch: its target is met as any other.
    if (mode == Mode::Prefetching)
        next.mode = Mode::Reaching;
    else if (mode == Mode::Pending && takes == Mode::Prefetching)
        next.takes = Mode::Reaching;
    else if (mode == Mode::Idle && pastPlayEnd())
        next.mode = Mode::PlayEnd;
    return next;
}

DecoderState DecoderState::withPlayEnd(double end) const
{
    DecoderState next = *this;
    next.playEnd = end;
    if (mode == Mode::PlayEnd && !next.pastPlayEnd())
        next.mode = Mode::Idle;
    else if (mode == Mode::Idle && playing && next.pastPlayEnd())
        next.mode = Mode::PlayEnd;
    return next;
}

DecoderState DecoderState::taken(bool flushWaits, bool gif, Take &take) const
{
    DecoderState next = *this;
    take.target = takes == Mode::Slipping ? slipStart : std::max(target, 0.001);
    take.last = lastDecoded;
    // A precise target whose frame lies at or before the last decoded one is
    // behind: decoding onwards would hand out a later frame. So is one whose
    // picture fast decoding may have skipped, and one that may refer to
    // pictures decoded roughly since the last key frame: its frame is
    // decoded afresh from its key frame.
    const double t = take.target;
    const bool behind = precise && takes != Mode::Slipping
                        && (t - margin() <= lastDecoded || t - margin() <= skippedThrough || roughSinceKey);
    // After a picture found no memory the codec starts afresh; a target
    // decoded again in full, from its key frame.
    // Flushed for an earlier request and no frame come yet, decoding goes
    // on from that flush's target: it reaches a target at or a little after
    // it without a flush of its own, which would start the codec's pictures
    // under way afresh (many of them, for a large picture on many threads).
    const bool fromDecoded = lastDecoded >= 0 && lastDecoded - 0.1 <= t && t <= lastDecoded + 2.0;
    const bool fromFlush = lastDecoded < 0 && landingTarget >= 0 && landingTarget <= t + 1e-9
                           && t <= landingTarget + 2.0;
    take.bypass = (fromDecoded || fromFlush) && !behind && !memoryLost && !gif && !thorough;
    next.mode = takes;
    next.memoryLost = false;
    next.lastOutput = -1.0;
    if (!take.bypass) {
        next = next.forgotPosition();
        next.waitingFirstFrame = flushWaits;
    }
    return next;
}

DecoderState DecoderState::flushedTo(double t, double offset, double position) const
{
    DecoderState next = *this;
    next.loopOffset = offset;
    next.landingTarget = t;
    next.landingFrom = position;
    next.retreatStep = SeekLead::firstGuessStep;
    return next;
}

DecoderState DecoderState::landed(const SeekLead::Landing &landing, bool canRetreat, bool &retreat,
                                  double &from) const
{
    DecoderState next = *this;
    const double t = landingTarget;
    next.landingTarget = -1.0;
    retreat = canRetreat && t > 0 && landing.firstFrame > t + 0.5 * frameStep;
    if (!retreat)
        return next;
    // The codec's first picture lies after the target: a key frame shown
    // after it, a recovery point's refresh, or a seek by guessing (MPEG-PS,
    // MPEG-TS) that landed late. Decoding goes back as far as that takes,
    // down to the start.
    from = SeekLead::retreat(t, landingFrom, landing, frameStep, next.retreatStep);
    next = next.forgotPosition();
    next.landingFrom = from;
    if (from > 0)
        next.landingTarget = t;
    return next;
}

namespace {

// `next` asks for the precise picture at `time` again: a seek to it.
void askAgain(DecoderState &next, double time)
{
    next.target = time;
    next.precise = true;
    next.fast = false;
    next.takes = DecoderState::Mode::Reaching;
    next.mode = DecoderState::Mode::Pending;
}

} // namespace

bool DecoderState::seekBack(DecoderState &next) const
{
    if (awaited < 0 || awaited - margin() > skippedThrough || mode == Mode::Pending)
        return false;
    askAgain(next, awaited);
    return true;
}

bool DecoderState::passedShows(double nextTime, DecoderState &next, bool &passedToo) const
{
    passedToo = false;
    if (mode != Mode::Reaching || !precise || fast || passed < 0 || target < 0
        || !FrameTiming::shows(std::numeric_limits<double>::quiet_NaN(), passed, nextTime, target, 1.0 / frameStep))
        return false;
    if (skippedThrough < passed) {
        passedToo = true;
        return true;
    }
    askAgain(next, target);
    next.thorough = true;
    next.awaited = target;
    return true;
}

DecoderState DecoderState::frameDecided(double t, FrameDecision &decision) const
{
    decision = FrameDecision();
    DecoderState next = *this;
    const double at = t + loopOffset;
    next.lastDecoded = t;
    next.waitingFirstFrame = false;
    next.passed = at;
    // A request waits: its decoder-side seek decides what comes next. A rest
    // hands out nothing more.
    if (mode == Mode::Pending || mode == Mode::Stopped || mode == Mode::EndOfFile || mode == Mode::NoMemory) {
        decision.stop = true;
        return next;
    }
    if (playing)
        next.fast = false;

    const double m = margin();
    // Past the awaited precise frame, which fast decoding skipped: go back for it.
    if (awaited >= 0 && at > awaited + m && seekBack(next)) {
        decision.stop = true;
        return next;
    }
    // The frame shown at the target may lie well before it, where the film
    // pauses: the one decoded before this one, which comes after the target.
    if (passedShows(at, next, decision.passedToo) && !decision.passedToo) {
        decision.stop = true;
        return next;
    }

    const bool isFast = next.fast;
    bool output = false;
    bool limitReached = false;
    switch (mode) {
    case Mode::Slipping:
        if (t >= slipStart - m)
            output = !isFast || lastOutput < 0 || t >= lastOutput + 0.06;
        else
            output = isFast && (lastOutput < 0 || t >= lastOutput + 0.1);
        limitReached = t >= slipEnd;
        break;
    case Mode::Prefetching:
        output = t >= prefetchStart - m;
        limitReached = t >= prefetchEnd;
        break;
    case Mode::Reaching:
        output = t >= target - m || (isFast && (lastOutput < 0 || t >= lastOutput + 0.06));
        limitReached = t >= (isFast ? target : target + 0.1);
        break;
    default: // Idle, PlayEnd
        if (playing) {
            const double rate = std::abs(speed);
            output = rate < 2 || lastOutput < 0 || t >= lastOutput + rate / 60.0 * 0.8;
        }
        break;
    }

    decision.output = output;
    decision.draft = isFast;
    if (output) {
        if (isFast || playing)
            next.lastOutput = t;
        next.prefetchProgress = t;
        next.passed = -1.0;
    }
    // Decoding went past the awaited frame without handing it out. One handed
    // out ends the wait once it is queued (or lost).
    if (awaited >= 0 && at > awaited + m && !(output && !isFast))
        next.awaited = -1.0;
    if (limitReached) {
        next = next.settled();
        if (!playing)
            decision.stop = true;
    } else if (next.mode == Mode::Idle && playing && next.pastPlayEnd()) {
        next.mode = Mode::PlayEnd;
    }
    return next;
}

DecoderState DecoderState::frameUntimed() const
{
    DecoderState next = *this;
    next.waitingFirstFrame = false;
    return next;
}

DecoderState DecoderState::frameQueued(double pts, bool draft) const
{
    DecoderState next = *this;
    if (!draft && awaited >= 0 && pts >= awaited - margin())
        next.awaited = -1.0;
    return next;
}

DecoderState DecoderState::frameLost(double pts, bool draft) const
{
    // No frame of this decoding stands for the awaited one any more: the
    // caller finds none queued rather than waiting for it.
    return frameQueued(pts, draft);
}

DecoderState DecoderState::packetDecoded(double t, bool timed, bool key, bool capable, bool counted,
                                         PacketDecoding &decoding) const
{
    decoding = PacketDecoding();
    DecoderState next = *this;
    if (playing)
        next.fast = false;
    if (!capable || counted)
        return next;
    // Until its frame is out, a precise target is decoded in full.
    const bool reaching = mode == Mode::Reaching || (mode == Mode::Pending && takes == Mode::Reaching);
    const bool slipping = mode == Mode::Slipping || (mode == Mode::Pending && takes == Mode::Slipping);
    const bool preciseTarget = precise && target >= 0 && reaching;
    // A codec that landed on a recovery point (a stream with periodic intra
    // refresh) hands out nothing until a whole picture has been refreshed,
    // and nothing at all while pictures are left out: none is, after a flush
    // or an open, until the codec has handed out a frame.
    const bool handingOut = lastDecoded >= 0;
    decoding.fast =
        handingOut && !preciseTarget && (std::abs(speed) >= 2 || slipping || (next.fast && target >= 0));
    // A precise seek decodes from a key frame up to its target only to reach
    // it: of the pictures shown before the target (well before, by the
    // packet's own time, whatever the codec's delay), those no other picture
    // refers to need not be decoded at all.
    decoding.beforeTarget =
        handingOut && preciseTarget && timed && !thorough && t < target - margin() - 2.0 * frameStep;
    if ((decoding.fast || decoding.beforeTarget) && t > skippedThrough)
        next.skippedThrough = t;
    // Pictures nothing refers to may be left out without harm; a reference
    // picture decoded without its loop filter is carried into the next ones.
    if (key)
        next.roughSinceKey = decoding.fast;
    else if (decoding.fast)
        next.roughSinceKey = true;
    return next;
}

DecoderState DecoderState::stillShown(double time) const
{
    DecoderState next = *this;
    next = next.frameQueued(time, false);
    if (mode == Mode::Reaching || mode == Mode::Slipping || mode == Mode::Prefetching)
        next = next.settled();
    return next;
}

DecoderState DecoderState::endOfFile(bool &passedToo) const
{
    passedToo = false;
    DecoderState next = *this;
    next.waitingFirstFrame = false;
    if (mode == Mode::Pending || mode == Mode::Stopped)
        return next;
    // The awaited picture may have been skipped on the way to the end.
    if (seekBack(next))
        return next;
    // The film's last frame is shown to the end of the clip: a target past
    // it shows it.
    if (passedShows(std::numeric_limits<double>::infinity(), next, passedToo) && !passedToo)
        return next;
    next.mode = Mode::EndOfFile;
    next.target = -1.0;
    next.awaited = -1.0;
    return next;
}

DecoderState DecoderState::outOfMemory() const
{
    DecoderState next = *this;
    next.memoryLost = true;
    next.waitingFirstFrame = false;
    if (mode == Mode::Pending || mode == Mode::Stopped)
        return next;
    next.mode = Mode::NoMemory;
    next.target = -1.0;
    next.awaited = -1.0;
    return next;
}

DecoderState DecoderState::loopedGif(double duration) const
{
    DecoderState next = *this;
    next.lastDecoded = -1.0;
    next.loopOffset = loopOffset + duration;
    return next;
}

DecoderState DecoderState::forgotPosition() const
{
    DecoderState next = *this;
    next.lastDecoded = -1.0;
    next.skippedThrough = -1.0;
    next.roughSinceKey = false;
    next.passed = -1.0;
    return next;
}

DecoderState DecoderState::ended() const
{
    DecoderState next;
    next.frameStep = frameStep;
    next.playing = playing;
    next.playEnd = playEnd;
    next.mode = Mode::Stopped;
    return next;
}
