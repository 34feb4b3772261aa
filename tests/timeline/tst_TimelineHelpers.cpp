// The timeline's pure helpers: geometry and ruler, snapping, the row index,
// edit ranges, edge drags, drop payloads, preset files and the body cache.

#include "model/GeneratedMediaPath.h"
#include "model/TimelineModel.h"
#include "tests/support/ModelBuilders.h"
#include "timeline/ClipBodyCache.h"
#include "timeline/ClipRowIndex.h"
#include "timeline/ClipStatusBadge.h"
#include "timeline/DropPayload.h"
#include "timeline/EdgeDrag.h"
#include "timeline/NarrowClipBands.h"
#include "timeline/TextPresetFile.h"
#include "timeline/TimelineEditRanges.h"
#include "timeline/TimelineGeometry.h"
#include "timeline/TimelineSnapping.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

using ModelBuilders::clip;

namespace {

// Stands in for the widget: the helpers read zoom, scroll position and track counts from this
// plain struct. Two rows of each type are the default, so that a mix-up of row order or index
// shows.
TimelineGeometry geometry(double pps, double scrollX, double scrollY = 0, int nV = 2, int nA = 2)
{
    TimelineGeometry g;
    g.pixelsPerSecond = pps;
    g.scrollX = scrollX;
    g.scrollY = scrollY;
    g.videoTrackCount = nV;
    g.audioTrackCount = nA;
    return g;
}

// True only when the whole content was taken. The file closes on return, so a reader opened
// afterwards finds the data complete.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// No widget is built here. The helpers are called directly and compared with values worked out by
// hand in the data rows, or, for the two searches with random input, with a plain scan that is
// slow but easy to check. Times are in seconds, and clips in an index list are named by their
// place in the vector, not by their id.
class TimelineHelpersTest : public QObject
{
    Q_OBJECT

private slots:
    void timeToX_data();
    void timeToX();
    void trackAtY_data();
    void trackAtY();
    void moveTargetTrack_data();
    void moveTargetTrack();
    void zoomLevels_data();
    void zoomLevels();
    void rulerTicks_data();
    void rulerTicks();
    void rulerLabels_data();
    void rulerLabels();

    void snapTime_data();
    void snapTime();
    void stretchCatchesSpeeds_data();
    void stretchCatchesSpeeds();
    void moveOffset_data();
    void moveOffset();
    void moveOffsetMatchesScan();
    void nearestEdge_data();
    void nearestEdge();

    void indexMatchesScan();
    void overlapsOfNeighbours();
    void cutNeighbours();

    void linkedPartners_data();
    void linkedPartners();
    void rippleFollowersTakeLaterClips();
    void gapAroundTime_data();
    void gapAroundTime();
    void gapEmptiness_data();
    void gapEmptiness();
    void gapClosingMovesEveryRow();

    void edgeDrags_data();
    void edgeDrags();

    void payloadKinds_data();
    void payloadKinds();
    void mediaIdList();
    void shaderParameters();
    void presetDuration_data();
    void presetDuration();
    void presetValuesFitTheirFields();
    void refusedPresetFiles_data();
    void refusedPresetFiles();
    void presetRoundTrip();
    void presetFileName_data();
    void presetFileName();

    void bodyCacheKeys_data();
    void bodyCacheKeys();
    void bodyCacheRetains();

    void statusBadges_data();
    void statusBadges();

    void narrowBands_data();
    void narrowBands();
    void narrowBandsReset();
};

// The rows follow x = 120 + int(time * pps - scrollX), where 120 is the x of time 0 without
// scrolling. At 33.3 px per second, one second gives 33.3, cut to 33, hence 153.
void TimelineHelpersTest::timeToX_data()
{
    QTest::addColumn<double>("pps");
    QTest::addColumn<double>("scrollX");
    QTest::addColumn<double>("time");
    QTest::addColumn<int>("x");
    QTest::newRow("rest") << 50.0 << 0.0 << 2.0 << 220;
    QTest::newRow("scrolled") << 50.0 << 100.0 << 2.0 << 120;
    QTest::newRow("truncates") << 33.3 << 0.0 << 1.0 << 153;
    // The cut happens before the 120 is added: 0.49 * 50 - 30 = -5.5 becomes -5, hence 115.
    // Cutting the finished sum 114.5, or rounding down, would give 114.
    QTest::newRow("left of view truncates toward zero") << 50.0 << 30.0 << 0.49 << 115;
    QTest::newRow("fine zoom") << 2500.0 << 1000.0 << 1.0 << 1620;
    QTest::newRow("coarse zoom") << 0.1 << 0.0 << 3725.0 << 492;
}

void TimelineHelpersTest::timeToX()
{
    QFETCH(double, pps);
    QFETCH(double, scrollX);
    QFETCH(double, time);
    QFETCH(int, x);
    const TimelineGeometry g = geometry(pps, scrollX);
    QCOMPARE(g.timeToX(time), x);
    // Back from the pixel: within one pixel's worth of time.
    QVERIFY(std::abs(g.xToTime(x) - time) <= 1.0 / pps + 1e-9);
}

// Video rows stack upwards and audio rows downwards, so the first video row on screen is the
// highest index. Rows are 60 px high and half-open: 149 still belongs to video 0 and 274 to audio
// 1, while 275 is outside.
void TimelineHelpersTest::trackAtY_data()
{
    QTest::addColumn<double>("scrollY");
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("index");
    // Two video rows at 30..150 (V2 on top), audio rows at 155..275.
    QTest::newRow("ruler") << 0.0 << 25 << false << 0 << -1;
    QTest::newRow("gap above video") << 0.0 << 28 << false << 0 << -1;
    QTest::newRow("top video row is the highest track") << 0.0 << 30 << true << 0 << 1;
    QTest::newRow("video 0") << 0.0 << 149 << true << 0 << 0;
    QTest::newRow("gap between blocks") << 0.0 << 152 << false << 0 << -1;
    QTest::newRow("audio 0") << 0.0 << 155 << true << 1 << 0;
    QTest::newRow("audio 1") << 0.0 << 274 << true << 1 << 1;
    QTest::newRow("below last row") << 0.0 << 275 << false << 0 << -1;
    // The scroll is added to the cursor: 60 + 100 = 160 lies in audio 0, which starts at 155.
    QTest::newRow("scrolled down") << 100.0 << 60 << true << 1 << 0;
}

void TimelineHelpersTest::trackAtY()
{
    QFETCH(double, scrollY);
    QFETCH(int, y);
    QFETCH(bool, valid);
    QFETCH(int, type);
    QFETCH(int, index);
    const TrackHit hit = geometry(50, 0, scrollY).trackAtY(y);
    QCOMPARE(hit.valid, valid);
    // On a miss only the flag counts; type and index in those rows are not compared.
    if (valid) {
        QCOMPARE(hit.type, type);
        QCOMPARE(hit.index, index);
        // The row's top is where the hit lies.
        const TimelineGeometry g = geometry(50, 0, scrollY);
        // Checks trackAtY against rowTop, so that hit-testing and painting cannot drift apart,
        // under scrolling too.
        QVERIFY(y >= g.rowTop(type, index) && y < g.rowTop(type, index) + TimelineGeometry::trackHeight);
    }
}

// A clip being moved vertically keeps its type: a cursor outside the block of that type goes to
// the nearest row in it. So a video clip held over the audio rows goes to video 0, and one held
// far above everything goes to the top row, index 1.
void TimelineHelpersTest::moveTargetTrack_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("target");
    QTest::newRow("video top row") << 0 << 40 << 1;
    QTest::newRow("video bottom row") << 0 << 100 << 0;
    QTest::newRow("above everything clamps") << 0 << -500 << 1;
    QTest::newRow("audio block clamps video") << 0 << 200 << 0;
    QTest::newRow("audio 1") << 1 << 220 << 1;
    QTest::newRow("audio above its block clamps") << 1 << 10 << 0;
}

