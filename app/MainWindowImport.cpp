// Media coming into the project and kept up to date: the import dialog and
// the import of files, drops of files onto the timeline, clips dropped from
// the media bin, solid-colour and transparent media, deleting media, the
// optical-flow request of a clip, and the results of the background workers.

#include "app/MainWindow.h"

#include "app/BackgroundJobs.h"
#include "app/ImportWords.h"
#include "app/MediaFileFilter.h"
#include "app/MediaProbeRun.h"
#include "app/shell/DialogSeam.h"
#include "app/shell/KelvaneSettings.h"
#include "app/shell/Localization.h"
#include "engine/system/LogLine.h"
#include "engine/decoding/MediaProbe.h"
#include "engine/files/MediaAnswers.h"
#include "engine/decoding/VideoDecoder.h"
#include "model/ClipSetCommands.h"
#include "model/DeleteMediaCommand.h"
#include "model/GeneratedMediaPath.h"
#include "panels/MediaBinWidget.h"
#include "timeline/TimelineWidget.h"
#include "workers/ThumbnailRequest.h"

#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QStatusBar>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

namespace {

// A still picture or a GIF read from its file: it has no sound to draw and
// gets no proxy.
bool pictureFile(const MediaItem &item)
{
    return (item.isImage && !GeneratedMediaPath::isColor(item.path)) || item.isGif;
}

template<typename T>
QVector<T> toVector(const std::vector<T> &values)
{
    return QVector<T>(values.begin(), values.end());
}

} // namespace

void MainWindow::importMedia()
{
    KelvaneSettings settings;
    const QStringList paths = Dialogs::getOpenFileNames(
        this, QStringLiteral("Import Media"), settings.value(QStringLiteral("Paths/LastMediaDir")).toString(),
        MediaFileFilter::filters());
    if (paths.isEmpty())
        return;
    settings.setValue(QStringLiteral("Paths/LastMediaDir"), QFileInfo(paths.first()).absolutePath());
    importFiles(paths);
}

QList<int> MainWindow::importFiles(const QStringList &paths)
{
    QString note;
    QStringList refused;
    const QList<int> ids = importReadableFiles(paths, note, refused);
    sayLeftOut(ids, note, refused);
    return ids;
}

void MainWindow::sayLeftOut(const QList<int> &ids, const QString &note, const QStringList &refused)
{
    // A pick of which nothing came in is answered by a box of its own: the
    // user waits for it, and the bin shows nothing new. So is one that left
    // out more files than the status line can be sure to name.
    if (ids.isEmpty() && !refused.isEmpty()) {
        Dialogs::warning(this, translateText(QStringLiteral("Nothing Imported")),
                         translateText(QStringLiteral("None of the chosen files was imported:")) + QLatin1Char('\n')
                             + refused.join(QLatin1Char('\n')));
        return;
    }
    if (refused.size() > ImportWords::namedInALine) {
        Dialogs::warning(this, translateText(QStringLiteral("Some Files Not Imported")),
                         translateText(QStringLiteral("These chosen files were not imported:")) + QLatin1Char('\n')
                             + refused.join(QLatin1Char('\n')));
        return;
    }
    if (!note.isEmpty())
        ImportWords::show(*this, note);
}

QList<int> MainWindow::importReadableFiles(const QStringList &paths, QString &note, QStringList &refused)
{
    QList<int> ids;
    QStringList unreadable;
    QStringList silent;
    QStringList usedUp;
    QStringList cutShort;
    QStringList damaged; // stills left out because their pictures do not read, with why
    if (cannotRunWhileWaiting(translateText(QStringLiteral("Import")), true))
        return ids;
    // Probing is most of an import's time; the files are probed side by side,
    // while the window goes on. What the user does meanwhile stands: a New or
    // Open drops the import with a word, quitting drops it, and a second
    // import waits for this one.
    const int generation = projectGeneration;
    bool completed = false;
    importProbing = true;
    const std::vector<MediaProbe> probes = MediaProbeRun::probeLive(paths, completed, mediaProbeAnswerLimit);
    importProbing = false;
    if (!completed)
        return ids;
    if (generation != projectGeneration) {
        ImportWords::show(*this, translateText(QStringLiteral("The import was dropped: the project it was made for was "
                                                              "closed while its files were read.")));
        return ids;
    }
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths[i];
        const MediaProbe &probe = probes[std::size_t(i)];
        if (!probe.answered) {
            silent.append(QFileInfo(path).fileName());
            continue;
        }
        if (!probe.usable) {
            if (probe.failure.isEmpty())
                unreadable.append(QFileInfo(path).fileName());
            else
                damaged.append(ImportWords::unreadablePicture(QFileInfo(path).fileName(), probe.failure));
            continue;
        }
        const int id = model.addMedia(path, probe.duration);
        MediaItem *item = model.mediaById(id);
        if (!item) {
            usedUp.append(QFileInfo(path).fileName());
            continue;
        }
        probe.applyTo(*item);
        if (probe.endsAt >= 0)
            cutShort.append(ImportWords::endsEarly(QFileInfo(path).fileName(), probe.endsAt, probe.duration));
        emit mediaListChanged();
        requestMediaJobs(*item, true);
        ids.append(id);
    }
    refused = ImportWords::leftOutEach(silent, unreadable, usedUp) + damaged;
    QStringList notes{ImportWords::leftOut(silent, unreadable, usedUp)};
    notes << damaged << cutShort;
    notes.removeAll(QString());
    note = notes.join(QStringLiteral("  "));
    audioDecoder.updateTimeline(&model);
    // New media are no undo step, but a change to save all the same.
    if (!ids.isEmpty())
        markModifiedOutsideStack();
    return ids;
}

