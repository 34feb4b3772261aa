#pragma once

// Velocity sync: re-times a video clip so that one marked cycle of its source
// plays between each pair of beats. Pure functions over copies.

#include <vector>

class TimelineModel;
struct Clip;

// The speeds a piece may take to fit the cycle between two beats.
constexpr double minSyncSpeed = 0.25;
constexpr double maxSyncSpeed = 4.0;

// Whether `cycle` seconds of source fit an `interval` between beats at a
// speed from minSyncSpeed to maxSyncSpeed; a piece that does not plays at 1.
bool cycleFitsBeatInterval(double cycle, double interval);

// The source time a playhead time shows on a clip, counting forward from the
// in-point at the clip's speed (|speed| below 0.0001 counts as 1); false when
// the playhead lies outside the clip.
bool cycleSourceTime(const Clip &clip, double playhead, double &sourceTime);

// The beats of the analysed audio clips on `clip`, one per group closer than
// `gap`: the strongest of each.
std::vector<double> beatsUnderClip(const TimelineModel &model, const Clip &clip, double gap);

// The pieces that replace `clip`: a head up to the first beat (when it lies
// more than 0.1 s after the start), then one piece per beat interval playing
// the next `cycleOut` - `cycleIn` seconds of source (plain speed when the
// cycle does not fit the interval), until the source runs out. New ids
// come from the model's counter.
std::vector<Clip> velocitySyncPieces(TimelineModel &model, const Clip &clip, const std::vector<double> &beats,
                                     double cycleIn, double cycleOut);
