#pragma once

// Deletes media records together with the clips that use them, as one step:
// undo brings back both the records and the clips, redo removes both again.
// The clips go through an inner DeleteCommand without ripple (their linked
// partners go too, whatever their media); the records are kept whole.

#include "model/MediaItem.h"
#include "model/TimelineCommandBase.h"

#include <QList>

#include <memory>
#include <vector>

class DeleteCommand;

class DeleteMediaCommand : public TimelineCommandBase
{
public:
    // `clipIndices`: positions of the clips that use the media; may be empty.
    DeleteMediaCommand(TimelineModel *model, const QList<int> &mediaIds, const std::vector<int> &clipIndices);
    ~DeleteMediaCommand() override;
    void redo() override;
    void undo() override;

private:
    std::unique_ptr<DeleteCommand> clipDeletion; // null when no clip uses the media
    std::vector<MediaItem> records;
};
