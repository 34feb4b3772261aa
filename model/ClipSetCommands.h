#pragma once

// Undo commands that change which clips exist or how they are grouped: add,
// delete (with or without closing gaps), move, split and link. Each leaves the
// clip list sorted by start and the duration recomputed. Adding, deleting and
// moving clear the transition halves they leave without a partner
// (CutTransitions) and their undo puts them back; a split keeps the cut's
// transition on the part that still meets the neighbour.

#include "model/Clip.h"
#include "model/CutTransitions.h"
#include "model/TimelineCommandBase.h"

#include <set>
#include <vector>

struct MoveEntry
{
    int clipId = -1;
    double start = 0.0;
    int trackIndex = 0;
};

struct SplitEntry
{
    int index = -1; // position when the command was built; informational
    Clip unsplit;
    Clip left;  // same id as unsplit
    Clip right; // a new id
};

class AddClipsCommand : public TimelineCommandBase
{
public:
    AddClipsCommand(TimelineModel *model, const std::vector<Clip> &clips);
    void redo() override;
    void undo() override;

private:
    std::vector<Clip> clips;
    std::vector<SavedTransitions> clearedTransitions;
};

// Deletes the clips at the given positions and every clip linked to them.
// The clips are remembered by id, so redo after undo removes the same clips
// whatever order the list has by then.
class DeleteCommand : public TimelineCommandBase
{
public:
    DeleteCommand(TimelineModel *model, const std::vector<int> &indices, bool ripple);
    void redo() override;
    void undo() override;

private:
    std::set<int> ids;
    bool ripple;
    std::vector<Clip> snapshot;
};

class MoveClipsCommand : public TimelineCommandBase
{
public:
    MoveClipsCommand(TimelineModel *model, const std::vector<MoveEntry> &before, const std::vector<MoveEntry> &after);
    void redo() override;
    void undo() override;

private:
    void apply(const std::vector<MoveEntry> &entries);

    std::vector<MoveEntry> before;
    std::vector<MoveEntry> after;
    std::vector<SavedTransitions> clearedTransitions;
};

// Cuts clips at a timeline time: the selected clips and their link partners,
// or every clip under the time when nothing is selected.
class SplitCommand : public TimelineCommandBase
{
public:
    SplitCommand(TimelineModel *model, double time);
    void redo() override;
    void undo() override;

    bool isValid() const { return valid; }
    // Nothing is cut because the model had too few ids for the right parts.
    bool idsUsedUp() const { return usedUp; }
    const std::vector<SplitEntry> &splitEntries() const { return entries; }

private:
    std::vector<SplitEntry> entries;
    std::vector<int> deselectIds;
    bool valid = false;
    bool usedUp = false;
};

// Links the clips at the given positions into one new group, or unlinks them
// all when any of them is linked.
class ToggleLinkCommand : public TimelineCommandBase
{
public:
    ToggleLinkCommand(TimelineModel *model, const std::vector<int> &indices);
    void redo() override;
    void undo() override;

    // Nothing is linked because no link id was left.
    bool idsUsedUp() const { return usedUp; }

private:
    void apply(const std::vector<Clip> &states);

    std::vector<int> indices;
    std::vector<Clip> before;
    std::vector<Clip> after;
    bool usedUp = false;
};

// Gaps a ripple delete closes: the merged ranges of the removed clips that no
// remaining clip overlaps, latest first.
struct TimeRange
{
    double start = 0.0;
    double end = 0.0;
};
std::vector<TimeRange> rippleGaps(std::vector<TimeRange> removed, const std::vector<Clip> &remaining);
