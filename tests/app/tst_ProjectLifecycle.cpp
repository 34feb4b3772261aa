// The project as a file through the real main window: save and reopen, the
// title and the unsaved-changes rules, media changes made outside the undo
// stack, New, Open with its refusals, relinking of moved media, missing
// proxies, the safety copy, and results of background work for a project
// that was replaced.

#include "app/MainWindow.h"
#include "app/MediaFileFilter.h"
#include "engine/files/MediaAnswers.h"
#include "engine/system/LogLine.h"
#include "engine/decoding/MediaProbe.h"
#include "model/ClipSetCommands.h"
#include "panels/MediaBinWidget.h"
#include "timeline/DropPayload.h"
#include "timeline/TextPresetFile.h"
#include "timeline/TimelineWidget.h"
#include "workers/ExportLayers.h"
#include "tests/app/ProjectTestSupport.h"
#include "tests/app/TimelineDrops.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/panels/PanelTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/StalledShare.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QUndoStack>
#include <QUrl>

#include <map>
#include <memory>
#include <thread>

using namespace ProjectTestSupport;

namespace {

// The macros return from this helper only, so after a failed write the calling test is marked
// failed but runs on. WriteOnly truncates, so a file already at the path is replaced whole. The
// folder must exist, since QFile does not create it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty bytes, the same as an empty file. Tests that compare
// with earlier content or parse the result as JSON therefore fail on a lost file without a check
// of their own.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A saved project of one clip on one file medium, at `path`.
void writeSmallProject(const QString &path, double clipStart = 0.0)
{
    // The medium is the first of a fresh model and the clip has id 1, so callers can count on one
    // clip and one medium. The clip's start is the one thing that differs between two such files,
    // which is how tests tell which of them was opened.
    TimelineModel m;
    const int id = m.addMedia(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 4.0);
    m.addClips({plainClip(1, id, 0, 0, clipStart, 2.0)});
    writeFile(path, QJsonDocument(m.toJson()).toJson());
}

// A saved project of a clip on a video and of an unused photo in the bin
// folder "Stills", at `path`; the photo's path is `photoPath`.
void writeProjectWithUnusedPhoto(const QString &path, const QString &photoPath)
{
    // The video is added first and the photo second, so the photo is medium 2, the id the bin
    // tests below use. No clip names the photo and its folder field stays unset, so a move into
    // "Stills" shows as a change.
    TimelineModel m;
    const int video = m.addMedia(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 4.0);
    m.addMedia(photoPath, 5.0);
    m.binFolders = {QStringLiteral("Stills")};
    m.addClips({plainClip(1, video, 0, 0, 0.0, 2.0)});
    writeFile(path, QJsonDocument(m.toJson()).toJson());
}

// Finds the first bin row, in tree order, whose user data in column 0 is `data`: a medium's id, or
// MediaBinWidget::folderData for a folder. The optional text narrows the search where the data
// alone does not tell rows apart, as with folders, or where the shown name is itself the point.
// Returns null when no row fits.
QTreeWidgetItem *binItem(MediaBinWidget *bin, int data, const QString &text = QString())
{
    for (QTreeWidgetItemIterator it(bin); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == data && (text.isEmpty() || (*it)->text(0) == text))
            return *it;
    return nullptr;
}

// Takes names of fixture files, not paths, and builds the payload a file manager would drop. The
// caller owns the result; the tests here put it in a unique_ptr at once.
QMimeData *filesMime(const QStringList &names)
{
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &name : names)
        urls << QUrl::fromLocalFile(FixtureMedia::path(name));
    mime->setUrls(urls);
    return mime;
}


// One undoable edit, so that the stack is not clean.
void pushEdit(MainWindow &window)
{
    // Pushing runs the command at once, so the model gains clip 900 on medium 1, from 50 s to 51 s
    // and clear of the tests' own clips. A project of one clip therefore holds two afterwards, and
    // the counts below rely on that. The stack owns the command.
    window.undoStack->push(new AddClipsCommand(&window.model, {plainClip(900, 1, 0, 0, 50.0, 1.0)}));
}

// The media fields the project file stores; the rest is derived or learned again.
struct StoredMedia
{
    // The order of these members matters: stored() fills them by position, so a new field has to
    // go into the same place there. The defaulted comparison takes doubles as exactly equal, so a
    // duration or frame rate has to survive the JSON without any rounding.
    int id;
    QString path, folder;
    double duration, fps;
    bool isText, hasVideo, hasAudio, proxyReady;
    int width, height;
    QString proxyPath;
    TextProperties text;
    bool operator==(const StoredMedia &) const = default;
};

// Text properties count for text media only. For other media a default value takes their place, so
// that whatever the model holds there cannot make two otherwise equal media differ.
StoredMedia stored(const MediaItem &m)
{
    return {m.id,       m.path,     m.folder,     m.duration,  m.fps,   m.isText,
            m.hasVideo, m.hasAudio, m.proxyReady, m.width,     m.height, m.proxyPath,
            m.isText ? m.textProperties : TextProperties()};
}

// Clips by id with what the file does not store (selection, thumbnails) cleared.
std::map<int, Clip> storedClips(const std::vector<Clip> &clips)
{
    // Keying by id makes the comparison independent of the order of the clips in the vector. Two
    // clips of one id would fall together into one entry, which is why the caller checks the
    // number of entries as well.
    std::map<int, Clip> out;
    for (Clip c : clips) {
        c.selected = false;
        c.thumbnail = QImage();
        c.thumbnailLoaded = false;
        out[c.id] = c;
    }
    return out;
}

// A row stores its flags and its own kind's gain only.
QStringList storedTracks(const std::vector<Track> &tracks, bool video)
{
    // One string a row keeps the rows in order, and a failed comparison then prints the values
    // that differ. A video row is described by its opacity and a sound row by its volume; the
    // other gain is not stored, so comparing it would fail for no reason.
    QStringList out;
    for (const Track &t : tracks)
        out << QStringLiteral("%1 %2 %3").arg(t.muted).arg(t.hidden).arg(video ? t.opacity : t.volume);
    return out;
}

} // namespace

// Qt Test runs the private slots as test functions in the order they are declared, and a slot
// named with "_data" supplies the rows of the function it is named after. The tests drive real
// MainWindow objects and reach into their members directly. DialogScript holds the answers queued
// for the dialogs and records in `asked` what was asked, while RecordingJobs records the
// background work that was requested, so neither a person nor a worker is needed.
class tst_ProjectLifecycle : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, and for a data-driven one before each row, so
    // a setting such as the last project folder does not carry over from one row to the next.
    void init() { WindowTestSupport::IsolatedSettings::clear(); }

    void saveAndReopenKeepsWhatTheFileStores();
    void titleFollowsTheUnsavedRules();
    void changeOutsideTheStackCountsAsUnsaved();
    void unsavedQuestionBeforeNewAndOpen_data();
    void unsavedQuestionBeforeNewAndOpen();
    void mediaChangesOutsideTheStackAskBeforeClosing_data();
    void mediaChangesOutsideTheStackAskBeforeClosing();
    void newProjectEmptiesButKeepsTheFormat();
    void saveAsAppendsTheExtension_data();
    void saveAsAppendsTheExtension();
    void saveAsAsksBeforeReplacingTheAppendedName_data();
    void saveAsAsksBeforeReplacingTheAppendedName();
    void failedSaveKeepsTheOldFileAndStaysUnsaved();
    void failedSaveAsLeavesTheProjectWhereItWas_data();
    void failedSaveAsLeavesTheProjectWhereItWas();
    void autoSaveWritesACopyAndTouchesNothingElse();
    void keptCopyIsOfferedAndOpensUntitled_data();
    void keptCopyIsOfferedAndOpensUntitled();
    void openRefusalLeavesTheProjectUntouched_data();
    void openRefusalLeavesTheProjectUntouched();
    void openRepairedFileSaysSo_data();
    void openRepairedFileSaysSo();
    void openClearsTheUndoHistory();
    void relinkFindsTheOthersInTheFirstAnswersFolder();
    void relinkOneSkipOne();
    void relinkDeclinedLeavesMediaMissing();
    void relinkedMediumTakesTheNewFileName();
    void goneProxyIsReadAsNoneAndAskedForAgain();
    void openAsksForEveryVideoProxyNotReady_data();
    void openAsksForEveryVideoProxyNotReady();
    void deletedMediumComesBackBeforeItsClip();
    void clipOfAMediumTheFileLacksIsKept_data();
    void clipOfAMediumTheFileLacksIsKept();
    void mediaOnAStalledShareHoldUpNothing();
    void resultsForAReplacedProjectAreDropped_data();
    void resultsForAReplacedProjectAreDropped();

private:
    // A member, so that it exists before the first test makes a window and lasts until the last
    // one has run.
    WindowTestSupport::IsolatedSettings settings;
};

