// Media coming into the project through the real main window: the import of
// every fixture kind with its probe values and the background work asked
// for, drops of files onto the timeline, solid-colour and transparent
// media, deleting media in use, the optical-flow request and the workers'
// results. Files that are not media are named whichever way they came in: in
// the status bar until the user's next action (while the pointer passes over
// the menus, and past other messages), or in a box when nothing of the pick
// came in.

#include "app/MainWindow.h"
#include "model/ClipSetCommands.h"
#include "panels/MediaBinWidget.h"
#include "timeline/ClipStatusBadge.h"
#include "timeline/TimelineWidget.h"
#include "tests/app/ProjectTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/ModelBuilders.h"
#include "tests/support/StalledMedium.h"
#include "workers/MediaProbeWorker.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

using namespace ProjectTestSupport;

namespace {

// Writes `bytes` to a file of that name in `folder`.
QString writeInto(const QTemporaryDir &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// A GIF of one logical screen, 8 x 8, and no frame: it opens, and its
// container has no duration.
const QByteArray gifHeaderOnly("GIF89a\x08\x00\x08\x00\x00\x00\x00", 13);

// Enters, moves and drops files from outside at `at`, as a real drag does.
bool dropFiles(QWidget *target, const QStringList &paths, QPoint at)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    mime.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// How long an import's read waits for its file here: ample for a fixture on
// a busy machine, and files that do not answer are given up without waiting
// out the window's own limit.
constexpr std::chrono::milliseconds probeWait{2000};

// The window on screen at a size that shows every dock, with its
// background work recorded instead of run.
bool showWindow(MainWindow &window)
{
    window.mediaProbeAnswerLimit = probeWait;
    RecordingJobs::installIn(window);
    window.resize(1400, 900);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// Picks `files` the way `road` names: the import dialog, a drop on the media
// bin or one on the timeline's first video row.
// Writes a project at `project` that holds `stills`, each a picture of
// 160 x 120 without sound; false when it could not be written.
bool writeStillsProject(const QString &project, const QStringList &stills)
{
    TimelineModel saved;
    for (const QString &path : stills) {
        MediaItem *medium = saved.mediaById(saved.addMedia(path, 5.0));
        if (!medium)
            return false;
        medium->isImage = true;
        medium->hasAudio = false;
        medium->width = 160;
        medium->height = 120;
    }
    QFile file(project);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(saved.toJson()).toJson()) > 0;
}

bool pickFiles(MainWindow &window, DialogScript &dialogs, const QString &road, const QStringList &files)
{
    if (road == QLatin1String("dialog")) {
        Dialogs::Answer chosen;
        chosen.files = files;
        dialogs.answer(chosen);
        window.actions.value(QStringLiteral("Import Media"))->trigger();
        return true;
    }
    if (road == QLatin1String("bin"))
        return dropFiles(window.mediaBin->viewport(), files, QPoint(20, 20));
    TimelineWidget *timeline = window.timelineWidget;
    const QPoint at(timeline->geometry().timeToX(1.0), timeline->geometry().rowTop(0, 0) + 10);
    return dropFiles(timeline, files, at);
}

// What the user met in the program's own import dialog: the names typed into
// its name box, the choice of files it listed then, and the title and text of
// the message box the import answered with, if any (closed at once).
struct TypedPick
{
    QString typed;
    QString choice;
    QString box;
};

// Opens the real import dialog on `folder`, takes the choice of files that
// starts with `choice` (the dialog's own first choice when empty), and once
// the dialog lists every file that choice lets through, types `files` into
// its name box (quoted when more than one) and accepts once the dialog has
// selected those it lists, as a user sees before pressing Enter (Qt's
// chooser does not always select them: it is given a few tries).
TypedPick typeIntoImportDialog(MainWindow &window, const QString &folder, const QStringList &files,
                               const QString &choice = QString())
{
    const QString names = files.size() == 1
                              ? files.first()
                              : QLatin1Char('"') + files.join(QStringLiteral("\" \"")) + QLatin1Char('"');
    KelvaneSettings().setValue(QStringLiteral("Paths/LastMediaDir"), folder);
    TypedPick pick;
    int tries = 0;
    QTimer picker;
    QObject::connect(&picker, &QTimer::timeout, &window, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            pick.box = box->windowTitle() + QLatin1Char('\n') + box->text();
            box->accept();
            return;
        }
        auto *chooser = qobject_cast<QFileDialog *>(modal);
        auto *name = chooser ? chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        auto *view = chooser ? chooser->findChild<QListView *>(QStringLiteral("listView")) : nullptr;
        if (!name || !view || !pick.typed.isEmpty())
            return;
        if (!choice.isEmpty() && !chooser->selectedNameFilter().startsWith(choice)) {
            for (const QString &offered : chooser->nameFilters())
                if (offered.startsWith(choice))
                    chooser->selectNameFilter(offered);
            return;
        }
        // Everything the dialog's own filters let it list is listed.
        const QString shownChoice = chooser->selectedNameFilter();
        const qsizetype open = shownChoice.lastIndexOf(QLatin1Char('('));
        const QStringList patterns =
            shownChoice.mid(open + 1).chopped(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QDir listed(folder, QString(), QDir::NoSort, chooser->filter());
        if (open < 0 || view->model()->rowCount(view->rootIndex()) < int(listed.entryList(patterns).size()))
            return;
        // On a busy machine a key may reach the dialog before its name box
        // has the focus: the names are typed again until the box holds them.
        name->setFocus();
        name->clear();
        QTest::keyClicks(name, names);
        if (name->text() != names)
            return;
        int listedFiles = 0;
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            listedFiles += int(files.contains(view->model()->index(row, 0, view->rootIndex()).data().toString()));
        if (view->selectionModel()->selectedRows().size() != listedFiles && ++tries < 20)
            return;
        pick.typed = name->text();
        pick.choice = shownChoice;
        QMetaObject::invokeMethod(chooser, "accept");
    });
    picker.start(50);
    window.actions.value(QStringLiteral("Import Media"))->trigger();
    return pick;
}

// The names of the project's media, in the order they came in.
QStringList binNames(const MainWindow &window)
{
    QStringList names;
    for (const auto &[id, item] : window.model.media)
        names.append(item.name);
    return names;
}

} // namespace

class tst_MediaImport : public QObject
{
    Q_OBJECT

private slots:
    void init() { WindowTestSupport::IsolatedSettings::clear(); }

    void importsEveryKind_data();
    void importsEveryKind();
    void leavesOutWhatCannotBeRead_data();
    void leavesOutWhatCannotBeRead();
    void namesFilesThatAreNotMedia_data();
    void namesFilesThatAreNotMedia();
    void namesStillsThatCannotBeRead();
    void aStillThatFailsLaterSaysSoOnItsClip();
    void refusesFilesThatDoNotAnswer_data();
    void refusesFilesThatDoNotAnswer();
    void namesEachFileLeftOut_data();
    void namesEachFileLeftOut();
    void leftOutWordsStayUntilTheNextAction_data();
    void leftOutWordsStayUntilTheNextAction();
    void nothingImportedIsAnsweredByABox_data();
    void nothingImportedIsAnsweredByABox();
    void importDialogReturnsAPickedPipe();
    void importDialogTakesEveryTypedName_data();
    void importDialogTakesEveryTypedName();
    void samePathTwiceIsOneRecord();
    void importDialogRemembersTheFolder();
    void importDialogOffersMediaAndAllFiles();
    void dropPlacesFilesOneAfterAnother();
    void dropOfAVideoWithSoundGivesALinkedPair();
    void dropPlacesClipsAsLongAsTheirFiles_data();
    void dropPlacesClipsAsLongAsTheirFiles();
    void dropLeavesOutKindsWithoutATrack_data();
    void dropLeavesOutKindsWithoutATrack();
    void solidColourAndTransparent();
    void deleteMediaInUseIsOneUndoStep();
    void deleteMediaAnsweredNoDeletesNothing();
    void deleteUnusedMediaAsksNothing();
    void opticalFlowAsksForTheSourceRange_data();
    void opticalFlowAsksForTheSourceRange();
    void workerResultsReachTheRecords();
    void aReadyProxyAsksForANewBinThumbnail();
    void timelineRequestsReachTheWindow();

private:
    WindowTestSupport::IsolatedSettings settings;
};

