/*
 * Turns frame times and a stream rate into the span in which a frame is shown. A turn's start is
 * computed as the end of the turn before it, so neighbouring turns with known times meet without
 * gap or overlap.
 */
#include "engine/decoding/FrameTiming.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <limits>

namespace FrameTiming {

namespace {

constexpr double share = 0.45;

double usable(double rate)
{
    return rate > 0 ? rate : 30.0;
}

double rateOf(AVRational rate)
{
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
}

} // namespace

double rateOf(const AVStream *stream)
{
    if (!stream)
        return 0.0;
    const double average = rateOf(stream->avg_frame_rate);
    if (stream->codecpar && stream->codecpar->codec_id == AV_CODEC_ID_GIF)
        return average;
    return std::max(average, rateOf(stream->r_frame_rate));
}

double lead(double rate)
{
    return share * (1.0 / usable(rate));
}

double lead(double previousPts, double pts, double rate)
{
    if (std::isnan(previousPts))
        return lead(rate);
    const double interval = pts - previousPts;
    // Negated so that a NaN interval also gives no lead.
    if (!(interval > 0))
        return 0.0;
    return share * std::min(interval, 1.0 / usable(rate));
}

double turnEnd(double pts, double nextPts, double rate)
{
    const double next = std::isnan(nextPts) ? pts + 1.0 / usable(rate) : nextPts;
    // At 25 fps with frames at 0 and 0.04 the lead is 0.018, so the turn ends at 0.022. An
    // infinite next time stays infinite, as its lead is finite.
    return std::max(pts, next - lead(pts, next, rate));
}

double turnStart(double previousPts, double pts, double rate)
{
    // Without this, turnEnd would cap the lead and begin the first frame only just before `pts`.
    if (previousPts == -std::numeric_limits<double>::infinity())
        return previousPts;
    return std::isnan(previousPts) ? pts - lead(rate) : turnEnd(previousPts, pts, rate);
}

bool after(double previousPts, double pts, double time, double rate)
{
    return turnStart(previousPts, pts, rate) > time;
}

bool shows(double previousPts, double pts, double nextPts, double time, double rate)
{
    return turnStart(previousPts, pts, rate) <= time && time < turnEnd(pts, nextPts, rate);
}

} // namespace FrameTiming