void MainWindow::requestMediaJobs(const MediaItem &item, bool withProxy)
{
    backgroundJobs->requestBinThumbnail(item.id, item.path, item.duration / 2.0, projectGeneration);
    const bool stillOrGif = pictureFile(item);
    if (!stillOrGif)
        backgroundJobs->requestWaveform(item.id, item.path, projectGeneration);
    if (item.hasAudio)
        backgroundJobs->requestAnalysis(item.id, item.path, projectGeneration);
    if (withProxy && !stillOrGif)
        backgroundJobs->requestProxy(item.id, item.path, projectGeneration);
}

void MainWindow::onExternalFilesDroppedOnTimeline(const QStringList &paths, double dropTime, int trackType,
                                                  int trackIndex)
{
    QString importNote;
    QStringList refused;
    // The window goes on while the files are read: the clips are placed only
    // on the timeline the drop was made on.
    const quint64 droppedOn = stackSteps;
    const QList<int> ids = importReadableFiles(paths, importNote, refused);
    sayLeftOut(ids, importNote, refused);
    if (ids.isEmpty())
        return;
    if (stackSteps != droppedOn) {
        const QString unplaced = translateText(QStringLiteral(
            "The dropped files are in the media bin but were not placed: the timeline changed while they were read."));
        ImportWords::show(*this, importNote.isEmpty() ? unplaced : unplaced + QStringLiteral("  ") + importNote);
        return;
    }
    // What the import left out is said beside what the drop leaves out.
    auto say = [this, &importNote](const QString &text) {
        if (importNote.isEmpty())
            statusBar()->showMessage(text, 5000);
        else
            ImportWords::show(*this, text + QStringLiteral("  ") + importNote);
    };

    // Drops never add tracks: a part of a file whose kind has no track to
    // land on is left out.
    const int videoTrack = trackType == 0 ? trackIndex : 0;
    const int audioTrack = trackType == 1 ? trackIndex : 0;
    const bool videoFits = videoTrack >= 0 && videoTrack < model.videoTrackCount();
    const bool audioFits = audioTrack >= 0 && audioTrack < model.audioTrackCount();
    bool videoLeftOut = false;
    bool audioLeftOut = false;

    // The clips all get ids, or none is placed.
    int clipIds = 0;
    int linkIds = 0;
    for (int id : ids) {
        const MediaItem *item = model.mediaById(id);
        const bool placeVideo = item && item->hasVideo && videoFits;
        const bool placeAudio = item && item->hasAudio && audioFits;
        clipIds += int(placeVideo) + int(placeAudio);
        linkIds += int(placeVideo && placeAudio);
    }
    if (!idsLeftFor(clipIds, linkIds, 0))
        return;

    std::vector<Clip> clips;
    double t = dropTime;
    for (int id : ids) {
        const MediaItem *item = model.mediaById(id);
        if (!item)
            continue;
        const bool placeVideo = item->hasVideo && videoFits;
        const bool placeAudio = item->hasAudio && audioFits;
        videoLeftOut = videoLeftOut || (item->hasVideo && !videoFits);
        audioLeftOut = audioLeftOut || (item->hasAudio && !audioFits);
        int linkId = 0;
        if (placeVideo && placeAudio && !model.drawLinkId(linkId))
            break;
        auto place = [&](int kind, int track) {
            Clip clip;
            if (!model.drawClipId(clip.id))
                return false;
            clip.mediaId = id;
            clip.linkId = linkId;
            clip.trackType = kind;
            clip.trackIndex = track;
            clip.start = t;
            clip.sourceIn = 0.0;
            clip.duration = item->duration;
            clip.selected = true;
            if (kind == 0) {
                clip.isImage = item->isImage;
                clip.isGif = item->isGif;
            }
            clips.push_back(clip);
            return true;
        };
        if ((placeVideo && !place(0, videoTrack)) || (placeAudio && !place(1, audioTrack)))
            break;
        t += item->duration;
    }
    // The same words as the timeline's own drops.
    if (videoLeftOut)
        say(translateText(QStringLiteral("No video track: the video of the drop was left out.")));
    if (audioLeftOut)
        say(translateText(QStringLiteral("No audio track: the audio of the drop was left out.")));
    if (clips.empty())
        return;

    for (Clip &clip : model.clips)
        clip.selected = false;
    undoStack->push(new AddClipsCommand(&model, clips));
    refreshAfterAddingClips();
}