void tst_MediaImport::importsEveryKind_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("hasVideo");
    QTest::addColumn<bool>("hasAudio");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("fps");
    QTest::addColumn<double>("duration");
    QTest::addColumn<bool>("isImage");
    QTest::addColumn<bool>("isGif");
    QTest::addColumn<QStringList>("jobs");
    const QStringList all{"binThumbnail", "waveform", "analysis", "proxy"};
    const QStringList silent{"binThumbnail", "waveform", "proxy"};
    const QStringList picture{"binThumbnail"};
    QTest::newRow("H.264 + AAC") << "counter_h264_aac.mp4" << true << true << 320 << 240 << 30.0 << 4.0 << false
                                 << false << all;
    QTest::newRow("VP9 + Vorbis") << "counter_vp9_vorbis.mkv" << true << true << 320 << 240 << 25.0 << 2.0 << false
                                  << false << all;
    QTest::newRow("video only") << "yuv444p_h264.mp4" << true << false << 160 << 120 << 30.0 << 1.0 << false << false
                                << silent;
    QTest::newRow("WAV") << "sawtooth_48k_stereo.wav" << false << true << 0 << 0 << 30.0 << 12.0 << false << false
                         << all;
    QTest::newRow("MP3") << "sine_44k_mono.mp3" << false << true << 0 << 0 << 30.0 << 3.0 << false << false << all;
    QTest::newRow("PNG") << "odd_333x187.png" << true << false << 333 << 187 << 30.0 << 5.0 << true << false
                         << picture;
    QTest::newRow("transparent PNG") << "alpha_64x64.png" << true << false << 64 << 64 << 30.0 << 5.0 << true
                                     << false << picture;
    QTest::newRow("JPEG") << "photo_320x240.jpg" << true << false << 320 << 240 << 30.0 << 5.0 << true << false
                          << picture;
    QTest::newRow("GIF") << "animated.gif" << true << false << 64 << 48 << 10.0 << 1.0 << false << true << picture;
    // Stills are told by their content; a phone's photo at its size as shown.
    QTest::newRow("WebP") << "markers.webp" << true << false << 160 << 120 << 30.0 << 5.0 << true << false
                          << picture;
    QTest::newRow("TIFF") << "markers.tiff" << true << false << 160 << 120 << 30.0 << 5.0 << true << false
                          << picture;
    QTest::newRow("BMP") << "markers.bmp" << true << false << 160 << 120 << 30.0 << 5.0 << true << false << picture;
    QTest::newRow("JPEG turned by its EXIF orientation")
        << "exif_6.jpg" << true << false << 120 << 160 << 30.0 << 5.0 << true << false << picture;
    QTest::newRow("48-megapixel JPEG") << "photo_48mp.jpg" << true << false << 8000 << 6000 << 30.0 << 5.0 << true
                                       << false << picture;
    // Stills Qt has no reader for, read through FFmpeg.
    QTest::newRow("10-bit DPX") << "markers.dpx" << true << false << 160 << 120 << 30.0 << 5.0 << true << false
                                << picture;
    QTest::newRow("OpenEXR") << "markers.exr" << true << false << 160 << 120 << 30.0 << 5.0 << true << false
                             << picture;
    // Lengths the container only guesses or does not tell, found from the
    // packets: an MP3 whose bit rate changes, without the header of its
    // length (guessed 59.8 s), and an animated PNG, a film as a GIF is.
    QTest::newRow("VBR MP3 without a header of its length")
        << "vbr_no_xing.mp3" << false << true << 0 << 0 << 30.0 << 30.04 << false << false << all;
    QTest::newRow("animated PNG") << "counter.apng" << true << false << 64 << 48 << 10.0 << 2.0 << false << false
                                  << silent;
    // Raw elementary streams, which carry no times: their rate from the
    // stream, their length from their frames.
    QTest::newRow("raw H.264") << "rw_counter.h264" << true << false << 320 << 240 << 30.0 << 4.0 << false << false
                               << silent;
    QTest::newRow("raw HEVC") << "rw_counter.hevc" << true << false << 320 << 240 << 30.0 << 2.0 << false << false
                              << silent;
    QTest::newRow("raw MPEG-2") << "rw_counter.m2v" << true << false << 320 << 240 << 30.0 << 2.0 << false << false
                                << silent;
    // The picture the decoders show is the first video stream.
    QTest::newRow("two video streams") << "two_video_streams.mkv" << true << false << 1920 << 1080 << 25.0 << 0.4
                                       << false << false << silent;
}

void tst_MediaImport::importsEveryKind()
{
    QFETCH(QString, file);
    QFETCH(bool, hasVideo);
    QFETCH(bool, hasAudio);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, fps);
    QFETCH(double, duration);
    QFETCH(bool, isImage);
    QFETCH(bool, isGif);
    QFETCH(QStringList, jobs);
    MainWindow window;
    DialogScript dialogs; // a file left out is answered by a box, which must not wait
    RecordingJobs *recorder = RecordingJobs::installIn(window);
    QSignalSpy binRebuilt(&window, &MainWindow::mediaListChanged);
    const QString path = FixtureMedia::path(file);

    const QList<int> ids = window.importFiles({path});

    QCOMPARE(ids, QList<int>{1});
    const MediaItem *item = window.model.mediaById(1);
    QVERIFY(item);
    QCOMPARE(item->path, path);
    QCOMPARE(item->name, file);
    QCOMPARE(item->hasVideo, hasVideo);
    QCOMPARE(item->hasAudio, hasAudio);
    QCOMPARE(item->width, width);
    QCOMPARE(item->height, height);
    QCOMPARE(item->fps, fps);
    QVERIFY2(std::abs(item->duration - duration) < 0.1, qPrintable(QString::number(item->duration)));
    QCOMPARE(item->isImage, isImage);
    QCOMPARE(item->isGif, isGif);
    QCOMPARE(recorder->kinds(), jobs);
    for (const JobRequest &r : recorder->requests) {
        QCOMPARE(r.id, 1);
        QCOMPARE(r.path, path);
        QCOMPARE(r.generation, window.projectGeneration);
    }
    QCOMPARE(recorder->requests.front().time, item->duration / 2.0);
    QCOMPARE(binRebuilt.count(), 1);
    QCOMPARE(window.undoStack->count(), 0); // importing is no undo step
}

void tst_MediaImport::leavesOutWhatCannotBeRead_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // empty: the fixture of that name
    QTest::addColumn<bool>("imported");
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("width");
    QTest::newRow("corrupt file") << "corrupt.mp4" << QByteArray() << false << 0.0 << 0;
    QTest::newRow("no such file") << "missing.mov" << QByteArray("-") << false << 0.0 << 0;
    QTest::newRow("text named as a picture") << "broken.png" << QByteArray("not a picture") << false << 0.0 << 0;
    QTest::newRow("GIF in capitals without a duration") << "HEADER.GIF" << gifHeaderOnly << true << 5.0 << 8;
    QTest::newRow("other file without a duration") << "header.mp4" << gifHeaderOnly << false << 0.0 << 0;
}

void tst_MediaImport::leavesOutWhatCannotBeRead()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, imported);
    QFETCH(double, duration);
    QFETCH(int, width);
    QTemporaryDir folder;
    QString path = folder.filePath(name);
    if (bytes.isEmpty())
        path = FixtureMedia::path(name);
    else if (bytes != "-")
        QVERIFY(!writeInto(folder, name, bytes).isEmpty());
    MainWindow window;
    RecordingJobs::installIn(window);
    DialogScript dialogs;

    // The other files of the same import go on.
    const QString good = FixtureMedia::path(QStringLiteral("sine_44k_mono.mp3"));
    const QList<int> ids = window.importFiles({path, good});

    QVERIFY(dialogs.asked.empty()); // no message box: the status bar names what was left out
    QCOMPARE(window.statusBar()->currentMessage(),
             imported ? QString() : QStringLiteral("Could not read as media: ") + name);
    QCOMPARE(ids.size(), imported ? 2 : 1);
    QCOMPARE(window.model.mediaById(ids.last())->path, good);
    if (imported) {
        const MediaItem *item = window.model.mediaById(ids.first());
        QCOMPARE(item->duration, duration);
        QCOMPARE(item->width, width);
    }
}

