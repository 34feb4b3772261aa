#include "workers/AudioAnalyzer.h"
#include "workers/ProxyGenerator.h"
#include "workers/ThumbnailGenerator.h"
#include "workers/WaveformGenerator.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/StalledMedium.h"
#include "tests/workers/StreamFeeder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

// Destroying a worker in the middle of a job returns within a second. The
// long jobs read an endless stream through a pipe, so without a stop check
// they would run until the stream gives up (StreamFeeder::limitSeconds). A
// job blocked on a medium that stopped answering ends at the stop too.
class WorkerShutdownTest : public QObject
{
    Q_OBJECT

    QTemporaryDir temp;

    // A worker of the kind named ("thumbnail", "waveform", "analysis",
    // "proxy"), started on one job of `path`.
    static std::unique_ptr<WorkerThread> startJob(const QString &kind, const QString &path,
                                                  std::chrono::milliseconds answerLimit = ff::Interrupt::defaultAnswerLimit)
    {
        if (kind == QLatin1String("thumbnail")) {
            auto w = std::make_unique<ThumbnailGenerator>(nullptr, answerLimit);
            w->requestBinThumbnail(1, path, 1.0);
            return w;
        }
        if (kind == QLatin1String("waveform")) {
            auto w = std::make_unique<WaveformGenerator>(nullptr, answerLimit);
            w->requestWaveform(1, path);
            return w;
        }
        if (kind == QLatin1String("analysis")) {
            auto w = std::make_unique<AudioAnalyzer>(nullptr, answerLimit);
            w->requestAnalysis(1, path);
            return w;
        }
        auto w = std::make_unique<ProxyGenerator>(nullptr, answerLimit);
        w->requestProxy(1, path);
        return w;
    }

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

        std::unique_ptr<WorkerThread> busy = startJob(worker, pipe);
        QTRY_VERIFY_WITH_TIMEOUT(stream->bytesWritten() > bytes, 10000);
        QElapsedTimer timer;
        timer.start();
        busy.reset();
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        // An interrupted proxy is gone.
        QCOMPARE(QDir(temp.path()).entryList({QStringLiteral("vorlix_proxy_*")}, QDir::Files).size(), 0);
    }

    // The worker ends the picture in progress and drops the queued ones.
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

    // A job blocked on a medium that stopped answering, with an answer limit
    // far beyond the test: only the stop can end its read.
    void stopEndsStalledRead_data()
    {
        QTest::addColumn<QString>("worker");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("prefixOf");
        const QString video = FixtureMedia::path("counter_h264_aac.mp4");
        const QString sound = FixtureMedia::path("sawtooth_48k_stereo.wav");
        QTest::newRow("thumbnail of a video") << "thumbnail" << "stalled.mp4" << video;
        QTest::newRow("thumbnail of a picture") << "thumbnail" << "stalled.png" << FixtureMedia::path("bars_rgb_1080p.png");
        QTest::newRow("waveform") << "waveform" << "stalled.wav" << sound;
        QTest::newRow("analysis") << "analysis" << "stalled.wav" << sound;
        QTest::newRow("proxy") << "proxy" << "stalled.mp4" << video;
    }
    void stopEndsStalledRead()
    {
        QFETCH(QString, worker);
        QFETCH(QString, name);
        QFETCH(QString, prefixOf);
        // Declared first, so that it goes last: the medium, going first,
        // would release a read the stop left blocked.
        std::unique_ptr<WorkerThread> busy;
        const StalledMedium medium(name, prefixOf);
        QVERIFY(medium.isValid());
        busy = startJob(worker, medium.path(), std::chrono::hours(1));
        // The job took every byte the medium gives and waits for more.
        QTRY_VERIFY_WITH_TIMEOUT(medium.stalled(), 30000);
        busy->requestStop();
        // Far within the shortest limit a read could otherwise wait out.
        QVERIFY(busy->wait(QDeadlineTimer(ff::Interrupt::defaultAnswerLimit / 2)));
        QCOMPARE(QDir(temp.path()).entryList({QStringLiteral("vorlix_proxy_*")}, QDir::Files).size(), 0);
    }
};

QTEST_MAIN(WorkerShutdownTest)
#include "tst_WorkerShutdown.moc"
