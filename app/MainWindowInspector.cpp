// The clip inspector in the "Effect Controls" dock: its construction and
// links to the window, and its target clip.

#include "app/MainWindow.h"

#include "app/shell/DialogSeam.h"
#include "app/shell/Localization.h"
#include "app/dialogs/TextEditorDialog.h"
#include "inspector/EffectControlsWidget.h"
#include "panels/AudioToolsWidget.h"
#include "preview/VideoWidget.h"
#include "timeline/KeyframeTimelineWidget.h"

#include <QDockWidget>
#include <QStatusBar>

// Builds the clip inspector inside its dock, wires it to the window in both directions and decides
// which clip it shows. createInspector uses the dock, the undo stack and the audio tools panel, so
// these must be in place before it runs. Afterwards updateInspectorTarget turns the clips'
// selected flags into one target clip, and an edit made in the inspector comes back through
// onClipUpdated, which has the preview redrawn.
void MainWindow::createInspector()
{
    effectControls = new EffectControlsWidget(effectControlsDock);
    effectControls->translateText = translateText;
    // The hook takes the parent first but the dialog call takes the initial colour first, so the
    // arguments are reordered here.
    effectControls->askColor = [](QWidget *parent, const QColor &initial, const QString &title) {
        return Dialogs::getColor(initial, parent, title);
    };
    effectControls->askOpenFile = [](QWidget *parent, const QString &caption, const QString &folder,
                                     const QString &filter) {
        return Dialogs::getOpenFileName(parent, caption, folder, filter);
    };
    effectControls->warn = [](QWidget *parent, const QString &title, const QString &text) {
        Dialogs::warning(parent, title, text);
    };
    effectControls->setModel(&model, undoStack);
    // The placeholder is fetched before setWidget, because afterwards the dock's widget() returns
    // the inspector and the delete would destroy that instead.
    QWidget *placeholder = effectControlsDock->widget();
    effectControlsDock->setWidget(effectControls);
    delete placeholder;
    connect(effectControls, &EffectControlsWidget::seekRequested, this, &MainWindow::onSeek);
    connect(effectControls->keyframeLanes, &KeyframeTimelineWidget::dragInProgressChanged, this,
            &MainWindow::holdListCommands);
    connect(effectControls, &EffectControlsWidget::clipUpdated, this, &MainWindow::onClipUpdated);
    // Editing on the preview and object tracking.
    connect(this, &MainWindow::canvasClipEdited, effectControls, &EffectControlsWidget::refresh);
    connect(this, &MainWindow::trackingProgressChanged, effectControls, &EffectControlsWidget::setTrackingProgress);
    connect(this, &MainWindow::manualTrackModeRequested, effectControls, &EffectControlsWidget::setManualTrackMode);
    connect(effectControls, &EffectControlsWidget::maskSelected, this, &MainWindow::onMaskSelected);
    connect(effectControls, &EffectControlsWidget::startTrackingRequested, this, &MainWindow::onStartTrackingRequested);
    connect(effectControls, &EffectControlsWidget::manualTrackToggled, this, &MainWindow::onManualTrackToggled);
    connect(effectControls, &EffectControlsWidget::statusMessage, this,
            [this](const QString &text, int timeoutMs) { statusBar()->showMessage(text, timeoutMs); });
    connectInspectorCards();
    // A VST3 module loaded from the audio tools opens its own editor window.
    connect(audioToolsWidget, &AudioToolsWidget::vstPluginLoaded, effectControls, &EffectControlsWidget::openVstUI);
    // "Edit Generated Text" edits with the text editor dialog.
    effectControls->editTextProperties = [this](TextProperties &props) {
        // props is written only on acceptance: cancelling returns false and leaves the caller's
        // text properties as they were.
        TextEditorDialog dialog(this);
        dialog.setTextProperties(props);
        if (Dialogs::exec(dialog) != QDialog::Accepted)
            return false;
        props = dialog.getTextProperties();
        return true;
    };
    effectControls->retranslateUI();
    effectControls->setTargetClip(-1);
}

// Takes the first selected clip of each kind in list order and lets video win: with audio clip 4
// selected ahead of video clip 9, the target is 9. Here -1 stands for none, so clip ids must not
// be negative, and with nothing selected -1 itself becomes the target.
void MainWindow::updateInspectorTarget()
{
    int video = -1;
    int audio = -1;
    for (const Clip &clip : model.clips) {
        if (!clip.selected)
            continue;
        if (clip.trackType == 0 && video < 0)
            video = clip.id;
        else if (clip.trackType == 1 && audio < 0)
            audio = clip.id;
    }
    const int target = video >= 0 ? video : audio;
    // The clip shown already is brought up to date, keeping the mask being
    // worked on; another is shown afresh.
    if (target == effectControls->targetClipId)
        effectControls->refresh();
    else
        effectControls->setTargetClip(target);
}

// update() only schedules a repaint, so a burst of edits before the next paint is drawn once.
void MainWindow::onClipUpdated()
{
    previewDirty = true;
    videoWidget->update();
}
