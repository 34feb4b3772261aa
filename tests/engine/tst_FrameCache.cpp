#include "engine/decoding/FrameCache.h"
#include "engine/pictures/VideoFrame.h"

#include <QList>
#include <QTest>

#include <limits>
#include <memory>

struct CacheKey
{
    int id;
    double time;
};
using CacheKeys = QList<CacheKey>; // in insertion order: the last one is the most recently used
Q_DECLARE_METATYPE(CacheKeys)

namespace {

constexpr int FlowIdOffset = 1000000;
constexpr double Anywhere = std::numeric_limits<double>::max();

VideoFramePtr makeFrame(double pts, int bytes = 16)
{
    auto frame = std::make_shared<VideoFrame>();
    frame->pts = pts;
    frame->valid = true;
    frame->rgba = QByteArray(bytes, char(7));
    return frame;
}

// Fills a cache with one frame per key and returns the frames in the same order.
QList<VideoFramePtr> fill(FrameCache &cache, const CacheKeys &keys)
{
    QList<VideoFramePtr> frames;
    for (const CacheKey &key : keys) {
        frames.append(makeFrame(key.time));
        cache.insert(key.id, key.time, frames.back());
    }
    return frames;
}

} // namespace

class TestFrameCache : public QObject
{
    Q_OBJECT

private slots:
    void capacityZeroStoresNothing();
    void reinsertReplacesFrameAndRefreshesIt();
    void lookup_data();
    void lookup();
    void capacityChangesEvictLeastRecentlyUsed();
    void removeIdAndClear();
    void bytesLimitTheFramesKept();
};

void TestFrameCache::capacityZeroStoresNothing()
{
    FrameCache cache(0);
    const VideoFramePtr frame = makeFrame(1.0);
    cache.insert(1, 1.0, frame);
    cache.insert(1, 1.0, frame);
    QCOMPARE(cache.size(), std::size_t(0));
    QCOMPARE(frame.use_count(), 1L);

    VideoFramePtr out;
    QVERIFY(!cache.get(1, 1.0, Anywhere, out));
    QVERIFY(!cache.getNearest(1, 1.0, Anywhere, out));
    QVERIFY(!out);

    // Raising the capacity later makes the cache store again.
    cache.setCapacity(1);
    cache.insert(1, 1.0, frame);
    QCOMPARE(cache.size(), std::size_t(1));
    QVERIFY(cache.get(1, 1.0, 0.0, out));
    QCOMPARE(out.get(), frame.get());
}

void TestFrameCache::reinsertReplacesFrameAndRefreshesIt()
{
    FrameCache cache(2);
    const VideoFramePtr first = makeFrame(0.0);
    const VideoFramePtr other = makeFrame(1.0);
    const VideoFramePtr replacement = makeFrame(0.0);
    cache.insert(1, 0.0, first);
    cache.insert(1, 1.0, other);

    // The cache is full, yet re-inserting (1, 0.0) evicts nothing.
    cache.insert(1, 0.0, replacement);
    QCOMPARE(cache.size(), std::size_t(2));
    QCOMPARE(first.use_count(), 1L); // the old frame is released, not kept beside the new one

    // (1, 0.0) is now the most recently used, so the next insert evicts (1, 1.0).
    const VideoFramePtr newest = makeFrame(2.0);
    cache.insert(1, 2.0, newest);
    QCOMPARE(cache.size(), std::size_t(2));

    VideoFramePtr out;
    QVERIFY(!cache.get(1, 1.0, 0.0, out));
    QCOMPARE(other.use_count(), 1L);
    QVERIFY(cache.get(1, 0.0, 0.0, out));
    QCOMPARE(out.get(), replacement.get());
    QVERIFY(cache.get(1, 2.0, 0.0, out));
    QCOMPARE(out.get(), newest.get());
}

