/*
 * Finds room for a time span by trying tracks from index 0 upwards against the model's clips and
 * the pending ones. Only `freeTrackOrAppend` changes the model, and only when that search finds
 * nothing.
 */
#include "app/TrackPlacement.h"

#include "model/TimelineModel.h"

#include <algorithm>

namespace TrackPlacement {

int lowestFreeTrack(const TimelineModel &model, int trackType, double start, double end, const std::set<int> &taken,
                    const std::vector<Clip> &pending)
{
    const int count = trackType == 0 ? model.videoTrackCount() : model.audioTrackCount();
    for (int track = 0; track < count; ++track) {
        if (taken.count(track))
            continue;
        const auto occupies = [&](const Clip &clip) {
            // Against a clip from 2 to 5, a span from 5 to 8 fits because 5 > 5 is false, while 4
            // to 6 does not.
            return clip.trackType == trackType && clip.trackIndex == track && clip.start < end && clip.end() > start;
        };
        if (std::none_of(model.clips.begin(), model.clips.end(), occupies)
            && std::none_of(pending.begin(), pending.end(), occupies))
            return track;
    }
    return -1;
}

int freeTrackOrAppend(TimelineModel &model, int trackType, double start, double end, const std::set<int> &taken,
                      const std::vector<Clip> &pending)
{
    const int track = lowestFreeTrack(model, trackType, start, end, taken, pending);
    if (track >= 0)
        return track;
    if (trackType == 0) {
        model.appendDefaultTrack();
        // The new track is the last: with 3 tracks before, index 3 is returned.
        return model.videoTrackCount() - 1;
    }
    model.audioTracks.emplace_back();
    return model.audioTrackCount() - 1;
}

} // namespace TrackPlacement
