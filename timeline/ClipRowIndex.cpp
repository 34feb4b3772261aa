/*
 * Sorts the clips of each row by start and answers range queries by binary search. rebuild fills
 * everything in one pass over the clips and one over the rows; the queries then read starts and
 * endsSoFar to narrow the candidates, and ends to filter them. Results are positions in the
 * model's clip list, so rebuild must run again after that list changes, before any further query.
 */
#include "timeline/ClipRowIndex.h"

#include "model/TimelineModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

int rowType(const Clip &clip)
{
    return clip.trackType == 0 ? 0 : 1;
}

void ClipRowIndex::clear()
{
    rows.clear();
    ends.clear();
    overlapList.clear();
    headIds.clear();
    tailIds.clear();
    longestAnyRow = 0.0;
    built = false;
    builtCount = 0;
}

void ClipRowIndex::rebuild(const TimelineModel &model)
{
    clear();
    const std::vector<Clip> &clips = model.clips;
    ends.resize(clips.size());
    for (size_t i = 0; i < clips.size(); ++i) {
        const Clip &c = clips[i];
        ends[i] = c.end();
        Row &r = rows[{rowType(c), c.trackIndex}];
        r.byStart.push_back(int(i));
        // Both ends of the clip count, so the row's value covers incoming and outgoing transitions
        // alike.
        r.longestTransition = std::max({r.longestTransition, c.inTransition.duration, c.outTransition.duration});
        longestAnyRow = std::max(longestAnyRow, r.longestTransition);
    }

    for (auto &[key, r] : rows) {
        std::stable_sort(r.byStart.begin(), r.byStart.end(),
                         [&](int a, int b) { return clips[a].start < clips[b].start; });
        r.starts.reserve(r.byStart.size());
        r.endsSoFar.reserve(r.byStart.size());
        double latest = -std::numeric_limits<double>::infinity();
        for (int i : r.byStart) {
            r.starts.push_back(clips[i].start);
            // A long early clip can outlast later ones, so plain ends need not rise with start.
            // Ends 10, 4, 8 are stored as 10, 10, 10, which can be binary searched.
            latest = std::max(latest, ends[i]);
            r.endsSoFar.push_back(latest);
        }

        const auto [type, index] = key;
        const bool hidden = type == 0 && index >= 0 && index < model.videoTrackCount()
                            && model.videoTracks[index].hidden;
        // Hidden video rows skip only the overlaps; their clips stay available to the range
        // queries.
        if (hidden)
            continue;
        for (size_t k = 1; k < r.byStart.size(); ++k) {
            const Clip &a = clips[r.byStart[k - 1]];
            const Clip &b = clips[r.byStart[k]];
            const double to = std::min(b.end(), a.end());
            // Clips at 0-5 and 4-8 overlap from 4 to 5: the first goes into tailIds, the second
            // into headIds. An overlap of 0.001 s or less counts as a plain cut, and the second
            // test drops empty spans.
            if (a.end() > b.start + 0.001 && b.start < to) {
                tailIds.insert(a.id);
                headIds.insert(b.id);
                overlapList.push_back({type, index, b.start, to});
            }
        }
    }
    built = true;
    builtCount = int(clips.size());
}

const ClipRowIndex::Row *ClipRowIndex::row(int type, int index) const
{
    auto it = rows.find({type == 0 ? 0 : 1, index});
    return it == rows.end() ? nullptr : &it->second;
}

void ClipRowIndex::touching(const Row &r, double from, double to, std::vector<int> &out) const
{
    // endsSoFar rises, so every clip before `first` ends before `from`.
    const auto first = std::lower_bound(r.endsSoFar.begin(), r.endsSoFar.end(), from) - r.endsSoFar.begin();
    // With spans 0-10, 2-4 and 6-8 and a query of 5 to 5.5, `first` is 0 and `last` is 2, as the
    // third starts too late. The loop then drops the second clip, which ends at 4.
    const auto last = std::upper_bound(r.starts.begin(), r.starts.end(), to) - r.starts.begin();
    for (auto k = first; k < last; ++k) {
        const int i = r.byStart[k];
        if (ends[i] >= from)
            out.push_back(i);
    }
}

void ClipRowIndex::clipsTouching(int type, int index, double from, double to, std::vector<int> &out) const
{
    if (const Row *r = row(type, index))
        touching(*r, from, to, out);
}

void ClipRowIndex::clipsTouchingAnyRow(double from, double to, std::vector<int> &out) const
{
    for (const auto &[key, r] : rows)
        touching(r, from, to, out);
    // Rows are visited one after another, so positions come out mixed. The sort covers the whole
    // of `out`, including anything the caller had already put there.
    std::sort(out.begin(), out.end());
}

double ClipRowIndex::longestTransition(int type, int index) const
{
    const Row *r = row(type, index);
    return r ? r->longestTransition : 0.0;
}

bool ClipRowIndex::hasClipEndingAt(const TimelineModel &model, const Clip &clip, double time) const
{
    std::vector<int> near;
    // The range is widened by the tolerance to catch clips that end just before `time`. It also
    // returns clips that merely span it, hence the exact test on the end below.
    clipsTouching(rowType(clip), clip.trackIndex, time - 0.001, time + 0.001, near);
    return std::any_of(near.begin(), near.end(), [&](int i) {
        const Clip &o = model.clips[i];
        return o.id != clip.id && std::abs(o.end() - time) < 0.001;
    });
}

bool ClipRowIndex::hasClipStartingAt(const TimelineModel &model, const Clip &clip, double time) const
{
    std::vector<int> near;
    clipsTouching(rowType(clip), clip.trackIndex, time - 0.001, time + 0.001, near);
    return std::any_of(near.begin(), near.end(), [&](int i) {
        const Clip &o = model.clips[i];
        return o.id != clip.id && std::abs(o.start - time) < 0.001;
    });
}
