#pragma once

// Undo commands recorded at the end of an edge or fade drag: the new states
// are already in the model when they are pushed. They change starts in place
// and never re-sort the clip list. The edge edits clear the transition
// halves they leave without a partner (CutTransitions); undo puts them back.

#include "model/Clip.h"
#include "model/CutTransitions.h"
#include "model/TimelineCommandBase.h"

#include <vector>

struct TrimEntry
{
    int index = -1; // position when the drag began; for the editor only
    Clip before;
    Clip after;
};

struct StartShiftEntry
{
    int clipIndex = -1; // position in the clip list when the command is built
    double oldStart = 0.0;
    double newStart = 0.0;
};

struct RollTrimEntry
{
    int leftIndex = -1;
    int rightIndex = -1;
    Clip leftBefore;
    Clip rightBefore;
    Clip leftAfter;
    Clip rightAfter;
};

struct FadeEntry
{
    int clipId = -1;
    double fadeIn = 0.0;
    double fadeOut = 0.0;
};

class TrimCommand : public TimelineCommandBase
{
public:
    TrimCommand(TimelineModel *model, int isEnd, const std::vector<TrimEntry> &entries);
    void redo() override;
    void undo() override;

protected:
    TrimCommand(TimelineModel *model, const std::vector<TrimEntry> &entries, const QString &text);

private:
    std::vector<TrimEntry> entries;
    std::vector<SavedTransitions> clearedTransitions;
};

// A left-edge ripple trim and the later clips it moved. The shifted clips are
// taken by position when the command is built and found by id afterwards, so
// re-sorting by other steps does not move the wrong clips.
class RippleShiftCommand : public TimelineCommandBase
{
public:
    RippleShiftCommand(TimelineModel *model, const std::vector<TrimEntry> &entries,
                       const std::vector<StartShiftEntry> &shifts);
    void redo() override;
    void undo() override;

private:
    struct Shift
    {
        int clipId;
        double oldStart;
        double newStart;
    };
    std::vector<TrimEntry> entries;
    std::vector<Shift> shifts;
    std::vector<SavedTransitions> clearedTransitions;
};

class RollTrimCommand : public TimelineCommandBase
{
public:
    RollTrimCommand(TimelineModel *model, const std::vector<RollTrimEntry> &entries);
    void redo() override;
    void undo() override;

private:
    std::vector<RollTrimEntry> entries;
    std::vector<SavedTransitions> clearedTransitions;
};

class RateStretchCommand : public TrimCommand
{
public:
    RateStretchCommand(TimelineModel *model, const std::vector<TrimEntry> &entries);
};

class ChangeClipFadeCommand : public TimelineCommandBase
{
public:
    ChangeClipFadeCommand(TimelineModel *model, const std::vector<FadeEntry> &before,
                          const std::vector<FadeEntry> &after);
    void redo() override;
    void undo() override;

private:
    void apply(const std::vector<FadeEntry> &entries);

    std::vector<FadeEntry> before;
    std::vector<FadeEntry> after;
};
