// The decoder opener with a medium that does not answer: its opens end when
// the opener goes, and closes never wait behind them.

#include "playback/DecoderOpener.h"
#include "engine/decoding/VideoDecoder.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/StalledMedium.h"

#include <QTest>

#include <chrono>
#include <future>
#include <memory>

using namespace std::chrono_literals;

namespace {

DecoderSource sourceAt(int mediaId, const QString &path)
{
    DecoderSource s;
    s.mediaId = mediaId;
    s.path = path;
    s.duration = 4.0;
    return s;
}

// A medium whose open reads on without end: its index comes last, and after
// the first bytes it answers a byte at a time, never late enough to give up.
std::unique_ptr<StalledMedium> tricklingMedium()
{
    return std::make_unique<StalledMedium>(QStringLiteral("slow.mp4"),
                                           FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 4096, 300ms);
}

} // namespace

class tst_DecoderOpener : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("KELVANE_HWACCEL", "none"); }

    void destructionEndsOpensUnderWay_data()
    {
        QTest::addColumn<bool>("trickles");
        QTest::newRow("no writer") << false;
        QTest::newRow("trickles") << true;
    }

    void destructionEndsOpensUnderWay()
    {
        QFETCH(bool, trickles);
        auto medium = trickles ? tricklingMedium() : std::make_unique<StalledMedium>(QStringLiteral("silent.mp4"));
        QVERIFY(medium->isValid());
        auto opener = std::make_unique<DecoderOpener>();
        opener->request(sourceAt(1, medium->path()), {}, {});
        if (trickles)
            QTRY_VERIFY_WITH_TIMEOUT(medium->taken() > 4096, 30000); // the open reads the trickle now
        QVERIFY(!opener->take(sourceAt(1, medium->path()), {}, 0ms));

        auto destroying = std::async(std::launch::async, [&] { opener.reset(); });
        const bool destroyed = destroying.wait_for(30s) == std::future_status::ready;
        medium.reset(); // releases an open that did not end, so that the test can
        QVERIFY2(destroyed, "the opener waited for the open of a medium that does not answer");
    }

    // Every close waits for nothing but its own decoder.
    void closesDoNotWaitForOpens()
    {
        auto medium = tricklingMedium();
        QVERIFY(medium->isValid());
        DecoderOpener opener;
        opener.request(sourceAt(1, medium->path()), {}, {});
        QTRY_VERIFY_WITH_TIMEOUT(medium->taken() > 4096, 30000);

        auto playing = std::make_unique<VideoDecoder>();
        QVERIFY(playing->open(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), false, false, 4.0));
        playing->play();
        opener.dispose(std::move(playing));
        auto closing = std::async(std::launch::async, [&] { opener.waitClosed(); });
        const bool closed = closing.wait_for(30s) == std::future_status::ready;
        medium.reset();
        QVERIFY2(closed, "the close waited behind an open");
    }
};

QTEST_GUILESS_MAIN(tst_DecoderOpener)
#include "tst_DecoderOpener.moc"
