// The decoder's seek and rest state as a value: each transition of the table
// at the top of VideoDecoderSeeking.cpp, from a state to the next, without a
// codec or a thread. The roads through real media are in tst_VideoDecoder.

#include "engine/decoding/DecoderState.h"

#include <QTest>

#include <cmath>
#include <limits>

using Mode = DecoderState::Mode;
// Qt Test keeps each table cell as a QVariant, so Mode has to be a known metatype before
// addColumn<Mode> and QFETCH can carry it. The macro has to stand at global scope, outside the
// namespace below.
Q_DECLARE_METATYPE(Mode)

namespace {

// A film of 25 pictures a second, one each 0.04 s. The limits in the tests are counted on this
// grid: 0.12 s is three frames after the first.
constexpr double step = 1.0 / 25.0;

// Paused, open, the frames up to `decoded` decoded, nothing asked.
DecoderState idleAt(double decoded)
{
    // Goes through the real opening instead of setting the mode by hand: the frame at 0.0 meets
    // the opening's target and the one at 0.12 ends it, which leaves Idle.
    DecoderState s = DecoderState::opened(step);
    DecoderState::FrameDecision d;
    s = s.frameDecided(0.0, d).frameQueued(0.0, false);
    s = s.frameDecided(0.12, d);
    // Written last, over the 0.12 that the opening left. With -1 the state looks as it does after
    // a flush, when no frame has been decoded yet.
    s.lastDecoded = decoded;
    return s;
}

// Decodes frames from `from` on, one frame interval apart, up to `until`
// (the frame at `until` included), with the verdict on the last.
DecoderState decodeThrough(DecoderState s, double from, double until, DecoderState::FrameDecision &last)
{
    // The time is a sum of many 0.04 steps and can end a hair above `until`; without the 1e-9 the
    // last frame could be missed. From 0.0 to 0.12 this gives four frames. The loop goes on after
    // a stop verdict, and each verdict overwrites the one before, so a caller sees only the last.
    for (double t = from; t <= until + 1e-9; t += step) {
        s = s.frameDecided(t, last);
        // A frame judged fit for output is reported as queued at once, so here no frame is ever
        // lost between the verdict and the queue. Tests of lost frames have to make the calls
        // themselves.
        if (last.output)
            s = s.frameQueued(t + s.loopOffset, last.draft);
    }
    return s;
}

} // namespace

// Each slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once for each row. A transition returns the next state and leaves the old one as it was, so
// calls are chained and the result has to be assigned to count.
class TestDecoderState : public QObject
{
    Q_OBJECT

private slots:
    void openedDecodesItsFirstFrames();
    void seekRequests_data();
    void seekRequests();
    void takingARequest_data();
    void takingARequest();
    void aRequestOnAFlushsWay_data();
    void aRequestOnAFlushsWay();
    void framesEndWhatWasAsked_data();
    void framesEndWhatWasAsked();
    void rests_data();
    void rests();
    void playEnd_data();
    void playEnd();
    void landingAfterTheTarget_data();
    void landingAfterTheTarget();
    void picturesLeftOutOnceTheCodecHandsOut_data();
    void picturesLeftOutOnceTheCodecHandsOut();
    void untimedFramesLetAWaitingRequestGo();
    void frameShownAtTheTarget_data();
    void frameShownAtTheTarget();
    void stillsAndGifs_data();
    void stillsAndGifs();
    void prefetch();
    void stoppedTakesNoRequest();
};

// An opening reaches for 0.0 as a precise seek would, but nobody asked for it, so it must not
// count as busy. Four frames, 0.0 to 0.12, are enough to come to rest.
void TestDecoderState::openedDecodesItsFirstFrames()
{
    const DecoderState s = DecoderState::opened(step);
    QCOMPARE(s.mode, Mode::Reaching);
    QCOMPARE(s.target, 0.0);
    QVERIFY(!s.busy());
    DecoderState::FrameDecision d;
    const DecoderState next = decodeThrough(s, 0.0, 0.12, d);
    QCOMPARE(next.mode, Mode::Idle);
    QVERIFY(d.stop && !next.busy() && next.resting());
}

