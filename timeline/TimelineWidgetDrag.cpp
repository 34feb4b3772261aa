// TimelineWidget: carrying out the drags a press started. While the button
// is down the model is written directly for live feedback; the release turns
// the change into one undo step built from the snapshots taken at the press.

#include "timeline/TimelineWidget.h"

#include "model/ClipSetCommands.h"
#include "model/ClipStateCommands.h"
#include "model/TimelineModel.h"
#include "model/TrackCommands.h"
#include "model/TrimCommands.h"
#include "timeline/TimelineSnapping.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

// Lets the release handler tell the five edge drags from the other modes. Moves need no such test,
// since there whatever has no case of its own goes to moveEdge.
bool isEdgeMode(DragMode mode)
{
    return mode == DragMode::TrimEnd || mode == DragMode::TrimStart || mode == DragMode::RippleTrimStart
           || mode == DragMode::Roll || mode == DragMode::RateStretch;
}

} // namespace

// Shift inverts the snap setting for one event: with snapping on, holding Shift turns it off, and
// with snapping off, Shift turns it on. Modifiers are read per event, so pressing Shift mid-drag
// takes effect at the next mouse move.
bool TimelineWidget::snapOn(Qt::KeyboardModifiers modifiers) const
{
    return snapEnabled != bool(modifiers & Qt::ShiftModifier);
}

// Turns a widget x into a playhead time. Positions left of time zero count as 0 before snapping,
// and 0 is added to the snap candidates so the start of the timeline attracts the playhead too.
double TimelineWidget::snappedScrubTime(int x, Qt::KeyboardModifiers modifiers) const
{
    double t = std::max(xToTime(x), 0.0);
    if (snapOn(modifiers)) {
        std::vector<double> candidates = model->getSnapPoints({});
        candidates.push_back(0.0);
        // The reach is 15 pixels whatever the zoom: at 100 pixels per second it is 0.15 s, at 30
        // it is 0.5 s.
        t = snapTime(t, 15.0 / pixelsPerSecond, candidates);
    }
    return t;
}

// Finds the clip held by the drag. The index alone isn't enough, because the clip list may change
// while the button is down and another clip may then sit at that index; the id check returns null
// in that case. Callers have to handle null, and must not keep the pointer across changes to the
// clip vector.
Clip *TimelineWidget::draggedClip()
{
    if (!model || dragClipIndex < 0 || size_t(dragClipIndex) >= model->clips.size())
        return nullptr;
    Clip *c = &model->clips[dragClipIndex];
    return c->id == dragClipId ? c : nullptr;
}

// Prints the scrubbing speed between two mouse moves. The last time and position are stored in the
// other modes too, so a scrub's first line may measure from a move made before it.
void TimelineWidget::traceVelocity(int x)
{
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 ms = now.toMSecsSinceEpoch();
    // The check for elapsed time above zero also guards the division below: two events within the
    // same millisecond print nothing.
    if (dragMode == DragMode::Scrub && velocityLastTime > 0 && ms - velocityLastTime > 0) {
        const double dx = std::abs(x - velocityLastX);
        const qint64 dt = ms - velocityLastTime;
        std::cout << "[" << now.toString(QStringLiteral("HH:mm:ss")).toStdString() << "." << now.time().msec()
                  << "] [UI] Mouse Move Velocity | dx: " << dx << "px | dt: " << dt
                  << "ms | Speed: " << dx / double(dt) << " px/ms" << std::endl;
    }
    velocityLastTime = ms;
    velocityLastX = x;
}

