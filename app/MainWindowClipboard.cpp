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
    for (int id : paste.registeredFileMedia) {
        if (const MediaItem *item = model.mediaById(id))
            requestMediaJobs(*item, false);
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
    if (image.isNull())
        return;
    const QString path = savePastedPicture(image, QDateTime::currentMSecsSinceEpoch());
    if (path.isEmpty())
        return;

    const int mediaId = model.addMedia(path, pastedPictureDuration);
    MediaItem *item = model.mediaById(mediaId);
    if (!item)
        return;
    item->hasVideo = true;
    item->hasAudio = false;
    item->fps = 30.0;
    item->isImage = true;
    emit mediaListChanged();
    backgroundJobs->requestBinThumbnail(mediaId, path, pastedPictureDuration / 2.0, projectGeneration);

    Clip clip;
    if (!model.drawClipId(clip.id))
        return;
    clip.mediaId = mediaId;
    clip.trackType = 0;
    clip.start = playhead;
    clip.sourceIn = 0.0;
    clip.duration = pastedPictureDuration;
    clip.selected = true;
    clip.isImage = true;
    clip.trackIndex = TrackPlacement::freeTrackOrAppend(model, 0, playhead, playhead + pastedPictureDuration);

    for (Clip &other : model.clips)
        other.selected = false;
    undoStack->push(new AddClipsCommand(&model, {clip}));
    onSeek(playhead + pastedPictureDuration, false);
    onClipsDropped();
}
