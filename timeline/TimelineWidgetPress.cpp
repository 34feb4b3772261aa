// TimelineWidget: the hover pass that finds what is under the cursor, the
// press dispatch that starts a drag or changes the selection, the click
// selection with its linked partners, and the track-header controls.

#include "timeline/TimelineWidget.h"

#include "model/TimelineModel.h"
#include "model/TrackCommands.h"
#include "timeline/TimelineEditRanges.h"

#include <QMouseEvent>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

// Sets every hover target to "none" before a new search. hoverFadeIn and hoverTransitionIsIn are
// left alone because they mean something only while hoverFadeClip or hoverTransitionClip is not
// -1. Nothing is repainted here; callers compare or save hoverLevelClip to decide on that.
void TimelineWidget::resetHover()
{
    hoverStartEdge = hoverEndEdge = hoverRoll = false;
    hoverEdgeClip = hoverLevelClip = hoverTransitionClip = rollLeftClip = rollRightClip = hoverFadeClip = -1;
    hoverTransitionLeftEdge = hoverTransitionRightEdge = false;
}

// Returns indices into model->clips, not ids, so the result holds only until the list changes.
// Descending order lets a caller stop at its first match and so prefer the clip latest in the
// list.
std::vector<int> TimelineWidget::rowCandidates(const TrackHit &row, double from, double to, bool descending)
{
    std::vector<int> found;
    rows().clipsTouching(row.type, row.index, from, to, found);
    // Keep only the clips of exactly this row's kind, as the list scans do.
    found.erase(std::remove_if(found.begin(), found.end(),
                               [&](int i) { return model->clips[i].trackType != row.type; }),
                found.end());
    if (descending)
        std::sort(found.begin(), found.end(), std::greater<int>());
    else
        std::sort(found.begin(), found.end());
    return found;
}

// A clip owns its start but not its end. With clips at 0-5 s and 5-8 s, t = 5 finds the second
// one. Where clips overlap, the one latest in the list wins; -1 means that no clip spans t.
int TimelineWidget::clipAt(const TrackHit &row, double t)
{
    for (int i : rowCandidates(row, t, t, true)) {
        const Clip &c = model->clips[i];
        if (c.start <= t && t < c.start + c.duration)
            return i;
    }
    return -1;
}

// Works on the whole time span of one pixel column, because a narrow clip can lie between the
// times of two neighbouring pixels. At 10 pixels per second a column covers 0.1 s, so a clip
// lasting 0.02 s may never contain the time of any pixel. A selected clip is returned at once;
// otherwise the match latest in the list is returned, or -1.
int TimelineWidget::narrowClipInColumn(const TrackHit &row, int x)
{
    const TimelineGeometry g = geometry();
    const double from = g.xToTime(x), to = g.xToTime(x + 1);
    int found = -1;
    for (int i : rowCandidates(row, from, to, true)) {
        const Clip &c = model->clips[i];
        if (c.start < to && c.end() > from && g.spanWidth(c.duration) < TimelineGeometry::minDetailWidth) {
            if (c.selected)
                return i;
            if (found == -1)
                found = i;
        }
    }
    return found;
}