// The column `takes` is the mode that a pending request will lead to once it is taken. It is
// compared only in rows that end in Pending; in the others it is filler.
void TestDecoderState::seekRequests_data()
{
    QTest::addColumn<double>("decoded"); // -1: nothing decoded since a flush
    QTest::addColumn<double>("time");
    QTest::addColumn<bool>("precise");
    QTest::addColumn<bool>("queued"); // a precise frame at `time` is queued
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<Mode>("takes");
    QTest::addColumn<bool>("awaits");
    // 0.96 lies behind the last decoded 1.0, but its frame still waits in the queue. Nothing has
    // to be decoded for it, so nothing is awaited and the state is not busy.
    QTest::newRow("precise, frame queued: met from the queue") << 1.0 << 0.96 << true << true << Mode::Reaching
                                                               << Mode::Reaching << false;
    // 1.2 is five frames after 1.0, near enough to go on decoding without a request. The frame has
    // not come out yet, so it is awaited and the state is busy.
    QTest::newRow("precise, just ahead: decoding on to it") << 1.0 << 1.2 << true << false << Mode::Reaching
                                                            << Mode::Reaching << true;
    QTest::newRow("precise, behind: a request") << 1.0 << 0.5 << true << false << Mode::Pending << Mode::Reaching
                                                << true;
    QTest::newRow("precise, far ahead: a request") << 1.0 << 4.0 << true << false << Mode::Pending << Mode::Reaching
                                                   << true;
    QTest::newRow("precise, nothing decoded: a request") << -1.0 << 1.0 << true << false << Mode::Pending
                                                         << Mode::Reaching << true;
    // 4.0 is 3 s past the last decoded frame. The same distance is too far for a precise seek,
    // which makes a request of it two rows above.
    QTest::newRow("fast, within 5 s ahead: a slip") << 1.0 << 4.0 << false << false << Mode::Slipping
                                                    << Mode::Reaching << false;
    QTest::newRow("fast, far: a request with its window") << 1.0 << 9.0 << false << false << Mode::Pending
                                                          << Mode::Slipping << false;
}

void TestDecoderState::seekRequests()
{
    QFETCH(double, decoded);
    QFETCH(double, time);
    QFETCH(bool, precise);
    QFETCH(bool, queued);
    QFETCH(Mode, mode);
    QFETCH(Mode, takes);
    QFETCH(bool, awaits);
    DecoderState s = idleAt(decoded);
    s = s.seek(time, precise, 1.0, queued, false);
    QCOMPARE(s.mode, mode);
    if (mode == Mode::Pending)
        QCOMPARE(s.takes, takes);
    QCOMPARE(s.awaited >= 0, awaits);
    QCOMPARE(s.target, time);
    // Reaching alone does not make the state busy; a frame must also be awaited. The row met from
    // the queue is the one that ends up not busy.
    QCOMPARE(s.busy(), mode == Mode::Pending || mode == Mode::Slipping || awaits);
    // A request while one is pending replaces it whole.
    const DecoderState again = s.seek(2.0, true, 1.0, false, false).seek(7.0, false, 1.0, false, false);
    // With 1.0 decoded, 7.0 is 6 s ahead, too far to slip to, so the second seek is a request as
    // well. Its awaited time is -1: the wait for the precise frame at 2.0 must not outlive the
    // request it belonged to.
    QCOMPARE(again.mode, Mode::Pending);
    QCOMPARE(again.takes, Mode::Slipping);
    QCOMPARE(again.target, 7.0);
    QCOMPARE(again.awaited, -1.0);
}

// `bypass` means that the request is met by decoding on from the present place, without a flush. A
// precise seek to 2.0 is too far to skip the request, as 1.2 would, yet near enough that taking it
// costs no flush.
void TestDecoderState::takingARequest_data()
{
    QTest::addColumn<double>("decoded");
    QTest::addColumn<double>("time");
    QTest::addColumn<bool>("precise");
    QTest::addColumn<bool>("memoryLost");
    QTest::addColumn<bool>("bypass");
    QTest::addColumn<Mode>("mode");
    QTest::newRow("precise ahead: decoding on") << 1.0 << 2.0 << true << false << true << Mode::Reaching;
    QTest::newRow("precise behind: a flush") << 1.0 << 0.5 << true << false << false << Mode::Reaching;
    QTest::newRow("precise, after a picture found no memory: a flush")
        << 1.0 << 2.0 << true << true << false << Mode::Reaching;
    QTest::newRow("fast far ahead: a flush to its window") << 1.0 << 9.0 << false << false << false
                                                           << Mode::Slipping;
}