void TimelineHelpersTest::moveTargetTrack()
{
    QFETCH(int, type);
    QFETCH(int, y);
    QFETCH(int, target);
    QCOMPARE(geometry(50, 0).moveTargetTrack(type, y), target);
    // Without a track of the type there is no row to clamp to, and -1 says so. Callers have to
    // check for it before they use the result as an index.
    QCOMPARE(geometry(50, 0, 0, 0, 0).moveTargetTrack(type, y), -1);
}

// Levels 1 to 200 run from 0.1 to 2500 px per second in equal ratios, and levels outside are
// clamped. Level n gives 0.1 * 25000^((n - 1) / 199), so each step is about 5 percent closer, at
// either end of the range.
void TimelineHelpersTest::zoomLevels_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<double>("pps");
    QTest::newRow("0 clamps to 1") << 0 << 0.1;
    QTest::newRow("1") << 1 << 0.1;
    QTest::newRow("125") << 125 << 0.1 * std::pow(25000.0, 124.0 / 199.0);
    QTest::newRow("200") << 200 << 2500.0;
    QTest::newRow("500 clamps to 200") << 500 << 2500.0;
}

void TimelineHelpersTest::zoomLevels()
{
    QFETCH(int, level);
    QFETCH(double, pps);
    // The tolerance grows with the value, since one fixed number would be too loose at 0.1 or too
    // strict at 2500.
    QVERIFY(std::abs(TimelineGeometry::pixelsPerSecondForLevel(level) - pps) < 1e-9 * pps);
}

// The spacing widens as the zoom gets coarser, so that labels keep clear of each other: 30 px per
// second leaves 150 px between labels 5 s apart, and at 0.5 px per second the step has to be 300 s
// to give the same.
void TimelineHelpersTest::rulerTicks_data()
{
    QTest::addColumn<double>("pps");
    QTest::addColumn<double>("scrollX");
    QTest::addColumn<double>("spacing");
    QTest::addColumn<double>("firstTime");
    QTest::addColumn<QString>("pattern"); // M major and labelled, m minor
    QTest::newRow("30 px/s: every 5 s, all labelled") << 30.0 << 0.0 << 5.0 << 0.0 << "MMMM";
    QTest::newRow("60 px/s: every second, labels on fives") << 60.0 << 0.0 << 1.0 << 0.0 << "Mmmmm";
    QTest::newRow("10 px/s: every ten seconds") << 10.0 << 0.0 << 10.0 << 0.0 << "MMMM";
    // A scroll of 150 px at 60 px per second puts the left edge at 2.5 s. The first tick is the
    // multiple of the spacing below it, 2.0, so ticks 2, 3 and 4 are minor and 5 is major.
    QTest::newRow("scrolled starts below the view") << 60.0 << 150.0 << 1.0 << 2.0 << "mmmM";
    QTest::newRow("0.5 px/s: five minutes") << 0.5 << 0.0 << 300.0 << 0.0 << "MMMM";
    QTest::newRow("0.1 px/s: quarter hours") << 0.1 << 0.0 << 900.0 << 0.0 << "MMMM";
}

// Checks the spacing, then the first few ticks against the pattern, and at last that the list
// reaches the right edge of a view 800 px wide.
void TimelineHelpersTest::rulerTicks()
{
    QFETCH(double, pps);
    QFETCH(double, scrollX);
    QFETCH(double, spacing);
    QFETCH(double, firstTime);
    QFETCH(QString, pattern);
    QCOMPARE(rulerSpacing(pps), spacing);
    // The leading colons are needed: inside the class the plain name means the test slot, not the
    // helper.
    const std::vector<RulerTick> ticks = ::rulerTicks(pps, scrollX, 800);
    QVERIFY(ticks.size() >= size_t(pattern.size()));
    QCOMPARE(ticks.front().time, firstTime);
    for (int i = 0; i < pattern.size(); ++i) {
        const RulerTick &t = ticks[i];
        // Tick times are compared with first + i * spacing and not with the tick before, so an
        // error that builds up along the row would show.
        QCOMPARE(t.time, firstTime + i * spacing);
        const QChar want = pattern[i];
        QCOMPARE(t.major, want == QLatin1Char('M'));
        QCOMPARE(t.labelled, want != QLatin1Char('m'));
    }
    // The last tick is still inside the view.
    QVERIFY((800 + scrollX) / pps > ticks.back().time);
    // One more tick would lie on or past the right edge, so none is missing. At 30 px per second
    // the view ends at 26.67 s: the last tick is 25, and 30 is outside.
    QVERIFY((800 + scrollX) / pps <= ticks.back().time + spacing);
}

// Labels cut and do not round: 3599.9 stays 59:59 and does not jump to the next hour. From an hour
// on the form changes and the seconds are dropped, so 3725 s, which is 1 h 2 min 5 s, reads 1h
// 02m.
void TimelineHelpersTest::rulerLabels_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<QString>("label");
    QTest::newRow("0") << 0.0 << "0:00";
    QTest::newRow("65") << 65.0 << "1:05";
    QTest::newRow("3599.9") << 3599.9 << "59:59";
    QTest::newRow("3725") << 3725.0 << "1h 02m";
}

void TimelineHelpersTest::rulerLabels()
{
    QFETCH(double, time);
    QFETCH(QString, label);
    QCOMPARE(rulerLabel(time), label);
}

// The nearest candidate within the threshold wins, otherwise the time comes back as it was. For
// 5.0 the distances to 4.8, 5.1 and 5.25 are 0.2, 0.1 and 0.25, so 5.1 is taken.
void TimelineHelpersTest::snapTime_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<QList<double>>("candidates");
    QTest::addColumn<double>("result");
    QTest::newRow("nearest wins") << 5.0 << 0.3 << QList<double>{4.8, 5.1, 5.25} << 5.1;
    // "Earlier" means earlier in the list, not in time: 5.25 and 4.75 are both exactly 0.25 away,
    // and 5.25 stands first.
    QTest::newRow("tie goes to the earlier candidate") << 5.0 << 0.3 << QList<double>{5.25, 4.75} << 5.25;
    // A distance equal to the threshold does not snap. 0.25 is exact in binary, so the row tests
    // the comparison itself and not a rounding error.
    QTest::newRow("threshold is strict") << 5.0 << 0.25 << QList<double>{5.25} << 5.0;
    QTest::newRow("none in reach") << 5.0 << 0.3 << QList<double>{1.0, 9.0} << 5.0;
    QTest::newRow("no candidates") << 5.0 << 0.3 << QList<double>{} << 5.0;
}

void TimelineHelpersTest::snapTime()
{
    QFETCH(double, time);
    QFETCH(double, threshold);
    QFETCH(QList<double>, candidates);
    QFETCH(double, result);
    QCOMPARE(::snapTime(time, threshold, std::vector<double>(candidates.begin(), candidates.end())), result);
}

