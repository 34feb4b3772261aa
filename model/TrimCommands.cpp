#include "model/TrimCommands.h"

#include "model/TimelineModel.h"

namespace {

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

} // namespace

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
    for (const TrimEntry &e : entries)
        assignById(model, e.after);
    model->recalculateDuration();
}

void TrimCommand::undo()
{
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
    for (const StartShiftEntry &s : startShifts)
        if (s.clipIndex >= 0 && size_t(s.clipIndex) < model->clips.size())
            shifts.push_back({model->clips[s.clipIndex].id, s.oldStart, s.newStart});
}

void RippleShiftCommand::redo()
{
    for (const TrimEntry &e : entries)
        assignById(model, e.after);
    for (const Shift &s : shifts)
        if (Clip *c = model->clipById(s.clipId))
            c->start = s.newStart;
    model->recalculateDuration();
}

void RippleShiftCommand::undo()
{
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
    for (const RollTrimEntry &e : entries) {
        assignAllById(model, e.leftAfter);
        assignAllById(model, e.rightAfter);
    }
    model->recalculateDuration();
}

void RollTrimCommand::undo()
{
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
    for (const FadeEntry &e : entries) {
        if (Clip *c = model->clipById(e.clipId)) {
            c->fadeIn = e.fadeIn;
            c->fadeOut = e.fadeOut;
        }
    }
}
