// TimelineWidget: construction, the view state (zoom, scroll, playhead
// follow), the link toggle and the bookkeeping shared by the other parts.

#include "timeline/TimelineWidget.h"

#include "model/ClipSetCommands.h"
#include "model/TimelineModel.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QUndoStack>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Reads an icon from the icons folder beside the executable. A missing file gives a null image, so
// the widget is still built without it.
QImage loadIcon(const QString &fileName)
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/icons/") + fileName;
    if (!QFileInfo::exists(path))
        return QImage();
    const QIcon icon(path);
    if (icon.isNull())
        return QImage();
    return icon.pixmap(16, 16).toImage();
}

} // namespace

TimelineWidget::TimelineWidget(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Hover state follows the cursor with no button held, which needs move events at all times.
    setMouseTracking(true);
    setAcceptDrops(true);
    setMinimumHeight(300);
    // Every paint fills the whole widget: no background erase, no flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    verticalBar = new QScrollBar(Qt::Vertical, this);
    // Half a row, 30 pixels, per step of the bar.
    verticalBar->setSingleStep(TimelineGeometry::trackHeight / 2);
    verticalBar->hide();
    connect(verticalBar, &QScrollBar::valueChanged, this, &TimelineWidget::setVerticalScroll);
    eyeOpenIcon = loadIcon(QStringLiteral("eye_open.svg"));
    eyeClosedIcon = loadIcon(QStringLiteral("eye_closed.svg"));
    audioOnIcon = loadIcon(QStringLiteral("audio_on.svg"));
    audioOffIcon = loadIcon(QStringLiteral("audio_off.svg"));
}

TimelineWidget::~TimelineWidget() = default;

void TimelineWidget::setModel(TimelineModel *newModel)
{
    model = newModel;
    projectReset();
}

void TimelineWidget::setUndoStack(QUndoStack *stack)
{
    // The former stack must still be alive here. Without the disconnect its changes would go on
    // ending drags and resetting the row index.
    if (undoStack)
        disconnect(undoStack, nullptr, this, nullptr);
    undoStack = stack;
    if (undoStack)
        connect(undoStack, &QUndoStack::indexChanged, this, &TimelineWidget::onStackIndexChanged);
}

void TimelineWidget::onStackIndexChanged()
{
    // Comes first because the index and the hover state hold list positions, which the step may
    // have shifted.
    invalidateRows();
    // Another part of the program changed the clip list under a drag (its
    // actions are to be disabled meanwhile): the press snapshots no longer
    // describe the list, so the drag ends here without writing them back.
    if (!ownPush && dragMode != DragMode::None) {
        panning = false;
        setDragMode(DragMode::None);
        collapseOnClick = false;
        setCursor(Qt::ArrowCursor);
    }
    // A step may add or remove tracks.
    updateVerticalRange();
    update();
}

void TimelineWidget::pushCommand(QUndoCommand *command)
{
    // QUndoStack runs the command and emits indexChanged inside push, so the flag must cover the
    // whole call for onStackIndexChanged to tell an own edit from a foreign one. The stack takes
    // ownership of the command and must not be null here.
    ownPush = true;
    undoStack->push(command);
    ownPush = false;
}

void TimelineWidget::projectReset()
{
    clipPixmapCache.clear();
    invalidateRows();
    seekingRanges.clear();
    selectionAnchor = -1;
    selectedTransitionClip = -1;
    // A negative start and end mark that no gap is selected.
    gapStart = gapEnd = -1.0;
    dropPreviewClips.clear();
    dropTransitionTime = -1.0;
    // Ends the drag without restoring clip positions, since the press snapshots belong to the
    // former project.
    if (dragMode != DragMode::None)
        setDragMode(DragMode::None);
    updateVerticalRange();
    update();
}

void TimelineWidget::clipsChanged()
{
    invalidateRows();
    updateVerticalRange();
    update();
}

void TimelineWidget::invalidateRows()
{
    rowIndex.clear();
    resetHover();
}

const ClipRowIndex &TimelineWidget::rows()
{
    // Rebuilds on first use after an invalidation. The count check also catches clips added or
    // removed without one, but not a clip moved in place; such changes need invalidateRows().
    if (model && (!rowIndex.isBuilt() || rowIndex.clipCount() != int(model->clips.size()))) {
        rowIndex.rebuild(*model);
        std::unordered_set<int> ids;
        ids.reserve(model->clips.size());
        for (const Clip &c : model->clips)
            ids.insert(c.id);
        // Drops the cached bodies of clips that no longer exist, so the cache does not grow with
        // deleted clips.
        clipPixmapCache.retain(ids);
    }
    return rowIndex;
}

QString TimelineWidget::tr_(const QString &text) const
{
    return translateText ? translateText(text) : text;
}

void TimelineWidget::setDragMode(DragMode mode)
{
    const bool was = dragMode != DragMode::None;
    dragMode = mode;
    // Signals only the passage between idle and dragging; a change from one drag mode to another
    // is silent. The member is set beforehand, so a slot calling isDragging() sees the new state.
    if (was != (mode != DragMode::None))
        emit dragInProgressChanged(!was);
}