void tst_MediaImport::namesFilesThatAreNotMedia_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QStringList>("texts"); // text files named as media
    QTest::addColumn<bool>("withMedia");    // a real medium in the same import
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("box"); // the text of a warning box, when one is shown
    QTest::newRow("import dialog") << "dialog" << QStringList{"notes.mp4"} << true
                                   << "Could not read as media: notes.mp4" << QString();
    QTest::newRow("drop on the media bin") << "bin" << QStringList{"notes.mp4", "list.mov"} << true
                                           << "Could not read as media: notes.mp4, list.mov" << QString();
    QTest::newRow("drop on the timeline") << "timeline" << QStringList{"notes.mp4"} << true
                                          << "Could not read as media: notes.mp4" << QString();
    QTest::newRow("drop on the timeline, nothing readable")
        << "timeline" << QStringList{"a.mp4", "b.mp4", "c.mkv", "d.wav", "e.png.mp4"} << false << QString()
        << "None of the chosen files was imported:\nCould not read as media: a.mp4\nCould not read as media: "
           "b.mp4\nCould not read as media: c.mkv\nCould not read as media: d.wav\nCould not read as media: "
           "e.png.mp4";
}

void tst_MediaImport::namesFilesThatAreNotMedia()
{
    QFETCH(QString, road);
    QFETCH(QStringList, texts);
    QFETCH(bool, withMedia);
    QFETCH(QString, message);
    QFETCH(QString, box);
    QTemporaryDir folder;
    QStringList files;
    for (const QString &name : texts) {
        files.append(writeInto(folder, name, "Shopping list: milk, bread, tape.\n"));
        QVERIFY(!files.last().isEmpty());
    }
    const QString medium = FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4"));
    if (withMedia)
        files.insert(1, medium);

    MainWindow window;
    QVERIFY(showWindow(window));
    DialogScript dialogs;
    QVERIFY(pickFiles(window, dialogs, road, files));

    QCOMPARE(window.statusBar()->currentMessage(), message);
    QStringList boxes;
    for (const Dialogs::Request &asked : dialogs.asked)
        if (asked.kind == Dialogs::Kind::Warning)
            boxes.append(asked.title + QLatin1Char('|') + asked.text);
    QCOMPARE(boxes, box.isEmpty() ? QStringList() : QStringList{QStringLiteral("Nothing Imported|") + box});
    QCOMPARE(window.model.media.size(), std::size_t(withMedia ? 1 : 0));
    if (withMedia)
        QCOMPARE(window.model.media.begin()->second.path, medium);
    QCOMPARE(window.model.clips.size(), std::size_t(road == QLatin1String("timeline") && withMedia ? 2 : 0));
}

void tst_MediaImport::namesStillsThatCannotBeRead()
{
    // Picked in the import dialog beside a WebP: a text named as a JPEG (no
    // picture), a JPEG cut short in its header and a PNG of more pixels
    // than the program decodes (pictures that do not read): all three left
    // out, the pictures named with why. Picked alone, the two pictures are
    // answered by a box that says why of each. A project saved while they
    // read says, when opened, which no longer do.
    const QString webp = FixtureMedia::path(QStringLiteral("markers.webp"));
    const QString text = FixtureMedia::path(QStringLiteral("not_a_picture.jpg"));
    const QString cut = FixtureMedia::path(QStringLiteral("cut_short.jpg"));
    const QString huge = FixtureMedia::path(QStringLiteral("too_many_pixels.png"));
    const QString cutWhy = QStringLiteral("its picture is damaged or cut short");
    const QString hugeWhy = QStringLiteral("its 30000 x 30000 pixels are more than the program reads");
    const auto tilesSay = [&](MainWindow &window) {
        QStringList said;
        for (const auto &[id, medium] : window.model.media) {
            const QTreeWidgetItem *tile = nullptr;
            for (int i = 0; i < window.mediaBin->topLevelItemCount(); ++i)
                if (window.mediaBin->topLevelItem(i)->data(0, Qt::UserRole).toInt() == id)
                    tile = window.mediaBin->topLevelItem(i);
            if (!tile)
                return QStringList{QStringLiteral("no tile for ") + medium.name};
            // The tile shows the word of its clips' badge on its colour,
            // and its tip says why.
            Clip clip;
            clip.mediaId = id;
            const ClipStatusBadge badge = ClipStatusBadge::of(clip, &medium);
            const QImage icon = tile->icon(0).pixmap(window.mediaBin->iconSize()).toImage();
            const bool says = !badge.text.isEmpty() && icon.pixelColor(2, 2) == badge.colour;
            said << QStringLiteral("%1: %2 %3").arg(medium.name, says ? badge.text : QStringLiteral("-"),
                                                    tile->toolTip(0));
        }
        said.sort();
        return said;
    };
    {
        MainWindow window;
        RecordingJobs::installIn(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DialogScript dialogs;
        Dialogs::Answer chosen;
        chosen.files = QStringList{webp, text, cut, huge};
        dialogs.answer(chosen);
        window.actions.value(QStringLiteral("Import Media"))->trigger();

        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Could not read as media: not_a_picture.jpg  The picture of cut_short.jpg cannot be "
                                "read: %1  The picture of too_many_pixels.png cannot be read: %2")
                     .arg(cutWhy, hugeWhy));
        QCOMPARE(window.model.media.size(), std::size_t(1));
        QCOMPARE(window.model.media.begin()->second.path, webp);
        QCOMPARE(window.model.media.begin()->second.width, 160);
        QCOMPARE(tilesSay(window), QStringList{QStringLiteral("markers.webp: - ")});

        chosen.files = QStringList{cut, huge};
        dialogs.answer(chosen);
        window.actions.value(QStringLiteral("Import Media"))->trigger();
        QCOMPARE(window.model.media.size(), std::size_t(1));
        QVERIFY(!dialogs.asked.empty());
        const Dialogs::Request &box = dialogs.asked.back();
        QCOMPARE(box.kind, Dialogs::Kind::Warning);
        QCOMPARE(box.title, QStringLiteral("Nothing Imported"));
        QCOMPARE(box.text, QStringLiteral("None of the chosen files was imported:\nThe picture of cut_short.jpg cannot "
                                          "be read: %1\nThe picture of too_many_pixels.png cannot be read: %2")
                               .arg(cutWhy, hugeWhy));
    }
    QTemporaryDir folder;
    const QString project = folder.filePath(QStringLiteral("stills.kvproj"));
    QVERIFY(writeStillsProject(project, {webp, cut, huge}));
    MainWindow window;
    DialogScript dialogs;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(openProject(window, project));
    const QStringList expected{QStringLiteral("cut_short.jpg: CANNOT BE READ Its picture cannot be read: ") + cutWhy,
                               QStringLiteral("markers.webp: - "),
                               QStringLiteral("too_many_pixels.png: CANNOT BE READ Its picture cannot be read: ")
                                   + hugeWhy};
    QTRY_COMPARE_WITH_TIMEOUT(tilesSay(window), expected, 30000);
    dialogs.answerButton(QMessageBox::Discard);
}

