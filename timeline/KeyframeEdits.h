#pragma once

// The edits of the keyframe lanes as pure functions over a clip: moving the
// selected keys in time, deleting, copying and pasting them, and the playhead
// snap to key times. A key is named by (lane, clip-local time) and matches
// only an exactly equal time. Nothing here looks at the model or paints.

#include "timeline/KeyframeClipboardEntry.h"

#include <set>
#include <utility>
#include <vector>

struct Clip;

namespace KeyframeEdits {

using KeyRef = std::pair<int, double>; // lane, clip-local time
using KeySelection = std::set<KeyRef>; // ordered by lane, then time

// t within [0, duration].
double clampToClip(double t, double duration);

// `start` with the selected keys moved by `delta` (each clamped to the clip).
// All moved keys leave their times before any lands, so keys moved onto each
// other's old times survive; of moved keys landing on one time the later in
// (lane, time) order wins, and unmoved keys at a landing time are replaced.
// With `uniformScale` a moved Scale X key takes the Scale Y key of the same
// time along (and the other way round), selected or not. Values never change.
Clip movedKeys(const Clip &start, const KeySelection &selection, double delta, bool uniformScale);

// The selection after a move by `delta`: every time shifted and clamped;
// pairs that coincide merge.
KeySelection shiftedSelection(const KeySelection &selection, double delta, double duration);

// Removes the selected keys; `animated` flags stay as they are.
void removeKeys(Clip &clip, const KeySelection &selection);

// The selected keys that exist, relative to the earliest selected time,
// in selection order. The `animated` flags are not looked at.
std::vector<KeyframeClipboardEntry> copiedKeys(const Clip &clip, const KeySelection &selection);

// Writes the entries from clip-local time `base` on (each time clamped to the
// clip), animating their properties; entries whose lane names nothing in this
// clip are skipped. Returns the keys written, as the new selection.
KeySelection pastedKeys(Clip &clip, const std::vector<KeyframeClipboardEntry> &entries, double base);

// `t` moved onto the nearest key time that is less than `threshold` away (the
// earlier time winning a tie), else `t`.
double snappedToKeys(const Clip &clip, double t, double threshold);

} // namespace KeyframeEdits
