// The main window's decoder set as the playhead moves: decoders opened,
// handed on, parked and reused, the bounded pool, stills, proxies,
// optical-flow renders and undone media changes, read back from the preview.

#include "playback/ClipTiming.h"
#include "app/MainWindow.h"
#include "engine/decoding/VideoDecoder.h"
#include "model/ClipStateCommands.h"
#include "tests/app/PlaybackTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/TraceRecorder.h"

#include <QTest>
#include <QUndoStack>

using namespace PlaybackTestSupport;

class tst_DecoderSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useDummyClock(); }
    void init() { WindowTestSupport::IsolatedSettings::clear(); }

    void decodersFollowThePlayhead();
    void poolStaysBoundedOverManyMedia();
    void transitionsWidenTheWantedRange();
    void hiddenTracksGetNoDecoder();
    void stillsNeverSeek();
    void cachedFramesSpareTheSeek();
    void proxiesAreDecoded();
    void undoneMediaChangeShowsTheOldFile();
    void failedOpticalFlowRenderPlaysAsANormalClip();
    void invalidatedMediaAreDecodedAgain();
    void comingClipsAreReadyAtTheCut();

private:
    WindowTestSupport::IsolatedSettings settings;
};

void tst_DecoderSync::decodersFollowThePlayhead()
{
    auto window = makeWindow();
    QVERIFY(window);
    TimelineModel &m = window->model;
    const int a = addVideo(m, QStringLiteral("counter_full_a.mp4"), 8.0);
    const int b = addVideo(m, QStringLiteral("counter_full_b.mp4"), 8.0);
    // Two clips of file a with a cut, then one of file b.
    m.addClips({videoClip(1, a, 0.0, 2.0, 0.0), videoClip(2, a, 2.0, 2.0, 5.0), videoClip(3, b, 4.0, 2.0, 1.0)});
    projectReady(*window, 1.0);
    DecoderSet &set = window->decoders;
    // A file that takes longer to open than a seek waits comes with a later tick.
    QTRY_VERIFY(set.decoder(1));
    QCOMPARE(set.openCount(), size_t(1));
    QTRY_COMPARE(shownIndex(*window), 30);

    // Across the cut the decoder is handed on, not reopened.
    VideoDecoder *first = set.decoder(1);
    window->onSeek(3.0, false);
    QCOMPARE(set.decoder(2), first);
    QVERIFY(!set.decoder(1));
    QCOMPARE(set.openCount(), size_t(1));
    QTRY_COMPARE(shownIndex(*window), 180);

    // Another file: a new decoder; file a's is parked.
    window->onSeek(5.0, false);
    QTRY_COMPARE(set.openCount(), size_t(2));
    QCOMPARE(set.parkedCount(), size_t(1));
    QTRY_COMPARE(shownIndex(*window), secondFileOffset + 60);

    // Back: the parked decoder serves again, and it seeks (it was emptied).
    window->onSeek(0.5, false);
    QCOMPARE(set.decoder(1), first);
    QCOMPARE(set.openCount(), size_t(2));
    QTRY_COMPARE(shownIndex(*window), 15);
}

void tst_DecoderSync::poolStaysBoundedOverManyMedia()
{
    auto window = makeWindow();
    QVERIFY(window);
    const QStringList files{QStringLiteral("counter_full_a.mp4"), QStringLiteral("counter_full_b.mp4"),
                            QStringLiteral("counter_h264_aac.mp4"), QStringLiteral("long_gop_h264.mp4"),
                            QStringLiteral("counter_vp9_vorbis.mkv"), QStringLiteral("counter_mpeg2_mp2.mpg"),
                            QStringLiteral("yuv444p_h264.mp4"), QStringLiteral("portrait_180x320.mp4")};
    for (int i = 0; i < files.size(); ++i)
        window->model.addClips({videoClip(1 + i, addVideo(window->model, files[i], 1.0), i * 1.0, 1.0, 0.0)});
    projectReady(*window);
    for (int i = 0; i < files.size(); ++i) {
        window->onSeek(i + 0.5, false);
        QTRY_VERIFY(window->decoders.decoder(1 + i));
        QVERIFY(window->decoders.parkedCount() <= DecoderSet::poolLimit);
        QCOMPARE(window->decoders.activeCount(), size_t(1));
    }
    QCOMPARE(window->decoders.parkedCount(), DecoderSet::poolLimit);
    QCOMPARE(window->decoders.openCount(), size_t(files.size()));
}