// Routes a mouse move to the handler of the running drag. Panning is tested first and returns, so
// a left-button drag that is also in progress stands still until the middle button is released.
void TimelineWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!model)
        return;
    const QPoint pos = event->position().toPoint();
    if (panning) {
        // Content follows the hand: moving the mouse down by 10 pixels lowers scrollY by 10, and
        // it stops at 0. Each step is measured from the previous event, which is why panLastY is
        // updated straight after.
        scrollY = std::max(scrollY - (pos.y() - panLastY), 0.0);
        panLastY = pos.y();
        updateVerticalRange();
        update();
        emit viewMoved();
        event->accept();
        return;
    }
    if (dragMode != DragMode::RubberBand)
        traceVelocity(pos.x());

    switch (dragMode) {
    case DragMode::None:
        hoverPass(pos);
        break;
    case DragMode::Scrub: {
        const double t = snappedScrubTime(pos.x(), event->modifiers());
        setPlayheadTime(t);
        // The flag is true for seeks sent during a scrub and false for the final one sent at the
        // release, so receivers can tell the two apart.
        emit seekRequested(t, true);
        setCursor(Qt::ArrowCursor);
        break;
    }
    case DragMode::RubberBand:
        moveRubberBand(event);
        break;
    case DragMode::Move:
        moveClips(event);
        break;
    case DragMode::TrackLevel:
        moveTrackLevel(event);
        break;
    case DragMode::FadeIn:
    case DragMode::FadeOut:
        moveFade(event);
        break;
    case DragMode::TransitionResize:
        moveTransitionResize(event);
        break;
    case DragMode::ClipLevel:
        moveClipLevel(event);
        break;
    default:
        moveEdge(event);
        break;
    }
}

// Ends the drag that the press began. The middle button stops panning and nothing else, which
// leaves dragMode untouched and lets a left-button drag carry on afterwards.
void TimelineWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        panning = false;
        event->accept();
        return;
    }
    // Drags are made with the left button; other buttons leave them running.
    if (!model || event->button() != Qt::LeftButton || dragMode == DragMode::None)
        return;

    switch (dragMode) {
    case DragMode::Scrub: {
        const double t = snappedScrubTime(event->position().toPoint().x(), event->modifiers());
        setPlayheadTime(t);
        emit seekRequested(t, false);
        break;
    }
    case DragMode::RubberBand:
        releaseRubberBand(event);
        // Returns past finishDrag because releaseRubberBand resets the drag mode and repaints by
        // itself.
        return;
    case DragMode::Move:
        releaseMove();
        break;
    case DragMode::TrackLevel:
        releaseTrackLevel();
        break;
    case DragMode::FadeIn:
    case DragMode::FadeOut:
        releaseFade();
        break;
    case DragMode::TransitionResize:
        releaseTransitionResize();
        break;
    case DragMode::ClipLevel:
        releaseClipLevel();
        break;
    default:
        if (isEdgeMode(dragMode))
            releaseEdge(event);
        break;
    }
    finishDrag();
}

void TimelineWidget::finishDrag()
{
    setDragMode(DragMode::None);
    collapseOnClick = false;
    setCursor(Qt::ArrowCursor);
    update();
}

// --- edge drags --------------------------------------------------------------

void TimelineWidget::writeEdgeResult(const EdgeDragResult &result)
{
    for (const auto &[index, clip] : result.clips)
        if (index >= 0 && size_t(index) < model->clips.size() && model->clips[index].id == clip.id)
            model->clips[index] = clip;
    if (edge.mode == DragMode::RippleTrimStart) {
        const size_t n = std::min(edge.rippleSet.size(), edge.rippleStarts.size());
        for (size_t k = 0; k < n; ++k) {
            const int i = edge.rippleSet[k];
            // Later clips are placed from the starts saved at the press, not from their live
            // starts, so repeated mouse moves don't add up. With a saved start of 10 s and a shift
            // of 2 s the clip sits at 8 s, however many events led there.
            if (i >= 0 && size_t(i) < model->clips.size())
                model->clips[i].start = edge.rippleStarts[k] - result.shift;
        }
    }
}

// Live feedback for trims, rolls and rate stretches. Each event computes the whole result from the
// state in edge and the current cursor time, then refreshes the total duration and the row index,
// both of which depend on clip positions.
void TimelineWidget::moveEdge(QMouseEvent *event)
{
    // Until the cursor leaves the column it was pressed in, the edge stays
    // where it was: no snap pulls it while the mouse has not moved.
    if (!edgeLeftPress && event->position().toPoint().x() == int(pressX))
        return;
    // Once set, this stays set for later events of the drag, so returning to the pressed column is
    // handled as a real position instead of being skipped.
    edgeLeftPress = true;
    const EdgeDragResult result = performEdgeDrag(*model, edge, xToTime(event->position().toPoint().x()),
                                                  snapOn(event->modifiers()), pixelsPerSecond, playheadTime);
    writeEdgeResult(result);
    model->recalculateDuration();
    invalidateRows();
    update();
}

