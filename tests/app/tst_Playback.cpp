// Playback, seeks and stepping in the real main window with real decoders
// and the audio engine's dummy clock, read back from the preview's canvas
// grab: every counter clip carries its frame index in its picture.

#include "app/MainWindow.h"
#include "app/TextMedia.h"
#include "tests/app/ProjectTestSupport.h"
#include "app/VUMeterWidget.h"
#include "engine/decoding/VideoDecoder.h"
#include "panels/ColorScopesWidget.h"
#include "panels/ScopeDisplay.h"
#include "timeline/TimelineGeometry.h"
#include "timeline/TimelineWidget.h"
#include "tests/app/PlaybackTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/StalledMedium.h"

#include <QAction>
#include <QDockWidget>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QPaintEvent>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <map>
#include <set>
#include <thread>

using namespace PlaybackTestSupport;

namespace {

// Track 0: A (file a from 0 s) over [0, 2) and B (file b from 0.5 s) over
// [2, 4.5), with a 1 s crossfade between them; track 1: C (file a from 3 s)
// over [2.5, 4). A, B and C each fill one quadrant, so all read at once.
struct ThreeClips
{
    Clip a = videoClip(1, -1, 0.0, 2.0, 0.0, 0);
    Clip b = videoClip(2, -1, 2.0, 2.5, 0.5, 0);
    Clip c = videoClip(3, -1, 2.5, 1.5, 3.0, 1);

    void addTo(MainWindow &window)
    {
        TimelineModel &m = window.model;
        m.appendDefaultTrack(); // the second video track
        const int fileA = addVideo(m, QStringLiteral("counter_full_a.mp4"), 8.0);
        const int fileB = addVideo(m, QStringLiteral("counter_full_b.mp4"), 8.0);
        a.mediaId = fileA;
        b.mediaId = fileB;
        c.mediaId = fileA;
        a.outTransition.type = 1;
        b.inTransition.type = 1;
        placeInQuadrant(a, 0);
        placeInQuadrant(b, 1);
        placeInQuadrant(c, 2);
        m.addClips({a, b, c});
    }

    // Opacity of A and B at t (crossfade over [1.5, 2.5)): side by side, B
    // hides none of A, which fades out as B comes in.
    static double alphaA(double t) { return t < 1.5 ? 1.0 : std::clamp(2.5 - t, 0.0, 1.0); }
    static double alphaB(double t) { return t >= 2.5 ? 1.0 : std::clamp(t - 1.5, 0.0, 1.0); }
};

// What one render tick showed.
struct Tick
{
    double playhead = 0;
    double clock = 0;
    std::map<char, int> shown;  // clip -> index read, -1 unreadable
    std::map<char, double> wanted; // clip -> the index it should show, as a fraction
};

// The frame index the screen shows in the preview: the pixels the user sees,
// taken from the display and scaled back to the canvas.
int indexOnScreen(MainWindow &window)
{
    VideoWidget *video = window.videoWidget;
    const VideoWidget::VideoRect rect = video->videoRect();
    const QPoint at = video->mapToGlobal(QPoint(rect.x, rect.y));
    const QImage shown = video->screen()->grabWindow(0, at.x(), at.y(), rect.width, rect.height).toImage();
    return indexIn(shown.scaled(video->canvasSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                   QRect(QPoint(0, 0), video->canvasSize()));
}

// Answers the real modal dialogs while it lives, as a user would: Yes to a
// question (Discard to keeping unsaved work), `file` to a file chooser.
class RealDialogAnswers
{
public:
    explicit RealDialogAnswers(const QString &file)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, file] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                asked << box->text();
                if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                    yes->click();
                else if (QAbstractButton *discard = box->button(QMessageBox::Discard))
                    discard->click();
                else
                    box->close();
            } else if (auto *chooser = qobject_cast<QFileDialog *>(modal)) {
                asked << chooser->windowTitle();
                if (auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    name->setText(file);
                QMetaObject::invokeMethod(chooser, "accept");
            } else if (modal) {
                modal->close();
            }
        });
        timer.start(100);
    }
    QStringList asked;

private:
    QTimer timer;
};

// Plays (unless already started) and stops again at the first tick after
// the hold for the decoders: the frame that tick painted, and its playhead.
// A render tick may come at any moment of the decoders' work: ticks come
// one after another until the hold ends.
int firstPlayedFrame(MainWindow &window, double &playhead, bool start = true)
{
    if (start)
        window.togglePlayPause();
    QElapsedTimer held;
    held.start();
    while (window.waitingForDecoders && held.elapsed() < 5000) {
        window.renderLoop();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    playhead = window.lastRenderedPlayhead;
    const int shown = shownIndex(window);
    window.togglePlayPause();
    return shown;
}

// One clip (id 1) of the whole of a stalled file, sought to 0; its medium.
// Its open waits for the rest of the probe, off the GUI thread: the decoder
// comes with a later render tick.
int stalledClip(MainWindow &window, const StalledFile &stalled)
{
    const int medium = window.model.addMedia(stalled.path(), 3.0);
    window.model.mediaById(medium)->fps = fps;
    window.model.addClips({videoClip(1, medium, 0.0, 3.0, 0.0)});
    projectReady(window);
    return medium;
}

} // namespace

class tst_Playback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useDummyClock(); }
    void init() { WindowTestSupport::IsolatedSettings::clear(); }

    void playsThreeClipsInStep();
    void preciseSeekLandsOnTheFrame_data();
    void preciseSeekLandsOnTheFrame();
    void scrubShowsCachedFramesThenTheExactOne();
    void scrubReleaseShowsThePlayheadFrame();
    void accurateSeekFollowsTheLastFastSeek();
    void seekWhilePlaying();
    void playAfterASeekStartsOnItsFrame_data();
    void playAfterASeekStartsOnItsFrame();
    void stepping();
    void playAtTheEndRewinds();
    void playedClipsLetTheirFramesGo();
    void stopKeepsTheClockTime();
    void stopAdoptsANearClock_data();
    void stopAdoptsANearClock();
    void settledPreviewIsNotRedrawn();
    void playingRepaintsOnlyWhatChanges();
    void heldPictureIsPaintedOnce();
    void idlePrefetchLetsASeekFinish();
    void playingOnFromAPrefetchDecodesNothingAgain();
    void framePassedBetweenTicksIsPainted();
    void slowFirstPaintHoldsTheClock();
    void holdsEndWhenADecoderNeverAnswers();
    void playingNeverWaitsForAnOpen();
    void backgroundWorkNeverHoldsPlaying_data();
    void backgroundWorkNeverHoldsPlaying();
    void relinkedMediumShowsOnScreenAtOnce();

