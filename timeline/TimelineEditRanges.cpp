/*
 * Answers which clips, or which stretch of a row, an edit reaches, by scanning the whole clip list
 * on each call. No state is kept between calls and the list need not be sorted by time. Times are
 * compared with a slack of 0.001 s where rounding could otherwise separate edges that meet; the
 * gap search alone compares exactly.
 */
#include "timeline/TimelineEditRanges.h"

#include "model/Clip.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool onRow(const Clip &c, int trackType, int trackIndex)
{
    return c.trackType == trackType && c.trackIndex == trackIndex;
}

} // namespace

std::vector<int> linkedClips(const std::vector<Clip> &clips, int index, bool sameStart, bool sameEnd)
{
    if (index < 0 || size_t(index) >= clips.size())
        return {};
    std::vector<int> result{index};
    const Clip &c = clips[index];
    // Link id 0 means unlinked. Without this return all unlinked clips would match each other as
    // partners.
    if (c.linkId == 0)
        return result;
    for (size_t i = 0; i < clips.size(); ++i) {
        const Clip &o = clips[i];
        if (int(i) == index || o.linkId != c.linkId)
            continue;
        if ((!sameStart || std::abs(o.start - c.start) <= 0.001) && (!sameEnd || std::abs(o.end() - c.end()) <= 0.001))
            result.push_back(int(i));
    }
    return result;
}

std::vector<int> rippleFollowers(const std::vector<Clip> &clips, const std::vector<int> &dragSet)
{
    // Flags per list position keep the membership test cheap and list a clip once even when it
    // follows several dragged clips.
    std::vector<bool> inSet(clips.size(), false), taken(clips.size(), false);
    for (int i : dragSet)
        if (i >= 0 && size_t(i) < clips.size())
            inSet[i] = true;
    for (int i : dragSet) {
        if (i < 0 || size_t(i) >= clips.size())
            continue;
        const Clip &c = clips[i];
        for (size_t j = 0; j < clips.size(); ++j)
            if (!inSet[j] && onRow(clips[j], c.trackType, c.trackIndex) && clips[j].start >= c.start + 0.001)
                taken[j] = true;
    }
    std::vector<int> result;
    for (size_t j = 0; j < clips.size(); ++j)
        if (taken[j])
            result.push_back(int(j));
    return result;
}

RowGap gapAround(const std::vector<Clip> &clips, int trackType, int trackIndex, double time)
{
    RowGap gap;
    double end = std::numeric_limits<double>::infinity();
    bool later = false;
    for (const Clip &c : clips) {
        if (!onRow(c, trackType, trackIndex))
            continue;
        // With clips at 0-4 and 6-8, time 5 gives start 4 and end 6, which is selectable.
        if (c.end() <= time)
            gap.start = std::max(gap.start, c.end());
        if (c.start >= time) {
            end = std::min(end, c.start);
            later = true;
        }
    }
    // With no later clip the gap collapses to zero length, so the infinity never leaves this
    // function.
    gap.end = later ? end : gap.start;
    gap.selectable = later && end > gap.start;
    return gap;
}

bool gapIsEmpty(const std::vector<Clip> &clips, int trackType, int trackIndex, double start, double end)
{
    return std::none_of(clips.begin(), clips.end(), [&](const Clip &c) {
        // The slack lets neighbours touch: for the gap 4-6, a clip ending at 4 fails 4 > 4.001 and
        // does not count.
        return onRow(c, trackType, trackIndex) && c.start < end - 0.001 && c.end() > start + 0.001;
    });
}

void gapClosingMoves(const std::vector<Clip> &clips, double gapEnd, double length, std::vector<MoveEntry> &before,
                     std::vector<MoveEntry> &after)
{
    for (const Clip &c : clips) {
        if (c.start < gapEnd - 0.001)
            continue;
        before.push_back({c.id, c.start, c.trackIndex});
        // Closing a gap 4-6 with length 2 takes a clip from 6 to 4 and one from 9 to 7.
        after.push_back({c.id, c.start - length, c.trackIndex});
    }
}