void TimelineWidget::releaseEdge(QMouseEvent *event)
{
    // A press released where it was made edits nothing, snap or not.
    if (!edgeLeftPress && event->position().toPoint().x() == int(pressX))
        return;
    // The result is worked out again because the release can come with another position or other
    // modifiers than the last move. The undo entries are built from this result, so it is written
    // to the model first to keep both equal.
    const EdgeDragResult result = performEdgeDrag(*model, edge, xToTime(event->position().toPoint().x()),
                                                  snapOn(event->modifiers()), pixelsPerSecond, playheadTime);
    writeEdgeResult(result);
    invalidateRows();
    if (!undoStack || result.clips.empty())
        return;
    // A press on an edge that ends where it began leaves every clip as it
    // was and records nothing.
    const bool changed = result.shift != 0.0
                         || std::any_of(result.clips.begin(), result.clips.end(), [this](const auto &entry) {
                                // The lookup with at() throws for a missing key, so every index in
                                // the result must have its original stored in edge.originals.
                                return entry.second != edge.originals.at(entry.first);
                            });
    if (!changed) {
        // Earlier moves may have stretched or shortened the total duration; with the clips back
        // where they were, it has to be measured again.
        model->recalculateDuration();
        return;
    }

    std::vector<TrimEntry> trims;
    // A roll changes two clips per cut and builds its own paired entries below, so the single-clip
    // list stays empty for it.
    if (edge.mode != DragMode::Roll)
        for (const auto &[index, clip] : result.clips)
            trims.push_back({index, edge.originals.at(index), clip});

    switch (edge.mode) {
    case DragMode::TrimEnd:
    case DragMode::TrimStart:
        pushCommand(new TrimCommand(model, edge.mode == DragMode::TrimEnd ? 1 : 0, trims));
        break;
    case DragMode::RippleTrimStart: {
        std::vector<StartShiftEntry> shifts;
        // The two lists run in parallel; taking the shorter length keeps the index valid in both
        // if their sizes differ.
        const size_t n = std::min(edge.rippleSet.size(), edge.rippleStarts.size());
        for (size_t k = 0; k < n; ++k) {
            const int i = edge.rippleSet[k];
            if (i >= 0 && size_t(i) < model->clips.size())
                shifts.push_back({i, edge.rippleStarts[k], edge.rippleStarts[k] - result.shift});
        }
        pushCommand(new RippleShiftCommand(model, trims, shifts));
        break;
    }
    case DragMode::Roll: {
        std::vector<RollTrimEntry> rolls;
        for (size_t k = 0; k < std::min(edge.dragSet.size(), edge.rollRightSet.size()); ++k) {
            const int l = edge.dragSet[k], r = edge.rollRightSet[k];
            // A cut is recorded when the result holds both of its sides. Skipping incomplete pairs
            // also keeps the at() calls below from throwing.
            if (!result.clips.count(l) || !result.clips.count(r))
                continue;
            rolls.push_back({l, r, edge.originals.at(l), edge.originals.at(r), result.clips.at(l), result.clips.at(r)});
        }
        pushCommand(new RollTrimCommand(model, rolls));
        break;
    }
    // Rate stretch is the one mode left here, since the caller lets in just the modes accepted by
    // isEdgeMode. A new edge mode needs its own case, or it would be recorded as a stretch.
    default:
        pushCommand(new RateStretchCommand(model, trims));
        break;
    }
    emit editCompleted();
}

// --- moves -------------------------------------------------------------------

Clip *TimelineWidget::movedClip(const MoveRecord &record)
{
    if (!model || record.index < 0 || size_t(record.index) >= model->clips.size())
        return nullptr;
    Clip *c = &model->clips[record.index];
    return c->id == record.clipId ? c : nullptr;
}

// Puts the moved clips back to the start and track they had at the press. Each mouse move begins
// with this so that its offset applies to the original layout, and the release uses it before
// handing the change to an undo command.
void TimelineWidget::restoreClipStarts()
{
    for (const MoveRecord &r : moveRecords) {
        if (Clip *c = movedClip(r)) {
            c->start = r.start;
            c->trackIndex = r.trackIndex;
        }
    }
}

