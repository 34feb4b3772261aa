// Where a clip stands in its source, under which cache key and at which rate,
// and which clips want a decoder at a time.

#include "playback/ClipTiming.h"
#include "model/TimelineModel.h"
#include "tests/support/ModelBuilders.h"

#include <QTest>

namespace {

// Three video tracks, the third hidden; on track 0, clip 1 over [0, 4)
// crossfading (1 s) into clip 2 over [4, 8); then `others`, in that order.
TimelineModel transitionModel(const std::vector<Clip> &others)
{
    // A new model already holds one track, so the two appends below make index 2 valid.
    TimelineModel model;
    model.appendDefaultTrack();
    model.appendDefaultTrack();
    model.videoTracks[2].hidden = true;
    Clip a = ModelBuilders::clip(1, 0.0, 4.0);
    Clip b = ModelBuilders::clip(2, 4.0, 4.0);
    // Only the type is set, on both sides of the cut; the 1 s length is the transition's default.
    // It is centred on the cut at 4, so both clips are wanted over [3.5, 4.5).
    a.outTransition.type = 1;
    b.inTransition.type = 1;
    model.clips = others;
    // The pair goes in after the first of `others`, which must therefore not be empty. With 3, 4,
    // 5 the model order becomes 3, 1, 2, 4, 5, so neither ids nor tracks are in sequence.
    model.clips.insert(model.clips.begin() + 1, {a, b});
    return model;
}

} // namespace

