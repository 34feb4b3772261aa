// Which frame of a film is shown at a time: the rule every road shares, over
// frames at a steady rate, off the timeline's grid, around the pause of a
// screen recording, with times that come too close, equal or swapped; and
// the rate it takes from a stream.

#include "engine/decoding/FrameTiming.h"
#include "engine/ffmpeg/FfmpegHandles.h"
#include "tests/support/FixtureMedia.h"

#include <QTest>

extern "C" {
#include <libavformat/avformat.h>
}

#include <limits>

namespace {

constexpr double unknown = std::numeric_limits<double>::quiet_NaN();
constexpr double none = std::numeric_limits<double>::infinity();

} // namespace

class tst_FrameTiming : public QObject
{
    Q_OBJECT

private slots:
    void shows_data();
    void shows();
    void everyFrameOfARunIsShown_data();
    void everyFrameOfARunIsShown();
    void rateOfAStream_data();
    void rateOfAStream();
};

void tst_FrameTiming::shows_data()
{
    QTest::addColumn<double>("previous"); // the frame before's time
    QTest::addColumn<double>("pts");
    QTest::addColumn<double>("next");     // the frame after's time
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("rate");     // the stream's (FrameTiming::rateOf)
    QTest::addColumn<bool>("shows");

    const double ntsc = 30000.0 / 1001.0;
    QTest::newRow("29.97 fps on a 30 fps grid: the nearer frame")
        << 31 / ntsc << 32 / ntsc << 33 / ntsc << 32 / 30.0 << ntsc << true;
    QTest::newRow("29.97 fps on a 30 fps grid: the farther one gives way")
        << 30 / ntsc << 31 / ntsc << 32 / ntsc << 32 / 30.0 << ntsc << false;
    QTest::newRow("a frame's own time") << 0.96 << 1.0 << 1.04 << 1.0 << 25.0 << true;
    QTest::newRow("just before the next frame's time: the next") << 0.96 << 1.0 << 1.04 << 1.03 << 25.0 << false;

    // Frames 58 and 59 at 30 fps, then none until frame 60 at 62 s.
    const double last = 59 / 30.0;
    QTest::newRow("a pause: its last frame until just before the next")
        << 58 / 30.0 << last << 62.0 << 61.85 << 30.0 << true;
    QTest::newRow("a pause: its last frame, a moment before the next")
        << 58 / 30.0 << last << 62.0 << 61.98 << 30.0 << true;
    QTest::newRow("a pause: the next frame not yet") << last << 62.0 << 62.0 + 1 / 30.0 << 61.85 << 30.0 << false;
    QTest::newRow("a pause: the next frame at most half a frame early")
        << last << 62.0 << 62.0 + 1 / 30.0 << 61.99 << 30.0 << true;

    // Times that come closer than the stream's rate: the lead is a share of
    // their own interval.
    QTest::newRow("a frame soon followed: shown until a share of their interval before the next")
        << 0.9 << 1.0 << 1.01 << 1.004 << 30.0 << true;
    QTest::newRow("the frame soon after it: not before that share") << 1.0 << 1.01 << 1.1 << 1.004 << 30.0 << false;
    QTest::newRow("the frame soon after it: from that share on") << 1.0 << 1.01 << 1.1 << 1.006 << 30.0 << true;

    // Equal times: the first is shown in its lead, the second from their time.
    QTest::newRow("equal times: the first in its lead") << 1.0 << 1.1 << 1.1 << 1.09 << 30.0 << true;
    QTest::newRow("equal times: the second from their time") << 1.1 << 1.1 << 1.2 << 1.1 << 30.0 << true;
    QTest::newRow("equal times: the first gives way at their time") << 1.0 << 1.1 << 1.1 << 1.1 << 30.0 << false;
    // Swapped times (1.1 before 1.05): the first up to its time, the second
    // after it.
    QTest::newRow("swapped times: the first in its turn") << 1.0 << 1.1 << 1.05 << 1.09 << 30.0 << true;
    QTest::newRow("swapped times: the second not before the first's time") << 1.1 << 1.05 << 1.2 << 1.09 << 30.0
                                                                           << false;
    QTest::newRow("swapped times: the second after the first") << 1.1 << 1.05 << 1.2 << 1.12 << 30.0 << true;

    QTest::newRow("the frame before not known: half a frame early")
        << unknown << 1.0 << 1.04 << 0.985 << 25.0 << true;
    QTest::newRow("the frame after not known: a frame interval") << 0.96 << 1.0 << unknown << 1.02 << 25.0 << true;
    QTest::newRow("the film's first frame: every time before it")
        << -none << 0.5 << 0.54 << 0.0 << 25.0 << true;
    QTest::newRow("the film's last frame: to the end") << 0.96 << 1.0 << none << 100.0 << 25.0 << true;
}

