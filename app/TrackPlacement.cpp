#include "app/TrackPlacement.h"

#include "model/TimelineModel.h"

namespace TrackPlacement {

int lowestFreeTrack(const TimelineModel &model, int trackType, double start, double end, const std::set<int> &taken)
{
    const int count = trackType == 0 ? model.videoTrackCount() : model.audioTrackCount();
    for (int track = 0; track < count; ++track) {
        if (taken.count(track))
            continue;
        bool occupied = false;
        for (const Clip &clip : model.clips) {
            if (clip.trackType == trackType && clip.trackIndex == track && clip.start < end && clip.end() > start) {
                occupied = true;
                break;
            }
        }
        if (!occupied)
            return track;
    }
    return -1;
}

int freeTrackOrAppend(TimelineModel &model, int trackType, double start, double end, const std::set<int> &taken)
{
    const int track = lowestFreeTrack(model, trackType, start, end, taken);
    if (track >= 0)
        return track;
    if (trackType == 0) {
        model.appendDefaultTrack();
        return model.videoTrackCount() - 1;
    }
    model.audioTracks.emplace_back();
    return model.audioTrackCount() - 1;
}

} // namespace TrackPlacement
