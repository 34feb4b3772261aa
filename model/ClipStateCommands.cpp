/*
 * Swaps stored values into the model: whole clips, transform sets or the project settings. Each
 * command holds a before and an after copy; redo writes the after copy and undo the before copy,
 * through two shared helpers for clips and transforms and through apply for the settings. Pushing
 * a command on a QUndoStack already calls redo, so an edit the model already shows is simply
 * written once more.
 */
#include "model/ClipStateCommands.h"

#include "model/TimelineModel.h"

namespace {

// Looks the clip up by id at the moment of the change, so a re-sorted list does no harm, and a
// clip that is gone is skipped. The whole clip is replaced, so a field changed after the copies
// were taken goes back to its copied value.
void assignClip(TimelineModel *model, int clipId, const Clip &state)
{
    if (Clip *clip = model->clipById(clipId))
        *clip = state;
}

// Each set names its own clip, so the before and after lists need not share an order.
void assignTransforms(TimelineModel *model, const std::vector<TransformKeyframeSet> &sets)
{
    for (const TransformKeyframeSet &set : sets)
        if (Clip *clip = model->clipById(set.clipId))
            clip->setTransform(set);
}

} // namespace

// With a parent, the command becomes its child, and Qt's own QUndoCommand redo and undo run it
// along with the parent.
ChangeClipStateCommand::ChangeClipStateCommand(TimelineModel *model, int clipId, const Clip &before,
                                               const Clip &after, QUndoCommand *parent)
    : TimelineCommandBase(model, QStringLiteral("Change Clip State"), parent)
    , clipId(clipId)
    , before(before)
    , after(after)
{
}

ChangeClipStateCommand::ChangeClipStateCommand(TimelineModel *model, int clipId, const Clip &before,
                                               const Clip &after, const QString &text)
    : TimelineCommandBase(model, text)
    , clipId(clipId)
    , before(before)
    , after(after)
{
}

void ChangeClipStateCommand::redo()
{
    assignClip(model, clipId, after);
}

void ChangeClipStateCommand::undo()
{
    assignClip(model, clipId, before);
}

ChangeClipStateCommand_Audio::ChangeClipStateCommand_Audio(TimelineModel *model, int clipId, const Clip &before,
                                                           const Clip &after, const QString &text)
    : ChangeClipStateCommand(model, clipId, before, after, text)
{
}

// Built directly on QUndoCommand, so it keeps its own model pointer. It does not own the model,
// which must outlive the command.
LocalMaskEditCommand::LocalMaskEditCommand(TimelineModel *model, int clipId, const Clip &before,
                                           const Clip &after, QUndoCommand *parent)
    : QUndoCommand(QStringLiteral("Transform Mask"), parent)
    , model(model)
    , clipId(clipId)
    , before(before)
    , after(after)
{
}

void LocalMaskEditCommand::redo()
{
    assignClip(model, clipId, after);
}

void LocalMaskEditCommand::undo()
{
    assignClip(model, clipId, before);
}

LocalRateEditCommand::LocalRateEditCommand(TimelineModel *model, const std::vector<int> &clipIds,
                                           const std::vector<Clip> &before, const std::vector<Clip> &after)
    : QUndoCommand(QStringLiteral("Reverse Clip"))
    , model(model)
    , clipIds(clipIds)
    , before(before)
    , after(after)
{
}

void LocalRateEditCommand::redo()
{
    // Ids and copies are paired by position. The shorter list sets the end, so an id without a
    // copy is left alone.
    for (size_t i = 0; i < clipIds.size() && i < after.size(); ++i)
        assignClip(model, clipIds[i], after[i]);
}

void LocalRateEditCommand::undo()
{
    for (size_t i = 0; i < clipIds.size() && i < before.size(); ++i)
        assignClip(model, clipIds[i], before[i]);
}

ChangeProjectSettingsCommand::ChangeProjectSettingsCommand(TimelineModel *model, const ProjectSettings &oldSettings,
                                                           const ProjectSettings &newSettings,
                                                           std::function<void()> seekToPlayhead)
    : QUndoCommand(QStringLiteral("Change Project Settings"))
    , model(model)
    , oldSettings(oldSettings)
    , newSettings(newSettings)
    , seekToPlayhead(std::move(seekToPlayhead))
{
}

void ChangeProjectSettingsCommand::redo()
{
    apply(newSettings);
}

void ChangeProjectSettingsCommand::undo()
{
    apply(oldSettings);
}

void ChangeProjectSettingsCommand::apply(const ProjectSettings &settings)
{
    // Set before the callback runs, so the re-seek already finds the new settings. Calling an
    // empty std::function would throw, hence the test.
    model->settings = settings;
    if (seekToPlayhead)
        seekToPlayhead();
}

TransformClipCommand::TransformClipCommand(TimelineModel *model, const std::vector<TransformKeyframeSet> &before,
                                           const std::vector<TransformKeyframeSet> &after)
    : TransformClipCommand(model, before, after, QStringLiteral("Transform Clip"))
{
}

TransformClipCommand::TransformClipCommand(TimelineModel *model, const std::vector<TransformKeyframeSet> &before,
                                           const std::vector<TransformKeyframeSet> &after, const QString &text)
    : TimelineCommandBase(model, text)
    , before(before)
    , after(after)
{
}

void TransformClipCommand::redo()
{
    assignTransforms(model, after);
}

void TransformClipCommand::undo()
{
    assignTransforms(model, before);
}

// Differs from its base only in the undo text; redo and undo are inherited.
ChangeAnimatablePropertyCommand::ChangeAnimatablePropertyCommand(TimelineModel *model,
                                                                 const std::vector<TransformKeyframeSet> &before,
                                                                 const std::vector<TransformKeyframeSet> &after)
    : TransformClipCommand(model, before, after, QStringLiteral("Edit Keyframes"))
{
}
