#pragma once

// Small builders for model tests.

#include "model/TimelineModel.h"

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

} // namespace ModelBuilders