private:
    WindowTestSupport::IsolatedSettings settings;
};

void tst_Playback::playsThreeClipsInStep()
{
    auto window = makeWindow();
    QVERIFY(window);
    ThreeClips clips;
    clips.addTo(*window);
    projectReady(*window);
    QTRY_COMPARE(shownIndex(*window, quadrant(0)), 0);

    std::vector<Tick> ticks;
    TickHook hook(*window, [&] {
        if (!window->isPlaying || window->waitingForDecoders)
            return;
        Tick tick;
        tick.playhead = window->lastRenderedPlayhead;
        tick.clock = window->audioDecoder.getCurrentTime();
        const QImage grab = window->videoWidget->grabCanvasImage();
        const double t = tick.playhead;
        const auto read = [&](char name, const Clip &clip, int q, double alpha, int offset) {
            if (alpha < 0.35)
                return; // too faint to read
            tick.shown[name] = indexIn(grab, quadrant(q), alpha);
            tick.wanted[name] = offset + (clip.sourceIn + (t - clip.start)) * fps;
        };
        if (t < 2.5)
            read('A', clips.a, 0, ThreeClips::alphaA(t), 0);
        if (t >= 1.5)
            read('B', clips.b, 1, ThreeClips::alphaB(t), secondFileOffset);
        if (t >= 2.5 && t < 4.0)
            read('C', clips.c, 2, 1.0, 0);

        ticks.push_back(tick);
    });
    window->togglePlayPause();
    QVERIFY(window->isPlaying);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isPlaying, 15000);
    QCOMPARE(window->playhead, window->model.duration);

    int late = 0;
    std::map<char, int> last;
    std::map<char, std::pair<int, int>> crossfade; // lowest and highest index while both show
    for (const Tick &tick : ticks) {
        // The playhead follows the audio clock.
        QVERIFY2(std::abs(tick.clock - tick.playhead) < 0.1,
                 qPrintable(QStringLiteral("playhead %1, clock %2").arg(tick.playhead).arg(tick.clock)));
        bool tickLate = false;
        for (const auto &[name, index] : tick.shown) {
            const double wanted = tick.wanted.at(name);
            const QString where = QStringLiteral("clip %1 shows %2 for %3 at %4").arg(name).arg(index).arg(wanted).arg(tick.playhead);
            QVERIFY2(index >= 0, qPrintable(where));
            // Late at times, but never far behind, and never backwards.
            QVERIFY2(std::abs(index - wanted) <= 8, qPrintable(where));
            QVERIFY2(!last.count(name) || index >= last[name], qPrintable(where));
            last[name] = index;
            // Frames within 0.55 frame of the wanted time count as on time.
            tickLate = tickLate || std::abs(index - wanted) > 0.55;
        }
        late += tickLate ? 1 : 0;
        if (tick.shown.count('A') && tick.shown.count('B')) {
            for (char name : {'A', 'B'}) {
                auto [it, fresh] = crossfade.try_emplace(name, tick.shown.at(name), tick.shown.at(name));
                it->second.first = std::min(it->second.first, tick.shown.at(name));
                it->second.second = std::max(it->second.second, tick.shown.at(name));
            }
        }
    }
    qInfo("%d ticks, %d late", int(ticks.size()), late);
    QVERIFY(ticks.size() > 25); // 4.5 s of ticks, each slowed by its canvas grab
    QVERIFY2(late * 10 <= int(ticks.size()), qPrintable(QStringLiteral("%1 late ticks of %2").arg(late).arg(ticks.size())));
    // Both clips of the crossfade move while it runs. Both are readable for
    // 0.3 s only, a few ticks when the canvas grabs are slow: each must have
    // shown two different frames in that time.
    QVERIFY2(crossfade['A'].second > crossfade['A'].first,
             qPrintable(QStringLiteral("A %1..%2").arg(crossfade['A'].first).arg(crossfade['A'].second)));
    QVERIFY2(crossfade['B'].second > crossfade['B'].first,
             qPrintable(QStringLiteral("B %1..%2").arg(crossfade['B'].first).arg(crossfade['B'].second)));
    QVERIFY(last.count('C'));
}

void tst_Playback::preciseSeekLandsOnTheFrame_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QList<double>>("times");
    QTest::newRow("key frame, mid-GOP, near the end, back")
        << QStringLiteral("counter_full_a.mp4") << QList<double>{1.0, 2.5, 7.9, 0.6, 3.3333};
    QTest::newRow("between frames") << QStringLiteral("counter_full_a.mp4") << QList<double>{1.51, 1.49, 4.0166};
}

void tst_Playback::preciseSeekLandsOnTheFrame()
{
    QFETCH(QString, file);
    QFETCH(QList<double>, times);
    auto window = windowWithClip(0.0, file);
    QVERIFY(window);
    for (double t : times) {
        window->onSeek(t, false);
        const int wanted = int(std::lround(t * fps));
        QTRY_COMPARE(shownIndex(*window), wanted);
    }
}

void tst_Playback::scrubShowsCachedFramesThenTheExactOne()
{
    auto window = windowWithClip(2.0);
    QVERIFY(window);
    QTRY_COMPARE(shownIndex(*window), 60);
    // Let the idle prefetch fill the cache from 2 s on.
    QTRY_VERIFY(window->frameCache.size() > 60);

    // A drag: fast seeks every 10 ms, 2 frames apart.
    double t = 2.0;
    for (int i = 0; i < 20; ++i) {
        t += 2 / fps;
        window->onSeek(t, true);
        QTest::qWait(10);
        const int shown = shownIndex(*window);
        // Always a cached frame near the scrub position.
        QVERIFY2(shown >= 60 && shown <= int(std::lround(t * fps)),
                 qPrintable(QStringLiteral("%1 at %2").arg(shown).arg(t)));
    }
    QVERIFY(window->seekIsFast);
    // Release: the precise frame.
    window->onSeek(t, false);
    QTRY_COMPARE(shownIndex(*window), int(std::lround(t * fps)));
    QVERIFY(!window->seekIsFast);
}

