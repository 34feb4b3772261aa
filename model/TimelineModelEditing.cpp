// TimelineModel: the edge edits (trims, ripple trim, roll, rate stretch).
//
// Source times run from sourceIn at the clip's start at the signed speed, so a
// reversed clip covers [sourceIn - |s| x duration, sourceIn] of its medium.
// Forward clips keep their source end within the medium and their in-point at
// or above 0; reversed clips keep their in-point (the top of their range)
// within the medium and the bottom of their range at or above 0.

#include "model/TimelineModel.h"

#include "model/GeneratedMediaPath.h"

#include <algorithm>
#include <cmath>

namespace {

// A speed strictly inside the band counts as 1.0, so callers can divide by the result; any other
// keeps its value and sign. With a band of 0.0001, 0.00005 becomes 1.0 and -2 stays -2.
double effectiveSpeed(double speed, double band)
{
    return (speed > -band && speed < band) ? 1.0 : speed;
}

bool validIndex(const TimelineModel &m, int index)
{
    return index >= 0 && size_t(index) < m.clips.size();
}

} // namespace

// The image and GIF flags are read from the clip itself, text and colour from its medium. An
// unflagged clip whose medium is not found therefore counts as bounded.
bool TimelineModel::isUnbounded(const Clip &clip) const
{
    if (clip.isImage || clip.isGif)
        return true;
    const MediaItem *item = mediaById(clip.mediaId);
    return item && (item->isText || GeneratedMediaPath::isColor(item->path));
}

// Only the length changes: start and in-point stay. When it returns false, `out` has not been
// written.
bool TimelineModel::trimClipEnd(int index, const Clip &clip, double delta, Clip &out) const
{
    if (!validIndex(*this, index))
        return false;
    const double s = effectiveSpeed(clip.speed, 0.0001);
    const MediaItem *item = mediaById(clip.mediaId);

    // Longest length on the timeline: source seconds left, divided by the pace. A 10 s medium with
    // in-point 2 at speed 2 allows 4 s.
    double longest;
    if (isUnbounded(clip))
        longest = 999999.0;
    else if (s < 0)
        longest = clip.sourceIn / std::abs(s); // the range runs down to source 0
    else
        longest = (item ? item->duration - clip.sourceIn : 99999.0) / std::abs(s);

    // The 0.1 s minimum is applied last, so it wins over `longest`.
    const double newDuration = std::max(std::min(longest, clip.duration + delta), 0.1);
    if (std::abs(newDuration - clip.duration) < 0.001)
        return false;
    out = clip;
    out.duration = newDuration;
    out.thumbnailLoaded = false;
    return true;
}

// A positive delta shortens the clip from its head. Start moves by delta and the length shrinks by
// the same amount, so the end stays where it was.
bool TimelineModel::trimClipStart(int index, const Clip &clip, double delta, Clip &out) const
{
    if (!validIndex(*this, index))
        return false;
    const double s = effectiveSpeed(clip.speed, 0.0001);

    double newDuration = clip.duration - delta;
    // Delta is cut back together with the length, because the in-point, start and keyframes below
    // are all derived from it.
    if (newDuration < 0.1) {
        delta = clip.duration - 0.1;
        newDuration = 0.1;
    }
    double newIn = s * delta + clip.sourceIn;

    if (!isUnbounded(clip)) {
        if (s >= 0) {
            if (newIn < 0) {
                // Solves for the delta that puts the in-point at 0: in-point 1 at speed 2 gives
                // -0.5, so the clip grows by at most half a second.
                delta = -(clip.sourceIn / s);
                newIn = s * delta + clip.sourceIn;
                newDuration = clip.duration - delta;
            }
        } else if (const MediaItem *item = mediaById(clip.mediaId); item && newIn > item->duration) {
            // Reversed: growing the head raises the in-point towards the medium's end.
            delta = (clip.sourceIn - item->duration) / std::abs(s);
            newIn = s * delta + clip.sourceIn;
            newDuration = clip.duration - delta;
        }
    }

    // Both are tested because at a slow speed the in-point can barely move while the clip's start
    // moves visibly.
    if (std::abs(newIn - clip.sourceIn) < 0.001 && std::abs(delta) < 0.001)
        return false;
    out = clip;
    out.sourceIn = newIn;
    out.duration = newDuration;
    out.start = clip.start + delta;
    out.thumbnailLoaded = false;
    out.shiftKeyframes(delta);
    return true;
}