void tst_FrameTiming::shows()
{
    QFETCH(double, previous);
    QFETCH(double, pts);
    QFETCH(double, next);
    QFETCH(double, time);
    QFETCH(double, rate);
    QFETCH(bool, shows);
    QCOMPARE(FrameTiming::shows(previous, pts, next, time, rate), shows);
    QVERIFY(FrameTiming::lead(previous, pts, rate) <= FrameTiming::lead(rate));
}

void tst_FrameTiming::everyFrameOfARunIsShown_data()
{
    QTest::addColumn<QList<double>>("times"); // in decoding order
    QTest::addColumn<double>("rate");
    QTest::newRow("30 fps") << QList<double>{0.0, 1 / 30.0, 2 / 30.0, 3 / 30.0} << 30.0;
    QTest::newRow("a pause") << QList<double>{1.9, 59 / 30.0, 62.0, 62.0 + 1 / 30.0} << 30.0;
    QTest::newRow("a pause, at the average rate") << QList<double>{1.9, 59 / 30.0, 62.0, 62.0 + 1 / 30.0} << 1.875;
    QTest::newRow("uneven") << QList<double>{1.0, 1.001, 1.05, 1.051, 1.052, 1.2} << 30.0;
    QTest::newRow("equal") << QList<double>{1.0, 1.1, 1.1, 1.2} << 30.0;
    QTest::newRow("swapped") << QList<double>{1.0, 1.1, 1.05, 1.2} << 30.0;
}

// Between the first frame's time and the last one's, every frame has a turn
// of its own, the turns follow one another without a gap, and none begins
// more than its lead before its time.
void tst_FrameTiming::everyFrameOfARunIsShown()
{
    QFETCH(QList<double>, times);
    QFETCH(double, rate);
    for (qsizetype i = 1; i + 1 < times.size(); ++i) {
        const double begins = FrameTiming::turnStart(times[i - 1], times[i], rate);
        const double ends = FrameTiming::turnEnd(times[i], times[i + 1], rate);
        QVERIFY2(begins < ends, qPrintable(QStringLiteral("the frame at %1 is hidden").arg(times[i])));
        QCOMPARE(begins, FrameTiming::turnEnd(times[i - 1], times[i], rate));
        QVERIFY(begins >= times[i] - FrameTiming::lead(rate));
        QVERIFY(FrameTiming::shows(times[i - 1], times[i], times[i + 1], begins, rate));
        QVERIFY(!FrameTiming::shows(times[i - 1], times[i], times[i + 1], ends, rate));
    }
}

void tst_FrameTiming::rateOfAStream_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("rate");
    QTest::newRow("30 fps") << QStringLiteral("counter_h264_aac.mp4") << 30.0;
    QTest::newRow("29.97 fps") << QStringLiteral("tm_ntsc_mpeg2.mpg") << 30000.0 / 1001.0;
    // 1.875 fps on average: the rate its frames come at.
    QTest::newRow("a recording that paused") << QStringLiteral("tm_sparse_screen.mp4") << 30.0;
    QTest::newRow("a GIF: its average") << QStringLiteral("animated.gif") << 10.0;
}

void tst_FrameTiming::rateOfAStream()
{
    QFETCH(QString, file);
    QFETCH(double, rate);
    const ff::FormatContext format = ff::openInput(FixtureMedia::path(file));
    QVERIFY(format);
    const int stream = ff::findVideoStream(format.get());
    QVERIFY(stream >= 0);
    QVERIFY(qAbs(FrameTiming::rateOf(format->streams[stream]) - rate) < 0.001);
}

QTEST_GUILESS_MAIN(tst_FrameTiming)
#include "tst_FrameTiming.moc"