void TestDecoderState::takingARequest()
{
    QFETCH(double, decoded);
    QFETCH(double, time);
    QFETCH(bool, precise);
    QFETCH(bool, memoryLost);
    QFETCH(bool, bypass);
    QFETCH(Mode, mode);
    DecoderState s = idleAt(decoded);
    // Running out of memory comes before the seek, because the seek leaves that rest while the
    // loss stays on record. It is the take that reads it, flushes because of it and clears it.
    if (memoryLost)
        s = s.outOfMemory();
    s = s.seek(time, precise, 1.0, false, false);
    QCOMPARE(s.mode, Mode::Pending);
    QVERIFY(s.requestReady());
    DecoderState::Take take;
    const DecoderState next = s.taken(false, false, take);
    QCOMPARE(take.bypass, bypass);
    QCOMPARE(next.mode, mode);
    // Decoding on keeps the last decoded time. A flush resets it to -1, so that later requests are
    // not measured against frames from the old place.
    QCOMPARE(next.lastDecoded, bypass ? decoded : -1.0);
    QVERIFY(!next.memoryLost);
    // A codec that must hand out a frame after a flush keeps the next request
    // pending until it comes.
    DecoderState::Take flushTake;
    // The first argument of taken() says that the codec must hand out a frame after a flush. 0.2
    // lies behind every `decoded` of the table, so this take flushes in each row.
    DecoderState waiting = idleAt(decoded).seek(0.2, true, 1.0, false, false).taken(true, false, flushTake);
    QVERIFY(!flushTake.bypass && waiting.waitingFirstFrame);
    waiting = waiting.seek(3.0, true, 1.0, false, false);
    QVERIFY(!waiting.requestReady());
    DecoderState::FrameDecision d;
    // A frame at 0.0 is enough although it is short of both targets, 0.2 and 3.0. Its verdict is
    // to stop, so that the request now ready can be taken.
    waiting = waiting.frameDecided(0.0, d);
    QVERIFY(d.stop && waiting.requestReady());
}

// A hard flush to 1 s whose first frame has not come yet, and a new request.
void TestDecoderState::aRequestOnAFlushsWay_data()
{
    // Nothing is decoded after the flush, so the new time is measured from the flush's target,
    // 1.0: 1.5 is 0.5 s after it and is decoded on to, 4.0 is 3 s after it and flushes again. A
    // frame at 0.5 may lie before the place where the flush lands.
    QTest::addColumn<double>("time");
    QTest::addColumn<bool>("bypass");
    QTest::newRow("at the flush's target: decoding on") << 1.0 << true;
    QTest::newRow("a little after it: decoding on") << 1.5 << true;
    QTest::newRow("before it: a flush") << 0.5 << false;
    QTest::newRow("far after it: a flush") << 4.0 << false;
}

void TestDecoderState::aRequestOnAFlushsWay()
{
    QFETCH(double, time);
    QFETCH(bool, bypass);
    DecoderState::Take flush;
    DecoderState s = idleAt(3.0).seek(1.0, true, 1.0, false, false).taken(false, false, flush);
    QVERIFY(!flush.bypass);
    // The flush has to be reported before the new seek; it tells the state where decoding now
    // heads, by which the next take is judged.
    s = s.flushedTo(flush.target, 0.0, flush.target).seek(time, true, 1.0, false, false);
    QCOMPARE(s.mode, Mode::Pending);
    DecoderState::Take take;
    s = s.taken(false, false, take);
    QCOMPARE(take.bypass, bypass);
    QCOMPARE(s.mode, Mode::Reaching);
    // The first frame is still checked against the flush's target.
    QCOMPARE(s.landingTarget, 1.0);
}

