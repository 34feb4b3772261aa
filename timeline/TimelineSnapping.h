#pragma once

// Snapping rules of the timeline's drags and drops, as free functions over
// times in seconds. Thresholds are in seconds (pixels / pixels per second).
// Every search takes a candidate only when it is strictly nearer than the
// best so far, so the earlier candidate wins a tie.

#include <vector>

struct Clip;

// The candidate nearest to `time` when nearer than `threshold`, else `time`.
double snapTime(double time, double threshold, const std::vector<double> &candidates);

// The edge of a rate stretch caught at the speeds 0.25x, 0.5x, 1x, 2x and
// 4x: `unsnapped` is where the cursor puts the edge, `pointSnapped` where
// snapTime put it. A speed's edge wins when it is within the threshold, the
// nearest so far, and nearer than the point snap moved the edge (or the point
// snap did not move it). Returns the winning edge, or `pointSnapped`.
double snapStretchEdge(double unsnapped, double pointSnapped, const Clip &original, bool fromStart,
                       double threshold);

// A moved set's offset pulled so that one moved clip's start or end lands on
// a candidate: for every clip (start, end) and every candidate, the start is
// tried before the end. Returns `offset` when no candidate is within the
// threshold.
struct MovedSpan
{
    double start = 0.0;
    double end = 0.0;
};
double snapMoveOffset(double offset, const std::vector<MovedSpan> &spans, const std::vector<double> &candidates,
                      double threshold);

// The clip edge on a row nearest to `time`, within `threshold`: for each clip
// of the row in list order its end, then its start. Returns false when none.
bool nearestClipEdge(const std::vector<Clip> &clips, int trackType, int trackIndex, double time, double threshold,
                     double &edge);