// Saves a project that holds every kind of stored field from one window, opens it in a second one
// and compares the two models, then checks the background work the second window asks for.
void tst_ProjectLifecycle::saveAndReopenKeepsWhatTheFileStores()
{
    // Declared before the windows, so it is destroyed after them; its destructor deletes the
    // folder with everything in it.
    QTemporaryDir folder;
    const QString proxy = folder.filePath(QStringLiteral("proxy.mov"));
    // The proxy has to exist as a file: Open reads a proxy whose file is gone as none, and the
    // media would then differ from the original.
    writeFile(proxy, "proxy");
    MainWindow original;
    fillRichProject(original.model, proxy);
    // With a path already set, saveProject writes there without asking for a name.
    original.currentProjectPath = folder.filePath(QStringLiteral("rich.kvproj"));
    original.saveProject();
    QVERIFY(!original.isUnsaved());

    MainWindow reopened;
    // Installed before the project is opened, since Open itself asks for the work that is checked
    // at the end.
    RecordingJobs *jobs = RecordingJobs::installIn(reopened);
    QVERIFY(ProjectTestSupport::openProject(reopened, original.currentProjectPath));

    const TimelineModel &a = original.model;
    const TimelineModel &b = reopened.model;
    // The fixed count keeps the next comparison honest: two empty maps would be equal too, and a
    // doubled id would make the map smaller than eight.
    QCOMPARE(storedClips(b.clips).size(), std::size_t(8));
    QVERIFY(storedClips(b.clips) == storedClips(a.clips));
    QCOMPARE(b.media.size(), a.media.size());
    for (const auto &[id, item] : a.media) {
        QVERIFY(b.mediaById(id));
        QVERIFY2(stored(*b.mediaById(id)) == stored(item), qPrintable(item.path));
        QVERIFY(!b.mediaById(id)->isMissing);
    }
    QCOMPARE(storedTracks(b.videoTracks, true), storedTracks(a.videoTracks, true));
    QCOMPARE(storedTracks(b.audioTracks, false), storedTracks(a.audioTracks, false));
    QCOMPARE(b.binFolders, a.binFolders);
    QCOMPARE(b.settings.width, 1280);
    QCOMPARE(b.settings.fps, 23.976);
    // The counters are stored so that clips and links made after reopening go on from where the
    // numbering stopped instead of taking an id that is in use.
    QCOMPARE(b.nextClipId, a.nextClipId);
    QCOMPARE(b.nextLinkId, a.nextLinkId);
    QCOMPARE(b.duration, a.duration);

    // Background work for every medium in ascending id, once the window has
    // heard that its file is there: a bin thumbnail at half the duration, a
    // waveform but for stills and GIFs, and an analysis where there is sound.
    std::vector<JobRequest> asked;
    // Requests for clip thumbnails are left out, as they belong to clips and not to media. Other
    // kinds stay in, so an unexpected proxy request would fail the comparison below.
    for (const JobRequest &r : jobs->requests)
        if (r.kind != QLatin1String("clipThumbnail"))
            asked.push_back(r);
    QStringList expected;
    for (const auto &[id, item] : a.media) {
        // For a video with sound, id 1 and a length of 4 s, the lines are "binThumbnail 1 2",
        // "waveform 1" and "analysis 1", in this order. The lists are compared as a whole, so the
        // order of the requests is checked as well as their number.
        expected << QStringLiteral("binThumbnail %1 %2").arg(id).arg(item.duration / 2.0);
        // A solid colour is the exception among the images: it gets a waveform request although
        // other stills do not.
        if (!item.isGif && !(item.isImage && !GeneratedMediaPath::isColor(item.path)))
            expected << QStringLiteral("waveform %1").arg(id);
        if (item.hasAudio)
            expected << QStringLiteral("analysis %1").arg(id);
    }
    QStringList got;
    for (const JobRequest &r : asked) {
        // Each request carries the generation of the project it was made for. With an older number
        // its result would be dropped on arrival.
        QCOMPARE(r.generation, reopened.projectGeneration);
        got << (r.kind == QLatin1String("binThumbnail") ? QStringLiteral("%1 %2 %3").arg(r.kind).arg(r.id).arg(r.time)
                                                        : QStringLiteral("%1 %2").arg(r.kind).arg(r.id));
    }
    QCOMPARE(got, expected);
    QCOMPARE(reopened.windowTitle(), QStringLiteral("Kelvane - rich.kvproj"));
    QCOMPARE(reopened.currentProjectPath, original.currentProjectPath);
}

