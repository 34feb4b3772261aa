#include "playback/FrameChoice.h"

#include "engine/decoding/FrameCache.h"
#include "engine/decoding/FrameTiming.h"
#include "engine/decoding/VideoDecoder.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace FrameChoice {

namespace {

double speedOf(const Wanted &w)
{
    return std::abs(w.speed) < 0.001 ? 1.0 : w.speed;
}

double tolerance(const Wanted &w)
{
    return w.still ? 10000.0 : FrameTiming::lead(w.fps);
}

// How far ahead of the wanted time frames move into the cache.
double lookAhead(VideoDecoder &decoder, const FrameCache &cache, const Wanted &w, double s)
{
    if (decoder.isGenerated())
        return 0.1;
    // A prefetch fills two thirds of the cache at most: more would push out
    // the first frames after the wanted one, and playing from there would
    // have to decode them again.
    if (decoder.prefetchActive)
        return std::min(10.0, double(cache.frameRoom()) * 2.0 / 3.0 / w.fps);
    // Playing forward, at least the next frame: one met early by its lead is
    // at hand at its tick.
    return w.playing && s >= 0 ? std::max(w.playAhead, 1.0 / w.fps) : 3.0;
}

} // namespace

double playAheadFor(std::size_t capacity, double framesPerSecond)
{
    // Frames taken ahead wait in the cache behind everything taken and shown
    // since; a third of the cache for them keeps them there until they are due.
    // No more, however little that is (4K fills the cache with about 40
    // pictures): a frame pushed out before its tick is never shown, while one
    // left in the decoder's queue moves at its tick.
    if (framesPerSecond <= 0)
        return 3.0;
    return std::min(double(capacity) / 3.0 / framesPerSecond, 3.0);
}

bool shows(FrameCache &cache, const VideoFrame &frame, const Wanted &w)
{
    if (w.still)
        return true;
    // The frame before it, when the cache holds the one the decoder put out
    // just before it.
    double previous = std::numeric_limits<double>::quiet_NaN();
    VideoFramePtr before;
    if (cache.getLatest(w.cacheKey, std::nextafter(frame.pts, -std::numeric_limits<double>::infinity()), before)
        && before->nextPts == frame.pts)
        previous = before->pts;
    return FrameTiming::shows(previous, frame.pts, frame.nextPts, w.time, w.fps);
}

VideoFramePtr cachedShown(FrameCache &cache, const Wanted &w)
{
    VideoFramePtr frame;
    if (w.still) {
        cache.getNearest(w.cacheKey, w.time, tolerance(w), frame);
    } else if (cache.getLatest(w.cacheKey, w.time + FrameTiming::lead(w.fps), frame) && !shows(cache, *frame, w)) {
        // A frame whose time is before the latest one's (swapped times) is
        // shown after it.
        VideoFramePtr next;
        const bool back = frame->nextPts < frame->pts && cache.get(w.cacheKey, frame->nextPts, 0.0, next)
                          && shows(cache, *next, w);
        frame = back ? next : nullptr;
    }
    return frame;
}

Choice drainAndChoose(VideoDecoder &decoder, FrameCache &cache, const Wanted &w)
{
    const double d = w.time;
    const double s = speedOf(w);
    const double lag = std::abs(s) < 1 ? 0.15 : std::abs(s) * 0.05;

    VideoFramePtr candidate;
    if (w.scrubbing) {
        cache.getNearest(w.cacheKey, d, 0.1, candidate);
    } else if ((candidate = cachedShown(cache, w)) && candidate->isDraft && !decoder.isBusy()) {
        candidate.reset();
    }

    const double limit = lookAhead(decoder, cache, w, s);
    double pts = 0;
    // The frames the clock has left behind: the newest, and those that came
    // out just before it.
    std::deque<VideoFramePtr> behind;
    while (decoder.peekPts(pts) && pts <= d + limit) {
        VideoFramePtr frame;
        if (!decoder.getFrame(frame))
            break;
        if (w.playing && s >= 0 && pts < d - lag) {
            behind.push_back(std::move(frame));
            while (behind.front()->pts < pts - trailSeconds)
                behind.pop_front();
            continue;
        }
        cache.insert(w.cacheKey, frame->pts, frame);
        if (!candidate && shows(cache, *frame, w))
            candidate = frame;
    }
    // A decoder that lags still moves the picture: the frames it handed out
    // last stay (see nextBehind), the older ones are dropped.
    for (const VideoFramePtr &frame : behind)
        cache.insert(w.cacheKey, frame->pts, frame);

    if (w.playing && s < 0 && !w.still) {
        if (!candidate) {
            if (!decoder.isBusy())
                decoder.seek(d, true, s);
        } else {
            VideoFramePtr ahead;
            if (!cache.get(w.cacheKey, d - 0.5, 0.1, ahead) && !decoder.isBusy())
                decoder.seek(d - 0.5, true, s);
        }
    }

    if (candidate)
        return {notPassingOver(cache, w, candidate), true};
    VideoFramePtr standIn;
    if (cache.getNearest(w.cacheKey, d, w.scrubbing ? 0.5 : 10.0, standIn) && (w.scrubbing || !standIn->isDraft))
        return {nextBehind(cache, w, standIn), true};
    return {};
}