// Stretching an edge also catches at lengths that give a simple speed. The clip holds 4 s at speed
// 1, so half speed makes it 8 s long with its end at 10, and double speed makes it 2 s long with
// its end at 4. From the start edge the end at 6 stays put, so half speed puts the start at -2.
void TimelineHelpersTest::stretchCatchesSpeeds_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<bool>("fromStart");
    QTest::addColumn<double>("unsnapped");
    QTest::addColumn<double>("pointSnapped");
    QTest::addColumn<double>("result");
    // A 4 s clip from 2 s to 6 s; threshold 0.3 s.
    QTest::newRow("end near half speed") << 1.0 << false << 9.9 << 9.9 << 10.0;
    QTest::newRow("end near double speed") << 1.0 << false << 4.1 << 4.1 << 4.0;
    QTest::newRow("reversed clip catches by magnitude") << -1.0 << false << 9.8 << 9.8 << 10.0;
    QTest::newRow("start edge near half speed") << 1.0 << true << -1.9 << -1.9 << -2.0;
    // The two snaps compete by their distance from the unsnapped edge: the point at 9.95 is 0.05
    // away and half speed at 10.0 is 0.1 away, so the point stays. In the next row the point is
    // 0.25 away and the speed 0.05, so the speed wins.
    QTest::newRow("point snap nearer keeps it") << 1.0 << false << 9.9 << 9.95 << 9.95;
    QTest::newRow("point snap farther loses") << 1.0 << false << 9.95 << 9.7 << 10.0;
    QTest::newRow("out of reach") << 1.0 << false << 9.0 << 9.0 << 9.0;
}

// An edge that no point caught is passed with pointSnapped equal to unsnapped, as most rows do.
// That must not count as a snap at distance 0, or no speed could ever win.
void TimelineHelpersTest::stretchCatchesSpeeds()
{
    QFETCH(double, speed);
    QFETCH(bool, fromStart);
    QFETCH(double, unsnapped);
    QFETCH(double, pointSnapped);
    QFETCH(double, result);
    Clip c = clip(1, 2.0, 4.0);
    c.speed = speed;
    QCOMPARE(snapStretchEdge(unsnapped, pointSnapped, c, fromStart, 0.3), result);
}

// All moved clips share one offset, so the best match of any edge shifts the whole group. With
// 2.875 the first span's end goes to 5.875, which is 0.125 short of 6, and the offset becomes 3.0.
void TimelineHelpersTest::moveOffset_data()
{
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("result");
    // Spans [1, 3] and [4, 5]; candidates 6 and 10; threshold 0.3.
    QTest::newRow("end lands on a candidate") << 2.875 << 3.0;
    // Two edges are equally near here: the first span's start at 6.125 beside 6, and the second
    // span's end at 10.125 beside 10. Both matches lead to the offset 5.0.
    QTest::newRow("start lands on a candidate, ties keep the first") << 5.125 << 5.0;
    QTest::newRow("second span's start") << 1.875 << 2.0;
    // The nearest edge goes to 5.5, which is 0.5 from candidate 6 and beyond the threshold, so the
    // offset comes back unchanged.
    QTest::newRow("nothing near") << 0.5 << 0.5;
}

void TimelineHelpersTest::moveOffset()
{
    QFETCH(double, offset);
    QFETCH(double, result);
    const std::vector<MovedSpan> spans{{1.0, 3.0}, {4.0, 5.0}};
    QCOMPARE(snapMoveOffset(offset, spans, {6.0, 10.0}, 0.3), result);
}

// Random spans and candidates on a grid of sixteenths (exact in binary, so
// equally near pairs occur, and candidates repeat): the offset is the plain
// scan's over every span and candidate, exactly.
void TimelineHelpersTest::moveOffsetMatchesScan()
{
    // The reference for ties: spans outside, candidates inside, a span's start before its end, and
    // a strict comparison, so the first of equally near matches wins. Changing this order would
    // change the expected offset and not just the speed of the scan.
    auto scan = [](double offset, const std::vector<MovedSpan> &spans, const std::vector<double> &candidates,
                   double threshold) {
        // Starting from the threshold makes it a strict limit, and an offset with no match falls
        // through unchanged.
        double best = threshold, snapped = offset;
        for (const MovedSpan &span : spans)
            for (double p : candidates) {
                if (std::abs(p - (span.start + offset)) < best) {
                    best = std::abs(p - (span.start + offset));
                    snapped = p - span.start;
                }
                if (std::abs(p - (span.end + offset)) < best) {
                    best = std::abs(p - (span.end + offset));
                    snapped = p - span.end;
                }
            }
        return snapped;
    };
    // A fixed seed gives the same rounds on each run, so a failure can be repeated.
    QRandomGenerator random(84);
    int snaps = 0;
    for (int round = 0; round < 500; ++round) {
        std::vector<MovedSpan> spans;
        // The count may be 0, here and for the candidates below, so groups without clips and rows
        // without candidates are covered as well.
        for (int k = int(random.bounded(30)); k > 0; --k) {
            const double start = random.bounded(160) * 0.0625;
            spans.push_back({start, start + (1 + random.bounded(40)) * 0.0625});
        }
        std::vector<double> candidates;
        for (int k = int(random.bounded(30)); k > 0; --k)
            candidates.push_back(random.bounded(160) * 0.0625);
        // Offsets run in steps of 1/32, half the grid of the edges. An odd step puts an edge
        // midway between two grid points, 1/32 from both, which is what brings about equally near
        // candidates.
        const double offset = (int(random.bounded(200)) - 100) * 0.03125;
        const double threshold = (1 + random.bounded(8)) * 0.0625;
        const double expected = scan(offset, spans, candidates, threshold);
        // Counts the rounds in which the scan really moved the offset.
        snaps += expected != offset;
        QCOMPARE(snapMoveOffset(offset, spans, candidates, threshold), expected);
    }
    // Agreement would mean little if hardly any round snapped, so a fair share of the 500 must
    // have done so.
    QVERIFY(snaps > 100);
}

// The reach is 0.3 s and only clips on the asked row count. At 2.6 the edge at 2.5 is near enough
// but lies on video 1, and the nearest edge on video 0 is 0.6 s away, so nothing is found.
void TimelineHelpersTest::nearestEdge_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<bool>("found");
    QTest::addColumn<double>("edge");
    // Clips [0, 2] and [2, 5] on video 0, [2.5, 3] on video 1.
    QTest::newRow("the cut") << 2.1 << true << 2.0;
    QTest::newRow("free end") << 4.8 << true << 5.0;
    QTest::newRow("other track ignored") << 2.6 << false << 0.0;
    QTest::newRow("start of the first clip") << 0.2 << true << 0.0;
}

void TimelineHelpersTest::nearestEdge()
{
    QFETCH(double, time);
    QFETCH(bool, found);
    QFETCH(double, edge);
    const std::vector<Clip> clips{clip(1, 0, 2), clip(2, 2, 3), clip(3, 2.5, 0.5, 1)};
    // The helper hands the edge back through its last argument. It is compared only on a hit, so
    // the test promises nothing about its value after a miss.
    double got = -1;
    QCOMPARE(nearestClipEdge(clips, 0, 0, time, 0.3, got), found);
    if (found)
        QCOMPARE(got, edge);
}

void TimelineHelpersTest::indexMatchesScan()
{
    // Random rows of clips, long and short, against a plain scan.
    QRandomGenerator random(7);
    TimelineModel m;
    for (int i = 0; i < 600; ++i) {
        const double start = random.bounded(500.0);
        // About one clip in ten may last up to 200 s. Such a clip can start long before the asked
        // range and still reach into it, which a search that looks only at starts near the range
        // would miss.
        const double length = random.bounded(10) == 0 ? random.bounded(200.0) : random.bounded(5.0) + 0.1;
        m.clips.push_back(clip(i + 1, start, length, int(random.bounded(3)), int(random.bounded(2))));
    }
    ClipRowIndex index;
    // The index holds positions in m.clips, so it has to be rebuilt after the clips are in place;
    // adding or removing clips later would make it stale.
    index.rebuild(m);
    QCOMPARE(index.clipCount(), 600);
    for (int q = 0; q < 200; ++q) {
        // Ranges may begin before 0 and run past the last start, so queries with few or no hits
        // occur too.
        const double from = random.bounded(520.0) - 10, to = from + random.bounded(30.0);
        const int type = int(random.bounded(2)), track = int(random.bounded(3));
        std::vector<int> got;
        index.clipsTouching(type, track, from, to, got);
        // The index may report clips in an order of its own, while the scan below yields rising
        // positions; sorting makes the two lists comparable.
        std::sort(got.begin(), got.end());
        std::vector<int> want;
        for (size_t i = 0; i < m.clips.size(); ++i) {
            const Clip &c = m.clips[i];
            // The range is closed at both ends: a clip that merely touches it counts.
            if (c.trackType == type && c.trackIndex == track && c.start <= to && c.end() >= from)
                want.push_back(int(i));
        }
        QCOMPARE(got, want);
    }
}

