#pragma once

// Undo commands that restore whole clips, transforms or the project format,
// with no timing rules of their own: they neither re-sort the clip list nor
// recompute the duration.

#include "model/Clip.h"
#include "model/ProjectSettings.h"
#include "model/TimelineCommandBase.h"
#include "model/TransformKeyframeSet.h"

#include <functional>
#include <vector>

// One clip replaced by a stored copy.
class ChangeClipStateCommand : public TimelineCommandBase
{
public:
    ChangeClipStateCommand(TimelineModel *model, int clipId, const Clip &before, const Clip &after,
                           QUndoCommand *parent = nullptr);
    void redo() override;
    void undo() override;

protected:
    ChangeClipStateCommand(TimelineModel *model, int clipId, const Clip &before, const Clip &after,
                           const QString &text);

private:
    int clipId;
    Clip before;
    Clip after;
};

// The same step under a text its creator chooses (the audio tools' edits).
class ChangeClipStateCommand_Audio : public ChangeClipStateCommand
{
public:
    ChangeClipStateCommand_Audio(TimelineModel *model, int clipId, const Clip &before, const Clip &after,
                                 const QString &text);
};

// A clip replaced by a stored copy, for mask and tracker edits.
class LocalMaskEditCommand : public QUndoCommand
{
public:
    LocalMaskEditCommand(TimelineModel *model, int clipId, const Clip &before, const Clip &after,
                         QUndoCommand *parent = nullptr);
    void redo() override;
    void undo() override;

private:
    TimelineModel *model;
    int clipId;
    Clip before;
    Clip after;
};

// Several clips replaced by stored copies ("Reverse Clip").
class LocalRateEditCommand : public QUndoCommand
{
public:
    LocalRateEditCommand(TimelineModel *model, const std::vector<int> &clipIds, const std::vector<Clip> &before,
                         const std::vector<Clip> &after);
    void redo() override;
    void undo() override;

private:
    TimelineModel *model;
    std::vector<int> clipIds;
    std::vector<Clip> before;
    std::vector<Clip> after;
};

// The project's canvas size and frame rate; `seekToPlayhead` (may be empty)
// re-seeks the preview after each change.
class ChangeProjectSettingsCommand : public QUndoCommand
{
public:
    ChangeProjectSettingsCommand(TimelineModel *model, const ProjectSettings &oldSettings,
                                 const ProjectSettings &newSettings, std::function<void()> seekToPlayhead);
    void redo() override;
    void undo() override;

private:
    void apply(const ProjectSettings &settings);

    TimelineModel *model;
    ProjectSettings oldSettings;
    ProjectSettings newSettings;
    std::function<void()> seekToPlayhead;
};

// The eight transform properties of several clips ("Transform Clip").
class TransformClipCommand : public TimelineCommandBase
{
public:
    TransformClipCommand(TimelineModel *model, const std::vector<TransformKeyframeSet> &before,
                         const std::vector<TransformKeyframeSet> &after);
    void redo() override;
    void undo() override;

protected:
    TransformClipCommand(TimelineModel *model, const std::vector<TransformKeyframeSet> &before,
                         const std::vector<TransformKeyframeSet> &after, const QString &text);

private:
    std::vector<TransformKeyframeSet> before;
    std::vector<TransformKeyframeSet> after;
};

// The same step for keyframe edits ("Edit Keyframes").
class ChangeAnimatablePropertyCommand : public TransformClipCommand
{
public:
    ChangeAnimatablePropertyCommand(TimelineModel *model, const std::vector<TransformKeyframeSet> &before,
                                    const std::vector<TransformKeyframeSet> &after);
};
