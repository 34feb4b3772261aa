#pragma once

// Undo commands on existing tracks: removal (its clips go, higher tracks move
// down), mute or hide, and a track's volume or opacity. Kind 0 is video, any
// other kind audio. Appending a track is not a command.

#include "model/Clip.h"
#include "model/TimelineCommandBase.h"
#include "model/Track.h"

#include <vector>

class RemoveTrackCommand : public TimelineCommandBase
{
public:
    RemoveTrackCommand(TimelineModel *model, int trackType, int trackIndex);
    void redo() override;
    void undo() override;

private:
    std::vector<Track> &tracks();

    int trackType;
    int trackIndex;
    Track savedTrack;
    std::vector<Clip> savedClips;
    std::vector<int> higherClipIds;
};

// `which`: 0 the mute flag, otherwise the hidden flag.
class ToggleTrackStateCommand : public TimelineCommandBase
{
public:
    ToggleTrackStateCommand(TimelineModel *model, int trackType, int trackIndex, int which);
    void redo() override;
    void undo() override;

private:
    int trackType;
    int trackIndex;
    int which;
};

// `property`: 0 volume, otherwise opacity.
class ChangeTrackPropertyCommand : public TimelineCommandBase
{
public:
    ChangeTrackPropertyCommand(TimelineModel *model, int trackType, int trackIndex, int property, double oldValue,
                               double newValue);
    void redo() override;
    void undo() override;

private:
    void apply(double value);

    int trackType;
    int trackIndex;
    int property;
    double oldValue;
    double newValue;
};