// Clip 1 [0, 5] and clip 2 [4, 7] overlap from 4 to 5. Clip 4 starts 0.0005 s before clip 3 ends,
// which is within the tolerance and so is treated as a plain cut. Video 1 repeats the first pair
// of times but is hidden.
void TimelineHelpersTest::overlapsOfNeighbours()
{
    TimelineModel m;
    m.videoTracks.resize(2);
    m.clips = {clip(1, 0, 5), clip(2, 4, 3), clip(3, 10, 2), clip(4, 11.9995, 1), clip(5, 0, 5, 1), clip(6, 4, 3, 1)};
    // Has to come before rebuild, which reads the track flags along with the clips.
    m.videoTracks[1].hidden = true;
    ClipRowIndex index;
    index.rebuild(m);
    // One overlap of 1 s on video 0; touching within 0.001 is no overlap;
    // the hidden track takes no part.
    QCOMPARE(index.overlaps().size(), size_t(1));
    QCOMPARE(index.overlaps()[0].from, 4.0);
    QCOMPARE(index.overlaps()[0].to, 5.0);
    // The clip that runs into another has the overlap at its tail, and the one that begins inside
    // it has it at its head. Only ids are kept, so these sets do not depend on positions in the
    // vector.
    QCOMPARE(index.tailOverlapIds(), (std::unordered_set<int>{1}));
    QCOMPARE(index.headOverlapIds(), (std::unordered_set<int>{2}));
}

// The same tolerance decides whether two clips meet at a cut: clip 1 ends at 2.0 and clip 2 starts
// at 2.0005, and both questions are answered yes. The clip passed in is left out of the search, or
// it would be found as its own neighbour.
void TimelineHelpersTest::cutNeighbours()
{
    TimelineModel m;
    m.clips = {clip(1, 0, 2), clip(2, 2.0005, 3), clip(3, 6, 1), clip(4, 2, 1, 0, 1)};
    ClipRowIndex index;
    index.rebuild(m);
    QVERIFY(index.hasClipEndingAt(m, m.clips[1], 2.0005));
    QVERIFY(index.hasClipStartingAt(m, m.clips[0], 2.0));
    QVERIFY(!index.hasClipStartingAt(m, m.clips[1], 5.0005)); // clip 3 starts at 6
    QVERIFY(!index.hasClipEndingAt(m, m.clips[0], 2.0));      // only itself ends there
}

// The result lists positions and includes the asked clip. The two flags narrow it to partners that
// start or end with that clip: all three start at 0, but clip 2 ends at 3 and not at 4, so asking
// for the same end leaves it out.
void TimelineHelpersTest::linkedPartners_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("sameStart");
    QTest::addColumn<bool>("sameEnd");
    QTest::addColumn<QList<int>>("result");
    // 0: V [0, 4] link 1; 1: A [0, 4] link 1; 2: A [0, 3] link 1; 3: V [1, 2] link 0.
    QTest::newRow("all partners") << 0 << false << false << QList<int>{0, 1, 2};
    QTest::newRow("same start") << 0 << true << false << QList<int>{0, 1, 2};
    QTest::newRow("same end") << 0 << false << true << QList<int>{0, 1};
    // Link 0 is not a group: an unlinked clip is returned alone and not with other unlinked clips.
    QTest::newRow("unlinked") << 3 << true << true << QList<int>{3};
    // A position outside the list gives an empty result, so a stale index does no harm here.
    QTest::newRow("outside the list") << 9 << false << false << QList<int>{};
}

void TimelineHelpersTest::linkedPartners()
{
    QFETCH(int, index);
    QFETCH(bool, sameStart);
    QFETCH(bool, sameEnd);
    QFETCH(QList<int>, result);
    const std::vector<Clip> clips{clip(1, 0, 4, 0, 0, 1), clip(2, 0, 4, 0, 1, 1), clip(3, 0, 3, 0, 1, 1),
                                  clip(4, 1, 1)};
    QCOMPARE(linkedClips(clips, index, sameStart, sameEnd), std::vector<int>(result.begin(), result.end()));
}

// Followers are clips on a row of the set that start later than the set's clip there. Position 2
// starts earlier, position 3 only 0.0005 s later and so within the tolerance, and position 6 sits
// on video 1, which has no clip in the set. That leaves 4 on the video row and 5 on the audio row.
void TimelineHelpersTest::rippleFollowersTakeLaterClips()
{
    // The set {0 (V0 at 1), 1 (A0 at 1)}; later clips on both rows once, other rows untouched.
    const std::vector<Clip> clips{clip(1, 1, 2, 0, 0, 1), clip(2, 1, 2, 0, 1, 1), clip(3, 0.5, 1),
                                  clip(4, 1.0005, 1), clip(5, 4, 1), clip(6, 5, 1, 0, 1), clip(7, 6, 1, 1)};
    QCOMPARE(rippleFollowers(clips, {0, 1}), (std::vector<int>{4, 5}));
}

// A gap is bounded by the clips of its own row, so the clip [4, 6] on the other row does not
// matter although it covers 5.0. Before the first clip the gap starts at 0.
void TimelineHelpersTest::gapAroundTime_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<bool>("selectable");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    // Row clips [2, 4] and [7, 9]; another row has [4, 6].
    QTest::newRow("between clips") << 5.0 << true << 4.0 << 7.0;
    QTest::newRow("before the first") << 1.0 << true << 0.0 << 2.0;
    // Behind the last clip there is nothing to close up, so the gap cannot be selected. Its start
    // is still the end of that clip; the end column is not compared in this case.
    QTest::newRow("after the last") << 10.0 << false << 9.0 << 9.0;
}

void TimelineHelpersTest::gapAroundTime()
{
    QFETCH(double, time);
    QFETCH(bool, selectable);
    QFETCH(double, start);
    QFETCH(double, end);
    const std::vector<Clip> clips{clip(1, 2, 2), clip(2, 4, 2, 1), clip(3, 7, 2)};
    const RowGap gap = gapAround(clips, 0, 0, time);
    QCOMPARE(gap.selectable, selectable);
    QCOMPARE(gap.start, start);
    if (selectable)
        QCOMPARE(gap.end, end);
}

// A clip fills the gap when it reaches into it by more than the tolerance. Starting at 6.9995 it
// overlaps the end at 7 by 0.0005 s and counts as touching, while a start at 6.5 reaches in by
// half a second.
void TimelineHelpersTest::gapEmptiness_data()
{
    QTest::addColumn<double>("clipStart");
    QTest::addColumn<double>("clipLength");
    QTest::addColumn<int>("clipTrack");
    QTest::addColumn<bool>("empty");
    // The gap [4, 7] on video 0.
    QTest::newRow("touching the start") << 2.0 << 2.0 << 0 << true;
    QTest::newRow("touching the end") << 7.0 << 1.0 << 0 << true;
    QTest::newRow("inside") << 5.0 << 1.0 << 0 << false;
    QTest::newRow("reaching in") << 6.5 << 2.0 << 0 << false;
    QTest::newRow("within tolerance") << 6.9995 << 1.0 << 0 << true;
    QTest::newRow("other row") << 5.0 << 1.0 << 1 << true;
}

