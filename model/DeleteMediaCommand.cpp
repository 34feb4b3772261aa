/*
 * Deletes media records and clips as one undo step, running the inner clip deletion while the
 * records are in the model, both on redo and on undo.
 */
#include "model/DeleteMediaCommand.h"

#include "model/ClipSetCommands.h"
#include "model/TimelineModel.h"

#include <algorithm>
#include <utility>

DeleteMediaCommand::DeleteMediaCommand(TimelineModel *model, const QList<int> &mediaIds,
                                       const std::vector<int> &clipIndices, std::function<void()> mediaChanged)
    : TimelineCommandBase(model, QStringLiteral("Delete"))
    , mediaChanged(std::move(mediaChanged))
{
    if (!clipIndices.empty())
        clipDeletion = std::make_unique<DeleteCommand>(model, clipIndices, false);
    for (int id : mediaIds) {
        const MediaItem *item = model->mediaById(id);
        // A repeated id is recorded once, and an id the model does not know is skipped.
        const bool listed = std::any_of(records.begin(), records.end(), [id](const MediaItem &m) { return m.id == id; });
        if (item && !listed)
            records.push_back(*item);
    }
}

void DeleteMediaCommand::redo()
{
    if (clipDeletion)
        clipDeletion->redo(); // the clips first, while their media still exist
    for (const MediaItem &item : records)
        model->media.erase(item.id);
    if (mediaChanged)
        mediaChanged();
}

void DeleteMediaCommand::undo()
{
    // The records go back before the clips, the reverse of redo.
    for (const MediaItem &item : records)
        model->media.insert_or_assign(item.id, item);
    if (clipDeletion)
        clipDeletion->undo();
    if (mediaChanged)
        mediaChanged();
}

// Defined here because unique_ptr needs the complete DeleteCommand to destroy it, and the header
// only declares that class.
DeleteMediaCommand::~DeleteMediaCommand() = default;
