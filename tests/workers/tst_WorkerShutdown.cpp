#include "workers/AudioAnalyzer.h"
#include "workers/ProxyGenerator.h"
#include "workers/ThumbnailGenerator.h"
#include "workers/WaveformGenerator.h"

#include "tests/support/FixtureMedia.h"
#include "tests/workers/StreamFeeder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

// Destroying a worker in the middle of a job returns within a second. The
// long jobs read an endless stream through a pipe, so without a stop check
// they would run until the stream gives up (StreamFeeder::limitSeconds).
class WorkerShutdownTest : public QObject
{
    Q_OBJECT

    QTemporaryDir temp;

    // Starts `request` on a new worker fed by `feeder`, waits until the job has
    // read `bytes`, well past probing, then measures the worker's destruction.
    template<typename Worker>
    void destroyWhileReading(StreamFeeder *feeder, qint64 bytes, const std::function<void(Worker &)> &request,
                             qint64 &elapsed)
    {
        const std::unique_ptr<StreamFeeder> stream(feeder);
        QVERIFY(stream->isValid());
        auto worker = std::make_unique<Worker>();
        request(*worker);
        QTRY_VERIFY_WITH_TIMEOUT(stream->bytesWritten() > bytes, 10000);
        QElapsedTimer timer;
        timer.start();
        worker.reset();
        elapsed = timer.elapsed();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(temp.isValid());
        qputenv("TMPDIR", temp.path().toLocal8Bit());
    }

    void waveform()
    {
        qint64 elapsed = -1;
        const QString pipe = temp.filePath(QStringLiteral("endless.wav"));
        destroyWhileReading<WaveformGenerator>(
            StreamFeeder::wav(pipe), 2'000'000, [&](WaveformGenerator &w) { w.requestWaveform(1, pipe); }, elapsed);
        QVERIFY2(elapsed >= 0 && elapsed < 1000, qPrintable(QString::number(elapsed)));
    }

    void analysis()
    {
        qint64 elapsed = -1;
        const QString pipe = temp.filePath(QStringLiteral("endless.wav"));
        destroyWhileReading<AudioAnalyzer>(
            StreamFeeder::wav(pipe), 2'000'000, [&](AudioAnalyzer &w) { w.requestAnalysis(1, pipe); }, elapsed);
        QVERIFY2(elapsed >= 0 && elapsed < 1000, qPrintable(QString::number(elapsed)));
    }

    void proxy()
    {
        qint64 elapsed = -1;
        const QString pipe = temp.filePath(QStringLiteral("endless.y4m"));
        destroyWhileReading<ProxyGenerator>(
            StreamFeeder::y4m(pipe), 6'000'000, [&](ProxyGenerator &w) { w.requestProxy(1, pipe); }, elapsed);
        QVERIFY2(elapsed >= 0 && elapsed < 1000, qPrintable(QString::number(elapsed)));
        // The interrupted proxy is gone.
        QCOMPARE(QDir(temp.path()).entryList({QStringLiteral("vorlix_proxy_*")}, QDir::Files).size(), 0);
    }

    // A thumbnail is never interrupted; the worker ends after the picture in
    // progress and drops the queued ones.
    void thumbnails()
    {
        auto worker = std::make_unique<ThumbnailGenerator>();
        for (int i = 0; i < 200; ++i)
            worker->requestBinThumbnail(i, FixtureMedia::path("long_gop_h264.mp4"), 11.0);
        QTRY_VERIFY(worker->pendingRequests() < 195);
        QElapsedTimer timer;
        timer.start();
        worker.reset();
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    }
};

QTEST_MAIN(WorkerShutdownTest)
#include "tst_WorkerShutdown.moc"
