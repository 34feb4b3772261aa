/*
 * Changes the set, position and grouping of the model's clips in steps that can be undone.
 * Constructors store or work out what a step needs; redo and undo then find the clips by id,
 * because sorting changes their positions. Adding and moving keep the transitions that redo
 * cleared so undo can put them back, while deleting restores a full copy of the list. Splitting
 * and linking draw new ids once, at construction, so a repeated redo brings back the same ids.
 */
#include "model/ClipSetCommands.h"

#include "model/TimelineModel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace {

// Positions and Clip pointers taken before this call may refer to other clips after it.
void sortAndMeasure(TimelineModel *model)
{
    model->sortClipsByStart();
    model->recalculateDuration();
}

} // namespace

// AddClipsCommand ------------------------------------------------------------

AddClipsCommand::AddClipsCommand(TimelineModel *model, const std::vector<Clip> &clips)
    : TimelineCommandBase(model, QStringLiteral("Add Clips"))
    , clips(clips)
{
}

void AddClipsCommand::redo()
{
    // Taken before the clips go in, since clearStrandedTransitions needs the old arrangement as
    // well as the new one.
    const std::vector<ClipSpan> spans = clipSpans(model->clips);
    model->addClips(clips);
    clearedTransitions = clearStrandedTransitions(spans, model->clips);
}

void AddClipsCommand::undo()
{
    restoreTransitions(model->clips, clearedTransitions);
    // Looked up now because the added clips may sit anywhere in the list.
    std::vector<int> positions;
    for (const Clip &c : clips)
        positions.push_back(model->indexOfClip(c.id));
    model->removeClipsAt(positions);
    model->recalculateDuration();
}

// DeleteCommand --------------------------------------------------------------

DeleteCommand::DeleteCommand(TimelineModel *model, const std::vector<int> &indices, bool ripple)
    : TimelineCommandBase(model, ripple ? QStringLiteral("Ripple Delete") : QStringLiteral("Delete"))
    , ripple(ripple)
    , snapshot(model->clips)
{
    // The first pass collects the link groups of the given clips, the second takes in every
    // member. If clips 1 and 2 share link 5, giving only the position of clip 1 deletes both. Link
    // 0 means unlinked and pulls in nothing.
    std::set<int> links;
    for (int i : indices) {
        if (i < 0 || size_t(i) >= model->clips.size())
            continue;
        const Clip &c = model->clips[i];
        ids.insert(c.id);
        if (c.linkId != 0)
            links.insert(c.linkId);
    }
    for (const Clip &c : model->clips)
        if (c.linkId != 0 && links.count(c.linkId))
            ids.insert(c.id);
}

