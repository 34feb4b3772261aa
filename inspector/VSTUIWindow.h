#pragma once

// The editor window of one VST3 plug-in effect of one clip: hosts a separate
// instance of the plug-in, reports each parameter the user moves at once and
// the plug-in's whole state 150 ms after the last move (both through the
// inspector's signals), and writes the final state into the effect as one
// undo step when closed. It never touches the audio engine's instance.

#include <QDialog>
#include <QString>
#include <QTimer>

#include <cstdint>

struct Clip;
class EffectControlsWidget;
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

    int clipIdentity() const { return clipId; }
    int effectIndex() const { return pluginIdx; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The effect of the clip the state belongs to: the recorded index when it
    // still holds a VST3 effect of the recorded module, else the clip's only
    // such effect; -1 when neither exists.
    static int effectForState(const Clip &clip, int recordedIndex, const QString &modulePath);

    VSTHost *host = nullptr;
    int clipId = -1;
    int pluginIdx = -1;
    EffectControlsWidget *inspector = nullptr;
    TimelineModel *model = nullptr;
    QUndoStack *undoStack = nullptr;
    QWidget *editorContainer = nullptr;
    QTimer stateTimer;
    QString modulePath;
    bool writeOnClose = true;
};