void tst_MediaImport::aStillThatFailsLaterSaysSoOnItsClip()
{
    // An OpenEXR whose header reads and whose data are cut is imported (its
    // header alone is read); once a road reads its picture (its bin
    // thumbnail here), its clip and its tile say it cannot be read, and why.
    const QString path = FixtureMedia::path(QStringLiteral("cut_data.exr"));
    const QString why = QStringLiteral("its picture is damaged or cut short");
    MainWindow window;
    window.resize(1400, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DialogScript dialogs;
    QVERIFY(pickFiles(window, dialogs, QStringLiteral("timeline"), {path}));
    QCOMPARE(window.model.media.size(), std::size_t(1));
    QCOMPARE(window.model.clips.size(), std::size_t(1));
    const Clip &clip = window.model.clips.front();
    const auto badge = [&] {
        return ClipStatusBadge::of(clip, window.model.mediaById(clip.mediaId)).text;
    };
    QTRY_COMPARE_WITH_TIMEOUT(badge(), ClipStatusBadge::unreadableText(), 30000);
    QCOMPARE(window.model.mediaById(clip.mediaId)->unreadable, why);
    const auto tip = [&] {
        const QTreeWidgetItem *tile = window.mediaBin->topLevelItem(0);
        return tile ? tile->toolTip(0) : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(tip(), QStringLiteral("Its picture cannot be read: ") + why, 30000);

    // A project that holds it, opened: its probe (which reads its header
    // alone) leaves what the roads found.
    QTemporaryDir folder;
    const QString project = folder.filePath(QStringLiteral("cut.kvproj"));
    QVERIFY(writeStillsProject(project, {path}));
    MainWindow opened;
    // Told after the window took the probe's answer (queued after its own).
    bool probed = false;
    connect(opened.mediaProbeWorker, &MediaProbeWorker::probeReady, &opened, [&] { probed = true; },
            Qt::QueuedConnection);
    opened.show();
    QVERIFY(QTest::qWaitForWindowExposed(&opened));
    QVERIFY(openProject(opened, project));
    QTRY_VERIFY_WITH_TIMEOUT(probed, 30000);
    QCOMPARE(opened.model.media.begin()->second.unreadable, why);
    dialogs.answerButton(QMessageBox::Discard);
}

void tst_MediaImport::refusesFilesThatDoNotAnswer_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("prefixOf"); // empty: nothing ever writes
    QTest::addColumn<int>("bytes");
    QTest::newRow("pipe without a writer") << "stalled.mp4" << QString() << 0;
    QTest::newRow("stalls after 64 KB") << "stalled.mkv" << "counter_h264_aac.mp4" << 65536;
    QTest::newRow("picture stalls") << "stalled.png" << "bars_rgb_1080p.png" << 4096;
}

void tst_MediaImport::refusesFilesThatDoNotAnswer()
{
    QFETCH(QString, name);
    QFETCH(QString, prefixOf);
    QFETCH(int, bytes);
    StalledMedium stalled(name, prefixOf.isEmpty() ? QString() : FixtureMedia::path(prefixOf), bytes);
    QVERIFY(stalled.isValid());
    const QString good = FixtureMedia::path(QStringLiteral("sine_44k_mono.mp3"));

    MainWindow window;
    window.mediaProbeAnswerLimit = probeWait;
    RecordingJobs::installIn(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DialogScript dialogs;
    Dialogs::Answer chosen;
    chosen.files = {stalled.path(), good};
    dialogs.answer(chosen);
    // The window goes on while the import waits for the file to answer.
    int mediaWhenTimerFired = -1;
    QTimer::singleShot(100, &window, [&] { mediaWhenTimerFired = int(window.model.media.size()); });
    window.actions.value(QStringLiteral("Import Media"))->trigger();

    QCOMPARE(mediaWhenTimerFired, 0);
    QCOMPARE(window.statusBar()->currentMessage(), name + QStringLiteral(" does not answer"));
    QCOMPARE(window.model.media.size(), std::size_t(1));
    QCOMPARE(window.model.media.begin()->second.path, good);
}

void tst_MediaImport::namesEachFileLeftOut_data()
{
    QTest::addColumn<QString>("bad"); // what among the picked files is left out
    QTest::addColumn<QString>("words");
    QTest::newRow("pipe nothing writes to") << "pipe" << "live.ts does not answer";
    QTest::newRow("corrupt file") << "corrupt" << "Could not read as media: corrupt.mp4";
    QTest::newRow("folder") << "folder" << "Could not read as media: clips.mts";
    // Two ids are left for three files: the transport stream, picked last,
    // finds none.
    QTest::newRow("transport stream past the last id")
        << "no id left" << "The project's ids are used up: ts_late_audio.ts not imported";
}

void tst_MediaImport::namesEachFileLeftOut()
{
    QFETCH(QString, bad);
    QFETCH(QString, words);
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("clips.mts")));
    StalledMedium pipe(QStringLiteral("live.ts"));
    QVERIFY(pipe.isValid());
    const QStringList good{FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")),
                           FixtureMedia::path(QStringLiteral("sine_44k_mono.mp3")),
                           FixtureMedia::path(QStringLiteral("ts_late_audio.ts"))};
    QStringList picked = good;
    QStringList imported = good;
    if (bad == QLatin1String("pipe"))
        picked.insert(1, pipe.path());
    else if (bad == QLatin1String("corrupt"))
        picked.insert(1, FixtureMedia::path(QStringLiteral("corrupt.mp4")));
    else if (bad == QLatin1String("folder"))
        picked.insert(1, folder.filePath(QStringLiteral("clips.mts")));
    else
        imported.removeLast();

    MainWindow window;
    if (bad == QLatin1String("no id left"))
        window.model.nextMediaId = TimelineModel::maxIdCounter - 2;
    QVERIFY(showWindow(window));
    DialogScript dialogs;
    Dialogs::Answer chosen;
    chosen.files = picked;
    dialogs.answer(chosen);
    window.actions.value(QStringLiteral("Import Media"))->trigger();

    QStringList paths;
    for (const auto &[id, item] : window.model.media)
        paths.append(item.path);
    QCOMPARE(paths, imported);
    QCOMPARE(window.statusBar()->currentMessage(), words);
    // The pointer comes from the status bar over the menus, which send their
    // (empty) status tip.
    QMenuBar *menus = window.menuBar();
    QAction *file = menus->actions().first();
    QTest::mouseMove(window.statusBar(), window.statusBar()->rect().center());
    QTest::mouseMove(menus, menus->actionGeometry(file).center());
    QTRY_COMPARE(menus->activeAction(), file);
    QCOMPARE(window.statusBar()->currentMessage(), words);
    QCOMPARE(dialogs.asked.size(), std::size_t(1)); // no message box: the status bar names what was left out
}

void tst_MediaImport::leftOutWordsStayUntilTheNextAction_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("action"); // what the user does next
    QTest::addColumn<bool>("outlast");   // first left alone past the words' old life
    QTest::newRow("import dialog, then a click") << "dialog" << "click" << true;
    QTest::newRow("drop on the media bin, then a key") << "bin" << "key" << false;
    QTest::newRow("drop on the timeline, then a click") << "timeline" << "click" << false;
}

