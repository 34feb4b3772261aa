#pragma once

// Replaces a set of clips by another, found again by id: redo removes the old
// clips and adds the new ones, undo the reverse. Either way the id counters
// rise above what is added, the clip list is sorted by start and the duration
// recomputed. The ids are fixed, so undo and redo repeat freely.

#include "model/Clip.h"
#include "model/TimelineCommandBase.h"

#include <vector>

class ClipReplacementCommand : public TimelineCommandBase
{
public:
    ~ClipReplacementCommand() override;
    void redo() override;
    void undo() override;

protected:
    ClipReplacementCommand(TimelineModel *model, const QString &text, std::vector<Clip> oldClips,
                           std::vector<Clip> newClips);

private:
    void replace(const std::vector<Clip> &removed, const std::vector<Clip> &added);

    std::vector<Clip> oldClips;
    std::vector<Clip> newClips;
};
