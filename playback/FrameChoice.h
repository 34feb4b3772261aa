#pragma once

// Which decoded picture the preview shows for a clip, and when a decoder
// must be sent to a new place: moves a decoder's queue into the frame cache
// and picks the frame for the wanted time, with the stand-ins and the
// never-backwards rules of playback and scrubbing. Builds no layers.

#include "engine/pictures/VideoFrame.h"

#include <cstddef>

class FrameCache;
class VideoDecoder;

namespace FrameChoice {

// What the render loop wants of one clip at this tick.
struct Wanted
{
    int cacheKey = -1;
    double time = 0.0;   // source time
    double fps = 30.0;
    double speed = 1.0;  // the clip's speed; (nearly) 0 counts as 1
    bool still = false;
    bool playing = false;
    bool scrubbing = false; // the last seek was a fast one
    double playAhead = 3.0; // how far ahead frames move into the cache during forward playback
    double shownPts = -1.0; // the frame the clip shows now; -1: none
};

// How far ahead of the playhead frames may move into a cache of `capacity`
// frames during forward playback of layers showing `framesPerSecond` pictures
// in all: up to 3 s, less when frames taken that early would be evicted
// before they are shown. Playing forward, the next frame always moves.
double playAheadFor(std::size_t capacity, double framesPerSecond);

struct Choice
{
    VideoFramePtr frame; // null: nothing to show yet, keep what is shown
    bool settled = false; // the frame is the wanted one or an accepted stand-in
};

// Whether `frame` is the one shown at the wanted time (engine/decoding/FrameTiming.h,
// the frame before it taken from the cache where it holds it; any picture
// of a still).
bool shows(FrameCache &cache, const VideoFrame &frame, const Wanted &wanted);
// The cached frame shown at the wanted time; null when the cache holds none.
VideoFramePtr cachedShown(FrameCache &cache, const Wanted &wanted);

// How far (in the clip's seconds) the frames the clock has left behind may
// trail the newest of them and still be shown, each in its turn.
constexpr double trailSeconds = 0.25;

// Moves the decoder's due frames into the cache (frames far ahead stay
// queued; during forward playback frames left behind are dropped but the
// newest of them and those within trailSeconds before it, which stand in
// while the decoder catches up) and picks the frame for `wanted`: the one
// shown at the wanted time, as `notPassingOver` has it, else a cached
// stand-in, as `nextBehind` has it. Reverse playback sends the decoder
// backwards as needed.
Choice drainAndChoose(VideoDecoder &decoder, FrameCache &cache, const Wanted &wanted);

// The stand-in to show in place of `newest` (the cached frame nearest the
// wanted time) when no frame is shown at the wanted time: during forward
// playback at up to normal speed, a decoder that lags behind the clock
// hands its pictures out in bursts (its threads finish them together), and
// each of them shows a tick in its turn, the frame after the shown one
// first, rather than the newest alone; one trailing the newest by more than
// trailSeconds is passed over.
VideoFramePtr nextBehind(FrameCache &cache, const Wanted &wanted, const VideoFramePtr &newest);

// The frame to show in place of `next`: during forward playback at up to
// normal speed, a frame the clock passed between two ticks (a late tick, a
// step of the clock) shows a tick late rather than never, so when `next` is
// the second after the shown one, the cached one between comes first.
VideoFramePtr notPassingOver(FrameCache &cache, const Wanted &wanted, const VideoFramePtr &next);

// Whether playing on from the wanted time needs no seek of the decoder:
// the cache holds the frame shown then and each frame after it (by its
// next frame's time) up to the decoder's next frame, queued or the last it
// decoded, as after a prefetch from there. A decoder sent back there would
// decode them all again.
bool playsOnFrom(VideoDecoder &decoder, FrameCache &cache, const Wanted &wanted);

// Whether `candidatePts` replaces the shown frame at `shownPts`: during
// playback the picture never moves against the play direction by more than
// 0.3 frame; while paused a candidate more than half a frame beyond the
// shown frame, on the side away from the wanted time, is refused.
bool replacesShown(double candidatePts, double shownPts, const Wanted &wanted);

// Whether the decoder synchronisation sends a decoder to `wanted.time`.
struct SeekCase
{
    bool force = false;       // every decoder is asked, not only new ones
    bool fast = false;        // a scrub seek
    bool newlyServed = false; // opened or handed on in this pass
    bool mustSeek = false;    // its position says nothing (new, or emptied while parked)
    bool cacheUsable = false; // the cache already holds a frame for this seek
    bool playing = false;
    double decoderPts = 0.0;  // the decoder's last handed-out frame
};
bool needsSeek(const SeekCase &c, const Wanted &wanted);

} // namespace FrameChoice
