// KeyframeTimelineWidget: state, targets, lane helpers, zoom and scroll.

#include "timeline/KeyframeTimelineWidget.h"

#include "model/TimelineModel.h"
#include "timeline/KeyframeLanes.h"

#include <QKeyEvent>
#include <QWheelEvent>

#include <algorithm>
#include <vector>

namespace {

// The lower bound also keeps the zoom, which wheelEvent divides by, away from zero.
constexpr double minZoom = 5.0;
constexpr double maxZoom = 1000.0;
// An ordinary wheel notch reports 120 units and so changes the zoom by 6 pixels per second.
constexpr double zoomPerWheelUnit = 0.05;

} // namespace

KeyframeTimelineWidget::KeyframeTimelineWidget(QWidget *parent) : QWidget(parent)
{
    setMinimumWidth(200);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
}

void KeyframeTimelineWidget::setModel(TimelineModel *newModel)
{
    model = newModel;
    update();
}

void KeyframeTimelineWidget::setTargetClip(int clipId)
{
    // The drag is cancelled while the old target is still set. Choosing the dragged clip again
    // lets the drag go on, though the selection is cleared in both cases.
    if (draggingKeys && clipId != dragStartClip.id)
        cancelKeyDrag();
    targetClipId = clipId;
    selectedKeys.clear();
    update();
}

void KeyframeTimelineWidget::setPlayheadTime(double t)
{
    playheadTime = t;
    update();
}

void KeyframeTimelineWidget::setUniformScale(bool on)
{
    uniformScale = on;
}

int KeyframeTimelineWidget::laneCount(const Clip *clip)
{
    return KeyframeLanes::count(clip);
}

AnimatableProperty *KeyframeTimelineWidget::propertyForLane(Clip *clip, int lane)
{
    return KeyframeLanes::property(clip, lane);
}

const AnimatableProperty *KeyframeTimelineWidget::propertyForLane(const Clip *clip, int lane)
{
    return KeyframeLanes::property(clip, lane);
}

QString KeyframeTimelineWidget::laneName(const Clip *clip, int lane)
{
    return KeyframeLanes::name(clip, lane);
}

int KeyframeTimelineWidget::laneY(const Clip *clip, int lane)
{
    return KeyframeLanes::centerY(clip, lane);
}

int KeyframeTimelineWidget::laneCenter(const Clip &clip, int lane) const
{
    // A laneCenters function, when set, replaces the standard layout; withRowMates takes a
    // negative result from it as a lane without a row.
    return laneCenters ? laneCenters(clip, lane) : laneY(&clip, lane);
}

// Lanes with the same centre count as one row, and a selected key brings along the keys of its row
// at exactly the same time. If lanes 2 and 3 both lie at 120, a key at 1.5 in lane 2 adds the one
// at 1.5 in lane 3, provided that lane is animated.
KeyframeTimelineWidget::KeySelection KeyframeTimelineWidget::withRowMates(const Clip &clip,
                                                                         const KeySelection &keys) const
{
    if (keys.empty())
        return keys;
    const int lanes = laneCount(&clip);
    std::vector<int> centres(std::size_t(lanes), -1);
    for (int lane = 0; lane < lanes; ++lane)
        centres[std::size_t(lane)] = laneCenter(clip, lane);
    // Mates go into a copy, so the loop runs over the given keys only. One pass is enough, because
    // a mate's own mates share the same centre.
    KeySelection all = keys;
    for (const auto &[lane, t] : keys) {
        if (lane < 0 || lane >= lanes || centres[std::size_t(lane)] < 0)
            continue;
        for (int mate = 0; mate < lanes; ++mate) {
            if (mate == lane || centres[std::size_t(mate)] != centres[std::size_t(lane)])
                continue;
            const AnimatableProperty *prop = propertyForLane(&clip, mate);
            if (prop && prop->animated && prop->keyframes.contains(t))
                all.insert({mate, t});
        }
    }
    return all;
}

Clip *KeyframeTimelineWidget::targetClipPtr() const
{
    if (!model || targetClipId < 0)
        return nullptr;
    // Looked up by id on each call, so no pointer is held while the model's clips may change.
    return model->clipById(targetClipId);
}

Clip *KeyframeTimelineWidget::dragClipPtr() const
{
    // Goes by the clip the drag began on, whatever the current target is.
    return model ? model->clipById(dragStartClip.id) : nullptr;
}

Clip *KeyframeTimelineWidget::ownedDragClipPtr()
{
    Clip *clip = dragClipPtr();
    if (!clip)
        return nullptr;
    // A thumbnail that the background worker drops into the clip is no edit.
    dragWrittenClip.thumbnail = clip->thumbnail;
    dragWrittenClip.thumbnailLoaded = clip->thumbnailLoaded;
    // The clip is handed out only while it still equals what the drag last wrote; after a change
    // from elsewhere the result is null, so the drag does not overwrite it.
    return *clip == dragWrittenClip ? clip : nullptr;
}

void KeyframeTimelineWidget::setDraggingKeys(bool on)
{
    if (draggingKeys == on)
        return;
    // Set before the signal, so a slot that reads the flag sees the new state.
    draggingKeys = on;
    emit dragInProgressChanged(on);
}

void KeyframeTimelineWidget::wheelEvent(QWheelEvent *event)
{
    const QPoint angle = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        const double x = event->position().x();
        const double oldZoom = pixelsPerSecond;
        pixelsPerSecond = std::clamp(pixelsPerSecond + zoomPerWheelUnit * angle.y(), minZoom, maxZoom);
        // Keeps the time under the cursor in place: at x 100, scroll 0 and zoom 50 that is 2
        // seconds, and after zooming to 56 the scroll becomes 112 - 100 = 12. At a zoom limit the
        // scroll stays as it was.
        scrollOffset = (x + scrollOffset) / oldZoom * pixelsPerSecond - x;
    } else {
        scrollOffset -= angle.x() != 0 ? angle.x() : angle.y();
    }
    // Applies to zooming and scrolling alike, and allows up to half a widget width of empty space
    // before time 0.
    scrollOffset = std::max(scrollOffset, -width() / 2.0);
    event->accept();
    update();
}

void KeyframeTimelineWidget::keyPressEvent(QKeyEvent *event)
{
    QWidget::keyPressEvent(event);
}
