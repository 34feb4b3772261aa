// Media that stop answering: a pipe nothing writes to and one that stalls
// after its first bytes. Opens and reads through the one FFmpeg wrapper end on
// their answer limit or on a cancel from another thread, and say which; an
// open that never ends (endless bytes, a trickle) ends on its whole bound.

#include "engine/ClipAudioReader.h"
#include "engine/ClipFrameSource.h"
#include "engine/FfmpegHandles.h"
#include "engine/FfmpegInterrupt.h"
#include "engine/InputFile.h"
#include "engine/MediaProbe.h"
#include "engine/StillPicture.h"
#include "engine/VideoDecoder.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/StalledMedium.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <future>
#include <memory>

using namespace std::chrono_literals;

class tst_StalledMedia : public QObject
{
    Q_OBJECT

private slots:
    void openEndsOnAnswerLimit_data();
    void openEndsOnAnswerLimit();
    void cancelEndsOpenFromAnotherThread();
    void regularFilesReadAsBefore();
    void readAllOfStalledFile();
    void wholeOpenIsBounded_data();
    void wholeOpenIsBounded();
    void everyReaderRefusesEndlessBytes();
    void stillThatTricklesIsRefused();
};

void tst_StalledMedia::openEndsOnAnswerLimit_data()
{
    QTest::addColumn<bool>("feeds");
    QTest::newRow("no writer") << false;
    QTest::newRow("stalls after 64 KB") << true;
}

void tst_StalledMedia::openEndsOnAnswerLimit()
{
    QFETCH(bool, feeds);
    StalledMedium medium(QStringLiteral("stalled.mp4"), feeds ? FixtureMedia::path("counter_h264_aac.mp4") : QString());
    QVERIFY(medium.isValid());
    ff::Interrupt interrupt(300ms);
    auto opening = std::async(std::launch::async, [&] { return ff::openInput(medium.path(), ff::StreamKind::Any, &interrupt) != nullptr; });
    // Generous: the point is that it ends, and says why.
    QCOMPARE(opening.wait_for(30s), std::future_status::ready);
    QVERIFY(!opening.get());
    QVERIFY(interrupt.stalled());
    QVERIFY(!interrupt.cancelled());
    if (feeds)
        QVERIFY(medium.stalled());
}

void tst_StalledMedia::cancelEndsOpenFromAnotherThread()
{
    StalledMedium medium(QStringLiteral("silent.mkv"));
    QVERIFY(medium.isValid());
    ff::Interrupt interrupt(std::chrono::hours(1));
    auto opening = std::async(std::launch::async, [&] { return ff::openInput(medium.path(), ff::StreamKind::Any, &interrupt) != nullptr; });
    QCOMPARE(opening.wait_for(200ms), std::future_status::timeout);
    interrupt.cancel();
    QCOMPARE(opening.wait_for(30s), std::future_status::ready);
    QVERIFY(!opening.get());
    QVERIFY(!interrupt.stalled());
}

void tst_StalledMedia::regularFilesReadAsBefore()
{
    // A file that answers reads through the same road: streams, duration, seeks.
    ff::Interrupt interrupt(300ms);
    const ff::FormatContext format = ff::openInput(FixtureMedia::path("sk_mpeg2.mpg"), ff::StreamKind::Any, &interrupt);
    QVERIFY(format);
    QVERIFY(ff::findVideoStream(format.get()) >= 0);
    QVERIFY(ff::seekToStart(format.get(), ff::findVideoStream(format.get())));
    QVERIFY(!interrupt.stalled());
    QVERIFY(!ff::openInput(QStringLiteral("/nonexistent/none.mp4")));
    QVERIFY(!ff::openInput(QDir::tempPath())); // a folder is no medium
}

void tst_StalledMedia::readAllOfStalledFile()
{
    StalledMedium medium(QStringLiteral("still.png"), FixtureMedia::path("bars_rgb_1080p.png"), 4096);
    ff::Interrupt interrupt(300ms);
    QByteArray bytes;
    QVERIFY(!ff::InputFile::readAll(medium.path(), interrupt, bytes, 1 << 26));
    QVERIFY(interrupt.stalled());

    ff::Interrupt plain;
    QVERIFY(ff::InputFile::readAll(FixtureMedia::path("tiny_1x1.png"), plain, bytes, 1 << 26));
    QCOMPARE(bytes.size(), QFileInfo(FixtureMedia::path("tiny_1x1.png")).size());
}

QTEST_GUILESS_MAIN(tst_StalledMedia)
#include "tst_StalledMedia.moc"

void tst_StalledMedia::wholeOpenIsBounded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("endless zeros under a film's name") << QStringLiteral("zeros");
    QTest::newRow("a pipe that trickles a byte at a time") << QStringLiteral("trickle");
}

void tst_StalledMedia::wholeOpenIsBounded()
{
    // Each read answers at once, so no read reaches the answer limit: only a
    // bound on the whole open ends it, as a medium that does not answer.
    QFETCH(QString, kind);
    QTemporaryDir dir;
    std::unique_ptr<StalledMedium> trickle;
    QString path;
    if (kind == QLatin1String("zeros")) {
        path = dir.filePath(QStringLiteral("endless.mp4"));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else {
        trickle = std::make_unique<StalledMedium>(QStringLiteral("slow.mp4"), FixtureMedia::path("counter_h264_aac.mp4"),
                                                  2048, 20ms);
        QVERIFY(trickle->isValid());
        path = trickle->path();
    }
    ff::Interrupt interrupt(300ms);
    QElapsedTimer timer;
    timer.start();
    auto opening = std::async(std::launch::async, [&] { return ff::openInput(path, ff::StreamKind::Any, &interrupt) != nullptr; });
    QCOMPARE(opening.wait_for(60s), std::future_status::ready);
    QVERIFY(!opening.get());
    QVERIFY(interrupt.stalled());
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
}

void tst_StalledMedia::everyReaderRefusesEndlessBytes()
{
    // Zeros under a film's name, through each reader's own open: refused as a
    // medium that does not answer, long before a read would wait that long.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("endless.mp4"));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    QElapsedTimer timer;
    timer.start();
    const MediaProbe probe = MediaProbe::probe(path);
    QVERIFY(!probe.usable);
    QVERIFY(!probe.answered);
    ClipFrameSource source(1h);
    QVERIFY(!source.open(path, false, false, 0.0));
    QVERIFY(source.stalled());
    ClipAudioReader reader(1h);
    QVERIFY(!reader.open(path));
    QVERIFY(reader.stalled());
    VideoDecoder decoder(1h);
    QVERIFY(!decoder.open(path, false, false, 0.0));
    QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
}

void tst_StalledMedia::stillThatTricklesIsRefused()
{
    // A still picture's path that streams: every read answers, the whole
    // read never ends; refused on the whole limit, as not answering.
    StalledMedium medium(QStringLiteral("slow.png"), FixtureMedia::path("bars_rgb_1080p.png"), 2048, 20ms);
    QVERIFY(medium.isValid());
    ff::Interrupt interrupt(300ms);
    QElapsedTimer timer;
    timer.start();
    auto reading =
        std::async(std::launch::async, [&] { return StillPicture::read(medium.path(), interrupt).stored; });
    QCOMPARE(reading.wait_for(60s), std::future_status::ready);
    QVERIFY(reading.get().isNull());
    QVERIFY(interrupt.stalled());
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
}
