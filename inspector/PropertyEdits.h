#pragma once

// The rules by which the clip inspector writes keyframeable values: the
// value-write rule of its number fields, the switch of its keyframe buttons,
// the linked scale of "Constrain Proportions" and the colour swatch's style.
// Pure functions on model records; no widgets, no undo commands.

#include <QString>

class AnimatableProperty;
struct ClipEffect;

namespace PropertyEdits {

// Values closer than this to the current one count as unchanged.
constexpr double valueTolerance = 0.0001;
// A key within this many seconds of the playhead is reused by a value write.
constexpr double keyReuseWindow = 0.05;

// Writes `x` at clip-local time `t`: nothing when `reference` already gives
// x at t (within valueTolerance); the static value when `target` is not
// animated; else the earliest key within [t - window, t + window], or a new
// key at exactly t. True when it wrote.
bool setPropertyValueAt(double t, const AnimatableProperty &reference, AnimatableProperty &target, double x);
// The same write without the comparison: always writes.
void writeValueAt(AnimatableProperty &target, double t, double x);

// Switching on: animated, with a key at exactly t holding the value at t.
// Switching off: the value at t becomes the static value; no keys remain.
void toggleKeyframing(AnimatableProperty &property, bool on, double t);

// The magnitude of `source` with the sign of `other`: a flipped axis stays
// flipped when the other axis follows it.
double linkedMagnitude(double source, double other);

// The identity a card is built for: vst3Path for a VST3 effect, nativePath
// for a native plug-in, shaderPath otherwise.
QString effectIdentityPath(const ClipEffect &effect);

// "border: ...; background-color: rgb(r, g, b);" for components in 0..1,
// each scaled to 255 and truncated.
QString colourSwatchStyle(double red, double green, double blue);

} // namespace PropertyEdits