// Runs its tests in a fixed priority and stops at the first hit: transition boxes, fade handles,
// level line, cuts between touching clips, then single edges. The targets overlap on screen, so
// moving a block changes which one wins. pressRow checks the resulting fields in the same order.
void TimelineWidget::hoverPass(QPoint pos)
{
    const int x = pos.x(), y = pos.y();
    if (x < TimelineGeometry::headerWidth) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    const int oldLevel = hoverLevelClip;
    resetHover();
    const TimelineGeometry g = geometry();
    const TrackHit row = trackAtY(y);
    if (!row.valid) {
        setCursor(Qt::ArrowCursor);
        // resetHover has just set hoverLevelClip to -1, so this repaints only if a level line was
        // highlighted before.
        if (oldLevel != hoverLevelClip)
            update();
        return;
    }
    const int rowTop = g.rowTop(row.type, row.index);
    const double t = std::max(g.xToTime(x), 0.0);
    const double px = 1.0 / pixelsPerSecond;

    // Everything the tests below can hit lies within this reach of the cursor.
    const ClipRowIndex &index = rows();
    // A transition box is centred on its clip's edge and so sticks out by half its duration. The
    // pixel part, turned into seconds by px, covers handles that can be grabbed from slightly
    // outside a clip.
    const double reach = std::max(index.longestTransition(row.type, row.index) / 2.0, 0.0)
                         + (TimelineGeometry::handleHitRadius + 4) * px;
    const double tx = g.xToTime(x);
    // t is clamped to zero and tx is not, so left of time zero the two differ. The range takes in
    // both, because the tests below use pixel positions as well as t.
    const std::vector<int> latestFirst = rowCandidates(row, std::min(t, tx) - reach, std::max(t, tx) + reach, true);

    // Ends the pass with a cursor shape. The repaint is tied to a change of hoverLevelClip, so
    // moves that leave the highlighted level line as it is cost no redraw.
    auto done = [&](Qt::CursorShape shape) {
        setCursor(shape);
        if (oldLevel != hoverLevelClip)
            update();
    };

    for (int i : latestFirst) {
        const Clip &c = model->clips[i];
        if (hitTestTransition(c, c.inTransition, c.start, true, rowTop, pos)
            || hitTestTransition(c, c.outTransition, c.end(), false, rowTop, pos))
            return done(hoverTransitionLeftEdge || hoverTransitionRightEdge ? Qt::SizeHorCursor
                                                                            : Qt::PointingHandCursor);
    }

    // Clips below the detail width offer no fade handle, level line or edge zone. They can still
    // be pressed as a body.
    auto narrow = [&g](const Clip &c) { return g.spanWidth(c.duration) < TimelineGeometry::minDetailWidth; };

    // Fade handles answer only in the top 16 pixels of the row. They come before the level line,
    // which at full opacity runs 5 pixels below the row's top and would otherwise cover them.
    if (y >= rowTop && y <= rowTop + 15) {
        for (int i : latestFirst) {
            const Clip &c = model->clips[i];
            const int x0 = g.timeToX(c.start);
            const int w = g.spanWidth(c.duration);
            if (narrow(c))
                continue;
            // A clip listed as overlapped at its head offers no fade-in handle; the tail test
            // below does the same for the fade-out.
            if (index.headOverlapIds().count(c.id) == 0) {
                // The handle sits where the fade ends, held inside the clip. At 100 pixels per
                // second a fade of 0.5 s puts it 50 pixels right of x0, and no fade puts it on x0
                // itself. The x >= x0 test keeps the grab area from reaching into a clip on the
                // left.
                const int handle = x0 + std::min(int(pixelsPerSecond * c.fadeIn), w);
                if (std::abs(x - handle) < TimelineGeometry::handleHitRadius && x >= x0) {
                    hoverFadeClip = i;
                    hoverFadeIn = true;
                    return done(Qt::PointingHandCursor);
                }
            }
            if (index.tailOverlapIds().count(c.id) == 0) {
                const int handle = std::max(x0 + w - int(pixelsPerSecond * c.fadeOut), x0);
                if (std::abs(x - handle) < TimelineGeometry::handleHitRadius && x <= x0 + w) {
                    hoverFadeClip = i;
                    hoverFadeIn = false;
                    return done(Qt::PointingHandCursor);
                }
            }
        }
    }

    for (int i : latestFirst) {
        const Clip &c = model->clips[i];
        const int x0 = g.timeToX(c.start);
        if (x < x0 || x > x0 + g.spanWidth(c.duration) || narrow(c))
            continue;
        const double v = c.opacity.value;
        // Maps opacity to a height: 1.0 lies 5 pixels below the row's top and 0.0 lies 5 pixels
        // above trackHeight. The line can be grabbed up to 5 pixels above or below that.
        if (std::abs(y - rowTop - int((TimelineGeometry::trackHeight - 10) * (1.0 - v)) - 5) < 6) {
            hoverLevelClip = i;
            return done(Qt::SizeVerCursor);
        }
    }

    // Edge zones reach 8 pixels to each side of an edge as drawn, but at
    // most a third of the clip's width, so that a clip's middle third is
    // always its body (a move), however narrow the clip; a clip too narrow
    // for a middle pixel has no zones at all. A press inside a clip is that
    // clip's: another clip's zone does not reach into it.
    int body = -1;
    for (int i : latestFirst) {
        const Clip &c = model->clips[i];
        if (c.start <= t && t < c.end()) {
            body = i;
            break;
        }
    }
    // A clip 12 pixels wide gets zones of 4 pixels; from 24 pixels on the limit of 8 applies. The
    // zero for narrow clips works because the comparisons below are strict, so no distance is
    // smaller than it.
    auto zone = [&](const Clip &c) { return narrow(c) ? 0.0 : std::min(8.0, g.spanWidth(c.duration) / 3.0); };
    // With no clip under the cursor, any nearby clip may claim it. Otherwise only the clip under
    // the cursor may.
    auto owns = [body](int i) { return body == -1 || body == i; };

    const std::vector<int> listOrder(latestFirst.rbegin(), latestFirst.rend());
    // Looks for two clips that meet within 0.0001 s. This has to come before the single edges: at
    // such a cut both clips' edge zones cover the cursor, and a trim of one clip would win over
    // the roll.
    for (int l : listOrder) {
        for (int r : listOrder) {
            if (l == r || !(owns(l) || owns(r)))
                continue;
            const Clip &left = model->clips[l];
            const Clip &right = model->clips[r];
            if (std::abs(left.end() - right.start) >= 0.0001)
                continue;
            const int cut = g.timeToX(right.start);
            // Each side of the cut uses the zone of the clip on that side, so a small clip next to
            // a large one still keeps its own middle third.
            if (x < cut ? cut - x < zone(left) : x - cut < zone(right)) {
                hoverRoll = true;
                rollLeftClip = l;
                rollRightClip = r;
                return done(Qt::SplitHCursor);
            }
        }
    }

    for (int i : latestFirst) {
        const Clip &c = model->clips[i];
        if (owns(i)) {
            const int x0 = g.timeToX(c.start);
            const int x1 = x0 + g.spanWidth(c.duration);
            if (std::abs(x - x0) < zone(c)) {
                hoverStartEdge = true;
                hoverEdgeClip = i;
                return done(Qt::SizeHorCursor);
            }
            if (std::abs(x - x1) < zone(c)) {
                hoverEndEdge = true;
                hoverEdgeClip = i;
                return done(Qt::SizeHorCursor);
            }
        }
        // Without an edge hit, hoverEdgeClip still names the clip under the cursor. Code that
        // wants an edge must therefore check hoverStartEdge or hoverEndEdge, not just this index.
        if (c.start <= t && t < c.end() && hoverEdgeClip == -1)
            hoverEdgeClip = i;
    }
    done(Qt::ArrowCursor);
}

