// The project as a file: New, Open with relinking of moved media, Save and
// Save As, the safety copy (written on the autosave writer's thread) and the
// offer of a copy kept from a run that did not end normally, the window title
// and the question about unsaved changes, and the reset of views and caches
// that New and Open share.

#include "app/MainWindow.h"

#include "app/AutosaveFiles.h"
#include "app/BackgroundJobs.h"
#include "app/ProjectFile.h"
#include "app/shell/DialogSeam.h"
#include "app/shell/KelvaneSettings.h"
#include "app/shell/Localization.h"
#include "engine/BoundedFile.h"
#include "engine/LogLine.h"
#include "engine/VideoDecoder.h"
#include "model/GeneratedMediaPath.h"
#include "panels/AudioToolsWidget.h"
#include "inspector/EffectControlsWidget.h"
#include "timeline/TimelineWidget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStatusBar>
#include <QUndoStack>

namespace {

const QString projectFilter = QStringLiteral("Kelvane Project (*.kvproj)");
const QString projectSuffix = QStringLiteral(".kvproj");
const QString lastProjectDirKey = QStringLiteral("Paths/LastProjectDir");
const char *const projectRepairedText =
    "Parts of the project file that could not be used as written were repaired or left out.";

// Points a missing medium at the file found in its place; a medium named
// after its file takes the new file's name. One that had no file (the
// reader made it for clips whose medium the project did not hold) takes the
// new file's name and the kind its name tells.
void relink(MediaItem &item, const QString &path)
{
    if (item.path.isEmpty()) {
        const MediaKind kind = MediaKind::fromPath(path);
        item.isImage = kind.isImage;
        item.isGif = kind.isGif;
        item.name = fileNamePart(path);
    } else if (item.name == fileNamePart(item.path)) {
        item.name = fileNamePart(path);
    }
    item.path = path;
    item.isMissing = false;
}

} // namespace

bool MainWindow::isUnsaved() const
{
    return !undoStack->isClean() || modifiedOutsideStack
           || (currentProjectPath.isEmpty() && (!model.clips.empty() || !model.media.empty()));
}

void MainWindow::markModifiedOutsideStack()
{
    modifiedOutsideStack = true;
    updateWindowTitle(undoStack->isClean());
}

