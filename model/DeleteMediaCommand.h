#pragma once

// Deletes media records together with the clips that use them, as one step:
// undo brings back both the records and the clips, redo removes both again.
// Media that no clip uses are deleted as a step of their own too, so that
// undo never brings back a clip whose medium is gone. The clips go through
// an inner DeleteCommand without ripple (their linked partners go too,
// whatever their media); the records are kept whole. Shows nothing itself:
// the host's callback hears of every change of the media list.

#include "model/MediaItem.h"
#include "model/TimelineCommandBase.h"

#include <QList>

#include <functional>
#include <memory>
#include <vector>

class DeleteCommand;

class DeleteMediaCommand : public TimelineCommandBase
{
public:
    // `clipIndices`: positions of the clips that use the media; may be empty.
    // `mediaChanged`, when set, is called after each redo and undo.
    DeleteMediaCommand(TimelineModel *model, const QList<int> &mediaIds, const std::vector<int> &clipIndices,
                       std::function<void()> mediaChanged = {});
    ~DeleteMediaCommand() override;
    void redo() override;
    void undo() override;

private:
    std::unique_ptr<DeleteCommand> clipDeletion; // null when no clip uses the media
    std::vector<MediaItem> records;
    std::function<void()> mediaChanged;
};
