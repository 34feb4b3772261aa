// The timeline in the bottom dock: its links to the window's slots, its
// dialog for text preset names and the edit commands held back while a drag
// on it, or a key drag in the inspector's keyframe lanes, is in progress.

#include "app/MainWindow.h"

#include "app/shell/DialogSeam.h"
#include "app/shell/Localization.h"
#include "inspector/EffectControlsWidget.h"
#include "timeline/KeyframeTimelineWidget.h"
#include "timeline/TimelineWidget.h"

#include <QAction>
#include <QInputDialog>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>

namespace {

// The commands that change the clip list; a drag on the timeline holds
// snapshots of that list, and a key drag in the keyframe lanes one of its
// clips, until the release.
const char *const listCommands[] = {
    "Undo",  "Redo",        "Cut",        "Paste",   "Delete", "Ripple Delete", "Split Clip",
    "Link/Unlink Audio/Video", "Flip H", "Flip V", "Reverse Clip", "Add Text", "Paste Lyrics",
};

} // namespace

void MainWindow::createTimeline(QWidget *parent)
{
    timelineWidget = new TimelineWidget(parent);
    timelineWidget->setModel(&model);
    timelineWidget->setUndoStack(undoStack);
    timelineWidget->translateText = translateText;
    timelineWidget->askPresetName = [](QWidget *dialogParent, const QString &title, const QString &label) {
        QInputDialog dialog(dialogParent);
        dialog.setWindowTitle(title);
        dialog.setLabelText(label);
        dialog.setTextEchoMode(QLineEdit::Normal);
        return Dialogs::exec(dialog) == QDialog::Accepted ? dialog.textValue() : QString();
    };
}

void MainWindow::connectTimeline()
{
    TimelineWidget *t = timelineWidget;
    connect(t, &TimelineWidget::scrollSync, this, &MainWindow::onTimelineScrollSync);
    connect(timelineScrollBar, &QScrollBar::valueChanged, t, &TimelineWidget::setHorizontalScroll);
    connect(t, &TimelineWidget::zoomChanged, zoomSlider, &QSlider::setValue);
    connect(t, &TimelineWidget::viewMoved, this, &MainWindow::showWorkInView);
    connect(t, &TimelineWidget::trackPropertyChanged, this, &MainWindow::onTrackPropertyChanged);
    connect(t, &TimelineWidget::selectionChanged, this, &MainWindow::onTimelineSelectionChanged);
    connect(t, &TimelineWidget::seekRequested, this, &MainWindow::onSeek);
    connect(t, &TimelineWidget::editCompleted, this, &MainWindow::regenerateClipThumbnails);
    connect(t, &TimelineWidget::liftDeleteRequested, this, &MainWindow::onLiftDelete);
    connect(t, &TimelineWidget::deleteRequested, this, &MainWindow::onDelete);
    connect(t, &TimelineWidget::splitRequested, this, &MainWindow::onSplit);
    connect(t, &TimelineWidget::reverseRequested, this, &MainWindow::onReverseClip);
    connect(t, &TimelineWidget::clipsDropped, this, &MainWindow::onClipsDropped);
    connect(t, &TimelineWidget::mediaAdded, this, &MainWindow::onTimelineAddedMedia);
    connect(t, &TimelineWidget::externalFilesDropped, this, &MainWindow::onExternalFilesDroppedOnTimeline);
    connect(t, &TimelineWidget::interpolationChanged, this, &MainWindow::onInterpolationChanged);
    connect(t, &TimelineWidget::statusMessage, this,
            [this](const QString &text, int timeoutMs) { statusBar()->showMessage(text, timeoutMs); });
    connect(t, &TimelineWidget::dragInProgressChanged, this, &MainWindow::holdListCommands);
    // The zoom slider's value reaches the timeline once the window has
    // settled; until then the timeline shows 50 px/s.
    QTimer::singleShot(500, this, [this] { timelineWidget->setZoomLevel(zoomSlider->value()); });
}

void MainWindow::holdListCommands()
{
    const bool hold = timelineWidget->isDragging()
                      || (effectControls && effectControls->keyframeLanes->isDraggingKeys());
    for (const char *identifier : listCommands) {
        QAction *action = actions.value(QString::fromUtf8(identifier));
        if (!action)
            continue;
        if (hold && action->isEnabled()) {
            action->setEnabled(false);
            heldCommands.push_back(action);
        }
    }
    if (!hold) {
        for (QAction *action : heldCommands)
            action->setEnabled(true);
        heldCommands.clear();
    }
}