void tst_MediaImport::leftOutWordsStayUntilTheNextAction()
{
    // Good files picked with a pipe nothing writes to and two files that are
    // not media: each of those is named, and the words stay until the user
    // has done something, whatever else the window says meanwhile.
    QFETCH(QString, road);
    QFETCH(QString, action);
    QFETCH(bool, outlast);
    StalledMedium pipe(QStringLiteral("capture.ts"));
    QVERIFY(pipe.isValid());
    QTemporaryDir folder;
    const QString notes = writeInto(folder, QStringLiteral("notes.mp4"), "Shopping list: milk, bread, tape.\n");
    QVERIFY(!notes.isEmpty());
    const QStringList picked{FixtureMedia::path(QStringLiteral("counter_vp9_vorbis.mkv")), pipe.path(),
                             FixtureMedia::path(QStringLiteral("odd_333x187.png")), notes,
                             FixtureMedia::path(QStringLiteral("corrupt.mp4"))};
    const QString words =
        QStringLiteral("capture.ts does not answer  Could not read as media: notes.mp4, corrupt.mp4");

    MainWindow window;
    QVERIFY(showWindow(window));
    DialogScript dialogs;
    QVERIFY(pickFiles(window, dialogs, road, picked));

    QStatusBar *bar = window.statusBar();
    QCOMPARE(window.model.media.size(), std::size_t(2));
    QCOMPARE(bar->currentMessage(), words);
    QTRY_VERIFY(bar->isVisible());
    // Another message shows while it lasts; then the words are back.
    bar->showMessage(QStringLiteral("Optical Flow Applied Successfully!"), 300);
    QTRY_COMPARE_WITH_TIMEOUT(bar->currentMessage(), words, 10000);
    if (outlast)
        QVERIFY(!QTest::qWaitFor([&] { return bar->currentMessage() != words; }, 12000));
    QCOMPARE(bar->currentMessage(), words);

    if (action == QLatin1String("click"))
        QTest::mouseClick(window.timelineWidget, Qt::LeftButton, {}, QPoint(5, 5));
    else
        QTest::keyClick(window.mediaBin, Qt::Key_Down);
    QCOMPARE(bar->currentMessage(), QString());
    QVERIFY(std::none_of(dialogs.asked.begin(), dialogs.asked.end(),
                         [](const Dialogs::Request &r) { return r.kind == Dialogs::Kind::Warning; }));
}

void tst_MediaImport::nothingImportedIsAnsweredByABox_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("good"); // a medium that comes in is picked too
    QTest::newRow("import dialog") << "dialog" << false;
    QTest::newRow("drop on the media bin") << "bin" << false;
    QTest::newRow("drop on the timeline") << "timeline" << false;
    QTest::newRow("import dialog, one medium in") << "dialog" << true;
    QTest::newRow("drop on the timeline, one medium in") << "timeline" << true;
}

void tst_MediaImport::nothingImportedIsAnsweredByABox()
{
    // Nothing of the pick comes in, or more is left out than a status line
    // names: a box names each file with why.
    QFETCH(QString, road);
    QFETCH(bool, good);
    StalledMedium pipe(QStringLiteral("capture.ts"));
    QVERIFY(pipe.isValid());
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("clips.mts")));
    QStringList picked{FixtureMedia::path(QStringLiteral("corrupt.mp4")), pipe.path(),
                       folder.filePath(QStringLiteral("clips.mts"))};
    for (const QString &name : QStringList{"a.mp4", "b.mov", "c.mkv"}) {
        picked.append(writeInto(folder, name, "Shopping list: milk, bread, tape.\n"));
        QVERIFY(!picked.last().isEmpty());
    }
    if (good)
        picked.prepend(FixtureMedia::path(QStringLiteral("odd_333x187.png")));

    MainWindow window;
    QVERIFY(showWindow(window));
    DialogScript dialogs;
    QVERIFY(pickFiles(window, dialogs, road, picked));

    QCOMPARE(window.model.media.size(), std::size_t(good ? 1 : 0));
    QVERIFY(!dialogs.asked.empty());
    const Dialogs::Request &box = dialogs.asked.back();
    QCOMPARE(box.kind, Dialogs::Kind::Warning);
    QCOMPARE(box.parent, &window);
    QCOMPARE(box.title, good ? QStringLiteral("Some Files Not Imported") : QStringLiteral("Nothing Imported"));
    QCOMPARE(box.text, (good ? QStringLiteral("These chosen files were not imported:\n")
                             : QStringLiteral("None of the chosen files was imported:\n"))
                           + QStringLiteral("capture.ts does not answer\n"
                                            "Could not read as media: corrupt.mp4\n"
                                            "Could not read as media: clips.mts\n"
                                            "Could not read as media: a.mp4\n"
                                            "Could not read as media: b.mov\n"
                                            "Could not read as media: c.mkv"));
    QCOMPARE(window.statusBar()->currentMessage(), QString());
}

void tst_MediaImport::importDialogReturnsAPickedPipe()
{
    // The program's own import dialog, with a WebM, a named pipe and a PNG
    // typed into its name box together once it lists its folder: the pipe is
    // not dropped from the pick, so the import names it.
    StalledMedium pipe(QStringLiteral("live.mkv"));
    QVERIFY(pipe.isValid());
    const QString folder = QFileInfo(pipe.path()).absolutePath();
    for (const QString &name : {QStringLiteral("alpha_vp9.webm"), QStringLiteral("odd_333x187.png")})
        QVERIFY(QFile::copy(FixtureMedia::path(name), folder + QLatin1Char('/') + name));

    MainWindow window;
    QVERIFY(showWindow(window));
    const TypedPick pick = typeIntoImportDialog(window, folder, {"alpha_vp9.webm", "live.mkv", "odd_333x187.png"});

    QVERIFY(!pick.typed.isEmpty());
    QCOMPARE(binNames(window), QStringList({QStringLiteral("alpha_vp9.webm"), QStringLiteral("odd_333x187.png")}));
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("live.mkv does not answer"));
}

void tst_MediaImport::importDialogTakesEveryTypedName_data()
{
    QTest::addColumn<QString>("choice");      // the dialog's choice of files
    QTest::addColumn<QStringList>("typed");   // quoted in the name box, in this order
    QTest::addColumn<QStringList>("imported"); // at least these come in, in this order
    QTest::addColumn<QString>("said");        // what the import says of the rest
    const QString media = QStringLiteral("Media Files");
    const QString all = QStringLiteral("All Files");
    const QString good = QStringLiteral("good.mp4");
    // Files as cameras and recorders name them, each typed before a file the
    // dialog lists (which Qt's chooser alone would return in their place).
    const QStringList cameraFiles{"00000.MTS", "00001.m2ts", "hdv.m2t",   "ts_late_audio.ts", "C0001.MXF",
                                  "clip.dv",   "export.mpg", "sine.flac", "tone.ac3",         "tone.eac3",
                                  "tone.opus", "tone.aiff"};
    for (const QString &name : cameraFiles)
        QTest::addRow("%s under Media Files", qPrintable(name))
            << media << QStringList{name, good} << QStringList{name, good} << QString();
    QTest::newRow("every camera kind at once") << media << cameraFiles + QStringList{good}
                                               << cameraFiles + QStringList{good} << QString();
    // Stills FFmpeg reads: taken in, or named with why they are not.
    for (const QString &name : {QStringLiteral("anim.apng"), QStringLiteral("scan.dpx"), QStringLiteral("still.exr")})
        QTest::addRow("%s under Media Files", qPrintable(name))
            << media << QStringList{name, good} << QStringList{good} << QString();
    // What no choice of kinds names: a phone's photo without a suffix, a
    // named pipe nothing writes to, a text file; beside a listed file, under
    // every file, and alone.
    for (const QString &choice : {media, all}) {
        const QString where = choice == media ? QStringLiteral("beside a listed file")
                                              : QStringLiteral("under All Files");
        QTest::addRow("phone photo without a suffix %s", qPrintable(where))
            << choice << QStringList{"IMG_0001", good} << QStringList{"IMG_0001", good} << QString();
        QTest::addRow("named pipe %s", qPrintable(where))
            << choice << QStringList{"capture", good} << QStringList{good} << QStringLiteral("capture does not answer");
        QTest::addRow("text file %s", qPrintable(where))
            << choice << QStringList{"notes.txt", good} << QStringList{good}
            << QStringLiteral("Could not read as media: notes.txt");
    }
    QTest::newRow("phone photo without a suffix alone")
        << media << QStringList{"IMG_0001"} << QStringList{"IMG_0001"} << QString();
    QTest::newRow("text file alone") << media << QStringList{"notes.txt"} << QStringList()
                                     << QStringLiteral("Nothing Imported\nNone of the chosen files was imported:\n"
                                                       "Could not read as media: notes.txt");
}

