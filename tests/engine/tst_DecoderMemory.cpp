// The decoder's picture memory: frames live in blocks of the picture pool,
// which come back for later frames of their size once the last frame using
// them is gone. The pool is read through its own counters; mappings of the
// whole process go through this file's `mmap`, which refuses picture-sized
// anonymous mappings on request, so that a decoder meets a full memory.

#include "engine/decoding/ClipFrameSource.h"
#include "engine/pictures/PictureBufferPool.h"
#include "engine/decoding/VideoDecoder.h"
#include "tests/support/DecodedFrameIndex.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/TraceRecorder.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

std::atomic<bool> refuseMappings{false};
std::atomic<int> refusedMappings{0};
// Mappings of exactly this size are refused (0: none), as for pictures of one
// kind only.
std::atomic<std::size_t> refusedSize{0};

} // namespace

extern "C" void *mmap(void *address, std::size_t length, int protection, int flags, int fd, off_t offset) noexcept
{
    if ((flags & MAP_ANONYMOUS) && ((refuseMappings.load() && length >= 16384) || length == refusedSize.load())) {
        refusedMappings.fetch_add(1);
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return reinterpret_cast<void *>(syscall(SYS_mmap, address, length, protection, flags, fd, offset));
}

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

bool waitIdle(VideoDecoder &d, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (d.isBusy() && waited.elapsed() < ms)
        std::this_thread::sleep_for(1ms);
    return !d.isBusy();
}

} // namespace

class TestDecoderMemory : public QObject
{
    Q_OBJECT

private slots:
    void init() { qputenv("KELVANE_HWACCEL", "none"); }
    void aBlockServesItsSizeOnceItsLastHolderGoes();
    void steadyDecodingReusesPoolBlocks();
    void frameSourcesDecodeIntoThePool();
    void idleBlocksAboveTheCapGoOldestFirst();
    void heldFramesKeepTheirPictures_data();
    void heldFramesKeepTheirPictures();
    void aFailedAllocationIsReportedOnce();
    void aLostTargetFrameEndsTheWait_data();
    void aLostTargetFrameEndsTheWait();
};

void TestDecoderMemory::aBlockServesItsSizeOnceItsLastHolderGoes()
{
    const std::size_t bytes = 5 * 4096 + 192; // a size no decoder here asks for
    unsigned char *data = nullptr;
    std::shared_ptr<const void> block = PictureBufferPool::take(bytes, data);
    QVERIFY(block && data);
    const std::size_t made = PictureBufferPool::blocksMade();
    const std::size_t idle = PictureBufferPool::idleBytes();

    std::shared_ptr<const void> holder = block; // a second frame on the same picture
    block.reset();
    QCOMPARE(PictureBufferPool::idleBytes(), idle);
    holder.reset();
    QCOMPARE(PictureBufferPool::idleBytes(), idle + bytes);

    unsigned char *other = nullptr;
    std::shared_ptr<const void> larger = PictureBufferPool::take(bytes + 4096, other);
    QVERIFY(larger && other != data);
    QCOMPARE(PictureBufferPool::blocksMade(), made + 1);
    unsigned char *again = nullptr;
    std::shared_ptr<const void> same = PictureBufferPool::take(bytes, again);
    QCOMPARE(again, data);
    QCOMPARE(PictureBufferPool::blocksMade(), made + 1);
    QCOMPARE(PictureBufferPool::idleBytes(), idle);
}

// Frames let go as soon as they arrive: the pictures of 360 frames need only
// the few blocks in use at once, not a new block each.
void TestDecoderMemory::steadyDecodingReusesPoolBlocks()
{
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path("long_gop_h264.mp4"), false, false, 0));
    const std::size_t before = PictureBufferPool::blocksMade();
    int seen = 0;
    playThrough(d, [&](const VideoFramePtr &) { ++seen; });
    const std::size_t made = PictureBufferPool::blocksMade() - before;
    QVERIFY(seen >= 360);
    QVERIFY2(made < std::size_t(seen / 4), qPrintable(QStringLiteral("%1 blocks for %2 frames").arg(made).arg(seen)));
    d.close();
    QVERIFY(PictureBufferPool::idleBytes() > 0);
}

