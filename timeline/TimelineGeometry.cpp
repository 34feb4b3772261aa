/*
 * Converts between widget pixels, rows and ruler times by plain arithmetic on the view values held
 * in the struct. Hit testing and drag targeting invert the layout that rowTop defines, so a change
 * to the row order or gaps must be made in all three. The ruler functions take scale and scroll as
 * arguments instead.
 */
#include "timeline/TimelineGeometry.h"

#include <algorithm>
#include <cmath>

int TimelineGeometry::rowTop(int type, int index) const
{
    // Video index 0 is the lowest row: with three tracks, index 2 sits at videoTop() and index 0
    // lies 120 pixels below it.
    if (type == 0)
        return videoTop() + (videoTrackCount - 1 - index) * trackHeight;
    return audioTop() + index * trackHeight;
}

TrackHit TimelineGeometry::trackAtY(int y) const
{
    TrackHit hit;
    if (y <= rulerHeight)
        return hit;
    // The ruler does not scroll, so it is tested on the raw y first; from here on y is in
    // unscrolled content pixels.
    const int yy = int(y + scrollY);
    const int vTop = rulerHeight + trackGap;
    const int aTop = rulerHeight + 2 * trackGap + videoTrackCount * trackHeight;
    if (yy >= vTop && yy < vTop + videoTrackCount * trackHeight) {
        // With three video tracks, yy 95 is 65 pixels into the block, row 1 from the top, hence
        // index 3 - 1 - 1 = 1.
        const int index = videoTrackCount - (yy - vTop) / trackHeight - 1;
        if (index >= 0 && index < videoTrackCount)
            return {0, index, true};
    } else if (yy >= aTop && yy < aTop + audioTrackCount * trackHeight) {
        const int index = (yy - aTop) / trackHeight;
        if (index >= 0 && index < audioTrackCount)
            return {1, index, true};
    }
    return hit;
}

int TimelineGeometry::moveTargetTrack(int type, int y) const
{
    const int count = trackCount(type);
    if (count <= 0)
        return -1;
    int target;
    // Floor keeps positions above the block negative: 10 pixels above the video rows gives row -1,
    // so target equals count and is clamped to the top track.
    if (type == 0)
        target = count - int(std::floor(double(y - videoTop()) / trackHeight)) - 1;
    else
        target = int(std::floor(double(y - audioTop()) / trackHeight));
    return std::clamp(target, 0, count - 1);
}

double TimelineGeometry::pixelsPerSecondForLevel(int level)
{
    level = std::clamp(level, 1, 200);
    // Level 1 gives 0.1 and level 200 gives 0.1 * 25000 = 2500; one level is a factor of about
    // 1.052.
    return 0.1 * std::pow(25000.0, (level - 1) / 199.0);
}

double rulerSpacing(double p)
{
    if (p < 0.2)
        return 900.0;
    if (p < 1.0)
        return 300.0;
    if (p < 5.0)
        return 60.0;
    if (p < 20.0)
        return 10.0;
    if (p < 50.0)
        return 5.0;
    return 1.0;
}

std::vector<RulerTick> rulerTicks(double p, double scrollX, int viewWidth)
{
    std::vector<RulerTick> ticks;
    const double s = rulerSpacing(p);
    const double last = (viewWidth + scrollX) / p;
    // Starts at the multiple of the spacing at or before the left edge: at scale 10 and scroll 330
    // the edge is 33 s and the first tick 30 s.
    for (double t = std::floor(scrollX / p / s) * s; last > t; t += s) {
        RulerTick tick;
        tick.time = t;
        // Minor ticks arise only at the 1 s spacing, where each fifth second is major.
        tick.major = s >= 60.0 || std::abs(std::fmod(t, 5.0)) < 0.001;
        tick.labelled = tick.major || p < 20.0;
        ticks.push_back(tick);
    }
    return ticks;
}

QString rulerLabel(double time)
{
    const int n = int(time);
    const int h = n / 3600;
    const int m = (n % 3600) / 60;
    const QLatin1Char zero('0');
    if (h < 1)
        return QStringLiteral("%1:%2").arg(m).arg(n % 60, 2, 10, zero);
    return QStringLiteral("%1h %2m").arg(h).arg(m, 2, 10, zero);
}
