// MainWindow: whether a project's media files are there, asked when the
// project opens, and locating those that are missing. The GUI thread touches
// no medium's file here: the presence worker looks off it, each file within
// its answer limit, and answers with queued signals, a file system at a
// time. Until it has answered for a medium, the medium counts as there (its
// clips' decoders open off this thread and show nothing while they cannot);
// once it has, the medium's work is asked for (a share that does not answer
// holds up no other file system's media), a missing one is marked offline,
// one that does not answer is told to the record of media answers
// (MediaAnswers), which has it marked and looked at again in its time; once
// every medium is answered, the user is asked to locate the missing ones. A
// located file is probed off this thread, as an import probes one, before its
// medium takes it.

#include "app/MainWindow.h"

#include "app/ImportWords.h"
#include "app/MediaFileFilter.h"
#include "app/MediaProbeRun.h"
#include "app/shell/DialogSeam.h"
#include "app/shell/Localization.h"
#include "engine/files/MediaAnswers.h"
#include "engine/decoding/MediaProbe.h"
#include "model/GeneratedMediaPath.h"
#include "timeline/TimelineWidget.h"
#include "workers/MediaPresenceWorker.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMessageBox>

namespace {

// Which question an answer of the presence worker is for.
constexpr int openTicket = 0;   // the media of a project just opened
constexpr int relinkTicket = 1; // missing files looked for in one folder

bool hasFile(const MediaItem &item)
{
    return !item.path.isEmpty() && !item.isText && !GeneratedMediaPath::isText(item.path)
           && !GeneratedMediaPath::isColor(item.path);
}

// Points a missing medium at the file found in its place, with what the
// file's probe found, as an import records a new one: the kinds of its
// streams, its picture's size and rate, whether it is a still, and how long
// it lasts. A medium named after its file takes the new file's name, and so
// does one that had no file (the reader made it for clips whose medium the
// project did not hold).
void relink(MediaItem &item, const QString &path, const MediaProbe &probe)
{
    if (item.path.isEmpty() || item.name == fileNamePart(item.path))
        item.name = fileNamePart(path);
    item.isGif = MediaKind::fromPath(path).isGif;
    probe.applyTo(item);
    item.duration = probe.duration;
    item.path = path;
    item.isMissing = false;
}

} // namespace

void MainWindow::checkMediaPresence()
{
    QStringList paths;
    for (const auto &[id, item] : model.media) {
        if (!hasFile(item))
            continue;
        paths << item.path;
        if (item.proxyReady && !item.proxyPath.isEmpty())
            paths << item.proxyPath;
    }
    paths.removeDuplicates();
    presenceAsked = true;
    presenceSaid.clear();
    presenceTaken.clear();
    if (paths.isEmpty())
        onMediaPresence({}, {}, openTicket, projectGeneration, true);
    else
        mediaPresenceWorker->check(paths, openTicket, projectGeneration);
}

void MainWindow::onMediaPresence(const QStringList &paths, const std::vector<FilePresence> &answers, int ticket,
                                 int generation, bool last)
{
    if (generation != projectGeneration)
        return;
    for (qsizetype i = 0; i < paths.size() && std::size_t(i) < answers.size(); ++i)
        presenceSaid.insert(paths.at(i), answers[std::size_t(i)]);

    if (ticket == relinkTicket) {
        // The files looked for in one folder are taken together.
        if (!last || !relinking)
            return;
        const QHash<QString, FilePresence> said = std::exchange(presenceSaid, {});
        // The files found in the folder take their media's places once
        // they read as media; a medium whose namesake there does not is
        // asked for like the others.
        std::deque<int> still;
        std::vector<int> found;
        QStringList files;
        for (int id : relinking->waiting) {
            MediaItem *item = model.mediaById(id);
            if (!item || !item->isMissing)
                continue;
            const QString candidate = QDir(relinking->folder).filePath(fileNamePart(item->path));
            if (said.value(candidate, FilePresence::Missing) == FilePresence::Present) {
                found.push_back(id);
                files << candidate;
            } else {
                still.push_back(id);
            }
        }
        relinking->waiting = std::move(still);
        std::vector<int> refused;
        if (!found.empty() && !locateMedia(found, files, refused))
            return;
        relinking->waiting.insert(relinking->waiting.begin(), refused.begin(), refused.end());
        relinkNext();
        return;
    }

    if (ticket != openTicket || !presenceAsked)
        return;
    takePresenceAnswers(last);
    if (!last)
        return;
    presenceAsked = false;
    presenceSaid.clear();
    presenceTaken.clear();
    bool anyMissing = false;
    for (const auto &[id, item] : model.media)
        anyMissing = anyMissing || item.isMissing;
    if (anyMissing)
        relinkMissingMedia();
}

