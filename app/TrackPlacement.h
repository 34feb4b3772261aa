#pragma once

// The free-track rule for clips that the main window places itself (pastes,
// pasted pictures, and later text, subtitles, snapshots and voice-overs):
// the lowest track of the kind on which no clip of that kind overlaps the
// span. Overlap is strict: touching clips do not count.

#include "model/Clip.h"

#include <set>
#include <vector>

class TimelineModel;

namespace TrackPlacement {

// The lowest free track of `trackType` (0 video, 1 audio) for [start, end)
// that is not in `taken`; -1 when there is none. Clips in `pending` (not in
// the model yet) occupy their tracks like the model's own.
int lowestFreeTrack(const TimelineModel &model, int trackType, double start, double end,
                    const std::set<int> &taken = {}, const std::vector<Clip> &pending = {});

// The same, and when there is none a default track of that kind is appended
// to the model directly (outside any undo step) and its index returned.
int freeTrackOrAppend(TimelineModel &model, int trackType, double start, double end,
                      const std::set<int> &taken = {}, const std::vector<Clip> &pending = {});

} // namespace TrackPlacement
