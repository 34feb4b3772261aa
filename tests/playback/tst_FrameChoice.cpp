// Frame choice: which picture is shown for a clip, what moves into the frame
// cache, and when a decoder is sent to a new place.

#include "playback/FrameChoice.h"
#include "engine/decoding/FrameCache.h"
#include "engine/decoding/MediaProbe.h"
#include "engine/decoding/VideoDecoder.h"
#include "model/GeneratedMediaPath.h"
#include "tests/support/DecodedFrameIndex.h"
#include "tests/support/FixtureMedia.h"

#include <QColor>
#include <QPointF>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Frame numbers in the test tables are divided by this to get seconds, so frame 45 is 1.5 s. Tests
// of media with another rate overwrite the fps of the Wanted they build.
constexpr double fps = 30.0;

// Sets only what the choice is tested on: time, validity and the draft mark. The time of the next
// frame stays at its default unless the caller fills it in, as frameOfItsTime() does.
VideoFramePtr cachedFrame(double pts, bool draft)
{
    auto f = std::make_shared<VideoFrame>();
    f->pts = pts;
    f->valid = true;
    f->isDraft = draft;
    return f;
}

// The defaults describe a paused clip at normal speed. The cache key 1 has to agree with the key
// that the tests pass to FrameCache::insert() and FrameCache::get(), or nothing cached would be
// found.
FrameChoice::Wanted wantedAt(double time, bool playing = false, bool scrubbing = false, double speed = 1.0)
{
    // Designated initializers must follow the order in which Wanted declares its members. The
    // members not named here keep their defaults, and tests set still, shownPts and playAhead
    // afterwards.
    return {.cacheKey = 1, .time = time, .fps = fps, .speed = speed, .playing = playing, .scrubbing = scrubbing};
}

// The tolerance is 15 ms at 30 fps. It stays under half the 33.3 ms between frames, so one time
// can never be near two neighbouring frames.
bool near(double a, double b)
{
    return std::abs(a - b) <= 0.45 / fps;
}

} // namespace