void tst_MediaImport::importDialogTakesEveryTypedName()
{
    // Names typed together into the program's own import dialog: each comes
    // in, or the import names it with why, whether or not the dialog's choice
    // of files lists it.
    QFETCH(QString, choice);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, imported);
    QFETCH(QString, said);
    StalledMedium pipe(QStringLiteral("capture"));
    QVERIFY(pipe.isValid());
    const QDir folder = QFileInfo(pipe.path()).absoluteDir();
    const QList<QPair<QString, QString>> copies{
        {"good.mp4", "counter_h264_aac.mp4"}, {"00000.MTS", "id_avchd.mts"},
        {"00001.m2ts", "id_avchd.mts"},       {"hdv.m2t", "id_hdv.m2t"},
        {"ts_late_audio.ts", "ts_late_audio.ts"}, {"C0001.MXF", "id_xdcam.mxf"},
        {"clip.dv", "id_pal.dv"},             {"export.mpg", "counter_mpeg2_mp2.mpg"},
        {"sine.flac", "sine_96k_stereo.flac"}, {"tone.ac3", "id_tone.ac3"},
        {"tone.eac3", "id_tone.eac3"},        {"tone.opus", "id_tone.opus"},
        {"tone.aiff", "id_tone.aiff"},        {"anim.apng", "id_anim.apng"},
        {"scan.dpx", "id_still.dpx"},         {"still.exr", "id_still.exr"},
        {"IMG_0001", "exif_6.jpg"}};
    for (const auto &[name, fixture] : copies)
        QVERIFY2(QFile::copy(FixtureMedia::path(fixture), folder.filePath(name)), qPrintable(fixture));
    QFile notes(folder.filePath(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("Shopping list: milk, bread, tape.\n");
    notes.close();

    MainWindow window;
    QVERIFY(showWindow(window));
    const TypedPick pick = typeIntoImportDialog(window, folder.path(), typed, choice);

    QVERIFY(!pick.typed.isEmpty());
    QVERIFY2(pick.choice.startsWith(choice), qPrintable(pick.choice));
    const QStringList names = binNames(window);
    // What came in was typed, in the order typed.
    QStringList inTypedOrder = typed;
    inTypedOrder.removeIf([&names](const QString &name) { return !names.contains(name); });
    QCOMPARE(names, inTypedOrder);
    for (const QString &name : imported)
        QVERIFY2(names.contains(name), qPrintable(name + QStringLiteral(" not imported; bin: ") + names.join(", ")));
    // The rest is named, in the status line or in a box.
    const QString words = pick.box.isEmpty() ? window.statusBar()->currentMessage() : pick.box;
    if (!said.isEmpty())
        QCOMPARE(words, said);
    for (const QString &name : typed)
        QVERIFY2(names.contains(name) || words.contains(name),
                 qPrintable(name + QStringLiteral(" neither imported nor named; said: ") + words));
}

void tst_MediaImport::samePathTwiceIsOneRecord()
{
    MainWindow window;
    RecordingJobs *recorder = RecordingJobs::installIn(window);
    const QString path = FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4"));
    QCOMPARE(window.importFiles({path, path}), QList<int>({1, 1}));
    QCOMPARE(window.importFiles({path}), QList<int>{1});
    QCOMPARE(window.model.media.size(), std::size_t(1));
    // The probe and the requests are repeated each time.
    QCOMPARE(recorder->kinds().count(QStringLiteral("proxy")), 3);
}

void tst_MediaImport::importDialogRemembersTheFolder()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    KelvaneSettings().setValue(QStringLiteral("Paths/LastMediaDir"), QStringLiteral("/start/here"));
    const QString first = FixtureMedia::path(QStringLiteral("odd_333x187.png"));
    const QString second = FixtureMedia::path(QStringLiteral("sine_44k_mono.mp3"));
    DialogScript dialogs;
    Dialogs::Answer chosen;
    chosen.files = QStringList{first, second};
    dialogs.answer(chosen);
    window.actions.value(QStringLiteral("Import Media"))->trigger();

    QCOMPARE(dialogs.asked.size(), std::size_t(1));
    QCOMPARE(dialogs.asked[0].kind, Dialogs::Kind::OpenFiles);
    QCOMPARE(dialogs.asked[0].title, QStringLiteral("Import Media"));
    QCOMPARE(dialogs.asked[0].directory, QStringLiteral("/start/here"));
    QCOMPARE(window.model.media.size(), std::size_t(2));
    QCOMPARE(KelvaneSettings().value(QStringLiteral("Paths/LastMediaDir")).toString(),
             QFileInfo(first).absolutePath());

    // Cancelled: nothing changes.
    dialogs.answer(Dialogs::Answer());
    window.importMedia();
    QCOMPARE(window.model.media.size(), std::size_t(2));
}

void tst_MediaImport::importDialogOffersMediaAndAllFiles()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    const QString stream = FixtureMedia::path(QStringLiteral("ts_late_audio.ts"));
    DialogScript dialogs;
    dialogs.answerFile(stream);
    window.actions.value(QStringLiteral("Import Media"))->trigger();

    QCOMPARE(dialogs.asked.size(), std::size_t(1));
    QCOMPARE(dialogs.asked[0].filter.split(QStringLiteral(";;")),
             QStringList(
                 {QStringLiteral(
                    "Media Files (*.mp4 *.m4v *.mov *.qt *.3gp *.3g2 *.mkv *.webm *.avi *.wmv *.asf *.flv *.f4v *.ogv "
                    "*.mpg *.mpeg *.vob *.mod *.ts *.m2t *.m2ts *.mts *.tod *.mxf *.gxf *.dv *.dif *.y4m *.rm *.rmvb "
                    "*.h264 *.h265 *.hevc *.m2v *.wav *.bwf *.rf64 *.w64 *.aif *.aiff *.aifc *.caf *.mp3 *.mp2 *.mpa *.aac *.m4a *.m4b *.flac "
                    "*.ogg *.oga *.opus *.spx *.ac3 *.eac3 *.ec3 *.dts *.wma *.mka *.amr *.ape *.wv *.au *.jpg *.jpeg "
                    "*.jpe *.jfif *.png *.apng *.gif *.webp *.tif *.tiff *.bmp *.dib *.dpx *.exr *.pbm *.pgm *.ppm "
                    "*.pnm *.j2k *.jp2 *.svg)"),
                  QStringLiteral("All Files (*)")}));
    // What is picked comes in.
    QCOMPARE(window.model.media.size(), std::size_t(1));
    QCOMPARE(window.model.media.begin()->second.path, stream);
}

void tst_MediaImport::dropPlacesFilesOneAfterAnother()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    window.model.addClips({plainClip(50, 7, 0, 0, 0.0, 1.0)});
    window.model.clips[0].selected = true;
    const QStringList files{FixtureMedia::path(QStringLiteral("odd_333x187.png")),
                            FixtureMedia::path(QStringLiteral("yuv444p_h264.mp4")),
                            FixtureMedia::path(QStringLiteral("animated.gif"))};
    window.onExternalFilesDroppedOnTimeline(files, 10.0, 0, 0);

    QCOMPARE(window.undoStack->count(), 1);
    QCOMPARE(window.undoStack->text(0), QStringLiteral("Add Clips"));
    QVERIFY(!window.model.clipById(50)->selected);
    const Clip *still = window.model.clipById(51);
    const Clip *video = window.model.clipById(52);
    const Clip *gif = window.model.clipById(53);
    QVERIFY(still && video && gif);
    QCOMPARE(still->start, 10.0);
    QCOMPARE(video->start, 15.0);
    QCOMPARE(gif->start, 15.0 + window.model.mediaById(video->mediaId)->duration);
    QVERIFY(still->isImage && !still->isGif);
    QVERIFY(gif->isGif);
    for (const Clip *c : {still, video, gif}) {
        QVERIFY(c->selected);
        QCOMPARE(c->linkId, 0);
        QCOMPARE(c->sourceIn, 0.0);
        QCOMPARE(c->duration, window.model.mediaById(c->mediaId)->duration);
    }
    window.onUndo();
    QCOMPARE(window.model.clips.size(), std::size_t(1));
    QCOMPARE(window.model.media.size(), std::size_t(3)); // the imports stay
}