void tst_DecoderSync::transitionsWidenTheWantedRange()
{
    auto window = makeWindow();
    QVERIFY(window);
    const int a = addVideo(window->model, QStringLiteral("counter_full_a.mp4"), 8.0);
    const int b = addVideo(window->model, QStringLiteral("counter_full_b.mp4"), 8.0);
    Clip out = videoClip(1, a, 0.0, 3.0, 0.0);
    Clip in = videoClip(2, b, 3.0, 3.0, 1.0);
    out.outTransition.type = 1;
    in.inTransition.type = 1;
    window->model.addClips({out, in});
    projectReady(*window, 2.4);
    QVERIFY(!window->decoders.decoder(2));
    // Half the 1 s crossfade before its start, the incoming clip has a
    // decoder, and it shows its own frames from before its in-point.
    window->onSeek(2.6, false);
    QVERIFY(window->decoders.decoder(1));
    QTRY_VERIFY(window->decoders.decoder(2));
    window->model.clips[0].opacity = 0.0; // only the incoming clip to read, at 40 %
    window->onSeek(2.9, false);
    const int wanted = secondFileOffset + int(std::lround((1.0 - 0.1) * fps));
    QTRY_COMPARE(shownIndex(*window, QRect(0, 0, 320, 240), 0.4), wanted);
    window->onSeek(3.6, false);
    QVERIFY(!window->decoders.decoder(1));
}

void tst_DecoderSync::hiddenTracksGetNoDecoder()
{
    auto window = makeWindow();
    QVERIFY(window);
    window->model.appendDefaultTrack();
    window->model.videoTracks[1].hidden = true;
    const int a = addVideo(window->model, QStringLiteral("counter_full_a.mp4"), 8.0);
    window->model.addClips({videoClip(1, a, 0.0, 4.0, 0.0, 1)});
    projectReady(*window, 1.0);
    QCOMPARE(window->decoders.activeCount(), size_t(0));
    // Nothing under the playhead: a black canvas.
    QTRY_VERIFY(!window->videoWidget->grabCanvasImage().isNull());
    QCOMPARE(window->videoWidget->grabCanvasImage().pixel(160, 120), qRgb(0, 0, 0));
}

void tst_DecoderSync::stillsNeverSeek()
{
    auto window = makeWindow();
    QVERIFY(window);
    const int photo = window->model.addMedia(FixtureMedia::path(QStringLiteral("photo_320x240.jpg")), 5.0);
    window->model.mediaById(photo)->isImage = true;
    Clip clip = videoClip(1, photo, 0.0, 5.0, 0.0);
    clip.isImage = true;
    window->model.addClips({clip});
    TraceRecorder trace;
    projectReady(*window, 1.0);
    QTRY_VERIFY(window->currentFrames[1]);
    for (double t : {2.0, 0.5, 4.5}) {
        window->onSeek(t, false);
        window->onSeek(t + 0.1, true);
    }
    window->togglePlayPause();
    QTRY_VERIFY(window->playhead > 1.0);
    window->togglePlayPause();
    QVERIFY(trace.matching(QStringLiteral("[Decoder] Seek Request")).isEmpty());
    const QImage grab = window->videoWidget->grabCanvasImage();
    QVERIFY(grab.pixel(160, 120) != qRgb(0, 0, 0));
}

void tst_DecoderSync::cachedFramesSpareTheSeek()
{
    auto window = windowWithClip(2.0);
    QVERIFY(window);
    const int a = window->model.clips[0].mediaId;
    QTRY_COMPARE(shownIndex(*window), 60);

    TraceRecorder trace;
    window->onSeek(2.0, false);
    QVERIFY(!trace.matching(QStringLiteral("[UI] Cache HIT for clip 1 at time 2")).isEmpty());
    QVERIFY(trace.matching(QStringLiteral("[Decoder] Seek Request")).isEmpty());

    // A draft frame is no answer to a precise seek.
    auto draft = std::make_shared<VideoFrame>(*window->currentFrames[1]);
    draft->pts = 6.0;
    draft->nextPts = 6.0 + 1.0 / 30.0;
    draft->isDraft = true;
    window->frameCache.insert(a, 6.0, draft);
    trace.clear();
    window->onSeek(6.0, false);
    QVERIFY(!trace.matching(QStringLiteral("[UI] Cache REJECTED (Draft frame on precise seek)")).isEmpty());
    QVERIFY(!trace.matching(QStringLiteral("[Decoder] Seek Request")).isEmpty());
    QTRY_COMPARE(shownIndex(*window), 180);
}

void tst_DecoderSync::proxiesAreDecoded()
{
    auto window = makeWindow();
    QVERIFY(window);
    const int a = addVideo(window->model, QStringLiteral("counter_full_a.mp4"), 8.0);
    // A stand-in file whose frames are told apart by their numbers.
    MediaItem *medium = window->model.mediaById(a);
    medium->proxyPath = FixtureMedia::path(QStringLiteral("counter_full_b.mp4"));
    medium->proxyReady = true;
    window->model.addClips({videoClip(1, a, 0.0, 8.0, 0.0)});
    projectReady(*window, 1.0);
    QTRY_COMPARE(shownIndex(*window), secondFileOffset + 30);
    QCOMPARE(window->decoders.source(1)->proxyPath, medium->proxyPath);
}

