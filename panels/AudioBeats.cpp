/*
 * Maps the beat markers of analysed media onto the timeline and thins out the result. playedBeats
 * builds the sorted list; the other two functions walk such a list once and rely on its order,
 * since they do not sort.
 */
#include "panels/AudioBeats.h"

#include "model/TimelineModel.h"

#include <algorithm>
#include <cmath>

std::vector<BeatSample> playedBeats(const TimelineModel &model)
{
    std::vector<BeatSample> beats;
    for (const Clip &clip : model.clips) {
        if (clip.trackType != 1)
            continue;
        const MediaItem *media = model.mediaById(clip.mediaId);
        if (!media || !media->analysisReady)
            continue;
        // A speed near zero counts as 1, which keeps the division below finite.
        const bool still = std::abs(clip.speed) < 0.0001;
        const double speed = still ? 1.0 : clip.speed;
        const double span = std::abs(speed) * clip.duration;
        for (double b : media->beatMarkers) {
            // The source range the clip plays: upward from the in-point, or
            // downward for a reversed clip.
            const bool inside = speed > 0 ? (b >= clip.sourceIn && b < clip.sourceIn + span)
                                          : (b <= clip.sourceIn && b > clip.sourceIn - span);
            if (!inside)
                continue;
            BeatSample sample;
            // With start 10, in-point 4, duration 3 and speed 2, the range is 4 to 10 and a marker
            // at 8 lands at 12. At speed -2 a marker at 2 lands at 11.
            sample.time = clip.start + (b - clip.sourceIn) / speed;
            // Levels are indexed at 60 per second, so 1.51 s reads entry 90. The bounds are tested
            // before the cast to int; outside them the strength stays 0.
            const double k = std::trunc(b * 60.0);
            if (k >= 0.0 && k < double(media->energyLow.size()))
                sample.strength = media->energyLow[int(k)];
            beats.push_back(sample);
        }
    }
    std::stable_sort(beats.begin(), beats.end(),
                     [](const BeatSample &a, const BeatSample &b) { return a.time < b.time; });
    return beats;
}

std::vector<double> everyNthBeat(const std::vector<BeatSample> &sorted, int n)
{
    const size_t step = size_t(std::max(1, n));
    std::vector<double> kept;
    for (size_t i = 0; i < sorted.size(); i += step)
        kept.push_back(sorted[i].time);
    return kept;
}

std::vector<double> distinctBeats(const std::vector<BeatSample> &sorted, double gap)
{
    std::vector<double> kept;
    size_t i = 0;
    while (i < sorted.size()) {
        // The gap counts from the group's first beat, not the previous one: with 0.35, beats at
        // 1.0, 1.2 and 1.4 form two groups, the second starting at 1.4.
        const double reference = sorted[i].time;
        BeatSample best = sorted[i];
        size_t j = i + 1;
        for (; j < sorted.size() && sorted[j].time < reference + gap; ++j) {
            if (sorted[j].strength > best.strength)
                best = sorted[j];
        }
        kept.push_back(best.time);
        i = j;
    }
    return kept;
}
