/*
 * Works out where the clips of an edge drag end up, starting afresh from the press snapshots on
 * each call so that nothing builds up between mouse moves. performEdgeDrag turns the cursor's time
 * into an edge, snaps it, and hands the difference from the old edge to the helper for the mode.
 * The trims and the roll make two passes: one finds the delta the whole set can take, the next
 * applies it. An empty result means there is nothing to write.
 */
#include "timeline/EdgeDrag.h"

#include "model/TimelineModel.h"
#include "timeline/TimelineSnapping.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps the sign, so -2 stays -2 for a reversed clip, while a speed of nearly zero counts as 1.
double signedSpeed(double speed)
{
    return std::abs(speed) < 0.0001 ? 1.0 : speed;
}

// True when no clip held the set back: b starts as a copy of delta and is replaced only by a
// smaller change.
bool exact(double b, double delta)
{
    return std::abs(b - delta) < 1e-9;
}

// The common delta of a trim: the first clip that cannot move stops the set;
// otherwise the smallest change any clip takes, never against the cursor.
template<typename Edit, typename Change>
double commonTrimDelta(const EdgeDragSetup &setup, double delta, Edit edit, Change change)
{
    double b = delta;
    for (int i : setup.dragSet) {
        const Clip &snap = setup.originals.at(i);
        Clip out;
        // Each clip is tried with the full delta, not with the b found so far, so the clips are
        // measured independently. With delta 5 and clips that manage 5 and 3, b ends as 3.
        if (!edit(i, snap, delta, out))
            return 0.0;
        const double moved = change(out, snap);
        if (std::abs(b) > std::abs(moved))
            b = moved;
        // A clip may answer with a change in the opposite direction. With delta 2 and a change of
        // -0.5, b becomes -0.5, the product is negative, and the set stays put.
        if (b * delta < 0)
            b = 0.0;
    }
    return b;
}

// A trim of every clip of the set by the common delta; when that is the
// cursor's delta itself, `exactEdge` puts the edge exactly where asked.
template<typename Edit, typename Change, typename Exact>
void trim(const EdgeDragSetup &setup, double delta, EdgeDragResult &result, Edit edit, Change change,
          Exact exactEdge)
{
    const double b = commonTrimDelta(setup, delta, edit, change);
    for (int i : setup.dragSet) {
        const Clip &snap = setup.originals.at(i);
        Clip out;
        // The second pass edits the snapshots again with the common delta; a clip that refuses
        // even this keeps its press state.
        if (!edit(i, snap, b, out))
            out = snap;
        // Skipped when the delta was cut down, because the cursor's edge then lies beyond what
        // some clip can take and the model's own result has to stand.
        if (exact(b, delta))
            exactEdge(out, snap);
        result.clips[i] = out;
    }
    result.shift = b;
}

void trimEnd(const TimelineModel &model, const EdgeDragSetup &setup, double delta, EdgeDragResult &result)
{
    // The duration is worked out from the wanted end: a clip from 2 to 10 with delta 1.5 gets 11.5
    // - 2 = 9.5.
    trim(
        setup, delta, result,
        [&](int i, const Clip &snap, double d, Clip &out) { return model.trimClipEnd(i, snap, d, out); },
        [](const Clip &out, const Clip &snap) { return out.duration - snap.duration; },
        [delta](Clip &out, const Clip &snap) { out.duration = (snap.end() + delta) - snap.start; });
}

void trimStart(const TimelineModel &model, const EdgeDragSetup &setup, double delta, EdgeDragResult &result)
{
    trim(
        setup, delta, result,
        [&](int i, const Clip &snap, double d, Clip &out) { return model.trimClipStart(i, snap, d, out); },
        [](const Clip &out, const Clip &snap) { return out.start - snap.start; },
        [delta](Clip &out, const Clip &snap) {
            // The signed speed, as the model's edit: a reversed clip's
            // in-point falls as its head is trimmed away.
            out.start = snap.start + delta;
            // The end stays where it was, so a clip from 2 to 10 whose start moves to 3.5 lasts
            // 6.5.
            out.duration = snap.end() - out.start;
            // A delta of 1.5 moves the in-point by 3 at speed 2 and by -1.5 at speed -1, but not
            // below 0.
            out.sourceIn = std::max(0.0, snap.sourceIn + signedSpeed(snap.speed) * delta);
        });
}

void rippleTrimStart(const TimelineModel &model, const EdgeDragSetup &setup, double delta, EdgeDragResult &result)
{
    double b = delta;
    for (int i : setup.dragSet) {
        Clip scratch;
        // This edit returns the change it could make instead of success or failure, so the
        // smallest one is picked directly and the trial clip is thrown away.
        const double r = model.rippleTrimClipStart(i, setup.originals.at(i), delta, scratch);
        if (std::abs(b) > std::abs(r))
            b = r;
    }
    for (int i : setup.dragSet) {
        Clip out;
        model.rippleTrimClipStart(i, setup.originals.at(i), b, out);
        result.clips[i] = out;
    }
    // Only the trimmed clips are in the result; the caller moves those of rippleSet by this shift.
    result.shift = b;
}