// The export's frame sources decode into the pool too: a source's pictures
// take blocks (new ones, or idle ones of their size that earlier decoders
// gave back), and a source opened once another has closed decodes into the
// blocks it gave back, not into memory of its own, zeroed and faulted in anew.
void TestDecoderMemory::frameSourcesDecodeIntoThePool()
{
    const auto decodeASecond = [](bool &inThePool) {
        ClipFrameSource source;
        QVERIFY(source.open(FixtureMedia::path("long_gop_h264.mp4"), false, false, 12.0));
        const std::size_t made = PictureBufferPool::blocksMade(), idle = PictureBufferPool::idleBytes();
        QByteArray picture;
        int stride = 0;
        for (int i = 0; i < 30; ++i)
            QVERIFY(source.getFrame(i / 30.0, picture, 64, 36, stride));
        // The picture the source holds lies in a block, made or taken idle.
        inThePool = PictureBufferPool::blocksMade() > made || PictureBufferPool::idleBytes() < idle;
    };
    bool inThePool = false;
    decodeASecond(inThePool);
    QVERIFY2(inThePool, "the source's pictures took no block of the pool");
    const std::size_t made = PictureBufferPool::blocksMade();
    decodeASecond(inThePool);
    QVERIFY(inThePool);
    QCOMPARE(PictureBufferPool::blocksMade(), made);
}