// A clip deleted and then its medium, which no clip used any more: undo
// brings back the medium first, in the bin too, and only then the clip, so
// that the project saved after both undos holds the clip with its medium.
void tst_ProjectLifecycle::deletedMediumComesBackBeforeItsClip()
{
    QTemporaryDir folder;
    const QString project = folder.filePath(QStringLiteral("kept.kvproj"));
    const QString photo = FixtureMedia::path(QStringLiteral("photo_320x240.jpg"));
    // Filled in by the first window and compared in the second; the block around the first one
    // makes sure it is gone before the file is opened again.
    int clipId = -1, mediumId = -1;
    {
        MainWindow window;
        RecordingJobs::installIn(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        std::unique_ptr<QMimeData> mime(filesMime({QStringLiteral("photo_320x240.jpg")}));
        QVERIFY(WindowTestSupport::dropOnTimeline(window, mime.get(), 1.0));
        QCOMPARE(window.model.clips.size(), std::size_t(1));
        clipId = window.model.clips[0].id;
        mediumId = window.model.clips[0].mediaId;
        // Dropping the photo has already put its own steps on the stack, so the later checks count
        // from here rather than from zero.
        const int steps = window.undoStack->count();

        // The selection is set on the model directly, as a click would do it; onLiftDelete works
        // on the selected clips.
        window.model.clips[0].selected = true;
        window.onLiftDelete();
        QVERIFY(window.model.clips.empty());
        DialogScript dialogs;
        QTreeWidgetItem *item = binItem(window.mediaBin, mediumId);
        QVERIFY(item);
        item->setSelected(true);
        window.mediaBin->deleteSelected();
        QVERIFY(dialogs.asked.empty()); // no clip uses it
        QVERIFY(!window.model.mediaById(mediumId));
        QVERIFY(!binItem(window.mediaBin, mediumId));
        QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane - Untitled Project*"));

        window.onUndo();
        QVERIFY(window.model.mediaById(mediumId));
        QVERIFY(binItem(window.mediaBin, mediumId));
        QVERIFY(window.model.clips.empty());
        // The two deletions are one step each. QUndoStack::count() includes steps that were
        // undone, so it still reads two more than before although one of them has just been taken
        // back.
        QCOMPARE(window.undoStack->count(), steps + 2);
        window.onUndo();
        QCOMPARE(ModelBuilders::ids(window.model), std::vector<int>{clipId});
        QCOMPARE(window.model.clips[0].mediaId, mediumId);

        // Redo takes them away again in their order, and undo brings them back.
        window.onRedo();
        window.onRedo();
        QVERIFY(window.model.clips.empty() && !window.model.mediaById(mediumId));
        window.onUndo();
        window.onUndo();

        // The project has no file yet, so saving asks for one and takes this queued answer.
        dialogs.answerFile(project);
        window.saveProject();
        QVERIFY(!window.isUnsaved());
    }

    MainWindow reopened;
    RecordingJobs::installIn(reopened);
    DialogScript dialogs;
    QVERIFY(ProjectTestSupport::openProject(reopened, project));
    QVERIFY(dialogs.asked.empty()); // nothing is missing
    QVERIFY(reopened.statusBar()->currentMessage().isEmpty()); // nor repaired
    QCOMPARE(ModelBuilders::ids(reopened.model), std::vector<int>{clipId});
    QCOMPARE(reopened.model.clips[0].mediaId, mediumId);
    const MediaItem *medium = reopened.model.mediaById(mediumId);
    QVERIFY(medium);
    QCOMPARE(medium->path, photo);
    QVERIFY(!medium->isMissing);
}

// With `notMediaFirst` the first file chosen is a text file named like a film, so the question for
// the medium comes twice. That only makes sense where the user agreed to locate, hence no such row
// for the offline case.
void tst_ProjectLifecycle::clipOfAMediumTheFileLacksIsKept_data()
{
    QTest::addColumn<bool>("located");
    QTest::addColumn<bool>("notMediaFirst"); // a file that is not media is chosen first
    QTest::newRow("located") << true << false;
    QTest::newRow("located after a file that is not media") << true << true;
    QTest::newRow("left offline") << false << false;
}

// A file of an earlier version holding a clip whose medium it does not: the
// clip opens on a missing medium of its medium id, which Open offers to
// locate like a moved file. Saved, the file keeps the clip and its medium
// id, and opens again unrepaired. The located file is probed as an import
// probes it: the medium records what the file is, not what its clips made
// up, and a file that is not media is refused and asked for again. The
// export draws the clip's picture once located, and nothing for it while
// offline.
void tst_ProjectLifecycle::clipOfAMediumTheFileLacksIsKept()
{
    QFETCH(bool, located);
    QFETCH(bool, notMediaFirst);
    QTemporaryDir folder;
    const QString project = folder.filePath(QStringLiteral("earlier.kvproj"));
    const QString photo = FixtureMedia::path(QStringLiteral("photo_320x240.jpg"));
    // The name ends in .mp4 but the content is plain text, so the refusal has to come from probing
    // the file and not from its extension.
    const QString notes = folder.filePath(QStringLiteral("notes.mp4"));
    writeFile(notes, "not a film");
    {
        TimelineModel m;
        m.appendDefaultTrack();
        const int video = m.addMedia(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 4.0);
        // The video is medium 1, the only one in the model, while clip 2 names medium 4. Clip 2
        // lies on the second row from 1 s to 3 s and clip 1 on the first from 0 s to 2 s, so
        // between 1 s and 2 s both are there to be drawn.
        m.addClips({plainClip(1, video, 0, 0, 0.0, 2.0), plainClip(2, 4, 0, 1, 1.0, 2.0)});
        writeFile(project, QJsonDocument(m.toJson()).toJson());
    }

    MainWindow window;
    RecordingJobs::installIn(window);
    DialogScript dialogs;
    // Answers are used up in the order they are queued, so they have to follow the order of the
    // dialogs: the warning, the offer to locate, then the files. In the offline row the photo is
    // queued but not asked for.
    dialogs.answerButton(QMessageBox::Ok); // the repair warning
    dialogs.answerButton(located ? QMessageBox::Yes : QMessageBox::No);
    if (notMediaFirst)
        dialogs.answerFile(notes);
    dialogs.answerFile(photo);
    QVERIFY(ProjectTestSupport::openProject(window, project));
    // The repair warning, then (once the window has heard which files are
    // there) the relinking questions.
    QCOMPARE(dialogs.asked.size(), std::size_t(located ? (notMediaFirst ? 4 : 3) : 2));
    QCOMPARE(dialogs.asked[0].details,
             QStringLiteral("medium 4: not in the file but named by clips, kept as a missing medium"));
    QCOMPARE(dialogs.asked[1].title, QStringLiteral("Missing Media"));
    QCOMPARE(dialogs.asked[1].text, QStringLiteral("1 media file(s) are missing or moved. Do you want to locate them?"));
    if (located)
        QCOMPARE(dialogs.asked[2].title, QStringLiteral("Locate: Missing medium 4"));
    if (notMediaFirst)
        QCOMPARE(dialogs.asked[3].title, QStringLiteral("Locate: Missing medium 4"));
    // The status bar shows the latest message. The refusal of notes.mp4 comes after the note on
    // repairs and replaces it; without a refusal the note is still there.
    QCOMPARE(window.statusBar()->currentMessage(),
             notMediaFirst
                 ? QStringLiteral("Could not read as media: notes.mp4")
                 : QStringLiteral(
                       "Parts of the project file that could not be used as written were repaired or left out."));
    // True in the offline row too: the medium added by the repair is itself a change the file does
    // not hold yet.
    QVERIFY(window.isUnsaved());

    QCOMPARE(ModelBuilders::ids(window.model), std::vector<int>({1, 2}));
    QCOMPARE(window.model.clipById(2)->mediaId, 4);
    const MediaItem *medium = window.model.mediaById(4);
    QVERIFY(medium);
    QCOMPARE(medium->isMissing, !located);
    // A medium that stays offline has no path at all, since the file never said where it was. The
    // name made from its id is what the bin and the dialog can show for it.
    QCOMPARE(medium->path, located ? photo : QString());
    QCOMPARE(medium->name, located ? QStringLiteral("photo_320x240.jpg") : QStringLiteral("Missing medium 4"));
    QVERIFY(binItem(window.mediaBin, 4, medium->name));
    if (located) {
        // What the photo is: a still of 320 x 240 without sound, lasting as
        // an imported still lasts.
        QCOMPARE(QSize(medium->width, medium->height), QSize(320, 240));
        QVERIFY(medium->isImage && medium->hasVideo && !medium->hasAudio && !medium->isGif);
        // The file gives a still no length, so the probe's own answer is the measure. The 2 s of
        // the clip that uses it must not be taken over.
        QCOMPARE(medium->duration, MediaProbe::probe(photo).duration);
    }
    {
        const TimelineModel copy = window.model;
        ExportLayers layers(copy);
        // At 1.5 s both clips are on the timeline, so two layers are built. Offline, clip 2 has no
        // picture to draw and only the one of clip 1 remains.
        QCOMPARE(layers.build(1.5).size(), std::size_t(located ? 2 : 1));
    }

    window.saveProject();
    QVERIFY(!window.isUnsaved());
    const QJsonObject saved = QJsonDocument::fromJson(readFile(project)).object();
    // Stays an empty object if no saved clip has id 2. The medium id then reads as the default -1
    // below and the comparison with 4 fails.
    QJsonObject savedClip;
    for (const QJsonValue &c : saved.value("clips").toArray())
        if (c.toObject().value("id").toInt() == 2)
            savedClip = c.toObject();
    QCOMPARE(savedClip.value("mid").toInt(-1), 4);
    QStringList savedMedia;
    for (const QJsonValue &medium : saved.value("media").toArray())
        savedMedia << QString::number(medium.toObject().value("id").toInt());
    // The medium keeps id 4 in the file; it is not renumbered to 2 to follow medium 1, because the
    // clip refers to it by that number.
    QCOMPARE(savedMedia, QStringList({"1", "4"}));
    if (located) {
        const QJsonObject savedMedium = saved.value("media").toArray().at(1).toObject();
        QCOMPARE(savedMedium.value("w").toInt(), 320);
        QCOMPARE(savedMedium.value("h").toInt(), 240);
        // The default of true for "hasA" makes the check strict: the key has to be written, and as
        // false. If it were left out, it would read as true and fail.
        QVERIFY(savedMedium.value("hasV").toBool() && !savedMedium.value("hasA").toBool(true));
    }

    MainWindow reopened;
    RecordingJobs::installIn(reopened);
    DialogScript again;
    // Used in the offline row only, where the medium is still missing and the offer to locate it
    // comes again. The repair warning does not come back in either case, since the saved file now
    // holds the medium.
    again.answerButton(QMessageBox::No);
    QVERIFY(ProjectTestSupport::openProject(reopened, project));
    QCOMPARE(again.asked.size(), std::size_t(located ? 0 : 1));
    QVERIFY(reopened.statusBar()->currentMessage().isEmpty());
    QCOMPARE(ModelBuilders::ids(reopened.model), std::vector<int>({1, 2}));
    QCOMPARE(reopened.model.clipById(2)->mediaId, 4);
    QCOMPARE(reopened.model.mediaById(4)->isMissing, !located);
    QVERIFY(!reopened.isUnsaved());
}

// A project whose second medium lies on a share that stopped answering
// before it was opened: Open returns at once and the window goes on
// answering while it asks whether the files are there; the medium that
// does not answer is then marked as such, not missing (no question to
// locate it).
void tst_ProjectLifecycle::mediaOnAStalledShareHoldUpNothing()
{
    // Where the system cannot provide such a share the test is skipped with the reason, not
    // failed.
    StalledShare share;
    if (!share.isUp())
        QSKIP(qPrintable(QStringLiteral("no stalled share: ") + share.whyNot()));
    QTemporaryDir folder;
    const QString project = folder.filePath(QStringLiteral("shared.kvproj"));
    const QString local = FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4"));
    const QString shared = share.path(QStringLiteral("counter_h264_aac.mp4"));
    {
        TimelineModel m;
        m.appendDefaultTrack();
        // The local file becomes medium 1 and the one on the share medium 2; the checks below use
        // these ids.
        const int here = m.addMedia(local, 4.0);
        const int there = m.addMedia(shared, 4.0);
        m.addClips({plainClip(1, here, 0, 0, 0.0, 2.0), plainClip(2, there, 0, 1, 0.0, 2.0)});
        writeFile(project, QJsonDocument(m.toJson()).toJson());
    }
    // MediaAnswers is one object for the whole process. The path is noted as answering first, so
    // that the silence found later comes from this run of the test alone.
    MediaAnswers::instance().noteAnswered(shared);

    MainWindow window;
    RecordingJobs *jobs = RecordingJobs::installIn(window);
    DialogScript dialogs;
    // Stalled only now, after the project file is written and the window stands, so that the
    // opening is the first thing to meet the silent share.
    share.stall(StalledShare::Stall::Lookups);
    // Should Open wait on the share after all, the share goes on again in
    // time for the test to fail rather than hang.
    std::atomic<bool> opened{false};
    // The wait has to run on its own thread, because a blocked Open would hold up this one. It
    // looks every 50 ms and gives up after 400 rounds, about 20 s, when it releases the share. The
    // flag is atomic, as one thread sets it and the other reads it.
    std::thread rescue([&] {
        for (int i = 0; i < 400 && !opened; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!opened)
            share.release();
    });
    QElapsedTimer clock;
    clock.start();
    // Called directly, so that the time measured is that of Open alone and the window can be
    // looked at while the question about the files is still running.
    const bool loaded = window.loadProjectFile(project);
    const qint64 openMs = clock.elapsed();
    bool ticked = false;
    // A timer of 0 ms fires once the event loop gets round to it, so the tick shows that the
    // window handles events while the share is still silent.
    QTimer::singleShot(0, &window, [&] { ticked = true; });
    QVERIFY(QTest::qWaitFor([&] { return ticked; }, 1000));
    const qint64 answeredMs = clock.elapsed();
    // Read while the share is still stalled. Were it false here, Open would have waited for the
    // answer or not asked at all.
    const bool pendingMeanwhile = window.mediaPresencePending();
    // Ends the loop of the rescue thread at its next look, so joining takes about 50 ms at most
    // and the share stays stalled for the checks that follow.
    opened = true;
    rescue.join();
    QVERIFY(loaded);
    QVERIFY2(openMs < 1000, qPrintable(QStringLiteral("Open took %1 ms").arg(openMs)));
    // Both times come from the same clock, started before Open, so the 1500 ms cover the opening
    // and the first event handled after it.
    QVERIFY2(answeredMs < 1500, qPrintable(QStringLiteral("the window answered after %1 ms").arg(answeredMs)));
    QVERIFY(pendingMeanwhile);
    QCOMPARE(window.model.clips.size(), std::size_t(2));

    // The answer comes within the look's answer limit.
    QVERIFY(QTest::qWaitFor([&] { return !window.mediaPresencePending(); }, 30000));
    QVERIFY(dialogs.asked.empty());
    // Silence is recorded by path, and the local file must not be drawn into it by lying in the
    // same project.
    QVERIFY(MediaAnswers::instance().isSilent(shared));
    QVERIFY(!MediaAnswers::instance().isSilent(local));
    QVERIFY(!window.model.mediaById(1)->isMissing && !window.model.mediaById(2)->isMissing);
    // Retried for a while, since the mark on the medium may follow a little after the window has
    // stopped waiting.
    QTRY_VERIFY(window.model.mediaById(2)->notAnswering);
    // Both get their work asked for; the workers answer the silent one as
    // failed without reading it until it answers.
    QStringList asked;
    for (const JobRequest &r : jobs->requests)
        if (r.kind == QLatin1String("binThumbnail"))
            asked << QString::number(r.id);
    QCOMPARE(asked, QStringList({"1", "2"}));
    // Released and noted as answering again, because the process-wide record would otherwise go on
    // calling this path silent for whatever runs later.
    share.release();
    MediaAnswers::instance().noteAnswered(shared);
}

// Follows one window through import, save, edit and undo and reads the title after each. The "*"
// has two sources, the undo stack and a flag for changes made outside it, and a save has to clear
// both.
void tst_ProjectLifecycle::titleFollowsTheUnsavedRules()
{
    QTemporaryDir folder;
    MainWindow window;
    RecordingJobs::installIn(window);
    const QString untitled = QStringLiteral("Kelvane - Untitled Project");
    QCOMPARE(window.windowTitle(), untitled);

    // Importing into an untitled project is unsaved although nothing can be undone.
    window.importFiles({FixtureMedia::path(QStringLiteral("odd_333x187.png"))});
    QCOMPARE(window.undoStack->count(), 0);
    QCOMPARE(window.windowTitle(), untitled + QLatin1Char('*'));

    // Giving the project a path by hand spares the file dialog; the save below then writes there
    // and the title takes the file's name.
    window.currentProjectPath = folder.filePath(QStringLiteral("film.kvproj"));
    window.saveProject();
    QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane - film.kvproj"));

    // In a project with a file, an import is a change too, although it is
    // no undo step; saving takes the "*" away.
    window.importFiles({FixtureMedia::path(QStringLiteral("photo_320x240.jpg"))});
    QCOMPARE(window.undoStack->count(), 0);
    QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane - film.kvproj*"));
    QVERIFY(window.isUnsaved());
    window.saveProject();
    QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane - film.kvproj"));

    pushEdit(window);
    QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane - film.kvproj*"));
    // The save marked the stack clean at its present position. Undoing the one edit returns to
    // that position, so the "*" goes away without another save.
    window.undoStack->undo();
    QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane - film.kvproj"));
}

// Raises the flag for changes outside the undo stack directly and checks each way of clearing it:
// saving, New and Open.
void tst_ProjectLifecycle::changeOutsideTheStackCountsAsUnsaved()
{
    QTemporaryDir folder;
    MainWindow window;
    window.currentProjectPath = folder.filePath(QStringLiteral("flag.kvproj"));
    window.saveProject();
    QVERIFY(!window.isUnsaved());

    window.markModifiedOutsideStack();
    // The stack is still clean, so the "unsaved" of the next check can only come from the flag.
    QVERIFY(window.undoStack->isClean());
    QVERIFY(window.isUnsaved());
    QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane - flag.kvproj*"));
    window.saveProject();
    QVERIFY(!window.isUnsaved());
    QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane - flag.kvproj"));

    // New and Open clear it as well (after the question it raises).
    for (bool open : {false, true}) {
        const QString other = folder.filePath(QStringLiteral("other.kvproj"));
        writeSmallProject(other);
        window.markModifiedOutsideStack();
        DialogScript dialogs;
        dialogs.answerButton(QMessageBox::Discard);
        if (open)
            QVERIFY(ProjectTestSupport::openProject(window, other));
        else
            window.onNewProject();
        QCOMPARE(dialogs.asked.size(), std::size_t(1));
        QVERIFY(!window.modifiedOutsideStack);
        QVERIFY(!window.isUnsaved());
    }
}

// Each answer is tried for New and for Open, eight rows in all. NoButton stands for a dialog
// closed without choosing and has to count as Cancel.
void tst_ProjectLifecycle::unsavedQuestionBeforeNewAndOpen_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<bool>("saved");
    for (bool open : {false, true}) {
        const char *name = open ? "open" : "new";
        QTest::addRow("%s, save", name) << open << int(QMessageBox::Save) << true << true;
        QTest::addRow("%s, discard", name) << open << int(QMessageBox::Discard) << true << false;
        QTest::addRow("%s, cancel", name) << open << int(QMessageBox::Cancel) << false << false;
        QTest::addRow("%s, escape", name) << open << int(QMessageBox::NoButton) << false << false;
    }
}