void TimelineHelpersTest::gapEmptiness()
{
    QFETCH(double, clipStart);
    QFETCH(double, clipLength);
    QFETCH(int, clipTrack);
    QFETCH(bool, empty);
    QCOMPARE(gapIsEmpty({clip(1, clipStart, clipLength, clipTrack)}, 0, 0, 4.0, 7.0), empty);
}

// Closing a gap of 2 s that ends at 7 shifts later clips on all rows to the left, so that sound
// and picture stay in step: 7 becomes 5 and 10 becomes 8. Clip 2 at 5 lies before the end of the
// gap and stays. Clip 5 at 6.9995 is within the tolerance and moves too.
void TimelineHelpersTest::gapClosingMovesEveryRow()
{
    const std::vector<Clip> clips{clip(1, 2, 2), clip(2, 5, 1, 0, 1), clip(3, 7, 1), clip(4, 10, 1, 0, 1),
                                  clip(5, 6.9995, 1, 1)};
    // The two lists run in parallel: entry i of both belongs to the same clip, with its old place
    // in the first and its new one in the second. That gives undo and redo what they need.
    std::vector<MoveEntry> before, after;
    gapClosingMoves(clips, 7.0, 2.0, before, after);
    QCOMPARE(before.size(), size_t(3));
    QCOMPARE(after[0].clipId, 3);
    QCOMPARE(after[0].start, 5.0);
    QCOMPARE(after[1].clipId, 4);
    QCOMPARE(after[1].start, 8.0);
    QCOMPARE(after[2].clipId, 5);
    QCOMPARE(after[2].trackIndex, 1);
    QCOMPARE(before[1].start, 10.0);
}

// Trimming keeps the speed and stretching keeps the source. The medium bounds a trim: forward from
// 10 there are 20 s left of the 30, and a reversed clip plays from 10 down to 0 and so has 10 s.
void TimelineHelpersTest::edgeDrags_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("cursorDelta");
    QTest::addColumn<bool>("snapping");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("sourceIn");
    QTest::addColumn<double>("resultSpeed");
    // Clip 1: [2, 6] with in-point 10 of a 30 s medium; clip 2 ends at 9.
    const int trimEnd = int(DragMode::TrimEnd), trimStart = int(DragMode::TrimStart),
              stretch = int(DragMode::RateStretch);
    QTest::newRow("trim end") << trimEnd << 1.0 << 1.5 << false << 2.0 << 5.5 << 10.0 << 1.0;
    // The cursor is at 6 + 2.9 = 8.9, and the end of clip 2 at 9 on another track catches it, so
    // the length is 7.
    QTest::newRow("trim end snaps to a clip end") << trimEnd << 1.0 << 2.9 << true << 2.0 << 7.0 << 10.0 << 1.0;
    QTest::newRow("trim end limited by source") << trimEnd << 1.0 << 40.0 << false << 2.0 << 20.0 << 10.0 << 1.0;
    QTest::newRow("reversed trim end limited at source 0") << trimEnd << -1.0 << 40.0 << false << 2.0 << 10.0 << 10.0
                                                         << -1.0;
    // Moving the start edge inwards by 1 s at speed 1 skips 1 s of source, so the in-point goes
    // from 10 to 11 and the end stays at 6.
    QTest::newRow("trim start") << trimStart << 1.0 << 1.0 << false << 3.0 << 3.0 << 11.0 << 1.0;
    QTest::newRow("reversed trim start moves the in-point down") << trimStart << -1.0 << 1.0 << false << 3.0 << 3.0
                                                                << 9.0 << -1.0;
    // The source moves by time multiplied by speed. Pulling the edge 0.5 s outwards at speed -2
    // adds 1 s of source in front, and since the clip plays downwards the in-point rises from 10
    // to 11.
    QTest::newRow("reversed trim start outward") << trimStart << -2.0 << -0.5 << false << 1.5 << 4.5 << 11.0 << -2.0;
    // The cursor at 9.9 is caught by the end that gives half speed, 10. The 4 s of source then
    // fill 8 s, and the in-point does not change.
    QTest::newRow("stretch to half speed") << stretch << 1.0 << 3.9 << true << 2.0 << 8.0 << 10.0 << 0.5;
    QTest::newRow("reversed stretch keeps its sign") << stretch << -1.0 << 4.0 << false << 2.0 << 8.0 << 10.0 << -0.5;
}

// Sets up the drag as a press on the edge and a cursor that has moved on by cursorDelta, then
// looks at the one clip in the result. The model goes in as it was at the press, and the changed
// clip comes back separately.
void TimelineHelpersTest::edgeDrags()
{
    QFETCH(int, mode);
    QFETCH(double, speed);
    QFETCH(double, cursorDelta);
    QFETCH(bool, snapping);
    QFETCH(double, start);
    QFETCH(double, duration);
    QFETCH(double, sourceIn);
    QFETCH(double, resultSpeed);

    TimelineModel m;
    m.addMedia(QStringLiteral("/m/thirty.mp4"), 30.0);
    Clip c = clip(1, 2, 4);
    c.sourceIn = 10;
    c.speed = speed;
    m.clips = {c, clip(2, 7, 2, 1)};
    EdgeDragSetup setup;
    setup.mode = DragMode(mode);
    setup.primary = 0;
    // The press lies exactly on the dragged edge: 2.0 is the start of clip 1, and 6.0 is its end,
    // which is the edge that the stretch rows pull as well.
    setup.pressTime = mode == int(DragMode::TrimStart) ? 2.0 : 6.0;
    setup.setDragSet(m.clips, {0});
    const EdgeDragResult r = performEdgeDrag(m, setup, setup.pressTime + cursorDelta, snapping, 50.0, 100.0);
    QCOMPARE(r.clips.size(), size_t(1));
    const Clip &out = r.clips.at(0);
    // The compared numbers come out of divisions and snaps, so a small fixed tolerance is used,
    // and a failure prints the value that was found.
    QVERIFY2(std::abs(out.start - start) < 1e-9, qPrintable(QString::number(out.start)));
    QVERIFY2(std::abs(out.duration - duration) < 1e-9, qPrintable(QString::number(out.duration)));
    QVERIFY2(std::abs(out.sourceIn - sourceIn) < 1e-9, qPrintable(QString::number(out.sourceIn)));
    QVERIFY2(std::abs(out.speed - resultSpeed) < 1e-9, qPrintable(QString::number(out.speed)));
}

// The text before the colon, colon included, decides the kind, and the rest is handed on as it
// stands. A text that matches no prefix, or differs in case, has kind None and an empty argument,
// so ordinary text from another program is not taken for a payload.
void TimelineHelpersTest::payloadKinds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("argument");
    using K = DropPayload::Kind;
    QTest::newRow("media") << "vorlix/mediaids:3,5" << int(K::MediaIds) << "3,5";
    QTest::newRow("effect") << "vorlix/effect:Blur" << int(K::Effect) << "Blur";
    QTest::newRow("shader") << "vorlix/shader:/a/b.frag" << int(K::Shader) << "/a/b.frag";
    QTest::newRow("transition") << "vorlix/transition:Crossfade" << int(K::Transition) << "Crossfade";
    // Both names begin with "transition". With the colon as part of the prefix, the shorter one
    // does not match here and cut the argument in the wrong place.
    QTest::newRow("transition shader is its own kind") << "vorlix/transitionShader:/t.glsl"
                                                       << int(K::TransitionShader) << "/t.glsl";
    QTest::newRow("preset") << "vorlix/preset:/p/x.kvtext" << int(K::Preset) << "/p/x.kvtext";
    QTest::newRow("case matters") << "Vorlix/effect:Blur" << int(K::None) << "";
    QTest::newRow("plain text") << "hello" << int(K::None) << "";
}