bool MainWindow::maybeSave()
{
    if (!isUnsaved())
        return true;
    const auto answer = Dialogs::question(
        this, QStringLiteral("Unsaved Changes"),
        QStringLiteral("You have unsaved changes. Do you want to save your project before continuing?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::NoButton);
    if (answer == QMessageBox::Discard)
        return true;
    if (answer != QMessageBox::Save)
        return false;
    saveProject();
    return !isUnsaved();
}

void MainWindow::saveProject()
{
    if (currentProjectPath.isEmpty()) {
        saveProjectAs();
        return;
    }
    if (!ProjectFile::write(model, currentProjectPath)) {
        Dialogs::critical(this, QStringLiteral("Save Error"),
                          QStringLiteral("Failed to save the project to the specified location."));
        return;
    }
    modifiedOutsideStack = false;
    undoStack->setClean();
    updateWindowTitle(true);
}

void MainWindow::saveProjectAs()
{
    KelvaneSettings settings;
    QString folder = settings.value(lastProjectDirKey).toString();
    if (folder.isEmpty() && !currentProjectPath.isEmpty())
        folder = QFileInfo(currentProjectPath).absolutePath();
    QString path = Dialogs::getSaveFileName(this, QStringLiteral("Save Project As"), folder, projectFilter);
    if (path.isEmpty())
        return;
    if (!path.endsWith(projectSuffix)) {
        path += projectSuffix;
        // The file dialog asked about the name as typed, not about this one.
        if (QFileInfo::exists(path)) {
            const auto answer = Dialogs::question(
                this, translateText(QStringLiteral("Save Project As")),
                translateText(QStringLiteral("%1 already exists.\nDo you want to replace it?"))
                    .arg(QFileInfo(path).fileName()),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes)
                return;
        }
    }
    settings.setValue(lastProjectDirKey, QFileInfo(path).absolutePath());
    currentProjectPath = path;
    saveProject();
}

void MainWindow::autoSave()
{
    // The GUI thread only takes a copy of the model (implicitly shared
    // values: no picture or key list is copied); the writer's thread builds
    // the file. A turn that finds the last write still going is let pass.
    // Failures stay silent: the next turn tries again.
    if (model.media.empty() || autosaveWriter.busy())
        return;
    const QString path = AutosaveFiles::path();
    if (!path.isEmpty())
        autosaveWriter.start(model, path);
}

void MainWindow::offerKeptAutosave(const QString &path)
{
    const auto answer = Dialogs::question(
        this, translateText(QStringLiteral("Recovered Work")),
        translateText(QStringLiteral("Kelvane did not end normally last time. Its last automatic copy of the "
                                     "project is kept as:\n%1\n\nOpen it now?"))
            .arg(QDir::toNativeSeparators(path)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer == QMessageBox::Yes)
        openKeptAutosave(path);
}

bool MainWindow::openKeptAutosave(const QString &path)
{
    if (!loadProjectFile(path))
        return false;
    // A copy, not a file of the user's: it opens untitled and unsaved, so
    // that Save asks where to keep it instead of writing over the copy.
    currentProjectPath.clear();
    markModifiedOutsideStack();
    statusBar()->showMessage(
        translateText(QStringLiteral("Opened the kept copy %1: save the project where you want it."))
            .arg(QFileInfo(path).fileName()),
        10000);
    return true;
}

void MainWindow::updateWindowTitle(bool)
{
    const QString name = currentProjectPath.isEmpty() ? QStringLiteral("Untitled Project")
                                                      : QFileInfo(currentProjectPath).fileName();
    setWindowTitle(QStringLiteral("Kelvane - ") + name + (isUnsaved() ? QStringLiteral("*") : QString()));
}

void MainWindow::onNewProject()
{
    finishVoiceoverRecording();
    if (!maybeSave())
        return;
    leaveCurrentProject();
    model.clear();
    resetProjectViews(false);
    finishProjectChange(QString());
}

void MainWindow::loadProject()
{
    KelvaneSettings settings;
    const QString path = Dialogs::getOpenFileName(this, translateText(QStringLiteral("Load Project")),
                                                  settings.value(lastProjectDirKey).toString(),
                                                  translateText(projectFilter));
    if (path.isEmpty())
        return;
    settings.setValue(lastProjectDirKey, QFileInfo(path).absolutePath());
    loadProjectFile(path);
}

bool MainWindow::loadProjectFile(const QString &path)
{
    finishVoiceoverRecording();
    if (!maybeSave())
        return false;
    // A project of thousands of clips is a few megabytes; a device or a
    // folder in its place is refused like a missing file.
    const BoundedFile file = BoundedFile::read(path, 256ll << 20);
    if (!file.ok) {
        Dialogs::warning(this, translateText(QStringLiteral("Error")),
                         translateText(QStringLiteral("Could not open project file:\n")) + path);
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes);
    // Read aside, so that a file the reader refuses leaves the open project
    // whole. A file without project settings keeps the current format.
    TimelineModel loaded;
    loaded.settings = model.settings;
    bool repaired = false;
    QStringList repairs;
    if (!document.isObject() || !loaded.fromJson(document.object(), &repaired, &repairs)) {
        Dialogs::critical(
            this, translateText(QStringLiteral("Error")),
            translateText(QStringLiteral("Failed to parse the project file. It may be corrupted or from a newer version.")));
        return false;
    }

    leaveCurrentProject();
    model = std::move(loaded);
    const bool relinked = relinkMissingMedia();
    requestMissingProxies();
    resetProjectViews(true);
    for (const auto &[id, item] : model.media) {
        if (item.hasVideo && !item.isImage && !item.isText && !item.isMissing
            && !GeneratedMediaPath::isColor(item.path))
            backgroundJobs->requestProbe(id, item.path, projectGeneration);
        backgroundJobs->requestBinThumbnail(id, item.path, item.duration / 2.0, projectGeneration);
        backgroundJobs->requestWaveform(id, item.path, projectGeneration);
        if (item.hasAudio)
            backgroundJobs->requestAnalysis(id, item.path, projectGeneration);
    }
    finishProjectChange(path);
    // The new paths, and what the reader mended, are not in the file yet.
    if (relinked || repaired)
        markModifiedOutsideStack();
    if (repaired) {
        // Each repair by name, so that one can tell whether work was lost.
        for (const QString &line : repairs)
            logLine("Project", "Repaired in " + path.toStdString() + ": " + line.toStdString());
        const QString said = translateText(QString::fromLatin1(projectRepairedText));
        statusBar()->showMessage(said, 10000);
        Dialogs::warningWithDetails(this, translateText(QStringLiteral("Project Repaired")),
                                    said + QLatin1Char('\n')
                                        + translateText(QStringLiteral("The details list each part and what was done.")),
                                    repairs.join(QLatin1Char('\n')));
    }
    return true;
}

void MainWindow::leaveCurrentProject()
{
    setPlaying(false);
    // An open plug-in editor would write into the next project's clip of
    // the same id.
    effectControls->closeVstEditorsWithoutWriting();
    // Ids start again with the next project: work asked for this one must
    // not reach it.
    ++projectGeneration;
    stopTracking();
    backgroundJobs->clearQueues();
    clipThumbnailRequests.clear();
    undoStack->clear();
}

void MainWindow::finishProjectChange(const QString &path)
{
    currentProjectPath = path;
    modifiedOutsideStack = false;
    undoStack->setClean();
    updateWindowTitle(true);
    audioDecoder.updateTimeline(&model);
}

bool MainWindow::relinkMissingMedia()
{
    std::vector<int> missing;
    for (const auto &[id, item] : model.media)
        if (item.isMissing)
            missing.push_back(id);
    if (missing.empty())
        return false;
    const auto answer = Dialogs::warning(
        this, translateText(QStringLiteral("Missing Media")),
        translateText(QStringLiteral("%1 media file(s) are missing or moved. Do you want to locate them?"))
            .arg(missing.size()),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return false;

    bool relinked = false;
    QString folder; // where the last located file was
    for (int id : missing) {
        MediaItem *item = model.mediaById(id);
        if (!item || !item->isMissing)
            continue;
        const QString fileName = fileNamePart(item->path);
        if (!folder.isEmpty() && QFileInfo::exists(QDir(folder).filePath(fileName))) {
            relink(*item, QDir(folder).filePath(fileName));
            relinked = true;
            continue;
        }
        const QString start = folder.isEmpty() ? QFileInfo(item->path).absolutePath() : folder;
        const QString chosen = Dialogs::getOpenFileName(this, translateText(QStringLiteral("Locate: ")) + item->name,
                                                        start, translateText(QStringLiteral("Media Files (*.*)")));
        if (chosen.isEmpty())
            continue;
        relink(*item, chosen);
        relinked = true;
        folder = QFileInfo(chosen).absolutePath();
    }
    return relinked;
}

void MainWindow::requestMissingProxies()
{
    // Proxies live in the temporary folder, which may have been emptied since
    // the project was saved, and a project saved while a proxy was being made
    // names none. Every video medium without a proxy on disk reads its own
    // file until a new proxy is ready.
    for (auto &[id, item] : model.media) {
        if (item.proxyReady && QFileInfo::exists(item.proxyPath))
            continue;
        item.proxyPath.clear();
        item.proxyReady = false;
        item.noProxy = false;
        const bool moving = item.hasVideo && !item.isImage && !item.isGif && !item.isText;
        if (moving && !item.isMissing)
            backgroundJobs->requestProxy(id, item.path, projectGeneration);
    }
}

void MainWindow::resetProjectViews(bool loaded)
{
    emit mediaListChanged();
    timelineWidget->projectReset();
    audioToolsWidget->setTargetClips(-1, -1);
    effectControls->setTargetClip(-1);
    timelineWidget->setDuration(model.duration);
    forgetPlaybackState();
    frameCache.clear();
    frameCache.setCapacity(150);
    previewDirty = true;
    onSeek(0.0, false);
    timelineWidget->update();
    if (loaded)
        regenerateClipThumbnails();
}

void MainWindow::forgetPlaybackState()
{
    // Clip and media ids of the old project mean other things in the new one.
    decoders.clear();
    currentFrames.clear();
    lastSyncedSourceTime.clear();
    imageAssetCache.clear();
    pictureLoader->clear();
    frozenDragFrame.reset();
    canvasEditMode = false;
    canvasEditClipId = -1;
    canvasEditMaskIndex = -1;
    audioDecoder.resetSources();
}
