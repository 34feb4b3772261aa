#pragma once

// Base of the timeline's undo commands: holds the model they edit. Commands
// keep their own snapshots and find clips again by id, never by pointer, so
// they stay valid while other steps re-sort the clip list. None merges.

#include <QUndoCommand>

class TimelineModel;

class TimelineCommandBase : public QUndoCommand
{
public:
    TimelineCommandBase(TimelineModel *model, const QString &text, QUndoCommand *parent = nullptr)
        : QUndoCommand(text, parent), model(model)
    {
    }

protected:
    TimelineModel *model;
};
