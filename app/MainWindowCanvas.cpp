// Editing one clip directly on the preview: the preview's event filter, the
// handle hit tests and the drags that move, scale and rotate the clip, place
// its anchor, pin and round its corners, move the tracker point and shape
// its masks. Each gesture becomes one undo step on release.

#include "app/MainWindow.h"

#include "app/CanvasGeometry.h"
#include "inspector/PropertyEdits.h"
#include "model/ClipStateCommands.h"
#include "preview/VideoWidget.h"
#include "timeline/TimelineWidget.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

namespace {

double degreesOf(double radians)
{
    return radians * 180.0 / M_PI;
}

// Nearest multiple of 45, halves going away from zero: 60 gives 45, 70 gives 90, -22.5 gives -45.
double snapTo45(double degrees)
{
    return std::round(degrees / 45.0) * 45.0;
}

// Quarter steps for scales: never 0.
double quarterStep(double v)
{
    // 1.3 becomes 5.2, rounds to 5 and gives 1.25. A value such as 0.1 rounds to 0, which would
    // collapse the clip, so it becomes a quarter of the same sign.
    const double r = std::round(4.0 * v) / 4.0;
    if (std::abs(r) < 0.1)
        return v < 0.0 ? -0.25 : 0.25;
    return r;
}

// A divisor with its magnitude raised to `floor`; the sign kept, 0 positive.
double floored(double v, double floor)
{
    return v < 0.0 ? std::min(v, -floor) : std::max(v, floor);
}

// Radians from -pi to pi. With y growing downwards, a growing angle turns clockwise on screen.
double angleFrom(QPointF centre, QPointF point)
{
    return std::atan2(point.y() - centre.y(), point.x() - centre.x());
}

// The hit tests pass widget pixels, so a handle keeps the same grab size whatever the preview's
// zoom. A point exactly at the distance counts.
bool near(QPointF a, QPointF b, double distance)
{
    return lengthOf(a - b) <= distance;
}

const QCursor &rotateCursor()
{
    // Drawn on the first call and then reused. A namespace-level object would not do, because a
    // QPixmap needs the running GUI application.
    static const QCursor cursor = [] {
        QPixmap picture(32, 32);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Qt::white, 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const QRectF circle(4, 4, 24, 24);
        // Qt counts arc angles in sixteenths of a degree: two quarter arcs, one starting at 45
        // degrees and one at 225.
        painter.drawArc(circle, 45 * 16, 90 * 16);
        painter.drawArc(circle, 225 * 16, 90 * 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawPolygon(QPolygonF({QPointF(28, 16), QPointF(23, 11), QPointF(33, 11)}));
        painter.drawPolygon(QPolygonF({QPointF(4, 16), QPointF(-1, 21), QPointF(9, 21)}));
        // The painter must let go of the pixmap before the cursor is made from it.
        painter.end();
        // The hot spot is the centre of the 32 by 32 picture.
        return QCursor(picture, 16, 16);
    }();
    return cursor;
}

// Shared by clip and mask handles, since both hit tests use the same codes. The shape depends on
// the code alone, not on how far the clip is turned; radius handles (13 to 16) keep the arrow.
QCursor cursorForHandle(int code)
{
    switch (code) {
    case 1:
    case 2:
    case 8:
        return Qt::SizeAllCursor;
    case 3:
    case 6:
        return Qt::SizeFDiagCursor;
    case 4:
    case 5:
        return Qt::SizeBDiagCursor;
    case 7:
        return rotateCursor();
    default:
        return Qt::ArrowCursor;
    }
}

// Handle codes of the corners and radius handles, in the order the hit tests try them.
constexpr CanvasGeometry::Corner cornerTestOrder[] = {CanvasGeometry::TopLeft, CanvasGeometry::TopRight,
                                                      CanvasGeometry::BottomRight, CanvasGeometry::BottomLeft};

} // namespace

QPointF MainWindow::widgetToCanvas(double x, double y) const
{
    return videoWidget->widgetToCanvas(QPointF(x, y));
}

QPointF MainWindow::canvasToWidget(double x, double y) const
{
    return videoWidget->canvasToWidget(QPointF(x, y));
}

QPointF MainWindow::toWidget(QPointF canvasPoint) const
{
    return videoWidget->canvasToWidget(canvasPoint);
}

void MainWindow::setValueOrKeyframe(AnimatableProperty &property, double t, double value)
{
    PropertyEdits::writeValueAt(property, t, value);
}

// A playhead at 12.5 on a clip starting at 10 gives 2.5. Nothing is clamped, so the result is
// negative before the clip begins.
double MainWindow::clipLocalTime(const Clip &clip) const
{
    return playhead - clip.start;
}

// Returns the code of what lies under the pointer, the first match winning: 8 tracker point, 1
// anchor, 7 rotate, 3 to 6 corners, 13 to 16 corner radii, 2 the clip's body, 0 nothing. Small
// handles come before the body because they can lie inside it. dragClipHandle and cursorForHandle
// switch on these codes, so a change here has to be made there too.
int MainWindow::hitTestClipHandles(QPoint position, const Clip &clip) const
{
    const QPointF p(position);
    const CanvasGeometry g(clip, model.settings, clipLocalTime(clip));
    if (manualTrackingEnabled && clip.tracker.enabled && canvasEditMaskIndex == -1
        && near(p, toWidget(g.trackerPoint()), 25))
        return 8;
    if (near(p, toWidget(g.anchor(anchorX, anchorY)), 15))
        return 1;
    if (near(p, toWidget(g.rotateHandle()), 10))
        return 7;
    // Corners are tested where the corner pin has put them, so the handles and the body outline
    // follow the distorted picture.
    const CanvasGeometry::Corners pinned = g.pinnedCorners();
    for (CanvasGeometry::Corner corner : cornerTestOrder) {
        if (near(p, toWidget(pinned[corner]), 10))
            return 3 + corner;
    }
    for (CanvasGeometry::Corner corner : cornerTestOrder) {
        if (near(p, toWidget(g.radiusHandle(corner)), 10))
            return 13 + corner;
    }
    // Each corner has an outer ring that rotates: 8 pixels away was caught above as a corner, 20
    // pixels away returns 7 here. The corners are visited going round the outline; joining them
    // row by row would give a crossed polygon and a wrong inside test.
    QPolygonF box;
    for (CanvasGeometry::Corner corner : cornerTestOrder) {
        if (near(p, toWidget(pinned[corner]), 30))
            return 7;
        box << toWidget(pinned[corner]);
    }
    return box.containsPoint(p, Qt::OddEvenFill) ? 2 : 0;
}

// Uses the clip codes for the parts a mask has: 7 rotate, 3 to 6 corners, 2 body. An index outside
// the list gives 0.
int MainWindow::hitTestMaskHandles(QPoint position, const Clip &clip, int maskIndex) const
{
    if (maskIndex < 0 || maskIndex >= clip.masks.size())
        return 0;
    const QPointF p(position);
    const CanvasGeometry g(clip, model.settings, clipLocalTime(clip));
    const CanvasGeometry::MaskPlace mask = g.mask(clip.masks[maskIndex]);
    if (near(p, toWidget(mask.rotateHandle), 15))
        return 7;
    // The corner zone is 15 pixels here, against 10 for a clip, and again a 30 pixel ring around
    // it rotates.
    for (CanvasGeometry::Corner corner : cornerTestOrder) {
        if (near(p, toWidget(mask.corners[corner]), 15))
            return 3 + corner;
    }
    QPolygonF box;
    for (CanvasGeometry::Corner corner : cornerTestOrder) {
        if (near(p, toWidget(mask.corners[corner]), 30))
            return 7;
        box << toWidget(mask.corners[corner]);
    }
    return box.containsPoint(p, Qt::OddEvenFill) ? 2 : 0;
}

// These stand in for the clip's handles when handlesFitInPreview says no. In a preview of 800 by
// 600, button 1 (rotate) is a circle of radius 20 around (400, 50), and button 2 (scale) is the
// square from (725, 525) to (775, 575).
int MainWindow::hitTestOverlayButtons(QPoint position) const
{
    const int w = videoWidget->width(), h = videoWidget->height();
    if (near(QPointF(position), QPointF(w / 2.0, 50.0), 20))
        return 1;
    if (position.x() >= w - 75 && position.x() <= w - 25 && position.y() >= h - 75 && position.y() <= h - 25)
        return 2;
    return 0;
}

// False as soon as one corner, shifted by the tracker offset, comes within 20 pixels of the
// preview's edge or leaves it. canvasPress and canvasMove both ask this, so that the cursor
// announces what a press would grab.
bool MainWindow::handlesFitInPreview(const Clip &clip) const
{
    const double t = clipLocalTime(clip);
    const CanvasGeometry g(clip, model.settings, t);
    const QPointF shift(clip.tracker.offsetX.valueAt(t), clip.tracker.offsetY.valueAt(t));
    const double w = videoWidget->width(), h = videoWidget->height();
    for (const QPointF &corner : g.boxCorners()) {
        const QPointF p = toWidget(corner + shift);
        if (p.x() < 20 || p.x() > w - 20 || p.y() < 20 || p.y() > h - 20)
            return false;
    }
    return true;
}

void MainWindow::onMaskSelected(int maskIndex)
{
    if (!canvasEditMode)
        return;
    // Stored without a range check; the press, move and hit test code compares it with the mask
    // count before indexing. -1 stands for the clip itself.
    canvasEditMaskIndex = maskIndex;
    videoWidget->update();
}

void MainWindow::startCanvasEditing(const Clip &clip)
{
    canvasEditMode = true;
    canvasEditClipId = clip.id;
    canvasEditMaskIndex = -1;
    // Zero puts the anchor on the clip's centre. It is an offset in the clip's own unscaled units,
    // so it stays on the same spot of the picture when the clip is scaled.
    anchorX = anchorY = 0.0;
    dragStartClip = clip;
}

// Returning true keeps the event from the preview widget, returning false lets it through. The
// canvas handlers follow the same convention.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != videoWidget)
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A press with any button moves the keyboard focus to the timeline.
        timelineWidget->setFocus();
        if (mouse->button() != Qt::LeftButton)
            return false;
        // Qt sends the second press of a double click as this event instead of a normal press, so
        // canvasPress does not run for it and no drag starts.
        if (event->type() == QEvent::MouseButtonDblClick)
            return canvasDoubleClick();
        return canvasEditMode && canvasPress(mouse);
    }
    case QEvent::MouseMove:
        return canvasMove(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease:
        return canvasRelease();
    default:
        return QMainWindow::eventFilter(watched, event);
    }
}

