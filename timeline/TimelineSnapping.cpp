#include "timeline/TimelineSnapping.h"

#include "model/Clip.h"

#include <cmath>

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
    const double span = std::abs(original.speed) * d0;
    const double pointMove = std::abs(pointSnapped - unsnapped);
    double best = 1000.0;
    double edge = pointSnapped;
    for (double k : {0.25, 0.5, 1.0, 2.0, 4.0}) {
        const double proposal = fromStart ? s0 + d0 - span / k : s0 + span / k;
        const double d = std::abs(proposal - unsnapped);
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
    double best = threshold;
    double snapped = offset;
    for (const MovedSpan &span : spans) {
        for (double p : candidates) {
            const double toStart = std::abs(p - (span.start + offset));
            if (toStart < best) {
                best = toStart;
                snapped = p - span.start;
            }
            const double toEnd = std::abs(p - (span.end + offset));
            if (toEnd < best) {
                best = toEnd;
                snapped = p - span.end;
            }
        }
    }
    return snapped;
}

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