// Tests the frame choice at two levels. The table tests call the decision functions directly, or
// run drainAndChoose() with a decoder that was never opened, so that the cache alone decides. The
// later tests open fixture or generated media and let a real decoder fill the queue; they poll
// with QTRY_VERIFY because frames arrive in their own time.
class FrameChoiceTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so the variable is in the environment before
    // any test builds a decoder.
    void initTestCase() { qputenv("KELVANE_HWACCEL", "none"); }

    // The wanted time is in seconds, while the shown and candidate times are in frames: wanted 2.0
    // is frame 60 and wanted 1.0 is frame 30.
    void replacement_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("wanted");
        QTest::addColumn<double>("shownFrames");     // shown pts, in frames
        QTest::addColumn<double>("candidateFrames"); // candidate pts, in frames
        QTest::addColumn<bool>("replaces");
        QTest::newRow("playing: later frame") << true << 1.0 << 1.0 << 30.0 << 31.0 << true;
        // Together with the next row this brackets the tolerance in playback: a step back of 0.2
        // frame passes and a whole frame does not.
        QTest::newRow("playing: 0.2 frame back is allowed") << true << 1.0 << 1.0 << 30.0 << 29.8 << true;
        QTest::newRow("playing: a frame back is refused") << true << 1.0 << 1.0 << 30.0 << 29.0 << false;
        QTest::newRow("reverse: earlier frame") << true << -1.0 << 1.0 << 30.0 << 29.0 << true;
        QTest::newRow("reverse: later frame is refused") << true << -1.0 << 1.0 << 30.0 << 31.0 << false;
        // Frame 60 is wanted. The candidate 44 is 16 frames away and the shown 45 only 15, so
        // taking it would move the picture away from its goal.
        QTest::newRow("paused after a jump forward: earlier stale frame refused")
            << false << 1.0 << 2.0 << 45.0 << 44.0 << false;
        QTest::newRow("paused after a jump forward: later frame") << false << 1.0 << 2.0 << 45.0 << 60.0 << true;
        // The mirror case: frame 30 is wanted, and 46 is 16 frames away against 15 for the shown
        // 45.
        QTest::newRow("paused after a jump back: later stale frame refused")
            << false << 1.0 << 1.0 << 45.0 << 46.0 << false;
        QTest::newRow("paused after a jump back: earlier frame") << false << 1.0 << 1.0 << 45.0 << 30.0 << true;
        // The candidate is 15.4 frames from the wanted frame 60 and the shown one 15, yet it
        // replaces it: being less than half a frame worse is tolerated.
        QTest::newRow("paused: within half a frame") << false << 1.0 << 2.0 << 45.0 << 44.6 << true;
    }
    void replacement()
    {
        QFETCH(bool, playing);
        QFETCH(double, speed);
        QFETCH(double, wanted);
        QFETCH(double, shownFrames);
        QFETCH(double, candidateFrames);
        QFETCH(bool, replaces);
        const FrameChoice::Wanted w = wantedAt(wanted, playing, false, speed);
        // The candidate goes first and the shown time second, the reverse of the table's columns.
        // Both are doubles, so a swap would compile.
        QCOMPARE(FrameChoice::replacesShown(candidateFrames / fps, shownFrames / fps, w), replaces);
    }

    // The wanted time is frame 60 in each row, so decoderFrames tells how far off the decoder
    // stands. Many rows differ from a neighbour in one or two inputs, to pin down which input
    // decides.
    void seeks_data()
    {
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("fast");
        QTest::addColumn<bool>("newlyServed");
        QTest::addColumn<bool>("mustSeek");
        QTest::addColumn<bool>("cacheUsable");
        QTest::addColumn<bool>("still");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<double>("decoderFrames"); // its position, in frames; wanted: frame 60
        QTest::addColumn<bool>("seeks");
        QTest::newRow("kept decoder, no force") << false << false << false << false << false << false << false << 10.0 << false;
        QTest::newRow("kept decoder, forced") << true << false << false << false << false << false << false << 10.0 << true;
        // A usable cached frame spares a precise seek, but not a fast one, as the next row shows.
        QTest::newRow("forced, precise, cached") << true << false << false << false << true << false << false << 10.0 << false;
        QTest::newRow("forced, fast, cached") << true << true << false << false << true << false << false << 10.0 << true;
        QTest::newRow("handed on, in place") << true << false << true << false << false << false << false << 59.0 << false;
        // This row and the next three fix the range in which a decoder handed on counts as in
        // place: from 3 frames behind the wanted one to 1 ahead. At 56 or 62 it has to seek.
        QTest::newRow("handed on, 3 frames back") << true << false << true << false << false << false << false << 57.0 << false;
        QTest::newRow("handed on, 4 frames back") << true << false << true << false << false << false << false << 56.0 << true;
        QTest::newRow("handed on, 1 frame ahead") << true << false << true << false << false << false << false << 61.0 << false;
        QTest::newRow("handed on, 2 frames ahead") << true << false << true << false << false << false << false << 62.0 << true;
        // The position 59 would do by itself, as in the row "handed on, in place"; mustSeek
        // overrides it.
        QTest::newRow("emptied while parked") << true << false << true << true << false << false << false << 59.0 << true;
        QTest::newRow("new decoder at 0") << true << false << true << true << false << false << false << 0.0 << true;
        // Every reason to seek is set at once here, and the still image still wins over all of
        // them.
        QTest::newRow("still image never") << true << true << true << true << false << true << false << 0.0 << false;
        QTest::newRow("handed on, out of place, cached, paused")
            << true << false << true << false << true << false << false << 10.0 << false;
        // Unlike the paused row before it, one cached frame is not enough here: playback goes on
        // to the frames after it, and a decoder at frame 10 is not in place for those.
        QTest::newRow("handed on, out of place, cached, playing")
            << true << false << true << false << true << false << true << 10.0 << true;
        QTest::newRow("new decoder, cached, playing") << true << false << true << true << true << false << true << 0.0 << true;
        QTest::newRow("handed on in place, playing") << true << false << true << false << true << false << true << 59.0 << false;
        // Differs from the row "handed on, out of place, cached, playing" only in newlyServed: a
        // decoder that was serving this clip already is left where it is.
        QTest::newRow("kept decoder, forced, cached, playing")
            << true << false << false << false << true << false << true << 10.0 << false;
    }
    void seeks()
    {
        QFETCH(bool, force);
        QFETCH(bool, fast);
        QFETCH(bool, newlyServed);
        QFETCH(bool, mustSeek);
        QFETCH(bool, cacheUsable);
        QFETCH(bool, still);
        QFETCH(bool, playing);
        QFETCH(double, decoderFrames);
        QFETCH(bool, seeks);
        // Filled by position, and six of the seven values are bools, so a wrong order would
        // compile unnoticed. The still column is missing because it belongs to Wanted.
        FrameChoice::SeekCase c{force, fast, newlyServed, mustSeek, cacheUsable, playing, decoderFrames / fps};
        FrameChoice::Wanted w = wantedAt(2.0);
        w.still = still;
        QCOMPARE(FrameChoice::needsSeek(c, w), seeks);
    }

    void frameOfItsTime_data()
    {
        QTest::addColumn<QList<QPointF>>("cached"); // each frame's time and its next frame's
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("time");
        QTest::addColumn<double>("shows");
        // An infinite next time marks a frame that no other frame follows, so it covers any later
        // time.
        const double end = std::numeric_limits<double>::infinity();
        const QList<QPointF> paused{{119 / fps, 9.0}, {9.0, 271 / fps}, {271 / fps, 272 / fps}};
        // The midpoint between 3.967 s and 9.0 s is 6.483 s, so 6.5 s lies nearer to the later
        // frame. Picking the nearest time would fail here; the earlier frame holds until its next
        // one is due.
        QTest::newRow("a film that pauses: its frame before the pause") << paused << fps << 6.5 << 119 / fps;
        // 8.99 s is 10 ms before the next frame, less than half a frame (16.7 ms), so that frame
        // may already show.
        QTest::newRow("a film that pauses: the next frame at its time") << paused << fps << 8.99 << 9.0;
        QTest::newRow("a film that ended: its last frame to the end") << QList<QPointF>{{99 / fps, end}} << fps << 5.9
                                                                       << 99 / fps;
        const double ntsc = 30000.0 / 1001.0;
        // Frame 32 of the film is at 1.0677 s and the wanted time is 1.0667 s. Strictly by
        // intervals frame 31 would still be on, but frame 32 is only about 1 ms away.
        QTest::newRow("29.97 fps between two frames: the nearer")
            << QList<QPointF>{{31 / ntsc, 32 / ntsc}, {32 / ntsc, 33 / ntsc}} << ntsc << 32 / fps << 32 / ntsc;
        // The frame at 1.1 s is decoded before the one at 1.05 s: each is shown.
        const QList<QPointF> swapped{{1.0, 1.1}, {1.1, 1.05}, {1.05, 1.2}};
        QTest::newRow("swapped times: the first in its turn") << swapped << fps << 1.09 << 1.1;
        // 1.12 s is nearer to 1.1 than to 1.05, but the frame at 1.05 follows in decoding order
        // and lasts until 1.2, so it takes over.
        QTest::newRow("swapped times: the second after it") << swapped << fps << 1.12 << 1.05;
    }
    void frameOfItsTime()
    {
        QFETCH(QList<QPointF>, cached);
        QFETCH(double, rate);
        QFETCH(double, time);
        QFETCH(double, shows);
        // There is room for ten frames and a row inserts at most three, so eviction plays no part.
        FrameCache cache(10);
        for (const QPointF &frame : cached) {
            VideoFramePtr f = cachedFrame(frame.x(), false);
            // Without this the choice could not know how long a frame stays on; the time of the
            // frame alone does not tell it of a pause.
            f->nextPts = frame.y();
            cache.insert(1, f->pts, f);
        }
        VideoDecoder idle;
        FrameChoice::Wanted w = wantedAt(time);
        w.fps = rate;
        const FrameChoice::Choice c = FrameChoice::drainAndChoose(idle, cache, w);
        QVERIFY(c.frame);
        QCOMPARE(c.frame->pts, shows);
        QVERIFY(c.settled);
        // The lookup that takes no decoder has to agree with the full choice. Comparing the
        // pointers demands the very same frame, not just an equal time.
        QCOMPARE(FrameChoice::cachedShown(cache, w), c.frame);
    }

    // The wanted time is 2.0 s in each row and the cache holds a single frame, so the result is
    // that frame or nothing.
    void standIns_data()
    {
        QTest::addColumn<bool>("scrubbing");
        QTest::addColumn<double>("cachedAt");
        QTest::addColumn<bool>("draft");
        QTest::addColumn<double>("shows"); // -1: nothing
        QTest::newRow("exact frame") << false << 2.0 << false << 2.0;
        // The frame at 9.0 s is 7 s away and is accepted; the one at 12.5 s in the next row is
        // 10.5 s away and is not.
        QTest::newRow("stand-in within 10 s") << false << 9.0 << false << 9.0;
        QTest::newRow("nothing within 10 s") << false << 12.5 << false << -1.0;
        QTest::newRow("draft never stands in") << false << 2.5 << true << -1.0;
        QTest::newRow("draft exact frame of an idle decoder is dropped") << false << 2.0 << true << -1.0;
        QTest::newRow("scrubbing: draft within 0.1") << true << 2.05 << true << 2.05;
        // 2.4 s is 0.4 s away, inside the 0.5 s limit for scrubbing. The next row is 0.6 s away
        // and fails although it is no draft, so there the distance decides.
        QTest::newRow("scrubbing: draft stand-in within 0.5") << true << 2.4 << true << 2.4;
        QTest::newRow("scrubbing: nothing beyond 0.5") << true << 2.6 << false << -1.0;
    }
    void standIns()
    {
        QFETCH(bool, scrubbing);
        QFETCH(double, cachedAt);
        QFETCH(bool, draft);
        QFETCH(double, shows);
        FrameCache cache(10);
        cache.insert(1, cachedAt, cachedFrame(cachedAt, draft));
        VideoDecoder idle; // never opened: nothing queued, never busy
        const FrameChoice::Choice c = FrameChoice::drainAndChoose(idle, cache, wantedAt(2.0, false, scrubbing));
        if (shows < 0) {
            QVERIFY(!c.frame);
            QVERIFY(!c.settled);
        } else {
            QVERIFY(c.frame);
            QCOMPARE(c.frame->pts, shows);
            QVERIFY(c.settled);
        }
    }

    void framesPassedBetweenTicks_data()
    {
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("wanted");
        QTest::addColumn<double>("speed");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<int>("shows");
        // The shown, wanted and expected values are frame numbers. Here 61 was passed between two
        // ticks, and at normal speed or slower it is shown before 62.
        QTest::newRow("one frame passed: it shows first") << 60 << 62 << 1.0 << true << 61;
        QTest::newRow("one frame passed at half speed") << 60 << 62 << 0.5 << true << 61;
        QTest::newRow("the next frame is due") << 61 << 62 << 1.0 << true << 62;
        // Seven frames behind is too far to step through one by one, so the choice goes straight
        // to the wanted frame.
        QTest::newRow("far behind: no catching up frame by frame") << 55 << 62 << 1.0 << true << 62;
        QTest::newRow("faster than normal: frames are skipped") << 60 << 62 << 2.0 << true << 62;
        QTest::newRow("paused: the wanted frame") << 60 << 62 << 1.0 << false << 62;
        // The clock is past every decoded frame; the decoder's last burst is 55 to 63.
        QTest::newRow("lagging decoder: the frame after the shown one") << 60 << 75 << 1.0 << true << 61;
        // The newest frame, 63, is 13 ahead of the shown 50, so the picture jumps to it. In the
        // row before, it was only 3 ahead of 60 and the picture moved on by one frame.
        QTest::newRow("lagging decoder, its newest far ahead of the shown: the newest") << 50 << 75 << 1.0 << true << 63;
        QTest::newRow("lagging decoder, faster than normal: the newest") << 60 << 75 << 2.0 << true << 63;
        QTest::newRow("lagging decoder, paused: the nearest") << 60 << 75 << 1.0 << false << 63;
    }
    void framesPassedBetweenTicks()
    {
        QFETCH(int, shown);
        QFETCH(int, wanted);
        QFETCH(double, speed);
        QFETCH(bool, playing);
        QFETCH(int, shows);
        FrameCache cache(30);
        // Nineteen frames go into a cache of thirty, so none is pushed out before the choice is
        // made.
        for (int k = 45; k <= 63; ++k)
            cache.insert(1, k / fps, cachedFrame(k / fps, false));
        VideoDecoder idle;
        FrameChoice::Wanted w = wantedAt(wanted / fps, playing, false, speed);
        // The choice keeps no memory of the last picture itself; the caller hands in what is on
        // screen, and stepping to the frame after it depends on this.
        w.shownPts = shown / fps;
        const FrameChoice::Choice c = FrameChoice::drainAndChoose(idle, cache, w);
        QVERIFY(c.frame);
        // Dividing by the rate and multiplying again can land just under a whole number, so the
        // value is rounded and not cut off.
        QCOMPARE(int(std::lround(c.frame->pts * fps)), shows);
    }

    void preciseSeekArrives()
    {
        VideoDecoder decoder;
        QVERIFY(decoder.open(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), false, false, 4.0));
        FrameCache cache(300);
        decoder.seek(2.0, true, 1.0);
        FrameChoice::Choice c;
        // The macro evaluates the whole expression again on each try, so every try drains the
        // decoder's queue once more, and c keeps the result of the last one.
        QTRY_VERIFY((c = FrameChoice::drainAndChoose(decoder, cache, wantedAt(2.0))).frame
                    && near(c.frame->pts, 2.0));
        QVERIFY(!c.frame->isDraft);
        VideoFramePtr cached;
        QVERIFY(cache.get(1, 2.0, 0.45 / fps, cached));
        // The chosen frame and the cached one are the same object: the frame on show was put into
        // the cache as well.
        QCOMPARE(cached, c.frame);
    }

    void playbackDropsFramesLeftBehind()
    {
        VideoDecoder decoder;
        QVERIFY(decoder.open(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), false, false, 4.0));
        decoder.requestPrefetch(0.0); // fills the queue from 0 s while paused
        // 45 frames are 1.5 s of film, so both the wanted 1.0 s and the 1.2 s checked below are
        // queued before the single call that follows.
        QTRY_VERIFY(decoder.queuedFrameCount() >= 45);
        FrameCache cache(300);
        const FrameChoice::Choice c = FrameChoice::drainAndChoose(decoder, cache, wantedAt(1.0, true));
        QVERIFY(c.frame);
        QVERIFY(near(c.frame->pts, 1.0));
        VideoFramePtr cached;
        QVERIFY(!cache.get(1, 0.5, 0.01, cached)); // behind the clock: dropped
        QVERIFY(cache.get(1, 1.2, 0.01, cached));  // ahead: kept for the next ticks
    }

    // Frames moved into the cache ahead of the clock wait there until their
    // tick, however few pictures the cache holds (4K fills half a gigabyte
    // in about 40) and however many layers share it: each tick of playback
    // shows its own frame.
    void framesTakenAheadWaitForTheirTick_data()
    {
        QTest::addColumn<int>("cacheFrames");
        QTest::addColumn<int>("layers");
        QTest::newRow("a large cache") << 300 << 1;
        QTest::newRow("4K's worth of cache") << 12 << 1;
        QTest::newRow("4K's worth, four layers") << 12 << 4;
        QTest::newRow("three frames") << 3 << 1;
    }

    void framesTakenAheadWaitForTheirTick()
    {
        QFETCH(int, cacheFrames);
        QFETCH(int, layers);
        VideoDecoder decoder;
        QVERIFY(decoder.open(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), false, false, 4.0));
        // The decoder is well ahead of the clock, as a fast machine's is.
        decoder.requestPrefetch(0.0);
        QTRY_VERIFY(decoder.queuedFrameCount() >= 45);
        decoder.play();
        // The braces matter: with parentheses this line would declare a function with a parameter
        // named cacheFrames.
        FrameCache cache{std::size_t(cacheFrames)};
        // A negative time stands for no picture shown yet; from the first tick on it holds the
        // time of the last one.
        double shown = -1.0;
        for (int tick = 0; tick < 60; ++tick) {
            FrameChoice::Wanted w = wantedAt(tick / fps, true);
            // The layers share one cache, so the rate passed is what all of them use together:
            // four layers at 30 fps make 120 frames a second. Only one decoder really runs; the
            // others exist just in this number.
            w.playAhead = FrameChoice::playAheadFor(cache.frameRoom(), layers * fps);
            w.shownPts = shown;
            FrameChoice::Choice c;
            // A frame not decoded yet comes within a few ticks.
            QTRY_VERIFY((c = FrameChoice::drainAndChoose(decoder, cache, w)).frame
                        && c.frame->pts >= tick / fps - 0.45 / fps);
            // The wait above only rules out a frame that is too early. One that is too late,
            // because its predecessor was lost from the cache, ends the wait and is caught by this
            // comparison.
            const int index = FixtureMedia::frameIndexOf(*c.frame);
            QVERIFY2(index == tick, qPrintable(QStringLiteral("tick %1 shows frame %2").arg(tick).arg(index)));
            shown = c.frame->pts;
        }
    }

    void aLaggingDecoderStillMovesThePicture()
    {
        VideoDecoder decoder;
        QVERIFY(decoder.open(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), false, false, 4.0));
        decoder.requestPrefetch(0.0);
        // This makes sure of about 1.5 s of frames, which leaves the clock at 3.9 s well beyond
        // them and lets the last check ask for a frame after 1.0 s.
        QTRY_VERIFY(decoder.queuedFrameCount() >= 45);
        FrameCache cache(300);
        // The clock is far beyond everything decoded: the newest frame shows.
        const FrameChoice::Choice c = FrameChoice::drainAndChoose(decoder, cache, wantedAt(3.9, true));
        QVERIFY(c.frame);
        VideoFramePtr older;
        // Frames far behind the clock are dropped on the way to the newest one and not cached.
        QVERIFY(!cache.get(1, 0.5, 0.01, older));
        QVERIFY(c.frame->pts > 1.0);
    }

    void reversePlaybackSendsTheDecoderBack()
    {
        VideoDecoder decoder;
        QVERIFY(decoder.open(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), false, false, 4.0));
        FrameCache cache(300);
        // Nothing decoded yet: the decoder is sent to the wanted time.
        const FrameChoice::Wanted w = wantedAt(3.0, true, false, -1.0);
        FrameChoice::Choice c;
        QTRY_VERIFY((c = FrameChoice::drainAndChoose(decoder, cache, w)).frame && near(c.frame->pts, 3.0));
        // With the frame in hand, it is sent half a second further back.
        QTRY_VERIFY([&] {
            // The result is ignored: the call is repeated for its effects, which are to steer the
            // decoder and to move its frames into the cache. 2.5 s is the wanted 3.0 s less the
            // half second.
            FrameChoice::drainAndChoose(decoder, cache, w);
            VideoFramePtr f;
            return cache.get(1, 2.5, 0.1, f);
        }());
    }

    // A screen recording that paused, through its decoder as the preview
    // takes it, at the rate its record holds: its last frame until the next
    // one's time, and that one at most half a frame of its rate early (not
    // half a frame of its average rate, 0.24 s).
    void aPausedRecordingThroughItsDecoder()
    {
        const QString path = FixtureMedia::path(QStringLiteral("tm_sparse_screen.mp4"));
        const MediaProbe record = MediaProbe::probe(path);
        QVERIFY(record.usable);
        VideoDecoder decoder;
        QVERIFY(decoder.open(path, false, false, record.duration));
        // Frames 0 to 59 at 30 fps, then none until frames 60 to 119 from 62 s.
        const QList<QPointF> asked{{1.95, 58},  {61.85, 59}, {61.98, 59}, {61.99, 60},
                                   {62.01, 60}, {62.03, 61}, {30.0, 59},  {62.5, 75}};
        for (const QPointF &a : asked) {
            // A new cache for each time keeps frames of the earlier questions from answering this
            // one.
            FrameCache cache(300);
            FrameChoice::Wanted w = wantedAt(a.x());
            w.fps = record.fps;
            decoder.seek(a.x(), true, 1.0);
            FrameChoice::Choice c;
            QTRY_VERIFY_WITH_TIMEOUT(
                (c = FrameChoice::drainAndChoose(decoder, cache, w)).settled && c.frame && !decoder.isBusy(), 20000);
            const int shown = FixtureMedia::frameIndexOf(*c.frame);
            QVERIFY2(shown == int(a.y()),
                     qPrintable(QStringLiteral("at %1 s frame %2, not %3").arg(a.x()).arg(shown).arg(a.y())));
        }
    }

    void generatedPicturesLookAheadLittle()
    {
        VideoDecoder decoder;
        QVERIFY(decoder.open(GeneratedMediaPath::forColor(QColor(Qt::blue)), false, false, 5.0));
        // The size is set after opening and before the first drain, so the picture asked for below
        // is made at this size.
        decoder.generatedWidth = 64;
        decoder.generatedHeight = 36;
        FrameCache cache(300);
        // There is no waiting here: the frame has to be there on the first call, unlike with the
        // decoded files.
        const FrameChoice::Choice c = FrameChoice::drainAndChoose(decoder, cache, wantedAt(0.5));
        QVERIFY(c.frame);
        QVERIFY(near(c.frame->pts, 0.5));
        double next = 0;
        QVERIFY(decoder.peekPts(next));
        // The queue's next frame is the first one past 0.6 s, so only 0.1 s beyond the wanted 0.5
        // s was taken. The upper bound is one frame further, with 1e-9 for rounding.
        QVERIFY(next > 0.6 && next < 0.6 + 1 / fps + 1e-9);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(FrameChoiceTest)
#include "tst_FrameChoice.moc"