// Opens a project, edits it and then asks for New or for another file. Only Save may change the
// old file, and only Save and Discard may let the project be replaced.
void tst_ProjectLifecycle::unsavedQuestionBeforeNewAndOpen()
{
    QFETCH(bool, open);
    QFETCH(int, answer);
    QFETCH(bool, goesOn);
    QFETCH(bool, saved);
    QTemporaryDir folder;
    const QString mine = folder.filePath(QStringLiteral("mine.kvproj"));
    const QString other = folder.filePath(QStringLiteral("other.kvproj"));
    writeSmallProject(mine);
    // A clip at 7 s instead of 0 s, so that the two files are not alike.
    writeSmallProject(other, 7.0);
    const QByteArray before = readFile(mine);

    MainWindow window;
    QVERIFY(ProjectTestSupport::openProject(window, mine));
    pushEdit(window);
    DialogScript dialogs;
    dialogs.answerButton(QMessageBox::StandardButton(answer));
    // The result is not checked here, since it depends on the answer; the state of the window
    // below tells whether it went on.
    if (open)
        window.loadProjectFile(other);
    else
        window.onNewProject();

    QCOMPARE(dialogs.asked.size(), std::size_t(1));
    QCOMPARE(dialogs.asked[0].title, QStringLiteral("Unsaved Changes"));
    // The edit added a clip, so a saved file cannot have the same bytes as before. Cancel and
    // Discard have to leave them as they were.
    QCOMPARE(readFile(mine) != before, saved);
    if (!goesOn) {
        QCOMPARE(window.currentProjectPath, mine);
        // The clip from the file and the one pushEdit added: a cancelled replacement loses neither
        // the clip nor its undo step.
        QCOMPARE(window.model.clips.size(), std::size_t(2));
        QCOMPARE(window.undoStack->count(), 1);
        return;
    }
    QCOMPARE(window.currentProjectPath, open ? other : QString());
    QCOMPARE(window.model.clips.size(), std::size_t(open ? 1 : 0));
    QCOMPARE(window.undoStack->count(), 0);
    QVERIFY(!window.isUnsaved());
}

// The project has two media. Three imported files make five, a single new medium makes three, and
// moving or relinking leaves two. Undoing a drop on the timeline takes back the clip but not the
// medium it brought, hence three there.
void tst_ProjectLifecycle::mediaChangesOutsideTheStackAskBeforeClosing_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<int>("mediaAfter"); // the project starts with two
    QTest::newRow("import dialog") << QStringLiteral("import") << 5;
    QTest::newRow("files dropped on the bin") << QStringLiteral("bin drop") << 5;
    QTest::newRow("medium dropped on a bin folder") << QStringLiteral("bin folder") << 2;
    QTest::newRow("medium grouped into a new bin folder") << QStringLiteral("bin group") << 2;
    QTest::newRow("files dropped on the timeline, clips undone") << QStringLiteral("timeline drop") << 3;
    QTest::newRow("text preset dropped on the timeline, clip undone") << QStringLiteral("preset drop") << 3;
    QTest::newRow("solid colour") << QStringLiteral("colour") << 3;
    QTest::newRow("transparent object") << QStringLiteral("transparent") << 3;
    QTest::newRow("moved medium relinked on Open") << QStringLiteral("relink") << 2;
}

// Media come, go or move without an undo step; the project is changed all
// the same: the title says so, closing asks, and Save keeps the change.
void tst_ProjectLifecycle::mediaChangesOutsideTheStackAskBeforeClosing()
{
    QFETCH(QString, road);
    QFETCH(int, mediaAfter);
    QTemporaryDir folder;
    const QString photoName = QStringLiteral("photo_320x240.jpg");
    const QString moved = folder.filePath(QStringLiteral("new/") + photoName);
    // QFile::copy does not make folders, so the target folder has to come first.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("new")));
    QVERIFY(QFile::copy(FixtureMedia::path(photoName), moved));
    const QString project = folder.filePath(QStringLiteral("film.kvproj"));
    // For the relink row the stored path points into a folder "old" that is never made, so Open
    // finds the photo missing and asks. The other rows store the fixture's real path and open
    // without a question.
    writeProjectWithUnusedPhoto(project, road == QLatin1String("relink")
                                             ? folder.filePath(QStringLiteral("old/") + photoName)
                                             : FixtureMedia::path(photoName));

    MainWindow window;
    RecordingJobs::installIn(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    {
        DialogScript opening;
        // Both answers are queued in every row but used in the relink row only: the offer to
        // locate and the file dialog make two there, and nothing is asked in the others.
        opening.answerButton(QMessageBox::Yes);
        opening.answerFile(moved);
        QVERIFY(ProjectTestSupport::openProject(window, project));
        QCOMPARE(opening.asked.size(), std::size_t(road == QLatin1String("relink") ? 2 : 0));
    }
    // The new path alone makes the relinked project a changed one. The other rows must start
    // saved, or the check after the change would prove nothing.
    QCOMPARE(window.isUnsaved(), road == QLatin1String("relink"));
    const QStringList three{QStringLiteral("odd_333x187.png"), QStringLiteral("sine_44k_mono.mp3"),
                            QStringLiteral("animated.gif")};

    DialogScript dialogs;
    if (road == QLatin1String("import")) {
        Dialogs::Answer chosen;
        for (const QString &name : three)
            chosen.files << FixtureMedia::path(name);
        // The answer with all three files is queued before the action is triggered, because the
        // import dialog is asked for during the trigger.
        dialogs.answer(chosen);
        window.actions.value(QStringLiteral("Import Media"))->trigger();
    } else if (road == QLatin1String("bin drop")) {
        std::unique_ptr<QMimeData> mime(filesMime(three));
        QVERIFY(PanelTest::dropAt(window.mediaBin->viewport(), mime.get(), QPoint(20, 20)));
    } else if (road == QLatin1String("bin folder")) {
        const QTreeWidgetItem *stills = binItem(window.mediaBin, MediaBinWidget::folderData, QStringLiteral("Stills"));
        QVERIFY(stills);
        // The bin drags media as text, a prefix followed by ids; "2" is the photo. The drop goes
        // to the middle of the folder's row, so that the row itself is the target.
        const auto mime = PanelTest::textData(DropPayload::mediaIdsPrefix + QStringLiteral("2"));
        QVERIFY(PanelTest::dropAt(window.mediaBin->viewport(), mime.get(),
                                  window.mediaBin->visualItemRect(stills).center()));
        QCOMPARE(window.model.mediaById(2)->folder, QStringLiteral("Stills"));
    } else if (road == QLatin1String("bin group")) {
        QTreeWidgetItem *photo = binItem(window.mediaBin, 2);
        QVERIFY(photo);
        photo->setSelected(true);
        Dialogs::Answer name;
        name.text = QStringLiteral("Grouped");
        // A text answer needs both the name and the acceptance; a default answer stands for a
        // cancelled dialog.
        name.accepted = true;
        dialogs.answer(name);
        window.mediaBin->groupSelectedIntoFolder();
        QCOMPARE(window.model.mediaById(2)->folder, QStringLiteral("Grouped"));
    } else if (road == QLatin1String("timeline drop") || road == QLatin1String("preset drop")) {
        std::unique_ptr<QMimeData> mime;
        if (road == QLatin1String("timeline drop")) {
            mime.reset(filesMime({three[0]}));
        } else {
            TextPreset preset;
            preset.textProps.text = QStringLiteral("Title");
            // A dragged preset names its file after a prefix, so the preset has to be written to
            // disk before it can be dropped.
            const QString presetPath = folder.filePath(QStringLiteral("title.kvtext"));
            QVERIFY(preset.write(presetPath));
            mime = PanelTest::textData(DropPayload::presetPrefix + presetPath);
        }
        QVERIFY(WindowTestSupport::dropOnTimeline(window, mime.get(), 3.0));
        // The clip from the file and the dropped one. After the undo the stack is back where it
        // was on opening and therefore clean, while the new medium stays; just this difference has
        // to count as unsaved.
        QCOMPARE(window.model.clips.size(), std::size_t(2));
        window.onUndo();
        QCOMPARE(window.model.clips.size(), std::size_t(1));
        QVERIFY(window.undoStack->isClean());
    } else if (road == QLatin1String("colour")) {
        // The signal is emitted in place of the bin's own menu, so this checks what the window
        // does with the request and not how the bin comes to make it.
        emit window.mediaBin->createSolidColorRequested(QColor(200, 10, 10));
    } else if (road == QLatin1String("transparent")) {
        emit window.mediaBin->createTransparentRequested();
    }
    QCOMPARE(int(window.model.media.size()), mediaAfter);
    QVERIFY(window.undoStack->isClean());
    QVERIFY(window.isUnsaved());
    QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane - film.kvproj*"));
    // Taken before closing, as the measure for the file that the Save in the question writes.
    const QJsonObject changed = window.model.toJson();

    // Emptied so that index 0 below is the question asked on closing, whatever the change itself
    // has asked before.
    dialogs.asked.clear();
    dialogs.answerButton(QMessageBox::Save);
    // close() returns true only if the window accepted it, so the save has to succeed for the
    // closing to go on.
    QVERIFY(window.close());
    QCOMPARE(dialogs.asked.size(), std::size_t(1));
    QCOMPARE(dialogs.asked[0].title, QStringLiteral("Unsaved Changes"));
    QCOMPARE(QJsonDocument::fromJson(readFile(project)).object(), changed);

    // Opened again, the project is as it was left, and nothing is missing.
    MainWindow reopened;
    RecordingJobs::installIn(reopened);
    dialogs.asked.clear();
    QVERIFY(ProjectTestSupport::openProject(reopened, project));
    QVERIFY(dialogs.asked.empty());
    QCOMPARE(int(reopened.model.media.size()), mediaAfter);
    QVERIFY(!reopened.isUnsaved());
}

// Fills each part of the window that belongs to a project, then checks that New empties it all but
// leaves size and frame rate as they were.
void tst_ProjectLifecycle::newProjectEmptiesButKeepsTheFormat()
{
    MainWindow window;
    RecordingJobs *jobs = RecordingJobs::installIn(window);
    window.model.settings = {640, 360, 25.0};
    window.importFiles({FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4"))});
    window.undoStack->push(new AddClipsCommand(&window.model, {plainClip(1, 1, 0, 0, 0.0, 4.0)}));
    // Seeking onto the clip opens a decoder. The check that one is active gives meaning to the
    // zero after New.
    window.onSeek(1.0, false);
    QVERIFY(window.decoders.activeCount() > 0);
    // An empty frame is enough, as only the number of cached frames is looked at. It keeps the
    // cache from being empty before New.
    window.frameCache.insert(1, 0.0, std::make_shared<VideoFrame>());
    const int generation = window.projectGeneration;

    DialogScript dialogs;
    dialogs.answerButton(QMessageBox::Discard);
    window.onNewProject();

    QVERIFY(window.model.clips.empty());
    QVERIFY(window.model.media.empty());
    QCOMPARE(window.model.nextMediaId, 1);
    QCOMPARE(window.model.nextClipId, 1);
    QCOMPARE(window.model.videoTrackCount(), 1);
    QCOMPARE(window.model.audioTrackCount(), 1);
    QCOMPARE(window.model.settings.width, 640);
    QCOMPARE(window.model.settings.height, 360);
    QCOMPARE(window.model.settings.fps, 25.0);
    QCOMPARE(window.undoStack->count(), 0);
    // Decoders in use and those set aside are counted together, so one that was merely parked by
    // New would fail the check.
    QCOMPARE(window.decoders.activeCount() + window.decoders.parkedCount(), std::size_t(0));
    QVERIFY(window.currentFrames.empty());
    QCOMPARE(window.playhead, 0.0);
    QCOMPARE(window.frameCache.size(), std::size_t(0));
    QCOMPARE(window.frameCache.capacity(), std::size_t(150));
    // The raised generation is what lets late results of the old project be told apart, and the
    // single clear drops the jobs still waiting for it.
    QCOMPARE(window.projectGeneration, generation + 1);
    QCOMPARE(jobs->clears, 1);
    QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane - Untitled Project"));
}

// The comparison of the extension is case-sensitive: "film.KVPROJ" does not count as having it and
// becomes "film.KVPROJ.kvproj".
void tst_ProjectLifecycle::saveAsAppendsTheExtension_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("without the extension") << "film" << "film.kvproj";
    QTest::newRow("with the extension") << "film.kvproj" << "film.kvproj";
    QTest::newRow("extension in capitals") << "film.KVPROJ" << "film.KVPROJ.kvproj";
}

// The name is free in each row, so the file dialog is the only one asked. The title, the path and
// the remembered folder have to follow the name written, not the name typed.
void tst_ProjectLifecycle::saveAsAppendsTheExtension()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QTemporaryDir folder;
    MainWindow window;
    DialogScript dialogs;
    dialogs.answerFile(folder.filePath(typed));
    window.saveProjectAs();

    QCOMPARE(dialogs.asked.size(), std::size_t(1));
    QCOMPARE(dialogs.asked[0].kind, Dialogs::Kind::SaveFile);
    QCOMPARE(dialogs.asked[0].title, QStringLiteral("Save Project As"));
    QCOMPARE(dialogs.asked[0].filter, QStringLiteral("Kelvane Project (*.kvproj)"));
    QCOMPARE(window.currentProjectPath, folder.filePath(written));
    QVERIFY(QJsonDocument::fromJson(readFile(folder.filePath(written))).isObject());
    QCOMPARE(KelvaneSettings().value(QStringLiteral("Paths/LastProjectDir")).toString(), folder.path());
    QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane - ") + written);
}

// The file dialog can only warn about the name that was typed. "film" does not exist, so the
// question about "film.kvproj" has to come from the window itself.
void tst_ProjectLifecycle::saveAsAsksBeforeReplacingTheAppendedName_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("yes replaces") << int(QMessageBox::Yes) << true;
    QTest::newRow("no keeps the file") << int(QMessageBox::No) << false;
}

