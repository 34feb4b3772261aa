/*
 * Swaps one stored set of clips for another in the model, with redo and undo sharing replace() in
 * opposite directions.
 */
#include "panels/ClipReplacementCommand.h"

#include "model/TimelineModel.h"

ClipReplacementCommand::ClipReplacementCommand(TimelineModel *model, const QString &text, std::vector<Clip> oldClips,
                                               std::vector<Clip> newClips)
    : TimelineCommandBase(model, text)
    , oldClips(std::move(oldClips))
    , newClips(std::move(newClips))
{
}

ClipReplacementCommand::~ClipReplacementCommand() = default;

void ClipReplacementCommand::redo()
{
    replace(oldClips, newClips);
}

void ClipReplacementCommand::undo()
{
    replace(newClips, oldClips);
}

void ClipReplacementCommand::replace(const std::vector<Clip> &removed, const std::vector<Clip> &added)
{
    // Positions are gathered before anything is removed, since a removal shifts the indices behind
    // it. Clips whose id is no longer found are skipped.
    std::vector<int> positions;
    for (const Clip &clip : removed) {
        const int index = model->indexOfClip(clip.id);
        if (index >= 0)
            positions.push_back(index);
    }
    model->removeClipsAt(positions);
    model->addClips(added);
}