// A drag back and forth over the timeline, then a last move far ahead and
// the release (a fast seek and at once the precise one): the preview shows
// the playhead's own frame, and playing starts on it.
void tst_Playback::scrubReleaseShowsThePlayheadFrame()
{
    auto window = windowWithClip(1.0);
    QVERIFY(window);
    QTRY_COMPARE(shownIndex(*window), 30);

    // Moves 35 ms apart, so that each reaches the decoder.
    double t = 1.0;
    const auto drag = [&](double to) {
        while (std::abs(to - t) > 0.05) {
            t += to > t ? 0.1 : -0.1;
            window->onSeek(t, true);
            QTest::qWait(35);
        }
    };
    drag(2.5);
    drag(1.5);
    drag(2.5);
    const int k = 152; // a B-frame that no picture refers to: fast decoding skips it
    t = k / fps;
    window->onSeek(t, true);
    window->onSeek(t, false);
    // The first tick after the decoder has settled shows the frame.
    bool settled = false;
    int shownSettled = -2;
    TickHook hook(*window, [&] {
        if (shownSettled == -2 && settled)
            shownSettled = shownIndex(*window);
        settled = !window->decoders.decoder(1)->isBusy();
    });
    QTRY_VERIFY(shownSettled != -2);
    QCOMPARE(shownSettled, k);

    double playhead = 0;
    const int shown = firstPlayedFrame(*window, playhead);
    QVERIFY(!window->waitingForDecoders);
    QVERIFY2(shown >= k && std::abs(shown - std::lround(playhead * fps)) <= 1,
             qPrintable(QStringLiteral("first played frame %1 at %2 s").arg(shown).arg(playhead)));
}

void tst_Playback::accurateSeekFollowsTheLastFastSeek()
{
    auto window = windowWithClip(0.0);
    QVERIFY(window);
    QTRY_COMPARE(shownIndex(*window), 0);

    // Ten fast seeks at once: one runs, the last waits for the render loop.
    for (int i = 1; i <= 10; ++i)
        window->onSeek(5.0 + i / fps, true);
    QCOMPARE(window->pendingFastSeek, 5.0 + 10 / fps);
    QTRY_COMPARE(window->pendingFastSeek, -1.0);
    QVERIFY(window->accurateSeekTimer->isActive());
    // No release: 400 ms later the precise seek lands on the exact frame.
    QTRY_COMPARE(shownIndex(*window), 160);
    QTRY_VERIFY(!window->seekIsFast);
}

void tst_Playback::seekWhilePlaying()
{
    auto window = windowWithClip(0.0);
    QVERIFY(window);
    window->togglePlayPause();
    QTRY_VERIFY(window->playhead > 0.5);

    window->onSeek(5.0, false);
    QVERIFY(window->isPlaying);
    QCOMPARE(window->playhead, 5.0);
    // Playback goes on from the new place, the audio with it.
    QTRY_VERIFY(!window->waitingForDecoders);
    QTRY_VERIFY(window->playhead > 5.3);
    QVERIFY(window->playhead < 6.5);
    QVERIFY(std::abs(window->audioDecoder.getCurrentTime() - window->playhead) < 0.1);
    const int shown = shownIndex(*window);
    const int wanted = int(std::lround(window->lastRenderedPlayhead * fps));
    QVERIFY2(shown >= 150 && std::abs(shown - wanted) <= 3, qPrintable(QStringLiteral("%1 for %2").arg(shown).arg(wanted)));
    window->togglePlayPause();
    QVERIFY(!window->isPlaying);
}

void tst_Playback::playAfterASeekStartsOnItsFrame_data()
{
    // Beyond what the idle prefetch caches from 0 s, and far from the only key
    // frame before them, so the decoder works a while for each.
    QTest::addColumn<double>("at");
    QTest::newRow("6.5 s") << 6.5;
    QTest::newRow("between frames") << 7.51;
    QTest::newRow("9 s") << 9.0;
}

void tst_Playback::playAfterASeekStartsOnItsFrame()
{
    QFETCH(double, at);
    auto window = makeWindow();
    QVERIFY(window);
    const int medium = addVideo(window->model, QStringLiteral("long_gop_h264.mp4"), 12.0);
    window->model.addClips({videoClip(1, medium, 0.0, 12.0, 0.0)});
    projectReady(*window);
    QTRY_COMPARE(shownIndex(*window), 0);

    // Seek and Play at once: playback holds until the decoder has the frame.
    window->onSeek(at, false);
    window->togglePlayPause();
    QVERIFY(window->waitingForDecoders);
    double playhead = 0;
    const int shown = firstPlayedFrame(*window, playhead, false);
    QVERIFY(!window->waitingForDecoders);
    const int wanted = int(std::lround(playhead * fps));
    QVERIFY2(std::abs(shown - wanted) <= 1,
             qPrintable(QStringLiteral("first played frame %1 at %2 s").arg(shown).arg(playhead)));
}

