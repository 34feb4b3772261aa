#pragma once

// The clip clipboard inside the program. Copy keeps whole copies of the
// selected clips, each with its offset from the earliest copied start and a
// copy of its media record; paste builds new clips from them at a time. The
// copied records let a paste into another project (after New or Open)
// attach each clip to the same file there, registering it when needed. It
// never reads or writes the system clipboard and is never saved.

#include "model/Clip.h"
#include "model/MediaItem.h"

#include <QtGlobal>

#include <vector>

class TimelineModel;

struct ClipClipboardEntry
{
    Clip clip;
    double offset = 0.0; // the clip's start minus the earliest copied start
    MediaItem media;     // the clip's media record as it was when copied
    bool hasMedia = false; // false: the clip's media record did not exist
};

// What one paste built. The clips are not in the model yet: they make one
// "Add Clips" step. Records and tracks are already in the model.
struct ClipPaste
{
    std::vector<Clip> clips;              // selected, with new clip and link ids
    std::vector<int> registeredFileMedia; // file records this paste registered
    double latestEnd = 0.0;               // the latest end among the new clips, 0 when none
    bool idsUsedUp = false;               // nothing was pasted: too few ids were left
};

class ClipClipboard
{
public:
    // Replaces the content with the selected clips in list order. With none
    // selected it keeps what it held and returns false.
    bool copySelection(const TimelineModel &model);

    bool isEmpty() const { return m_entries.empty(); }
    const std::vector<ClipClipboardEntry> &entries() const { return m_entries; }

    // Builds the clips of a paste at `playhead`. Each source track group
    // lands on its own free track of the same kind (appended to the model
    // when none is free). Each copied link group gets one new link id. A
    // generated medium (text or colour) gets a new record per clip, its path
    // re-tagged with "?uid=paste_<stampMs>_<clip id>"; a file medium is the
    // model's record of the same path, registered with the copied probe
    // values when the model has none. Pastes nothing, touching neither
    // records nor tracks, when too few ids are left for the whole paste.
    ClipPaste paste(TimelineModel &model, double playhead, qint64 stampMs) const;

private:
    std::vector<ClipClipboardEntry> m_entries;
};