// The hover fields stay as they are while a drag is on, even if the cursor leaves the widget.
void TimelineWidget::leaveEvent(QEvent *event)
{
    // Nothing is hovered once the cursor has left (the level line's
    // highlight goes with it).
    if (dragMode == DragMode::None) {
        const bool highlighted = hoverLevelClip != -1;
        resetHover();
        if (highlighted)
            update();
    }
    QWidget::leaveEvent(event);
}

// Besides answering, it fills in the hover fields on a hit. The box is centred on the edge and 20
// pixels high around the row's middle. At 50 pixels per second a transition of 1 s is 50 pixels
// wide and starts 25 pixels left of the edge.
bool TimelineWidget::hitTestTransition(const Clip &clip, const ClipTransition &transition, double edgeTime,
                                       bool isIn, int rowTop, QPoint pos)
{
    if (transition.type == 0)
        return false;
    const ClipRowIndex &index = rows();
    // A transition counts only while another clip meets this edge, so one left on a clip without a
    // neighbour cannot be hit.
    if (isIn ? !index.hasClipEndingAt(*model, clip, clip.start) : !index.hasClipStartingAt(*model, clip, clip.end()))
        return false;
    const int w = int(pixelsPerSecond * transition.duration);
    const int bx = TimelineGeometry::headerWidth + int(pixelsPerSecond * edgeTime - scrollX) - w / 2;
    if (!QRect(bx, rowTop + TimelineGeometry::trackHeight / 2 - 10, w, 20).contains(pos))
        return false;
    // Stores the clip's id, unlike the other hover fields, which hold list indices. It passes into
    // selectedTransitionClip and is looked up there with clipById.
    hoverTransitionClip = clip.id;
    hoverTransitionIsIn = isIn;
    // The outermost pixels at each end resize the transition and the rest only selects it. In a
    // box under 10 pixels wide the two ends overlap and the left one wins.
    if (pos.x() - bx < 5)
        hoverTransitionLeftEdge = true;
    else if (bx + w - pos.x() < 5)
        hoverTransitionRightEdge = true;
    return true;
}

