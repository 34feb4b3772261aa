// The export's one exact frame rate: the fraction a typed rate means, the
// frame count of a length and the samples due by a frame.

#include "workers/ExportFrameRate.h"

#include <QTest>

class tst_ExportFrameRate : public QObject
{
    Q_OBJECT

private slots:
    void fromFps_data();
    void fromFps();
    void countsAndSamples_data();
    void countsAndSamples();
};

void tst_ExportFrameRate::fromFps_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("num");
    QTest::addColumn<int>("den");
    QTest::newRow("30") << 30.0 << 30 << 1;
    QTest::newRow("29.97") << 29.97 << 30000 << 1001;
    QTest::newRow("29.9705") << 29.9705 << 30000 << 1001;
    QTest::newRow("29.972 is its own") << 29.972 << 7493 << 250;
    QTest::newRow("23.976") << 23.976 << 24000 << 1001;
    QTest::newRow("59.94") << 59.94 << 60000 << 1001;
    QTest::newRow("12.5") << 12.5 << 25 << 2;
    QTest::newRow("below 1") << 0.4 << 30 << 1;
}

void tst_ExportFrameRate::fromFps()
{
    QFETCH(double, fps);
    QFETCH(int, num);
    QFETCH(int, den);
    const ExportFrameRate rate = ExportFrameRate::fromFps(fps);
    QCOMPARE(rate.num, num);
    QCOMPARE(rate.den, den);
}

void tst_ExportFrameRate::countsAndSamples_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<qint64>("samples"); // due by the end of the last frame
    QTest::newRow("10 s at 30") << 30.0 << 10.0 << qint64(300) << qint64(480000);
    QTest::newRow("10 s at 29.97") << 29.97 << 10.0 << qint64(300) << qint64(480480);
    QTest::newRow("1 h at 29.97") << 29.97 << 3600.0 << qint64(107893) << qint64(172801428);
    QTest::newRow("a hair past a frame") << 30.0 << 0.1001 << qint64(4) << qint64(6400);
}

void tst_ExportFrameRate::countsAndSamples()
{
    QFETCH(double, fps);
    QFETCH(double, seconds);
    QFETCH(qint64, frames);
    QFETCH(qint64, samples);
    const ExportFrameRate rate = ExportFrameRate::fromFps(fps);
    QCOMPARE(rate.frameCount(seconds), frames);
    QCOMPARE(rate.samplesBefore(frames, 48000), samples);
    // The last frame's time and the sound due by its start agree exactly.
    QCOMPARE(rate.samplesBefore(frames - 1, 48000), qint64(rate.frameTime(frames - 1) * 48000 + 1e-6));
}

QTEST_GUILESS_MAIN(tst_ExportFrameRate)
#include "tst_ExportFrameRate.moc"