void MainWindow::takePresenceAnswers(bool last)
{
    bool changed = false;
    // The media in view are taken first, so that each worker starts with one of them.
    const ItemsInView view = showWorkInView();
    std::vector<int> order;
    for (const bool inView : {true, false})
        for (const auto &[id, item] : model.media)
            if ((view.clipMedia.contains(id) || view.binMedia.contains(id)) == inView)
                order.push_back(id);
    for (int id : order) {
        MediaItem &item = model.media.at(id);
        if (presenceTaken.contains(id))
            continue;
        const bool proxied = item.proxyReady && !item.proxyPath.isEmpty();
        // A medium waits for the answers of its file and its proxy, unless
        // the whole answer is in (a path the worker was not asked about
        // counts as there: it came with the medium after the question).
        if (hasFile(item) && !last
            && (!presenceSaid.contains(item.path) || (proxied && !presenceSaid.contains(item.proxyPath))))
            continue;
        presenceTaken.insert(id);
        changed = true;
        if (!hasFile(item)) {
            // Generated media read no file; a medium without one waits to be located.
            if (!item.path.isEmpty())
                requestMediaJobs(item, false);
            continue;
        }
        // A proxy in a temporary folder may have been emptied away since the
        // project was saved; the medium's own file is read until a new one is made.
        if (proxied && presenceSaid.value(item.proxyPath, FilePresence::Missing) != FilePresence::Present) {
            item.proxyReady = false;
            item.proxyPath.clear();
        }
        switch (presenceSaid.value(item.path, FilePresence::Present)) {
        case FilePresence::Missing:
            item.isMissing = true;
            break;
        case FilePresence::NotAnswering:
            // Its work is asked for all the same: the workers answer it as
            // failed without reading while it does not answer, and ask again
            // once it does.
            MediaAnswers::instance().noteSilent(item.path);
            requestOpenedMediumJobs(item);
            break;
        case FilePresence::Present:
            requestOpenedMediumJobs(item);
            break;
        }
    }
    if (!changed)
        return;
    emit mediaListChanged();
    timelineWidget->update();
}

void MainWindow::requestOpenedMediumJobs(MediaItem &item)
{
    const bool moving = item.hasVideo && !item.isImage && !item.isGif && !item.isText;
    // A still's probe tells whether its picture reads, and its size as shown.
    if (moving || item.isImage)
        backgroundJobs->requestProbe(item.id, item.path, projectGeneration);
    requestMediaJobs(item, false);
    // A project saved while a proxy was being made names none: each moving
    // medium without a proxy gets one made again.
    if (!item.proxyReady) {
        item.proxyPath.clear();
        item.noProxy = false;
        if (moving)
            backgroundJobs->requestProxy(item.id, item.path, projectGeneration);
    }
}