void TestDecoderState::framesEndWhatWasAsked_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<bool>("precise");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<double>("until"); // the last frame decoded
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("stop");
    QTest::newRow("precise, paused: idle past the target") << 1.0 << true << false << 1.12 << Mode::Idle << true;
    // Idle says only that nothing asked for is outstanding. While playing, the same frame at 1.12
    // that stops a paused decoder lets it decode on.
    QTest::newRow("precise, playing: decoding on") << 1.0 << true << true << 1.12 << Mode::Idle << false;
    // The window of a fast seek to 3.0 ends 3 s after it, so the frame at 6.0 is the one that
    // stops decoding.
    QTest::newRow("fast slip: idle at its window's end") << 3.0 << false << false << 6.0 << Mode::Idle << true;
    QTest::newRow("precise, before the target: still reaching") << 1.0 << true << false << 0.92 << Mode::Reaching
                                                                << false;
}

void TestDecoderState::framesEndWhatWasAsked()
{
    QFETCH(double, time);
    QFETCH(bool, precise);
    QFETCH(bool, playing);
    QFETCH(double, until);
    QFETCH(Mode, mode);
    QFETCH(bool, stop);
    DecoderState s = idleAt(-1.0).played(playing).seek(time, precise, 1.0, false, false);
    DecoderState::Take take;
    s = s.taken(false, false, take);
    DecoderState::FrameDecision d;
    // The frames start at 0.0, as if the flush had landed on the film's start, so the ones before
    // the target pass through the state as well.
    s = decodeThrough(s, 0.0, until, d);
    QCOMPARE(s.mode, mode);
    QCOMPARE(d.stop, stop);
    // The wait must be over once the frame at the target was queued. Only the row that stops at
    // 0.92, short of 1.0, may still await it.
    QVERIFY(s.awaited < 0 || until < time);
}

void TestDecoderState::rests_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("busy");
    // The awaited frame is judged to be handed out, then cannot be made.
    QTest::newRow("a lost target frame") << "lost" << Mode::Reaching << false;
    // Four frames are lost, 1.0 to 1.12. The limit is reached by the frames judged, not by those
    // queued, so decoding still comes to its end.
    QTest::newRow("the target frame, then the limit, all lost") << "lostToTheLimit" << Mode::Idle << false;
    QTest::newRow("no memory for a picture") << "memory" << Mode::NoMemory << false;
    QTest::newRow("the end of the file") << "end" << Mode::EndOfFile << false;
    QTest::newRow("the end, its target skipped for speed: back for it") << "endSkipped" << Mode::Pending << true;
    QTest::newRow("past the target, skipped for speed: back for it") << "pastSkipped" << Mode::Pending << true;
}

void TestDecoderState::rests()
{
    QFETCH(QString, what);
    QFETCH(Mode, mode);
    QFETCH(bool, busy);
    DecoderState s = idleAt(-1.0).seek(1.0, true, 1.0, false, false);
    DecoderState::Take take;
    s = s.taken(false, false, take);
    DecoderState::FrameDecision d;
    if (what == QLatin1String("lost")) {
        s = s.frameDecided(1.0, d);
        QVERIFY(d.output && !d.draft && s.busy());
        // The verdict alone leaves the state busy, as the picture is still to be made. Reporting
        // the loss ends the wait; otherwise whoever waits for the seek would wait for a picture
        // that never comes.
        s = s.frameLost(1.0, false);
    } else if (what == QLatin1String("lostToTheLimit")) {
        for (double t = 1.0; t <= 1.12 + 1e-9; t += step) {
            s = s.frameDecided(t, d);
            if (d.output)
                s = s.frameLost(t, d.draft);
        }
    } else if (what == QLatin1String("memory")) {
        // The frame at 1.0 was awaited when the memory ran out. The rest has to drop that wait,
        // since the table expects the state not to be busy.
        s = s.frameDecided(1.0, d).outOfMemory();
        QVERIFY(s.resting());
        // A rest hands out nothing more; the next request starts afresh.
        s = s.frameDecided(1.04, d);
        QVERIFY(d.stop && !d.output);
        QVERIFY(!s.slipsTo(1.08, true, false, false));
    } else if (what == QLatin1String("end")) {
        bool passedToo = false;
        s = s.frameDecided(0.5, d).endOfFile(passedToo);
        QVERIFY(s.resting());
    } else if (what == QLatin1String("endSkipped")) {
        // Pictures up to 1.5 s were skipped for speed on the way.
        s.skippedThrough = 1.5;
        // The last frame that came is at 0.5, but pictures up to 1.5 were skipped, and the one for
        // 1.0 may be among them. The end of the file therefore does not settle the request, which
        // goes back to Pending.
        bool passedToo = false;
        s = s.frameDecided(0.5, d).endOfFile(passedToo);
    } else if (what == QLatin1String("pastSkipped")) {
        s.skippedThrough = 1.2;
        // The first frame to come is already past 1.0, and the target's own picture was skipped.
        // The verdict stops decoding so that the renewed request can be taken.
        s = s.frameDecided(1.2, d);
        QVERIFY(d.stop);
    }
    QCOMPARE(s.mode, mode);
    QCOMPARE(s.busy(), busy);
    if (mode == Mode::Pending)
        QCOMPARE(s.target, 1.0);
}