void tst_MediaImport::dropOfAVideoWithSoundGivesALinkedPair()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    window.model.appendDefaultTrack();
    window.model.appendDefaultTrack();
    window.onExternalFilesDroppedOnTimeline({FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4"))}, 2.0, 0, 2);

    QCOMPARE(window.model.clips.size(), std::size_t(2));
    const Clip &a = window.model.clips[0];
    const Clip &b = window.model.clips[1];
    const Clip &video = a.trackType == 0 ? a : b;
    const Clip &audio = a.trackType == 0 ? b : a;
    QCOMPARE(video.trackIndex, 2);
    QCOMPARE(audio.trackType, 1);
    QCOMPARE(audio.trackIndex, 0);
    QVERIFY(video.linkId != 0);
    QCOMPARE(audio.linkId, video.linkId);
    QCOMPARE(audio.mediaId, video.mediaId);
    QVERIFY(video.selected && audio.selected);
    QCOMPARE(window.undoStack->count(), 1);
}

void tst_MediaImport::dropPlacesClipsAsLongAsTheirFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("trackType");
    QTest::addColumn<double>("length"); // as a full decode lasts, within 0.05 s
    // FFmpeg guesses 59.8 s from the bit rate of its silent start.
    QTest::newRow("VBR MP3 without a header of its length") << "vbr_no_xing.mp3" << 1 << 30.04;
    // Its container tells no length.
    QTest::newRow("animated PNG") << "counter.apng" << 0 << 2.0;
}

void tst_MediaImport::dropPlacesClipsAsLongAsTheirFiles()
{
    QFETCH(QString, file);
    QFETCH(int, trackType);
    QFETCH(double, length);
    MainWindow window;
    DialogScript dialogs; // a file left out is answered by a box, which must not wait
    RecordingJobs::installIn(window);
    window.onExternalFilesDroppedOnTimeline({FixtureMedia::path(file)}, 2.0, trackType, 0);

    QCOMPARE(window.model.clips.size(), std::size_t(1));
    const Clip &clip = window.model.clips.front();
    QCOMPARE(clip.trackType, trackType);
    QCOMPARE(clip.start, 2.0);
    QVERIFY2(std::abs(clip.duration - length) < 0.05, qPrintable(QString::number(clip.duration)));
    // The timeline ends where the clip does.
    QVERIFY2(std::abs(window.model.duration - (2.0 + length)) < 0.05,
             qPrintable(QString::number(window.model.duration)));
}

void tst_MediaImport::dropLeavesOutKindsWithoutATrack_data()
{
    QTest::addColumn<bool>("videoTrack");
    QTest::addColumn<bool>("audioTrack");
    QTest::addColumn<int>("clips");
    QTest::newRow("no audio track") << true << false << 1;
    QTest::newRow("no video track") << false << true << 1;
    QTest::newRow("no track at all") << false << false << 0;
}

void tst_MediaImport::dropLeavesOutKindsWithoutATrack()
{
    QFETCH(bool, videoTrack);
    QFETCH(bool, audioTrack);
    QFETCH(int, clips);
    MainWindow window;
    RecordingJobs::installIn(window);
    if (!videoTrack)
        window.model.videoTracks.clear();
    if (!audioTrack)
        window.model.audioTracks.clear();
    window.onExternalFilesDroppedOnTimeline({FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4"))}, 0.0,
                                            videoTrack ? 0 : 1, 0);

    QCOMPARE(int(window.model.clips.size()), clips);
    QCOMPARE(window.model.videoTrackCount(), videoTrack ? 1 : 0); // drops add no track
    QCOMPARE(window.model.audioTrackCount(), audioTrack ? 1 : 0);
    for (const Clip &c : window.model.clips) {
        QCOMPARE(c.trackType, videoTrack ? 0 : 1);
        QCOMPARE(c.linkId, 0); // no partner to link to
    }
    QCOMPARE(window.undoStack->count(), clips ? 1 : 0);
    QVERIFY(!window.statusBar()->currentMessage().isEmpty());
}

void tst_MediaImport::solidColourAndTransparent()
{
    MainWindow window;
    RecordingJobs *recorder = RecordingJobs::installIn(window);
    window.onCreateSolidColor(QColor(255, 128, 0));
    window.onCreateSolidColor(QColor(255, 128, 0));
    window.onCreateTransparent();

    QCOMPARE(window.model.media.size(), std::size_t(2));
    const MediaItem *solid = window.model.mediaById(1);
    QCOMPARE(solid->path, QStringLiteral("vorlix://color/#ffff8000"));
    QCOMPARE(solid->name, QStringLiteral("Solid Color: #ffff8000"));
    QCOMPARE(solid->duration, 5.0);
    QVERIFY(solid->isImage && solid->hasVideo && !solid->hasAudio);
    QVERIFY(solid->thumbnailLoaded);
    QCOMPARE(solid->thumbnail.size(), QSize(120, 90));
    QCOMPARE(solid->thumbnail.format(), QImage::Format_RGBA8888);
    QCOMPARE(solid->thumbnail.pixelColor(60, 45), QColor(255, 128, 0));
    const MediaItem *clear = window.model.mediaById(2);
    QCOMPARE(clear->path, QStringLiteral("vorlix://color/#00000000"));
    QCOMPARE(clear->name, QStringLiteral("Transparent Object"));
    QCOMPARE(clear->thumbnail.pixelColor(0, 0).alpha(), 0);
    QVERIFY(recorder->requests.empty()); // no worker is asked for anything
    QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane - Untitled Project*"));
}

void tst_MediaImport::deleteMediaInUseIsOneUndoStep()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    const QList<int> ids = window.importFiles({FixtureMedia::path(QStringLiteral("odd_333x187.png")),
                                               FixtureMedia::path(QStringLiteral("sine_44k_mono.mp3")),
                                               FixtureMedia::path(QStringLiteral("photo_320x240.jpg"))});
    // A clip of the picture linked to a clip of the sound, and a clip of the photo.
    Clip picture = plainClip(1, ids[0], 0, 0, 0.0, 3.0);
    picture.linkId = 1;
    Clip sound = plainClip(2, ids[1], 1, 0, 0.0, 3.0);
    sound.linkId = 1;
    window.model.addClips({picture, sound, plainClip(3, ids[2], 0, 0, 4.0, 2.0)});
    const MediaItem before = *window.model.mediaById(ids[0]);
    window.frameCache.insert(ids[0], 0.0, std::make_shared<VideoFrame>());

    DialogScript dialogs;
    dialogs.answerButton(QMessageBox::Yes);
    window.onDeleteMedia({ids[0]});

    QCOMPARE(dialogs.asked.size(), std::size_t(1));
    QCOMPARE(dialogs.asked[0].kind, Dialogs::Kind::Warning);
    QCOMPARE(dialogs.asked[0].title, QStringLiteral("Media in Use"));
    QCOMPARE(dialogs.asked[0].text,
             QStringLiteral("The selected media files are currently used in the timeline.\nDeleting them will also "
                            "remove their clips from the timeline.\n\nAre you sure you want to delete them?"));
    QCOMPARE(dialogs.asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    // The linked partner goes too, whatever its medium; the sound's record stays.
    QCOMPARE(ModelBuilders::ids(window.model), std::vector<int>{3});
    QVERIFY(!window.model.mediaById(ids[0]));
    QVERIFY(window.model.mediaById(ids[1]));
    QCOMPARE(window.frameCache.size(), std::size_t(0));
    QCOMPARE(window.undoStack->count(), 1);
    QCOMPARE(window.undoStack->text(0), QStringLiteral("Delete"));

    window.onUndo();
    QCOMPARE(ModelBuilders::ids(window.model), std::vector<int>({1, 2, 3}));
    QVERIFY(window.model.mediaById(ids[0]));
    QCOMPARE(window.model.mediaById(ids[0])->path, before.path);
    QCOMPARE(window.model.mediaById(ids[0])->width, before.width);
    window.onRedo();
    QCOMPARE(ModelBuilders::ids(window.model), std::vector<int>{3});
    QVERIFY(!window.model.mediaById(ids[0]));
}

void tst_MediaImport::deleteMediaAnsweredNoDeletesNothing()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    const QList<int> ids = window.importFiles({FixtureMedia::path(QStringLiteral("odd_333x187.png"))});
    window.model.addClips({plainClip(1, ids[0], 0, 0, 0.0, 3.0)});
    DialogScript dialogs;
    dialogs.answerButton(QMessageBox::No);
    window.onDeleteMedia(ids);
    QCOMPARE(window.model.clips.size(), std::size_t(1));
    QVERIFY(window.model.mediaById(ids[0]));
    QCOMPARE(window.undoStack->count(), 0);
}