void MainWindow::relinkMissingMedia()
{
    std::deque<int> missing;
    for (const auto &[id, item] : model.media)
        if (item.isMissing)
            missing.push_back(id);
    if (missing.empty() || relinking)
        return;
    const auto answer = Dialogs::warning(
        this, translateText(QStringLiteral("Missing Media")),
        translateText(QStringLiteral("%1 media file(s) are missing or moved. Do you want to locate them?"))
            .arg(missing.size()),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;
    relinking = Relinking{std::move(missing), QString(), false, {}};
    relinkNext();
}

void MainWindow::relinkNext()
{
    while (relinking && !relinking->waiting.empty()) {
        const int id = relinking->waiting.front();
        MediaItem *item = model.mediaById(id);
        if (!item || !item->isMissing) {
            relinking->waiting.pop_front();
            continue;
        }
        // The folder the last file was found in is looked in first, for
        // every medium still missing at once.
        if (!relinking->folder.isEmpty() && !relinking->folderLooked) {
            relinking->folderLooked = true;
            QStringList candidates;
            for (int waiting : relinking->waiting)
                if (const MediaItem *medium = model.mediaById(waiting); medium && !medium->path.isEmpty())
                    candidates << QDir(relinking->folder).filePath(fileNamePart(medium->path));
            if (!candidates.isEmpty()) {
                presenceSaid.clear();
                mediaPresenceWorker->check(candidates, relinkTicket, projectGeneration);
                return; // goes on in onMediaPresence
            }
        }
        relinking->waiting.pop_front();
        const QString start = relinking->folder.isEmpty() ? QFileInfo(item->path).absolutePath() : relinking->folder;
        const int generation = projectGeneration;
        const QString chosen = Dialogs::getOpenFileName(this, translateText(QStringLiteral("Locate: ")) + item->name,
                                                        start, MediaFileFilter::filters());
        // The project may have been replaced while the dialog was open.
        if (generation != projectGeneration || !relinking)
            return;
        item = model.mediaById(id);
        if (chosen.isEmpty() || !item)
            continue;
        std::vector<int> refused;
        if (!locateMedia({id}, {chosen}, refused))
            return;
        if (!refused.empty()) {
            // Asked for again, the words of the refusal in the status bar.
            relinking->waiting.push_front(id);
            continue;
        }
        relinking->folder = QFileInfo(chosen).absolutePath();
        relinking->folderLooked = false;
    }
    finishRelinking();
}

bool MainWindow::locateMedia(const std::vector<int> &ids, const QStringList &files, std::vector<int> &refused)
{
    const int generation = projectGeneration;
    bool completed = false;
    const std::vector<MediaProbe> probes = MediaProbeRun::probeLive(files, completed, mediaProbeAnswerLimit);
    // The project may have been replaced, or the application begun to
    // quit, while the files were probed.
    if (!completed || generation != projectGeneration || !relinking)
        return false;
    QStringList unreadable;
    QStringList silent;
    QStringList damaged; // stills whose pictures do not read, with why
    for (std::size_t i = 0; i < ids.size(); ++i) {
        MediaItem *item = model.mediaById(ids[i]);
        if (!item || !item->isMissing)
            continue;
        const QString &file = files[qsizetype(i)];
        const MediaProbe &probe = probes[i];
        if (!probe.answered || !probe.usable) {
            if (probe.answered && !probe.failure.isEmpty())
                damaged.append(ImportWords::unreadablePicture(QFileInfo(file).fileName(), probe.failure));
            else
                (probe.answered ? unreadable : silent).append(QFileInfo(file).fileName());
            refused.push_back(ids[i]);
            continue;
        }
        relink(*item, file, probe);
        relinking->relinked.push_back(ids[i]);
    }
    QStringList words{ImportWords::leftOut(silent, unreadable)};
    words << damaged;
    words.removeAll(QString());
    if (!words.isEmpty())
        ImportWords::show(*this, words.join(QStringLiteral("  ")));
    return true;
}

void MainWindow::finishRelinking()
{
    if (!relinking)
        return;
    const std::vector<int> relinked = std::move(relinking->relinked);
    relinking.reset();
    if (relinked.empty())
        return;
    for (int id : relinked) {
        if (MediaItem *item = model.mediaById(id)) {
            decoders.removeMedia(id);
            frameCache.removeId(id);
            clipThumbnailRequests.forgetMedium(id);
            requestOpenedMediumJobs(*item);
        }
    }
    audioDecoder.updateTimeline(&model);
    previewDirty = true;
    onSeek(playhead, false);
    regenerateClipThumbnails();
    emit mediaListChanged();
    timelineWidget->update();
    // The new paths are not in the file yet.
    markModifiedOutsideStack();
}