void TestDecoderState::playEnd_data()
{
    QTest::addColumn<double>("end");
    QTest::addColumn<double>("decoded");
    QTest::addColumn<double>("laterEnd");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<Mode>("laterMode");
    // An end moved to 3.0 lies beyond the decoded 2.0, so the rest is left at once.
    QTest::newRow("decoded to the end: rests") << 2.0 << 2.0 << 3.0 << Mode::PlayEnd << Mode::Idle;
    // An end moved back to 1.0 already lies behind the decoded 1.5, so the rest begins without
    // another frame. An end of -1 stands for none.
    QTest::newRow("before the end: decodes on") << 2.0 << 1.5 << 1.0 << Mode::Idle << Mode::PlayEnd;
    QTest::newRow("no end") << -1.0 << 5.0 << -1.0 << Mode::Idle << Mode::Idle;
}

void TestDecoderState::playEnd()
{
    QFETCH(double, end);
    QFETCH(double, decoded);
    QFETCH(double, laterEnd);
    QFETCH(Mode, mode);
    QFETCH(Mode, laterMode);
    DecoderState s = idleAt(1.0).withPlayEnd(end).played(true);
    DecoderState::FrameDecision d;
    s = s.frameDecided(decoded, d);
    // The frame that lies on the end is still handed out; the rest begins after it, not before.
    QVERIFY(d.output);
    QCOMPARE(s.mode, mode);
    QCOMPARE(s.resting(), mode == Mode::PlayEnd);
    s = s.withPlayEnd(laterEnd);
    QCOMPARE(s.mode, laterMode);
    // A seek leaves the rest.
    QCOMPARE(s.seek(0.2, true, 1.0, false, false).mode, Mode::Pending);
}

void TestDecoderState::landingAfterTheTarget_data()
{
    // NaN for a key frame means that the landing is not known to be on one. Infinity as the first
    // frame means that the file ended before any frame came.
    const double none = std::numeric_limits<double>::quiet_NaN();
    const double end = std::numeric_limits<double>::infinity();
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("position"); // where the demuxer was sent
    QTest::addColumn<double>("keyShown"); // the key frame it landed on
    QTest::addColumn<double>("keyDecoded");
    QTest::addColumn<double>("firstFrame");
    QTest::addColumn<bool>("retreat");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("then"); // after a landing late again on no key frame
    QTest::newRow("at the target: settled") << 2.5 << 2.5 << 2.0 << 1.9 << 2.48 << false << 0.0 << 0.0;
    // From the key frame's decode time to the first frame is 3.4 - 2.1 = 1.3 s, and 2.5 - 1.3
    // gives 1.2. Next time no key frame is known: a second before the target, 1.5, would be no
    // step back from 1.2, so it goes one frame interval earlier, to 1.16.
    QTest::newRow("a recovery after its key frame: back by it from the target")
        << 2.5 << 2.5 << 2.2 << 2.1 << 3.4 << true << 1.2 << 1.16;
    // The key frame itself is shown too late, so the one before it is needed: 0.02 s before its
    // decode time of 2.45 gives 2.43.
    QTest::newRow("a key frame shown after the target: back before it")
        << 2.5 << 2.5 << 2.6 << 2.45 << 2.6 << true << 2.43 << 1.5;
    QTest::newRow("a key frame and nothing after it: back before it")
        << 2.5 << 2.5 << 2.3 << 2.2 << end << true << 2.18 << 1.5;
    // The distance is taken from the target, not from where the demuxer was sent: 2.9 - 1.1 = 1.8
    // s, and 2.5 - 1.8 gives 0.7.
    QTest::newRow("sent a lead before it, a longer recovery: back by that")
        << 2.5 << 1.4 << 1.2 << 1.1 << 2.9 << true << 0.7 << 0.66;
    // The key frame at 2.7 lies after the 2.5 that the demuxer was sent to, so its times are no
    // guide. The steps are 1 s and then 2 s before the target: 1.5, then 0.5.
    QTest::newRow("a guess landed after where it was sent: back a second")
        << 2.5 << 2.5 << 2.7 << 2.7 << 3.0 << true << 1.5 << 0.5;
    QTest::newRow("no key frame, nothing before the end: back a second")
        << 2.5 << 2.5 << none << none << end << true << 1.5 << 0.5;
    QTest::newRow("at the start: nothing before it") << 0.0 << 0.0 << 0.0 << 0.0 << 0.5 << false << 0.0 << 0.0;
}

