#pragma once

// The editor window of one VST3 plug-in effect of one clip: hosts a separate
// instance of the plug-in, reports each parameter the user moves at once and
// the plug-in's whole state 150 ms after the last move (both through the
// inspector's signals), and writes the final state into the effect as one
// undo step when closed. It follows its effect as the clip's effect list
// changes and closes without writing when the effect goes. It never touches
// the audio engine's instance.

#include "model/ClipEffect.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QTimer>

#include <cstdint>

struct Clip;
class EffectControlsWidget;
class QUndoCommand;
class QUndoStack;
class TimelineModel;
class VSTHost;

class VSTUIWindow : public QDialog
{
    Q_OBJECT

public:
    // Takes ownership of `host`, which is loaded and holds the effect's state.
    VSTUIWindow(VSTHost *host, int clipId, int pluginIdx, EffectControlsWidget *inspector, TimelineModel *model,
                QUndoStack *undoStack, int width, int height);
    ~VSTUIWindow() override;

    // The host's parameter callback; may be called on any thread.
    void onParamChanged(std::uint32_t id, double value);
    void onParamChangedQueued(std::uint32_t id, double value);
    void onStateTimer();
    void attachEditorView();
    // Closes the window without writing its state anywhere (the project is
    // about to be replaced).
    void closeWithoutWriting();
    // The inspector is about to remove effect `index` of clip `clip`:
    // effects that are alike cannot be told apart once it is gone. Cleared
    // by a clip id of -1.
    void expectRemoval(int clip, int index);

    int clipIdentity() const { return clipId; }
    // The effect's index in the clip as last followed; -1 once it is gone.
    int effectIndex() const { return pluginIdx; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The window's effect in the model now, for every send and the close:
    // the followed index when it still holds a VST3 effect of the module,
    // else the clip's only such effect; -1 when the clip or the effect is
    // gone, or neither rule finds one.
    int findEffect() const;
    // After each step of the undo stack: where the effect moved to in the
    // clip's effect list; the window closes without writing when it went.
    void followEffect();

    // The effect's index after a step of the stack, known by the step's
    // position and last command, for undo and redo to come back to.
    struct FollowedStep
    {
        int stackIndex = 0;
        const QUndoCommand *last = nullptr;
        int effect = -1;
    };

    VSTHost *host = nullptr;
    int clipId = -1;
    int pluginIdx = -1;
    // The clip's effects when last followed, the steps followed, and the
    // removal announced for the next step.
    QList<ClipEffect> seenEffects;
    QList<FollowedStep> followedSteps;
    int removalClipId = -1;
    int removalIndex = -1;
    EffectControlsWidget *inspector = nullptr;
    TimelineModel *model = nullptr;
    QUndoStack *undoStack = nullptr;
    QWidget *editorContainer = nullptr;
    QTimer stateTimer;
    QString modulePath;
    bool writeOnClose = true;
};