void TimelineHelpersTest::payloadKinds()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QString, argument);
    const DropPayload::Payload p = DropPayload::parse(text);
    QCOMPARE(int(p.kind), kind);
    QCOMPARE(p.argument, argument);
}

// An entry that is empty, not a number or negative becomes 0 and keeps its place, so the list has
// as many entries as the text. The lowest int is in the second text because its negation would
// overflow.
void TimelineHelpersTest::mediaIdList()
{
    QCOMPARE(DropPayload::mediaIds(QStringLiteral("3,,x,5")), (std::vector<int>{3, 0, 0, 5}));
    QCOMPARE(DropPayload::mediaIds(QStringLiteral("-1,4,-2147483648")), (std::vector<int>{0, 4, 0}));
    QCOMPARE(DropPayload::effectType(QStringLiteral("Warp")), 9);
    // Unknown effect and transition names give 0, which stands for none in both lists, so callers
    // can test for it before they touch a clip.
    QCOMPARE(DropPayload::effectType(QStringLiteral("Sparkle")), 0);
    QCOMPARE(DropPayload::transitionType(QStringLiteral("DipToBlack")), 2);
    QCOMPARE(DropPayload::transitionType(QStringLiteral("Wipe")), 0);
}

// Parameters are read from comment lines in a plain shader and from JSON in a package manifest.
// Both end up in the same map, from name to a fixed, unanimated value.
void TimelineHelpersTest::shaderParameters()
{
    QTemporaryDir dir;
    const QString frag = dir.filePath(QStringLiteral("glow.frag"));
    // Only the second line counts. Blanks before the comment signs are allowed, "short" has no
    // default, "mask" is not a float, the second "strength" comes too late, and "abc" is not a
    // number. The tab and the double blank in the last line show that it fails for its value and
    // not for its spacing.
    QVERIFY(writeFile(frag, "uniform float strength;\n"
                            "   // @param float strength 0 1 0.75\n"
                            "// @param float short 0 1\n"
                            "// @param image mask\n"
                            "// @param float strength 0 1 0.5\n"
                            "// @param float\tradius  0 10 abc\n"));
    QMap<QString, AnimatableProperty> params;
    QVERIFY(DropPayload::shaderParameters(frag, &params));
    // The first declaration of a name wins; a value that is not a number
    // declares nothing.
    QCOMPARE(params.keys(), QStringList{QStringLiteral("strength")});
    QCOMPARE(params.value(QStringLiteral("strength")).value, 0.75);
    QVERIFY(!params.value(QStringLiteral("strength")).animated);

    const QString manifest = dir.filePath(QStringLiteral("manifest.json"));
    QVERIFY(writeFile(manifest, R"({"parameters": [{"name": "amount", "max": 4, "default": 2.5}, {"name": "mix"}]})"));
    QVERIFY(DropPayload::shaderParameters(manifest, &params));
    QCOMPARE(params.value(QStringLiteral("amount")).value, 2.5);
    // A manifest entry without a default still declares its parameter, with value 0; a comment
    // line without one declares nothing.
    QCOMPARE(params.value(QStringLiteral("mix")).value, 0.0);
    QString problem;
    // On failure the map is emptied, so the values of the manifest read just before cannot pass
    // for those of the missing file.
    QVERIFY(!DropPayload::shaderParameters(dir.filePath(QStringLiteral("missing.frag")), &params, &problem));
    QVERIFY(params.isEmpty());
    QVERIFY(problem.contains(QStringLiteral("missing.frag")));
}

// A length has three ways to be changed: zero, negative, missing or non-numeric becomes the
// default 5 s, a small positive one rises to 0.1 s, and a huge one is cut to 999999 s.
void TimelineHelpersTest::presetDuration_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<double>("duration");
    QTest::newRow("given") << QByteArray(R"({"duration": 7.5})") << 7.5;
    QTest::newRow("missing") << QByteArray(R"({})") << 5.0;
    QTest::newRow("zero") << QByteArray(R"({"duration": 0})") << 5.0;
    QTest::newRow("negative") << QByteArray(R"({"duration": -3})") << 5.0;
    QTest::newRow("not a number") << QByteArray(R"({"duration": "long"})") << 5.0;
    QTest::newRow("too short") << QByteArray(R"({"duration": 0.01})") << 0.1;
    QTest::newRow("too long") << QByteArray(R"({"duration": 1e308})") << 999999.0;
    // Text that is not JSON still reads as a preset made of defaults. A false result is for a file
    // that cannot be read, as the last check of the test shows.
    QTest::newRow("does not parse") << QByteArray("{duration") << 5.0;
}

void TimelineHelpersTest::presetDuration()
{
    QFETCH(QByteArray, json);
    QFETCH(double, duration);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.kvtext"));
    QVERIFY(writeFile(path, json));
    TextPreset preset;
    QVERIFY(preset.read(path));
    QCOMPARE(preset.duration, duration);
    QVERIFY(!TextPreset().read(dir.filePath(QStringLiteral("none.kvtext"))));
}

// Reads one file in which nearly all values are out of range, and checks that they arrive as
// something the rest of the program can work with. Reading still succeeds: a bad value is replaced
// or clamped by itself and does not spoil its neighbours.
void TimelineHelpersTest::presetValuesFitTheirFields()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hostile.kvtext"));
    QVERIFY(writeFile(path, R"({"duration": 1e308,
        "textProps": {"size": -72, "outW": -3, "align": 7, "aStyle": -2, "aSpeed": 0,
                      "color": "no colour", "outC": "#12", "shadC": 5,
                      "words": [{"w": "late", "s": 2, "e": 1}, {"w": "early", "s": -1, "e": 0.5},
                                {"w": "fine", "s": 3, "e": 4}]},
        "transforms": {
            "opac": {"base": -7, "kf": true, "keys": {"0.000000": 3, "1.000000": 0.5}},
            "scX": {"base": -1e308, "kf": false, "keys": {}},
            "scY": {"base": 1e308, "kf": false, "keys": {}},
            "rot": {"base": 1e300, "kf": false, "keys": {}},
            "posX": {"base": 0, "kf": true,
                     "keys": {"-1.000000": 9, "0.000000": 1, "2.000000": 3, "inf": 50, "-inf": 60, "nan": 70,
                              "1e400": 80}},
            "posY": {"base": -1e308, "kf": false, "keys": {}}}})"));
    TextPreset preset;
    QVERIFY(preset.read(path));
    // A colour that cannot be read keeps its default, whether it is a word that is no colour, too
    // short a code or a number. Comparing with a fresh TextProperties keeps the test valid if the
    // defaults change.
    const TextProperties defaults;
    QCOMPARE(preset.duration, 999999.0);
    QCOMPARE(preset.textProps.fontSize, 10);
    QCOMPARE(preset.textProps.outlineWidth, 1);
    QCOMPARE(preset.textProps.align, 2);
    QCOMPARE(preset.textProps.animStyle, 0);
    QCOMPARE(preset.textProps.animSpeed, 1.0);
    QCOMPARE(preset.textProps.color, defaults.color);
    QCOMPARE(preset.textProps.outlineColor, defaults.outlineColor);
    QCOMPARE(preset.textProps.shadowColor, defaults.shadowColor);
    QCOMPARE(preset.opacity.value, 0.0);
    // Keyframe values are held to the same range as the base value: the 3 at time 0 becomes full
    // opacity, 1.0, while the 0.5 passes unchanged.
    QCOMPARE(preset.opacity.keyframes, (QMap<double, double>{{0.0, 1.0}, {1.0, 0.5}}));
    // The scales stop at 100 in either direction, with the sign kept, so a mirrored clip stays
    // mirrored. Rotation and position have wider limits of their own.
    QCOMPARE(preset.scaleX.value, -100.0);
    QCOMPARE(preset.scaleY.value, 100.0);
    QCOMPARE(preset.rotation.value, 3600.0);
    QCOMPARE(preset.posY.value, -10000.0);
    // Keys at times no timeline holds, or before the clip, are left out; the
    // ramp stays whole.
    QCOMPARE(preset.posX.keyframes, (QMap<double, double>{{0.0, 1.0}, {2.0, 3.0}}));
    // Words end no earlier than they start, and start with the clip at the earliest.
    QCOMPARE(preset.textProps.words,
             (QVector<SubtitleWord>{{"late", 2.0, 2.0}, {"early", 0.0, 0.5}, {"fine", 3.0, 4.0}}));
    // Halfway between 1 at 0 s and 3 at 2 s the value must be 2. A key left at infinity, or one
    // that is not a number, could upset the order of the map or the slope between the real keys.
    QCOMPARE(preset.posX.valueAt(1.0), 2.0);
}