void tst_ProjectLifecycle::saveAsAsksBeforeReplacingTheAppendedName()
{
    QFETCH(int, answer);
    QFETCH(bool, replaced);
    QTemporaryDir folder;
    const QString existing = folder.filePath(QStringLiteral("film.kvproj"));
    // Not a project at all, so any save over it changes the bytes.
    writeFile(existing, "precious");
    MainWindow window;
    // Added to the model without an undo step or a flag: an untitled project counts as unsaved
    // once it holds media, which is why the answer No leaves it unsaved below.
    window.model.addMedia(QStringLiteral("/media/a.mp4"), 1.0);

    DialogScript dialogs;
    dialogs.answerFile(folder.filePath(QStringLiteral("film")));
    dialogs.answerButton(QMessageBox::StandardButton(answer));
    window.saveProjectAs();

    QCOMPARE(dialogs.asked.size(), std::size_t(2));
    QCOMPARE(dialogs.asked[1].kind, Dialogs::Kind::Question);
    QVERIFY(dialogs.asked[1].text.contains(QStringLiteral("film.kvproj")));
    // With No as the default, pressing Enter by habit keeps the existing file.
    QCOMPARE(dialogs.asked[1].defaultButton, QMessageBox::No);
    QCOMPARE(readFile(existing) != "precious", replaced);
    QCOMPARE(window.currentProjectPath, replaced ? existing : QString());
    QCOMPARE(window.isUnsaved(), !replaced);
}

// Makes the save fail inside the question before New. The failure has to stop New, keep the edit
// and leave the old content of the file whole.
void tst_ProjectLifecycle::failedSaveKeepsTheOldFileAndStaysUnsaved()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("film.kvproj"));
    writeSmallProject(path);
    const QByteArray before = readFile(path);
    MainWindow window;
    QVERIFY(ProjectTestSupport::openProject(window, path));
    pushEdit(window);

    // The folder the file lies in becomes unusable: a file takes its name.
    QVERIFY(QDir(folder.path()).rename(QStringLiteral("film.kvproj"), QStringLiteral("moved.kvproj")));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("film.kvproj")));
    DialogScript dialogs;
    dialogs.answerButton(QMessageBox::Save); // the question before New
    dialogs.answerButton(QMessageBox::Ok);   // the save error
    window.onNewProject();

    QCOMPARE(dialogs.asked.size(), std::size_t(2));
    QCOMPARE(dialogs.asked[1].kind, Dialogs::Kind::Critical);
    QCOMPARE(dialogs.asked[1].title, QStringLiteral("Save Error"));
    QCOMPARE(dialogs.asked[1].text, QStringLiteral("Failed to save the project to the specified location."));
    QVERIFY(window.isUnsaved());
    QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane - film.kvproj*"));
    QCOMPARE(window.model.clips.size(), std::size_t(2)); // New did not go on
    QCOMPARE(readFile(folder.filePath(QStringLiteral("moved.kvproj"))), before);
    // Only the moved file is left in the folder, so the failed save has not left a temporary file
    // behind.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("moved.kvproj")});
}

// The two rows differ in where the next plain save goes: back to film.kvproj, or to a place that
// has to be asked for.
void tst_ProjectLifecycle::failedSaveAsLeavesTheProjectWhereItWas_data()
{
    QTest::addColumn<bool>("titled"); // saved to a file before the Save As
    QTest::newRow("untitled") << false;
    QTest::newRow("saved as film.kvproj") << true;
}

// A Save As whose write fails (a folder has the chosen name) leaves the
// project where it was: the title names the file it had, and the next Save
// writes that file, or asks for a place when it had none.
void tst_ProjectLifecycle::failedSaveAsLeavesTheProjectWhereItWas()
{
    QFETCH(bool, titled);
    QTemporaryDir folder;
    const QString film = folder.filePath(QStringLiteral("film.kvproj"));
    const QString refused = folder.filePath(QStringLiteral("taken.kvproj"));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("taken.kvproj")));
    MainWindow window;
    if (titled) {
        writeSmallProject(film);
        QVERIFY(ProjectTestSupport::openProject(window, film));
    } else {
        // The clip that pushEdit adds uses medium 1, so the untitled project needs that medium
        // before the edit.
        window.model.addMedia(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 4.0);
    }
    pushEdit(window);
    // Compared as a whole after the failure, so that both the name and the "*" have to be
    // unchanged.
    const QString title = window.windowTitle();

    DialogScript dialogs;
    dialogs.answerFile(refused);
    dialogs.answerButton(QMessageBox::Ok); // the save error
    window.saveProjectAs();
    QCOMPARE(dialogs.asked.size(), std::size_t(2));
    QCOMPARE(dialogs.asked[1].title, QStringLiteral("Save Error"));
    QCOMPARE(window.currentProjectPath, titled ? film : QString());
    QCOMPARE(window.windowTitle(), title);
    QVERIFY(window.isUnsaved());

    if (!titled)
        dialogs.answerFile(film);
    window.saveProject();
    // The count goes on from the two dialogs of the failed Save As. A project with a file asks
    // nothing more, and the untitled one adds a file dialog, which makes three.
    QCOMPARE(dialogs.asked.size(), std::size_t(titled ? 2 : 3));
    QCOMPARE(window.currentProjectPath, film);
    QVERIFY(!window.isUnsaved());
    const QJsonArray clips = QJsonDocument::fromJson(readFile(film)).object().value(QStringLiteral("clips")).toArray();
    // The titled project holds its own clip and the edit's, the untitled one the edit's alone.
    QCOMPARE(clips.size(), titled ? 2 : 1);
    QVERIFY(QFileInfo(refused).isDir());
}