VideoFramePtr nextBehind(FrameCache &cache, const Wanted &w, const VideoFramePtr &newest)
{
    const double s = speedOf(w);
    if (!newest || !w.playing || w.scrubbing || w.still || s <= 0 || s > 1.0 || w.shownPts < 0
        || newest->pts > w.time)
        return newest;
    VideoFramePtr next;
    if (cache.getEarliestAfter(w.cacheKey, w.shownPts + 0.25 / w.fps, next) && next->pts < newest->pts
        && next->pts >= newest->pts - trailSeconds && !next->isDraft)
        return next;
    return newest;
}

VideoFramePtr notPassingOver(FrameCache &cache, const Wanted &w, const VideoFramePtr &next)
{
    const double s = speedOf(w);
    if (!next || !w.playing || w.scrubbing || w.still || s <= 0 || s > 1.0 || w.shownPts < 0)
        return next;
    const double step = 1.0 / w.fps;
    const double ahead = next->pts - w.shownPts;
    VideoFramePtr between;
    if (ahead > 1.5 * step && ahead < 2.5 * step && cache.get(w.cacheKey, w.shownPts + step, tolerance(w), between)
        && !between->isDraft)
        return between;
    return next;
}

bool playsOnFrom(VideoDecoder &decoder, FrameCache &cache, const Wanted &w)
{
    if (w.still || decoder.isGenerated() || decoder.isBusy())
        return false;
    VideoFramePtr frame = cachedShown(cache, w);
    const double near = 0.25 / w.fps;
    constexpr double inFlight = 2.5; // frames
    const double last = decoder.lastDecodedTime();
    double queued = 0;
    const bool hasQueued = decoder.peekPts(queued);
    for (std::size_t i = 0, n = cache.size(); frame && !frame->isDraft && i <= n; ++i) {
        // The decoder's next frame is queued, or the last it decoded, or one
        // just before it, on its way to the queue.
        const double next = frame->nextPts;
        if (std::abs(frame->pts - last) < near || (next < last + near && next > last - inFlight / w.fps)
            || (hasQueued && std::abs(next - queued) < near))
            return true;
        // The frame after it; one handed out as decoding rested does not
        // know its next frame's time, which then follows a frame later.
        VideoFramePtr after;
        const bool known = next > frame->pts;
        if ((!known && !std::isnan(next)) || !cache.getEarliestAfter(w.cacheKey, frame->pts + near, after)
            || (known ? std::abs(after->pts - next) >= near : after->pts - frame->pts >= 1.5 / w.fps))
            return false;
        frame = after;
    }
    return false;
}

bool replacesShown(double candidatePts, double shownPts, const Wanted &w)
{
    const double s = speedOf(w);
    const double frame = 1.0 / w.fps;
    if (w.playing) {
        if (s > 0)
            return candidatePts >= shownPts - 0.3 * frame;
        return candidatePts <= shownPts + 0.3 * frame;
    }
    if (w.time >= shownPts)
        return candidatePts >= shownPts - 0.5 * frame;
    return candidatePts <= shownPts + 0.5 * frame;
}

bool needsSeek(const SeekCase &c, const Wanted &w)
{
    if (w.still)
        return false;
    const bool cached = c.cacheUsable && !c.fast;
    if (!c.newlyServed)
        return c.force && !cached;
    const double p = c.decoderPts;
    const bool inPlace = !c.mustSeek && p > 0 && w.time - 3.0 / w.fps <= p && p <= w.time + 1.0 / w.fps;
    if (inPlace)
        return false;
    // A cached frame covers this moment only: during playback the decoder
    // must deliver the frames after it.
    return c.playing || !cached;
}

} // namespace FrameChoice
