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

#include <memory>

// Destroying a worker in the middle of a job returns within a second. The
// long jobs read an endless stream through a pipe, so without a stop check
// they would run until the stream gives up (StreamFeeder::limitSeconds).
class WorkerShutdownTest : public QObject
{
    Q_OBJECT

    QTemporaryDir temp;

private slots:
    void initTestCase()
    {
        QVERIFY(temp.isValid());
        qputenv("TMPDIR", temp.path().toLocal8Bit());
    }

    // Each long job reads a stream until the worker is destroyed, well past
    // probing (`bytes` read).
    void longJobs_data()
    {
        QTest::addColumn<QString>("worker");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("waveform") << "waveform" << qint64(2'000'000);
        QTest::newRow("analysis") << "analysis" << qint64(2'000'000);
        QTest::newRow("proxy") << "proxy" << qint64(6'000'000);
    }
    void longJobs()
    {
        QFETCH(QString, worker);
        QFETCH(qint64, bytes);
        const bool video = worker == QLatin1String("proxy");
        const QString pipe = temp.filePath(video ? QStringLiteral("endless.y4m") : QStringLiteral("endless.wav"));
        const std::unique_ptr<StreamFeeder> stream(video ? StreamFeeder::y4m(pipe) : StreamFeeder::wav(pipe));
        QVERIFY(stream->isValid());

        std::unique_ptr<WorkerThread> busy;
        if (worker == QLatin1String("waveform")) {
            auto w = std::make_unique<WaveformGenerator>();
            w->requestWaveform(1, pipe);
            busy = std::move(w);
        } else if (worker == QLatin1String("analysis")) {
            auto w = std::make_unique<AudioAnalyzer>();
            w->requestAnalysis(1, pipe);
            busy = std::move(w);
        } else {
            auto w = std::make_unique<ProxyGenerator>();
            w->requestProxy(1, pipe);
            busy = std::move(w);
        }
        QTRY_VERIFY_WITH_TIMEOUT(stream->bytesWritten() > bytes, 10000);
        QElapsedTimer timer;
        timer.start();
        busy.reset();
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        // An interrupted proxy is gone.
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