void TestDecoderState::landingAfterTheTarget()
{
    QFETCH(double, target);
    QFETCH(double, position);
    QFETCH(double, keyShown);
    QFETCH(double, keyDecoded);
    QFETCH(double, firstFrame);
    QFETCH(bool, retreat);
    QFETCH(double, from);
    QFETCH(double, then);
    DecoderState s = idleAt(5.0).seek(target, true, 1.0, false, false);
    DecoderState::Take take;
    s = s.taken(false, false, take).flushedTo(target, 0.0, position);
    SeekLead::Landing landing;
    landing.keyShown = keyShown;
    landing.keyDecoded = keyDecoded;
    landing.firstFrame = firstFrame;
    bool back = false;
    double to = 0.0;
    s = s.landed(landing, true, back, to);
    QCOMPARE(back, retreat);
    if (!retreat) {
        // A landing that is in time clears its target to -1, which ends the checking for this
        // flush.
        QCOMPARE(s.landingTarget, -1.0);
        return;
    }
    QCOMPARE(to, from);
    QCOMPARE(s.landingFrom, from);
    QCOMPARE(s.landingTarget, target);
    QCOMPARE(s.lastDecoded, -1.0);
    // Landing late again where no key frame says how late goes back further
    // each time (twice as far from the target), down to the start.
    SeekLead::Landing unknown;
    unknown.firstFrame = firstFrame;
    s = s.landed(unknown, true, back, to);
    QVERIFY(back);
    QCOMPARE(to, then);
    // Each landing is late again and must lead strictly further back. From 0.5 the next doubling,
    // 4 s before 2.5, would pass the start and is held at 0.0. The count of 8 bounds the loop.
    for (int i = 0; i < 8 && s.landingTarget >= 0; ++i) {
        const double before = to;
        s = s.landed(unknown, true, back, to);
        QVERIFY(back);
        QVERIFY(to < before);
    }
    // QCOMPARE allows only a relative error for doubles, which is none at zero: the retreat has to
    // end on exactly 0.0. There is nothing earlier to try, so the landing target is cleared
    // although the landing was late.
    QCOMPARE(to, 0.0);
    QCOMPARE(s.landingTarget, -1.0);
    // The request itself is still under way.
    QCOMPARE(s.mode, Mode::Reaching);
    QVERIFY(s.busy());
}

void TestDecoderState::picturesLeftOutOnceTheCodecHandsOut_data()
{
    QTest::addColumn<bool>("precise");
    QTest::addColumn<bool>("frameCame"); // since the flush
    QTest::addColumn<bool>("leftOut");
    QTest::newRow("precise, nothing handed out yet: every picture") << true << false << false;
    QTest::newRow("precise, a frame came: those before the target left out") << true << true << true;
    QTest::newRow("fast, nothing handed out yet: every picture") << false << false << false;
    QTest::newRow("fast, a frame came: decoded for speed") << false << true << true;
}

