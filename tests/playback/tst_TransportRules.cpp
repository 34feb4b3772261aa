// Where seeks, steps and keyframe jumps land, and the time label.

#include "playback/TransportRules.h"
#include "model/TimelineModel.h"
#include "tests/support/ModelBuilders.h"

#include <QTest>

// Table-driven checks: each _data slot fills the rows that QTest feeds one at a time to the slot
// of the same name. Wherever a rule takes a duration the tests pass 10.0, so the limits in the
// rows follow from that number.
class TransportRulesTest : public QObject
{
    Q_OBJECT

private slots:
    // The allowed range runs from 0 to one second past the end: with a duration of 10, 20.0 is cut
    // to 11.0 while 11.0 itself passes unchanged.
    void clampSeek_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<double>("expected");
        QTest::newRow("before the start") << -5.0 << 0.0;
        QTest::newRow("inside") << 3.25 << 3.25;
        QTest::newRow("one second after the end") << 11.0 << 11.0;
        QTest::newRow("far after the end") << 20.0 << 11.0;
    }
    void clampSeek()
    {
        QFETCH(double, time);
        QFETCH(double, expected);
        QCOMPARE(TransportRules::clampSeek(time, 10.0), expected);
    }

    void steps_data()
    {
        QTest::addColumn<double>("playhead");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("arrow");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<double>("fps");
        QTest::addColumn<double>("expected");
        // The playhead is rounded to the nearest frame before the step: 1.02 x 30 = 30.6 becomes
        // frame 31, and one further is 32. Adding 1/30 to 1.02 would land between frames.
        QTest::newRow("next frame off the grid") << 1.02 << 1 << false << false << 30.0 << 32 / 30.0;
        QTest::newRow("previous frame") << 1.0 << -1 << false << false << 30.0 << 29 / 30.0;
        QTest::newRow("previous frame at 0 stays") << 0.0 << -1 << false << false << 30.0 << 0.0;
        QTest::newRow("next frame stops at duration + 1") << 11.0 << 1 << false << false << 30.0 << 11.0;
        QTest::newRow("rate below 1 steps at 30") << 1.0 << 1 << false << false << 0.5 << 31 / 30.0;
        QTest::newRow("arrow right") << 2.0 << 1 << true << false << 25.0 << 2.04;
        // Held keys step further, and by different amounts: 2 / 25 = 0.08 s to the right, 4 / 25 =
        // 0.16 s to the left.
        QTest::newRow("held right: 2 frames") << 2.0 << 1 << true << true << 25.0 << 2.08;
        QTest::newRow("held left: 4 frames") << 2.0 << -1 << true << true << 25.0 << 1.84;
        QTest::newRow("arrow left") << 2.0 << -1 << true << false << 25.0 << 1.96;
    }
    void steps()
    {
        QFETCH(double, playhead);
        QFETCH(int, direction);
        QFETCH(bool, arrow);
        QFETCH(bool, repeat);
        QFETCH(double, fps);
        QFETCH(double, expected);
        // frameStep takes no repeat flag, so that column matters in the arrow rows alone.
        const double got = arrow ? TransportRules::arrowStep(playhead, direction, repeat, fps, 10.0)
                                 : TransportRules::frameStep(playhead, direction, fps, 10.0);
        // Times such as 32 / 30.0 have no exact binary form, hence a tolerance instead of an exact
        // comparison.
        QVERIFY2(qAbs(got - expected) < 1e-9, qPrintable(QString::number(got, 'f', 6)));
    }

    void rewind_data()
    {
        QTest::addColumn<double>("playhead");
        QTest::addColumn<bool>("rewinds");
        QTest::newRow("middle") << 5.0 << false;
        QTest::newRow("just before the margin") << 9.94 << false;
        // The margin's edge belongs to the rewinding side: 9.95 rewinds, 9.94 does not.
        QTest::newRow("within 0.05 of the end") << 9.95 << true;
        QTest::newRow("at the end") << 10.0 << true;
        QTest::newRow("after the end") << 10.7 << true;
    }
    void rewind()
    {
        QFETCH(double, playhead);
        QFETCH(bool, rewinds);
        QCOMPARE(TransportRules::rewindsBeforePlay(playhead, 10.0), rewinds);
    }

    void timecode_data()
    {
        QTest::addColumn<double>("playhead");
        QTest::addColumn<double>("fps");
        QTest::addColumn<QString>("text");
        // 75 whole seconds are 1 minute 15, and the remaining 0.48 s x 25 is frame 12.
        QTest::newRow("25 fps") << 75.48 << 25.0 << "01:15.12";
        QTest::newRow("zero") << 0.0 << 30.0 << "00:00.00";
        QTest::newRow("last frame of a second") << 59 / 30.0 << 30.0 << "00:01.29";
        // Minutes do not roll over into hours.
        QTest::newRow("an hour") << 3600.0 << 30.0 << "60:00.00";
        QTest::newRow("rate below 1 counts at 30") << 1.5 << 0.0 << "00:01.15";
        // Frames are counted at the true rate but grouped by the rounded one: 100 x 29.97 = 2997
        // frames = 99 x 30 + 27, so the label shows 99 seconds and frame 27.
        QTest::newRow("29.97 counts 30 frames a second") << 100.0 << 29.97 << "01:39.27";
    }
    void timecode()
    {
        QFETCH(double, playhead);
        QFETCH(double, fps);
        QFETCH(QString, text);
        QCOMPARE(TransportRules::timecode(playhead, fps), text);
    }

    void keyframeJump_data()
    {
        QTest::addColumn<double>("playhead");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<double>("expected"); // -1: none
        // Keys of the selected clip at timeline 2.0, 2.5005 and 4.0; the
        // unselected clip's key at 3.0 and a key of a property that is not
        // animated (3.5) do not count.
        QTest::newRow("next") << 1.0 << true << 2.0;
        QTest::newRow("a key 0.0005 s ahead is skipped") << 2.5 << true << 4.0;
        // The key under the playhead at 4.0 does not count as previous.
        QTest::newRow("previous") << 4.0 << false << 2.5005;
        QTest::newRow("none after the last") << 4.0 << true << -1.0;
        QTest::newRow("none before the first") << 2.0 << false << -1.0;
    }
    void keyframeJump()
    {
        QFETCH(double, playhead);
        QFETCH(bool, forward);
        QFETCH(double, expected);
        TimelineModel model;
        Clip a = ModelBuilders::clip(1, 1.0, 5.0);
        a.selected = true;
        a.opacity.animated = true;
        // Key times count from the clip's start at 1.0, so these lie at 2.0, 2.5005 and 4.0 on the
        // timeline.
        a.opacity.keyframes = {{1.0, 0.0}, {1.5005, 1.0}, {3.0, 1.0}};
        a.posX.keyframes = {{2.5, 10.0}}; // not animated
        Clip b = ModelBuilders::clip(2, 1.0, 5.0, 1);
        b.rotation.animated = true;
        b.rotation.keyframes = {{2.0, 45.0}};
        model.addClips({a, b});
        const std::optional<double> got = TransportRules::keyframeJump(model, playhead, forward);
        // A jump without a target must give an empty optional, not some time that stands for none.
        if (expected < 0) {
            QVERIFY(!got);
        } else {
            QVERIFY(got);
            QVERIFY2(qAbs(*got - expected) < 1e-9, qPrintable(QString::number(*got, 'f', 6)));
        }
    }
};

QTEST_GUILESS_MAIN(TransportRulesTest)
#include "tst_TransportRules.moc"