// The safety copy goes to the per-user data folder: the program's own
// folder is not writable once the program is installed.
void tst_ProjectLifecycle::autoSaveWritesACopyAndTouchesNothingElse()
{
    // Has to stand before the folder is asked for and before the window is made, so that the
    // safety copy goes to a folder of the test and not to the user's own. The check on the path
    // below confirms it.
    const WindowTestSupport::IsolatedDataHome dataHome;
    const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QVERIFY(userFolder.startsWith(dataHome.path() + QLatin1Char('/')));
    QVERIFY(!QFileInfo::exists(userFolder)); // made by the first copy
    const QString autosave = userFolder + QStringLiteral("/autosave.kvproj");
    const QString besideProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/autosave.kvproj");
    // A copy left there by an earlier run would make the later checks fail; removing a file that
    // is not there does no harm.
    QFile::remove(besideProgram);

    MainWindow window;
    // The timer would fire every 30 s. The test only checks that it runs and calls autoSave
    // itself, so as not to wait.
    QCOMPARE(window.autosaveTimer->interval(), 30000);
    QVERIFY(window.autosaveTimer->isActive());
    window.autoSave();
    QVERIFY(!QFileInfo::exists(autosave)); // nothing without media

    window.importFiles({FixtureMedia::path(QStringLiteral("odd_333x187.png"))});
    const QString title = window.windowTitle();
    window.autoSave();
    // The copy is written in the background, so the file can be read only once the writer is idle.
    // autoSave alone gives no sign of that.
    QVERIFY(window.autosaveWriter.waitIdle(std::chrono::seconds(30)));
    QCOMPARE(window.autosaveWriter.written(), 1);
    QCOMPARE(QJsonDocument::fromJson(readFile(autosave)).object(), window.model.toJson());
    QCOMPARE(QDir(userFolder).entryList(QDir::Files), QStringList{QStringLiteral("autosave.kvproj")});
    QVERIFY(!QFileInfo::exists(besideProgram));
    QVERIFY(window.currentProjectPath.isEmpty());
    QCOMPARE(window.windowTitle(), title);
    // The copy is no save: the path stays empty, the title keeps its "*" and the undo stack is not
    // touched.
    QVERIFY(window.undoStack->isClean());

    // A copy that cannot be written is skipped silently.
    QVERIFY(QFile::remove(autosave));
    // A folder under the copy's name makes the next write fail. The count of written copies stays
    // at one and no dialog may appear, since this happens while the user is working.
    QVERIFY(QDir().mkdir(autosave));
    DialogScript dialogs;
    window.autoSave();
    QVERIFY(window.autosaveWriter.waitIdle(std::chrono::seconds(30)));
    QCOMPARE(window.autosaveWriter.written(), 1);
    QVERIFY(dialogs.asked.empty());
    QVERIFY(QFileInfo(autosave).isDir());
    QVERIFY(!QFileInfo::exists(besideProgram));
}

// The answer decides whether the copy is opened or the window stays an empty, untitled project.
void tst_ProjectLifecycle::keptCopyIsOfferedAndOpensUntitled_data()
{
    QTest::addColumn<bool>("open");
    QTest::newRow("opened") << true;
    QTest::newRow("declined") << false;
}

// A safety copy kept from a run that did not end normally is named in a
// question; opened, it is an untitled, unsaved project, so that Save asks
// where to keep it and the copy stays as it was.
void tst_ProjectLifecycle::keptCopyIsOfferedAndOpensUntitled()
{
    QFETCH(bool, open);
    QTemporaryDir folder;
    const QString kept = folder.filePath(QStringLiteral("autosave-2024-05-01_10-00-00.kvproj"));
    writeSmallProject(kept);
    // The bytes are kept to show at the end that neither opening nor saving has written to the
    // copy.
    const QByteArray copy = readFile(kept);
    MainWindow window;
    RecordingJobs::installIn(window);

    DialogScript dialogs;
    dialogs.answerButton(open ? QMessageBox::Yes : QMessageBox::No);
    window.offerKeptAutosave(kept);
    QCOMPARE(dialogs.asked.size(), std::size_t(1));
    QCOMPARE(dialogs.asked[0].kind, Dialogs::Kind::Question);
    // The question has to give the full path, so that a user who declines can still find the copy
    // later.
    QVERIFY2(dialogs.asked[0].text.contains(kept), qPrintable(dialogs.asked[0].text));
    QCOMPARE(dialogs.asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    if (!open) {
        QVERIFY(window.model.clips.empty());
        QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane - Untitled Project"));
        return;
    }
    QCOMPARE(window.model.clips.size(), std::size_t(1));
    QVERIFY(window.currentProjectPath.isEmpty());
    QVERIFY(window.isUnsaved());
    QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane - Untitled Project*"));
    QVERIFY(window.statusBar()->currentMessage().contains(QFileInfo(kept).fileName()));

    const QString chosen = folder.filePath(QStringLiteral("film.kvproj"));
    // The opened copy has no project path, so Save goes through the file dialog and takes this
    // name. Had the copy's path been kept, the save would have overwritten it without asking.
    dialogs.answerFile(chosen);
    window.saveProject();
    QCOMPARE(dialogs.asked.size(), std::size_t(2));
    QCOMPARE(dialogs.asked[1].kind, Dialogs::Kind::SaveFile);
    QCOMPARE(window.currentProjectPath, chosen);
    QVERIFY(!window.isUnsaved());
    QCOMPARE(QJsonDocument::fromJson(readFile(chosen)).object(), window.model.toJson());
    QCOMPARE(readFile(kept), copy);
}

// `unreadable` tells which of two refusals is expected: a file that cannot be read as one, or
// content that is not a project. The device among the rows would never come to an end if it were
// simply read.
void tst_ProjectLifecycle::openRefusalLeavesTheProjectUntouched_data()
{
    QTest::addColumn<QByteArray>("content"); // "-" for no file at all, "/..." for that device
    QTest::addColumn<bool>("unreadable");
    QByteArray whole;
    {
        TimelineModel m;
        m.addClips({plainClip(1, 1, 0, 0, 0.0, 2.0)});
        // A valid project first, so that the half of it used below fails for being cut off and for
        // nothing else.
        whole = QJsonDocument(m.toJson()).toJson();
    }
    QTest::newRow("no such file") << QByteArray("-") << true;
    QTest::newRow("a device without end") << QByteArray("/dev/zero") << true;
    QTest::newRow("a folder") << QByteArray("/") << true;
    QTest::newRow("truncated") << whole.left(whole.size() / 2) << false;
    QTest::newRow("not JSON") << QByteArray("this is not a project") << false;
    QTest::newRow("an array") << QByteArray("[1, 2, 3]") << false;
    QTest::newRow("an empty object") << QByteArray("{}") << false;
    QTest::newRow("beyond the reader's limits") << QByteArray("{\"numV\": 5000}") << false;
    QTest::newRow("members of other types") << QByteArray(R"({"clips": 5, "media": "x"})") << false;
    QTest::newRow("no member of a project") << QByteArray(R"({"name": "shopping", "items": []})") << false;
}

void tst_ProjectLifecycle::openRefusalLeavesTheProjectUntouched()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, unreadable);
    QTemporaryDir folder;
    const QString mine = folder.filePath(QStringLiteral("mine.kvproj"));
    writeSmallProject(mine);
    // Content that begins with a slash is itself the path to open, and "-" leaves the path without
    // a file; only the other rows are written to disk.
    const QString broken = content.startsWith('/') ? QString::fromLatin1(content)
                                                   : folder.filePath(QStringLiteral("broken.kvproj"));
    if (content != "-" && !content.startsWith('/'))
        writeFile(broken, content);

    MainWindow window;
    RecordingJobs *jobs = RecordingJobs::installIn(window);
    QVERIFY(ProjectTestSupport::openProject(window, mine));
    pushEdit(window);
    // Set apart from what the file holds, so that the comparison at the end would also notice if
    // the refused Open had put other settings in place.
    window.model.settings = {800, 600, 24.0};
    const QJsonObject before = window.model.toJson();
    const int generation = window.projectGeneration;
    const int clears = jobs->clears;

    DialogScript dialogs;
    // Discard is answered before the file is looked at, so the user has already given up the edit.
    // The refused file must still leave that edit in place.
    dialogs.answerButton(QMessageBox::Discard);
    dialogs.answerButton(QMessageBox::Ok);
    QVERIFY(!window.loadProjectFile(broken));

    QCOMPARE(dialogs.asked.size(), std::size_t(2));
    const Dialogs::Request &refusal = dialogs.asked[1];
    QCOMPARE(refusal.title, QStringLiteral("Error"));
    if (unreadable) {
        QCOMPARE(refusal.kind, Dialogs::Kind::Warning);
        QCOMPARE(refusal.text, QStringLiteral("Could not open project file:\n") + broken);
    } else {
        QCOMPARE(refusal.kind, Dialogs::Kind::Critical);
        QCOMPARE(refusal.text,
                 QStringLiteral("Failed to parse the project file. It may be corrupted or from a newer version."));
    }
    QCOMPARE(window.model.toJson(), before);
    QCOMPARE(window.currentProjectPath, mine);
    QCOMPARE(window.undoStack->count(), 1);
    // An unchanged generation and number of clears mean that results still on their way for the
    // project that stays open are accepted and its waiting jobs are kept.
    QCOMPARE(window.projectGeneration, generation);
    QCOMPARE(jobs->clears, clears);
}

// The expected line is only a beginning where the rest varies: the new id of the second clip, or
// what follows the opening quotation mark for the media.
void tst_ProjectLifecycle::openRepairedFileSaysSo_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("line"); // the start of the repair line the details hold
    QTest::newRow("two clips of one id") << "twin clip" << "clip 7: second clip with the same id, given id ";
    QTest::newRow("clip without length") << "no length" << "clip 8: duration 0 s is not a length, left out";
    QTest::newRow("speed beyond the limit") << "fast" << "clip 7: speed 1000x out of range, set to 100x";
    QTest::newRow("two media of one id")
        << "twin medium" << "medium 1: more than one medium with this id; clips follow the last of them, \"";
}