// Sorts the press by button and area. The header is tested before the right button, so a right
// press there opens no context menu. Only a left press on a valid row below the ruler reaches
// pressRow.
void TimelineWidget::mousePressEvent(QMouseEvent *event)
{
    // One drag at a time: a second button during a drag does nothing (a
    // context menu then could change the list under the drag).
    if (!model || dragMode != DragMode::None || panning)
        return;
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::MiddleButton) {
        panning = true;
        panLastY = pos.y();
        event->accept();
        return;
    }
    if (pos.x() < TimelineGeometry::headerWidth) {
        if (event->button() == Qt::LeftButton)
            pressHeader(pos);
        return;
    }
    if (event->button() == Qt::RightButton) {
        showContextMenu(event);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;

    const TrackHit row = trackAtY(pos.y());
    if (pos.y() <= TimelineGeometry::rulerHeight || !row.valid) {
        startScrub(event);
        return;
    }
    // What lies under the press now: the list may have changed since the
    // last mouse move (undo, paste, drop).
    hoverPass(pos);
    pressRow(event, row);
    update();
}

// Reached from the ruler and from the area outside the rows. A press on the ruler moves the
// playhead and keeps the selection; elsewhere it also clears the selection unless Shift or Ctrl is
// held.
void TimelineWidget::startScrub(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const double t = std::max(xToTime(pos.x()), 0.0);
    if (pos.y() > TimelineGeometry::rulerHeight
        && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
        clearSelection();
    setDragMode(DragMode::Scrub);
    playheadTime = t;
    seekingRanges.clear();
    update();
    emit seekRequested(t, true);
}

// Turns the fields set by hoverPass into a drag or a selection, so hoverPass must have run for
// this same position and list. The checks follow its priority, and body or empty space is what
// remains when no finer target was hit.
void TimelineWidget::pressRow(QMouseEvent *event, const TrackHit &row)
{
    const QPoint pos = event->position().toPoint();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const double t = std::max(xToTime(pos.x()), 0.0);

    if (hoverTransitionClip != -1) {
        clearSelection();
        selectedTransitionClip = hoverTransitionClip;
        selectedTransitionIsIn = hoverTransitionIsIn;
        if (hoverTransitionLeftEdge || hoverTransitionRightEdge)
            startTransitionResize(event);
        update();
        return;
    }
    // A press on anything but a transition drops the selected transition. clearSelection does not
    // touch it, so this has to be done here.
    selectedTransitionClip = -1;

    if (hoverLevelClip != -1) {
        dragClipIndex = hoverLevelClip;
        pressTime = xToTime(pos.x());
        // Copied before selectClip may run, so dragOriginal still shows the clip as unselected
        // when the press itself selects it.
        dragOriginal = model->clips[dragClipIndex];
        dragClipId = dragOriginal.id;
        setDragMode(DragMode::ClipLevel);
        // A clip that is already selected keeps the whole selection as it is; only an unselected
        // one replaces or extends it.
        if (!dragOriginal.selected)
            selectClip(dragClipIndex, mods);
        return;
    }
    if (hoverFadeClip != -1) {
        dragClipIndex = hoverFadeClip;
        pressX = pos.x();
        pressTime = xToTime(pos.x());
        dragOriginal = model->clips[dragClipIndex];
        dragClipId = dragOriginal.id;
        fadeOriginal = hoverFadeIn ? dragOriginal.fadeIn : dragOriginal.fadeOut;
        setDragMode(hoverFadeIn ? DragMode::FadeIn : DragMode::FadeOut);
        return;
    }
    // With Ctrl held, a press on a cut falls through to the body code below, because hoverPass
    // stopped at the cut without setting an edge flag.
    if (hoverRoll && rollLeftClip != -1 && rollRightClip != -1 && !(mods & Qt::ControlModifier)) {
        startRoll(event);
        return;
    }
    if (hoverStartEdge || hoverEndEdge) {
        startEdgeDrag(event, hoverStartEdge);
        return;
    }
    // A column that holds a selected narrow clip is drawn in the selection's
    // colour: a press there takes that clip, whichever clip's span holds the
    // press's own time, so that it keeps the selection the user sees.
    int body = clipAt(row, t);
    const int narrow = narrowClipInColumn(row, pos.x());
    // A narrow clip also stands in when no clip spans t. That time belongs to the left side of the
    // pixel, so a tiny clip that begins further right within the same pixel is missed by clipAt.
    if (body == -1 || (narrow != -1 && model->clips[narrow].selected && !model->clips[body].selected))
        body = narrow;
    if (body != -1)
        pressClipBody(event, body);
    else
        pressEmptySpace(event, row, t);
}

// Needs selectedTransitionClip and selectedTransitionIsIn to be set already. If the id no longer
// finds a clip, no drag starts and the transition just stays selected.
void TimelineWidget::startTransitionResize(QMouseEvent *event)
{
    const Clip *clip = model->clipById(selectedTransitionClip);
    if (!clip)
        return;
    pressTime = xToTime(event->position().toPoint().x());
    dragOriginal = *clip;
    dragClipId = clip->id;
    transitionFromLeftEdge = hoverTransitionLeftEdge;
    const bool isIn = selectedTransitionIsIn;
    transitionOriginalDuration = isIn ? clip->inTransition.duration : clip->outTransition.duration;
    // An empty Clip stands for "no neighbour", which also wipes what an earlier drag left here.
    // The loop then fills at most one of the two: the clip before for an in transition, the clip
    // after for an out transition.
    prevNeighbourOriginal = Clip();
    nextNeighbourOriginal = Clip();
    for (const Clip &o : model->clips) {
        if (o.trackType != clip->trackType || o.trackIndex != clip->trackIndex)
            continue;
        if (isIn && std::abs(o.end() - clip->start) < 0.001) {
            prevNeighbourOriginal = o;
            break;
        }
        if (!isIn && std::abs(o.start - clip->end()) < 0.001) {
            nextNeighbourOriginal = o;
            break;
        }
    }
    setDragMode(DragMode::TransitionResize);
}

// Starts moving a shared cut, together with the cuts of linked clips that end at the same time.
void TimelineWidget::startRoll(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    pressTime = xToTime(pos.x());
    pressX = pos.x();
    edgeLeftPress = false;
    dragClipIndex = rollLeftClip;
    dragClipId = model->clips[rollLeftClip].id;
    edge = EdgeDragSetup();
    edge.mode = DragMode::Roll;
    edge.primary = rollLeftClip;
    edge.pressTime = pressTime;
    // Each left clip is paired with the clip that starts where it ends, within 0.001 s. If a video
    // clip and its linked audio both end at 4.0 s but nothing follows the audio, only the video
    // cut rolls.
    for (int l : collectLinkedClips(rollLeftClip, false, true)) {
        const Clip &left = model->clips[l];
        for (size_t r = 0; r < model->clips.size(); ++r) {
            const Clip &right = model->clips[r];
            if (right.trackType == left.trackType && right.trackIndex == left.trackIndex
                && std::abs(right.start - left.end()) < 0.001) {
                // dragSet and rollRightSet are filled together, so equal positions in them form
                // one cut. The originals are keyed by clip index, which ties them to the current
                // list.
                edge.dragSet.push_back(l);
                edge.rollRightSet.push_back(int(r));
                edge.originals[l] = left;
                edge.originals[int(r)] = right;
                break;
            }
        }
    }
    setDragMode(DragMode::Roll);
}

// Begins a trim or a rate stretch from hoverEdgeClip, which must be a valid index here. Linked
// clips are gathered by the edge being dragged: by equal start for a start edge, by equal end for
// an end edge.
void TimelineWidget::startEdgeDrag(QMouseEvent *event, bool startEdge)
{
    const QPoint pos = event->position().toPoint();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    pressTime = xToTime(pos.x());
    pressX = pos.x();
    dragClipIndex = hoverEdgeClip;
    edgeLeftPress = false;
    dragClipId = model->clips[dragClipIndex].id;
    edge = EdgeDragSetup();
    edge.primary = dragClipIndex;
    edge.pressTime = pressTime;
    edge.fromStartEdge = startEdge;
    edge.setDragSet(model->clips, collectLinkedClips(dragClipIndex, startEdge, !startEdge));
    // Ctrl is asked first, so it stretches from either edge. Ripple applies to the start edge
    // only; an end edge trims plainly even in ripple mode.
    if (ctrl)
        edge.mode = DragMode::RateStretch;
    else if (!startEdge)
        edge.mode = DragMode::TrimEnd;
    else if (rippleMode && edge.dragSet.size() >= 2) {
        edge.mode = DragMode::RippleTrimStart;
        edge.rippleSet = rippleFollowers(model->clips, edge.dragSet);
        // rippleStarts runs parallel to rippleSet and keeps each follower's start from before the
        // drag.
        for (int i : edge.rippleSet)
            edge.rippleStarts.push_back(model->clips[i].start);
    } else
        edge.mode = DragMode::TrimStart;
    setDragMode(edge.mode);
}

// Settles the selection first and only then records what will move, so linked partners selected by
// this press are part of the move.
void TimelineWidget::pressClipBody(QMouseEvent *event, int index)
{
    const QPoint pos = event->position().toPoint();
    const Qt::KeyboardModifiers mods = event->modifiers();
    hoverEdgeClip = index;
    gapStart = -1.0;
    if (model->clips[index].selected) {
        // Ctrl on a selected clip takes it out of the selection, and no drag starts.
        if (mods & Qt::ControlModifier) {
            selectClip(index, mods);
            update();
            return;
        }
        // A plain press on a selected clip leaves the selection alone, so that a group can be
        // dragged. The flag records that a press without movement should still reduce it to this
        // clip.
        collapseOnClick = !(mods & Qt::ShiftModifier);
    } else {
        selectClip(index, mods);
        collapseOnClick = false;
    }
    pressTime = xToTime(pos.x());
    dragOriginal = model->clips[index];
    dragClipIndex = index;
    dragClipId = dragOriginal.id;
    pressX = pos.x();
    pressY = pos.y();
    movedOutOfDeadZone = false;
    moveSet = model->selectedClipIndices();
    moveRecords.clear();
    // Keeps the id, start and track of each moving clip beside its index, so the positions from
    // before the drag stay known.
    for (int i : moveSet) {
        const Clip &c = model->clips[i];
        moveRecords.push_back({i, c.id, c.start, c.trackIndex});
    }
    moveOffset = 0.0;
    setDragMode(DragMode::Move);
}

// Starts a rubber band and, where the spot lies in a selectable gap, selects that gap.
// clearSelection must run before the gap is stored, because it resets gapStart.
void TimelineWidget::pressEmptySpace(QMouseEvent *event, const TrackHit &row, double t)
{
    const QPoint pos = event->position().toPoint();
    hoverEdgeClip = -1;
    if (!(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
        clearSelection();
    const RowGap gap = gapAround(model->clips, row.type, row.index, t);
    if (gap.selectable) {
        gapStart = gap.start;
        gapEnd = gap.end;
        gapTrackType = row.type;
        gapTrackIndex = row.index;
    }
    setDragMode(DragMode::RubberBand);
    bandStart = bandEnd = pos;
    bandPriorSelection.clear();
    // One flag per clip in list order. It is taken after the clearing above, so a plain press
    // records no selected clips, while Shift or Ctrl keeps the earlier ones.
    for (const Clip &c : model->clips)
        bandPriorSelection.push_back(c.selected);
    update();
}

// With a model the result is never empty: if no linked clips are found it holds the clip itself.
// startEdgeDrag relies on this, so an unlinked clip can still be trimmed.
std::vector<int> TimelineWidget::collectLinkedClips(int index, bool sameStart, bool sameEnd) const
{
    if (!model)
        return {};
    std::vector<int> out = linkedClips(model->clips, index, sameStart, sameEnd);
    if (out.empty())
        out.push_back(index);
    return out;
}

// Plain click selects one clip, Ctrl toggles, Shift selects a range; linked partners follow. Shift
// with Ctrl selects exactly the range and skips the partners. An index outside the list is
// ignored.
void TimelineWidget::selectClip(int index, Qt::KeyboardModifiers modifiers)
{
    if (!model || index < 0 || size_t(index) >= model->clips.size())
        return;
    std::vector<Clip> &clips = model->clips;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;

    if (shift) {
        if (selectionAnchor >= 0 && size_t(selectionAnchor) < clips.size()) {
            // Read before clearSelection, which resets selectionAnchor to -1.
            const double a = clips[selectionAnchor].start;
            const Clip &clicked = clips[index];
            const double c = clicked.start;
            const int type = clicked.trackType, track = clicked.trackIndex;
            clearSelection();
            // The range is measured by start times on the clicked clip's track, wherever the
            // anchor lies. With an anchor starting at 2 s and a click on a clip starting at 6 s, a
            // clip from 1.5 s to 3 s is left out, since it starts too early.
            for (Clip &o : clips)
                if (o.trackType == type && o.trackIndex == track && o.start >= std::min(a, c) - 0.001
                    && o.start <= std::max(a, c) + 0.001)
                    o.selected = true;
        } else {
            clearSelection();
            clips[index].selected = true;
            selectionAnchor = index;
        }
        if (ctrl) {
            emit selectionChanged();
            return;
        }
    } else if (ctrl) {
        const bool flag = !clips[index].selected;
        clips[index].selected = flag;
        selectionAnchor = index;
        // The partners take the clicked clip's new state rather than each flipping its own, so a
        // group never ends up half selected. A linkId of 0 means unlinked; without the check all
        // unlinked clips would change together.
        if (const int link = clips[index].linkId; link != 0)
            for (Clip &o : clips)
                if (o.linkId == link)
                    o.selected = flag;
        emit selectionChanged();
        update();
        return;
    } else {
        clearSelection();
        clips[index].selected = true;
        selectionAnchor = index;
    }

    std::unordered_set<int> links;
    // The ids are collected in full before any clip is marked, because a partner may stand earlier
    // in the list than the clip that brings it in.
    for (const Clip &c : clips)
        if (c.selected && c.linkId != 0)
            links.insert(c.linkId);
    if (!links.empty())
        for (Clip &c : clips)
            if (links.count(c.linkId))
                c.selected = true;
    emit selectionChanged();
    update();
}

// Also drops the range anchor and the selected gap. It emits at most one signal, and only if a
// clip or a gap was selected. Callers such as selectClip emit again afterwards, so listeners can
// see an empty selection in between.
void TimelineWidget::clearSelection()
{
    if (!model)
        return;
    bool any = false;
    for (Clip &c : model->clips) {
        any = any || c.selected;
        c.selected = false;
    }
    selectionAnchor = -1;
    if (gapStart >= 0) {
        gapStart = -1.0;
        emit selectionChanged();
    } else if (any) {
        emit selectionChanged();
    }
    update();
}

// Finds the control by fixed pixel boxes, with ly counted from the row's top. The boxes for
// removal and level share a few pixels at ly = 25, x from 95 to 105; removal is tested first and
// wins there. Removing and toggling need an undo stack.
void TimelineWidget::pressHeader(QPoint pos)
{
    const TrackHit row = trackAtY(pos.y());
    if (!row.valid)
        return;
    const int x = pos.x();
    const int ly = pos.y() - geometry().rowTop(row.type, row.index);
    const bool video = row.type == 0;
    if (x >= 95 && x <= 118 && ly >= 5 && ly <= 25) {
        if (undoStack)
            pushCommand(new RemoveTrackCommand(model, row.type, row.index));
        invalidateRows();
        update();
    } else if (x >= 5 && x <= 30 && ly >= 25 && ly <= 48) {
        if (undoStack)
            pushCommand(new ToggleTrackStateCommand(model, row.type, row.index, video ? 1 : 0));
        invalidateRows();
        update();
    } else if (x >= 35 && x <= 105 && ly >= 25 && ly <= 48) {
        Track &track = video ? model->videoTracks[row.index] : model->audioTracks[row.index];
        trackLevelType = row.type;
        trackLevelIndex = row.index;
        // Saved before the next statement overwrites the level, which is written straight into the
        // track without an undo command. The level runs from 0 at x = 35 to 1 at x = 105, so a
        // press at x = 70 gives 0.5.
        trackLevelOriginal = video ? track.opacity : track.volume;
        (video ? track.opacity : track.volume) = std::clamp((x - 35) / 70.0, 0.0, 1.0);
        setDragMode(DragMode::TrackLevel);
        emit trackPropertyChanged();
        update();
    }
}
