// Automatic subtitles: the request from the audio tools, the speech model's
// places, the settings dialog and the run of one generator per selected clip
// with sound, whose segments become text clips in one "Add Clips" step.

#include "app/MainWindow.h"

#include "app/shell/DialogSeam.h"
#include "app/shell/Localization.h"
#include "app/SubtitleProcessor.h"
#include "app/dialogs/SubtitleSettingsDialog.h"
#include "workers/SubtitleSegment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QStandardPaths>

#include <deque>
#include <set>

namespace {

const QString speechModelName = QStringLiteral("ggml-base.en.bin");

QString translated(const char *text)
{
    return translateText(QString::fromUtf8(text));
}

// The selected clips in model order whose medium has sound, one per link
// group: the group's first selected clip, or none when that one is silent.
std::deque<int> subtitleRequests(const TimelineModel &model)
{
    std::deque<int> requests;
    std::set<int> seenLinks;
    for (const Clip &clip : model.clips) {
        if (!clip.selected)
            continue;
        if (clip.linkId != 0 && !seenLinks.insert(clip.linkId).second)
            continue;
        const MediaItem *media = model.mediaById(clip.mediaId);
        if (media && media->hasAudio)
            requests.push_back(clip.id);
    }
    return requests;
}

} // namespace

QString MainWindow::speechModelPath(QString *lastCandidateFolder)
{
    QStringList folders{QCoreApplication::applicationDirPath()};
    const QByteArray appImage = qgetenv("APPIMAGE");
    if (!appImage.isEmpty())
        folders << QFileInfo(QString::fromUtf8(appImage)).absolutePath();
    folders << QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (lastCandidateFolder)
        *lastCandidateFolder = folders.last();
    for (const QString &folder : folders) {
        const QString candidate = folder + QLatin1Char('/') + speechModelName;
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return QString();
}

void MainWindow::onAutoSubtitleRequested(int)
{
    if (subtitleProcessor)
        return; // one run at a time
    std::deque<int> requests = subtitleRequests(model);
    if (requests.empty()) {
        Dialogs::warning(this, translated("No Audio"), translated("None of the selected clips contain audio."));
        return;
    }
    QString modelFolder;
    const QString modelPath = speechModelPath(&modelFolder);
    if (modelPath.isEmpty()) {
        Dialogs::warning(this, translated("Model Missing"),
                         translated("The Whisper AI model file 'ggml-base.en.bin' was not found.\n\nPlease download it and "
                            "place it in:\n")
                             + modelFolder);
        return;
    }
    SubtitleSettingsDialog dialog(this);
    if (Dialogs::exec(dialog) != QDialog::Accepted)
        return;
    const SubtitleSettings settings = dialog.settings(model.settings.height);

    QProgressDialog *progress = Dialogs::openProgress(this, translated("Initializing AI..."), translated("Cancel"), 0, 100);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    const auto run = std::make_shared<SubtitleProcessor>(*this, std::move(requests), settings, modelPath, progress);
    subtitleProcessor = run;
    run->processNext();
    if (run->done())
        subtitleProcessor.reset();
}

void MainWindow::addSubtitleClips(bool success, int clipId, const QList<SubtitleSegment> &segments)
{
    // Held here: the run may end inside, and the window lets go of it then.
    const std::shared_ptr<SubtitleProcessor> run = subtitleProcessor;
    if (!run)
        return;
    run->addSegments(success, clipId, segments);
    if (run->done() && subtitleProcessor == run)
        subtitleProcessor.reset();
}

void MainWindow::onSubtitleProgress(int percent, const QString &status)
{
    // Held here: the modal progress window lets events through as it moves,
    // and the run may end among them.
    const std::shared_ptr<SubtitleProcessor> run = subtitleProcessor;
    if (run)
        run->showProgress(percent, status);
}