void MainWindow::onClipsDropped()
{
    refreshAfterAddingClips();
}

void MainWindow::onTimelineAddedMedia()
{
    emit mediaListChanged();
    markModifiedOutsideStack();
}

void MainWindow::refreshAfterAddingClips()
{
    previewDirty = true;
    timelineWidget->setDuration(model.duration);
    timelineWidget->update();
    regenerateClipThumbnails();
    onSeek(playhead, false);
    audioDecoder.updateTimeline(&model);
}

bool MainWindow::idsLeftFor(int clipIds, int linkIds, int mediaIds)
{
    if (model.hasIdsFor(clipIds, linkIds, mediaIds))
        return true;
    reportIdsUsedUp();
    return false;
}

void MainWindow::reportIdsUsedUp()
{
    statusBar()->showMessage(translateText(QString::fromLatin1(TimelineModel::idsUsedUpText)), 5000);
}

void MainWindow::onCreateSolidColor(const QColor &color)
{
    const QString hex = color.name(QColor::HexArgb);
    const QString path = GeneratedMediaPath::colorPrefix + hex;
    if (!idsLeftFor(0, 0, model.mediaIdOfPath(path) < 0 ? 1 : 0))
        return;
    const int id = model.addMedia(path, 5.0);
    MediaItem *item = model.mediaById(id);
    if (!item)
        return;
    item->isImage = true;
    item->hasAudio = false;
    item->name = color.alpha() == 0 ? QStringLiteral("Transparent Object") : QStringLiteral("Solid Color: ") + hex;
    emit mediaListChanged();
    QImage swatch(120, 90, QImage::Format_RGBA8888);
    swatch.fill(color);
    item->thumbnail = swatch;
    item->thumbnailLoaded = true;
    mediaBin->onBinThumbnailReady(id, swatch);
    markModifiedOutsideStack();
}

void MainWindow::onCreateTransparent()
{
    onCreateSolidColor(QColor(0, 0, 0, 0));
}