// Unlike trimClipStart, this leaves `out.start` alone, so the clip's end moves instead. Returns
// the delta really applied, which is how much shorter the clip became; a bad index gives 0 and
// leaves `out` unwritten.
double TimelineModel::rippleTrimClipStart(int index, const Clip &clip, double delta, Clip &out) const
{
    if (!validIndex(*this, index))
        return 0.0;
    const double s = effectiveSpeed(clip.speed, 0.0001);

    if (!isUnbounded(clip)) {
        if (s >= 0) {
            delta = std::max(delta, -(clip.sourceIn / s));
        } else {
            // In reverse a positive delta lowers the in-point, so there is a bound on each side.
            // In-point 6 at speed -2 in a 10 s medium allows deltas from -2 to 3.
            delta = std::min(delta, clip.sourceIn / std::abs(s));
            if (const MediaItem *item = mediaById(clip.mediaId))
                delta = std::max(delta, (clip.sourceIn - item->duration) / std::abs(s));
        }
    }
    delta = std::min(delta, clip.duration - 0.5);

    out = clip;
    out.sourceIn = delta * s + clip.sourceIn;
    out.duration = clip.duration - delta;
    out.thumbnailLoaded = false;
    out.shiftKeyframes(delta);
    return delta;
}

// Moves the cut between two clips: one delta, narrowed by each limit in turn, lengthens the left
// and shortens the right, so their total length and the right clip's end stay put.
bool TimelineModel::rollEdit(int leftIndex, int rightIndex, const Clip &left, const Clip &right,
                             double delta, Clip &outLeft, Clip &outRight) const
{
    if (leftIndex < 0 || rightIndex < 0 || size_t(rightIndex) >= clips.size())
        return false;
    const double ls = effectiveSpeed(left.speed, 0.001);
    const double rs = effectiveSpeed(right.speed, 0.001);

    double longest;
    if (isUnbounded(left))
        longest = 999999.0;
    else if (ls < 0)
        longest = left.sourceIn / std::abs(ls);
    else if (const MediaItem *item = mediaById(left.mediaId))
        longest = (item->duration - left.sourceIn) / std::abs(ls);
    else
        longest = 9999.0 / std::abs(ls);
    if (left.duration + delta > longest)
        delta = longest - left.duration;

    if (!isUnbounded(right)) {
        if (rs >= 0) {
            if (right.sourceIn + rs * delta < 0)
                delta = -(right.sourceIn / rs);
        } else {
            delta = std::min(delta, right.sourceIn / std::abs(rs));
            if (const MediaItem *item = mediaById(right.mediaId))
                delta = std::max(delta, (right.sourceIn - item->duration) / std::abs(rs));
        }
    }

    double newLeft = left.duration + delta;
    double newRight = right.duration - delta;
    // Delta is corrected along with both lengths, since the right clip's start and in-point come
    // from it. Lengths 2 and 3 with delta -1.8 end as 0.5 and 4.5, with delta -1.5.
    if (newLeft < 0.5) {
        const double k = 0.5 - newLeft;
        delta += k;
        newLeft = 0.5;
        newRight -= k;
    }
    if (newRight < 0.5) {
        const double k = 0.5 - newRight;
        delta -= k;
        newLeft -= k;
        newRight = 0.5;
    }

    outLeft = left;
    outLeft.duration = newLeft;
    outLeft.thumbnailLoaded = false;
    outRight = right;
    outRight.sourceIn = rs * delta + right.sourceIn;
    outRight.duration = newRight;
    outRight.start = right.start + delta;
    outRight.thumbnailLoaded = false;
    outRight.shiftKeyframes(delta);
    return true;
}

// Delta is added to the length whichever edge is dragged, so a positive one lengthens the clip
// even with `fromStart`.
bool TimelineModel::rateStretchClip(int index, const Clip &clip, double delta, Clip &out, bool fromStart) const
{
    if (!validIndex(*this, index))
        return false;
    // The signed stretch of source played, held constant: 4 s at speed 1 with delta -2 becomes 2 s
    // at speed 2, and a reversed clip stays reversed.
    const double span = clip.speed * clip.duration;
    double speed = span / std::max(0.1, clip.duration + delta);
    const double sign = speed < 0 ? -1.0 : 1.0;
    if (std::abs(speed) < 0.01)
        speed = 0.01 * sign;
    else if (std::abs(speed) > 100.0)
        speed = 100.0 * sign;
    // Taken from the limited speed, not from delta: a span of 4 pulled to 1000 s stops at speed
    // 0.01 and 400 s.
    const double newDuration = span / speed;

    if (std::abs(newDuration - clip.duration) < 0.001 && std::abs(speed - clip.speed) < 0.001)
        return false;
    out = clip;
    out.duration = newDuration;
    out.speed = speed;
    out.thumbnailLoaded = false;
    if (fromStart)
        out.start = clip.start + clip.duration - newDuration;
    // The same source plays at a new pace: the tracker keeps its place on it.
    out.tracker = clip.trackerFor(out);
    return true;
}
