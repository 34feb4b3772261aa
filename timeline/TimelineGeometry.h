#pragma once

// The timeline's mapping between pixels, times and rows: a ruler on top, a
// column of track headers on the left, the video rows (highest track first)
// above the audio rows. A plain value built for each paint or event from the
// view state and the track counts; it knows nothing of clips.

#include <QString>

#include <vector>

// A row of the timeline: type 0 video, 1 audio.
struct TrackHit
{
    int type = 0;
    int index = -1;
    bool valid = false;
};

struct TimelineGeometry
{
    static constexpr int headerWidth = 120;
    // Half the width that the playhead's head (12 pixels) and line (2) cover, with a margin.
    static constexpr int playheadHalfWidth = 8;
    static constexpr int rulerHeight = 25;
    static constexpr int trackGap = 5;
    static constexpr int trackHeight = 60;
    static constexpr int handleHitRadius = 12;
    // A clip drawn narrower than this is its body alone: no fade handles,
    // level line or edge zones are drawn on it or hit on it, so a press
    // anywhere on it grabs the clip (with its selection) to move it.
    static constexpr int minDetailWidth = 3;

    double pixelsPerSecond = 50.0;
    double scrollX = 0.0;
    double scrollY = 0.0;
    int videoTrackCount = 0;
    int audioTrackCount = 0;

    // Integer conversions truncate toward zero.
    int timeToX(double t) const { return headerWidth + int(t * pixelsPerSecond - scrollX); }
    double xToTime(int x) const { return (x - headerWidth + scrollX) / pixelsPerSecond; }
    int spanWidth(double seconds) const { return int(pixelsPerSecond * seconds); }

    int videoTop() const { return int(rulerHeight + trackGap - scrollY); }
    int audioTop() const { return int(rulerHeight + videoTrackCount * trackHeight + 2 * trackGap - scrollY); }
    int trackCount(int type) const { return type == 0 ? videoTrackCount : audioTrackCount; }
    bool rowExists(int type, int index) const { return index >= 0 && index < trackCount(type); }
    // The top of a row, whether or not the track exists.
    int rowTop(int type, int index) const;
    // The height every row needs, unscrolled: the ruler, the video and the
    // audio blocks with their gaps, and a gap below the last row.
    int contentHeight() const
    {
        return rulerHeight + 3 * trackGap + (videoTrackCount + audioTrackCount) * trackHeight;
    }

    // The row under a widget y; the ruler, the gaps and the space below the
    // last audio row belong to none.
    TrackHit trackAtY(int y) const;

    // The track a moved clip of this kind lands on for a cursor y, clamped to
    // the tracks of that kind (-1 when the kind has none).
    int moveTargetTrack(int type, int y) const;

    // Zoom levels 1..200 run from 0.1 to 2500 pixels per second, each step a
    // constant factor; levels outside are clamped.
    static double pixelsPerSecondForLevel(int level);
};

// One tick of the time ruler.
struct RulerTick
{
    double time = 0.0;
    bool major = false;
    bool labelled = false;
};

// Seconds between ruler ticks at a scale.
double rulerSpacing(double pixelsPerSecond);
// The ticks from the scroll position to the right edge of a view this wide.
std::vector<RulerTick> rulerTicks(double pixelsPerSecond, double scrollX, int viewWidth);
// "m:ss" below an hour, "h:mm" with an "h" and an "m" above.
QString rulerLabel(double time);