void MainWindow::onDeleteMedia(const QList<int> &mediaIds)
{
    std::vector<int> positions;
    for (int i = 0; i < int(model.clips.size()); ++i)
        if (mediaIds.contains(model.clips[std::size_t(i)].mediaId))
            positions.push_back(i);

    if (std::none_of(mediaIds.begin(), mediaIds.end(), [this](int id) { return model.mediaById(id) != nullptr; }))
        return;
    if (!positions.empty()) {
        const auto answer = Dialogs::warning(
            this, QStringLiteral("Media in Use"),
            QStringLiteral("The selected media files are currently used in the timeline.\nDeleting them will also "
                           "remove their clips from the timeline.\n\nAre you sure you want to delete them?"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        if (isPlaying)
            setPlaying(false);
    }
    // Clips and records go in one step, and media no clip uses in a step of
    // their own: an undo step before it may hold a clip of them, and undo
    // must never bring back a clip without its medium.
    undoStack->push(new DeleteMediaCommand(&model, mediaIds, positions, [this, mediaIds] {
        for (int id : mediaIds)
            frameCache.removeId(id);
        emit mediaListChanged();
    }));
    audioDecoder.updateTimeline(&model);
    previewDirty = true;
    onSeek(playhead, false);
}

void MainWindow::onInterpolationChanged(int clipId, int mode)
{
    const Clip *clip = model.clipById(clipId);
    if (!clip)
        return;
    if (mode != 2 || clip->opticalFlowReady) {
        previewDirty = true;
        onSeek(playhead, false);
        return;
    }
    const MediaItem *item = model.mediaById(clip->mediaId);
    if (!item)
        return;
    const double rate = std::abs(clip->speed);
    const double start = clip->speed < 0 ? clip->sourceIn - rate * clip->duration : clip->sourceIn;
    const double fps = model.settings.fps / (rate < 0.0001 ? 1.0 : rate);
    backgroundJobs->requestInterpolation(clipId, item->path, start, rate * clip->duration, fps, projectGeneration);
    statusBar()->showMessage(
        translateText(QStringLiteral("Generating Optical Flow Proxy... Playback will update when finished.")), 5000);
}

MediaItem *MainWindow::mediaForResult(int mediaId, int generation)
{
    return generation == projectGeneration ? model.mediaById(mediaId) : nullptr;
}

Clip *MainWindow::clipForResult(int clipId, int generation)
{
    return generation == projectGeneration ? model.clipById(clipId) : nullptr;
}

void MainWindow::onBinThumbnailReady(int mediaId, const QImage &image, int generation)
{
    if (!mediaForResult(mediaId, generation))
        return;
    mediaBin->onBinThumbnailReady(mediaId, image); // stores it in the record too
}

void MainWindow::onClipThumbnailReady(int clipId, const QImage &image, int generation)
{
    if (generation != projectGeneration)
        return;
    Clip *clip = model.clipById(clipId);
    if (!clip) {
        clipThumbnailRequests.answered(clipId, {});
        return;
    }
    const MediaItem *item = model.mediaById(clip->mediaId);
    const ClipThumbnailSource now{clip->mediaId, item ? item->path : QString(), clipThumbnailTime(*clip)};
    clip->thumbnail = image;
    // A clip trimmed, or whose medium changed, while its picture was made
    // shows that picture until the one asked for now comes.
    clip->thumbnailLoaded = clipThumbnailRequests.answered(clipId, now);
    requestClipThumbnail(*clip);
    timelineWidget->update();
}

void MainWindow::onClipThumbnailFailed(int clipId, int generation)
{
    if (generation != projectGeneration)
        return;
    clipThumbnailRequests.failed(clipId);
    // Asked again only when the clip shows another file by now.
    if (const Clip *clip = model.clipById(clipId))
        requestClipThumbnail(*clip);
}

void MainWindow::onWaveformReady(int mediaId, const std::vector<std::uint8_t> &data, int generation)
{
    MediaItem *item = mediaForResult(mediaId, generation);
    if (!item)
        return;
    item->waveform = toVector(data);
    item->waveformReady = true;
    timelineWidget->update();
}

void MainWindow::onProbeReady(int mediaId, const MediaProbe &probe, int generation)
{
    MediaItem *item = mediaForResult(mediaId, generation);
    if (!item || !probe.answered || !probe.hasVideo)
        return;
    // Whether a still's picture reads is what its file says now: its header,
    // or, where that reads, what a road that read its picture found.
    const QString why = probe.failure.isEmpty() ? MediaAnswers::instance().unreadable(item->path) : probe.failure;
    if (item->isImage && probe.isImage && item->unreadable != why) {
        item->unreadable = why;
        mediaBin->refresh();
        timelineWidget->update();
    }
    if (!probe.usable)
        return;
    // A project written before pictures were turned upright and shaped
    // records a phone's or an anamorphic camera's video, or a phone's photo,
    // at its stored size: what places the picture by its medium (canvas
    // handles, auto-fill, tracking) takes the size its file shows.
    if (probe.width <= 0 || probe.height <= 0 || (item->width == probe.width && item->height == probe.height))
        return;
    // Tracker offsets, masks and corner pins were set on the picture as it
    // was shown then (on its side, or squashed) and are kept as they are:
    // the line names the clips that hold them, for the user to look at.
    QStringList placed;
    for (const Clip &clip : model.clips)
        if (clip.mediaId == mediaId && clip.placedOnPicture())
            placed << QString::number(clip.id);
    QString line = QStringLiteral("medium %1: picture size %2 x %3 replaced by %4 x %5, as its file shows it")
                       .arg(mediaId)
                       .arg(item->width)
                       .arg(item->height)
                       .arg(probe.width)
                       .arg(probe.height);
    if (!placed.isEmpty())
        line += QStringLiteral("; clips %1 keep the tracker offsets, masks and corner pins set on the old picture")
                    .arg(placed.join(QStringLiteral(", ")));
    item->width = probe.width;
    item->height = probe.height;
    previewDirty = true;
    logLine("Project", "Repaired in " + currentProjectPath.toStdString() + ": " + line.toStdString());
    if (!placed.isEmpty())
        Dialogs::warningWithDetails(
            this, translateText(QStringLiteral("Project Repaired")),
            translateText(QStringLiteral("A medium's picture is now shown as its file means it. Tracker offsets, masks "
                                         "and corner pins set on its old picture were kept as they were: look at the "
                                         "clips the details name.")),
            line);
}

void MainWindow::onAnalysisReady(int mediaId, const std::vector<double> &beatMarkers, const std::vector<float> &eLow,
                                 const std::vector<float> &eMid, const std::vector<float> &eHigh,
                                 const std::vector<std::vector<float>> &spectrum, int generation)
{
    MediaItem *item = mediaForResult(mediaId, generation);
    if (!item)
        return;
    item->beatMarkers = toVector(beatMarkers);
    item->energyLow = toVector(eLow);
    item->energyMid = toVector(eMid);
    item->energyHigh = toVector(eHigh);
    item->spectrum.clear();
    item->spectrum.reserve(qsizetype(spectrum.size()));
    for (const std::vector<float> &frame : spectrum)
        item->spectrum.append(toVector(frame));
    item->analysisReady = true;
    timelineWidget->update();
}

void MainWindow::onProxyReady(int mediaId, const QString &proxyPath, int generation)
{
    MediaItem *item = mediaForResult(mediaId, generation);
    if (!item)
        return;
    item->proxyPath = proxyPath;
    item->proxyReady = true;
    item->noProxy = false;
    if (isPlaying) {
        proxiesOnStop.insert(mediaId);
        timelineWidget->update();
        return;
    }
    invalidateMediaCaches(mediaId);
}

void MainWindow::onNoProxy(int mediaId, int generation)
{
    MediaItem *item = mediaForResult(mediaId, generation);
    // A proxy made before stays; the decoders already read the medium's own file.
    if (!item || item->proxyReady)
        return;
    item->noProxy = true;
    timelineWidget->update();
}

void MainWindow::onAnswerMarksChanged(const QList<int> &answeredAgain)
{
    for (int mediaId : answeredAgain) {
        MediaItem *item = model.mediaById(mediaId);
        if (!item)
            continue;
        // What the workers could not make while it did not answer.
        const bool stillOrGif = pictureFile(*item);
        if (!item->thumbnailLoaded)
            backgroundJobs->requestBinThumbnail(mediaId, item->path, item->duration / 2.0, projectGeneration);
        if (!item->waveformReady && !stillOrGif)
            backgroundJobs->requestWaveform(mediaId, item->path, projectGeneration);
        if (item->hasAudio && !item->analysisReady)
            backgroundJobs->requestAnalysis(mediaId, item->path, projectGeneration);
        if (item->noProxy && !item->proxyReady && item->hasVideo && !stillOrGif && !item->isText) {
            item->noProxy = false;
            backgroundJobs->requestProxy(mediaId, item->path, projectGeneration);
        }
        clipThumbnailRequests.forgetMedium(mediaId);
        for (const Clip &clip : model.clips)
            if (clip.mediaId == mediaId)
                requestClipThumbnail(clip);
    }
    mediaBin->refresh();
    timelineWidget->update();
    // Clips of a medium that does not answer show nothing; one that answers
    // again is opened by the next synchronisation (each tick's, playing).
    previewDirty = true;
    if (!isPlaying)
        onSeek(playhead, false);
}

void MainWindow::onOpticalFlowReady(int clipId, const QString &path, int generation)
{
    Clip *clip = clipForResult(clipId, generation);
    if (!clip)
        return;
    clip->opticalFlowPath = path;
    clip->opticalFlowReady = true;
    // The clip's decoder no longer reads what the clip needs: the next
    // synchronisation opens the render in its place.
    frameCache.removeId(clip->mediaId + 1000000);
    previewDirty = true;
    onSeek(playhead, false);
    statusBar()->showMessage(translateText(QStringLiteral("Optical Flow Applied Successfully!")), 3000);
}

void MainWindow::onOpticalFlowFailed(int clipId, int generation)
{
    if (generation != projectGeneration)
        return;
    statusBar()->showMessage(translateText(QStringLiteral("Optical Flow Generation Failed. Is FFmpeg installed?")),
                             5000);
}
