/*
 * Keeps two maps keyed by clip id, one for requests under way and one for failures. shouldAsk()
 * reads both; asked() adds a pending entry, and answered() or failed() takes it out again,
 * failed() moving it to the failures.
 */
#include "app/ClipThumbnailRequests.h"

#include <iterator>

bool ClipThumbnailRequests::shouldAsk(int clipId, const ClipThumbnailSource &now) const
{
    if (pending.count(clipId))
        return false;
    // A file that gives no picture gives none at any time.
    const auto failure = failures.find(clipId);
    return failure == failures.end() || failure->second.mediaId != now.mediaId || failure->second.path != now.path;
}

void ClipThumbnailRequests::asked(int clipId, const ClipThumbnailSource &source)
{
    pending[clipId] = source;
}

bool ClipThumbnailRequests::answered(int clipId, const ClipThumbnailSource &now)
{
    failures.erase(clipId);
    const auto asked = pending.find(clipId);
    if (asked == pending.end())
        return true;
    const ClipThumbnailSource &source = asked->second;
    // All three must match exactly: a trim that moves the time from 2.0 to 2.5 meanwhile makes the
    // picture outdated.
    const bool current = source.mediaId == now.mediaId && source.path == now.path && source.time == now.time;
    pending.erase(asked);
    return current;
}

void ClipThumbnailRequests::failed(int clipId)
{
    const auto asked = pending.find(clipId);
    // With nothing pending, after clear() for instance, there is no source to record the failure
    // against.
    if (asked == pending.end())
        return;
    failures[clipId] = asked->second;
    pending.erase(asked);
}

void ClipThumbnailRequests::forgetMedium(int mediaId)
{
    for (auto it = failures.begin(); it != failures.end();)
        it = it->second.mediaId == mediaId ? failures.erase(it) : std::next(it);
}

void ClipThumbnailRequests::clear()
{
    pending.clear();
    failures.clear();
}
