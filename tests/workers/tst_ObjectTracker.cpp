// The object tracker on a generated clip of a textured square moving at a
// known speed: samples that follow it forwards and backwards from the drawn
// frame, on any canvas, the same results whatever the backward chunk size,
// a bounded memory over a long range, memory reused from frame to frame, its
// failures and its stop.

#include "tests/support/FixtureMedia.h"
#include "tests/support/MovingSquare.h"
#include "tests/support/StalledMedium.h"
#include "tests/workers/PeakMemory.h"
#include "workers/ObjectTracker.h"
#include "workers/TrackingSeries.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <future>

#include <sys/resource.h>

using TrackingSeries::Series;

namespace {

// The square's centre at source time t, on a canvas where the picture lies at `picture`.
QPointF onCanvas(QPointF source, const QRectF &picture)
{
    const double k = picture.width() / 640.0;
    return picture.topLeft() + source * k;
}

// A horizontal line across the square's centre at `refTime`, 80 source pixels long.
TrackingJob squareJob(const QRectF &picture, double start, double end, double refTime)
{
    TrackingJob job;
    job.clipId = 7;
    job.mediaPath = FixtureMedia::path(QStringLiteral("tr_square.mp4"));
    job.start = start;
    job.end = end;
    job.refTime = refTime;
    const QPointF c = MovingSquare::centre(refTime);
    job.line = QLineF(onCanvas(c - QPointF(40, 0), picture), onCanvas(c + QPointF(40, 0), picture));
    job.canvasPicture = picture;
    job.mediaSize = QSize(640, 360);
    job.generation = 3;
    return job;
}

} // namespace

Q_DECLARE_METATYPE(Series)

class tst_ObjectTracker : public QObject
{
    Q_OBJECT

private slots:
    void trackingRect_data();
    void trackingRect();
    void smoothSeries_data();
    void smoothSeries();
    void simplifyPolyline_data();
    void simplifyPolyline();
    void analysisPicture_data();
    void analysisPicture();
    void followsTheSquare_data();
    void followsTheSquare();
    void backwardChunksGiveTheAllInMemoryResult();
    void failures_data();
    void failures();
    void smallClippedBoxIsValid();
    void threadDeliversWithItsGeneration();
    void stopEndsTheJobWithoutResult();
    void stopEndsAStalledRead();
    void memoryStaysBoundedOverTwoMinutes();
    void framesReuseTheirMemory();
};

void tst_ObjectTracker::trackingRect_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QRect>("box");
    QTest::newRow("inside") << QPointF(100.7, 200.2) << QRect(68, 168, 64, 64);
    QTest::newRow("truncated towards zero") << QPointF(31.5, 40) << QRect(0, 8, 64, 64); // int(-0.5) is 0
    QTest::newRow("clipped right") << QPointF(850, 470) << QRect(818, 438, 36, 42);
    QTest::newRow("outside") << QPointF(-40, 100) << QRect(0, 0, 0, 0);
    QTest::newRow("far below") << QPointF(100, 600) << QRect(0, 0, 0, 0);
}

void tst_ObjectTracker::trackingRect()
{
    QFETCH(QPointF, point);
    QFETCH(QRect, box);
    QCOMPARE(TrackingSeries::makeTrackingRect(point, 854, 480), box);
}

void tst_ObjectTracker::smoothSeries_data()
{
    QTest::addColumn<Series>("in");
    QTest::addColumn<int>("radius");
    QTest::addColumn<Series>("out");
    QTest::newRow("ends clipped") << Series{{0, 0}, {1, 3}, {2, 6}} << 1 << Series{{0, 1.5}, {1, 3}, {2, 4.5}};
    QTest::newRow("radius 5 on a step")
        << Series{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 12}}
        << 5 << Series{{0, 0}, {1, 12.0 / 7}, {2, 12.0 / 7}, {3, 12.0 / 7}, {4, 12.0 / 7}, {5, 12.0 / 7}, {6, 2}};
    QTest::newRow("empty") << Series{} << 5 << Series{};
}

void tst_ObjectTracker::smoothSeries()
{
    QFETCH(Series, in);
    QFETCH(int, radius);
    QFETCH(Series, out);
    const Series got = TrackingSeries::smoothSeries(in, radius);
    QCOMPARE(got.size(), out.size());
    for (size_t i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].first, out[i].first);
        QVERIFY2(std::abs(got[i].second - out[i].second) < 1e-12, qPrintable(QString::number(i)));
    }
}