void tst_DecoderSync::undoneMediaChangeShowsTheOldFile()
{
    auto window = makeWindow();
    QVERIFY(window);
    const int a = addVideo(window->model, QStringLiteral("counter_full_a.mp4"), 8.0);
    const int b = addVideo(window->model, QStringLiteral("counter_full_b.mp4"), 8.0);
    window->model.addClips({videoClip(1, a, 0.0, 8.0, 0.0)});
    projectReady(*window, 1.0);
    QTRY_COMPARE(shownIndex(*window), 30);

    // The clip takes another medium (as an edited text or a relinked file would), then back.
    const Clip before = window->model.clips[0];
    Clip after = before;
    after.mediaId = b;
    window->undoStack->push(new ChangeClipStateCommand(&window->model, 1, before, after));
    window->nextFrame();
    QTRY_COMPARE(shownIndex(*window), secondFileOffset + 31);
    window->undoStack->undo();
    // Frames not decoded before: the decoder has to be on file a again.
    window->onSeek(4.0, false);
    QTRY_COMPARE(shownIndex(*window), 120);
    window->nextFrame();
    QTRY_COMPARE(shownIndex(*window), 121);
    QCOMPARE(window->decoders.source(1)->path, window->model.mediaById(a)->path);
}

void tst_DecoderSync::failedOpticalFlowRenderPlaysAsANormalClip()
{
    auto window = makeWindow();
    QVERIFY(window);
    const int a = addVideo(window->model, QStringLiteral("counter_full_a.mp4"), 8.0);
    Clip clip = videoClip(1, a, 0.0, 4.0, 2.0);
    clip.interpolation = 2;
    clip.opticalFlowReady = true;
    clip.opticalFlowPath = QStringLiteral("/nonexistent/render.mp4");
    window->model.addClips({clip});
    projectReady(*window, 0.5);
    QTRY_VERIFY(window->decoders.decoder(1));
    QVERIFY(!window->decoders.source(1)->opticalFlow);
    // The in-point counts as for any clip: source 2.5 s, not 0.5 s.
    QTRY_COMPARE(shownIndex(*window), 75);
    window->onSeek(1.5, false);
    QTRY_COMPARE(shownIndex(*window), 105);
    // Its frames are the medium's own, under the medium's key.
    VideoFramePtr cached;
    QVERIFY(window->frameCache.get(a, 3.5, 0.02, cached));
    QVERIFY(!window->frameCache.get(a + ClipTiming::opticalFlowKeyOffset, 1.5, 0.02, cached));
}

void tst_DecoderSync::invalidatedMediaAreDecodedAgain()
{
    auto window = windowWithClip(1.0);
    QVERIFY(window);
    const int a = window->model.clips[0].mediaId;
    QTRY_COMPARE(shownIndex(*window), 30);
    // A proxy became ready: everything decoded from the medium goes.
    MediaItem *medium = window->model.mediaById(a);
    medium->proxyPath = FixtureMedia::path(QStringLiteral("counter_full_b.mp4"));
    medium->proxyReady = true;
    window->invalidateMediaCaches(a);
    VideoFramePtr cached;
    QVERIFY(!window->frameCache.get(a, 0.5, 1.0, cached));
    QTRY_COMPARE(window->decoders.openCount(), size_t(2));
    QTRY_COMPARE(shownIndex(*window), secondFileOffset + 30);
}

void tst_DecoderSync::comingClipsAreReadyAtTheCut()
{
    auto window = makeWindow();
    QVERIFY(window);
    const int a = addVideo(window->model, QStringLiteral("counter_full_a.mp4"), 8.0);
    const int b = addVideo(window->model, QStringLiteral("counter_full_b.mp4"), 8.0);
    window->model.addClips({videoClip(1, a, 0.0, 1.5, 0.0), videoClip(2, b, 1.5, 1.5, 3.0)});
    projectReady(*window);

    bool readyBefore = false;
    int ticksAfter = 0;
    QString firstAfter;
    TickHook hook(*window, [&] {
        const double t = window->lastRenderedPlayhead;
        if (!window->isPlaying || window->waitingForDecoders)
            return;
        if (t > 1.0 && t < 1.5 && window->decoders.decoder(2))
            readyBefore = window->decoders.decoder(2)->queuedFrameCount() > 0;
        if (t >= 1.5 && ticksAfter++ == 0) {
            const VideoFramePtr frame = window->currentFrames[2];
            const double wanted = 3.0 + (t - 1.5);
            firstAfter = frame ? QString::number((frame->pts - wanted) * fps, 'f', 2) : QStringLiteral("none");
        }
    });
    window->togglePlayPause();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isPlaying, 10000);
    // The second clip's decoder was open and holding its first frames before
    // the cut, so the first tick after it shows the wanted frame.
    QVERIFY(readyBefore);
    QVERIFY2(firstAfter != QStringLiteral("none") && std::abs(firstAfter.toDouble()) <= 0.55, qPrintable(firstAfter));
}

QTEST_MAIN(tst_DecoderSync)
#include "tst_DecoderSync.moc"
