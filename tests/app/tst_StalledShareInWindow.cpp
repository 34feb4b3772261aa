// A network share that stops answering, through the real main window: the
// kernel holds every read of the media on it (the stalled-share file system).
// A medium picked for import from it is refused by name within the import's
// answer limit while the window goes on; a project that plays one clip from
// it and one local clip plays the local one on, picture and sound; a project
// of a local clip and many media on a share that holds every call (reached
// through a link in a local folder or not) gets its local pictures and sound
// as if the share were not there, marks each of the share's media as not
// answering within the answer limit and keeps only a few calls held there;
// Open, Save and Save As of a project file on a share that holds its calls
// give it up with a message while the window's events go on; and File > Exit
// ends the program within the exit's deadline while a read is held on the
// share (the program runs as a child process, shell_probe).

#include "app/MainWindow.h"
#include "app/VUMeterWidget.h"
#include "app/shell/ExitDeadline.h"
#include "engine/sound/AudioMixer.h"
#include "engine/files/FileCallPool.h"
#include "engine/files/FileDevice.h"
#include "engine/files/MediaAnswers.h"
#include "engine/decoding/MediaProbe.h"
#include "model/TimelineModel.h"
#include "panels/MediaBinWidget.h"
#include "tests/app/PlaybackTestSupport.h"
#include "tests/app/ProbeRun.h"
#include "tests/app/ProjectTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/ModelBuilders.h"
#include "tests/support/StalledShare.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <chrono>

using namespace PlaybackTestSupport;
using namespace std::chrono_literals;

namespace {

// What a busy machine may add to a wait that ends on time.
constexpr auto scheduling = 1000ms;

#define SHARE_OR_SKIP(share)                                                                                           \
    if (!(share).isUp())                                                                                               \
    QSKIP(qPrintable(QStringLiteral("no stalled share: ") + (share).whyNot()))

// A project of two media side by side for 8 s: the local counter film in the
// top right quadrant with a local sawtooth under it, and a film with its
// sound from the share in the top left quadrant.
void addSharedAndLocalClips(TimelineModel &model, const QString &sharedFilm)
{
    model.appendDefaultTrack(); // a second video track
    model.audioTracks.emplace_back(); // and a second audio track
    const int local = model.addMedia(FixtureMedia::path(QStringLiteral("counter_full_a.mp4")), 8.0);
    MediaItem *localItem = model.mediaById(local);
    localItem->fps = fps;
    localItem->width = 320;
    localItem->height = 240;
    localItem->hasAudio = false;
    const int sound = model.addMedia(FixtureMedia::path(QStringLiteral("sawtooth_48k_stereo.wav")), 12.0);
    model.mediaById(sound)->hasVideo = false;
    const int shared = model.addMedia(sharedFilm, 12.0);
    MediaItem *sharedItem = model.mediaById(shared);
    sharedItem->fps = 30.0;
    sharedItem->hasAudio = true;

    Clip localPicture = videoClip(1, local, 0.0, 8.0, 0.0, 1);
    placeInQuadrant(localPicture, 1);
    Clip localSound = ModelBuilders::clip(2, 0.0, 8.0, 0, 1);
    localSound.mediaId = sound;
    Clip sharedPicture = videoClip(3, shared, 0.0, 8.0, 0.0, 0);
    placeInQuadrant(sharedPicture, 0);
    Clip sharedSound = ModelBuilders::clip(4, 0.0, 8.0, 1, 1);
    sharedSound.mediaId = shared;
    model.addClips({localPicture, localSound, sharedPicture, sharedSound});
}

// How many media the folder on the share holds beside the project's local one.
constexpr int sharedMediaCount = 80;

// `sharedMediaCount` small films in `folder`, the share's source.
bool fillSharedFolder(const QString &folder)
{
    for (int i = 0; i < sharedMediaCount; ++i) {
        if (!QFile::copy(FixtureMedia::path(QStringLiteral("streamable.mp4")),
                         QDir(folder).filePath(QStringLiteral("shared_%1.mp4").arg(i, 2, 10, QLatin1Char('0')))))
            return false;
    }
    return true;
}

// A project of one local film with its sound under the playhead, and the
// films of the share's folder (reached at `sharedFolder`) in the bin; returns
// the local medium's id.
int addLocalClipAndSharedMedia(TimelineModel &model, const QString &sharedFolder)
{
    model.settings = {320, 240, fps};
    const int local = model.addMedia(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 4.0);
    MediaItem *item = model.mediaById(local);
    item->fps = fps;
    item->width = 320;
    item->height = 240;
    item->hasAudio = true;
    model.addClips({videoClip(1, local, 0.0, 4.0, 0.0)});
    for (int i = 0; i < sharedMediaCount; ++i)
        model.addMedia(sharedFolder + QStringLiteral("/shared_%1.mp4").arg(i, 2, 10, QLatin1Char('0')), 4.0);
    return local;
}

bool writeProject(const TimelineModel &model, const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(model.toJson()).toJson()) > 0;
}