void tst_ObjectTracker::simplifyPolyline_data()
{
    QTest::addColumn<Series>("in");
    QTest::addColumn<double>("epsilon");
    QTest::addColumn<Series>("out");
    QTest::newRow("single point") << Series{{1, 2}} << 1.0 << Series{{1, 2}};
    QTest::newRow("straight line") << Series{{0, 0}, {1, 1}, {2, 2}, {3, 3}} << 0.01 << Series{{0, 0}, {3, 3}};
    // (1, 0) lies 0.93 from the chord (0, 0) to (2, 5).
    QTest::newRow("a peak is kept, its shoulders not") << Series{{0, 0}, {1, 0}, {2, 5}, {3, 0}, {4, 0}} << 1.0
                                                       << Series{{0, 0}, {2, 5}, {4, 0}};
    QTest::newRow("a smaller epsilon keeps the shoulders") << Series{{0, 0}, {1, 0}, {2, 5}, {3, 0}, {4, 0}} << 0.9
                                                           << Series{{0, 0}, {1, 0}, {2, 5}, {3, 0}, {4, 0}};
    QTest::newRow("small wobble dropped") << Series{{0, 0}, {1, 0.5}, {2, 0}} << 1.0 << Series{{0, 0}, {2, 0}};
    // Two equal distances: the earlier point splits (the later would keep (2, 2) instead).
    QTest::newRow("tie takes the earlier") << Series{{0, 0}, {1, 2}, {2, 2}, {3, 0}} << 1.5
                                           << Series{{0, 0}, {1, 2}, {3, 0}};
    QTest::newRow("zero-length chord") << Series{{0, 0}, {0, 3}, {0, 0}} << 1.0
                                       << Series{{0, 0}, {0, 3}, {0, 0}};
}

void tst_ObjectTracker::simplifyPolyline()
{
    QFETCH(Series, in);
    QFETCH(double, epsilon);
    QFETCH(Series, out);
    QCOMPARE(TrackingSeries::simplifyPolyline(epsilon, in), out);
}

void tst_ObjectTracker::analysisPicture_data()
{
    QTest::addColumn<QSize>("media");
    QTest::addColumn<QRectF>("picture");
    QTest::newRow("16:9") << QSize(640, 360) << QRectF(0, 0, 854, 480);
    QTest::newRow("4:3") << QSize(320, 240) << QRectF(107, 0, 640, 480);
    QTest::newRow("portrait") << QSize(360, 640) << QRectF(292, 0, 270, 480);
    QTest::newRow("unknown") << QSize() << QRectF(0, 0, 854, 480);
}

void tst_ObjectTracker::analysisPicture()
{
    QFETCH(QSize, media);
    QFETCH(QRectF, picture);
    QCOMPARE(ObjectTracker::analysisPicture(media), picture);
}

void tst_ObjectTracker::followsTheSquare_data()
{
    QTest::addColumn<QRectF>("picture");
    QTest::newRow("1920x1080 canvas") << QRectF(0, 0, 1920, 1080);
    QTest::newRow("1280x720 canvas") << QRectF(0, 0, 1280, 720);
    // A portrait canvas shows the 16:9 picture as a band across its middle.
    QTest::newRow("1080x1920 canvas") << QRectF(0, 960 - 303.75, 1080, 607.5);
}

void tst_ObjectTracker::followsTheSquare()
{
    QFETCH(QRectF, picture);
    const double refTime = 1.5;
    const TrackingJob job = squareJob(picture, 1.0, 2.0, refTime);
    ObjectTracker tracker;
    QSignalSpy progress(&tracker, &ObjectTracker::progressUpdated);
    TrackingResults results;
    QString error;
    QCOMPARE(tracker.track(job, results, error), ObjectTracker::Outcome::Finished);
    QVERIFY(error.isEmpty());
    QVERIFY(results.size() >= 2);
    QCOMPARE(results.firstKey(), 1.0);
    QVERIFY(std::abs(results.lastKey() - 2.0) < 1e-9);
    QCOMPARE(progress.last().at(0).toInt(), 100);

    const double k = picture.width() / 640.0;
    const QPointF mid0 = job.line.center();
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        const QPointF expected = onCanvas(MovingSquare::smoothedCentre(it.key(), job.start, job.end), picture);
        const QPointF tracked = mid0 + QPointF(it.value().x, it.value().y);
        // Within a source pixel and a half of the smoothed motion.
        QVERIFY2(QLineF(tracked, expected).length() < 1.5 * k,
                 qPrintable(QStringLiteral("t %1: (%2, %3) against (%4, %5)")
                                .arg(it.key())
                                .arg(tracked.x())
                                .arg(tracked.y())
                                .arg(expected.x())
                                .arg(expected.y())));
        QVERIFY(std::abs(it.value().rotation) < 2.0);
        QVERIFY(std::abs(it.value().scale - 1.0) < 0.05);
    }
}

