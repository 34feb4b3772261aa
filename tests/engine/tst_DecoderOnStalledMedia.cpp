// A video decoder on media that stop answering: an open that waits is ended
// from another thread, a close ends a read that waits, and a read that gives
// up ends decoding as the end of the file does.

#include "engine/decoding/VideoDecoder.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/StalledMedium.h"

#include <QtTest>

#include <chrono>
#include <future>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Long enough for any test here: a medium that waits is ended by a cancel,
// never by its answer limit.
constexpr std::chrono::milliseconds neverAnswered = std::chrono::hours(1);

// A faststart MP4 (its index first): the first bytes open, the pictures come
// after them.
const char *const indexedFirst = "streamable.mp4";
constexpr qint64 indexBytes = 4000;

} // namespace

class tst_DecoderOnStalledMedia : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("KELVANE_HWACCEL", "none"); }
    void abortEndsAnOpenThatWaits_data();
    void abortEndsAnOpenThatWaits();
    void closeEndsAReadThatWaits_data();
    void closeEndsAReadThatWaits();
};

void tst_DecoderOnStalledMedia::abortEndsAnOpenThatWaits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("prefixOf");
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("no writer") << QStringLiteral("silent.mp4") << QString() << qint64(0);
    // Its index comes last: the open reads on, a byte at a time.
    QTest::newRow("trickles after 4 KB") << QStringLiteral("slow.mp4") << QStringLiteral("counter_h264_aac.mp4")
                                         << qint64(4096);
    QTest::newRow("still picture trickles") << QStringLiteral("slow.png") << QStringLiteral("bars_rgb_1080p.png")
                                            << qint64(4096);
}

void tst_DecoderOnStalledMedia::abortEndsAnOpenThatWaits()
{
    QFETCH(QString, name);
    QFETCH(QString, prefixOf);
    QFETCH(qint64, bytes);
    auto medium = std::make_unique<StalledMedium>(name, prefixOf.isEmpty() ? QString() : FixtureMedia::path(prefixOf),
                                                  bytes, 300ms);
    QVERIFY(medium->isValid());
    const bool image = name.endsWith(QLatin1String(".png"));
    auto decoder = std::make_unique<VideoDecoder>(neverAnswered);
    auto opening = std::async(std::launch::async, [&] { return decoder->open(medium->path(), image, false, 4.0); });
    if (!prefixOf.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(medium->taken() > bytes, 30000); // the open reads the trickle now
    decoder->abortOpen();
    const bool ended = opening.wait_for(30s) == std::future_status::ready;
    medium.reset(); // releases an open that did not end, so that the test can
    QVERIFY2(ended, "the open went on after it was aborted");
    QVERIFY(!opening.get());
    QVERIFY(!decoder->isOpen());
    // An aborted decoder stays shut.
    QVERIFY(!decoder->open(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), false, false, 4.0));
    decoder.reset();
}

void tst_DecoderOnStalledMedia::closeEndsAReadThatWaits_data()
{
    QTest::addColumn<bool>("trickles");
    // The decode thread waits in a read that gets a byte now and then.
    QTest::newRow("read waits") << true;
    // The read gave up on the medium's answer limit: decoding rests as at
    // the end of the file, and a seek tries the medium once more.
    QTest::newRow("read gave up") << false;
}

void tst_DecoderOnStalledMedia::closeEndsAReadThatWaits()
{
    QFETCH(bool, trickles);
    auto medium = std::make_unique<StalledMedium>(QStringLiteral("slow.mp4"), FixtureMedia::path(indexedFirst),
                                                  indexBytes, trickles ? 300ms : 0ms);
    QVERIFY(medium->isValid());
    VideoDecoder decoder(trickles ? neverAnswered : 300ms);
    auto opening = std::async(std::launch::async, [&] { return decoder.open(medium->path(), false, false, 3.0); });
    QCOMPARE(opening.wait_for(30s), std::future_status::ready);
    QVERIFY(opening.get());
    // A picture beyond the first bytes: decoding must read on for it.
    decoder.seek(2.5, true, 1.0);
    decoder.play();
    if (trickles) {
        QTRY_VERIFY_WITH_TIMEOUT(medium->taken() > indexBytes, 30000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(medium->taken() >= indexBytes && !decoder.isBusy(), 30000);
        decoder.pause();
        decoder.seek(1.0, true, 1.0);
        QTRY_VERIFY_WITH_TIMEOUT(!decoder.isBusy(), 30000);
        QVERIFY(decoder.isOpen());
    }
    auto closing = std::async(std::launch::async, [&] { decoder.close(); });
    const bool closed = closing.wait_for(30s) == std::future_status::ready;
    medium.reset(); // releases a read that did not end, so that the test can
    QVERIFY2(closed, "the close waited for the medium");
    QVERIFY(!decoder.isOpen());
}

QTEST_GUILESS_MAIN(tst_DecoderOnStalledMedia)
#include "tst_DecoderOnStalledMedia.moc"