void roll(const TimelineModel &model, const EdgeDragSetup &setup, double edge, double delta, EdgeDragResult &result)
{
    // The lists are paired by position, and entries beyond the shorter one are ignored.
    const size_t pairs = std::min(setup.dragSet.size(), setup.rollRightSet.size());
    double b = delta;
    for (size_t k = 0; k < pairs; ++k) {
        const int l = setup.dragSet[k], r = setup.rollRightSet[k];
        const Clip &left = setup.originals.at(l);
        Clip outLeft, outRight;
        // One pair that cannot roll holds all of them at their press state.
        if (!model.rollEdit(l, r, left, setup.originals.at(r), delta, outLeft, outRight)) {
            b = 0.0;
            break;
        }
        // The left clip's change in length stands for the pair, since both sides share the cut.
        const double moved = outLeft.duration - left.duration;
        if (std::abs(b) > std::abs(moved))
            b = moved;
        if (b * delta < 0)
            b = 0.0;
    }
    for (size_t k = 0; k < pairs; ++k) {
        const int l = setup.dragSet[k], r = setup.rollRightSet[k];
        const Clip &left = setup.originals.at(l);
        const Clip &right = setup.originals.at(r);
        Clip outLeft = left, outRight = right;
        if (!model.rollEdit(l, r, left, right, b, outLeft, outRight)) {
            outLeft = left;
            outRight = right;
        }
        if (exact(b, delta)) {
            // Both sides take the same edge value, so rounding cannot open a gap or an overlap at
            // the cut. The right clip keeps its end and gives up or gains length at its head.
            outLeft.duration = edge - left.start;
            outRight.start = edge;
            outRight.sourceIn = std::max(0.0, right.sourceIn + signedSpeed(right.speed) * (edge - right.start));
            outRight.duration = right.end() - edge;
        }
        result.clips[l] = outLeft;
        result.clips[r] = outRight;
    }
    result.shift = b;
}

// Each clip is stretched on its own by the full delta, with no first pass to find a common one; a
// clip that refuses keeps its snapshot.
void rateStretch(const TimelineModel &model, const EdgeDragSetup &setup, double delta, EdgeDragResult &result)
{
    for (int i : setup.dragSet) {
        const Clip &snap = setup.originals.at(i);
        Clip out;
        // Moving the start edge right shortens the clip, so the delta changes sign there: 2 to the
        // right becomes -2.
        if (!model.rateStretchClip(i, snap, setup.fromStartEdge ? -delta : delta, out, setup.fromStartEdge))
            out = snap;
        out.opticalFlowReady = false;
        result.clips[i] = out;
    }
    result.shift = delta;
}

} // namespace

// An index outside the list stays in dragSet without a snapshot, and performEdgeDrag then returns
// an empty result. Earlier snapshots are dropped here, so those of a roll's right clips have to be
// added after this call.
void EdgeDragSetup::setDragSet(const std::vector<Clip> &clips, const std::vector<int> &indices)
{
    dragSet = indices;
    originals.clear();
    for (int i : indices)
        if (i >= 0 && size_t(i) < clips.size())
            originals[i] = clips[i];
}

std::vector<int> EdgeDragSetup::changedIndices() const
{
    std::vector<int> out = dragSet;
    if (mode == DragMode::RippleTrimStart)
        out.insert(out.end(), rippleSet.begin(), rippleSet.end());
    if (mode == DragMode::Roll)
        out.insert(out.end(), rollRightSet.begin(), rollRightSet.end());
    return out;
}

EdgeDragResult performEdgeDrag(const TimelineModel &model, const EdgeDragSetup &setup, double time, bool snapping,
                               double pixelsPerSecond, double playheadTime)
{
    EdgeDragResult result;
    const auto primary = setup.originals.find(setup.primary);
    if (primary == setup.originals.end())
        return result;
    // Every clip the drag computes must still have its snapshot and its place.
    for (const std::vector<int> *set : {&setup.dragSet, &setup.rollRightSet})
        for (int i : *set)
            if (setup.originals.count(i) == 0 || size_t(i) >= model.clips.size())
                return result;

    const Clip &snap = primary->second;
    double reference;
    switch (setup.mode) {
    case DragMode::TrimStart:
    case DragMode::RippleTrimStart:
        reference = snap.start;
        break;
    case DragMode::TrimEnd:
    case DragMode::Roll:
        reference = snap.end();
        break;
    case DragMode::RateStretch:
        reference = setup.fromStartEdge ? snap.start : snap.end();
        break;
    default:
        return result;
    }

    // Keeps the distance between the cursor and the edge at the press: grabbing an edge at 10 from
    // 10.2 and moving to 12.2 puts it at 12, not 12.2.
    const double unsnapped = time - setup.pressTime + reference;
    double edge = unsnapped;
    if (snapping) {
        // At 50 pixels per second this is 0.3 seconds; pixelsPerSecond must be above zero.
        const double threshold = 15.0 / pixelsPerSecond;
        // Without the exclusion the edge could catch on its own old place or on clips that move
        // along with it.
        std::vector<double> candidates = model.getSnapPoints(setup.changedIndices());
        candidates.push_back(0.0);
        candidates.push_back(playheadTime);
        edge = snapTime(unsnapped, threshold, candidates);
        if (setup.mode == DragMode::RateStretch)
            edge = snapStretchEdge(unsnapped, edge, snap, setup.fromStartEdge, threshold);
    }
    const double delta = edge - reference;

    switch (setup.mode) {
    case DragMode::TrimEnd:
        trimEnd(model, setup, delta, result);
        break;
    case DragMode::TrimStart:
        trimStart(model, setup, delta, result);
        break;
    case DragMode::RippleTrimStart:
        rippleTrimStart(model, setup, delta, result);
        break;
    case DragMode::Roll:
        roll(model, setup, edge, delta, result);
        break;
    // Only RateStretch can arrive here, as the first switch has already returned for the modes
    // that are not edge drags.
    default:
        rateStretch(model, setup, delta, result);
        break;
    }
    return result;
}