TimelineGeometry TimelineWidget::geometry() const
{
    TimelineGeometry g;
    g.pixelsPerSecond = pixelsPerSecond;
    g.scrollX = scrollX;
    g.scrollY = scrollY;
    if (model) {
        g.videoTrackCount = model->videoTrackCount();
        g.audioTrackCount = model->audioTrackCount();
    }
    return g;
}

std::vector<int> TimelineWidget::clipIdsInView()
{
    std::vector<int> ids;
    if (!model)
        return ids;
    const TimelineGeometry g = geometry();
    std::vector<int> touching;
    // The index narrows by time, from the right edge of the headers to the widget's right edge;
    // the loop then narrows by row height.
    rows().clipsTouchingAnyRow(g.xToTime(TimelineGeometry::headerWidth), g.xToTime(width()), touching);
    for (int i : touching) {
        const Clip &clip = model->clips[i];
        const int top = g.rowTop(clip.trackType, clip.trackIndex);
        // A row partly hidden by the ruler or the bottom edge still counts as in view.
        if (top + TimelineGeometry::trackHeight > TimelineGeometry::rulerHeight && top < height())
            ids.push_back(clip.id);
    }
    return ids;
}

double TimelineWidget::xToTime(int x) const
{
    return geometry().xToTime(x);
}

TrackHit TimelineWidget::trackAtY(int y) const
{
    if (!model)
        return TrackHit();
    return geometry().trackAtY(y);
}

void TimelineWidget::setDuration(double seconds)
{
    duration = seconds < 1.0 ? 1.0 : seconds;
    // The host calls this after every change of the project, also those made
    // outside the undo stack (load, new project): re-index the clips.
    invalidateRows();
    updateScrollRange();
    updateVerticalRange();
    update();
}

void TimelineWidget::setRippleMode(bool on)
{
    rippleMode = on;
    update();
}

void TimelineWidget::setSeekingRange(int clipId, double from, double to)
{
    // One range per clip id, a later call replacing the earlier one. All of them are dropped at
    // the next setPlayheadTime().
    seekingRanges[clipId] = {from, to};
}

void TimelineWidget::updateScrollRange()
{
    const int view = std::max(width() - TimelineGeometry::headerWidth, 1);
    // Leaves three quarters of a view free after the end: 100 s at 50 pixels per second in a 1000
    // pixel view gives 5750, so the maximum is 4750.
    double content = pixelsPerSecond * duration + 0.75 * view;
    // A view already scrolled beyond that keeps its place, as the range grows to include it.
    if (scrollX + view > content)
        content = scrollX + view;
    const int maximum = std::max(int(std::max(double(view), content)) - view, 0);
    emit scrollSync(int(scrollX), maximum, view);
    emit viewMoved();
}

void TimelineWidget::updateVerticalRange()
{
    const int rh = TimelineGeometry::rulerHeight;
    const int view = std::max(height() - rh, 0);
    // The content height includes the ruler, so the full widget height is subtracted here, while
    // the page step counts only the space below the ruler.
    const int maximum = std::max(geometry().contentHeight() - height(), 0);
    const int value = int(scrollY);
    {
        // Without the blocker, setValue would call setVerticalScroll, which calls this method
        // again.
        const QSignalBlocker blocker(verticalBar);
        // A pan may have gone further than the rows reach: the range grows
        // to keep the current value, as the horizontal range does.
        verticalBar->setRange(0, std::max(maximum, value));
        verticalBar->setPageStep(std::max(view, 1));
        verticalBar->setValue(value);
    }
    const int barWidth = verticalBar->sizeHint().width();
    verticalBar->setGeometry(width() - barWidth, rh, barWidth, view);
    verticalBar->setVisible(verticalBar->maximum() > 0 && view > 0);
}

void TimelineWidget::setVerticalScroll(int value)
{
    value = std::max(value, 0);
    if (value == int(scrollY))
        return;
    scrollY = value;
    updateVerticalRange();
    update();
    emit viewMoved();
}

void TimelineWidget::scrollVertically(double pixels)
{
    // Within the rows; a view that a pan took further only comes back.
    const double rowsEnd = std::max(geometry().contentHeight() - height(), 0);
    // If the rows end at 200 and a pan left the view at 260, scrolling by 40 stays at 260 and by
    // -40 goes to 220.
    setVerticalScroll(int(std::clamp(scrollY + pixels, 0.0, std::max(rowsEnd, scrollY))));
}