void tst_Playback::stepping()
{
    auto window = windowWithClip(1.0);
    QVERIFY(window);
    QTRY_COMPARE(shownIndex(*window), 30);

    window->nextFrame();
    QTRY_COMPARE(shownIndex(*window), 31);
    window->prevFrame();
    window->prevFrame();
    QTRY_COMPARE(shownIndex(*window), 29);
    QCOMPARE(window->timeLabel->text(), QStringLiteral("00:00.29"));
    window->onArrowKeyStep(1, false);
    QTRY_COMPARE(shownIndex(*window), 30);
    // A held key scrubs with fast seeks; its release seeks precisely.
    window->onArrowKeyStep(1, true);
    window->onArrowKeyStep(1, true);
    QVERIFY(window->seekIsFast);
    window->onSeek(window->playhead, false);
    QTRY_COMPARE(shownIndex(*window), 34);
    window->onArrowKeyStep(-1, true);
    window->onSeek(window->playhead, false);
    QTRY_COMPARE(shownIndex(*window), 30);

    // Stepping does nothing while playing; an arrow key stops playback first.
    window->togglePlayPause();
    const double before = window->playhead;
    window->nextFrame();
    QVERIFY(window->playhead - before < 0.5 / fps);
    window->onArrowKeyStep(1, false);
    QVERIFY(!window->isPlaying);
}

void tst_Playback::playAtTheEndRewinds()
{
    auto window = windowWithClip(0.97, QStringLiteral("counter_full_a.mp4"), 1.0, 2.0);
    QVERIFY(window);
    window->togglePlayPause();
    QVERIFY(window->isPlaying);
    QVERIFY(window->playhead < 0.1);
    QCOMPARE(window->playButton->text(), QStringLiteral("Pause"));
    QCOMPARE(window->actions.value(QStringLiteral("Play/Pause"))->text(), QStringLiteral("Pause"));
    // It plays to the end and stops there, on the last frame.
    QTRY_VERIFY(!window->isPlaying);
    QCOMPARE(window->playhead, 1.0);
    QCOMPARE(window->playButton->text(), QStringLiteral("Play"));
}

// Each clip keeps the frame it shows only while it has a decoder: playing
// through many clips holds the frames of the clips at the playhead, not one
// picture per clip played.
void tst_Playback::playedClipsLetTheirFramesGo()
{
    auto window = makeWindow();
    QVERIFY(window);
    const int files[2] = {addVideo(window->model, QStringLiteral("counter_full_a.mp4"), 8.0),
                          addVideo(window->model, QStringLiteral("counter_full_b.mp4"), 8.0)};
    std::vector<Clip> clips;
    for (int k = 0; k < 8; ++k)
        clips.push_back(videoClip(k + 1, files[k % 2], 0.4 * k, 0.4, 0.5 * k));
    window->model.addClips(clips);
    projectReady(*window);
    QTRY_COMPARE(shownIndex(*window), 0);
    std::size_t most = 0;
    TickHook hook(*window, [&] { most = std::max(most, window->currentFrames.size()); });
    window->togglePlayPause();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isPlaying, 10000);
    QCOMPARE(window->playhead, window->model.duration);
    QVERIFY2(most <= 3, qPrintable(QString::number(most)));
    for (const auto &[clipId, frame] : window->currentFrames)
        QVERIFY(window->decoders.decoder(clipId));
}

void tst_Playback::stopKeepsTheClockTime()
{
    // Stopping reads the clock before the audio pauses: a paused clock no
    // longer subtracts the output latency of 4096 frames (85 ms).
    auto window = windowWithClip(0.0);
    QVERIFY(window);
    window->togglePlayPause();
    double atLastTick = -1;
    double afterStop = -1;
    TickHook hook(*window, [&] {
        if (window->isPlaying && !window->waitingForDecoders && window->playhead > 1.0) {
            atLastTick = window->playhead;
            window->setPlaying(false);
            afterStop = window->playhead;
        }
    });
    QTRY_VERIFY(afterStop >= 0);
    QVERIFY2(afterStop - atLastTick < 0.04, qPrintable(QStringLiteral("%1 -> %2").arg(atLastTick).arg(afterStop)));
    QVERIFY(afterStop >= atLastTick);
}

void tst_Playback::stopAdoptsANearClock_data()
{
    QTest::addColumn<double>("ahead");
    QTest::addColumn<bool>("adopted");
    QTest::newRow("0.15 s ahead") << 0.15 << true;
    QTest::newRow("0.3 s ahead") << 0.3 << false;
}

void tst_Playback::stopAdoptsANearClock()
{
    QFETCH(double, ahead);
    QFETCH(bool, adopted);
    auto window = windowWithClip(0.0);
    QVERIFY(window);
    window->togglePlayPause();
    double before = -1;
    TickHook hook(*window, [&] {
        if (before < 0 && window->isPlaying && !window->waitingForDecoders && window->playhead > 0.5) {
            before = window->playhead;
            window->audioDecoder.seek(before + ahead);
            window->setPlaying(false);
        }
    });
    QTRY_VERIFY(before >= 0);
    QCOMPARE(window->playhead, adopted ? before + ahead : before);
}

void tst_Playback::settledPreviewIsNotRedrawn()
{
    auto window = windowWithClip(1.0);
    QVERIFY(window);
    QTRY_COMPARE(shownIndex(*window), 30);
    // Seeks clamp to [0, duration + 1].
    window->onSeek(-5.0, false);
    QCOMPARE(window->playhead, 0.0);
    window->onSeek(100.0, false);
    QCOMPARE(window->playhead, 9.0);
    window->onSeek(2.0, false);
    QTRY_COMPARE(shownIndex(*window), 60);
    // Once the idle prefetch is done, nothing changes and nothing is painted.
    // It starts when the window has been idle a while, which on a busy
    // machine may be after the frame shows.
    QTRY_VERIFY_WITH_TIMEOUT(!window->idleCacheTimer->isActive() && !window->decoders.decoder(1)->prefetchActive
                                 && window->forceRedraw == 0,
                             10000);
    QTest::qWait(100);
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    window->videoWidget->installEventFilter(&counter);
    const double rendered = window->lastRenderedPlayhead;
    QTest::qWait(300);
    window->videoWidget->removeEventFilter(&counter);
    QCOMPARE(counter.paints, 0);
    QCOMPARE(window->lastRenderedPlayhead, rendered);
}