std::vector<TimeRange> rippleGaps(std::vector<TimeRange> removed, const std::vector<Clip> &remaining)
{
    std::sort(removed.begin(), removed.end(), [](const TimeRange &a, const TimeRange &b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    std::vector<TimeRange> merged;
    for (const TimeRange &r : removed) {
        // Relies on the sort by start. Ranges that overlap or lie within 0.0001 become one: 0 to 2
        // and 2 to 5 give 0 to 5. The max keeps the longer end when one range lies inside another.
        if (!merged.empty() && r.start <= merged.back().end + 0.0001)
            merged.back().end = std::max(merged.back().end, r.end);
        else
            merged.push_back(r);
    }

    std::vector<TimeRange> gaps;
    for (const TimeRange &r : merged) {
        // A single remaining clip, on whatever track, that reaches more than 0.001 into the merged
        // range keeps all of it open.
        const bool occupied = std::any_of(remaining.begin(), remaining.end(), [&](const Clip &c) {
            return c.start < r.end - 0.001 && c.end() > r.start + 0.001;
        });
        if (!occupied)
            gaps.push_back(r);
    }
    // Latest first, because the caller shifts clips gap by gap. With gaps 2 to 4 and 6 to 7, a
    // clip at 8 moves to 7 and then to 5. Closing 2 to 4 first would put it at 6, before the other
    // gap's end, and it would not move again.
    std::sort(gaps.begin(), gaps.end(), [](const TimeRange &a, const TimeRange &b) { return a.start > b.start; });
    return gaps;
}

void DeleteCommand::redo()
{
    std::vector<int> positions;
    std::vector<TimeRange> ranges;
    for (size_t i = 0; i < model->clips.size(); ++i) {
        const Clip &c = model->clips[i];
        if (ids.count(c.id)) {
            positions.push_back(int(i));
            ranges.push_back({c.start, c.end()});
        }
    }
    // Must come before rippleGaps, or each removed clip would occupy its own gap.
    model->removeClipsAt(positions);

    if (ripple) {
        for (const TimeRange &gap : rippleGaps(ranges, model->clips)) {
            const double length = gap.end - gap.start;
            for (Clip &c : model->clips)
                if (c.start >= gap.end - 0.001)
                    c.start = std::max(0.0, c.start - length);
        }
    }
    // The snapshot is the list this step is redone on; undo restores it whole.
    clearStrandedTransitions(clipSpans(snapshot), model->clips);
    sortAndMeasure(model);
}

void DeleteCommand::undo()
{
    // Replaces every clip, which also reverts the ripple shifts and the cleared transitions.
    model->clips = snapshot;
    sortAndMeasure(model);
}

// MoveClipsCommand -----------------------------------------------------------

MoveClipsCommand::MoveClipsCommand(TimelineModel *model, const std::vector<MoveEntry> &before,
                                   const std::vector<MoveEntry> &after)
    : TimelineCommandBase(model, QStringLiteral("Move Clips"))
    , before(before)
    , after(after)
{
}

void MoveClipsCommand::redo()
{
    const std::vector<ClipSpan> spans = clipSpans(model->clips);
    apply(after);
    clearedTransitions = clearStrandedTransitions(spans, model->clips);
}

void MoveClipsCommand::undo()
{
    restoreTransitions(model->clips, clearedTransitions);
    apply(before);
}

void MoveClipsCommand::apply(const std::vector<MoveEntry> &entries)
{
    // One walk of the list finds every entry's clip (the first with its id),
    // so a move of thousands of clips costs no search per clip.
    std::unordered_map<int, Clip *> byId;
    byId.reserve(model->clips.size());
    // The pointers stay good because nothing is added, removed or sorted until the entries are
    // applied.
    for (Clip &c : model->clips)
        byId.emplace(c.id, &c);
    for (const MoveEntry &e : entries) {
        const auto found = byId.find(e.clipId);
        if (found != byId.end()) {
            found->second->start = e.start;
            found->second->trackIndex = e.trackIndex;
        }
    }
    sortAndMeasure(model);
}

// SplitCommand ---------------------------------------------------------------

SplitCommand::SplitCommand(TimelineModel *model, double x)
    : TimelineCommandBase(model, QStringLiteral("Split Clip"))
{
    const std::vector<Clip> &clips = model->clips;
    // Keeps a margin of 0.02 at both ends: a clip from 5 to 10 can be cut only between 5.02 and
    // 9.98.
    auto inside = [x](const Clip &c) { return x > c.start + 0.02 && x < c.end() - 0.02; };

    std::vector<bool> candidate(clips.size(), false);
    const std::vector<int> selected = model->selectedClipIndices();
    if (selected.empty()) {
        for (size_t i = 0; i < clips.size(); ++i)
            candidate[i] = inside(clips[i]);
    } else {
        std::set<int> links;
        for (int i : selected) {
            candidate[i] = true;
            if (clips[i].linkId != 0)
                links.insert(clips[i].linkId);
        }
        for (size_t i = 0; i < clips.size(); ++i)
            if (clips[i].linkId != 0 && links.count(clips[i].linkId))
                candidate[i] = true;
    }

    std::vector<int> toSplit;
    for (size_t i = 0; i < clips.size(); ++i) {
        if (!candidate[i])
            continue;
        // A selected clip that ends at or before the cut, within 0.001, is not cut but loses its
        // selection, as left parts do.
        if (inside(clips[i]))
            toSplit.push_back(int(i));
        else if (clips[i].selected && x + 0.001 >= clips[i].end())
            deselectIds.push_back(clips[i].id);
    }

    // Once the ids are used up the step cuts nothing rather than part of a group.
    auto cutNothing = [this] {
        entries.clear();
        deselectIds.clear();
        usedUp = true;
    };
    std::map<int, int> newLinks; // old link id -> link id of the right parts
    for (auto it = toSplit.rbegin(); it != toSplit.rend(); ++it) {
        const Clip &c = clips[*it];
        const double cut = x - c.start;
        // A speed of about zero counts as 1 here. Cutting 3 into a clip whose in-point is 10
        // starts the right part at source 16 for speed 2, and at 7 for speed -1.
        const double speed = (c.speed > -0.0001 && c.speed < 0.0001) ? 1.0 : c.speed;

        SplitEntry e;
        e.index = *it;
        e.unsplit = c;

        e.left = c;
        e.left.duration = cut;
        e.left.selected = false;
        e.left.fadeOut = 0.0;
        e.left.outTransition.type = 0;

        e.right = c;
        // The copy carries the old id until a new one is drawn. On failure valid stays false, so
        // redo and undo do nothing.
        if (!model->drawClipId(e.right.id)) {
            cutNothing();
            return;
        }
        e.right.start = x;
        // Signed: a reversed clip's source runs downward from its in-point.
        e.right.sourceIn = c.sourceIn + cut * speed;
        e.right.shiftKeyframes(cut);
        e.right.duration = c.duration - cut;
        e.right.thumbnail = QImage();
        e.right.thumbnailLoaded = false;
        e.right.selected = true;
        e.right.fadeIn = 0.0;
        e.right.inTransition.type = 0;
        // Right parts from one old group share one new link: if two clips are in link 4, their
        // left parts stay in 4 and their right parts both get, say, 9.
        if (c.linkId != 0) {
            auto link = newLinks.find(c.linkId);
            if (link == newLinks.end()) {
                int newLink = 0;
                if (!model->drawLinkId(newLink)) {
                    cutNothing();
                    return;
                }
                link = newLinks.emplace(c.linkId, newLink).first;
            }
            e.right.linkId = link->second;
        }
        entries.push_back(std::move(e));
    }
    // A step that only deselects clips is valid too.
    valid = !entries.empty() || !deselectIds.empty();
}

void SplitCommand::redo()
{
    if (!valid)
        return;
    for (const SplitEntry &e : entries) {
        Clip *c = model->clipById(e.unsplit.id);
        if (!c)
            continue;
        *c = e.left;
        // Comes after the write through c, since push_back may reallocate the list and leave that
        // pointer dangling.
        model->clips.push_back(e.right);
        TimelineModel::raiseCounterAbove(model->nextClipId, e.right.id);
        TimelineModel::raiseCounterAbove(model->nextLinkId, e.right.linkId);
    }
    for (int id : deselectIds)
        if (Clip *c = model->clipById(id))
            c->selected = false;
    sortAndMeasure(model);
}

void SplitCommand::undo()
{
    if (!valid)
        return;
    for (int id : deselectIds)
        if (Clip *c = model->clipById(id))
            c->selected = true;
    for (const SplitEntry &e : entries) {
        // Removed before the left clip is looked up, so the removal cannot invalidate that
        // pointer.
        model->removeClipAt(model->indexOfClip(e.right.id));
        if (Clip *c = model->clipById(e.left.id))
            *c = e.unsplit;
    }
    sortAndMeasure(model);
}

// ToggleLinkCommand ----------------------------------------------------------

ToggleLinkCommand::ToggleLinkCommand(TimelineModel *model, const std::vector<int> &indices)
    : TimelineCommandBase(model, QStringLiteral("Link/Unlink"))
    , indices(indices)
{
    for (int i : indices)
        if (i >= 0 && size_t(i) < model->clips.size())
            before.push_back(model->clips[i]);
    after = before;

    // One linked clip is enough to unlink all: links 0 and 4 both become 0, while 0 and 0 both get
    // the newly drawn id.
    const bool anyLinked = std::any_of(before.begin(), before.end(), [](const Clip &c) { return c.linkId != 0; });
    int linkId = 0;
    if (!anyLinked && !model->drawLinkId(linkId)) {
        usedUp = true; // the step changes nothing
        return;
    }
    for (Clip &c : after)
        c.linkId = linkId;
}

void ToggleLinkCommand::redo()
{
    apply(after);
}

void ToggleLinkCommand::undo()
{
    apply(before);
}

void ToggleLinkCommand::apply(const std::vector<Clip> &states)
{
    // Copies only the link id, so other changes to the clips survive.
    for (const Clip &state : states)
        if (Clip *c = model->clipById(state.id))
            c->linkId = state.linkId;
}
