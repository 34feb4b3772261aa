// KeyframeTimelineWidget: painting of the ruler, the lanes, the keys, the
// rubber band and the playhead.

#include "timeline/KeyframeTimelineWidget.h"

#include "timeline/KeyframeLanes.h"

#include <QPainter>
#include <QPaintEvent>
#include <QPolygonF>

#include <cmath>

namespace {

const QColor background(0x1e, 0x1e, 0x1e);
const QColor rulerBackground(0x11, 0x11, 0x11);
const QColor rulerText(0x77, 0x77, 0x77);
const QColor clipSpan(0x2a, 0x2a, 0x2a);
const QColor separator(0x33, 0x33, 0x33);
const QColor keyColour(0x2a, 0x82, 0xda);
const QColor playheadColour(0xff, 0x33, 0x33);
constexpr int diamondRadius = 5;
constexpr int offscreenMargin = 10;

double tickStep(double pixelsPerSecond)
{
    if (pixelsPerSecond < 20)
        return 5.0;
    // Tested before the 150 case, because a zoom of 400 passes both: ticks 0.1 s apart then stand
    // 40 pixels from each other, where 0.5 s would leave 200 between them.
    if (pixelsPerSecond > 300)
        return 0.1;
    if (pixelsPerSecond > 150)
        return 0.5;
    return 1.0;
}

} // namespace

void KeyframeTimelineWidget::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(rect(), background);
    p.fillRect(0, 0, width(), rulerHeight, rulerBackground);
    paintRuler(p);

    const Clip *clip = targetClipPtr();
    if (!clip)
        return;

    const int lanes = laneCount(clip);
    if (!laneCenters) {
        // Grows only: the minimum height is raised when the last lane's centre plus 30 does not
        // fit, and a later clip with fewer lanes leaves it as it is. Once the height suffices, the
        // test stops further resizing from inside a paint.
        const int wanted = laneY(clip, lanes - 1) + 30;
        if (height() < wanted)
            setMinimumHeight(std::max(minimumHeight(), wanted));
    }

    // Clip-local time 0 lies at x = -scrollOffset, so the span slides left as the view scrolls
    // right.
    p.fillRect(QRectF(-scrollOffset, rulerHeight, clip->duration * pixelsPerSecond, height() - rulerHeight),
               clipSpan);

    // A line above every shown lane and one below the lowest.
    p.setPen(QPen(separator, 1));
    const int halfRow = KeyframeLanes::rowHeight / 2;
    // Holds the centre of the row just below the last one, so that subtracting half a row gives
    // the closing line. Host-placed centres may come in any order or all be negative, hence the
    // search for the largest, with -1 meaning that no lane is shown.
    int lowest = laneCenters ? -1 : laneY(clip, lanes);
    for (int i = 0; i < lanes; ++i) {
        const int y = laneCenter(*clip, i);
        if (y < 0)
            continue;
        p.drawLine(0, y - halfRow, width(), y - halfRow);
        if (laneCenters)
            lowest = std::max(lowest, y + 2 * halfRow);
    }
    if (lowest >= 0)
        p.drawLine(0, lowest - halfRow, width(), lowest - halfRow);

    // Only the lanes the paint reaches: in a scroll area most are out of view.
    const QRect area = event->rect();
    // Switched on only after the separators, which are drawn without smoothing; the diamonds'
    // slanted edges need it.
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < lanes; ++i) {
        const int y = laneCenter(*clip, i);
        if (y < 0 || y + diamondRadius < area.top() || y - diamondRadius > area.bottom())
            continue;
        if (const AnimatableProperty *prop = propertyForLane(clip, i))
            drawKeyframeDiamond(p, *clip, *prop, i);
    }

    if (rubberBandActive) {
        p.setPen(QPen(keyColour, 1));
        p.setBrush(QColor(42, 130, 218, 50));
        p.drawRect(QRect(rubberBandStart, rubberBandEnd).normalized());
    }
    paintPlayhead(p, *clip);
}

void KeyframeTimelineWidget::paintRuler(QPainter &p)
{
    p.setPen(rulerText);
    QFont font(QStringLiteral("Consolas"));
    font.setPointSize(8);
    p.setFont(font);
    const double step = tickStep(pixelsPerSecond);
    const double last = (width() + scrollOffset) / pixelsPerSecond;
    // Index of the last tick at or before the left edge. With 50 pixels per second, a scroll of
    // 130 and a step of 1 s, the edge is at 2.6 s, so ticks start at 2 s, x = -30, and a label
    // that begins off-screen can still reach into view.
    const double first = std::floor(scrollOffset / pixelsPerSecond / step);
    for (int i = 0;; ++i) {
        // Multiplied afresh for each tick, so the rounding error of a 0.1 s step does not add up
        // along the ruler.
        const double t = (first + i) * step;
        if (t > last)
            break;
        if (t < 0)
            continue;
        const int x = int(timeToX(t));
        p.drawLine(x, rulerHeight - 5, x, rulerHeight);
        p.drawText(x + 2, rulerHeight - 2, QString::number(t, 'f', 1) + QLatin1Char('s'));
    }
}

void KeyframeTimelineWidget::paintPlayhead(QPainter &p, const Clip &clip)
{
    // The playhead is kept in global time, while the axis counts from the clip's start.
    const double x = timeToX(playheadTime - clip.start);
    if (x < -offscreenMargin || x > width() + offscreenMargin)
        return;
    p.setPen(QPen(playheadColour, 2));
    p.drawLine(QPointF(x, 0), QPointF(x, height()));
    p.setPen(Qt::NoPen);
    p.setBrush(playheadColour);
    const QPolygonF head{{x - 5, 0}, {x + 5, 0}, {x + 5, 8}, {x, 13}, {x - 5, 8}};
    p.drawPolygon(head);
}

void KeyframeTimelineWidget::drawKeyframeDiamond(QPainter &p, const Clip &clip, const AnimatableProperty &property,
                                                 int lane) const
{
    if (!property.animated)
        return;
    const double y = laneCenter(clip, lane);
    if (y < 0)
        return;
    p.setPen(Qt::NoPen);
    // The keys within the width, found by time: the rest are never looked at.
    const auto last = property.keyframes.upperBound(xToTime(width() + offscreenMargin));
    // The margin of 10 pixels exceeds the diamond's radius of 5, so a key whose centre is just
    // outside the widget still paints the part that shows.
    for (auto it = property.keyframes.lowerBound(xToTime(-offscreenMargin)); it != last; ++it) {
        const double x = timeToX(it.key());
        p.setBrush(selectedKeys.count({lane, it.key()}) ? QColor(Qt::white) : keyColour);
        const QPolygonF diamond{{x, y - diamondRadius}, {x + diamondRadius, y}, {x, y + diamondRadius},
                                {x - diamondRadius, y}};
        p.drawPolygon(diamond);
    }
}
