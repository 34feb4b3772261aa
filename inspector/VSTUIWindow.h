#pragma once

// The editor window of one VST3 plug-in effect of one clip: hosts a separate
// instance of the plug-in, reports each parameter the user moves at once and
// the plug-in's whole state 150 ms after the last move (both through the
// inspector's signals), and writes the final state into the effect as one
// undo step when closed. It knows its effect by the effect's identity, so it
// follows it through removals of other effects, undo and redo, and closes
// without writing when the effect goes. It never touches the audio engine's
// instance.

#include <QDialog>
#include <QTimer>

#include <cstdint>

class EffectControlsWidget;
class QUndoStack;
class TimelineModel;
class VSTHost;

class VSTUIWindow : public QDialog
{
    Q_OBJECT

public:
    // Takes ownership of `host`, which is loaded and holds the state of
    // effect `pluginIdx` of the clip.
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

    int clipIdentity() const { return clipId; }
    // Where the window's effect stands in its clip's effects now; -1 when
    // the clip or the effect is gone.
    int effectIndex() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // After each step of the undo stack: the window closes without writing
    // once its effect is gone.
    void followEffect();

    VSTHost *host = nullptr;
    int clipId = -1;
    std::uint64_t effectId = 0; // the effect's identity; 0 names none
    EffectControlsWidget *inspector = nullptr;
    TimelineModel *model = nullptr;
    QUndoStack *undoStack = nullptr;
    QWidget *editorContainer = nullptr;
    QTimer stateTimer;
    bool writeOnClose = true;
};