// The first two rows reach a device that never runs out of data, directly and through a link, so
// the reader must look at what the path leads to and not just at its name.
void TimelineHelpersTest::refusedPresetFiles_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("endless device") << QStringLiteral("/dev/zero");
    QTest::newRow("link to a device") << QStringLiteral("link");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("far too large") << QStringLiteral("large.kvtext");
    QTest::newRow("missing") << QStringLiteral("none.kvtext");
}

// For each row the read must return false and give a message with the path in the platform's own
// style, so that the user can see which file was meant.
void TimelineHelpersTest::refusedPresetFiles()
{
    QFETCH(QString, target);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("link"))));
    QFile large(dir.filePath(QStringLiteral("large.kvtext")));
    // Only the length is set, no data is written, so the test gets a file of 256 MiB quickly; on
    // many file systems it takes up hardly any space.
    QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(qint64(256) * 1024 * 1024));
    large.close();

    const QString path = target.startsWith(QLatin1Char('/')) ? target : dir.filePath(target);
    TextPreset preset;
    preset.name = QStringLiteral("kept");
    QString problem;
    QVERIFY(!preset.read(path, &problem));
    QVERIFY2(problem.contains(QDir::toNativeSeparators(path)), qPrintable(problem));
}

// Writes a preset to JSON and reads it back into a fresh object. One transform has a fixed value
// and one has keyframes, so both forms make the trip, and an untouched scale must still come back
// as 1.
void TimelineHelpersTest::presetRoundTrip()
{
    TextPreset preset;
    preset.name = QStringLiteral("Lower third");
    preset.duration = 3.25;
    preset.textProps.text = QStringLiteral("Hello");
    preset.posY = AnimatableProperty(120.0);
    preset.opacity.animated = true;
    preset.opacity.keyframes = {{0.0, 0.0}, {1.0, 1.0}};
    const QJsonObject json = preset.toJson();
    QCOMPARE(json.value(QStringLiteral("type")).toString(), QStringLiteral("TextPreset"));
    // The short key is part of the file format: presets already on disk use it, so renaming it
    // would drop their opacity without any error.
    QVERIFY(json.value(QStringLiteral("transforms")).toObject().contains(QStringLiteral("opac")));
    TextPreset back;
    back.fromJson(json);
    QCOMPARE(back.name, preset.name);
    QCOMPARE(back.duration, preset.duration);
    QCOMPARE(back.textProps, preset.textProps);
    QCOMPARE(back.posY, preset.posY);
    QCOMPARE(back.opacity, preset.opacity);
    QCOMPARE(back.scaleX.value, 1.0);
}

// Characters other than plain letters, digits, underscore and hyphen turn into one underscore
// each. In "Café title!" that hits the accented letter, the blank and the exclamation mark, so two
// underscores stand together in the middle. Two different names can therefore give the same file
// name.
void TimelineHelpersTest::presetFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "Title_1-a" << "Title_1-a.kvtext";
    QTest::newRow("spaces and accents") << "Café title!" << "Caf__title_.kvtext";
}

void TimelineHelpersTest::presetFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QCOMPARE(textPresetFileName(name), file);
}

// The key describes how a clip's body was painted, and a change in it must lead to a new painting.
// Only the duration has slack, since a difference below 0.001 s is too small to be worth one.
void TimelineHelpersTest::bodyCacheKeys_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("reused");
    QTest::newRow("same") << "" << true;
    QTest::newRow("duration within 0.001") << "tiny duration" << true;
    QTest::newRow("duration") << "duration" << false;
    QTest::newRow("zoom") << "zoom" << false;
    QTest::newRow("selection") << "selected" << false;
    QTest::newRow("thumbnail picture") << "thumbnail" << false;
    QTest::newRow("speed") << "speed" << false;
    QTest::newRow("width") << "width" << false;
}

// Stores one body, changes a single field of a copy of its key and looks it up under the same clip
// id. With the key unchanged, a lookup under another id must still miss, as bodies are not shared
// between clips.
void TimelineHelpersTest::bodyCacheKeys()
{
    QFETCH(QString, change);
    QFETCH(bool, reused);
    ClipBodyKey key;
    key.duration = 2.0;
    key.zoomLevel = 50;
    key.width = 100;
    key.thumbnailLoaded = true;
    key.thumbnailKey = 11;
    ClipBodyCache cache;
    // An empty pixmap will do: find answers with a pointer to the entry, so a hit shows as
    // non-null whatever the picture holds.
    cache.store(1, key, QPixmap());
    ClipBodyKey other = key;
    if (change == QLatin1String("tiny duration"))
        other.duration += 0.0005;
    else if (change == QLatin1String("duration"))
        other.duration += 0.01;
    else if (change == QLatin1String("zoom"))
        other.zoomLevel = 51;
    else if (change == QLatin1String("selected"))
        other.selected = true;
    else if (change == QLatin1String("thumbnail"))
        other.thumbnailKey = 12;
    else if (change == QLatin1String("speed"))
        other.speed = -1.0;
    else if (change == QLatin1String("width"))
        other.width = 101;
    QCOMPARE(cache.find(1, other) != nullptr, reused);
    QVERIFY(!cache.find(2, key));
}

// Dropping what is no longer wanted keeps the cache from growing as clips come and go. Id 9 was
// never stored, and naming it must not create an entry, so two of the five remain.
void TimelineHelpersTest::bodyCacheRetains()
{
    ClipBodyCache cache;
    for (int id = 1; id <= 5; ++id)
        cache.store(id, ClipBodyKey(), QPixmap());
    cache.retain({2, 4, 9});
    QCOMPARE(cache.size(), 2);
    QVERIFY(cache.find(2, ClipBodyKey()));
    QVERIFY(!cache.find(1, ClipBodyKey()));
}

