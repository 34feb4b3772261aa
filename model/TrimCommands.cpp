/*
 * Applies and reverts edge trims, speed changes, ripple and roll edits, and fades by writing saved
 * states back to clips found by id. The edge edits share one path in redo: rebuild where the clips
 * lay before, write the new states, let clearStrandedTransitions compare the two and keep what it
 * cleared, then recalculate the duration. Their undo restores the transitions first and writes the
 * earlier states afterwards. Fades write two fields and need none of this.
 */
#include "model/TrimCommands.h"

#include "model/TimelineModel.h"

#include <unordered_map>

namespace {

// The whole clip is overwritten, not just its edges. An id without a clip is passed over.
void assignById(TimelineModel *model, const Clip &state)
{
    if (Clip *c = model->clipById(state.id))
        *c = state;
}

// Every clip carrying the state's id, not only the first.
void assignAllById(TimelineModel *model, const Clip &state)
{
    for (Clip &c : model->clips)
        if (c.id == state.id)
            c = state;
}

// Where the clips lay before the edit: as in the model, with the edited
// clips' earlier states.
class SpansBefore
{
public:
    // On the first redo the model already holds the edit, so this copy is not yet the earlier
    // layout; take() and takeStart() must correct the edited clips before list() is used.
    explicit SpansBefore(const TimelineModel *model)
        : spans(clipSpans(model->clips))
    {
        for (size_t i = 0; i < spans.size(); ++i)
            positions[spans[i].id].push_back(i);
    }
    void take(const Clip &state)
    {
        for (ClipSpan *s : of(state.id))
            *s = {state.id, state.trackType, state.trackIndex, state.start, state.end()};
    }
    void takeStart(int clipId, double start)
    {
        for (ClipSpan *s : of(clipId)) {
            // The end moves by the same amount as the start, which keeps the length, and must be
            // worked out while the old start is still there. A span from 5 to 8 given start 6
            // becomes 6 to 9.
            s->end += start - s->start;
            s->start = start;
        }
    }
    const std::vector<ClipSpan> &list() const { return spans; }

private:
    std::vector<ClipSpan *> of(int clipId)
    {
        // The pointers stay valid because `spans` does not grow after construction. An unknown id
        // gives an empty list, so the callers' loops do nothing.
        std::vector<ClipSpan *> found;
        const auto it = positions.find(clipId);
        if (it != positions.end())
            for (size_t i : it->second)
                found.push_back(&spans[i]);
        return found;
    }

    std::vector<ClipSpan> spans;
    std::unordered_map<int, std::vector<size_t>> positions;
};

} // namespace

// `isEnd` only picks the undo text; which edge moves is decided by the entries alone.
TrimCommand::TrimCommand(TimelineModel *model, int isEnd, const std::vector<TrimEntry> &entries)
    : TrimCommand(model, entries, isEnd ? QStringLiteral("Trim End") : QStringLiteral("Trim Start"))
{
}

TrimCommand::TrimCommand(TimelineModel *model, const std::vector<TrimEntry> &entries, const QString &text)
    : TimelineCommandBase(model, text)
    , entries(entries)
{
}

void TrimCommand::redo()
{
    SpansBefore spans(model);
    for (const TrimEntry &e : entries)
        spans.take(e.before);
    for (const TrimEntry &e : entries)
        assignById(model, e.after);
    // The list is replaced on each redo, so undo restores what the latest run cleared.
    clearedTransitions = clearStrandedTransitions(spans.list(), model->clips);
    model->recalculateDuration();
}

void TrimCommand::undo()
{
    // This runs before the states are written, so an edited clip ends exactly as its `before`
    // copy, while clips outside the entries keep what is restored here.
    restoreTransitions(model->clips, clearedTransitions);
    for (const TrimEntry &e : entries)
        assignById(model, e.before);
    model->recalculateDuration();
}

RateStretchCommand::RateStretchCommand(TimelineModel *model, const std::vector<TrimEntry> &entries)
    : TrimCommand(model, entries, QStringLiteral("Speed Change"))
{
}

RippleShiftCommand::RippleShiftCommand(TimelineModel *model, const std::vector<TrimEntry> &entries,
                                       const std::vector<StartShiftEntry> &startShifts)
    : TimelineCommandBase(model, QStringLiteral("Ripple Start Trim"))
    , entries(entries)
{
    // Positions are turned into ids while they still match the clip list; entries outside the list
    // are dropped.
    for (const StartShiftEntry &s : startShifts)
        if (s.clipIndex >= 0 && size_t(s.clipIndex) < model->clips.size())
            shifts.push_back({model->clips[s.clipIndex].id, s.oldStart, s.newStart});
}

void RippleShiftCommand::redo()
{
    SpansBefore spans(model);
    for (const TrimEntry &e : entries)
        spans.take(e.before);
    for (const Shift &s : shifts)
        spans.takeStart(s.clipId, s.oldStart);
    for (const TrimEntry &e : entries)
        assignById(model, e.after);
    // The starts are written after the whole states, so a clip present in both lists ends with the
    // start from its shift.
    for (const Shift &s : shifts)
        if (Clip *c = model->clipById(s.clipId))
            c->start = s.newStart;
    clearedTransitions = clearStrandedTransitions(spans.list(), model->clips);
    model->recalculateDuration();
}

void RippleShiftCommand::undo()
{
    restoreTransitions(model->clips, clearedTransitions);
    for (const TrimEntry &e : entries)
        assignById(model, e.before);
    for (const Shift &s : shifts)
        if (Clip *c = model->clipById(s.clipId))
            c->start = s.oldStart;
    model->recalculateDuration();
}

RollTrimCommand::RollTrimCommand(TimelineModel *model, const std::vector<RollTrimEntry> &entries)
    : TimelineCommandBase(model, QStringLiteral("Roll Edit"))
    , entries(entries)
{
}

void RollTrimCommand::redo()
{
    SpansBefore spans(model);
    for (const RollTrimEntry &e : entries) {
        spans.take(e.leftBefore);
        spans.take(e.rightBefore);
    }
    // Both sides of the cut are written before the transitions are checked, so the check does not
    // see a half-finished roll.
    for (const RollTrimEntry &e : entries) {
        assignAllById(model, e.leftAfter);
        assignAllById(model, e.rightAfter);
    }
    clearedTransitions = clearStrandedTransitions(spans.list(), model->clips);
    model->recalculateDuration();
}

void RollTrimCommand::undo()
{
    restoreTransitions(model->clips, clearedTransitions);
    for (const RollTrimEntry &e : entries) {
        assignAllById(model, e.leftBefore);
        assignAllById(model, e.rightBefore);
    }
    model->recalculateDuration();
}

ChangeClipFadeCommand::ChangeClipFadeCommand(TimelineModel *model, const std::vector<FadeEntry> &before,
                                             const std::vector<FadeEntry> &after)
    : TimelineCommandBase(model, QStringLiteral("Change Clip Fade"))
    , before(before)
    , after(after)
{
}

void ChangeClipFadeCommand::redo()
{
    apply(after);
}

void ChangeClipFadeCommand::undo()
{
    apply(before);
}

void ChangeClipFadeCommand::apply(const std::vector<FadeEntry> &entries)
{
    // No clip changes its place or length here, so neither the transitions nor the duration need
    // another look.
    for (const FadeEntry &e : entries) {
        if (Clip *c = model->clipById(e.clipId)) {
            c->fadeIn = e.fadeIn;
            c->fadeOut = e.fadeOut;
        }
    }
}
