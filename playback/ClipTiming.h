#pragma once

// Where in its picture source a video clip stands at a timeline time, under
// which frame-cache key its pictures are kept and at what frame rate: the
// rules that the render loop and the decoder synchronisation share, and which
// clips of the timeline want a decoder at the playhead. Knows no decoders.

#include <vector>

class TimelineModel;
struct Clip;

struct ClipTiming
{
    // Pictures of an optical-flow render are cached apart from the medium's own.
    static constexpr int opticalFlowKeyOffset = 1000000;

    int cacheKey = -1;
    double fps = 30.0;        // frame rate of the source's pictures
    bool still = false;       // a still image: any of its pictures will do, it never seeks
    bool opticalFlow = false; // read from the clip's optical-flow render
    bool knownRate = false;   // the medium exists and tells its frame rate

    // `readsOpticalFlow`: the clip is decoded from its optical-flow render
    // (interpolation 2, render ready, and the render opened).
    static ClipTiming of(const TimelineModel &model, const Clip &clip, bool readsOpticalFlow);

    // Source time shown at a timeline time, never before 0. An optical-flow
    // render starts at the clip's in-point; a still image has only time 0.
    double sourceTime(const Clip &clip, double timelineTime) const;

    // The source time past which playing forwards wants no frame of the
    // clip's file: its last frame, exit transition included, and two frames
    // more. Negative where there is no such end: a still, a looping GIF, a
    // clip played backwards.
    double playEnd(const TimelineModel &model, const Clip &clip) const;

    // Half a frame and a little: how far a picture may lie from the wanted time.
    double frameTolerance(double share) const { return still ? 10000.0 : share / fps; }
};

namespace PlaybackClips {

// A speed of (nearly) zero counts as 1 wherever time is divided or scaled by it.
double effectiveSpeed(double speed, double epsilon = 0.0001);

// [start, end): the clip's own range.
bool ownRangeHolds(const Clip &clip, double time);

// The clip's range widened by half a transition at each end that has a
// transition to a touching neighbour on its track.
bool extendedRangeHolds(const TimelineModel &model, const Clip &clip, double time);

// Video clips on visible tracks whose extended range holds `time`, in track
// order and, within a track, in model order.
std::vector<const Clip *> wantedVideoClips(const TimelineModel &model, double time);

// Some video clip of a visible track has its own range over `time`.
bool anyVideoClipAt(const TimelineModel &model, double time);

// Where the clip's extended range begins.
double entryTime(const TimelineModel &model, const Clip &clip);
// Where the clip's extended range ends.
double exitTime(const TimelineModel &model, const Clip &clip);

// Video clips on visible tracks whose extended range begins after `time` and
// no later than `time + horizon`: the next clips playback reaches.
std::vector<const Clip *> upcomingVideoClips(const TimelineModel &model, double time, double horizon);

} // namespace PlaybackClips
