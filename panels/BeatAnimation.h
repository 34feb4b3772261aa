#pragma once

// Beat-synced keyframe pulses: what a beat target key animates on a clip, the
// pulse keys for a set of beats, and the one undo step that animates every
// selected video clip. Reads the analysis stored in the media records.

#include <QString>

#include <memory>
#include <set>
#include <utility>
#include <vector>

class AnimatableProperty;
class QUndoCommand;
class TimelineModel;
struct Clip;

struct BeatPulse
{
    double peak = 1.15;
    double attack = 0.05; // seconds of linear rise before a beat
    double decay = 0.2;   // seconds of linear fall after it
};

// The properties a beat target key animates on `clip` (a copy the caller
// owns), with the base value the pulses start from and return to. "add_"
// keys append their new effect to the clip first. Empty: nothing to animate
// on this clip (the clip may then have been changed and is to be dropped).
std::vector<AnimatableProperty *> beatTargetProperties(Clip &clip, const QString &key, double &base);

// Replaces the keys of `property` by pulses on those of `beats` (timeline
// times, ascending) that lie on `clip` (10 ms of tolerance at both ends).
void applyBeatPulses(AnimatableProperty &property, const std::set<double> &beats, const Clip &clip, double base,
                     const BeatPulse &pulse);

// The peak value and single step offered when a beat target key is chosen.
std::pair<double, double> defaultPeakForKey(const QString &key);

// "Auto-Animate to Beats": every `everyN`-th beat of the analysed audio clips
// pulses `key` on the selected video clips. Null when nothing would change.
std::unique_ptr<QUndoCommand> makeBeatAnimationCommand(TimelineModel *model, const QString &key, int everyN,
                                                       const BeatPulse &pulse);