// After a flush the codec may have landed on a recovery point, from which it
// hands out nothing while pictures are left out: none is until it hands out
// a frame.
void TestDecoderState::picturesLeftOutOnceTheCodecHandsOut()
{
    QFETCH(bool, precise);
    QFETCH(bool, frameCame);
    QFETCH(bool, leftOut);
    DecoderState::Take take;
    // 8.0 is 7 s past the decoded 1.0, too far for either kind of seek to decode on to, so both
    // kinds flush.
    DecoderState s = idleAt(1.0).seek(8.0, precise, 1.0, false, false).taken(false, false, take);
    QVERIFY(!take.bypass);
    if (frameCame) {
        DecoderState::FrameDecision d;
        s = s.frameDecided(6.0, d);
    }
    DecoderState::PacketDecoding decoding;
    // The returned state is dropped; only the verdict on the packet counts. Either flag means that
    // the picture is left out or hurried, whichever kind of seek it is.
    s.packetDecoded(6.04, true, false, true, false, decoding);
    QCOMPARE(decoding.fast || decoding.beforeTarget, leftOut);
}

// A codec that owes a frame after a flush may hand out one without a time. That frame has to
// release the waiting request too, or the request to 8.0 would stay held back.
void TestDecoderState::untimedFramesLetAWaitingRequestGo()
{
    DecoderState::Take take;
    DecoderState s = idleAt(1.0).seek(5.0, true, 1.0, false, false).taken(true, false, take);
    s = s.seek(8.0, true, 1.0, false, false);
    QVERIFY(!s.requestReady());
    s = s.frameUntimed();
    QVERIFY(s.requestReady());
    QCOMPARE(s.target, 8.0);
}

void TestDecoderState::frameShownAtTheTarget_data()
{
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("next"); // the frame after 3.96 s; +infinity: the film ends
    QTest::addColumn<double>("skipped"); // pictures skipped for speed up to here
    QTest::addColumn<bool>("passedToo");
    QTest::addColumn<Mode>("mode");
    const double end = std::numeric_limits<double>::infinity();
    QTest::newRow("no pause: the frame at the target") << 4.0 << 4.0 << -1.0 << false << Mode::Reaching;
    // The frame at 3.96 stays on screen until 9.0, so it is the one shown at 4.5 and has to be
    // handed out although it lies before the target.
    QTest::newRow("the film pauses: the frame before it") << 4.5 << 9.0 << -1.0 << true << Mode::Idle;
    // 9.0 is only 0.005 s after the target, far less than a frame interval, so it counts as the
    // target's own frame and 3.96 is not handed out.
    QTest::newRow("the frame after the pause is the target's") << 8.995 << 9.0 << -1.0 << false << Mode::Reaching;
    // Pictures up to 4.0 were skipped, so 3.96 may not be the last one before the pause. Nothing
    // is handed out, and the request is made again.
    QTest::newRow("pictures skipped before the pause: the target again, in full")
        << 4.5 << 9.0 << 4.0 << false << Mode::Pending;
    QTest::newRow("the film ends: its last frame") << 5.0 << end << -1.0 << true << Mode::EndOfFile;
    QTest::newRow("pictures skipped before the end: the target again, in full")
        << 5.0 << end << 4.0 << false << Mode::Pending;
}

