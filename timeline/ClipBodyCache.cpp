/*
 * Looks up, replaces and prunes painted clip bodies in a map with one entry per clip id. A stale
 * entry is not erased by a failed lookup; it stays until store overwrites it or retain or clear
 * removes it.
 */
#include "timeline/ClipBodyCache.h"

#include <cmath>

bool ClipBodyKey::matches(const ClipBodyKey &o) const
{
    return std::abs(duration - o.duration) < 0.001 && zoomLevel == o.zoomLevel && selected == o.selected
           && thumbnailLoaded == o.thumbnailLoaded && missing == o.missing && std::abs(speed - o.speed) < 0.001
           && width == o.width && trackType == o.trackType && thumbnailKey == o.thumbnailKey;
}

const QPixmap *ClipBodyCache::find(int clipId, const ClipBodyKey &key) const
{
    auto it = entries.find(clipId);
    if (it == entries.end() || !it->second.key.matches(key))
        return nullptr;
    // Points into the map, so it must not be kept across a store for this clip, a retain or a
    // clear.
    return &it->second.pixmap;
}

void ClipBodyCache::store(int clipId, const ClipBodyKey &key, const QPixmap &pixmap)
{
    entries[clipId] = Entry{key, pixmap};
}

void ClipBodyCache::retain(const std::unordered_set<int> &liveIds)
{
    for (auto it = entries.begin(); it != entries.end();) {
        if (liveIds.count(it->first) == 0)
            it = entries.erase(it);
        else
            ++it;
    }
}
