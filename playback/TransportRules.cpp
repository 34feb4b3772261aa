/*
 * Turns transport input into timeline seconds: a step adds its offset, rounds to the nearest frame
 * and clamps, all at the rate from stepRate, which the label counts with too.
 */
#include "playback/TransportRules.h"

#include "model/TimelineModel.h"

#include <algorithm>
#include <cmath>

namespace TransportRules {

double clampSeek(double time, double duration)
{
    return std::clamp(time, 0.0, duration + 1.0);
}

double stepRate(double fps)
{
    return fps < 1 ? 30.0 : fps;
}

namespace {

double onGrid(double time, double f, double duration)
{
    // At 30 fps a step from 1.01 s reaches frame 31.3 and lands on frame 31; the clamp comes last,
    // so an end between frames stays as it is.
    return clampSeek(std::round(time * f) / f, duration);
}

} // namespace

double frameStep(double playhead, int direction, double fps, double duration)
{
    const double f = stepRate(fps);
    return onGrid(playhead + direction / f, f, duration);
}

double arrowStep(double playhead, int direction, bool isRepeat, double fps, double duration)
{
    const double f = stepRate(fps);
    double step = 1.0 / f;
    if (isRepeat)
        step *= direction < 0 ? 4 : 2;
    return onGrid(playhead + direction * step, f, duration);
}

bool rewindsBeforePlay(double playhead, double duration)
{
    return playhead >= duration - 0.05;
}

QString timecode(double playhead, double fps)
{
    const double f = stepRate(fps);
    // Whole frames are counted first, then split by the rounded rate: at 29.97 fps, 60 s is frame
    // 1798 and reads 00:59.28.
    const long long n = std::llround(f * playhead);
    const long long F = std::max(1LL, std::llround(f));
    const long long s = n / F;
    const auto two = [](long long v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1:%2.%3").arg(two(s / 60), two(s % 60), two(n % F));
}

std::optional<double> keyframeJump(const TimelineModel &model, double playhead, bool forward)
{
    std::optional<double> best;
    for (const Clip &clip : model.clips) {
        if (!clip.selected)
            continue;
        for (double key : clip.keyframeTimes()) {
            const double t = clip.start + key;
            // The margin keeps a playhead resting on a key from finding that key again.
            if (forward && t > playhead + 0.001 && (!best || t < *best))
                best = t;
            if (!forward && t < playhead - 0.001 && (!best || t > *best))
                best = t;
        }
    }
    return best;
}

} // namespace TransportRules
