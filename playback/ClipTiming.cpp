/*
 * Converts timeline time to source time for a clip and selects the clips on visible video tracks
 * that a playhead needs now or soon. `of` settles whether pictures come from the medium or the
 * optical-flow render, and sourceTime and playEnd build on that choice. The PlaybackClips
 * functions supply the shared speed rule and the ranges widened by transitions; playEnd uses both.
 */
#include "playback/ClipTiming.h"

#include "model/TimelineModel.h"

#include <algorithm>
#include <cmath>

ClipTiming ClipTiming::of(const TimelineModel &model, const Clip &clip, bool readsOpticalFlow)
{
    ClipTiming timing;
    const MediaItem *medium = model.mediaById(clip.mediaId);
    timing.still = medium && medium->isImage;
    if (readsOpticalFlow) {
        timing.opticalFlow = true;
        timing.cacheKey = clip.mediaId + opticalFlowKeyOffset;
        // Time in the render is counted in source seconds, so the rate is divided by the speed: 30
        // fps at speed 0.5 gives 60, one picture per timeline frame.
        timing.fps = (model.settings.fps > 0 ? model.settings.fps : 30.0)
                     / std::abs(PlaybackClips::effectiveSpeed(clip.speed));
        timing.knownRate = true;
        return timing;
    }
    timing.cacheKey = clip.mediaId;
    timing.knownRate = medium && medium->fps > 0;
    // The stand-by rate of 30 keeps `fps` above zero for the divisions in playEnd and
    // frameTolerance; knownRate tells the two cases apart.
    timing.fps = timing.knownRate ? medium->fps : 30.0;
    return timing;
}

double ClipTiming::sourceTime(const Clip &clip, double timelineTime) const
{
    if (still)
        return 0.0;
    const double v = PlaybackClips::effectiveSpeed(clip.speed);
    const double local = timelineTime - clip.start;
    // For a reversed render local * v is negative, so the full length is added: speed -2 over 3 s
    // runs from 6 down to 0. The medium itself counts from the in-point.
    const double t = opticalFlow ? local * v + (v < 0 ? std::abs(v) * clip.duration : 0.0)
                                 : clip.sourceIn + local * v;
    return std::max(0.0, t);
}

double ClipTiming::playEnd(const TimelineModel &model, const Clip &clip) const
{
    const MediaItem *medium = model.mediaById(clip.mediaId);
    if (still || !medium || medium->isGif || PlaybackClips::effectiveSpeed(clip.speed) < 0)
        return -1.0;
    // In-point 5, duration 4, speed 1, an exit transition of 1 s and 25 fps give 5 + 4.5 + 0.08 =
    // 9.58.
    return sourceTime(clip, PlaybackClips::exitTime(model, clip)) + 2.0 / fps;
}

namespace PlaybackClips {

double effectiveSpeed(double speed, double epsilon)
{
    return std::abs(speed) < epsilon ? 1.0 : speed;
}

bool ownRangeHolds(const Clip &clip, double time)
{
    // The open end keeps two touching clips from both holding the time of the cut.
    return clip.start <= time && time < clip.end();
}

bool extendedRangeHolds(const TimelineModel &model, const Clip &clip, double time)
{
    if (ownRangeHolds(clip, time))
        return true;
    // Looking for a neighbour scans the clip list: only near the ends.
    if (time < clip.start) {
        return clip.inTransition.type != 0 && clip.start - clip.inTransition.duration / 2 <= time
               && model.hasTransitionNeighbourBefore(clip);
    }
    // A clip from 10 to 20 with a 2 s transition to a neighbour at each end holds 9 up to, but not
    // including, 21.
    return clip.outTransition.type != 0 && time < clip.end() + clip.outTransition.duration / 2
           && model.hasTransitionNeighbourAfter(clip);
}

namespace {

bool trackVisible(const TimelineModel &model, int index)
{
    return index >= 0 && index < model.videoTrackCount() && !model.videoTracks[size_t(index)].hidden;
}

} // namespace

std::vector<const Clip *> wantedVideoClips(const TimelineModel &model, double time)
{
    // The pointers reach into model.clips, so they must not be used after that list changes.
    std::vector<const Clip *> wanted;
    for (const Clip &clip : model.clips)
        if (clip.trackType == 0 && trackVisible(model, clip.trackIndex) && extendedRangeHolds(model, clip, time))
            wanted.push_back(&clip);
    std::stable_sort(wanted.begin(), wanted.end(),
                     [](const Clip *a, const Clip *b) { return a->trackIndex < b->trackIndex; });
    return wanted;
}

bool anyVideoClipAt(const TimelineModel &model, double time)
{
    return std::any_of(model.clips.begin(), model.clips.end(), [&](const Clip &clip) {
        return clip.trackType == 0 && trackVisible(model, clip.trackIndex) && ownRangeHolds(clip, time);
    });
}

double entryTime(const TimelineModel &model, const Clip &clip)
{
    return model.hasTransitionNeighbourBefore(clip) ? clip.start - clip.inTransition.duration / 2 : clip.start;
}

double exitTime(const TimelineModel &model, const Clip &clip)
{
    return model.hasTransitionNeighbourAfter(clip) ? clip.end() + clip.outTransition.duration / 2 : clip.end();
}

std::vector<const Clip *> upcomingVideoClips(const TimelineModel &model, double time, double horizon)
{
    std::vector<const Clip *> upcoming;
    for (const Clip &clip : model.clips) {
        // The earliest entry the clip could have; it rules out distant clips before entryTime
        // looks for a neighbour.
        const double reach = clip.inTransition.type != 0 ? clip.inTransition.duration / 2 : 0.0;
        if (clip.trackType != 0 || !trackVisible(model, clip.trackIndex) || clip.start - reach > time + horizon
            || clip.start <= time)
            continue;
        const double entry = entryTime(model, clip);
        // A clip starting at 10 with a 2 s transition enters at 9, so at 9.5 it is already wanted
        // and no longer upcoming.
        if (entry > time && entry <= time + horizon)
            upcoming.push_back(&clip);
    }
    return upcoming;
}

} // namespace PlaybackClips