void tst_Playback::playingRepaintsOnlyWhatChanges()
{
    // A 30 fps clip without sound played at the render loop's 16 ms ticks,
    // once the idle prefetch (whose range the timeline draws) is done.
    auto window = windowWithClip(0.0);
    QVERIFY(window);
    QTRY_COMPARE(shownIndex(*window), 0);
    QTest::qWait(700);
    QTRY_VERIFY_WITH_TIMEOUT(!window->decoders.decoder(1)->prefetchActive, 10000);
    // The preview presents in a window of its own: the main window stays raster.
    QCOMPARE(window->windowHandle()->surfaceType(), QSurface::RasterSurface);

    struct Watch : QObject
    {
        MainWindow *window = nullptr;
        bool counting = false;
        // The picture each preview paint shows: the project frame and the clip's frame.
        std::vector<std::pair<double, const VideoFrame *>> previewPaints;
        std::vector<QRect> timelineRects;
        int meterPaints = 0;
        int transportLayouts = 0;
        int scopePaints = 0;
        QStringList paintedBehind; // panels behind the label and the scopes
        std::vector<QWidget *> behind;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (!counting)
                return false;
            if (watched == window->videoWidget && event->type() == QEvent::Paint)
                previewPaints.emplace_back(std::floor(window->lastRenderedPlayhead * fps),
                                           window->currentFrames[1].get());
            if (watched == window->timelineWidget && event->type() == QEvent::Paint)
                for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                    timelineRects.push_back(rect);
            meterPaints += watched == window->vuMeter && event->type() == QEvent::Paint ? 1 : 0;
            transportLayouts += watched == window->transportBar && event->type() == QEvent::LayoutRequest ? 1 : 0;
            scopePaints += watched == window->colorScopes->display() && event->type() == QEvent::Paint ? 1 : 0;
            if (event->type() == QEvent::Paint && std::find(behind.begin(), behind.end(), watched) != behind.end())
                paintedBehind << watched->metaObject()->className() + QStringLiteral(" ") + watched->objectName();
            return false;
        }
    } watch;
    watch.window = window.get();
    watch.behind = {window.get(), window->transportBar, window->timelineDock, window->colorScopes,
                    window->colorScopesDock};
    for (QObject *watched : std::initializer_list<QObject *>{window->videoWidget, window->timelineWidget,
                                                             window->vuMeter, window->colorScopes->display()})
        watched->installEventFilter(&watch);
    for (QWidget *panel : watch.behind)
        panel->installEventFilter(&watch);
    const QString startText = window->timeLabel->text();

    window->togglePlayPause();
    QTRY_VERIFY(window->isPlaying && !window->waitingForDecoders && window->playhead > 0.2);
    watch.counting = true;
    QTRY_VERIFY_WITH_TIMEOUT(window->playhead > 1.2, 5000);
    watch.counting = false;
    window->togglePlayPause();
    QVERIFY(window->timeLabel->text() != startText);

    // The preview paints each new picture once: never the same one twice in a row.
    QVERIFY(watch.previewPaints.size() > 5);
    for (size_t i = 1; i < watch.previewPaints.size(); ++i)
        QVERIFY2(watch.previewPaints[i] != watch.previewPaints[i - 1],
                 qPrintable(QStringLiteral("paint %1 repeats project frame %2").arg(i).arg(watch.previewPaints[i].first)));
    // The timeline repaints the playhead's strips, not the whole of it.
    QVERIFY(!watch.timelineRects.empty());
    const int strip = 2 * TimelineGeometry::playheadHalfWidth + 1;
    for (const QRect &rect : watch.timelineRects)
        QVERIFY2(rect.width() <= 2 * strip,
                 qPrintable(QStringLiteral("timeline repaint %1 pixels wide").arg(rect.width())));
    // The silent meter stays as it is; the time label's new texts lay nothing out again.
    QCOMPARE(watch.meterPaints, 0);
    QCOMPARE(watch.transportLayouts, 0);
    // The time label and the scopes repaint themselves alone, not the panels
    // and docks around them.
    QVERIFY(watch.scopePaints > 0);
    QVERIFY2(watch.paintedBehind.isEmpty(), qPrintable(watch.paintedBehind.join(QStringLiteral(", "))));
}

// A clip at half speed shows each of its frames for two of the project's:
// the preview composes each picture once, not once per project frame.
void tst_Playback::heldPictureIsPaintedOnce()
{
    auto window = makeWindow();
    QVERIFY(window);
    const int medium = addVideo(window->model, QStringLiteral("counter_full_a.mp4"), 8.0);
    Clip clip = videoClip(1, medium, 0.0, 8.0, 0.0);
    clip.speed = 0.5;
    window->model.addClips({clip});
    projectReady(*window);
    QTRY_COMPARE(shownIndex(*window), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!window->decoders.decoder(1)->prefetchActive, 10000);

    struct Watch : QObject
    {
        MainWindow *window = nullptr;
        bool counting = false;
        std::vector<const VideoFrame *> painted; // the clip's frame at each preview paint
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (counting && event->type() == QEvent::Paint)
                painted.push_back(window->currentFrames[1].get());
            return false;
        }
    } watch;
    watch.window = window.get();
    window->videoWidget->installEventFilter(&watch);
    window->togglePlayPause();
    QTRY_VERIFY(window->isPlaying && !window->waitingForDecoders && window->playhead > 0.2);
    watch.counting = true;
    QTRY_VERIFY_WITH_TIMEOUT(window->playhead > 1.2, 5000);
    watch.counting = false;
    window->togglePlayPause();
    window->videoWidget->removeEventFilter(&watch);

    QVERIFY(watch.painted.size() > 5);
    for (size_t i = 1; i < watch.painted.size(); ++i)
        QVERIFY2(watch.painted[i] != watch.painted[i - 1],
                 qPrintable(QStringLiteral("paint %1 of %2 shows the frame painted before it again")
                                .arg(i)
                                .arg(watch.painted.size())));
}

