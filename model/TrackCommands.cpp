/*
 * Carries out and reverts track removal, the mute and hidden switches, and volume or opacity
 * changes. The commands hold a kind and an index, not a pointer, and look the track up in the
 * model's video or audio list on each run, so an index outside that list leaves the tracks alone.
 * Removal takes its snapshot in the constructor; redo and undo then work from that snapshot.
 */
#include "model/TrackCommands.h"

#include "model/TimelineModel.h"

namespace {

std::vector<Track> &tracksOf(TimelineModel *model, int trackType)
{
    return trackType == 0 ? model->videoTracks : model->audioTracks;
}

bool sameKind(const Clip &c, int trackType)
{
    // Comparing the two tests instead of the raw values puts all non-zero kinds together: 1 and 2
    // match, 0 and 1 do not.
    return (c.trackType == 0) == (trackType == 0);
}

Track *trackAt(TimelineModel *model, int trackType, int trackIndex)
{
    std::vector<Track> &tracks = tracksOf(model, trackType);
    // The pointer leads into the vector itself, so it must be used before tracks are added or
    // erased.
    return trackIndex >= 0 && size_t(trackIndex) < tracks.size() ? &tracks[trackIndex] : nullptr;
}

} // namespace

// RemoveTrackCommand ---------------------------------------------------------

RemoveTrackCommand::RemoveTrackCommand(TimelineModel *model, int trackType, int trackIndex)
    : TimelineCommandBase(model, QStringLiteral("Remove Track"))
    , trackType(trackType)
    , trackIndex(trackIndex)
{
    if (const Track *t = trackAt(model, trackType, trackIndex))
        savedTrack = *t;
    // Index 1 of the other kind is a different track, hence the kind test. When track 1 goes,
    // clips on 1 are copied whole, clips on 2 and 3 are noted by id, and clips on 0 are left out.
    for (const Clip &c : model->clips) {
        if (!sameKind(c, trackType))
            continue;
        if (c.trackIndex == trackIndex)
            savedClips.push_back(c);
        else if (c.trackIndex > trackIndex)
            higherClipIds.push_back(c.id);
    }
}

std::vector<Track> &RemoveTrackCommand::tracks()
{
    return tracksOf(model, trackType);
}

void RemoveTrackCommand::redo()
{
    // Positions are looked up by id on each run, and all are gathered before any clip is removed,
    // since a removal shifts the ones behind it.
    std::vector<int> positions;
    for (const Clip &c : savedClips)
        positions.push_back(model->indexOfClip(c.id));
    model->removeClipsAt(positions);
    for (int id : higherClipIds)
        if (Clip *c = model->clipById(id))
            --c->trackIndex;
    if (trackIndex >= 0 && size_t(trackIndex) < tracks().size())
        tracks().erase(tracks().begin() + trackIndex);
    model->recalculateDuration();
}

void RemoveTrackCommand::undo()
{
    // Redo tests with `<`, but here one past the end is valid too: removing track 2 of three
    // leaves a size of 2, and the insert at 2 appends.
    if (trackIndex >= 0 && size_t(trackIndex) <= tracks().size())
        tracks().insert(tracks().begin() + trackIndex, savedTrack);
    for (int id : higherClipIds)
        if (Clip *c = model->clipById(id))
            ++c->trackIndex;
    model->addClips(savedClips);
    model->recalculateDuration();
}

// ToggleTrackStateCommand ----------------------------------------------------

ToggleTrackStateCommand::ToggleTrackStateCommand(TimelineModel *model, int trackType, int trackIndex, int which)
    : TimelineCommandBase(model, (which == 0 ? QStringLiteral("Toggle Mute Track %1")
                                             : QStringLiteral("Toggle Visibility Track %1"))
                                     .arg(trackIndex + 1))
    , trackType(trackType)
    , trackIndex(trackIndex)
    , which(which)
{
}

void ToggleTrackStateCommand::redo()
{
    if (Track *t = trackAt(model, trackType, trackIndex)) {
        bool &flag = which == 0 ? t->muted : t->hidden;
        // Flipping the flag is its own inverse, which is why undo can simply call redo.
        flag = !flag;
    }
}

void ToggleTrackStateCommand::undo()
{
    redo();
}

// ChangeTrackPropertyCommand -------------------------------------------------

ChangeTrackPropertyCommand::ChangeTrackPropertyCommand(TimelineModel *model, int trackType, int trackIndex,
                                                       int property, double oldValue, double newValue)
    : TimelineCommandBase(model, property == 0 ? QStringLiteral("Change Track Volume")
                                               : QStringLiteral("Change Track Opacity"))
    , trackType(trackType)
    , trackIndex(trackIndex)
    , property(property)
    , oldValue(oldValue)
    , newValue(newValue)
{
}

void ChangeTrackPropertyCommand::redo()
{
    apply(newValue);
}

void ChangeTrackPropertyCommand::undo()
{
    apply(oldValue);
}

void ChangeTrackPropertyCommand::apply(double value)
{
    if (Track *t = trackAt(model, trackType, trackIndex))
        (property == 0 ? t->volume : t->opacity) = value;
}