void tst_ObjectTracker::backwardChunksGiveTheAllInMemoryResult()
{
    TrackingJob job = squareJob(QRectF(0, 0, 1920, 1080), 1.0, 2.0, 1.6);
    ObjectTracker tracker;
    TrackingResults allInMemory, chunked;
    QString error;
    job.backwardChunk = 1000;
    QCOMPARE(tracker.track(job, allInMemory, error), ObjectTracker::Outcome::Finished);
    QCOMPARE(tracker.peakHeldFrames(), 19); // the 18 frames before the reference and it
    job.backwardChunk = 7;
    QCOMPARE(tracker.track(job, chunked, error), ObjectTracker::Outcome::Finished);
    QCOMPARE(tracker.peakHeldFrames(), 8);
    QCOMPARE(chunked, allInMemory);
}

void tst_ObjectTracker::failures_data()
{
    QTest::addColumn<QString>("media");
    QTest::addColumn<QLineF>("line");
    QTest::addColumn<QString>("message");
    QTest::newRow("short line") << "tr_square.mp4" << QLineF(100, 100, 103, 103)
                                << "A valid tracking line is required.";
    QTest::newRow("missing media") << "no_such_file.mp4" << QLineF(100, 100, 300, 100)
                                   << "Failed to open media for tracking.";
    // A box with nothing inside the frame: OpenCV would throw.
    QTest::newRow("point off the picture") << "tr_square.mp4" << QLineF(-200, 500, 300, 500)
                                           << "The tracking line must lie on the picture.";
}

void tst_ObjectTracker::failures()
{
    QFETCH(QString, media);
    QFETCH(QLineF, line);
    QFETCH(QString, message);
    TrackingJob job = squareJob(QRectF(0, 0, 1920, 1080), 0.0, 1.0, 0.5);
    job.mediaPath = FixtureMedia::path(media);
    job.line = line;
    ObjectTracker tracker;
    QSignalSpy finished(&tracker, &ObjectTracker::trackingFinished);
    QSignalSpy failed(&tracker, &ObjectTracker::trackingError);
    tracker.setJob(job);
    tracker.startJob();
    QVERIFY(tracker.wait(30000));
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 0);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), message);
    QCOMPARE(failed.at(0).at(1).toInt(), 3);
}

void tst_ObjectTracker::smallClippedBoxIsValid()
{
    // The left end lies 4 canvas pixels inside the left edge: its box is 33
    // analysis pixels wide.
    TrackingJob job = squareJob(QRectF(0, 0, 1920, 1080), 0.0, 0.3, 0.0);
    job.line = QLineF(4, 500, 500, 500);
    ObjectTracker tracker;
    TrackingResults results;
    QString error;
    QCOMPARE(tracker.track(job, results, error), ObjectTracker::Outcome::Finished);
    QVERIFY(!results.isEmpty());
}

void tst_ObjectTracker::threadDeliversWithItsGeneration()
{
    const TrackingJob job = squareJob(QRectF(0, 0, 1920, 1080), 0.0, 0.5, 0.2);
    ObjectTracker tracker;
    QSignalSpy finished(&tracker, &ObjectTracker::trackingFinished);
    tracker.setJob(job);
    tracker.startJob();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QCOMPARE(finished.at(0).at(0).toInt(), 7);
    QCOMPARE(finished.at(0).at(1).toPointF(), job.line.center());
    QVERIFY(!finished.at(0).at(2).value<TrackingResults>().isEmpty());
    QCOMPARE(finished.at(0).at(3).toInt(), 3);
    // The same object runs the next job.
    QVERIFY(tracker.wait(5000));
    tracker.setJob(job);
    tracker.startJob();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);
}

