// MainWindow: the "Audio Tools" panel, its model and stack, its targets on
// every selection change, the playhead it reads, and its signals.

#include "app/MainWindow.h"

#include "app/shell/DialogSeam.h"
#include "app/shell/Localization.h"
#include "panels/AudioToolsWidget.h"

#include <QDockWidget>
#include <QScrollArea>
#include <QStatusBar>

// Builds the panel once and ties it to the window: it edits the shared model through the window's
// undo stack, asks for files and shows warnings through the Dialogs functions, and reports back by
// signals. retargetAudioTools uses the same widget pointer without a null check, so this has to
// run before it.
void MainWindow::buildAudioTools()
{
    audioToolsWidget = new AudioToolsWidget(audioToolsDock, translateText);
    audioToolsWidget->setModel(&model, undoStack);
    audioToolsWidget->setFileChooser(
        [](QWidget *parent, const QString &caption, const QString &folder, const QString &filter) {
            return Dialogs::getOpenFileName(parent, caption, folder, filter);
        });
    audioToolsWidget->setWarner([](QWidget *parent, const QString &title, const QString &text) {
        Dialogs::warning(parent, title, text);
    });
    // The panel is taller than most screens: the dock scrolls it.
    auto *scroll = new QScrollArea(audioToolsDock);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area becomes the panel's parent here in place of the dock, and deletes it with
    // itself.
    scroll->setWidget(audioToolsWidget);
    audioToolsDock->setWidget(scroll);

    connect(audioToolsWidget, &AudioToolsWidget::editCompleted, this, &MainWindow::onAudioToolsEditCompleted);
    connect(audioToolsWidget, &AudioToolsWidget::selectionChanged, this, &MainWindow::onTimelineSelectionChanged);
    connect(audioToolsWidget, &AudioToolsWidget::autoSubtitleRequested, this, &MainWindow::onAutoSubtitleRequested);
    connect(audioToolsWidget, &AudioToolsWidget::statusMessage, this,
            [this](const QString &text, int timeoutMs) { statusBar()->showMessage(text, timeoutMs); });
}

void MainWindow::retargetAudioTools()
{
    int videoClip = -1;
    int audioClip = -1;
    for (const Clip &clip : model.clips) {
        if (!clip.selected)
            continue;
        // Track type 0 fills the video slot, other types the audio slot, and the first selected
        // clip in model order wins. With clips 4 and 7 selected, both of type 0, the panel gets 4
        // and -1.
        int &slot = clip.trackType == 0 ? videoClip : audioClip;
        if (slot == -1)
            slot = clip.id;
    }
    audioToolsWidget->setTargetClips(videoClip, audioClip);
}