// The first double click starts editing the first selected clip of track type 0; further ones on
// the same clip step through its masks. The event is consumed even when no such clip is selected.
bool MainWindow::canvasDoubleClick()
{
    const auto first = std::find_if(model.clips.cbegin(), model.clips.cend(),
                                    [](const Clip &c) { return c.selected && c.trackType == 0; });
    if (first == model.clips.cend())
        return true;
    if (canvasEditMode && first->id == canvasEditClipId) {
        const int next = canvasEditMaskIndex + 1;
        // With two masks the index runs -1, 0, 1 and back to -1, the clip itself.
        canvasEditMaskIndex = (first->masks.isEmpty() || next >= first->masks.size()) ? -1 : next;
        dragStartClip = *first;
    } else {
        startCanvasEditing(*first);
    }
    videoWidget->update();
    return true;
}

// Decides what the gesture drags and records the values it starts from. Later moves rely on these:
// canvasMove reads activeHandle and overlayButton, rotations and the overlay buttons measure from
// the press values, and canvasRelease compares with dragStartClip.
bool MainWindow::canvasPress(QMouseEvent *event)
{
    pressPos = lastDragPos = event->position().toPoint();
    const Clip *clip = model.clipById(canvasEditClipId);
    if (!clip)
        return true;
    // Copied before the first move changes the model, as this is the state that undo returns to.
    dragStartClip = *clip;
    activeHandle = overlayButton = 0;
    const double t = clipLocalTime(*clip);
    const CanvasGeometry g(*clip, model.settings, t);

    if (canvasEditMaskIndex >= 0 && canvasEditMaskIndex < clip->masks.size()) {
        const ClipMask &mask = clip->masks[canvasEditMaskIndex];
        pressMaskRotation = mask.rotation.valueAt(t);
        activeHandle = hitTestMaskHandles(pressPos, *clip, canvasEditMaskIndex);
        // Taken in widget coordinates, as dragMask does for the current angle; the difference of
        // the two is the turn.
        pressAngle = angleFrom(toWidget(g.mask(mask).centre), QPointF(pressPos));
        freezeFrameForGesture(clip->id);
        return true;
    }
    pressRotation = clip->rotation.valueAt(t);
    pressScaleX = clip->scaleX.valueAt(t);
    pressScaleY = clip->scaleY.valueAt(t);
    // When the handles do not fit, the overlay buttons come first, and of the clip's own handles
    // just the body (2) and the tracker point (8) stay usable.
    if (handlesFitInPreview(*clip)) {
        activeHandle = hitTestClipHandles(pressPos, *clip);
    } else {
        overlayButton = hitTestOverlayButtons(pressPos);
        if (overlayButton == 0) {
            const int code = hitTestClipHandles(pressPos, *clip);
            activeHandle = (code == 2 || code == 8) ? code : 0;
        }
    }
    // The canvas point that has to stay still while the clip is rotated or scaled. It includes the
    // tracker offset, which keepAnchor takes off again.
    const QPointF anchor = g.anchor(anchorX, anchorY)
                           + QPointF(clip->tracker.offsetX.valueAt(t), clip->tracker.offsetY.valueAt(t));
    anchorCanvasX = anchor.x();
    anchorCanvasY = anchor.y();
    pressAngle = angleFrom(toWidget(anchor), QPointF(pressPos));
    // Has to follow the hit tests, because it freezes a frame only when one of them found
    // something.
    freezeFrameForGesture(clip->id);
    return true;
}