void TimelineWidget::moveClips(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // Shaking by up to 4 pixels on both axes still counts as a click; 5 pixels on either axis
    // makes it a move.
    if (std::abs(pos.x() - pressX) < 5 && std::abs(pos.y() - pressY) < 5)
        return;
    collapseOnClick = false;
    movedOutOfDeadZone = true;
    restoreClipStarts();

    const TimelineGeometry g = geometry();
    const int kind = rowType(dragOriginal);
    const int target = g.moveTargetTrack(kind, pos.y());
    // A negative target leaves the clips on their recorded tracks, so the move is then in time
    // alone.
    if (target >= 0) {
        const int count = g.trackCount(kind);
        for (const MoveRecord &r : moveRecords) {
            Clip *c = movedClip(r);
            // Clips of the grabbed clip's kind keep their track distance from it. If the grabbed
            // clip was on track 2 and the target is 3, a clip from track 1 goes to 2. Clamping
            // holds clips on existing tracks, so near the first or last track several may end up
            // on the same one.
            if (c && rowType(*c) == kind)
                c->trackIndex = std::clamp(target + (r.trackIndex - dragOriginal.trackIndex), 0, count - 1);
        }
    }

    double t = xToTime(pos.x()) - pressTime;
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        std::vector<double> candidates = model->getSnapPoints(moveSet);
        candidates.push_back(0.0);
        candidates.push_back(playheadTime);
        std::vector<MovedSpan> spans;
        // The spans use the recorded starts, because t is an offset from the press. Both the start
        // and the end of each moving clip are passed, together with the candidates, to find the
        // snapped offset.
        for (const MoveRecord &r : moveRecords)
            if (const Clip *c = movedClip(r))
                spans.push_back({r.start, r.start + c->duration});
        t = snapMoveOffset(t, spans, candidates, 15.0 / pixelsPerSecond);
    }
    // The offset applied is the one the model returns, which may differ from t. It is asked for
    // while the starts are still the recorded ones and the new tracks are already set. One shared
    // offset keeps the spacing between the clips.
    moveOffset = model->selectionTimeOffset(moveSet, t);
    for (const MoveRecord &r : moveRecords)
        if (Clip *c = movedClip(r))
            c->start = r.start + moveOffset;
    model->recalculateDuration();
    invalidateRows();
    update();
}

// Finishes a move, or treats the press as a plain click if the mouse never left the dead zone. In
// that case collapseOnClick decides whether the selection shrinks to the clicked clip.
void TimelineWidget::releaseMove()
{
    if (!movedOutOfDeadZone) {
        if (collapseOnClick)
            selectClip(dragClipIndex, Qt::NoModifier);
        return;
    }
    std::vector<MoveEntry> before, after;
    bool changed = false;
    for (const MoveRecord &r : moveRecords) {
        const Clip *c = movedClip(r);
        if (!c)
            continue;
        before.push_back({c->id, r.start, r.trackIndex});
        after.push_back({c->id, c->start, c->trackIndex});
        // Starts closer than a millisecond count as equal, which keeps rounding noise from
        // creating an undo step; a track change counts by itself.
        changed = changed || std::abs(c->start - r.start) > 0.001 || c->trackIndex != r.trackIndex;
    }
    if (!changed) {
        restoreClipStarts();
        invalidateRows();
        return;
    }
    if (undoStack) {
        // The before and after lists are already copied, so the model can go back to its state at
        // the press and the command makes the change from there. Without an undo stack the clips
        // stay where the drag left them.
        restoreClipStarts();
        pushCommand(new MoveClipsCommand(model, before, after));
    }
    invalidateRows();
    emit editCompleted();
}

// --- rubber band -------------------------------------------------------------