// A file with a fault opens mended: the status bar says so, a warning names
// each repair in its details and the console log holds the same lines, and
// the mended project is a change to save.
void tst_ProjectLifecycle::openRepairedFileSaysSo()
{
    QFETCH(QString, fault);
    QFETCH(QString, line);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("mended.kvproj"));
    TimelineModel m;
    const int id = m.addMedia(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 4.0);
    // The expected texts name medium 1, so the id is checked before anything is built on it.
    QCOMPARE(id, 1);
    // Its size as its file shows it: the probe's answer at open, whenever it
    // comes, repairs nothing beside the fault looked for.
    m.mediaById(id)->width = 320;
    m.mediaById(id)->height = 240;
    Clip second = plainClip(8, id, 0, 0, 2.0, 1.0);
    if (fault == QLatin1String("twin clip"))
        second.id = 7;
    if (fault == QLatin1String("no length"))
        second.duration = 0.0;
    m.addClips({plainClip(7, id, 0, 0, 0.0, 1.0), second});
    if (fault == QLatin1String("fast"))
        m.clips[0].speed = 1000.0;
    QJsonObject root = m.toJson();
    if (fault == QLatin1String("twin medium")) {
        // The model finds media by id and cannot hold two of one id, so this fault is put into the
        // JSON instead. toArray() returns a copy, so the longer array has to be inserted again.
        QJsonArray media = root.value(QStringLiteral("media")).toArray();
        media.append(media.at(0));
        root.insert(QStringLiteral("media"), media);
    }
    writeFile(path, QJsonDocument(root).toJson());

    QStringList logged;
    setLogObserver([&logged](const std::string &tag, const std::string &message) {
        if (tag == "Project")
            logged.append(QString::fromStdString(message));
    });
    // The observer holds a reference to the local list. The guard takes it away on every way out,
    // also when a failed check returns early.
    const auto unobserve = qScopeGuard([] { setLogObserver({}); });
    MainWindow window;
    DialogScript dialogs;
    QVERIFY(ProjectTestSupport::openProject(window, path));
    const QString said =
        QStringLiteral("Parts of the project file that could not be used as written were repaired or left out.");
    QCOMPARE(window.statusBar()->currentMessage(), said);
    QCOMPARE(dialogs.asked.size(), std::size_t(1));
    QCOMPARE(dialogs.asked[0].kind, Dialogs::Kind::Warning);
    QVERIFY2(dialogs.asked[0].text.startsWith(said), qPrintable(dialogs.asked[0].text));
    const QStringList details = dialogs.asked[0].details.split(QLatin1Char('\n'));
    // One fault has to give exactly one repair; a second line would mean that something sound was
    // changed as well.
    QCOMPARE(details.size(), 1);
    QVERIFY2(details[0].startsWith(line), qPrintable(details[0]));
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged[0].endsWith(details[0]) && logged[0].contains(path), qPrintable(logged[0]));
    QVERIFY(window.isUnsaved());
    if (fault == QLatin1String("twin clip")) {
        QCOMPARE(window.model.clips.size(), std::size_t(2));
        // The first clip keeps id 7 and the second gets a new one. The text of the repair has to
        // end in just the id the model now uses.
        const int drawn = window.model.clips[1].id;
        QVERIFY(drawn != 7);
        QCOMPARE(details[0], line + QString::number(drawn));
    }

    // Saved again, the file reads without repairs.
    window.saveProject();
    // The message of the first opening would still be there and pass for one of the second, so it
    // is cleared before the file is opened again.
    window.statusBar()->clearMessage();
    QVERIFY(ProjectTestSupport::openProject(window, path));
    QVERIFY(window.statusBar()->currentMessage().isEmpty());
    QVERIFY(!window.isUnsaved());
    // The count still stands at one, so neither the save nor the second opening has asked
    // anything.
    QCOMPARE(dialogs.asked.size(), std::size_t(1));
}

// Saves an edit, opens another project and then presses undo. The old step must not reach the new
// project.
void tst_ProjectLifecycle::openClearsTheUndoHistory()
{
    QTemporaryDir folder;
    const QString first = folder.filePath(QStringLiteral("first.kvproj"));
    const QString second = folder.filePath(QStringLiteral("second.kvproj"));
    writeSmallProject(first);
    writeSmallProject(second, 3.0);
    MainWindow window;
    QVERIFY(ProjectTestSupport::openProject(window, first));
    pushEdit(window);
    // After this the stack still holds the step but is clean, so Open asks nothing and no dialog
    // has to be scripted.
    window.saveProject();
    QVERIFY(ProjectTestSupport::openProject(window, second));
    window.onUndo();
    QCOMPARE(window.model.clips.size(), std::size_t(1));
    QCOMPARE(window.model.clips[0].start, 3.0);
    QVERIFY(!window.isUnsaved());
}