// Paused, the idle prefetch does not start a decoder afresh that is still
// on its way to a seek's frame (which a 4K film on a busy machine may take
// longer to reach than the idle wait): it is asked for later.
void tst_Playback::idlePrefetchLetsASeekFinish()
{
    auto window = makeWindow();
    QVERIFY(window);
    // Goes first (declared after the window), so that the decoder's file ends before it closes.
    StalledFile stalled(QStringLiteral("streamable.mp4"));
    stalledClip(*window, stalled);
    QTRY_VERIFY_WITH_TIMEOUT(window->decoders.decoder(1), 30000);
    VideoDecoder *decoder = window->decoders.decoder(1);
    // Past what the pipe holds: the seek's frame does not come while the test runs.
    window->onSeek(2.5, false);
    QVERIFY(decoder->isBusy());
    window->onIdleCacheTriggered();
    QVERIFY(!decoder->prefetchActive);
    QVERIFY(decoder->isBusy());
    QVERIFY(window->idleCacheTimer->isActive());
}

// Paused, the idle prefetch goes on from where the seek's decoding rests,
// and Play plays on from the frames it fetched: the decoder is not sent back
// to decode them again (a 4K film's many pictures under way).
void tst_Playback::playingOnFromAPrefetchDecodesNothingAgain()
{
    auto window = windowWithClip(5.0);
    QVERIFY(window);
    QTRY_COMPARE(shownIndex(*window), 150);
    VideoDecoder *decoder = window->decoders.decoder(1);
    // The idle prefetch, to the end of the file.
    QTRY_VERIFY_WITH_TIMEOUT(decoder->lastDecodedTime() > 7.9 && !decoder->prefetchActive, 10000);
    QVERIFY2(decoder->prefetchStart > 5.0, qPrintable(QString::number(double(decoder->prefetchStart))));
    window->togglePlayPause();
    QVERIFY(!decoder->isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(window->isPlaying && window->playhead > 6.0, 10000);
    window->togglePlayPause();
    // Paused where the clock was: the frame at the playhead, as the first
    // played frame is judged (the clock stops between two frames' times).
    QTRY_VERIFY2(std::abs(shownIndex(*window) - std::lround(window->playhead * fps)) <= 1,
                 qPrintable(QStringLiteral("frame %1 shown at %2 s").arg(shownIndex(*window)).arg(window->playhead)));
}

// The clock passes a whole frame between two ticks (a late tick, as a slow
// paint or a busy machine makes): that frame is painted a tick late rather
// than never. The window is held after a tick until the clock has gone 1.6
// frames past the frame painted there, so that the next tick wants the
// second frame after it.
void tst_Playback::framePassedBetweenTicksIsPainted()
{
    auto window = windowWithClip(0.0);
    QVERIFY(window);
    QTRY_COMPARE(shownIndex(*window), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!window->decoders.decoder(1)->prefetchActive, 10000);

    struct Pass
    {
        int before;       // the frame painted at the tick the window was held after
        double playhead;  // the next tick's, in frames
        int after;        // the frame painted at the next tick
    };
    std::vector<Pass> passes;
    int heldAfter = -1;
    TickHook hook(*window, [&] {
        if (!window->isPlaying || window->waitingForDecoders || window->playhead < 0.3)
            return;
        const int painted = shownIndex(*window);
        if (heldAfter >= 0) {
            passes.push_back({heldAfter, window->lastRenderedPlayhead * fps, painted});
            heldAfter = -1;
            return;
        }
        if (painted < 0 || window->playhead > 3.0 || painted % 6 != 0)
            return;
        QElapsedTimer held;
        held.start();
        while (window->audioDecoder.getCurrentTime() * fps < painted + 1.6 && held.elapsed() < 2000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        heldAfter = painted;
    });
    window->togglePlayPause();
    QTRY_VERIFY_WITH_TIMEOUT(window->playhead > 3.5, 15000);
    window->togglePlayPause();

    // Where the next tick came before the clock reached the third frame's
    // turn, the frame between shows first.
    int counted = 0;
    for (const Pass &pass : passes) {
        if (pass.playhead >= pass.before + 2.5)
            continue;
        ++counted;
        QVERIFY2(pass.after == pass.before + 1,
                 qPrintable(QStringLiteral("frame %1, then %2 at frame time %3")
                                .arg(pass.before)
                                .arg(pass.after)
                                .arg(pass.playhead)));
    }
    QVERIFY2(counted > 0, qPrintable(QStringLiteral("no tick came in time after %1 holds").arg(passes.size())));
}

// The paint of the picture playback starts on may take long (the first
// picture of a size, whose textures the GL sets up): the clock starts once
// it is painted, so the frames after it are not passed over meanwhile. Play
// comes before the clip's first picture has come.
void tst_Playback::slowFirstPaintHoldsTheClock()
{
    auto window = windowWithClip(0.0);
    QVERIFY(window);

    // The first paint of a picture of the clip takes 300 ms: nine frames' time.
    struct SlowPaint : QObject
    {
        MainWindow *window = nullptr;
        bool armed = true;
        bool eventFilter(QObject *, QEvent *event) override
        {
            const auto frame = window->currentFrames.find(1);
            if (armed && event->type() == QEvent::Paint && frame != window->currentFrames.end() && frame->second) {
                armed = false;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            return false;
        }
    } slow;
    slow.window = window.get();
    window->videoWidget->installEventFilter(&slow);
    std::set<int> shown;
    TickHook hook(*window, [&] {
        const auto frame = window->currentFrames.find(1);
        if (window->isPlaying && !window->waitingForDecoders && frame != window->currentFrames.end() && frame->second)
            shown.insert(int(std::lround(frame->second->pts * fps)));
    });
    window->togglePlayPause();
    QVERIFY(window->waitingForDecoders);
    QTRY_VERIFY_WITH_TIMEOUT(window->playhead > 0.5, 10000);
    window->togglePlayPause();
    window->videoWidget->removeEventFilter(&slow);
    QVERIFY(!slow.armed);

    QString missing;
    for (int frame = 0; frame <= 6; ++frame)
        if (!shown.count(frame))
            missing += QStringLiteral(" %1").arg(frame);
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("frames never shown:") + missing));
}

// Playing into a clip whose file is still opening, the render loop goes on:
// the window's thread never waits for an open, which other programs can
// hold up; the clip shows once its decoder has come.
void tst_Playback::playingNeverWaitsForAnOpen()
{
    auto window = makeWindow();
    QVERIFY(window);
    // Goes first (declared after the window): its reader is let go before the window closes.
    // Its index comes last and it answers a byte at a time: its open never ends.
    StalledMedium slow(QStringLiteral("slow.mp4"), FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 4096,
                       std::chrono::milliseconds(300));
    QVERIFY(slow.isValid());
    const int shown = addVideo(window->model, QStringLiteral("counter_full_a.mp4"), 8.0);
    const int opening = window->model.addMedia(slow.path(), 8.0);
    window->model.mediaById(opening)->fps = fps;
    window->model.addClips({videoClip(1, shown, 0.0, 1.0, 0.0), videoClip(2, opening, 1.0, 2.0, 0.0)});
    projectReady(*window, 0.5);
    QTRY_COMPARE(shownIndex(*window), 15);

    // Each tick timed from its timer event to the end of its handling.
    QElapsedTimer clock;
    clock.start();
    qint64 tickStart = -1, longest = 0;
    int ticksPastTheCut = 0;
    struct TickStart : QObject
    {
        std::function<void()> onTimer;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Timer)
                onTimer();
            return false;
        }
    } timerEvents;
    timerEvents.onTimer = [&] { tickStart = clock.nsecsElapsed(); };
    window->renderTimer->installEventFilter(&timerEvents);
    TickHook hook(*window, [&] {
        if (tickStart < 0)
            return;
        longest = std::max(longest, clock.nsecsElapsed() - tickStart);
        ticksPastTheCut += window->isPlaying && window->playhead >= 1.0 ? 1 : 0;
    });
    window->togglePlayPause();
    QVERIFY(window->isPlaying);
    QTRY_VERIFY_WITH_TIMEOUT(ticksPastTheCut >= 10, 20000);
    window->renderTimer->removeEventFilter(&timerEvents);
    QVERIFY(!window->decoders.decoder(2));
    const qint64 limit = std::chrono::nanoseconds(DecoderSet::openWait).count() * 3 / 4;
    QVERIFY2(longest < limit, qPrintable(QStringLiteral("a tick took %1 ms").arg(double(longest) / 1e6)));
}