void TimelineWidget::moveRubberBand(QMouseEvent *event)
{
    bandEnd = event->position().toPoint();
    const QRect band = QRect(bandStart, bandEnd).normalized();
    if (band.width() > 3 || band.height() > 3)
        gapStart = gapEnd = -1.0;
    const TimelineGeometry g = geometry();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    bool changed = false;
    for (size_t i = 0; i < model->clips.size(); ++i) {
        Clip &c = model->clips[i];
        const int type = rowType(c);
        if (!g.rowExists(type, c.trackIndex))
            continue;
        // A clip narrower than a pixel is drawn a pixel wide, and hit so.
        const QRect r(g.timeToX(c.start), g.rowTop(type, c.trackIndex), std::max(g.spanWidth(c.duration), 1),
                      TimelineGeometry::trackHeight);
        const bool inside = r.intersects(band);
        const bool prior = i < bandPriorSelection.size() && bandPriorSelection[i];
        // Ctrl flips the clips inside the band, Shift adds them, and no modifier selects exactly
        // those inside. A clip selected before the press and now inside the band is thus
        // deselected with Ctrl and kept with Shift.
        const bool flag = ctrl ? (inside ? !prior : prior) : shift ? (inside || prior) : inside;
        if (flag != c.selected) {
            c.selected = flag;
            changed = true;
        }
    }
    if (changed)
        emit selectionChanged();
    update();
}

void TimelineWidget::releaseRubberBand(QMouseEvent *event)
{
    const QRect band = QRect(bandStart, bandEnd).normalized();
    // A rectangle made from two points counts both end pixels, so a drag from x 100 to 102 is 3
    // wide and still a click, while 103 makes it a band. A click moves the playhead there.
    if (band.width() <= 3 && band.height() <= 3) {
        const double t = snappedScrubTime(event->position().toPoint().x(), event->modifiers());
        setPlayheadTime(t);
        emit seekRequested(t, false);
    }
    setDragMode(DragMode::None);
    bandPriorSelection.clear();
    update();
}

// --- fades, transitions and levels ---------------------------------------------

void TimelineWidget::moveFade(QMouseEvent *event)
{
    Clip *c = draggedClip();
    if (!c) {
        setDragMode(DragMode::None);
        return;
    }
    // The fade changes by the time dragged since the press. Dragging right by 0.5 s lengthens a 1
    // s fade-in to 1.5 s but shortens a 1 s fade-out to 0.5 s. Both are held between 0 and the
    // clip's duration.
    const double d = xToTime(event->position().toPoint().x()) - pressTime;
    if (dragMode == DragMode::FadeIn)
        c->fadeIn = std::clamp(fadeOriginal + d, 0.0, c->duration);
    else
        c->fadeOut = std::clamp(fadeOriginal - d, 0.0, c->duration);
    update();
}

void TimelineWidget::releaseFade()
{
    Clip *c = draggedClip();
    if (!c || !undoStack)
        return;
    const double fadeIn = c->fadeIn, fadeOut = c->fadeOut;
    *c = dragOriginal;
    const bool changed = std::abs(dragOriginal.fadeIn - fadeIn) > 0.001 || std::abs(dragOriginal.fadeOut - fadeOut) > 0.001;
    c->fadeIn = fadeIn;
    c->fadeOut = fadeOut;
    if (!changed)
        return;
    pushCommand(new ChangeClipFadeCommand(model, {{c->id, dragOriginal.fadeIn, dragOriginal.fadeOut}},
                                          {{c->id, fadeIn, fadeOut}}));
    emit editCompleted();
}

// Resizes a transition and, if a clip on the same track meets the cut within a millisecond, gives
// that clip's matching transition the same length, so both sides agree.
void TimelineWidget::moveTransitionResize(QMouseEvent *event)
{
    const double d = xToTime(event->position().toPoint().x()) - pressTime;
    const double q = transitionFromLeftEdge ? -d : d;
    // The length grows by twice the drag: a 1 s transition whose right edge moves 0.3 s to the
    // right becomes 1.6 s, and so does one whose left edge moves 0.3 s to the left. The result
    // stays within 0.1 to 5 s.
    const double length = std::clamp(transitionOriginalDuration + 2.0 * q, 0.1, 5.0);
    Clip *clip = model->clipById(selectedTransitionClip);
    if (clip) {
        const bool isIn = selectedTransitionIsIn;
        (isIn ? clip->inTransition : clip->outTransition).duration = length;
        for (Clip &o : model->clips) {
            if (o.trackType != clip->trackType || o.trackIndex != clip->trackIndex)
                continue;
            if (isIn && std::abs(o.end() - clip->start) < 0.001) {
                o.outTransition.duration = length;
                break;
            }
            if (!isIn && std::abs(o.start - clip->end()) < 0.001) {
                o.inTransition.duration = length;
                break;
            }
        }
        invalidateRows();
    }
    update();
}