void TestDecoderMemory::idleBlocksAboveTheCapGoOldestFirst()
{
    // Six blocks of a little over 40 MB, each of its own size, let go in
    // order: the cap holds four, so the two let go first are given back.
    const std::size_t base = std::size_t(40) << 20;
    std::vector<std::shared_ptr<const void>> blocks;
    std::vector<unsigned char *> data(6);
    for (std::size_t i = 0; i < 6; ++i) {
        blocks.push_back(PictureBufferPool::take(base + i * 4096, data[i]));
        QVERIFY(blocks.back());
    }
    for (auto &block : blocks)
        block.reset();
    QVERIFY(PictureBufferPool::idleBytes() <= PictureBufferPool::idleLimit);
    QVERIFY(PictureBufferPool::idleBytes() >= 4 * base);

    const std::size_t made = PictureBufferPool::blocksMade();
    std::vector<std::shared_ptr<const void>> kept;
    for (std::size_t i = 2; i < 6; ++i) { // still idle: served without a new block
        unsigned char *p = nullptr;
        kept.push_back(PictureBufferPool::take(base + i * 4096, p));
        QCOMPARE(p, data[i]);
    }
    QCOMPARE(PictureBufferPool::blocksMade(), made);
    for (std::size_t i = 0; i < 2; ++i) { // given back: new blocks
        unsigned char *p = nullptr;
        kept.push_back(PictureBufferPool::take(base + i * 4096, p));
        QVERIFY(kept.back());
    }
    QCOMPARE(PictureBufferPool::blocksMade(), made + 2);
}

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
// their blocks come back and serve later frames. The held ones outlive their
// decoder, and a second decoder of the same pictures then runs through the
// blocks that came back.
void TestDecoderMemory::heldFramesKeepTheirPictures()
{
    QFETCH(QString, file);
    QFETCH(double, fps);
    QFETCH(int, frames);
    QFETCH(bool, counter);

    struct Held
    {
        VideoFramePtr frame;
        std::uint64_t hash;
        int index;
    };
    std::vector<Held> held;
    int seen = 0;
    {
        VideoDecoder d;
        QVERIFY(d.open(FixtureMedia::path(file), false, false, 0));
        playThrough(d, [&](const VideoFramePtr &f) {
            if (seen++ % 3 == 0)
                held.push_back({f, pictureHash(*f), counter ? frameIndex(*f) : -1});
        });
        QVERIFY2(seen >= frames, qPrintable(QStringLiteral("%1 frames").arg(seen)));
    }
    VideoDecoder next;
    QVERIFY(next.open(FixtureMedia::path(file), false, false, 0));
    int again = 0;
    playThrough(next, [&](const VideoFramePtr &) { ++again; });
    QVERIFY(again >= frames);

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

// No memory for pictures: the decoder says so once and rests, not busy and
// not trying again packet after packet; the next seek finds memory again.
void TestDecoderMemory::aFailedAllocationIsReportedOnce()
{
    TraceRecorder trace;
    VideoDecoder d; // pictures of a size no other test here decodes, so none is idle in the pool
    QVERIFY(d.open(FixtureMedia::path("sk_h264.mp4"), false, false, 0));
    // The pictures the open decoded are held, so that the seek's pictures
    // need memory of their own rather than theirs back from the pool (with
    // few codec threads, the seek needs no more pictures than the open did).
    QVERIFY(waitIdle(d, 10000));
    std::vector<VideoFramePtr> opened;
    for (VideoFramePtr f; d.getFrame(f);)
        opened.push_back(f);
    refusedMappings = 0;
    refuseMappings = true;
    d.seek(2.0, true, 1.0);
    const bool idle = waitIdle(d, 10000);
    QVERIFY2(idle, "busy for 10 s");
    QTRY_VERIFY_WITH_TIMEOUT(refusedMappings > 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(trace.matching("[Decoder] No memory for a picture").size(), 1, 10000);
    // Resting, the decoder asks for no more pictures. The codec's threads may
    // still finish those they had begun, whenever a loaded machine lets them:
    // what is counted is every refusal so far, which stays below a try per
    // packet of the 25 from the key frame to the target however long that
    // takes.
    const int refused = refusedMappings;
    refuseMappings = false;
    QVERIFY2(refused > 0 && refused < 12, qPrintable(QString::number(refused)));
    QCOMPARE(trace.matching("[Decoder] No memory for a picture").size(), 1);

    d.seek(3.0, true, 1.0);
    QVERIFY(waitIdle(d, 10000));
    VideoFramePtr hit;
    for (VideoFramePtr f; !hit && d.getFrame(f);)
        if (f->pts >= 3.0 - 0.45 / 25)
            hit = f;
    QVERIFY(hit);
    QCOMPARE(frameIndex(*hit), 75);
}

void TestDecoderMemory::aLostTargetFrameEndsTheWait_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("fps");
    QTest::addColumn<double>("target");
    // The bytes of the picture made from the decoded one, whose memory is
    // refused; 0: no picture can be made at all (no converter reads the format).
    QTest::addColumn<int>("pictureBytes");
    QTest::newRow("4:4:4, converted to RGBA") << QStringLiteral("yuv444p_h264.mp4") << 30.0 << 0.5 << 160 * 120 * 4;
    // Planes of 320 and 160 bytes a row (a multiple of 64), and 64 bytes more.
    QTest::newRow("10-bit 4:2:0, rounded to 8 bits")
        << QStringLiteral("patches_hevc10_rotated.mp4") << 25.0 << 0.04 << 320 * 180 + 192 * 90 * 2 + 64;
    QTest::newRow("no converter for the format") << QStringLiteral("raw_uyyvyy411.nut") << 25.0 << 0.2 << 0;
}

// A precise seek, paused, whose frame is judged to be handed out but cannot be
// made (the codec's own picture came, the picture made from it did not): the
// decoder stops waiting for it and says it has no frame there, rather than
// staying busy until the next seek.
void TestDecoderMemory::aLostTargetFrameEndsTheWait()
{
    QFETCH(QString, file);
    QFETCH(double, fps);
    QFETCH(double, target);
    QFETCH(int, pictureBytes);
    VideoDecoder d;
    QVERIFY(d.open(FixtureMedia::path(file), false, false, 0));
    std::vector<std::shared_ptr<const void>> held;
    if (pictureBytes > 0) {
        // The new decoder's first frames, up to the one at 0.1 s, its last, are
        // held: none of their pictures comes back to the pool meanwhile.
        QElapsedTimer waited;
        waited.start();
        bool last = false;
        while (!last && waited.elapsed() < 10000) {
            VideoFramePtr f;
            if (d.getFrame(f)) {
                held.push_back(f);
                last = f->pts >= 0.1 - 1e-6;
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        QVERIFY(last);
        // Every idle block of the pictures' size is taken, so that the next
        // picture needs a mapping of its own.
        const std::size_t made = PictureBufferPool::blocksMade();
        while (PictureBufferPool::blocksMade() == made) {
            unsigned char *data = nullptr;
            held.push_back(PictureBufferPool::take(std::size_t(pictureBytes), data));
            QVERIFY(held.back());
        }
        refusedMappings = 0;
        refusedSize = std::size_t(pictureBytes);
    }
    d.seek(target, true, 1.0);
    const bool idle = waitIdle(d, 10000);
    refusedSize = 0;
    QVERIFY2(idle, "busy for 10 s");
    if (pictureBytes > 0)
        QVERIFY(refusedMappings > 0);
    for (VideoFramePtr f; d.getFrame(f);)
        QVERIFY2(f->pts < target - 0.45 / fps, qPrintable(QStringLiteral("a frame at %1").arg(f->pts)));

    // With memory again, the next seek hands the frame out.
    d.seek(target, true, 1.0);
    QVERIFY(waitIdle(d, 10000));
    VideoFramePtr hit;
    for (VideoFramePtr f; !hit && d.getFrame(f);)
        if (f->pts >= target - 0.45 / fps)
            hit = f;
    QCOMPARE(bool(hit), pictureBytes > 0);
}

QTEST_GUILESS_MAIN(TestDecoderMemory)
#include "tst_DecoderMemory.moc"