// The bin tile of `mediaId` says that its file does not answer.
bool tileSaysSilent(MainWindow &window, int mediaId)
{
    for (QTreeWidgetItemIterator it(window.mediaBin); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toInt() == mediaId)
            return (*it)->toolTip(0).startsWith(QStringLiteral("Does not answer"));
    }
    return false;
}

} // namespace

class tst_StalledShareInWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useDummyClock(); }
    void init() { WindowTestSupport::IsolatedSettings::clear(); }
    void cleanup() { MediaAnswers::instance().setWaits(MediaAnswers::firstWait, MediaAnswers::longestWait); }

    void importRefusesAMediumOnTheShare();
    void localClipPlaysOnWhenTheShareStops();
    void localMediaGoOnBesideADeadShare_data();
    void localMediaGoOnBesideADeadShare();
    void projectFileOnTheShare_data();
    void projectFileOnTheShare();
    void exitEndsWithinTheDeadline_data();
    void exitEndsWithinTheDeadline();

private:
    WindowTestSupport::IsolatedSettings settings;
};

void tst_StalledShareInWindow::importRefusesAMediumOnTheShare()
{
    MainWindow window;
    ProjectTestSupport::RecordingJobs::installIn(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Declared after the window: released before the window's teardown.
    StalledShare share;
    SHARE_OR_SKIP(share);
    share.stall(StalledShare::Stall::Reads);

    const QString good = FixtureMedia::path(QStringLiteral("sine_44k_mono.mp3"));
    DialogScript dialogs;
    Dialogs::Answer chosen;
    chosen.files = {share.path(QStringLiteral("counter_h264_aac.mp4")), good};
    dialogs.answer(chosen);
    // A read held for good lets go once this passes, so that the test ends.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&share] { share.release(); });
    rescue.start(MediaProbe::answerLimit * 3);
    // The window goes on while the import waits: its timers fire.
    int beats = 0;
    int mediaMeanwhile = -1;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        ++beats;
        mediaMeanwhile = std::max(mediaMeanwhile, int(window.model.media.size()));
    });
    beat.start(50);

    QElapsedTimer took;
    took.start();
    window.actions.value(QStringLiteral("Import Media"))->trigger();
    const qint64 elapsed = took.elapsed();
    beat.stop();

    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("counter_h264_aac.mp4 does not answer"));
    QCOMPARE(window.model.media.size(), std::size_t(1));
    QCOMPARE(window.model.media.begin()->second.path, good);
    const auto bound = MediaProbe::answerLimit + ff::FileCallPool::pollStep + scheduling;
    QVERIFY2(elapsed < bound.count(), qPrintable(QStringLiteral("the import took %1 ms").arg(elapsed)));
    QVERIFY2(beats >= int(MediaProbe::answerLimit.count() / 50 / 4), qPrintable(QString::number(beats)));
    QCOMPARE(mediaMeanwhile, 0);
}