void TimelineWidget::releaseTransitionResize()
{
    Clip *clip = model->clipById(selectedTransitionClip);
    if (!clip || !undoStack)
        return;
    // The neighbour follows the clip's length, so the clip alone tells
    // whether the drag changed anything.
    if (clip->inTransition == dragOriginal.inTransition && clip->outTransition == dragOriginal.outTransition)
        return;
    auto *parent = new QUndoCommand(QStringLiteral("Resize Transition"));
    // Saves the dragged state, puts the original back in the model and adds a child command that
    // holds both. Passing parent to the constructor makes it the owner, so the child needs no
    // pointer here.
    auto record = [&](Clip &live, const Clip &original) {
        const Clip now = live;
        live = original;
        new ChangeClipStateCommand(model, original.id, original, now, parent);
    };
    record(*clip, dragOriginal);
    const Clip &neighbour = selectedTransitionIsIn ? prevNeighbourOriginal : nextNeighbourOriginal;
    // An id of -1 marks that there was no neighbour at the press.
    if (neighbour.id != -1)
        if (Clip *n = model->clipById(neighbour.id))
            record(*n, neighbour);
    pushCommand(parent);
    emit editCompleted();
}

void TimelineWidget::moveClipLevel(QMouseEvent *event)
{
    Clip *c = draggedClip();
    if (!c)
        return;
    const int top = geometry().rowTop(rowType(*c), c->trackIndex);
    // The level follows the cursor's height inside the clip, with a 5 pixel margin at top and
    // bottom. At 5 pixels below the top it is 1, at the middle of the row 0.5, and beyond the
    // margins it is clamped.
    const double v = 1.0 - double(event->position().toPoint().y() - top - 5) / (TimelineGeometry::trackHeight - 10);
    c->opacity.value = std::clamp(v, 0.0, 1.0);
    if (c->trackType != 0)
        emit trackPropertyChanged();
    update();
}

// Puts the whole clip back to its snapshot before pushing, so the command starts from the original
// state. A change of 0.001 or less is kept in the clip without an undo step.
void TimelineWidget::releaseClipLevel()
{
    Clip *c = draggedClip();
    if (!c || !undoStack)
        return;
    const double value = c->opacity.value;
    *c = dragOriginal;
    if (std::abs(value - dragOriginal.opacity.value) > 0.001) {
        Clip after = dragOriginal;
        after.opacity.value = value;
        pushCommand(new ChangeClipStateCommand(model, c->id, dragOriginal, after));
        emit editCompleted();
    } else {
        c->opacity.value = value;
    }
}

void TimelineWidget::moveTrackLevel(QMouseEvent *event)
{
    std::vector<Track> &tracks = trackLevelType == 0 ? model->videoTracks : model->audioTracks;
    if (trackLevelIndex < 0 || size_t(trackLevelIndex) >= tracks.size())
        return;
    Track &t = tracks[trackLevelIndex];
    (trackLevelType == 0 ? t.opacity : t.volume) = std::clamp((event->position().toPoint().x() - 35) / 70.0, 0.0, 1.0);
    emit trackPropertyChanged();
    update();
}

void TimelineWidget::releaseTrackLevel()
{
    std::vector<Track> &tracks = trackLevelType == 0 ? model->videoTracks : model->audioTracks;
    if (undoStack && trackLevelIndex >= 0 && size_t(trackLevelIndex) < tracks.size()) {
        // The track already holds the dragged value; the level from the press comes from
        // trackLevelOriginal and supplies the command's old value.
        const double now = trackLevelType == 0 ? tracks[trackLevelIndex].opacity : tracks[trackLevelIndex].volume;
        if (std::abs(now - trackLevelOriginal) > 0.001)
            pushCommand(new ChangeTrackPropertyCommand(model, trackLevelType, trackLevelIndex,
                                                       trackLevelType == 0 ? 1 : 0, trackLevelOriginal, now));
    }
    emit editCompleted();
}