// One badge is shown, and the rows fix the order of the reasons: offline comes first, then a
// medium that does not answer, then optical flow being made, then the state of the proxy. Stills
// and plain colours need no proxy and show nothing unless one of the first two applies.
void TimelineHelpersTest::statusBadges_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("missing");
    QTest::addColumn<bool>("proxyReady");
    QTest::addColumn<bool>("noProxy");
    QTest::addColumn<int>("interpolation");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<bool>("silent"); // the medium does not answer
    const QString file = QStringLiteral("/media/a.mp4");
    QTest::newRow("proxy being made") << file << false << false << false << 0 << "GEN PROXY..." << false;
    QTest::newRow("proxy ready") << file << false << true << false << 0 << "PROXY" << false;
    // No proxy comes: the clip plays its medium's own file and says nothing.
    QTest::newRow("no proxy") << file << false << false << true << 0 << "" << false;
    // An offline medium gets no proxy until it is relinked: it says so.
    QTest::newRow("offline") << file << true << false << false << 0 << "OFFLINE" << false;
    QTest::newRow("offline, proxy from before") << file << true << true << false << 0 << "OFFLINE" << false;
    QTest::newRow("offline, optical flow") << file << true << false << false << 2 << "OFFLINE" << false;
    // The proxy is ready here, yet the badge speaks of the optical flow: what is still being made
    // matters more than what is done.
    QTest::newRow("optical flow being made") << file << false << true << false << 2 << "GEN O-FLOW..." << false;
    QTest::newRow("still picture") << QStringLiteral("/media/a.png") << false << false << false << 0 << "" << false;
    QTest::newRow("colour") << GeneratedMediaPath::forColor(QColor(Qt::red)) << false << false << false << 0 << "" << false;
    // A medium that does not answer says so, whatever else it waits for.
    QTest::newRow("does not answer") << file << false << false << false << 0 << "DOES NOT ANSWER" << true;
    QTest::newRow("does not answer, proxy from before") << file << false << true << false << 0 << "DOES NOT ANSWER"
                                                        << true;
    QTest::newRow("does not answer, optical flow") << file << false << false << false << 2 << "DOES NOT ANSWER"
                                                   << true;
    QTest::newRow("does not answer, picture") << QStringLiteral("/media/a.png") << false << false << false << 0
                                              << "DOES NOT ANSWER" << true;
    // Both states apply, and offline wins, since a missing file explains the silence as well.
    QTest::newRow("offline and silent") << file << true << false << false << 0 << "OFFLINE" << true;
}

// Builds a medium with just the fields that the badge depends on. Whether it is a still follows
// from the .png ending, so the rows need no column for it.
void TimelineHelpersTest::statusBadges()
{
    QFETCH(QString, path);
    QFETCH(bool, missing);
    QFETCH(bool, proxyReady);
    QFETCH(bool, noProxy);
    QFETCH(int, interpolation);
    QFETCH(QString, badge);
    QFETCH(bool, silent);
    MediaItem medium;
    medium.path = path;
    medium.isImage = path.endsWith(QLatin1String(".png"));
    medium.isMissing = missing;
    medium.proxyReady = proxyReady;
    medium.noProxy = noProxy;
    medium.notAnswering = silent;
    // The local name hides the builder function of the same name for the rest of this test.
    Clip clip;
    clip.interpolation = interpolation;
    QCOMPARE(ClipStatusBadge::of(clip, &medium).text, badge);
}

void TimelineHelpersTest::narrowBands_data()
{
    // Adds and runs as "type index x0 x1 rank" and "type index x width rank",
    // separated by semicolons; the kept columns are 100..199.
    QTest::addColumn<QString>("adds");
    QTest::addColumn<QString>("runs");
    // Narrow clips are gathered per pixel column, and neighbouring columns of one rank are painted
    // as one band. Both ends of an added span are inclusive, so 120 to 120 is one column wide.
    QTest::newRow("nothing") << "" << "";
    QTest::newRow("a clip within one column") << "0 0 120 120 1" << "0 0 120 1 1";
    // The spans 120, 120 to 121 and 121 to 122 cover columns 120 to 122 without a hole, which
    // makes one band of width 3 out of three clips.
    QTest::newRow("butted clips make one band") << "0 0 120 120 1; 0 0 120 121 1; 0 0 121 122 1" << "0 0 120 3 1";
    QTest::newRow("an empty column parts the band") << "0 0 120 121 1; 0 0 123 123 1" << "0 0 120 2 1; 0 0 123 1 1";
    // A column keeps the highest rank given to it, in whatever order the spans come. Rank 3 takes
    // column 122 out of the band 120 to 125, and the rank 1 added afterwards does not win it back,
    // so three runs remain.
    QTest::newRow("the higher rank takes its column")
        << "0 0 120 125 1; 0 0 122 122 3; 0 0 122 122 1" << "0 0 120 2 1; 0 0 122 1 3; 0 0 123 3 1";
    QTest::newRow("rows apart, video first, by index")
        << "1 0 130 130 1; 0 1 130 130 2; 0 0 130 130 1" << "0 0 130 1 1; 0 1 130 1 2; 1 0 130 1 1";
    // Only columns 100 to 199 are kept: 90 to 101 leaves 100 and 101, 199 to 230 leaves one
    // column, and 300 to 310 leaves nothing.
    QTest::newRow("cut off at both ends") << "0 0 90 101 1; 0 0 199 230 2; 0 0 300 310 1" << "0 0 100 2 1; 0 0 199 1 2";
    QTest::newRow("a span given backwards") << "0 0 125 123 1" << "0 0 123 3 1";
    // Rank 0 would look like an empty column, and 256 is past the highest rank, so neither is
    // recorded.
    QTest::newRow("ranks beyond 1..255 ignored") << "0 0 120 120 0; 0 0 121 121 256" << "";
}

// Turns the text of a row into calls, and the resulting runs back into text, so that a failure
// shows both lists in readable form.
void TimelineHelpersTest::narrowBands()
{
    QFETCH(QString, adds);
    QFETCH(QString, runs);
    NarrowClipBands bands;
    bands.reset(100, 200);
    for (const QString &add : adds.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // The pieces after a semicolon begin with a blank; simplified removes it, or the first
        // field would be empty and shift the others.
        const QStringList v = add.simplified().split(QLatin1Char(' '));
        bands.add(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt(), v[4].toInt());
    }
    // Starts with a made-up entry: runs must replace what is in the vector and not append to it,
    // since a caller may reuse one vector from paint to paint.
    std::vector<NarrowClipBands::Run> out{{9, 9, 9, 9, 9}};
    bands.runs(out);
    QStringList got;
    for (const NarrowClipBands::Run &r : out)
        got << QStringLiteral("%1 %2 %3 %4 %5").arg(r.type).arg(r.index).arg(r.x).arg(r.width).arg(r.rank);
    QCOMPARE(got.join(QStringLiteral("; ")), runs);
    QCOMPARE(bands.isEmpty(), runs.isEmpty());
}

// A new paint starts from empty rows, whether or not the span changed.
void TimelineHelpersTest::narrowBandsReset()
{
    NarrowClipBands bands;
    std::vector<NarrowClipBands::Run> out;
    bands.reset(100, 200);
    bands.add(0, 0, 120, 130, 1);
    // The span is the same as before, so a reset that did nothing when the size had not changed
    // would leave the old band in place.
    bands.reset(100, 200);
    QVERIFY(bands.isEmpty());
    bands.add(0, 1, 150, 150, 1);
    bands.runs(out);
    QCOMPARE(out.size(), size_t(1));
    QCOMPARE(out[0].index, 1);
    // The new span is wider, and column 350 lies outside the old one. The run must come back at
    // 350 in widget coordinates, so both the storage and the left edge have to follow the reset.
    bands.reset(50, 400);
    bands.add(0, 1, 350, 350, 2);
    bands.runs(out);
    QCOMPARE(out.size(), size_t(1));
    QCOMPARE(out[0].x, 350);
    QCOMPARE(out[0].rank, 2);
}

QTEST_MAIN(TimelineHelpersTest)
#include "tst_TimelineHelpers.moc"
