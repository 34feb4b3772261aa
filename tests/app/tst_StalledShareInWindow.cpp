// A network share that stops answering, through the real main window: the
// kernel holds every read of the media on it (the stalled-share file system).
// A medium picked for import from it is refused by name within the import's
// answer limit while the window goes on; a project that plays one clip from
// it and one local clip plays the local one on, picture and sound; and
// File > Exit ends the program within the exit's deadline while a read is
// held on the share (the program runs as a child process, shell_probe).

#include "app/MainWindow.h"
#include "app/VUMeterWidget.h"
#include "app/shell/ExitDeadline.h"
#include "engine/AudioMixer.h"
#include "engine/FileCallPool.h"
#include "engine/MediaProbe.h"
#include "model/TimelineModel.h"
#include "tests/app/PlaybackTestSupport.h"
#include "tests/app/ProbeRun.h"
#include "tests/app/ProjectTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/ModelBuilders.h"
#include "tests/support/StalledShare.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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

} // namespace

class tst_StalledShareInWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useDummyClock(); }
    void init() { WindowTestSupport::IsolatedSettings::clear(); }

    void importRefusesAMediumOnTheShare();
    void localClipPlaysOnWhenTheShareStops();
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

void tst_StalledShareInWindow::exitEndsWithinTheDeadline_data()
{
    QTest::addColumn<bool>("importing"); // false: the project plays a clip from the share
    QTest::newRow("playing a clip from the share") << false;
    QTest::newRow("importing from the share") << true;
}

void tst_StalledShareInWindow::exitEndsWithinTheDeadline()
{
    QFETCH(bool, importing);
    StalledShare share;
    SHARE_OR_SKIP(share);
    QTemporaryDir scratch;
    TimelineModel model;
    model.settings = {320, 240, fps};
    addSharedAndLocalClips(model, share.path(QStringLiteral("wk_counter_prores.mov")));
    const QString project = scratch.filePath(QStringLiteral("shared.kvproj"));
    QFile file(project);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(model.toJson()).toJson()) > 0);
    file.close();

    const QString exitFile = scratch.filePath(QStringLiteral("exit-now"));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("KELVANE_PROBE_EXIT"), exitFile);
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("kelvane-no-such-driver"));
    if (importing) {
        environment.insert(QStringLiteral("KELVANE_PROBE_IMPORT"), share.path(QStringLiteral("counter_h264_aac.mp4")));
        share.stall(StalledShare::Stall::Reads);
    }
    QProcess process;
    process.setProcessEnvironment(probeEnvironment(scratch, environment));
    process.start(QStringLiteral(SHELL_PROBE), {QStringLiteral("startup"), QStringLiteral("exit"), project});
    QVERIFY(process.waitForStarted());

    // Up, and a read of the program held on the share.
    QByteArray out;
    readProbeUntil(process, out, [](const QByteArray &said) { return said.contains("probe: title: "); });
    QVERIFY2(out.contains("probe: title: "), out.constData());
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
