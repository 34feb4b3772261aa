/*
 * Pulls dragged times onto nearby targets, one function per kind of drag. Each starts from the
 * unsnapped value or a fallback and replaces it only when a target beats the current best
 * distance. A rate stretch runs in two stages: the caller snaps the edge to points first, then
 * snapStretchEdge weighs the speed marks against that result. Nothing here changes a clip.
 */
#include "timeline/TimelineSnapping.h"

#include "model/Clip.h"

#include <algorithm>
#include <cmath>
#include <tuple>

double snapTime(double time, double threshold, const std::vector<double> &candidates)
{
    double best = threshold;
    double snapped = time;
    for (double p : candidates) {
        const double d = std::abs(p - time);
        if (d < best) {
            best = d;
            snapped = p;
        }
    }
    return snapped;
}

double snapStretchEdge(double unsnapped, double pointSnapped, const Clip &original, bool fromStart,
                       double threshold)
{
    const double s0 = original.start;
    const double d0 = original.duration;
    // The media time the clip covers, which a stretch keeps: 4 s at speed 2 covers 8 s, so speed 1
    // would need a length of 8 s.
    const double span = std::abs(original.speed) * d0;
    const double pointMove = std::abs(pointSnapped - unsnapped);
    double best = 1000.0;
    double edge = pointSnapped;
    for (double k : {0.25, 0.5, 1.0, 2.0, 4.0}) {
        // The edge not being dragged stays fixed. For a clip at 10 with length 4 and speed 1, k =
        // 2 halves it, so either dragged edge would land on 12.
        const double proposal = fromStart ? s0 + d0 - span / k : s0 + span / k;
        const double d = std::abs(proposal - unsnapped);
        // A point snap that moved the edge by less than 1e-9 counts as none; otherwise its zero
        // distance would beat the speed marks.
        if (d < threshold && d < best && (pointMove < 1e-9 || d < pointMove)) {
            best = d;
            edge = proposal;
        }
    }
    return edge;
}

double snapMoveOffset(double offset, const std::vector<MovedSpan> &spans, const std::vector<double> &candidates,
                      double threshold)
{
    // The candidates by value (ties by their place in the list): each moved
    // edge looks only at the nearest candidates on either side of it, so
    // thousands of moved clips against thousands of candidates stay cheap.
    struct Candidate
    {
        double value;
        // The position in the caller's list, kept because sorting loses the order that decides
        // ties.
        size_t place;
    };
    std::vector<Candidate> sorted;
    sorted.reserve(candidates.size());
    for (size_t k = 0; k < candidates.size(); ++k)
        sorted.push_back({candidates[k], k});
    std::sort(sorted.begin(), sorted.end(), [](const Candidate &a, const Candidate &b) {
        return a.value < b.value || (a.value == b.value && a.place < b.place);
    });

    // The nearest wins; of equally near ones the first a scan over the spans,
    // then the candidates, start before end, would meet.
    double best = threshold;
    // Needed because best starts at the threshold: until something is found, a distance equal to
    // it must not pass as a tie.
    bool found = false;
    double snapped = offset;
    size_t bestSpan = 0, bestPlace = 0;
    int bestKind = 0;
    auto consider = [&](size_t span, int kind, double edge) {
        const double target = edge + offset;
        auto visit = [&](const Candidate &c) {
            const double distance = std::abs(c.value - target);
            // The sort changes the visiting order, so ties are settled explicitly by span, then
            // candidate place, then start before end.
            const bool earlier = std::tie(span, c.place, kind) < std::tie(bestSpan, bestPlace, bestKind);
            if (distance < best || (found && distance == best && earlier)) {
                best = distance;
                // The offset that puts this edge exactly on the candidate: edge 5 with offset 2.1
                // aims at 7.1, and a candidate at 7 gives offset 2.
                snapped = c.value - edge;
                found = true;
                bestSpan = span;
                bestPlace = c.place;
                bestKind = kind;
            }
            return distance;
        };
        // Finds the first candidate not below the target, so the nearest one on the right is here
        // and the nearest on the left is just before it.
        const auto split = std::lower_bound(sorted.begin(), sorted.end(), target,
                                            [](const Candidate &c, double t) { return c.value < t; });
        // Outward on each side while the distance stays the nearest of that
        // side (equal values, or values the subtraction rounds alike).
        if (split != sorted.end()) {
            const double nearest = visit(*split);
            for (auto it = split + 1; it != sorted.end() && std::abs(it->value - target) <= nearest; ++it)
                visit(*it);
        }
        if (split != sorted.begin()) {
            auto it = split - 1;
            const double nearest = visit(*it);
            while (it != sorted.begin() && std::abs((it - 1)->value - target) <= nearest)
                visit(*--it);
        }
    };
    for (size_t k = 0; k < spans.size(); ++k) {
        consider(k, 0, spans[k].start);
        consider(k, 1, spans[k].end);
    }
    return snapped;
}

// The caller's edge is written only when a clip edge is found; on a false return it keeps its
// former value. The threshold itself is excluded.
bool nearestClipEdge(const std::vector<Clip> &clips, int trackType, int trackIndex, double time, double threshold,
                     double &edge)
{
    double best = threshold;
    bool found = false;
    for (const Clip &c : clips) {
        if (c.trackType != trackType || c.trackIndex != trackIndex)
            continue;
        for (double candidate : {c.end(), c.start}) {
            const double d = std::abs(candidate - time);
            if (d < best) {
                best = d;
                edge = candidate;
                found = true;
            }
        }
    }
    return found;
}
