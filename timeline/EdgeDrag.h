#pragma once

// The edge drags of the timeline (trim end, trim start, ripple trim start,
// roll, rate stretch) computed from the clips as they were at the press and
// the cursor's time: the whole set of clips moves by one common delta that
// every clip of the set can take. Pure: it reads the model's edge edits and
// leaves the model alone; the widget writes the result.

#include "model/Clip.h"
#include "timeline/DragMode.h"

#include <map>
#include <vector>

class TimelineModel;

// What the press chose; kept unchanged until the release.
struct EdgeDragSetup
{
    DragMode mode = DragMode::None;
    int primary = -1;           // list index of the grabbed clip
    bool fromStartEdge = false; // a rate stretch of the start edge
    double pressTime = 0.0;
    std::vector<int> dragSet;      // clips whose edge moves; for a roll the left clips
    std::vector<int> rollRightSet; // for a roll, the right clip of each left clip
    std::vector<int> rippleSet;    // for a ripple trim, the later clips that shift
    std::vector<double> rippleStarts;
    std::map<int, Clip> originals; // list index -> clip at the press

    // Stores the set and copies each valid index's clip.
    void setDragSet(const std::vector<Clip> &clips, const std::vector<int> &indices);
    // Every index the drag writes, for leaving them out of snapping.
    std::vector<int> changedIndices() const;
};

struct EdgeDragResult
{
    std::map<int, Clip> clips; // list index -> new state
    double shift = 0.0;        // the applied delta; for a ripple trim, how far the later clips move
};

// `time` is the cursor's time (not clamped); snapping takes the starts and
// ends of the clips the drag leaves alone, 0 and the playhead, within 15
// pixels' worth of time.
EdgeDragResult performEdgeDrag(const TimelineModel &model, const EdgeDragSetup &setup, double time, bool snapping,
                               double pixelsPerSecond, double playheadTime);