void TestFrameCache::lookup_data()
{
    QTest::addColumn<CacheKeys>("keys");
    QTest::addColumn<int>("id");
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<int>("expectedGet");     // index into keys, -1 for a miss
    QTest::addColumn<int>("expectedNearest"); // index into keys, -1 for a miss

    QTest::newRow("tolerance 0, exact time")
        << CacheKeys{{1, 1.0}, {1, 2.0}} << 1 << 1.0 << 0.0 << 0 << 0;
    QTest::newRow("tolerance 0, time a hair off")
        << CacheKeys{{1, 1.0}} << 1 << 1.0 + 1e-12 << 0.0 << -1 << -1;
    QTest::newRow("distance equal to the tolerance matches")
        << CacheKeys{{1, 1.0}} << 1 << 1.5 << 0.5 << 0 << 0;
    QTest::newRow("distance just above the tolerance misses")
        << CacheKeys{{1, 1.0}} << 1 << 1.5 << 0.4999 << -1 << -1;
    QTest::newRow("equal distance, later side used last")
        << CacheKeys{{1, 0.5}, {1, 1.5}} << 1 << 1.0 << 1.0 << 1 << 1;
    QTest::newRow("equal distance, earlier side used last")
        << CacheKeys{{1, 1.5}, {1, 0.5}} << 1 << 1.0 << 1.0 << 1 << 1;
    QTest::newRow("equal distance behind a farther recent entry")
        << CacheKeys{{1, 0.5}, {1, 1.5}, {1, 1.9}} << 1 << 1.0 << 1.0 << 2 << 1;
    QTest::newRow("get prefers a farther entry used more recently")
        << CacheKeys{{1, 1.0}, {1, 3.0}} << 1 << 1.2 << 2.0 << 1 << 0;
    QTest::newRow("get takes the nearest when it is the most recent")
        << CacheKeys{{1, 3.0}, {1, 1.0}} << 1 << 1.2 << 2.0 << 1 << 1;
    QTest::newRow("flow frame at the same time is not a media frame")
        << CacheKeys{{1 + FlowIdOffset, 1.0}} << 1 << 1.0 << Anywhere << -1 << -1;
    QTest::newRow("media frame at the same time is not a flow frame")
        << CacheKeys{{1, 1.0}} << 1 + FlowIdOffset << 1.0 << Anywhere << -1 << -1;
    QTest::newRow("nearer, more recent entry of another id is skipped")
        << CacheKeys{{1, 3.0}, {1 + FlowIdOffset, 1.0}, {2, 1.0}} << 1 << 1.0 << 5.0 << 0 << 0;
    QTest::newRow("empty cache")
        << CacheKeys{} << 1 << 1.0 << Anywhere << -1 << -1;
}

void TestFrameCache::lookup()
{
    QFETCH(CacheKeys, keys);
    QFETCH(int, id);
    QFETCH(double, time);
    QFETCH(double, tolerance);
    QFETCH(int, expectedGet);
    QFETCH(int, expectedNearest);

    const VideoFramePtr untouched = makeFrame(-1.0);

    for (const bool nearest : {false, true}) {
        const int expected = nearest ? expectedNearest : expectedGet;
        FrameCache cache(keys.size() + 1);
        const QList<VideoFramePtr> frames = fill(cache, keys);

        VideoFramePtr out = untouched;
        const bool found = nearest ? cache.getNearest(id, time, tolerance, out)
                                   : cache.get(id, time, tolerance, out);
        QCOMPARE(found, expected >= 0);
        if (expected < 0) {
            QCOMPARE(out.get(), untouched.get());
            continue;
        }
        QCOMPARE(out.get(), frames[expected].get());

        // The hit became the most recently used: it is the one left after shrinking to one.
        cache.setCapacity(1);
        QCOMPARE(cache.size(), std::size_t(1));
        QCOMPARE(frames[expected].use_count(), 3L); // frames, out and the cache
        for (int i = 0; i < frames.size(); ++i) {
            if (i != expected)
                QCOMPARE(frames[i].use_count(), 1L);
        }
    }
}

