/*
 * Finds transition halves that an edit has parted, by comparing the clips each end met before the
 * edit with those it meets now. Both states go through an index of sorted edges per track. A first
 * pass marks the ends whose company changed, then a worklist carries the clearing across each cut
 * to the half facing it. Clearing returns copies of what it touched, and the restore step writes
 * those back by clip id.
 */
#include "model/CutTransitions.h"

#include "model/Clip.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <utility>

namespace {

// Clips closer than this meet, as the render and the timeline have it.
constexpr double meetTolerance = 0.001;

using Row = std::pair<int, int>; // track type, track index

struct Edge
{
    double time;
    int id;
};

// The starts and the ends of the clips of each track, in time order.
class RowEdges
{
public:
    // Each row is sorted once here so that meeting() can use a binary search; lists left in clip
    // order would break it.
    explicit RowEdges(const std::vector<ClipSpan> &spans)
    {
        for (const ClipSpan &s : spans) {
            const Row row{s.trackType, s.trackIndex};
            starts[row].push_back({s.start, s.id});
            ends[row].push_back({s.end, s.id});
        }
        for (auto *edges : {&starts, &ends})
            for (auto &entry : *edges)
                std::sort(entry.second.begin(), entry.second.end(),
                          [](const Edge &a, const Edge &b) { return a.time < b.time; });
    }

