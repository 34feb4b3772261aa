#pragma once

// Which clips an edit on the timeline reaches, as free functions over the
// clip list: linked partners, the later clips of a ripple, the gap around a
// time on a row and the moves that close it. Positions are list indices.

#include "model/ClipSetCommands.h"

#include <vector>

struct Clip;

// The clip at `index` first, then every other clip with its non-zero link id
// in list order, kept when it shares the start (`sameStart`) and the end
// (`sameEnd`) within 0.001 s as asked. Empty for an index outside the list.
std::vector<int> linkedClips(const std::vector<Clip> &clips, int index, bool sameStart, bool sameEnd);

// The clips a ripple start trim of `dragSet` shifts: for each clip of the set,
// every clip outside the set on its row starting 0.001 s or more after it;
// each taken once, ascending.
std::vector<int> rippleFollowers(const std::vector<Clip> &clips, const std::vector<int> &dragSet);

// The empty stretch around a time on one row: from the latest end at or
// before it (0 without one) to the earliest start at or after it. `selectable`
// holds when a clip starts at or after the time, later than the gap's start.
struct RowGap
{
    double start = 0.0;
    double end = 0.0;
    bool selectable = false;
};
RowGap gapAround(const std::vector<Clip> &clips, int trackType, int trackIndex, double time);

// True when no clip of the row reaches into (start, end) by more than 0.001 s.
bool gapIsEmpty(const std::vector<Clip> &clips, int trackType, int trackIndex, double start, double end);

// Moves every clip on every row that starts at or after `gapEnd` - 0.001
// earlier by `length`, as before and after entries in list order.
void gapClosingMoves(const std::vector<Clip> &clips, double gapEnd, double length, std::vector<MoveEntry> &before,
                     std::vector<MoveEntry> &after);
