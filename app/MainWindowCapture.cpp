// Snapshots of the preview and voice-over recording: both turn what the user
// sees or says into a new clip, placed on the lowest free track of its kind
// as one "Add Clips" step.

#include "app/MainWindow.h"

#include "app/BackgroundJobs.h"
#include "app/shell/DialogSeam.h"
#include "app/shell/Localization.h"
#include "app/TrackPlacement.h"
#include "app/VoiceoverRecorder.h"
#include "model/ClipSetCommands.h"
#include "preview/VideoWidget.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QToolButton>
#include <QUndoStack>

namespace {

// Both features ask for free ids before they capture, write a file beside the project, or in the
// home folder while it has no path, register it as a medium and end in pushPlacedClip, which picks
// the track and pushes the step. A snapshot runs through in one call. A recording spans two, so
// its starting playhead waits in recordStartTime until the take is finished. Background requests
// carry projectGeneration, by which a late result for a closed project is dropped.
constexpr double snapshotDuration = 5.0;
// A take this short (or shorter) keeps its file but makes no clip.
constexpr double shortestTake = 0.5;

QString stampedName(const char *prefix, const char *suffix)
{
    return QLatin1String(prefix) + QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1String(suffix);
}

} // namespace

QString MainWindow::captureFolder() const
{
    return currentProjectPath.isEmpty() ? QDir::homePath() : QFileInfo(currentProjectPath).absolutePath();
}

void MainWindow::addPictureAtPlayhead(const QString &path, double duration)
{
    // A path the model already knows needs no new media id, just one for the clip.
    if (!idsLeftFor(1, 0, model.mediaIdOfPath(path) < 0 ? 1 : 0))
        return;
    const int mediaId = model.addMedia(path, duration);
    MediaItem *item = model.mediaById(mediaId);
    if (!item)
        return;
    item->hasVideo = true;
    item->hasAudio = false;
    item->isImage = true;
    emit mediaListChanged();
    backgroundJobs->requestBinThumbnail(mediaId, path, duration / 2.0, projectGeneration);

    if (!pushPlacedClip(mediaId, 0, playhead, duration))
        return;
    // The seek goes to the end of the new clip, from 10.0 to 15.0 for a picture of 5 seconds,
    // which is where the next snapshot or paste would start.
    onSeek(playhead + duration, false);
    refreshAfterAddingClips();
}

// The clip id is drawn before anything is changed, so a false return leaves clips, selection and
// undo stack as they were.
bool MainWindow::pushPlacedClip(int mediaId, int trackType, double start, double length)
{
    Clip clip;
    if (!model.drawClipId(clip.id))
        return false;
    clip.mediaId = mediaId;
    clip.trackType = trackType;
    clip.start = start;
    clip.sourceIn = 0.0;
    clip.duration = length;
    clip.selected = true;
    // Callers use track type 0 for still pictures only, so the type settles the flag; a moving
    // video placed here would be marked as a still.
    clip.isImage = trackType == 0;
    clip.trackIndex = TrackPlacement::freeTrackOrAppend(model, trackType, start, start + length);
    for (Clip &other : model.clips)
        other.selected = false;
    undoStack->push(new AddClipsCommand(&model, {clip}));
    return true;
}

void MainWindow::takeSnapshot()
{
    // Asked before the grab, so that running out of ids leaves no stray file on disk.
    if (!idsLeftFor(1, 0, 1))
        return;
    const QImage image = videoWidget->grabCanvasImage();
    if (image.isNull())
        return;
    const QString path = QDir(captureFolder()).filePath(stampedName("Snapshot_", ".png"));
    if (!image.save(path))
        return;
    addPictureAtPlayhead(path, snapshotDuration);
}

void MainWindow::toggleVoiceoverRecording()
{
    if (voiceover->isRecording()) {
        finishVoiceoverRecording();
        return;
    }
    // A take needs a medium and a clip; without ids nothing is recorded.
    if (!idsLeftFor(1, 0, 1)) {
        // The click may already have checked the button, so the paths that start no recording
        // uncheck it.
        recordButton->setChecked(false);
        return;
    }
    if (!isPlaying)
        setPlaying(true);
    const QString path = QDir(captureFolder()).filePath(stampedName("Voiceover_", ".wav"));
    const double startTime = playhead;
    switch (voiceover->start(path, micCombo->currentText())) {
    case VoiceoverRecorder::StartResult::Started:
        // Set only once the recorder runs; a failed start leaves the old value.
        recordStartTime = startTime;
        recordButton->setChecked(true);
        return;
    case VoiceoverRecorder::StartResult::FileFailed:
        recordButton->setChecked(false);
        Dialogs::warning(this, translateText(QStringLiteral("Recording Error")),
                         translateText(QStringLiteral("Could not create the voice-over file:\n")) + path);
        return;
    case VoiceoverRecorder::StartResult::DeviceFailed:
        recordButton->setChecked(false);
        Dialogs::warning(this, QStringLiteral("Microphone Error"),
                         QStringLiteral("Failed to open the selected microphone. Check your Windows privacy settings."));
        return;
    }
}

void MainWindow::finishVoiceoverRecording()
{
    recordButton->setChecked(false);
    if (!voiceover->isRecording())
        return;
    // The byte count becomes seconds, and the cast keeps the fraction: one and a half times
    // bytesPerSecond gives 1.5.
    const double length = voiceover->stop() / double(VoiceoverRecorder::bytesPerSecond);
    if (length > shortestTake) {
        const QString path = voiceover->voiceoverPath();
        // The check made at the start reserved nothing, and edits during the take may have used up
        // the ids. The recorded file stays either way.
        const int mediaId = idsLeftFor(1, 0, 1) ? model.addMedia(path, length) : -1;
        if (MediaItem *item = model.mediaById(mediaId)) {
            item->hasVideo = false;
            item->hasAudio = true;
            emit mediaListChanged();
            backgroundJobs->requestWaveform(mediaId, path, projectGeneration);

            if (pushPlacedClip(mediaId, 1, recordStartTime, length))
                refreshAfterAddingClips();
        }
    }
    if (isPlaying)
        audioDecoder.play();
}