// Qt Test runs each `_data` slot first, then its partner once per row; QFETCH looks columns up by
// name and type, so both slots must change together.
class ClipTimingTest : public QObject
{
    Q_OBJECT

private slots:
    // Without optical flow the expected value is in-point + (at - start) * speed: at double speed,
    // 3 + 1.5 * 2 = 6.
    void sourceTimes_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<bool>("opticalFlow");
        QTest::addColumn<bool>("still");
        QTest::addColumn<double>("at");
        QTest::addColumn<double>("expected");
        // The clip starts at 10, lasts 4 s, in-point 3.
        QTest::newRow("normal") << 1.0 << false << false << 11.5 << 4.5;
        QTest::newRow("double speed") << 2.0 << false << false << 11.5 << 6.0;
        QTest::newRow("reversed runs back from the in-point") << -1.0 << false << false << 11.0 << 2.0;
        // 3 - 3.9 would be -0.9, so the result is held at 0.
        QTest::newRow("never before 0") << -1.0 << false << false << 13.9 << 0.0;
        // Taken literally this speed would give 3.00005; as 1 it gives 3 + 1 = 4.
        QTest::newRow("near-zero speed counts as 1") << 0.00005 << false << false << 11.0 << 4.0;
        QTest::newRow("before the start (incoming transition)") << 1.0 << false << false << 9.5 << 2.5;
        // The in-point 3 is not added, as 0 in the render is the clip's own start: 2 s * 0.5 = 1.
        QTest::newRow("optical flow starts at the in-point") << 0.5 << true << false << 12.0 << 1.0;
        // The sign of the speed is dropped, so a reversed render is also read forwards: 2 * 0.5 =
        // 1.
        QTest::newRow("reversed optical flow") << -0.5 << true << false << 12.0 << 1.0;
        QTest::newRow("still image") << 1.0 << false << true << 12.0 << 0.0;
    }
    void sourceTimes()
    {
        QFETCH(double, speed);
        QFETCH(bool, opticalFlow);
        QFETCH(bool, still);
        QFETCH(double, at);
        QFETCH(double, expected);
        TimelineModel model;
        const int medium = model.addMedia(QStringLiteral("/a.mp4"), 20.0);
        // Must be set before the timing is made, which takes `still` from the medium.
        model.mediaById(medium)->isImage = still;
        Clip clip = ModelBuilders::clip(1, 10.0, 4.0);
        clip.mediaId = medium;
        clip.sourceIn = 3.0;
        clip.speed = speed;
        const ClipTiming timing = ClipTiming::of(model, clip, opticalFlow);
        QCOMPARE(timing.still, still);
        // An absolute tolerance, because QCOMPARE's relative one is of no use where 0 is expected.
        QVERIFY2(qAbs(timing.sourceTime(clip, at) - expected) < 1e-9, qPrintable(QString::number(timing.sourceTime(clip, at))));
    }

    void keysAndRates_data()
    {
        QTest::addColumn<bool>("mediumExists");
        QTest::addColumn<double>("mediumFps");
        QTest::addColumn<bool>("opticalFlow");
        QTest::addColumn<double>("speed");
        QTest::addColumn<int>("keyOffset"); // from the media id
        QTest::addColumn<double>("fps");
        QTest::addColumn<bool>("knownRate");
        QTest::newRow("medium's rate") << true << 25.0 << false << 1.0 << 0 << 25.0 << true;
        QTest::newRow("no rate: 30") << true << 0.0 << false << 1.0 << 0 << 30.0 << false;
        // The 25 is never stored, since no medium is added; the key is still the clip's media id.
        QTest::newRow("no medium: 30") << false << 25.0 << false << 1.0 << 0 << 30.0 << false;
        // 24 / 0.5 = 48. The key offset keeps the render's frames apart from those of the medium
        // itself.
        QTest::newRow("optical flow: project rate over speed") << true << 25.0 << true << 0.5 << 1000000 << 48.0 << true;
        QTest::newRow("optical flow reversed") << true << 25.0 << true << -0.25 << 1000000 << 96.0 << true;
    }
    void keysAndRates()
    {
        QFETCH(bool, mediumExists);
        QFETCH(double, mediumFps);
        QFETCH(bool, opticalFlow);
        QFETCH(double, speed);
        QFETCH(int, keyOffset);
        QFETCH(double, fps);
        QFETCH(bool, knownRate);
        TimelineModel model;
        // Differs from the medium's 25 and the fallback 30, so a rate from the wrong place shows.
        model.settings.fps = 24.0;
        // An id the model does not hold, kept when the row adds no medium.
        int medium = 7;
        if (mediumExists) {
            medium = model.addMedia(QStringLiteral("/a.mp4"), 20.0);
            model.mediaById(medium)->fps = mediumFps;
        }
        Clip clip = ModelBuilders::clip(1, 0.0, 4.0);
        clip.mediaId = medium;
        clip.speed = speed;
        const ClipTiming timing = ClipTiming::of(model, clip, opticalFlow);
        QCOMPARE(timing.cacheKey, medium + keyOffset);
        QCOMPARE(timing.fps, fps);
        QCOMPARE(timing.knownRate, knownRate);
        QCOMPARE(timing.opticalFlow, opticalFlow);
    }

    void wantedClips_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<QList<int>>("ids");
        // Track 0: 1 [0, 4) crossfading (1 s) into 2 [4, 8); track 1: 3 [3, 6);
        // track 2 (hidden): 4 [0, 8); an audio clip 5 [0, 8).
        QTest::newRow("before the transition") << 3.4 << QList<int>{1, 3};
        QTest::newRow("incoming half early") << 3.5 << QList<int>{1, 2, 3};
        QTest::newRow("outgoing half late") << 4.49 << QList<int>{1, 2, 3};
        // The outgoing half ends at 4 + 0.5, exclusive, so clip 1 is gone exactly here.
        QTest::newRow("after the transition") << 4.5 << QList<int>{2, 3};
        QTest::newRow("end is exclusive") << 8.0 << QList<int>{};
    }
    void wantedClips()
    {
        QFETCH(double, time);
        QFETCH(QList<int>, ids);
        // Listed out of track order: the result is in track order, then model order.
        const TimelineModel model = transitionModel({ModelBuilders::clip(3, 3.0, 3.0, 1), ModelBuilders::clip(4, 0.0, 8.0, 2),
                                                     ModelBuilders::clip(5, 0.0, 8.0, 0, 1)});
        QList<int> got;
        for (const Clip *clip : PlaybackClips::wantedVideoClips(model, time))
            got << clip->id;
        QCOMPARE(got, ids);
        // The bound only has to part the rows: up to 4.5 a clip is there, at 8.0 none is. It is
        // not where the clips end, as clip 2 runs to 8.
        QCOMPARE(PlaybackClips::anyVideoClipAt(model, time), time < 6.0);
    }

    void upcomingClips_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<QList<int>>("ids");
        // Track 0: 1 [0, 4) crossfading (1 s) into 2 [4, 8), which enters at
        // 3.5; track 1: 3 [3, 6); hidden track 2: 4 [5, 8). Horizon 1 s.
        QTest::newRow("nothing within a second") << 1.0 << QList<int>{};
        // The horizon reaches 3.2: past clip 3's start at 3, short of clip 2's entry at 3.5.
        QTest::newRow("the clip on track 1") << 2.2 << QList<int>{3};
        // The horizon reaches 3.6. Clip 3 comes first although its track is the higher one, so
        // this list is not in track order, unlike that of wantedVideoClips.
        QTest::newRow("both") << 2.6 << QList<int>{3, 2};
        // Clip 3 enters exactly now and is already left out; the clip must enter later than the
        // given time.
        QTest::newRow("entered clips are not coming") << 3.0 << QList<int>{2};
        QTest::newRow("the transition's early half counts") << 3.5 << QList<int>{};
    }
    void upcomingClips()
    {
        QFETCH(double, time);
        QFETCH(QList<int>, ids);
        const TimelineModel model = transitionModel({ModelBuilders::clip(3, 3.0, 3.0, 1), ModelBuilders::clip(4, 5.0, 3.0, 2)});
        QList<int> got;
        for (const Clip *clip : PlaybackClips::upcomingVideoClips(model, time, 1.0))
            got << clip->id;
        QCOMPARE(got, ids);
        // Half the transition before the cut: 4 - 0.5. Clip 1 has no incoming transition, so it
        // enters at its start.
        QCOMPARE(PlaybackClips::entryTime(model, *model.clipById(2)), 3.5);
        QCOMPARE(PlaybackClips::entryTime(model, *model.clipById(1)), 0.0);
    }
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(ClipTimingTest)
#include "tst_ClipTiming.moc"
