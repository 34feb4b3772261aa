#pragma once

// The rows of the keyframe lanes: which keyframeable value of a clip each
// lane index names, its label and where its row lies. Pure functions over a
// clip; nothing here paints or edits.
//
// Lanes 0..6 are the transform values (posX, posY, scaleX, scaleY, rotation,
// opacity, borderRadius; autoScale has none), 7..10 the tracker values, then
// six per mask and six slots per effect. Effect slots that name no value are
// empty: they get a row but no property and no name.

#include <QString>

class AnimatableProperty;
struct Clip;

namespace KeyframeLanes {

constexpr int transformLaneCount = 11; // the fixed lanes before the first mask
constexpr int slotsPerGroup = 6;       // lanes per mask and per effect
constexpr int rowHeight = 36;
constexpr int firstRowCenter = 48;
constexpr int scaleXLane = 2;
constexpr int scaleYLane = 3;
constexpr int opacityLane = 5;

// 11 + 6 per mask + 6 per effect; 11 without a clip.
int count(const Clip *clip);

// The value a lane names inside that clip; null for an empty slot, a lane
// outside the clip's range or no clip.
AnimatableProperty *property(Clip *clip, int lane);
const AnimatableProperty *property(const Clip *clip, int lane);

// The lane's label (fixed English, never translated); empty without a clip
// or for an empty slot.
QString name(const Clip *clip, int lane);

// The row of a lane in a clip with `maskCount` masks. Row 4 is left free, two
// rows precede the first mask and one each further mask or effect; indices
// past the last lane follow the effect rows.
int row(int maskCount, int lane);

// The lane's centre y in widget pixels.
int centerY(const Clip *clip, int lane);

// The label of a custom parameter: a plug-in automation key "VST_<id>_<title>"
// shows its title (underscores in it kept), any other key itself.
QString customPropertyName(const QString &key);

} // namespace KeyframeLanes
