// The clip inspector in the "Effect Controls" dock: its construction and
// links to the window, and its target clip.

#include "app/MainWindow.h"

#include "app/Localization.h"
#include "inspector/EffectControlsWidget.h"
#include "preview/VideoWidget.h"

#include <QDockWidget>

void MainWindow::createInspector()
{
    effectControls = new EffectControlsWidget(effectControlsDock);
    effectControls->translateText = translateText;
    effectControls->setModel(&model, undoStack);
    QWidget *placeholder = effectControlsDock->widget();
    effectControlsDock->setWidget(effectControls);
    delete placeholder;
    connect(effectControls, &EffectControlsWidget::seekRequested, this, &MainWindow::onSeek);
    connect(effectControls, &EffectControlsWidget::clipUpdated, this, &MainWindow::onClipUpdated);
    connectInspectorCards();
    effectControls->retranslateUI();
    effectControls->setTargetClip(-1);
}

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
    effectControls->setTargetClip(video >= 0 ? video : audio);
}

void MainWindow::onClipUpdated()
{
    previewDirty = true;
    videoWidget->update();
}