// Three media have moved together from one folder to another. One answer has to be enough, with
// the other two found by their names beside the first.
void tst_ProjectLifecycle::relinkFindsTheOthersInTheFirstAnswersFolder()
{
    QTemporaryDir folder;
    QDir(folder.path()).mkdir(QStringLiteral("old"));
    QDir(folder.path()).mkdir(QStringLiteral("new"));
    const QStringList names{QStringLiteral("odd_333x187.png"), QStringLiteral("photo_320x240.jpg"),
                            QStringLiteral("sine_44k_mono.mp3")};
    TimelineModel m;
    for (const QString &name : names) {
        // The stored paths lie in "old", which stays empty, and the copies in "new". The media get
        // ids 1 to 3 in the order of the names.
        m.addMedia(folder.filePath(QStringLiteral("old/") + name), 5.0);
        QVERIFY(QFile::copy(FixtureMedia::path(name), folder.filePath(QStringLiteral("new/") + name)));
    }
    const QString project = folder.filePath(QStringLiteral("moved.kvproj"));
    writeFile(project, QJsonDocument(m.toJson()).toJson());

    MainWindow window;
    DialogScript dialogs;
    dialogs.answerButton(QMessageBox::Yes);
    dialogs.answerFile(folder.filePath(QStringLiteral("new/") + names[0]));
    QVERIFY(ProjectTestSupport::openProject(window, project));

    // The offer and one file dialog only; a second file dialog would mean that the others were not
    // looked for beside the first.
    QCOMPARE(dialogs.asked.size(), std::size_t(2));
    QCOMPARE(dialogs.asked[0].kind, Dialogs::Kind::Warning);
    QCOMPARE(dialogs.asked[0].title, QStringLiteral("Missing Media"));
    QCOMPARE(dialogs.asked[0].text,
             QStringLiteral("3 media file(s) are missing or moved. Do you want to locate them?"));
    QCOMPARE(dialogs.asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(dialogs.asked[1].kind, Dialogs::Kind::OpenFile);
    QCOMPARE(dialogs.asked[1].title, QStringLiteral("Locate: ") + names[0]);
    // The dialog starts in the folder the medium was last in, which still exists here although the
    // file is gone from it.
    QCOMPARE(dialogs.asked[1].directory, folder.filePath(QStringLiteral("old")));
    QCOMPARE(dialogs.asked[1].filter, MediaFileFilter::filters()); // the import's choices
    int id = 1;
    for (const QString &name : names) {
        const MediaItem *item = window.model.mediaById(id++);
        QCOMPARE(item->path, folder.filePath(QStringLiteral("new/") + name));
        QVERIFY(!item->isMissing);
    }
    // The new paths are a change to save.
    QVERIFY(window.isUnsaved());
    QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane - moved.kvproj*"));
}

// The second medium has a name that is not found beside the first answer, so it is asked for
// separately, and cancelling that dialog must not undo the first answer.
void tst_ProjectLifecycle::relinkOneSkipOne()
{
    QTemporaryDir folder;
    TimelineModel m;
    m.addMedia(folder.filePath(QStringLiteral("a/odd_333x187.png")), 5.0);
    m.addMedia(folder.filePath(QStringLiteral("b/holiday.jpg")), 5.0);
    const QString project = folder.filePath(QStringLiteral("two.kvproj"));
    writeFile(project, QJsonDocument(m.toJson()).toJson());
    const QString found = FixtureMedia::path(QStringLiteral("odd_333x187.png"));

    MainWindow window;
    DialogScript dialogs;
    dialogs.answerButton(QMessageBox::Yes);
    dialogs.answerFile(found);
    dialogs.answer(Dialogs::Answer()); // the second file dialog is cancelled
    QVERIFY(ProjectTestSupport::openProject(window, project));

    QCOMPARE(dialogs.asked.size(), std::size_t(3));
    QCOMPARE(dialogs.asked[2].title, QStringLiteral("Locate: holiday.jpg"));
    QCOMPARE(dialogs.asked[2].directory, QFileInfo(found).absolutePath()); // the folder of the first answer
    QCOMPARE(window.model.mediaById(1)->path, found);
    QVERIFY(!window.model.mediaById(1)->isMissing);
    QVERIFY(window.model.mediaById(2)->isMissing);
    QCOMPARE(window.model.mediaById(2)->path, folder.filePath(QStringLiteral("b/holiday.jpg")));
    QVERIFY(window.isUnsaved()); // one path is new
}

// The user may choose a file of another name. The medium's name and its row in the bin then follow
// the file, so the old name has to be gone from both.
void tst_ProjectLifecycle::relinkedMediumTakesTheNewFileName()
{
    QTemporaryDir folder;
    TimelineModel m;
    m.addMedia(folder.filePath(QStringLiteral("gone/holiday.jpg")), 5.0);
    const QString project = folder.filePath(QStringLiteral("renamed.kvproj"));
    writeFile(project, QJsonDocument(m.toJson()).toJson());
    const QString found = FixtureMedia::path(QStringLiteral("odd_333x187.png"));

    MainWindow window;
    DialogScript dialogs;
    dialogs.answerButton(QMessageBox::Yes);
    dialogs.answerFile(found);
    QVERIFY(ProjectTestSupport::openProject(window, project));

    QCOMPARE(window.model.mediaById(1)->path, found);
    QCOMPARE(window.model.mediaById(1)->name, QStringLiteral("odd_333x187.png"));
    QVERIFY(binItem(window.mediaBin, 1, QStringLiteral("odd_333x187.png")));
    QVERIFY(!binItem(window.mediaBin, 1, QStringLiteral("holiday.jpg")));
}

// Declining leaves the medium marked as missing with nothing written into the project, so closing
// it would not ask.
void tst_ProjectLifecycle::relinkDeclinedLeavesMediaMissing()
{
    QTemporaryDir folder;
    TimelineModel m;
    m.addMedia(folder.filePath(QStringLiteral("gone.mp4")), 5.0);
    const QString project = folder.filePath(QStringLiteral("one.kvproj"));
    writeFile(project, QJsonDocument(m.toJson()).toJson());
    MainWindow window;
    DialogScript dialogs;
    dialogs.answerButton(QMessageBox::No);
    QVERIFY(ProjectTestSupport::openProject(window, project));
    QCOMPARE(dialogs.asked.size(), std::size_t(1));
    QCOMPARE(dialogs.asked[0].text, QStringLiteral("1 media file(s) are missing or moved. Do you want to locate them?"));
    QVERIFY(window.model.mediaById(1)->isMissing);
    QVERIFY(!window.isUnsaved()); // nothing was changed
}

// Two media are stored with ready proxies, but only one of the proxy files exists. Open has to
// drop the claim of the other and ask for that proxy alone.
void tst_ProjectLifecycle::goneProxyIsReadAsNoneAndAskedForAgain()
{
    QTemporaryDir folder;
    const QString kept = folder.filePath(QStringLiteral("kept.mov"));
    writeFile(kept, "proxy");
    TimelineModel m;
    const int gone = m.addMedia(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 4.0);
    m.mediaById(gone)->proxyPath = folder.filePath(QStringLiteral("cleared_at_boot.mov"));
    m.mediaById(gone)->proxyReady = true;
    const int stays = m.addMedia(FixtureMedia::path(QStringLiteral("counter_vp9_vorbis.mkv")), 2.0);
    m.mediaById(stays)->proxyPath = kept;
    m.mediaById(stays)->proxyReady = true;
    const QString project = folder.filePath(QStringLiteral("proxies.kvproj"));
    writeFile(project, QJsonDocument(m.toJson()).toJson());

    MainWindow window;
    RecordingJobs *jobs = RecordingJobs::installIn(window);
    QVERIFY(ProjectTestSupport::openProject(window, project));

    // An empty path goes with the cleared flag, so nothing goes on pointing at a file that is not
    // there.
    const MediaItem *goneItem = window.model.mediaById(gone);
    QVERIFY(!goneItem->proxyReady);
    QVERIFY(goneItem->proxyPath.isEmpty());
    QVERIFY(window.model.mediaById(stays)->proxyReady);
    QCOMPARE(window.model.mediaById(stays)->proxyPath, kept);
    std::vector<JobRequest> proxies;
    for (const JobRequest &r : jobs->requests)
        if (r.kind == QLatin1String("proxy"))
            proxies.push_back(r);
    QCOMPARE(proxies.size(), std::size_t(1));
    QCOMPARE(proxies[0].id, gone);
    QCOMPARE(proxies[0].path, goneItem->path);
    QCOMPARE(proxies[0].generation, window.projectGeneration);
    // Saved again, the file no longer claims the proxy.
    QVERIFY(!window.model.toJson().value(QStringLiteral("media")).toArray()[0].toObject().value("pReady").toBool());
}

// A proxy is asked for where the medium is a video whose own file is there and no finished proxy
// exists. Sound, pictures, generated media and missing files get none, whatever is stored for
// them.
void tst_ProjectLifecycle::openAsksForEveryVideoProxyNotReady_data()
{
    QTest::addColumn<QString>("path");   // a fixture's name, a generated path or "gone.mp4" (no such file)
    QTest::addColumn<bool>("isText");
    QTest::addColumn<QString>("proxy");  // the stored proxy: "" none, "file" a file that exists, "gone"
    QTest::addColumn<bool>("proxyReady"); // as stored
    QTest::addColumn<bool>("asked");

    const QString video = QStringLiteral("counter_h264_aac.mp4");
    QTest::newRow("video saved before its proxy was made") << video << false << "" << false << true;
    // The file exists but was not marked ready, as when the making was interrupted. The mark
    // decides and not the file, so the proxy is made again.
    QTest::newRow("video with an unfinished proxy file") << video << false << "file" << false << true;
    QTest::newRow("video whose proxy file is gone") << video << false << "gone" << true << true;
    QTest::newRow("video with its proxy") << video << false << "file" << true << false;
    QTest::newRow("second video format") << "counter_vp9_vorbis.mkv" << false << "" << false << true;
    QTest::newRow("sound file") << "sawtooth_48k_stereo.wav" << false << "" << false << false;
    QTest::newRow("picture") << "photo_320x240.jpg" << false << "" << false << false;
    QTest::newRow("animated picture") << "animated.gif" << false << "" << false << false;
    QTest::newRow("missing video") << "gone.mp4" << false << "" << false << false;
    QTest::newRow("text") << GeneratedMediaPath::forText(TextProperties()) << true << "" << false << false;
    QTest::newRow("solid colour") << GeneratedMediaPath::forColor(Qt::red) << false << "" << false << false;
}

// Writes a project with one medium as the row describes it, opens it and looks at the requests for
// proxies alone.
void tst_ProjectLifecycle::openAsksForEveryVideoProxyNotReady()
{
    QFETCH(QString, path);
    QFETCH(bool, isText);
    QFETCH(QString, proxy);
    QFETCH(bool, proxyReady);
    QFETCH(bool, asked);
    QTemporaryDir folder;
    // The row can only name the file, since the folder is made anew for each run. Generated paths,
    // known by their scheme, are used as they are, and other names are looked up among the
    // fixtures.
    if (path == QLatin1String("gone.mp4"))
        path = folder.filePath(path);
    else if (!path.startsWith(QLatin1String("vorlix://")))
        path = FixtureMedia::path(path);
    TimelineModel m;
    const int id = m.addMedia(path, 4.0);
    MediaItem *stored = m.mediaById(id);
    stored->isText = isText;
    if (!proxy.isEmpty()) {
        // For "gone" the path is stored but no file is written, which is how a cleared proxy looks
        // to the project.
        stored->proxyPath = folder.filePath(QStringLiteral("proxy.mov"));
        if (proxy == QLatin1String("file"))
            writeFile(stored->proxyPath, "proxy");
    }
    stored->proxyReady = proxyReady;
    m.addClips({plainClip(1, id, 0, 0, 0.0, 2.0)});
    const QString project = folder.filePath(QStringLiteral("proxies.kvproj"));
    writeFile(project, QJsonDocument(m.toJson()).toJson());

    MainWindow window;
    RecordingJobs *jobs = RecordingJobs::installIn(window);
    DialogScript dialogs;
    // Needed in the row with the missing video only; the others open without a question.
    dialogs.answerButton(QMessageBox::No); // no relinking
    QVERIFY(ProjectTestSupport::openProject(window, project));

    std::vector<JobRequest> proxies;
    for (const JobRequest &r : jobs->requests)
        if (r.kind == QLatin1String("proxy"))
            proxies.push_back(r);
    const MediaItem *item = window.model.mediaById(id);
    QVERIFY(item);
    if (asked) {
        QCOMPARE(proxies.size(), std::size_t(1));
        QCOMPARE(proxies[0].id, id);
        QCOMPARE(proxies[0].path, path);
        QCOMPARE(proxies[0].generation, window.projectGeneration);
        // Until the new proxy arrives the medium reads its own file.
        QVERIFY(!item->proxyReady);
        QVERIFY(item->proxyPath.isEmpty());
    } else {
        QCOMPARE(proxies.size(), std::size_t(0));
        // Where nothing is asked for, the stored state has to come through as it was: ready for
        // the video with its proxy, not ready for the rest.
        QCOMPARE(item->proxyReady, proxyReady);
    }
}

void tst_ProjectLifecycle::resultsForAReplacedProjectAreDropped_data()
{
    QTest::addColumn<bool>("open");
    QTest::newRow("after New") << false;
    QTest::newRow("after Open") << true;
}

// Background work can finish after its project has been replaced, and its medium and clip ids may
// be in use again by then. The test delivers such results by hand, first with the old generation
// and then with the current one.
void tst_ProjectLifecycle::resultsForAReplacedProjectAreDropped()
{
    QFETCH(bool, open);
    QTemporaryDir folder;
    const QString project = folder.filePath(QStringLiteral("next.kvproj"));
    writeSmallProject(project);
    MainWindow window;
    RecordingJobs::installIn(window);
    window.importFiles({FixtureMedia::path(QStringLiteral("sawtooth_48k_stereo.wav"))});
    window.model.addClips({plainClip(1, 1, 1, 0, 0.0, 2.0)});
    // The generation the late results carry, as if they had been asked for before the project was
    // replaced.
    const int old = window.projectGeneration;

    DialogScript dialogs;
    dialogs.answerButton(QMessageBox::Discard);
    if (open)
        QVERIFY(ProjectTestSupport::openProject(window, project));
    else {
        // New starts the numbering again at 1, so the imported video gets the id the sound file
        // had. Were the ids different, the results would be dropped for lack of a target and the
        // generation would not be tested.
        window.onNewProject();
        window.importFiles({FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4"))});
        window.model.addClips({plainClip(1, 1, 0, 0, 0.0, 2.0)});
    }
    QVERIFY(window.projectGeneration != old);
    // Medium 1 and clip 1 exist again, as other things.
    MediaItem *item = window.model.mediaById(1);
    QVERIFY(item);
    QVERIFY(window.model.clipById(1));

    // The pixels are never set, as only whether a thumbnail was taken is looked at.
    const QImage picture(120, 90, QImage::Format_RGBA8888);
    // All six kinds of result are sent to ids that exist, so the old generation is the only reason
    // to refuse them. One handler without that check would put the data of the old medium into the
    // new one.
    window.onWaveformReady(1, {1, 2, 3}, old);
    window.onAnalysisReady(1, {0.5}, {0.1f}, {0.2f}, {0.3f}, {{0.4f}}, old);
    window.onProxyReady(1, QStringLiteral("/tmp/old_proxy.mov"), old);
    window.onBinThumbnailReady(1, picture, old);
    window.onClipThumbnailReady(1, picture, old);
    window.onOpticalFlowReady(1, QStringLiteral("/tmp/old_flow.mp4"), old);
    QVERIFY(!item->waveformReady && item->waveform.isEmpty());
    QVERIFY(!item->analysisReady && item->beatMarkers.isEmpty());
    QVERIFY(!item->proxyReady && item->proxyPath.isEmpty());
    QVERIFY(!item->thumbnailLoaded);
    QVERIFY(!window.model.clipById(1)->thumbnailLoaded);
    QVERIFY(!window.model.clipById(1)->opticalFlowReady);

    // The same results for the current project are taken.
    window.onWaveformReady(1, {1, 2, 3}, window.projectGeneration);
    window.onProxyReady(1, QStringLiteral("/tmp/new_proxy.mov"), window.projectGeneration);
    window.onClipThumbnailReady(1, picture, window.projectGeneration);
    QCOMPARE(item->waveform, QVector<std::uint8_t>({1, 2, 3}));
    QVERIFY(item->proxyReady);
    QVERIFY(window.model.clipById(1)->thumbnailLoaded);
}

QTEST_MAIN(tst_ProjectLifecycle)
#include "tst_ProjectLifecycle.moc"
