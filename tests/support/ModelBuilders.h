#pragma once

// Small builders for model tests.

#include "model/TimelineModel.h"
#include "model/TrimCommands.h"

#include <functional>
#include <vector>

namespace ModelBuilders {

inline Clip clip(int id, double start, double duration, int trackIndex = 0, int trackType = 0, int linkId = 0)
{
    Clip c;
    c.id = id;
    c.mediaId = 1;
    c.start = start;
    c.duration = duration;
    c.trackIndex = trackIndex;
    c.trackType = trackType;
    c.linkId = linkId;
    return c;
}

// The clip ids in list order.
inline std::vector<int> ids(const TimelineModel &m)
{
    std::vector<int> out;
    for (const Clip &c : m.clips)
        out.push_back(c.id);
    return out;
}

// The trim of clip `id` as it stands now, to what `edit` makes of it.
inline TrimEntry trimmed(TimelineModel *m, int id, const std::function<void(const Clip &, Clip &)> &edit)
{
    TrimEntry e;
    e.index = m->indexOfClip(id);
    e.before = *m->clipById(id);
    edit(e.before, e.after);
    return e;
}

} // namespace ModelBuilders