// Frames of a film up to 3.96 s, then the next one (or the end); the frame
// shown at the target is handed out.
void TestDecoderState::frameShownAtTheTarget()
{
    QFETCH(double, target);
    QFETCH(double, next);
    QFETCH(double, skipped);
    QFETCH(bool, passedToo);
    QFETCH(Mode, mode);
    DecoderState::Take take;
    DecoderState s = idleAt(-1.0).seek(target, true, 1.0, false, false).taken(false, false, take);
    DecoderState::FrameDecision d;
    s = decodeThrough(s, 3.0, 3.96, d);
    // Set after the frames have gone through, so that it bears only on the verdict that follows,
    // on the next frame or on the end.
    s.skippedThrough = skipped;
    bool handOut = false;
    if (std::isinf(next)) {
        s = s.endOfFile(handOut);
    } else {
        s = s.frameDecided(next, d);
        handOut = d.passedToo;
        QCOMPARE(d.stop, mode != Mode::Reaching);
    }
    QCOMPARE(handOut, passedToo);
    QCOMPARE(s.mode, mode);
    if (mode == Mode::Pending) {
        // Asked again, every picture up to the target is decoded.
        QCOMPARE(s.target, target);
        QVERIFY(s.busy());
        s = s.taken(false, false, take);
        // The pictures that were skipped lie behind what has been decoded, so decoding on could
        // not bring them back; it takes a flush.
        QVERIFY(!take.bypass);
        DecoderState::PacketDecoding decoding;
        s.packetDecoded(1.0, true, false, true, false, decoding);
        QVERIFY(!decoding.fast && !decoding.beforeTarget);
        // The next request skips again, once the codec hands out frames.
        s = s.seek(target + 5.0, true, 1.0, false, false).taken(false, false, take);
        // One frame has to come after the new flush before pictures may be left out again. With
        // the target now 5 s later, the packet at 1.0 is well before it and is left out.
        s = s.frameDecided(0.96, d);
        s.packetDecoded(1.0, true, false, true, false, decoding);
        QVERIFY(decoding.beforeTarget);
    }
}

void TestDecoderState::stillsAndGifs_data()
{
    QTest::addColumn<bool>("precise");
    QTest::addColumn<bool>("playing");
    QTest::newRow("precise, paused") << true << false;
    QTest::newRow("fast, paused") << false << false;
    QTest::newRow("precise, playing") << true << true;
}

void TestDecoderState::stillsAndGifs()
{
    QFETCH(bool, precise);
    QFETCH(bool, playing);
    DecoderState s = DecoderState::opened(1.0 / 30).played(playing).seek(3.0, precise, 1.0, false, true);
    // A still or a GIF makes a request even for a fast seek; it does not slip to its target.
    QCOMPARE(s.mode, Mode::Pending);
    DecoderState::Take take;
    s = s.taken(false, true, take);
    QVERIFY(!take.bypass);
    // One picture shown completes the request at once, with no frames needed past the target.
    // Paused, that is a rest; playing, decoding has to go on.
    s = s.stillShown(3.0);
    QCOMPARE(s.mode, Mode::Idle);
    QVERIFY(!s.busy());
    QCOMPARE(s.resting(), !playing);
}

void TestDecoderState::prefetch()
{
    DecoderState s = idleAt(1.0).prefetch(4.0);
    QVERIFY(s.prefetching() && s.busy());
    DecoderState::Take take;
    s = s.taken(false, false, take);
    QCOMPARE(s.mode, Mode::Prefetching);
    // Once taken, a prefetch no longer counts as busy or urgent: it works ahead, and nobody waits
    // for its frames.
    QVERIFY(s.prefetching() && !s.busy() && !s.urgent());
    DecoderState::FrameDecision d;
    s = decodeThrough(s, 3.0, 9.04, d);
    QCOMPARE(s.mode, Mode::Idle);
    QVERIFY(d.stop);
    // The progress has to reach 9.0, which is 5 s past the 4.0 asked for. The small allowance
    // covers the rounding in the summed frame times.
    QVERIFY(s.prefetchProgress >= 9.0 - 1e-6);
    // Playing ends a prefetch under way.
    QCOMPARE(idleAt(1.0).prefetch(4.0).taken(false, false, take).played(true).mode, Mode::Reaching);
}

void TestDecoderState::stoppedTakesNoRequest()
{
    // The decoder ends while a request is pending. The request is dropped, so the state is not
    // busy, and neither a seek nor a prefetch leads out of Stopped again.
    const DecoderState s = idleAt(1.0).seek(0.5, true, 1.0, false, false).ended();
    QCOMPARE(s.mode, Mode::Stopped);
    QVERIFY(!s.busy());
    QCOMPARE(s.seek(2.0, true, 1.0, false, false).mode, Mode::Stopped);
    QCOMPARE(s.prefetch(2.0).mode, Mode::Stopped);
    QVERIFY(s.resting());
}

// The state is a plain value with no events or timers, so these tests run without an application
// object.
QTEST_APPLESS_MAIN(TestDecoderState)
#include "tst_DecoderState.moc"