void MainWindow::freezeFrameForGesture(int clipId)
{
    // The render loop shows this frame of the clip until the release.
    const auto shown = currentFrames.find(clipId);
    if ((activeHandle != 0 || overlayButton != 0) && shown != currentFrames.end())
        frozenDragFrame = shown->second;
}

// With no button down this just sets the cursor and lets the event pass. During a drag it changes
// the clip in the model directly, without an undo step; canvasRelease records the whole gesture.
bool MainWindow::canvasMove(QMouseEvent *event)
{
    if (!canvasEditMode)
        return false;
    Clip *clip = model.clipById(canvasEditClipId);
    if (!clip)
        return false;
    const QPoint position = event->position().toPoint();
    if (event->buttons() == Qt::NoButton) {
        int code = 0;
        if (canvasEditMaskIndex >= 0 && canvasEditMaskIndex < clip->masks.size())
            code = hitTestMaskHandles(position, *clip, canvasEditMaskIndex);
        else if (handlesFitInPreview(*clip))
            code = hitTestClipHandles(position, *clip);
        else
            code = std::array<int, 3>{0, 7, 3}[size_t(hitTestOverlayButtons(position))];
        // Overlay button 1 borrows the rotate cursor of code 7, button 2 the diagonal cursor of
        // code 3.
        videoWidget->setCursor(cursorForHandle(code));
        return false;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    bool handled = false;
    // At most one of the two is set, since canvasPress tries the handles only when no overlay
    // button was hit.
    if (overlayButton != 0) {
        dragOverlayButton(*clip, position, shift);
        handled = true;
    } else if (activeHandle != 0) {
        if (canvasEditMaskIndex >= 0 && canvasEditMaskIndex < clip->masks.size())
            dragMask(*clip, position, shift);
        else
            dragClipHandle(*clip, position, shift, event->modifiers() & Qt::ControlModifier);
        // Most handle drags add the step since the last move to the current value, so the start of
        // the step must advance. Otherwise moves to 5 and then 10 pixels would add up to 15.
        // Overlay buttons measure from the press and don't need it.
        lastDragPos = position;
        handled = true;
    }
    if (!handled)
        return false;
    videoWidget->update();
    emit canvasClipEdited();
    return true;
}

// Ends the gesture and returns false when none was running. If the clip has gone from the model
// meanwhile, nothing is recorded, but the handle and the frozen frame are still cleared.
bool MainWindow::canvasRelease()
{
    if (activeHandle == 0 && overlayButton == 0)
        return false;
    if (const Clip *clip = model.clipById(canvasEditClipId)) {
        // The model already holds the dragged state at this point, and QUndoStack::push runs the
        // command's redo at once.
        const Clip after = *clip;
        // A press released where nothing moved records nothing (a thumbnail
        // that arrived meanwhile is no edit).
        Clip compared = after;
        compared.thumbnail = dragStartClip.thumbnail;
        compared.thumbnailLoaded = dragStartClip.thumbnailLoaded;
        if (compared != dragStartClip) {
            if (canvasEditMaskIndex >= 0)
                undoStack->push(new LocalMaskEditCommand(&model, after.id, dragStartClip, after));
            else
                undoStack->push(new ChangeClipStateCommand(&model, after.id, dragStartClip, after));
        }
    }
    activeHandle = overlayButton = 0;
    frozenDragFrame.reset();
    return true;
}

// Solves for the position that leaves the anchor at the canvas point stored on the press, given
// the new angle and scales. Positions count from the canvas centre. On a canvas 1920 wide, with
// the anchor at 1060, anchorX 100, scale 2, no rotation and no tracker offset, posX is 1060 - 200
// - 960 = -100.
void MainWindow::keepAnchor(Clip &clip, double t, double alpha, double scaleX, double scaleY)
{
    const double W = model.settings.width, H = model.settings.height;
    const QPointF p = QPointF(anchorCanvasX, anchorCanvasY) - rotatedBy({anchorX * scaleX, anchorY * scaleY}, alpha)
                      - QPointF(W / 2.0, H / 2.0)
                      - QPointF(clip.tracker.offsetX.valueAt(t), clip.tracker.offsetY.valueAt(t));
    setValueOrKeyframe(clip.posX, t, p.x());
    setValueOrKeyframe(clip.posY, t, p.y());
}

// Each axis is rounded on its own, so scales of 1.1 and 0.6 become 1.0 and 0.5. The value written
// can differ from the one asked for, which is why callers read the scales back before keepAnchor.
void MainWindow::writeScales(Clip &clip, double t, double scaleX, double scaleY, bool quarterSteps)
{
    if (quarterSteps) {
        scaleX = quarterStep(scaleX);
        scaleY = quarterStep(scaleY);
    }
    setValueOrKeyframe(clip.scaleX, t, scaleX);
    setValueOrKeyframe(clip.scaleY, t, scaleY);
}

void MainWindow::dragOverlayButton(Clip &clip, QPoint position, bool shift)
{
    const double t = clipLocalTime(clip);
    if (overlayButton == 1) {
        const CanvasGeometry g(clip, model.settings, t);
        // Half a degree for each pixel moved sideways since the press: 90 pixels to the right add
        // 45 degrees.
        double r = pressRotation + 0.5 * (position.x() - pressPos.x());
        if (shift)
            r = snapTo45(r);
        setValueOrKeyframe(clip.rotation, t, r);
        keepAnchor(clip, t, r, g.scaleX(), g.scaleY());
        return;
    }
    // One percent for each pixel: 50 pixels up give 1.5. Far down the factor stops at 0.05, so the
    // clip neither vanishes nor flips.
    const double f = std::max(0.05, 1.0 - 0.01 * (position.y() - pressPos.y()));
    writeScales(clip, t, pressScaleX * f, pressScaleY * f, shift);
    // Built after the scales are written, so that keepAnchor works with the new ones.
    const CanvasGeometry g(clip, model.settings, t);
    keepAnchor(clip, t, clip.rotation.valueAt(t), g.scaleX(), g.scaleY());
}

// Moving and resizing apply the step since the last move, rotating the whole turn since the press.
// The caller has checked the mask index.
void MainWindow::dragMask(Clip &clip, QPoint position, bool shift)
{
    const double t = clipLocalTime(clip);
    const CanvasGeometry g(clip, model.settings, t);
    ClipMask &mask = clip.masks[canvasEditMaskIndex];
    const CanvasGeometry::MaskPlace place = g.mask(mask);
    const QPointF c1 = widgetToCanvas(position.x(), position.y());
    const QPointF c0 = widgetToCanvas(lastDragPos.x(), lastDragPos.y());
    const QPointF d = c1 - c0;
    // Both are divisors below; the floor avoids a division by zero, and keeping the sign lets a
    // mirrored clip's mask follow the pointer.
    const double sx = floored(place.scaleX, 0.0001), sy = floored(place.scaleY, 0.0001);
    if (activeHandle == 2) {
        // The mask's centre is stored along the clip's axes, so the clip's angle is undone here
        // and not the mask's. A step of 30 along an axis scaled by 1.5 then moves the centre by
        // 20.
        const QPointF local = rotatedBy(d, -place.clipAngle);
        setValueOrKeyframe(mask.centerX, t, mask.centerX.valueAt(t) + local.x() / sx);
        setValueOrKeyframe(mask.centerY, t, mask.centerY.valueAt(t) + local.y() / sy);
    } else if (activeHandle == 7) {
        double r = pressMaskRotation + degreesOf(angleFrom(toWidget(place.centre), QPointF(position)) - pressAngle);
        if (shift)
            r = snapTo45(r);
        setValueOrKeyframe(mask.rotation, t, r);
    } else if (activeHandle >= 3 && activeHandle <= 6) {
        if (mask.constrainProportions) {
            // Both sizes grow by the ratio of the pointer's distances from the centre: from 100 to
            // 110 gives 1.1. Too close to the centre the ratio would explode, so the step is
            // skipped.
            const double from = lengthOf(c0 - place.centre);
            if (from > 0.1) {
                const double f = lengthOf(c1 - place.centre) / from;
                setValueOrKeyframe(mask.sizeX, t, mask.sizeX.valueAt(t) * f);
                setValueOrKeyframe(mask.sizeY, t, mask.sizeY.valueAt(t) * f);
            }
        } else {
            QPointF ab = rotatedBy(d, -place.angle);
            const int corner = activeHandle - 3;
            // Left and top corners grow the mask when dragged towards negative values; flipping
            // the sign makes outward positive for all four.
            if (corner == CanvasGeometry::TopLeft || corner == CanvasGeometry::BottomLeft)
                ab.rx() = -ab.x();
            if (corner == CanvasGeometry::TopLeft || corner == CanvasGeometry::TopRight)
                ab.ry() = -ab.y();
            // The centre stays put, so a corner's step counts on both sides: 10 canvas units at
            // scale 2 add 2 * 10 / 2 = 10 to the size. The lower bound of 0.1 stops the mask from
            // turning inside out.
            setValueOrKeyframe(mask.sizeX, t, std::max(0.1, mask.sizeX.valueAt(t) + 2.0 * ab.x() / std::abs(sx)));
            setValueOrKeyframe(mask.sizeY, t, std::max(0.1, mask.sizeY.valueAt(t) + 2.0 * ab.y() / std::abs(sy)));
        }
    }
}

// Applies one mouse move to the handle found by canvasPress. Values are read from the clip at the
// playhead and written back there, so most cases build on what the previous move left; rotation is
// worked out from the press.
void MainWindow::dragClipHandle(Clip &clip, QPoint position, bool shift, bool ctrl)
{
    const double t = clipLocalTime(clip);
    const CanvasGeometry g(clip, model.settings, t);
    const QPointF c1 = widgetToCanvas(position.x(), position.y());
    const QPointF c0 = widgetToCanvas(lastDragPos.x(), lastDragPos.y());
    const QPointF d = c1 - c0;
    // The same step along the clip's own axes, for values that turn with the clip. The position is
    // stored along the canvas axes and uses d instead.
    const QPointF local = rotatedBy(d, -g.angle());
    ClipTracker &tracker = clip.tracker;
    const QPointF trackerOffset(tracker.offsetX.valueAt(t), tracker.offsetY.valueAt(t));

    switch (activeHandle) {
    // Changes the window's anchor and not the clip, so this drag alone leaves no undo step. The
    // next press works out the anchor's canvas point anew.
    case 1:
        anchorX += local.x() / floored(g.scaleX(), 0.0001);
        anchorY += local.y() / floored(g.scaleY(), 0.0001);
        break;
    case 2: {
        QPointF p(clip.posX.valueAt(t) + d.x(), clip.posY.valueAt(t) + d.y());
        if (shift)
            p = snappedPosition(clip, t, p);
        setValueOrKeyframe(clip.posX, t, p.x());
        setValueOrKeyframe(clip.posY, t, p.y());
        break;
    }
    case 8: {
        const QPointF turned = rotatedBy(d, -clip.rotation.valueAt(t));
        const double autoScale = clip.autoScale.valueAt(t);
        QPointF ab(turned.x() / floored(autoScale * clip.scaleX.valueAt(t), 0.0001),
                   turned.y() / floored(autoScale * clip.scaleY.valueAt(t), 0.0001));
        // With tracker action 1 the offset is applied the opposite way, as in snappedPosition.
        if (tracker.action == 1)
            ab = -ab;
        // An offset without keys becomes animated first, with its old value as a key at 0, so that
        // the edit below adds a key at the playhead instead of changing the whole clip.
        for (AnimatableProperty *offset : {&tracker.offsetX, &tracker.offsetY}) {
            if (!offset->animated) {
                offset->animated = true;
                offset->keyframes.clear();
                offset->keyframes.insert(0.0, offset->value);
            }
        }
        setValueOrKeyframe(tracker.offsetX, t, trackerOffset.x() + ab.x());
        setValueOrKeyframe(tracker.offsetY, t, trackerOffset.y() + ab.y());
        break;
    }
    case 3:
    case 4:
    case 5:
    case 6:
        if (ctrl) {
            // The pin the picture shows: the last enabled one, a new one when none is.
            int pin = CanvasGeometry::shownCornerPin(clip);
            if (pin < 0) {
                ClipEffect effect;
                effect.type = ClipEffect::CornerPin;
                effect.enabled = true;
                clip.effects.append(effect);
                pin = int(clip.effects.size()) - 1;
            }
            // Each corner has an x and a y parameter in a row, hence the step of two. The
            // references are taken after a new effect is appended, because appending can move the
            // list's elements.
            const int corner = activeHandle - 3;
            AnimatableProperty &px = clip.effects[pin].params[ClipEffect::CornerTLx + 2 * corner];
            AnimatableProperty &py = clip.effects[pin].params[ClipEffect::CornerTLy + 2 * corner];
            setValueOrKeyframe(px, t, px.valueAt(t) + local.x() / floored(g.scaleX(), 0.001));
            setValueOrKeyframe(py, t, py.valueAt(t) + local.y() / floored(g.scaleY(), 0.001));
        } else {
            const QPointF q = g.centre() + trackerOffset;
            const double from = lengthOf(c0 - q);
            if (from > 0.1) {
                const double f = lengthOf(c1 - q) / from;
                writeScales(clip, t, clip.scaleX.valueAt(t) * f, clip.scaleY.valueAt(t) * f, shift);
                // The scales may have been rounded to quarter steps, so they are read again; the
                // angle has not changed.
                const CanvasGeometry scaled(clip, model.settings, t);
                keepAnchor(clip, t, g.angle(), scaled.scaleX(), scaled.scaleY());
            }
        }
        break;
    case 7: {
        const double trackerRotation = clip.trackerPoseAt(t).rotation;
        // This is the angle as seen, tracker rotation included, so that snapping lines up the
        // picture. With a tracker rotation of 10 and a turn of 30 from 0, alpha is 40, snaps to
        // 45, and 35 is stored.
        double alpha = pressRotation + trackerRotation
                       + degreesOf(angleFrom(canvasToWidget(anchorCanvasX, anchorCanvasY), QPointF(position))
                                   - pressAngle);
        if (shift)
            alpha = snapTo45(alpha);
        setValueOrKeyframe(clip.rotation, t, alpha - trackerRotation);
        keepAnchor(clip, t, alpha, g.scaleX(), g.scaleY());
        break;
    }
    case 13:
    case 14:
    case 15:
    case 16: {
        const double a = local.x() / std::max(std::abs(g.scaleX()), 0.001);
        const double b = local.y() / std::max(std::abs(g.scaleY()), 0.001);
        // Averages the two components after giving them the sign that points into the clip, so
        // dragging inwards rounds more. A step of (10, 6) at the first corner gives 8, as does
        // (-10, 6) at the second.
        const double change = std::array<double, 4>{(a + b) / 2.0, (b - a) / 2.0, (a - b) / 2.0,
                                                    -(a + b) / 2.0}[size_t(activeHandle - 13)];
        const QSizeF fitted =
            CanvasGeometry::fittedFrame(model.mediaById(clip.mediaId), model.settings.width, model.settings.height);
        // Half the shorter side is the largest radius: a fitted frame of 1920 by 1080 stops at
        // 540.
        const double limit = std::min(fitted.width(), fitted.height()) / 2.0;
        setValueOrKeyframe(clip.borderRadius, t,
                           std::min(limit, std::max(0.0, clip.borderRadius.valueAt(t) + change)));
        break;
    }
    default:
        break;
    }
}

// Finds the upright bounding box the clip would have at p, then snaps each axis on its own to the
// canvas centre or an edge. The box uses the fitted frame size, not corner pins.
QPointF MainWindow::snappedPosition(const Clip &clip, double t, QPointF p) const
{
    const double W = model.settings.width, H = model.settings.height;
    const QSizeF fitted = CanvasGeometry::fittedFrame(model.mediaById(clip.mediaId), W, H);
    const ClipTracker &tracker = clip.tracker;
    const double autoScale = clip.autoScale.valueAt(t);
    const double trackerScale = tracker.scale.valueAt(t);
    const bool centring = tracker.action == 1;
    const double sx = autoScale * clip.scaleX.valueAt(t) / (centring ? trackerScale : 1.0);
    const double sy = autoScale * clip.scaleY.valueAt(t) / (centring ? trackerScale : 1.0);
    const double beta = clip.rotation.valueAt(t) + (centring ? -1.0 : 1.0) * clip.trackerPoseAt(t).rotation;
    // The tracker offset scaled to canvas units. It is taken off each corner before the rotation,
    // so the clip turns about the tracked point, and added back afterwards unless the action is 1.
    const QPointF T(tracker.offsetX.valueAt(t) * autoScale * clip.scaleX.valueAt(t),
                    tracker.offsetY.valueAt(t) * autoScale * clip.scaleY.valueAt(t));
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const QPointF &sign : {QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1)}) {
        QPointF corner = rotatedBy({sign.x() * fitted.width() / 2.0 * sx - T.x(),
                                    sign.y() * fitted.height() / 2.0 * sy - T.y()},
                                   beta)
                         + QPointF(W / 2.0 + p.x(), H / 2.0 + p.y());
        if (!centring)
            corner += T;
        minX = std::clamp(std::min(minX, corner.x()), -1e9, 1e9);
        maxX = std::clamp(std::max(maxX, corner.x()), -1e9, 1e9);
        minY = std::clamp(std::min(minY, corner.y()), -1e9, 1e9);
        maxY = std::clamp(std::max(maxY, corner.y()), -1e9, 1e9);
    }
    // The centre wins over the low edge, and that over the high edge; the reach is under 40 canvas
    // units. On a width of 1920, a position of 300 whose right edge lies at 1900 becomes 300 -
    // (1900 - 1920) = 320, which puts the edge at 1920.
    const auto snapAxis = [](double v, double low, double high, double extent) {
        if (std::abs(v) < 40.0)
            return 0.0;
        if (std::abs(low) < 40.0)
            return v - low;
        if (std::abs(high - extent) < 40.0)
            return v - (high - extent);
        return v;
    };
    return {snapAxis(p.x(), minX, maxX, W), snapAxis(p.y(), minY, maxY, H)};
}