void tst_Playback::backgroundWorkNeverHoldsPlaying_data()
{
    // Which medium's proxy is made while the text comes on: none, the one
    // on screen under the text (b), or one that is off screen then (a).
    QTest::addColumn<char>("proxyOf");
    QTest::newRow("no proxy") << '-';
    QTest::newRow("proxy of the clip on screen") << 'b';
    QTest::newRow("proxy of a medium off screen") << 'a';
}

// A long edit played on: on track 0 A (file a) crossfades into B (file b)
// and B into C (file a again); on track 1 a text with outline and shadow in
// a font not drawn before starts over B, as a proxy finishes. The render
// loop never waits: not for the text's first picture, not for the decoder of
// the new proxy; sound and picture go on in step, and the proxy is read
// once playback stops. Each tick is judged by the GUI thread's time on a
// processor, so that neither a machine busy with other work nor the software
// GL's threads kept from a processor count.
void tst_Playback::backgroundWorkNeverHoldsPlaying()
{
    QFETCH(char, proxyOf);
    auto window = makeWindow();
    QVERIFY(window);
    // The size of the pictures made for the text.
    window->model.settings.width = 1920;
    window->model.settings.height = 1080;
    TimelineModel &m = window->model;
    m.appendDefaultTrack();
    const int fileA = addVideo(m, QStringLiteral("counter_full_a.mp4"), 8.0);
    const int fileB = addVideo(m, QStringLiteral("counter_full_b.mp4"), 8.0);
    Clip a = videoClip(1, fileA, 0.0, 1.5, 0.0);
    Clip b = videoClip(2, fileB, 1.5, 3.0, 0.0);
    Clip c = videoClip(3, fileA, 4.5, 1.5, 4.0);
    a.outTransition.type = b.inTransition.type = b.outTransition.type = c.inTransition.type = 1;
    TextProperties look;
    look.text = QStringLiteral("A title over the second shot");
    look.fontFamily = QStringLiteral("DejaVu Serif");
    look.fontSize = 110;
    look.italic = true;
    look.outlineWidth = 8;
    const int title = TextMedia::registerText(m, look, QString(), 2.0, QStringLiteral("Text: "));
    Clip text = TextMedia::clipOf(title, 1, 2.5, 1.0, false);
    text.id = 4;
    m.addClips({a, b, c, text});
    projectReady(*window, 0.0);
    // The counter pictures fill the canvas's middle, between bars.
    const auto shown = [&window] {
        return indexIn(window->videoWidget->grabCanvasImage(QSize(320, 180)), QRect(40, 0, 240, 180));
    };
    QTRY_COMPARE(shown(), 0);

    // The proxy: another counter file, so that the picture tells which file is read.
    const int proxied = proxyOf == 'a' ? fileA : proxyOf == 'b' ? fileB : -1;
    const QString proxyFile = FixtureMedia::path(proxyOf == 'a' ? QStringLiteral("counter_full_b.mp4")
                                                                : QStringLiteral("counter_full_a.mp4"));
    const double proxyAt = 2.4;
    bool proxyMade = false, heldAfterStart = false;
    double worstLag = 0; // how far B's picture fell behind the clock
    double titleFrom = -1; // the first playhead at which the text showed
    bool started = false;
    TickTimes times(*window, [&] { return started; });
    TickHook hook(*window, [&] {
        if (!window->isPlaying)
            return;
        if (!started) {
            started = !window->waitingForDecoders;
            return;
        }
        heldAfterStart = heldAfterStart || window->waitingForDecoders;
        const double t = window->lastRenderedPlayhead;
        if (!proxyMade && proxied >= 0 && t >= proxyAt) {
            proxyMade = true;
            // As the proxy worker's queued signal delivers it.
            window->onProxyReady(proxied, proxyFile, window->projectGeneration);
        }
        const auto title = window->currentFrames.find(4);
        if (titleFrom < 0 && t >= 2.5 && t < 3.5 && title != window->currentFrames.end() && title->second)
            titleFrom = t;
        const VideoFramePtr shownB = window->currentFrames[2];
        if (t >= 2.0 && t < 4.0 && shownB)
            worstLag = std::max(worstLag, t - 1.5 - shownB->pts);
    });
    window->togglePlayPause();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isPlaying, 30000);
    qInfo("most work in one render tick: %.1f ms on a processor; longest tick %.1f ms of the GUI thread's own "
          "time, over %d ticks; B's picture at most %.0f ms behind the clock; the text showed %.0f ms after its start",
          times.mostTickCpuMs, times.longestMs, times.ticks, worstLag * 1000, (titleFrom - 2.5) * 1000);
    QCOMPARE(window->playhead, m.duration);
    QVERIFY(proxied < 0 || proxyMade);
    QVERIFY(titleFrom >= 2.5);
    // The clock ran on: nothing finished meanwhile made sound and picture wait.
    QVERIFY(!heldAfterStart);
    QVERIFY2(times.mostTickCpuMs <= 2000.0 / fps,
             qPrintable(QStringLiteral("a render tick worked %1 ms").arg(times.mostTickCpuMs)));

    // Stopped, the proxy is read.
    if (proxied >= 0) {
        // B alone at 3.8 s shows its frame 69, C alone at 5.5 s its frame 150.
        window->onSeek(proxied == fileB ? 3.8 : 5.5, false);
        QTRY_VERIFY(window->decoders.source(proxied == fileB ? 2 : 3));
        QCOMPARE(window->decoders.source(proxied == fileB ? 2 : 3)->proxyPath, proxyFile);
        QTRY_COMPARE(shown(), proxied == fileB ? 69 : secondFileOffset + 150);
    }
}