void TestFrameCache::capacityChangesEvictLeastRecentlyUsed()
{
    FrameCache cache(4);
    const QList<VideoFramePtr> frames = fill(cache, {{1, 0.0}, {1, 1.0}, {2, 2.0}, {1, 3.0}});
    QCOMPARE(cache.size(), std::size_t(4));

    VideoFramePtr out;
    QVERIFY(cache.getNearest(1, 0.1, 0.5, out)); // (1, 0.0) becomes the most recently used
    out.reset();

    // Inserting into a full cache evicts the least recently used: (1, 1.0).
    cache.insert(2, 4.0, makeFrame(4.0));
    QCOMPARE(cache.size(), std::size_t(4));
    QCOMPARE(frames[1].use_count(), 1L);

    // Order now, most recent first: (2, 4.0), (1, 0.0), (1, 3.0), (2, 2.0).
    cache.setCapacity(2);
    QCOMPARE(cache.capacity(), std::size_t(2));
    QCOMPARE(cache.size(), std::size_t(2));
    QCOMPARE(frames[2].use_count(), 1L);
    QCOMPARE(frames[3].use_count(), 1L);
    QCOMPARE(frames[0].use_count(), 2L);

    cache.setCapacity(10);
    QCOMPARE(cache.capacity(), std::size_t(10));
    QCOMPARE(cache.size(), std::size_t(2));
    QVERIFY(cache.get(1, 0.0, 0.0, out));
    QCOMPARE(out.get(), frames[0].get());
    QVERIFY(cache.get(2, 4.0, 0.0, out));

    // Up to the new capacity nothing is evicted.
    for (int i = 0; i < 8; ++i)
        cache.insert(3, i, makeFrame(i));
    QCOMPARE(cache.size(), std::size_t(10));
    QVERIFY(cache.get(1, 0.0, 0.0, out));
}

void TestFrameCache::removeIdAndClear()
{
    FrameCache cache(8);
    const QList<VideoFramePtr> frames =
        fill(cache, {{1, 0.0}, {1 + FlowIdOffset, 0.0}, {2, 0.0}, {1, 1.0}, {2, 1.0}});

    cache.removeId(1);
    QCOMPARE(cache.size(), std::size_t(3));
    VideoFramePtr out;
    QVERIFY(!cache.getNearest(1, 0.5, Anywhere, out));
    QVERIFY(cache.get(1 + FlowIdOffset, 0.0, 0.0, out));
    QCOMPARE(out.get(), frames[1].get());
    QVERIFY(cache.get(2, 1.0, 0.0, out));
    QCOMPARE(out.get(), frames[4].get());
    QCOMPARE(frames[0].use_count(), 1L);
    QCOMPARE(frames[3].use_count(), 1L);

    // A removed time can be inserted again.
    cache.insert(1, 0.0, frames[0]);
    QCOMPARE(cache.size(), std::size_t(4));

    // Frames held elsewhere outlive clear() with their pixels intact.
    const VideoFramePtr held = frames[2];
    cache.clear();
    QCOMPARE(cache.size(), std::size_t(0));
    QCOMPARE(cache.capacity(), std::size_t(8));
    QVERIFY(!cache.get(2, 0.0, Anywhere, out));
    QCOMPARE(out.get(), frames[4].get());
    QVERIFY(held->valid);
    QCOMPARE(held->rgba, QByteArray(16, char(7)));
    QCOMPARE(held->pts, 0.0);
    QCOMPARE(frames[2].use_count(), 2L); // frames and held

    cache.insert(2, 0.0, held);
    QCOMPARE(cache.size(), std::size_t(1));
}

QTEST_GUILESS_MAIN(TestFrameCache)
// Large pictures are evicted by their bytes before the count is reached; the
// newest frame stays even when it alone is over the limit; every way out of
// the cache gives its bytes back.
void TestFrameCache::bytesLimitTheFramesKept()
{
    FrameCache cache(100, 1000);
    QCOMPARE(cache.frameRoom(), std::size_t(100)); // empty: the count limit
    for (int i = 0; i < 6; ++i)
        cache.insert(1, i, makeFrame(i, 300));
    QCOMPARE(cache.size(), std::size_t(3));
    QCOMPARE(cache.bytes(), std::size_t(900));
    QCOMPARE(cache.frameRoom(), std::size_t(3));
    VideoFramePtr out;
    QVERIFY(!cache.get(1, 2.0, 0.0, out)); // least recently used went first
    QVERIFY(cache.get(1, 3.0, 0.0, out));

    cache.insert(1, 3.0, makeFrame(3.0, 600)); // replaced by a larger picture
    QCOMPARE(cache.size(), std::size_t(2));
    QCOMPARE(cache.bytes(), std::size_t(900));

    cache.insert(2, 0.0, makeFrame(0.0, 5000));
    QCOMPARE(cache.size(), std::size_t(1));
    QCOMPARE(cache.bytes(), std::size_t(5000));
    QVERIFY(cache.get(2, 0.0, 0.0, out));

    cache.insert(1, 0.0, makeFrame(0.0, 100));
    cache.removeId(2);
    QCOMPARE(cache.bytes(), std::size_t(100));
    cache.clear();
    QCOMPARE(cache.bytes(), std::size_t(0));
}

#include "tst_FrameCache.moc"