void tst_MediaImport::deleteUnusedMediaAsksNothing()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    const QList<int> ids = window.importFiles({FixtureMedia::path(QStringLiteral("odd_333x187.png")),
                                               FixtureMedia::path(QStringLiteral("photo_320x240.jpg"))});
    QSignalSpy binRebuilt(&window, &MainWindow::mediaListChanged);
    DialogScript dialogs;
    window.onDeleteMedia({ids[1]});
    QVERIFY(dialogs.asked.empty());
    QCOMPARE(window.model.media.size(), std::size_t(1));
    QCOMPARE(binRebuilt.count(), 1);
}

void tst_MediaImport::opticalFlowAsksForTheSourceRange_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("fps");
    // A clip of 4 s with its in-point at 2 s, in a 30 fps project.
    QTest::newRow("half speed") << 0.5 << 2.0 << 2.0 << 60.0;
    QTest::newRow("reversed double speed") << -2.0 << -6.0 << 8.0 << 15.0;
    QTest::newRow("nearly frozen") << 0.00001 << 2.0 << 0.00004 << 30.0;
}

void tst_MediaImport::opticalFlowAsksForTheSourceRange()
{
    QFETCH(double, speed);
    QFETCH(double, start);
    QFETCH(double, length);
    QFETCH(double, fps);
    MainWindow window;
    RecordingJobs *recorder = RecordingJobs::installIn(window);
    window.model.addMedia(QStringLiteral("/media/slow.mp4"), 20.0);
    Clip clip = plainClip(1, 1, 0, 0, 0.0, 4.0);
    clip.sourceIn = 2.0;
    clip.speed = speed;
    clip.interpolation = 2;
    window.model.addClips({clip});

    window.onInterpolationChanged(1, 2);
    QCOMPARE(recorder->requests.size(), std::size_t(1));
    const JobRequest &r = recorder->requests[0];
    QCOMPARE(r.kind, QStringLiteral("interpolation"));
    QCOMPARE(r.id, 1);
    QCOMPARE(r.path, QStringLiteral("/media/slow.mp4"));
    QVERIFY(std::abs(r.time - start) < 1e-9);
    QVERIFY(std::abs(r.length - length) < 1e-9);
    QVERIFY(std::abs(r.fps - fps) < 1e-9);
    QVERIFY(!window.statusBar()->currentMessage().isEmpty());

    // Nearest frame, or a render that is ready, asks for nothing.
    window.onInterpolationChanged(1, 0);
    window.model.clipById(1)->opticalFlowReady = true;
    window.onInterpolationChanged(1, 2);
    window.onInterpolationChanged(99, 2);
    QCOMPARE(recorder->requests.size(), std::size_t(1));
}

void tst_MediaImport::workerResultsReachTheRecords()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    window.importFiles({FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4"))});
    window.model.addClips({plainClip(4, 1, 0, 0, 0.0, 2.0)});
    const int now = window.projectGeneration;
    QImage picture(120, 90, QImage::Format_RGBA8888);
    picture.fill(Qt::green);

    window.onBinThumbnailReady(1, picture, now);
    window.onClipThumbnailReady(4, picture, now);
    window.onWaveformReady(1, {9, 8, 7}, now);
    window.onAnalysisReady(1, {0.5, 1.0}, {0.1f}, {0.2f}, {0.3f}, {{0.4f, 0.5f}, {0.6f, 0.7f}}, now);
    window.onProxyReady(1, QStringLiteral("/tmp/p.mov"), now);
    window.onOpticalFlowReady(4, QStringLiteral("/tmp/of.mp4"), now);
    // Results for records that no longer exist are dropped.
    window.onWaveformReady(77, {1}, now);
    window.onClipThumbnailReady(77, picture, now);

    const MediaItem *item = window.model.mediaById(1);
    QCOMPARE(item->thumbnail, picture);
    QVERIFY(item->thumbnailLoaded);
    QCOMPARE(item->waveform, QVector<std::uint8_t>({9, 8, 7}));
    QVERIFY(item->waveformReady);
    QCOMPARE(item->beatMarkers, QVector<double>({0.5, 1.0}));
    QCOMPARE(item->energyHigh, QVector<float>{0.3f});
    QCOMPARE(item->spectrum.size(), 2);
    QCOMPARE(item->spectrum[1], QVector<float>({0.6f, 0.7f}));
    QVERIFY(item->analysisReady);
    QCOMPARE(item->proxyPath, QStringLiteral("/tmp/p.mov"));
    QVERIFY(item->proxyReady);
    const Clip *clip = window.model.clipById(4);
    QVERIFY(clip->thumbnailLoaded);
    QCOMPARE(clip->opticalFlowPath, QStringLiteral("/tmp/of.mp4"));
    QVERIFY(clip->opticalFlowReady);
    QCOMPARE(window.model.media.size(), std::size_t(1));
    QCOMPARE(window.undoStack->count(), 0); // none of this is an undo step
}

void tst_MediaImport::aReadyProxyAsksForANewBinThumbnail()
{
    MainWindow window;
    RecordingJobs *jobs = RecordingJobs::installIn(window);
    const QList<int> ids = window.importFiles({FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4"))});
    QCOMPARE(ids.size(), 1);
    const MediaItem *item = window.model.mediaById(ids.first());
    const QString original = item->path;
    auto binRequests = [jobs] {
        std::vector<JobRequest> found;
        for (const JobRequest &r : jobs->requests)
            if (r.kind == QLatin1String("binThumbnail"))
                found.push_back(r);
        return found;
    };
    jobs->requests.clear();

    // A result for a replaced project asks for nothing.
    window.onProxyReady(ids.first(), QStringLiteral("/tmp/p.mov"), window.projectGeneration - 1);
    QVERIFY(binRequests().empty());

    window.onProxyReady(ids.first(), QStringLiteral("/tmp/p.mov"), window.projectGeneration);
    const std::vector<JobRequest> asked = binRequests();
    QCOMPARE(asked.size(), std::size_t(1));
    QCOMPARE(asked[0].id, ids.first());
    QCOMPARE(asked[0].path, original); // the medium's own file, at the time import asked for
    QCOMPARE(asked[0].time, item->duration / 2.0);
    QCOMPARE(asked[0].generation, window.projectGeneration);
}

void tst_MediaImport::timelineRequestsReachTheWindow()
{
    MainWindow window;
    RecordingJobs *recorder = RecordingJobs::installIn(window);
    emit window.timelineWidget->externalFilesDropped({FixtureMedia::path(QStringLiteral("odd_333x187.png"))}, 3.0, 0,
                                                     0);
    QCOMPARE(window.model.clips.size(), std::size_t(1));
    QCOMPARE(window.model.clips[0].start, 3.0);

    window.model.clips[0].speed = 0.5;
    emit window.timelineWidget->interpolationChanged(window.model.clips[0].id, 2);
    QCOMPARE(recorder->kinds().last(), QStringLiteral("interpolation"));

    // Clips the timeline added itself: the window refreshes after them.
    window.model.addClips({plainClip(9, 1, 0, 0, 20.0, 5.0)});
    emit window.timelineWidget->clipsDropped();
    QCOMPARE(window.timelineWidget->durationSeconds(), 25.0);
}

QTEST_MAIN(tst_MediaImport)
#include "tst_MediaImport.moc"