void tst_Playback::holdsEndWhenADecoderNeverAnswers()
{
    auto window = makeWindow();
    QVERIFY(window);
    // Goes first (declared after the window), so that the decoder's file ends before it closes.
    StalledFile stalled(QStringLiteral("streamable.mp4"));
    const int medium = stalledClip(*window, stalled);
    QTRY_VERIFY_WITH_TIMEOUT(window->decoders.decoder(1), 30000);
    VideoDecoder *decoder = window->decoders.decoder(1);
    // It decodes what the pipe holds, then waits for more that never comes:
    // from then on a seek stays unanswered.
    decoder->play();
    double decoded = -1;
    QElapsedTimer unchanged;
    unchanged.start();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            if (decoder->lastDecodedTime() != decoded) {
                decoded = decoder->lastDecodedTime();
                unchanged.restart();
            }
            return decoded > 0 && unchanged.elapsed() > 400;
        }(),
        10000);
    decoder->pause();
    QVERIFY2(decoded > 0.5, qPrintable(QString::number(decoded))); // far from 0: the start's seek is a real one
    // None of the frames it handed out is at hand, so Play sends it back.
    window->frameCache.removeId(medium);

    // Play: the decoder takes the start's seek and never comes back.
    QElapsedTimer held;
    held.start();
    window->togglePlayPause();
    QVERIFY(window->waitingForDecoders);
    QVERIFY(!window->audioDecoder.isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(!window->waitingForDecoders, 5000);
    QVERIFY(decoder->isBusy());
    QVERIFY2(held.elapsed() >= 950, qPrintable(QString::number(held.elapsed())));
    QVERIFY(window->audioDecoder.isPlaying());
    QTRY_VERIFY(window->playhead > 0.2); // the playhead follows the audio

    // A seek while playing holds again, as long and no longer.
    held.restart();
    window->onSeek(1.5, false);
    QVERIFY(window->waitingForDecoders);
    QCOMPARE(window->playhead, 1.5);
    // The sound waits at the new place with the picture.
    QTest::qWait(400);
    QVERIFY(window->waitingForDecoders);
    QVERIFY2(std::abs(window->audioDecoder.getCurrentTime() - 1.5) < 0.05,
             qPrintable(QString::number(window->audioDecoder.getCurrentTime())));
    QTRY_VERIFY_WITH_TIMEOUT(!window->waitingForDecoders, 5000);
    QVERIFY2(held.elapsed() >= 950, qPrintable(QString::number(held.elapsed())));
    QTRY_VERIFY(window->playhead > 1.7);
    window->togglePlayPause();
}

QTEST_MAIN(tst_Playback)

// Open with a moved medium, answered through the real message box and file
// chooser (each runs its own event loop while the new project is half set
// up): the relinked picture is on the screen without a seek.
void tst_Playback::relinkedMediumShowsOnScreenAtOnce()
{
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("moved")));
    const QString moved = folder.filePath(QStringLiteral("moved/counter_full_a.mp4"));
    QVERIFY(QFile::copy(FixtureMedia::path(QStringLiteral("counter_full_a.mp4")), moved));
    TimelineModel saved;
    saved.settings.width = 320;
    saved.settings.height = 240;
    saved.settings.fps = fps;
    const int medium = saved.addMedia(folder.filePath(QStringLiteral("gone/counter_full_a.mp4")), 8.0);
    saved.addClips({videoClip(1, medium, 0.0, 6.0, 2.0)}); // shows frame 60 at 0 s
    const QString project = folder.filePath(QStringLiteral("moved.kvproj"));
    QFile file(project);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(saved.toJson()).toJson());
    file.close();

    // The screen itself is read back: X has one, the offscreen platform has not.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    auto window = windowWithClip(4.0); // another project on screen before
    QVERIFY(window);
    QTRY_COMPARE(indexOnScreen(*window), 120);
    {
        RealDialogAnswers answers(moved);
        QVERIFY(ProjectTestSupport::openProject(*window, project));
        QCOMPARE(answers.asked.size(), 3);
        QCOMPARE(answers.asked[1], QStringLiteral("1 media file(s) are missing or moved. Do you want to locate them?"));
        QCOMPARE(answers.asked[2], QStringLiteral("Locate: counter_full_a.mp4"));
    }
    QCOMPARE(window->model.mediaById(medium)->path, moved);
    QTRY_COMPARE(shownIndex(*window), 60);
    QTRY_COMPARE(indexOnScreen(*window), 60);
}

#include "tst_Playback.moc"