void TimelineWidget::setPlayheadTime(double seconds)
{
    const int hw = TimelineGeometry::headerWidth;
    // Reads the members at the time of the call, so the same expression gives the old and the new
    // position.
    const auto playheadX = [&] { return hw + int(pixelsPerSecond * playheadTime - scrollX); };
    const int oldX = playheadX();
    const double oldScroll = scrollX;
    const bool hadRanges = !seekingRanges.empty();
    playheadTime = seconds < 0.0 ? 0.0 : seconds;
    seekingRanges.clear();
    // The view stays still during a drag, because scrolling would change the time under a resting
    // cursor.
    if (autoScroll && dragMode == DragMode::None && width() - hw > 0) {
        const int px = playheadX();
        // Follows once the playhead is behind the headers or within 30 pixels of the right edge,
        // then centres it: 40 s at 50 pixels per second in a 1000 pixel view scrolls to 1500.
        if (px < hw || px > width() - 30) {
            scrollX = std::max(pixelsPerSecond * playheadTime - 0.5 * (width() - hw), 0.0);
            updateScrollRange();
        }
    }
    // Vanished seeking ranges or a scroll affect more than the playhead's strip, so the whole
    // widget is repainted.
    if (hadRanges || scrollX != oldScroll) {
        update();
        return;
    }
    // Only the playhead moved: its line and head, at the old place and the new.
    const int newX = playheadX();
    if (newX == oldX)
        return;
    for (int x : {oldX, newX})
        update(QRect(x - TimelineGeometry::playheadHalfWidth, 0, 2 * TimelineGeometry::playheadHalfWidth + 1, height()));
}

void TimelineWidget::setZoomLevel(int level)
{
    level = std::clamp(level, 1, 200);
    if (level == zoomLevel)
        return;
    zoomLevel = level;
    const int hw = TimelineGeometry::headerWidth;
    const int px = hw + int(pixelsPerSecond * playheadTime - scrollX);
    // Zooms around the playhead when it is in view, else around the middle of the rows.
    const double anchor = (px >= hw && px <= width()) ? double(px) : hw + 0.5 * std::max(width() - hw, 10);
    // Must be computed with the old scale, before the next line replaces it.
    const double tAnchor = (int(anchor) - hw + scrollX) / pixelsPerSecond;
    pixelsPerSecond = TimelineGeometry::pixelsPerSecondForLevel(level);
    // Keeps the anchor time at its pixel: 10 s lying 500 pixels right of the headers needs scroll
    // 500 at 100 pixels per second. Near time 0 the scroll stops at 0 and the anchor shifts.
    scrollX = std::max(std::max(tAnchor, 0.0) * pixelsPerSecond - (anchor - hw), 0.0);
    updateScrollRange();
    update();
}

void TimelineWidget::setHorizontalScroll(int value)
{
    // Compares whole pixels, so a host bar that echoes scrollSync ends here and does not cut the
    // fraction off scrollX.
    if (value == int(scrollX))
        return;
    scrollX = value;
    update();
    emit viewMoved();
}

void TimelineWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateScrollRange();
    updateVerticalRange();
}

void TimelineWidget::wheelEvent(QWheelEvent *event)
{
    event->accept();
    const int hw = TimelineGeometry::headerWidth;
    if (event->modifiers() & Qt::ControlModifier) {
        // Five levels per wheel event, a scale change of about 1.29 times.
        const int step = event->angleDelta().y() > 0 ? 5 : -5;
        const int level = std::clamp(zoomLevel + step, 1, 200);
        if (level == zoomLevel)
            return;
        zoomLevel = level;
        const double cursorX = event->position().x();
        // Here the time under the cursor is the anchor, again taken at the old scale.
        const double tAnchor = (int(cursorX) - hw + scrollX) / pixelsPerSecond;
        pixelsPerSecond = TimelineGeometry::pixelsPerSecondForLevel(level);
        scrollX = std::max(pixelsPerSecond * std::max(tAnchor, 0.0) - (cursorX - hw), 0.0);
        // The new level is already stored, so a host that answers with setZoomLevel(level) returns
        // early there and keeps this cursor anchor.
        emit zoomChanged(level);
    } else if (event->modifiers() & Qt::ShiftModifier) {
        // A notch (120) scrolls one row; a platform that turns Shift+wheel
        // into a horizontal turn gives its delta in x.
        const QPoint delta = event->angleDelta();
        scrollVertically(-(delta.y() != 0 ? delta.y() : delta.x()) / 120.0 * TimelineGeometry::trackHeight);
        // The vertical path has updated its own bar and repainted, and the horizontal range is
        // unchanged.
        return;
    } else {
        const QPoint delta = event->angleDelta();
        // One pixel per delta unit, so a notch of 120 moves 120 pixels. Only the left end is
        // clamped; updateScrollRange() widens the range on the right.
        scrollX = std::max(scrollX - (delta.x() != 0 ? delta.x() : delta.y()), 0.0);
    }
    updateScrollRange();
    update();
}

void TimelineWidget::keyPressEvent(QKeyEvent *event)
{
    // Keys belong to the main window's shortcuts.
    QWidget::keyPressEvent(event);
}

void TimelineWidget::toggleLinkSelection()
{
    if (!model || !undoStack)
        return;
    const std::vector<int> selected = model->selectedClipIndices();
    if (selected.empty())
        return;
    auto *toggle = new ToggleLinkCommand(model, selected);
    if (toggle->idsUsedUp()) {
        // The stack never received this command, so it must be freed here; the selection stays as
        // it was.
        delete toggle;
        reportIdsUsedUp();
        return;
    }
    pushCommand(toggle);
    clearSelection();
    update();
}
