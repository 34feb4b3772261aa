// KeyframeTimelineWidget: the mouse. A press starts one of three gestures
// (playhead from the ruler, key drag, rubber band); a move without a gesture
// shows the value of the key under the cursor. Only the key drag writes the
// model while it runs, always on the clip it started on, and only while that
// clip still holds what the drag last wrote there.

#include "timeline/KeyframeTimelineWidget.h"

#include "model/TimelineModel.h"
#include "timeline/KeyframeLanes.h"

#include <QMouseEvent>
#include <QStringList>
#include <QToolTip>

#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

constexpr int pressLaneReach = 13;
constexpr int keyReach = 6;
constexpr int snapPixels = 15;
constexpr int keyBoxHalf = 5;

} // namespace

bool KeyframeTimelineWidget::keyAt(const Clip &clip, QPoint pos, int laneReach, KeyRef &hit) const
{
    const int lanes = laneCount(&clip);
    for (int lane = 0; lane < lanes; ++lane) {
        const int y = laneCenter(clip, lane);
        if (y < 0 || std::abs(y - pos.y()) >= laneReach)
            continue;
        const AnimatableProperty *prop = propertyForLane(&clip, lane);
        if (!prop || !prop->animated)
            continue;
        // Only the keys within reach of the pointer, found by time.
        const auto last = prop->keyframes.upperBound(xToTime(pos.x() + keyReach));
        for (auto it = prop->keyframes.lowerBound(xToTime(pos.x() - keyReach)); it != last; ++it) {
            if (std::abs(timeToX(it.key()) - pos.x()) < keyReach) {
                hit = {lane, it.key()};
                return true;
            }
        }
    }
    return false;
}

double KeyframeTimelineWidget::playheadTarget(const Clip &clip, int x, Qt::KeyboardModifiers mods) const
{
    const double t = xToTime(x);
    const bool shift = mods & Qt::ShiftModifier;
    if (snapEnabled == shift)
        return t;
    return KeyframeEdits::snappedToKeys(clip, t, snapPixels / pixelsPerSecond);
}

void KeyframeTimelineWidget::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::OtherFocusReason);
    // A second button pressed during a gesture starts nothing: a key drag
    // would otherwise take the half-moved clip as its state before.
    if (draggingKeys || draggingPlayhead || rubberBandActive)
        return;
    const Clip *clip = targetClipPtr();
    if (!clip)
        return;
    const QPoint pos = event->position().toPoint();
    const bool shift = event->modifiers() & Qt::ShiftModifier;

    if (pos.y() <= rulerHeight) {
        draggingPlayhead = true;
        emit seekRequested(clip->start + xToTime(pos.x()), true);
        return;
    }

    KeyRef hit;
    if (keyAt(*clip, pos, pressLaneReach, hit)) {
        if (!shift && !selectedKeys.count(hit))
            selectedKeys.clear();
        selectedKeys.insert(hit);
        // One diamond of a shared row is every value of that row.
        selectedKeys = withRowMates(*clip, selectedKeys);
        dragStartTime = xToTime(pos.x());
        dragStartClip = *clip;
        dragWrittenClip = *clip;
        setDraggingKeys(true);
    } else {
        if (!shift)
            selectedKeys.clear();
        rubberBandActive = true;
        rubberBandStart = rubberBandEnd = pos;
    }
    update();
}

void KeyframeTimelineWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const Clip *clip = targetClipPtr();
    if (draggingPlayhead) {
        if (clip)
            emit seekRequested(clip->start + playheadTarget(*clip, pos.x(), event->modifiers()), true);
    } else if (rubberBandActive) {
        if (clip) {
            rubberBandEnd = pos;
            update();
        }
    } else if (draggingKeys) {
        // A drag addresses the clip it started on, shown or not.
        moveDraggedKeys(pos.x());
    } else if (clip) {
        showKeyTooltip(*clip, pos, event->globalPosition().toPoint());
    }
}

void KeyframeTimelineWidget::moveDraggedKeys(double x)
{
    Clip *clip = ownedDragClipPtr();
    if (!clip) {
        // Whatever changed the clip under the drag keeps its state.
        setDraggingKeys(false);
        update();
        return;
    }
    const double delta = xToTime(x) - dragStartTime;
    dragWrittenClip = KeyframeEdits::movedKeys(dragStartClip, selectedKeys, delta, uniformScale);
    *clip = dragWrittenClip;
    update();
}

void KeyframeTimelineWidget::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const Clip *clip = targetClipPtr();
    if (std::exchange(draggingPlayhead, false) && clip)
        emit seekRequested(clip->start + playheadTarget(*clip, pos.x(), event->modifiers()), false);
    if (std::exchange(rubberBandActive, false) && clip) {
        selectInRubberBand(*clip);
        update();
    }
    if (draggingKeys)
        endKeyDrag(pos.x());
}

void KeyframeTimelineWidget::endKeyDrag(double x)
{
    setDraggingKeys(false);
    Clip *clip = ownedDragClipPtr();
    if (!clip) {
        update();
        return;
    }
    const double delta = xToTime(x) - dragStartTime;
    *clip = KeyframeEdits::movedKeys(dragStartClip, selectedKeys, delta, uniformScale);
    reportEdit(*clip, dragStartClip);
    selectedKeys = KeyframeEdits::shiftedSelection(selectedKeys, delta, dragStartClip.duration);
    update();
}

void KeyframeTimelineWidget::cancelKeyDrag()
{
    setDraggingKeys(false);
    if (Clip *clip = ownedDragClipPtr())
        *clip = dragStartClip;
    update();
}

void KeyframeTimelineWidget::selectInRubberBand(const Clip &clip)
{
    const QRect band = QRect(rubberBandStart, rubberBandEnd).normalized();
    const int lanes = laneCount(&clip);
    for (int lane = 0; lane < lanes; ++lane) {
        const AnimatableProperty *prop = propertyForLane(&clip, lane);
        const int y = laneCenter(clip, lane);
        if (!prop || !prop->animated || y < 0)
            continue;
        for (auto it = prop->keyframes.cbegin(); it != prop->keyframes.cend(); ++it) {
            const int x = int(timeToX(it.key()));
            const QRect box(x - keyBoxHalf, y - keyBoxHalf, 2 * keyBoxHalf, 2 * keyBoxHalf);
            if (box.intersects(band))
                selectedKeys.insert({lane, it.key()});
        }
    }
}

void KeyframeTimelineWidget::showKeyTooltip(const Clip &clip, QPoint pos, QPoint globalPos)
{
    KeyRef hit;
    if (!keyAt(clip, pos, keyReach, hit)) {
        QToolTip::hideText();
        return;
    }
    // Every value the diamond stands for.
    QStringList lines;
    for (const auto &[lane, t] : withRowMates(clip, {hit})) {
        double value = propertyForLane(&clip, lane)->keyframes.value(t);
        if (lane == KeyframeLanes::opacityLane)
            value *= 100.0;
        lines << QStringLiteral("%1\nVal: %2").arg(laneName(&clip, lane)).arg(value, 0, 'f', 2);
    }
    QToolTip::showText(globalPos, lines.join(QLatin1Char('\n')), this);
}
