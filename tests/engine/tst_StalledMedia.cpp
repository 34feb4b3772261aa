// Media that stop answering: a pipe nothing writes to and one that stalls
// after its first bytes. Opens and reads through the one FFmpeg wrapper end on
// their answer limit or on a cancel from another thread, and say which.

#include "engine/FfmpegHandles.h"
#include "engine/FfmpegInterrupt.h"
#include "engine/InputFile.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/StalledMedium.h"

#include <QElapsedTimer>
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
