// The decoder's picture memory: frames live in blocks of the picture pool,
// which come back for later frames once let go. Held frames must keep their
// pictures however far decoding goes on, and steady decoding must not make a
// new picture buffer per frame. Large allocations of the whole process are
// counted.

#include "engine/VideoDecoder.h"
#include "tests/support/DecodedFrameIndex.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/LargeAllocationCount.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

int frameIndex(const VideoFrame &f)
{
    return FixtureMedia::frameIndexOf(f);
}

std::uint64_t pictureHash(const VideoFrame &f)
{
    if (!f.isYuv)
        return fnv1a64(f.rgbaPixels());
    return fnv1a64(f.yPlane) ^ (fnv1a64(f.uPlane) * 3) ^ (fnv1a64(f.vPlane) * 7);
}

// Plays the file from its start and hands every frame to `take` until none
// came for a while and the decoder is idle.
template<typename Take>
void playThrough(VideoDecoder &d, Take take)
{
    d.seek(0.0, true, 1.0);
    d.play();
    QElapsedTimer total, quiet;
    total.start();
    quiet.start();
    while (total.elapsed() < 60000) {
        VideoFramePtr f;
        if (d.getFrame(f)) {
            take(f);
            quiet.restart();
            continue;
        }
        if (quiet.elapsed() >= 600 && !d.isBusy())
            break;
        std::this_thread::sleep_for(1ms);
    }
    d.pause();
}

} // namespace

class TestDecoderMemory : public QObject
{
    Q_OBJECT

private slots:
    void init() { qputenv("KELVANE_HWACCEL", "none"); }
    void heldFramesKeepTheirPictures_data();
    void heldFramesKeepTheirPictures();
    void steadyDecodingReusesPictureBuffers();
};

void TestDecoderMemory::heldFramesKeepTheirPictures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("counter"); // the frames carry their index
    QTest::newRow("H.264 4:2:0, long GOP") << QStringLiteral("long_gop_h264.mp4") << 30.0 << 360 << true;
    QTest::newRow("VP9 4:2:0") << QStringLiteral("counter_vp9_vorbis.mkv") << 25.0 << 50 << true;
    QTest::newRow("H.264 4:4:4, converted to RGBA") << QStringLiteral("yuv444p_h264.mp4") << 30.0 << 30 << false;
}

// Every third frame is held to the end while the rest are let go at once, so
// their buffers come back and serve later frames.
void TestDecoderMemory::heldFramesKeepTheirPictures()
{
    QFETCH(QString, file);
    QFETCH(double, fps);
    QFETCH(int, frames);
    QFETCH(bool, counter);
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path(file), false, false, 0));

    struct Held
    {
        VideoFramePtr frame;
        std::uint64_t hash;
        int index;
    };
    std::vector<Held> held;
    int seen = 0;
    playThrough(d, [&](const VideoFramePtr &f) {
        if (seen++ % 3 == 0)
            held.push_back({f, pictureHash(*f), counter ? frameIndex(*f) : -1});
    });
    QVERIFY2(seen >= frames, qPrintable(QStringLiteral("%1 frames").arg(seen)));
    d.close();

    for (const Held &h : held) {
        const int wanted = int(std::lround(h.frame->pts * fps));
        if (counter) {
            QCOMPARE(h.index, wanted);
            QCOMPARE(frameIndex(*h.frame), wanted);
        }
        QVERIFY2(pictureHash(*h.frame) == h.hash,
                 qPrintable(QStringLiteral("the picture of frame %1 changed while held").arg(wanted)));
    }
}

// Frames let go as soon as they arrive: the pictures of 360 frames need only
// the few buffers in use at once, not one new allocation of a picture each.
void TestDecoderMemory::steadyDecodingReusesPictureBuffers()
{
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path("long_gop_h264.mp4"), false, false, 0));
    LargeAllocationCount::start(std::size_t(320 * 240)); // one luma plane
    int seen = 0;
    playThrough(d, [&](const VideoFramePtr &) { ++seen; });
    const long largeAllocations = LargeAllocationCount::stop();
    QVERIFY(seen >= 360);
    QVERIFY2(largeAllocations < seen / 2,
             qPrintable(QStringLiteral("%1 picture-sized allocations for %2 frames").arg(largeAllocations).arg(seen)));
}

QTEST_GUILESS_MAIN(TestDecoderMemory)
#include "tst_DecoderMemory.moc"
