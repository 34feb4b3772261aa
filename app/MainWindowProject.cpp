// The project as a file: New, Open (whose media are looked for and located
// in MainWindowPresence.cpp), Save and Save As, the safety copy (written on
// the autosave writer's thread) and the offer of a copy kept from a run that
// did not end normally, the window title and the question about unsaved
// changes, and the reset of views and caches that New and Open share.

#include "app/MainWindow.h"

#include "app/AutosaveFiles.h"
#include "app/BackgroundJobs.h"
#include "app/ImportWords.h"
#include "app/ProjectFile.h"
#include "app/SaveNames.h"
#include "app/shell/DialogSeam.h"
#include "app/shell/KelvaneSettings.h"
#include "app/shell/Localization.h"
#include "engine/system/LogLine.h"
#include "engine/decoding/VideoDecoder.h"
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

// Says that the project file at `path` did not answer, on a save or an open.
QString notAnsweringText(const QString &path, bool saving)
{
    return translateText(saving ? QStringLiteral("The project was not saved: its file does not answer:\n%1\n\nIt may be on "
                                                 "a share that has stopped answering. Save the project elsewhere with "
                                                 "Save As.")
                                : QStringLiteral("The project file does not answer:\n%1\n\nIt may be on a share that has "
                                                 "stopped answering."))
        .arg(QDir::toNativeSeparators(path));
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
    ++outsideChanges;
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

bool MainWindow::cannotRunWhileWaiting(const QString &command, bool importing)
{
    QString why;
    if (projectFileBusy)
        why = QStringLiteral("%1 cannot run now: the project file is being read or written. Try again once it is done.");
    else if (importing && importProbing)
        why = QStringLiteral("%1 cannot run now: the files of an import are being read. Try again once they are in.");
    else
        return false;
    ImportWords::show(*this, translateText(why).arg(command));
    return true;
}

void MainWindow::saveProject()
{
    if (cannotRunWhileWaiting(translateText(QStringLiteral("Save"))))
        return;
    if (currentProjectPath.isEmpty()) {
        saveProjectAs();
        return;
    }
    saveProjectTo(currentProjectPath);
}

void MainWindow::saveProjectTo(const QString &path)
{
    projectFileBusy = true;
    // The window goes on while the copy is written, edits included: the
    // copy is what may be marked saved.
    const quint64 copied = projectRevision();
    const ProjectFile::Outcome written = ProjectFile::writeAnswering(model, path, projectFileAnswerLimit);
    projectFileBusy = false;
    if (written == ProjectFile::Outcome::Stopped)
        return;
    if (written == ProjectFile::Outcome::NotAnswering) {
        Dialogs::critical(this, QStringLiteral("Save Error"), notAnsweringText(path, true));
        return;
    }
    if (written != ProjectFile::Outcome::Done) {
        Dialogs::critical(this, QStringLiteral("Save Error"),
                          QStringLiteral("Failed to save the project to the specified location."));
        return;
    }
    // The project is in that file now; a Save As that failed left it where it was.
    currentProjectPath = path;
    if (projectRevision() != copied) {
        // The file holds the project as it was before the changes made
        // meanwhile. The stack can mark only its present step clean, so
        // none is: the window stays unsaved until the next save.
        undoStack->resetClean();
        updateWindowTitle(false);
        ImportWords::show(*this, translateText(QStringLiteral("Saved the project as it was when the save began: the "
                                                              "changes made while it was written are not saved yet.")));
        return;
    }
    modifiedOutsideStack = false;
    undoStack->setClean();
    updateWindowTitle(true);
}

void MainWindow::saveProjectAs()
{
    if (cannotRunWhileWaiting(translateText(QStringLiteral("Save As"))))
        return;
    KelvaneSettings settings;
    QString folder = settings.value(lastProjectDirKey).toString();
    if (folder.isEmpty() && !currentProjectPath.isEmpty())
        folder = QFileInfo(currentProjectPath).absolutePath();
    const QString typed = Dialogs::getSaveFileName(this, QStringLiteral("Save Project As"), folder, projectFilter);
    const QString path = SaveNames::withExtension(typed, projectSuffix);
    if (path.isEmpty())
        return;
    if (path != typed
        && !mayReplaceRenamed(path, translateText(QStringLiteral("Save Project As")), QStringLiteral("Save Error"),
                              notAnsweringText(path, true)))
        return;
    settings.setValue(lastProjectDirKey, QFileInfo(path).absolutePath());
    saveProjectTo(path);
}

bool MainWindow::mayReplaceRenamed(const QString &path, const QString &title, const QString &failureTitle,
                                   const QString &notAnswering)
{
    projectFileBusy = true;
    const FilePresence there = ProjectFile::presenceAnswering(path, projectFileAnswerLimit);
    projectFileBusy = false;
    if (there == FilePresence::NotAnswering) {
        Dialogs::critical(this, failureTitle, notAnswering);
        return false;
    }
    if (there != FilePresence::Present)
        return true;
    const auto answer = Dialogs::question(
        this, title,
        translateText(QStringLiteral("%1 already exists.\nDo you want to replace it?")).arg(QFileInfo(path).fileName()),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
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
    if (cannotRunWhileWaiting(translateText(QStringLiteral("New"))))
        return;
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
    if (cannotRunWhileWaiting(translateText(QStringLiteral("Open"))))
        return;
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
    if (cannotRunWhileWaiting(translateText(QStringLiteral("Open"))))
        return false;
    finishVoiceoverRecording();
    if (!maybeSave())
        return false;
    const quint64 asked = projectRevision();
    // A project of thousands of clips is a few megabytes; a device or a
    // folder in its place is refused like a missing file.
    projectFileBusy = true;
    const ProjectFile::Read file = ProjectFile::readAnswering(path, 256ll << 20, projectFileAnswerLimit);
    projectFileBusy = false;
    switch (file.outcome) {
    case ProjectFile::Outcome::Done:
        break;
    case ProjectFile::Outcome::Stopped:
        return false;
    case ProjectFile::Outcome::NotAnswering:
        Dialogs::warning(this, translateText(QStringLiteral("Error")), notAnsweringText(path, false));
        return false;
    case ProjectFile::Outcome::Failed:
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
    // The window went on while the file was read: what was changed meanwhile
    // is asked about as before any Open.
    if (projectRevision() != asked && !maybeSave())
        return false;

    leaveCurrentProject();
    model = std::move(loaded);
    resetProjectViews(true);
    finishProjectChange(path);
    // Whether each file is there is asked off this thread; the answer marks
    // missing media, asks for them to be located and starts their work.
    checkMediaPresence();
    // What the reader mended is not in the file yet.
    if (repaired)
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
    relinking.reset();
    presenceAsked = false;
    presenceSaid.clear();
    presenceTaken.clear();
    proxiesOnStop.clear();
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

void MainWindow::resetProjectViews(bool loaded)
{
    emit mediaListChanged();
    timelineWidget->projectReset();
    onTimelineSelectionChanged();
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