    // The ids of the other clips that end where `span` starts (`atStart`) or
    // start where it ends, ascending.
    std::vector<int> meeting(const ClipSpan &span, bool atStart) const
    {
        std::vector<int> ids;
        const auto &edges = atStart ? ends : starts;
        const auto row = edges.find({span.trackType, span.trackIndex});
        if (row == edges.end())
            return ids;
        const double time = atStart ? span.start : span.end;
        const std::vector<Edge> &list = row->second;
        // Starts at the first edge no earlier than 1 ms before the time: for a span starting at
        // 5.0, a clip ending at 4.9995 is found.
        auto it = std::lower_bound(list.begin(), list.end(), time - meetTolerance,
                                   [](const Edge &e, double t) { return e.time < t; });
        // The search lets in an edge exactly on the lower limit, so the strict distance test
        // decides. The span's own id is skipped because a clip shorter than the tolerance would
        // meet itself.
        for (; it != list.end() && it->time < time + meetTolerance; ++it)
            if (it->id != span.id && std::abs(it->time - time) < meetTolerance)
                ids.push_back(it->id);
        // Ascending ids let the caller compare two results with a plain !=, whatever order the
        // edges lay in.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

private:
    std::map<Row, std::vector<Edge>> starts;
    std::map<Row, std::vector<Edge>> ends;
};

const ClipTransition &transitionAt(const Clip &clip, bool atStart)
{
    return atStart ? clip.inTransition : clip.outTransition;
}

} // namespace

// Keeps the order of the clips, so position i in the result is clip i; strandedTransitions relies
// on that.
std::vector<ClipSpan> clipSpans(const std::vector<Clip> &clips)
{
    std::vector<ClipSpan> spans;
    spans.reserve(clips.size());
    for (const Clip &c : clips)
        spans.push_back({c.id, c.trackType, c.trackIndex, c.start, c.end()});
    return spans;
}

std::vector<TransitionEnds> strandedTransitions(const std::vector<ClipSpan> &before, const std::vector<Clip> &after)
{
    // With no transition set nothing can be stranded, so most of the work, building both indexes,
    // is skipped.
    const bool anyTransition = std::any_of(after.begin(), after.end(), [](const Clip &c) {
        return c.inTransition.type != 0 || c.outTransition.type != 0;
    });
    if (!anyTransition)
        return {};

    const std::vector<ClipSpan> now = clipSpans(after);
    const RowEdges was(before);
    const RowEdges is(now);
    // emplace keeps the first entry of a repeated id, so both lookups agree on which clip an id
    // means.
    std::unordered_map<int, size_t> beforeIndex;
    for (size_t i = 0; i < before.size(); ++i)
        beforeIndex.emplace(before[i].id, i);
    std::unordered_map<int, size_t> afterIndex;
    for (size_t i = 0; i < after.size(); ++i)
        afterIndex.emplace(after[i].id, i);

    // Ordered by id, which gives the result its ascending order.
    std::map<int, TransitionEnds> cleared;
    std::vector<std::pair<size_t, bool>> toFollow; // cleared ends whose facing halves go too
    // Marks one end and queues it. Going through here for both passes is what makes sure that a
    // cleared end has its partners looked at.
    const auto clear = [&](size_t i, bool atStart) {
        TransitionEnds &ends = cleared[after[i].id];
        ends.clipId = after[i].id;
        (atStart ? ends.in : ends.out) = true;
        toFollow.emplace_back(i, atStart);
    };
    const auto isCleared = [&](int id, bool atStart) {
        const auto found = cleared.find(id);
        return found != cleared.end() && (atStart ? found->second.in : found->second.out);
    };

    for (size_t i = 0; i < after.size(); ++i) {
        if (afterIndex.at(after[i].id) != i)
            continue; // a repeated id: the first clip of that id stands for it
        for (const bool atStart : {true, false}) {
            const ClipTransition &transition = transitionAt(after[i], atStart);
            if (transition.type == 0)
                continue;
            const std::vector<int> partners = is.meeting(now[i], atStart);
            const auto old = beforeIndex.find(after[i].id);
            bool stranded = false;
            if (old != beforeIndex.end()) {
                // Say clip 1 ends at 5 where clip 2 starts. If clip 2 moves to 6, clip 1 goes from
                // meeting {2} to meeting {} and loses its out transition; if both move by the same
                // amount, {2} stays {2} and it is kept.
                stranded = partners != was.meeting(before[old->second], atStart);
            } else {
                // An added clip has no former neighbours to compare with, so its partners are
                // judged instead: one from before the edit strands it, and so does an added one
                // whose facing transition differs in type, shader or duration.
                stranded = std::any_of(partners.begin(), partners.end(), [&](int id) {
                    if (beforeIndex.count(id))
                        return true;
                    const auto partner = afterIndex.find(id);
                    return partner == afterIndex.end() || transitionAt(after[partner->second], !atStart) != transition;
                });
            }
            if (stranded)
                clear(i, atStart);
        }
    }

    // A partner can pass the first pass and still lose its half. If clip 1 ended against clips 2
    // and 3 and only 3 moves away, clip 2 still meets just {1}, but clip 1's half goes and so must
    // clip 2's. The isCleared test queues each end at most once, so the loop ends.
    while (!toFollow.empty()) {
        const auto [i, atStart] = toFollow.back();
        toFollow.pop_back();
        for (int id : is.meeting(now[i], atStart)) {
            const auto partner = afterIndex.find(id);
            if (partner == afterIndex.end() || transitionAt(after[partner->second], !atStart).type == 0
                || isCleared(id, !atStart))
                continue;
            clear(partner->second, !atStart);
        }
    }

    std::vector<TransitionEnds> out;
    out.reserve(cleared.size());
    for (const auto &entry : cleared)
        out.push_back(entry.second);
    return out;
}

std::vector<SavedTransitions> clearStrandedTransitions(const std::vector<ClipSpan> &before, std::vector<Clip> &clips)
{
    std::unordered_map<int, TransitionEnds> stranded;
    for (const TransitionEnds &ends : strandedTransitions(before, clips))
        stranded.emplace(ends.clipId, ends);
    std::vector<SavedTransitions> saved;
    if (stranded.empty())
        return saved;
    for (Clip &c : clips) {
        const auto found = stranded.find(c.id);
        if (found == stranded.end())
            continue;
        // Both ends are copied before either is cleared, even if only one of them goes.
        saved.push_back({c.id, c.inTransition, c.outTransition});
        // Only the type is reset; the shader path and duration stay in the clip.
        if (found->second.in)
            c.inTransition.type = 0;
        if (found->second.out)
            c.outTransition.type = 0;
    }
    return saved;
}

// Writes back both ends of each saved clip, so a change made to either since the saving is
// overwritten. Clips whose id was not saved are left alone, and saved ids no longer in the list
// are passed over.
void restoreTransitions(std::vector<Clip> &clips, const std::vector<SavedTransitions> &saved)
{
    if (saved.empty())
        return;
    std::unordered_map<int, const SavedTransitions *> byId;
    for (const SavedTransitions &s : saved)
        byId.emplace(s.clipId, &s);
    for (Clip &c : clips) {
        const auto found = byId.find(c.id);
        if (found == byId.end())
            continue;
        c.inTransition = found->second->in;
        c.outTransition = found->second->out;
    }
}
