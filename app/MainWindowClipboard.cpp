// Copy, Cut and Paste of timeline clips through the clip clipboard, and the
// paste of a picture from the system clipboard when that one is empty.

#include "app/MainWindow.h"

#include "app/BackgroundJobs.h"
#include "app/TrackPlacement.h"
#include "model/ClipSetCommands.h"
#include "timeline/KeyframeTimelineWidget.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUndoStack>

namespace {

constexpr double pastedPictureDuration = 5.0;

// Saves a pasted picture where it outlives the session: the per-user data
// folder, not the temporary folder that is emptied at boot. Empty on failure.
QString savePastedPicture(const QImage &image, qint64 stampMs)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QString();
    const QString path = QDir(folder).filePath(QStringLiteral("vorlix_pasted_%1.png").arg(stampMs));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
        return QString();
    return path;
}

} // namespace

void MainWindow::onCopy()
{
    if (keyframeLanesTake(&KeyframeTimelineWidget::copySelectedKeyframes))
        return;
    clipClipboard.copySelection(model);
}

void MainWindow::onCut()
{
    if (keyframeLanesTake(&KeyframeTimelineWidget::cutSelectedKeyframes))
        return;
    onCopy();
    onDelete();
}

void MainWindow::onPaste()
{
    if (playState == 1)
        setPlaying(false);
    if (keyframeLanesTake(&KeyframeTimelineWidget::pasteKeyframes))
        return;
    if (clipClipboard.isEmpty())
        pastePicture();
    else
        pasteClips();
}

void MainWindow::pasteClips()
{
    const double at = playhead;
    const ClipPaste paste = clipClipboard.paste(model, at, QDateTime::currentMSecsSinceEpoch());
    if (paste.idsUsedUp) {
        reportIdsUsedUp();
        return;
    }
    // A file new to this project gets the jobs an imported one gets, its
    // proxy (or the answer that none comes) included.
    for (int id : paste.registeredFileMedia) {
        if (const MediaItem *item = model.mediaById(id))
            requestMediaJobs(*item, item->hasVideo);
    }
    if (paste.clips.empty())
        return;
    for (Clip &clip : model.clips)
        clip.selected = false;
    undoStack->push(new AddClipsCommand(&model, paste.clips));
    emit mediaListChanged();
    onSeek(paste.latestEnd, false);
    refreshAfterAddingClips();
}

void MainWindow::pastePicture()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasImage())
        return;
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull() || !idsLeftFor(1, 0, 1))
        return;
    const QString path = savePastedPicture(image, QDateTime::currentMSecsSinceEpoch());
    if (path.isEmpty())
        return;

    addPictureAtPlayhead(path, pastedPictureDuration);
}