void tst_ObjectTracker::stopEndsTheJobWithoutResult()
{
    TrackingJob job = squareJob(QRectF(0, 0, 1920, 1080), 0.0, 3.9, 2.0);
    job.mediaPath = FixtureMedia::path(QStringLiteral("tr_long_2min.mp4"));
    job.end = 119.0;
    job.mediaSize = QSize(160, 90);
    job.line = QLineF(700, 540, 900, 540);
    ObjectTracker tracker;
    QSignalSpy progress(&tracker, &ObjectTracker::progressUpdated);
    QSignalSpy finished(&tracker, &ObjectTracker::trackingFinished);
    QSignalSpy failed(&tracker, &ObjectTracker::trackingError);
    tracker.setJob(job);
    tracker.startJob();
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 30000);
    tracker.stopJob();
    QVERIFY(tracker.isFinished());
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 0);
    QCOMPARE(failed.size(), 0);
    QVERIFY(progress.last().at(0).toInt() < 100);
    // A stopped tracker takes the next job.
    job.end = 0.3;
    tracker.setJob(job);
    tracker.startJob();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
}

// A medium that stops answering after its first 64 KB, before the frame the
// line was drawn on: the stop ends the read under way, and the job ends
// without a result or an error.
void tst_ObjectTracker::stopEndsAStalledRead()
{
    StalledMedium medium(QStringLiteral("stalled.mpg"), FixtureMedia::path(QStringLiteral("counter_mpeg2_mp2.mpg")));
    QVERIFY(medium.isValid());
    TrackingJob job = squareJob(QRectF(0, 0, 1920, 1080), 0.0, 2.9, 2.5);
    job.mediaPath = medium.path();
    ObjectTracker tracker;
    QSignalSpy finished(&tracker, &ObjectTracker::trackingFinished);
    QSignalSpy failed(&tracker, &ObjectTracker::trackingError);
    tracker.setJob(job);
    tracker.startJob();
    QTRY_VERIFY_WITH_TIMEOUT(medium.stalled(), 30000);
    auto stopping = std::async(std::launch::async, [&] { tracker.stopJob(); });
    QCOMPARE(stopping.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    QVERIFY(tracker.isFinished());
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 0);
    QCOMPARE(failed.size(), 0);
}

void tst_ObjectTracker::memoryStaysBoundedOverTwoMinutes()
{
    // Backwards from the end of a 2-minute clip: holding every frame of the
    // range would take 3600 x 1.2 MB. The job is stopped once 5 % of it
    // (180 frames, over 200 MB if kept) is tracked.
    TrackingJob job;
    job.clipId = 1;
    job.mediaPath = FixtureMedia::path(QStringLiteral("tr_long_2min.mp4"));
    job.start = 0.0;
    job.end = 119.9;
    job.refTime = 119.9;
    job.canvasPicture = QRectF(0, 0, 1920, 1080);
    job.mediaSize = QSize(160, 90);
    job.line = QLineF(660, 540, 1260, 540);
    ObjectTracker tracker;
    QSignalSpy progress(&tracker, &ObjectTracker::progressUpdated);
    if (!PeakMemory::reset())
        QSKIP("the peak resident size cannot be reset here");
    const long long before = PeakMemory::peakBytes();
    tracker.setJob(job);
    tracker.startJob();
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toInt() >= 5, 120000);
    tracker.stopJob();
    const long long growth = PeakMemory::peakBytes() - before;
    QVERIFY2(growth < 120LL * 1024 * 1024, qPrintable(QString::number(growth)));
    QCOMPARE(tracker.peakHeldFrames(), job.backwardChunk + 1);
}

// A picture made and let go for each analysis frame makes the C library hand
// memory back to the system between the tracker's updates, which then fault
// every page of their working memory in again: tracking took half as long
// again as its parts. Frames reuse their pictures instead.
void tst_ObjectTracker::framesReuseTheirMemory()
{
    const TrackingJob job = squareJob(QRectF(0, 0, 1920, 1080), 0.0, 3.9, 0.0);
    ObjectTracker tracker;
    const auto minorFaults = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    };
    TrackingResults results;
    QString error;
    // The first job also sets up the decoder's and the library's threads.
    QCOMPARE(tracker.track(job, results, error), ObjectTracker::Outcome::Finished);
    const long before = minorFaults();
    QCOMPARE(tracker.track(job, results, error), ObjectTracker::Outcome::Finished);
    // An 854x480 picture is 300 pages; the tracker's updates need far fewer.
    const double perFrame = double(minorFaults() - before) / 118.0;
    QVERIFY2(perFrame < 100, qPrintable(QStringLiteral("%1 page faults per frame").arg(perFrame)));
}

QTEST_GUILESS_MAIN(tst_ObjectTracker)
#include "tst_ObjectTracker.moc"