void tst_StalledShareInWindow::localClipPlaysOnWhenTheShareStops()
{
    auto window = makeWindow();
    QVERIFY(window);
    StalledShare share;
    SHARE_OR_SKIP(share);
    addSharedAndLocalClips(window->model, share.path(QStringLiteral("wk_counter_prores.mov")));
    projectReady(*window);
    const QRect local = quadrant(1);
    QTRY_VERIFY_WITH_TIMEOUT(shownIndex(*window, local) == 0, 20000);

    window->togglePlayPause();
    QTRY_VERIFY_WITH_TIMEOUT(window->isPlaying && shownIndex(*window, local) >= 10, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(window->vuMeter->levelLeft > 0.05f, 10000);
    share.stall(StalledShare::Stall::Reads);
    // A reader of the shared film waits in the kernel from here on.
    QTRY_VERIFY_WITH_TIMEOUT(share.heldCalls() > 0, 10000);
    const int before = shownIndex(*window, local);
    QElapsedTimer since;
    since.start();
    // Past the mixer's one wait for the share (and the sound it had mixed
    // ahead), the local clip is still seen and heard.
    const qint64 settled = 2 * std::chrono::milliseconds(AudioMixer::playbackAnswerLimit).count() + 500;
    QTRY_VERIFY_WITH_TIMEOUT(since.elapsed() > settled && window->vuMeter->levelLeft > 0.05f
                                 && shownIndex(*window, local) >= before + int(fps * settled / 1000) / 2,
                             15000);
    QVERIFY(window->isPlaying);
    window->togglePlayPause();
}

// A project of a local film and, in its bin, 80 media in a folder on a share
// whose server went away (lookups and reads held): the local medium's bin
// picture, its sound's waveform, its proxy and its picture in the preview
// come as if the share were not there; each medium of the share is marked as
// not answering within the presence's answer limit; and however often the
// window looks at the silent media again, the share holds only a few calls.
// The same when the project reaches the share's folder through a link in a
// local folder.
void tst_StalledShareInWindow::localMediaGoOnBesideADeadShare_data()
{
    QTest::addColumn<bool>("throughALink");
    QTest::newRow("on the share") << false;
    QTest::newRow("through a link in a local folder") << true;
}

void tst_StalledShareInWindow::localMediaGoOnBesideADeadShare()
{
    QFETCH(bool, throughALink);
    // Looked at again several times while the test looks.
    MediaAnswers::instance().setWaits(300ms, 1s);
    DialogScript dialogs;
    auto window = makeWindow();
    QVERIFY(window);
    QTemporaryDir source;
    QVERIFY(fillSharedFolder(source.path()));
    // Made before the share, so removed once it is gone: its removal follows links.
    QTemporaryDir linkFolder;
    StalledShare share(source.path());
    SHARE_OR_SKIP(share);
    QTemporaryDir scratch;
    const QString sharedFolder = throughALink ? linkFolder.filePath(QStringLiteral("nas")) : share.mountPoint();
    QVERIFY(!throughALink || QFile::link(share.mountPoint(), sharedFolder));
    TimelineModel model;
    const int local = addLocalClipAndSharedMedia(model, sharedFolder);
    const QString project = scratch.filePath(QStringLiteral("beside.kvproj"));
    QVERIFY(writeProject(model, project));
    share.stall(StalledShare::Stall::Lookups);
    // The calls of the share's file system on the pool's threads, held or not.
    const ff::FileDevice shared = ff::deviceOf(share.mountPoint());
    int mostHeld = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout,
                     [&] { mostHeld = std::max(mostHeld, ff::FileCallPool::busyOn(shared)); });
    sample.start(20);

    QElapsedTimer since;
    since.start();
    QVERIFY(window->loadProjectFile(project));
    const auto sharedSilent = [&window, local] {
        for (const auto &[id, medium] : window->model.media)
            if (id != local && (!medium.notAnswering || !tileSaysSilent(*window, id)))
                return false;
        return true;
    };
    const auto limit = ff::Interrupt::defaultAnswerLimit + ff::FileCallPool::pollStep + 2 * scheduling;
    QTRY_VERIFY_WITH_TIMEOUT(sharedSilent(), int(limit.count()));
    qInfo("every medium of the share marked after %lld ms", since.elapsed());
    const MediaItem *item = window->model.mediaById(local);
    QVERIFY(item);
    QTRY_VERIFY_WITH_TIMEOUT(item->thumbnailLoaded && !item->thumbnail.isNull(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(item->waveformReady, 30000);
    // Its proxy is made, or found not worth having: the job answered.
    QTRY_VERIFY_WITH_TIMEOUT(item->proxyReady || item->noProxy, 60000);
    QVERIFY(!item->notAnswering);
    QTRY_COMPARE_WITH_TIMEOUT(shownIndex(*window), 0, 30000);

    // The silent media are looked at again and again (each time they are
    // still silent, their wait doubles up to its longest).
    const QString firstShared = sharedFolder + QStringLiteral("/shared_00.mp4");
    QTRY_VERIFY_WITH_TIMEOUT(MediaAnswers::instance().retryIn(firstShared) > 600ms, 30000);
    QVERIFY(sharedSilent());
    QVERIFY2(mostHeld <= ff::FileCallPool::perDevice, qPrintable(QString::number(mostHeld)));
}

void tst_StalledShareInWindow::projectFileOnTheShare_data()
{
    QTest::addColumn<QString>("doing");
    QTest::addColumn<QString>("named"); // the file the message names, in the share
    QTest::newRow("Open") << "open" << "held.kvproj";
    QTest::newRow("Save") << "save" << "held.kvproj";
    // The chooser's name without its suffix: whether the name with it is
    // taken is asked of the share too.
    QTest::newRow("Save As") << "save as" << "other.kvproj";
}

// A project file on a share whose server went away: Open, Save and Save As
// give the file up within the answer limit with a message naming it, the
// window's events go on meanwhile, and the project in the window stays as it
// was.
void tst_StalledShareInWindow::projectFileOnTheShare()
{
    QFETCH(QString, doing);
    QFETCH(QString, named);
    QTemporaryDir source;
    TimelineModel saved;
    saved.settings = {320, 240, fps};
    saved.addMedia(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 4.0);
    QVERIFY(writeProject(saved, QDir(source.path()).filePath(QStringLiteral("held.kvproj"))));
    StalledShare share(source.path());
    SHARE_OR_SKIP(share);

    DialogScript dialogs;
    MainWindow window;
    ProjectTestSupport::RecordingJobs::installIn(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.projectFileAnswerLimit = 1500ms;
    if (doing != QLatin1String("open")) {
        // An unsaved project of one medium.
        window.model.addMedia(FixtureMedia::path(QStringLiteral("sawtooth_48k_stereo.wav")), 12.0);
        window.markModifiedOutsideStack();
    }
    if (doing == QLatin1String("save"))
        window.currentProjectPath = share.path(QStringLiteral("held.kvproj"));
    if (doing == QLatin1String("save as")) {
        dialogs.respond([&share](const Dialogs::Request &) {
            Dialogs::Answer answer;
            answer.files = QStringList{share.path(QStringLiteral("other"))};
            return answer;
        });
    }
    const std::size_t askedBefore = dialogs.asked.size();
    share.stall(StalledShare::Stall::Lookups);
    // Were this thread held in the kernel, the share lets go after a while
    // and the test fails instead of hanging.
    ShareRescue rescue(share, 20s);
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(20);

    QElapsedTimer took;
    took.start();
    if (doing == QLatin1String("open"))
        QVERIFY(!window.loadProjectFile(share.path(QStringLiteral("held.kvproj"))));
    else if (doing == QLatin1String("save"))
        window.saveProject();
    else
        window.saveProjectAs();
    const qint64 elapsed = took.elapsed();
    rescue.end();
    tick.stop();

    QVERIFY2(ticks >= 10, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(elapsed)));
    const auto bound = window.projectFileAnswerLimit + ff::FileCallPool::pollStep + scheduling;
    QVERIFY2(elapsed < bound.count(), qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
    QVERIFY(dialogs.asked.size() > askedBefore);
    const Dialogs::Request &said = dialogs.asked.back();
    QVERIFY2(said.text.contains(QStringLiteral("does not answer"))
                 && said.text.contains(QDir::toNativeSeparators(share.path(named))),
             qPrintable(said.text));
    if (doing == QLatin1String("open")) {
        QVERIFY(window.currentProjectPath.isEmpty());
        QVERIFY(window.model.media.empty());
    } else {
        QVERIFY(window.isUnsaved());
        QCOMPARE(window.model.media.size(), std::size_t(1));
    }
    share.release();
    // The file on the share is as it was.
    QFile kept(share.path(QStringLiteral("held.kvproj")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QJsonDocument(saved.toJson()).toJson());
}

void tst_StalledShareInWindow::exitEndsWithinTheDeadline_data()
{
    QTest::addColumn<QString>("doing");
    QTest::newRow("playing a clip from the share") << "playing";
    QTest::newRow("importing from the share") << "importing";
    QTest::newRow("80 media on the share") << "many";
}

void tst_StalledShareInWindow::exitEndsWithinTheDeadline()
{
    QFETCH(QString, doing);
    QTemporaryDir source;
    QVERIFY(QFile::copy(FixtureMedia::path(QStringLiteral("wk_counter_prores.mov")),
                        QDir(source.path()).filePath(QStringLiteral("wk_counter_prores.mov"))));
    QVERIFY(QFile::copy(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")),
                        QDir(source.path()).filePath(QStringLiteral("counter_h264_aac.mp4"))));
    QVERIFY(doing != QLatin1String("many") || fillSharedFolder(source.path()));
    StalledShare share(source.path());
    SHARE_OR_SKIP(share);
    QTemporaryDir scratch;
    TimelineModel model;
    model.settings = {320, 240, fps};
    if (doing == QLatin1String("many"))
        addLocalClipAndSharedMedia(model, share.mountPoint());
    else
        addSharedAndLocalClips(model, share.path(QStringLiteral("wk_counter_prores.mov")));
    const QString project = scratch.filePath(QStringLiteral("shared.kvproj"));
    QVERIFY(writeProject(model, project));

    const QString exitFile = scratch.filePath(QStringLiteral("exit-now"));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("KELVANE_PROBE_EXIT"), exitFile);
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("kelvane-no-such-driver"));
    if (doing == QLatin1String("importing")) {
        environment.insert(QStringLiteral("KELVANE_PROBE_IMPORT"), share.path(QStringLiteral("counter_h264_aac.mp4")));
        share.stall(StalledShare::Stall::Reads);
    } else if (doing != QLatin1String("playing")) {
        share.stall(StalledShare::Stall::Lookups);
    }
    QProcess process;
    process.setProcessEnvironment(probeEnvironment(scratch, environment));
    process.start(QStringLiteral(SHELL_PROBE), {QStringLiteral("startup"), QStringLiteral("exit"), project});
    QVERIFY(process.waitForStarted());

    // Up, and a read of the program held on the share.
    QByteArray out;
    if (!readProbeUntil(process, out, [](const QByteArray &said) { return said.contains("probe: title: "); }, 30000)) {
        share.release(); // the program waits in the kernel: let it go, then fail
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(out.contains("probe: title: "), out.constData());
    if (doing == QLatin1String("playing"))
        share.stall(StalledShare::Stall::Reads);
    QTRY_VERIFY_WITH_TIMEOUT(share.heldCalls() > 0, 30000);
    QFile(exitFile).open(QIODevice::WriteOnly);

    const bool ended = process.waitForFinished(10000);
    const qint64 endedAt =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    out += process.readAllStandardOutput();
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(ended, "File > Exit did not end the program");
    const QByteArray clockLine = "probe: exit-clock: ";
    const qsizetype at = out.indexOf(clockLine);
    QVERIFY2(at >= 0, out.constData());
    const qint64 askedAt = out.mid(at + clockLine.size()).split('\n').first().toLongLong();
    const qint64 took = endedAt - askedAt;
    qInfo("ended %lld ms after File > Exit", took);
    // The deadline's second, and what a busy machine adds to the end of a
    // process and to seeing it end.
    QVERIFY2(took < (ExitDeadline::teardownLimit + scheduling).count(),
             qPrintable(QStringLiteral("ended %1 ms after File > Exit").arg(took)));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

QTEST_MAIN(tst_StalledShareInWindow)
#include "tst_StalledShareInWindow.moc"
