/*
 * Exercises TimelineModel: how it registers media, hands out ids, adds and removes clips, finds
 * transition neighbours and snaps a moved selection. Each test builds its own model, either
 * through addClips, which also raises the id counters, orders the clips by start and updates the
 * duration, or by assigning clips directly, which does none of that. Snapping is checked twice, by
 * rows worked out by hand and by random layouts compared with scannedOffset, a plain scan that
 * serves as the reference. A change to the snapping rules therefore has to be made in both the
 * model and that scan.
 */
#include "model/TimelineModel.h"
#include "tests/support/ModelBuilders.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <limits>

using namespace ModelBuilders;

using Clips = std::vector<Clip>;
using Indices = std::vector<int>;

class TestTimelineModel : public QObject
{
    Q_OBJECT

private slots:
    void newModel();
    void addMediaKinds_data();
    void addMediaKinds();
    void addMediaByExactPath();
    void idsRunOutWithoutOverflow();
    void idsLeftForAnAction_data();
    void idsLeftForAnAction();
    void clearKeepsSettings();
    void transitionNeighbours_data();
    void transitionNeighbours();
    void selectionTimeOffset_data();
    void selectionTimeOffset();
    void selectionTimeOffsetMatchesScan();
    void addClipsRaisesCountersAndSortsStably();
    void removeClips();
    void snapPointsAndSelection();
};

void TestTimelineModel::newModel()
{
    const TimelineModel m;
    QCOMPARE(m.videoTrackCount(), 1);
    QCOMPARE(m.audioTrackCount(), 1);
    QCOMPARE(m.settings, ProjectSettings());
    // A counter holds the next id to hand out, and numbering starts at 1.
    QCOMPARE(m.nextMediaId, 1);
    QCOMPARE(m.nextClipId, 1);
    QCOMPARE(m.nextLinkId, 1);
    // An unknown id gives a null item and an empty path, so callers can look up first and test
    // afterwards.
    QVERIFY(!m.mediaById(1));
    QVERIFY(m.mediaPath(1).isEmpty());
}

void TestTimelineModel::addMediaKinds_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<double>("duration");
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("gif");
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<double>("expectedDuration");

    // Stills and GIFs without a usable duration get 5 seconds: 0 and 0.001 are replaced, while
    // 0.002 is kept. The extension is matched without regard to case.
    QTest::newRow("JPG, no duration") << "/m/a.JPG" << 0.0 << true << false << true << false << 5.0;
    QTest::newRow("jpeg, tiny duration") << "/m/a.jpeg" << 0.001 << true << false << true << false << 5.0;
    QTest::newRow("png, short duration kept") << "/m/a.png" << 0.002 << true << false << true << false << 0.002;
    // A GIF is flagged apart from still images, yet both count as having video and no audio.
    QTest::newRow("GIF") << "/m/a.Gif" << 0.0 << false << true << true << false << 5.0;
    QTest::newRow("FLAC") << "/m/a.FLAC" << 12.0 << false << false << false << true << 12.0;
    QTest::newRow("m4a") << "/m/a.m4a" << 1.0 << false << false << false << true << 1.0;
    // The 5 second default is not for ordinary video, whose missing duration stays 0.
    QTest::newRow("mp4, no duration") << "/m/a.mp4" << 0.0 << false << false << true << true << 0.0;
    QTest::newRow("generated text") << "vorlix://text/abc" << 5.0 << false << false << true << true << 5.0;
    // Only the last extension decides, so this is a video and not a still.
    QTest::newRow("jpg inside a name") << "/m/a.jpg.mov" << 3.0 << false << false << true << true << 3.0;
}

void TestTimelineModel::addMediaKinds()
{
    QFETCH(QString, path);
    QFETCH(double, duration);
    TimelineModel m;
    const MediaItem *item = m.mediaById(m.addMedia(path, duration));
    QVERIFY(item);
    QTEST(item->isImage, "image");
    QTEST(item->isGif, "gif");
    QTEST(item->hasVideo, "video");
    QTEST(item->hasAudio, "audio");
    QTEST(item->duration, "expectedDuration");
    QCOMPARE(item->fps, 30.0);
    // addMedia does not set isText, not even for the generated text path among the rows.
    QVERIFY(!item->isText);
}

void TestTimelineModel::addMediaByExactPath()
{
    TimelineModel m;
    const int first = m.addMedia("/media/clips/a.MP4", 10.0);
    // A known path returns its existing id; the new duration of 99 is ignored and no id is used
    // up.
    QCOMPARE(m.addMedia("/media/clips/a.MP4", 99.0), first);
    QCOMPARE(m.nextMediaId, first + 1);
    QCOMPARE(m.mediaById(first)->duration, 10.0);
    QCOMPARE(m.mediaById(first)->name, QStringLiteral("a.MP4"));
    QCOMPARE(m.mediaPath(first), QStringLiteral("/media/clips/a.MP4"));

    // Paths are compared case-sensitively, since A.MP4 and a.MP4 can be two different files.
    const int other = m.addMedia("/media/clips/A.MP4", 10.0);
    QVERIFY(other != first);
    QCOMPARE(m.media.size(), size_t(2));
}

void TestTimelineModel::idsRunOutWithoutOverflow()
{
    const int last = TimelineModel::maxIdCounter;
    TimelineModel m;
    // One id is left: the counter may reach maxIdCounter but that value is never handed out, so
    // the highest id is maxIdCounter - 1.
    m.nextMediaId = last - 1;
    const int a = m.addMedia("/m/a.mp4", 1.0);
    QCOMPARE(a, last - 1);
    QCOMPARE(m.addMedia("/m/b.mp4", 1.0), -1); // used up: nothing registered
    QCOMPARE(m.media.size(), size_t(1));
    QCOMPARE(m.nextMediaId, last);
    // A known path still resolves when the ids are used up, because it needs no new one.
    QCOMPARE(m.addMedia("/m/a.mp4", 1.0), a);
    QCOMPARE(m.mediaIdOfPath("/m/a.mp4"), a);
    QCOMPARE(m.mediaIdOfPath("/m/b.mp4"), -1);

    m.nextClipId = last - 1;
    int id = 0;
    QVERIFY(m.drawClipId(id));
    QCOMPARE(id, last - 1);
    // A failed draw returns false and leaves both the caller's id and the counter as they were.
    QVERIFY(!m.drawClipId(id));
    QCOMPARE(id, last - 1);
    QCOMPARE(m.nextClipId, last);

    // Ids no counter can lie above hold the counters at the top, where they draw nothing.
    TimelineModel added;
    // Raising a counter to one above INT_MAX would overflow, so it is held at maxIdCounter
    // instead. The last argument is the link id.
    added.addClips({clip(std::numeric_limits<int>::max(), 0, 1, 0, 0, std::numeric_limits<int>::max())});
    QCOMPARE(added.nextClipId, last);
    QCOMPARE(added.nextLinkId, last);
    QVERIFY(!added.drawLinkId(id));
}

void TestTimelineModel::idsLeftForAnAction_data()
{
    const int last = TimelineModel::maxIdCounter;
    QTest::addColumn<int>("nextClip");
    QTest::addColumn<int>("nextLink");
    QTest::addColumn<int>("nextMedia");
    QTest::addColumn<int>("clips");
    QTest::addColumn<int>("links");
    QTest::addColumn<int>("media");
    QTest::addColumn<bool>("enough");
    QTest::newRow("new project") << 1 << 1 << 1 << 1000 << 1000 << 1000 << true;
    // Asking for nothing fits even when all three counters have run out.
    QTest::newRow("nothing asked at the top") << last << last << last << 0 << 0 << 0 << true;
    QTest::newRow("one clip at the top") << last << 1 << 1 << 1 << 0 << 0 << false;
    QTest::newRow("one link at the top") << 1 << last << 1 << 0 << 1 << 0 << false;
    QTest::newRow("one medium at the top") << 1 << 1 << last << 0 << 0 << 1 << false;
    // With the counter at last - 2, the ids last - 2 and last - 1 remain: two clips fit and a
    // third does not.
    QTest::newRow("exactly two clips left") << last - 2 << 1 << 1 << 2 << 0 << 0 << true;
    QTest::newRow("one clip short") << last - 2 << 1 << 1 << 3 << 0 << 0 << false;
    // Counting from 1, the ids 1 to last - 1 are free, which is last - 1 of them; asking for last,
    // as the next row does, is one too many.
    QTest::newRow("whole range from the start") << 1 << 1 << 1 << last - 1 << last - 1 << last - 1 << true;
    QTest::newRow("more than the range") << 1 << 1 << 1 << last << 0 << 0 << false;
}

void TestTimelineModel::idsLeftForAnAction()
{
    QFETCH(int, nextClip);
    QFETCH(int, nextLink);
    QFETCH(int, nextMedia);
    QFETCH(int, clips);
    QFETCH(int, links);
    QFETCH(int, media);
    QFETCH(bool, enough);
    TimelineModel m;
    m.nextClipId = nextClip;
    m.nextLinkId = nextLink;
    m.nextMediaId = nextMedia;
    QCOMPARE(m.hasIdsFor(clips, links, media), enough);
    if (!enough)
        return;
    // What the check allows, the draws give.
    int id = 0;
    // The upper bound keeps rows that ask for huge numbers from drawing them one by one.
    if (clips > 0 && clips < 10) {
        for (int i = 0; i < clips; ++i)
            QVERIFY(m.drawClipId(id));
    }
    if (media > 0 && media < 10) {
        for (int i = 0; i < media; ++i)
            QVERIFY(m.addMedia(QStringLiteral("/m/%1.mp4").arg(i), 1.0) >= 0);
    }
}

void TestTimelineModel::clearKeepsSettings()
{
    TimelineModel m;
    m.settings = {1280, 720, 50.0};
    m.addMedia("/a.mp4", 1);
    // Id 7 moves the clip counter to 8, so finding 1 after clear shows a real reset.
    m.addClips({clip(7, 0, 1)});
    m.binFolders = {"x"};
    m.appendDefaultTrack();
    // A second audio track is there to be removed, so the count of 1 below is not just the
    // starting state.
    m.audioTracks.emplace_back();
    m.clear();
    QVERIFY(m.clips.empty() && m.media.empty() && m.binFolders.isEmpty());
    QCOMPARE(m.videoTrackCount(), 1);
    QCOMPARE(m.audioTrackCount(), 1);
    QCOMPARE(m.nextMediaId, 1);
    QCOMPARE(m.nextClipId, 1);
    QCOMPARE(m.nextLinkId, 1);
    QCOMPARE(m.duration, 0.0);
    QCOMPARE(m.settings, (ProjectSettings{1280, 720, 50.0}));
}

void TestTimelineModel::transitionNeighbours_data()
{
    QTest::addColumn<Clip>("other");
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("after");

    // The clip under test: 10 to 12 on video row 0 with transitions at both ends.
    QTest::newRow("ends 0.0005 before") << clip(2, 7.0, 2.9995) << true << false;
    QTest::newRow("ends 0.002 before") << clip(2, 7.0, 2.998) << false << false;
    QTest::newRow("starts at its end") << clip(2, 12.0005, 3.0) << false << true;
    // A neighbour must share both row number and track type, and a clip is never its own
    // neighbour, which is told by the id.
    QTest::newRow("other row") << clip(2, 7.0, 3.0, 1) << false << false;
    QTest::newRow("audio row 0") << clip(2, 7.0, 3.0, 0, 1) << false << false;
    QTest::newRow("same id") << clip(1, 7.0, 3.0) << false << false;
}

void TestTimelineModel::transitionNeighbours()
{
    QFETCH(Clip, other);
    Clip c = clip(1, 10.0, 2.0);
    c.inTransition.type = 1;
    c.outTransition.type = 2;
    TimelineModel m;
    m.clips = {c, other};
    QTEST(m.hasTransitionNeighbourBefore(c), "before");
    QTEST(m.hasTransitionNeighbourAfter(c), "after");

    // Only the local copy changes here, while the model's clip keeps its transitions. The answer
    // thus depends on the clip passed in: without a transition at that end there is no neighbour
    // to report.
    c.inTransition.type = c.outTransition.type = 0;
    QVERIFY(!m.hasTransitionNeighbourBefore(c) && !m.hasTransitionNeighbourAfter(c));
}

void TestTimelineModel::selectionTimeOffset_data()
{
    QTest::addColumn<Clips>("clips");
    QTest::addColumn<Indices>("listed");
    QTest::addColumn<double>("delta");
    QTest::addColumn<double>("expected");

    // An empty selection gives 0 and not the requested 3.
    QTest::newRow("nothing listed") << Clips{clip(1, 5, 1)} << Indices{} << 3.0 << 0.0;
    // The clip at 2 would land at -8, so the offset for the whole selection is cut to -2, keeping
    // the clips' distances to each other.
    QTest::newRow("clamped to the earliest start")
        << Clips{clip(1, 5, 1), clip(2, 2, 1, 1)} << Indices{0, 1} << -10.0 << -2.0;
    // The moved clip would end at 12.95, which is 0.05 from the neighbour's start at 13, so the
    // offset becomes 13 - 2 - 10 = 1.
    QTest::newRow("end snaps to a neighbour's start")
        << Clips{clip(1, 10, 2), clip(2, 13.0, 1)} << Indices{0} << 0.95 << 1.0;
    // The start would land at 7.07, close to the neighbour's end at 7, which gives 7 - 10 = -3.
    QTest::newRow("start snaps to a neighbour's end")
        << Clips{clip(1, 10, 2), clip(2, 5.0, 2.0)} << Indices{0} << -2.93 << -3.0;
    // The end would land at 12.85; 0.15 from the edge is outside the 0.1 second reach.
    QTest::newRow("too far to snap")
        << Clips{clip(1, 10, 2), clip(2, 13.0, 1)} << Indices{0} << 0.85 << 0.85;
    QTest::newRow("other rows never snap")
        << Clips{clip(1, 10, 2), clip(2, 13.0, 1, 1), clip(3, 13.0, 1, 0, 1)} << Indices{0} << 0.95 << 0.95;
    QTest::newRow("listed clips never snap to each other")
        << Clips{clip(1, 10, 2), clip(2, 13.0, 1)} << Indices{0, 1} << 0.95 << 0.95;
    // End-to-start is 0.05 away, start-to-end 0.04: the closer one wins.
    QTest::newRow("closest of two wins")
        << Clips{clip(1, 10, 2), clip(2, 12.05, 1), clip(3, 6.96, 3)} << Indices{0} << 0.0 << -0.04;
    // Offset -0.5 puts the clip at 0 to 1, and its end then snaps to 0.95, giving -0.55 and a
    // start of -0.05. The limit at zero is applied before snapping and not again after it.
    QTest::newRow("snap may start before zero")
        << Clips{clip(1, 0.5, 1), clip(2, 0.95, 1)} << Indices{0} << -0.5 << -0.55;
}

void TestTimelineModel::selectionTimeOffset()
{
    QFETCH(Clips, clips);
    QFETCH(Indices, listed);
    QFETCH(double, delta);
    QFETCH(double, expected);
    TimelineModel m;
    m.clips = clips;
    // Decimals such as 0.95 have no exact binary form, so a tiny difference is allowed.
    QVERIFY(qAbs(m.selectionTimeOffset(listed, delta) - expected) < 1e-9);
}

namespace {

// The offset by the plain scan: every listed clip against every unlisted
// clip of its row, the first of the nearest within 0.1 s winning.
double scannedOffset(const TimelineModel &m, const Indices &indices, double delta)
{
    if (indices.empty())
        return 0.0;
    // The offset can only rise in this loop, so one pass is enough. With starts 5 and 2 and an
    // offset of -10 it becomes -5, then -2.
    for (int i : indices)
        if (m.clips[i].start + delta < 0)
            delta = -m.clips[i].start;
    // Flags by clip index spare a search through the selection for each pair of clips.
    std::vector<bool> listed(m.clips.size(), false);
    for (int i : indices)
        listed[i] = true;
    double best = 1000.0;
    // Kept apart from the offset, because a snap may rightly give 0.
    bool found = false;
    double snapped = 0.0;
    for (int i : indices) {
        const Clip &moving = m.clips[i];
        const double s = moving.start, d = moving.duration;
        for (size_t j = 0; j < m.clips.size(); ++j) {
            const Clip &other = m.clips[j];
            if (listed[j] || other.trackType != moving.trackType || other.trackIndex != moving.trackIndex)
                continue;
            const double startToEnd = std::abs(s + delta - other.end());
            // The strict comparison keeps the first of equally near edges. Ties therefore depend
            // on the order of the selection, then of the clips, with start-to-end tried before
            // end-to-start; the model has to follow the same order.
            if (startToEnd < 0.1 && startToEnd < best) {
                best = startToEnd;
                snapped = other.end() - s;
                found = true;
            }
            const double endToStart = std::abs(s + delta + d - other.start);
            if (endToStart < 0.1 && endToStart < best) {
                best = endToStart;
                snapped = other.start - d - s;
                found = true;
            }
        }
    }
    // The snapped offset is returned without another limit at zero, and without a snap the limited
    // one is returned, not the one passed in.
    return found ? snapped : delta;
}

} // namespace

// Random rows of clips on a grid of sixteenths of a second (exact in binary,
// so that equally near edges occur), random selections and offsets: the
// answer is the plain scan's, exactly.
void TestTimelineModel::selectionTimeOffsetMatchesScan()
{
    // The fixed seed makes each run use the same layouts, so a failure can be repeated.
    QRandomGenerator random(84);
    int snaps = 0;
    for (int round = 0; round < 300; ++round) {
        TimelineModel m;
        const int count = 2 + int(random.bounded(40));
        for (int k = 0; k < count; ++k)
            m.clips.push_back(clip(k + 1, random.bounded(200) * 0.0625, 0.0625 + random.bounded(60) * 0.0625,
                                   int(random.bounded(3)), int(random.bounded(2))));
        Indices listed;
        for (int k = 0; k < count; ++k)
            if (random.bounded(3) == 0)
                listed.push_back(k);
        // Steps of 1/32 from -6.25 to just under 6.25 are half the grid of the clips, so an edge
        // can fall midway between two others, 0.03125 from both, and force a tie.
        const double delta = (int(random.bounded(400)) - 200) * 0.03125;
        const double expected = scannedOffset(m, listed, delta);
        // Counts the rounds whose offset was altered at all, be it by a snap, the limit at zero or
        // an empty selection.
        snaps += expected != delta;
        QCOMPARE(m.selectionTimeOffset(listed, delta), expected);
    }
    // Guards the test data itself: if offsets hardly ever changed, agreement with the scan would
    // prove little.
    QVERIFY(snaps > 30);
}

void TestTimelineModel::addClipsRaisesCountersAndSortsStably()
{
    TimelineModel m;
    m.nextClipId = 12;
    m.nextLinkId = 3;
    Clip linked = clip(40, 3.0, 2.0);
    linked.linkId = 7;
    // Each counter goes to one above the highest id added: 40 gives 41 and link 7 gives 8. The
    // later clip with the lower id 5 does not pull it back, and the duration is the latest end, 3
    // + 2.
    m.addClips({linked, clip(5, 1.0, 1.0)});
    QCOMPARE(m.nextClipId, 41);
    QCOMPARE(m.nextLinkId, 8);
    QCOMPARE(m.duration, 5.0);

    m.addClips({clip(41, 0.0, 1.0)}); // link 0 leaves the link counter alone
    QCOMPARE(m.nextLinkId, 8);
    QCOMPARE(m.nextClipId, 42);

    // Equal starts keep their order, whatever else is added around them.
    std::vector<Clip> same;
    // Forty clips with one start, because a sort that is not stable may keep a short run in order
    // by luck.
    for (int id = 100; id < 140; ++id)
        same.push_back(clip(id, 2.0, 1.0));
    m.addClips(same);
    // One clip sorts behind the run and one ahead of it, so the run is moved and sorted again.
    m.addClips({clip(200, 2.5, 1.0), clip(201, 0.5, 1.0)});
    std::vector<int> order = ids(m);
    // The run must still be unbroken and ascending from id 100 on.
    const auto firstOfSame = std::find(order.begin(), order.end(), 100);
    for (int id = 100; id < 140; ++id)
        QCOMPARE(*(firstOfSame + (id - 100)), id);
}

void TestTimelineModel::removeClips()
{
    TimelineModel m;
    m.clips = {clip(1, 0, 1), clip(2, 1, 1), clip(3, 2, 1), clip(4, 3, 1), clip(5, 4, 1)};
    m.duration = 5.0;
    // The indices refer to the list as it stands before the call, so 3 and 1 remove ids 4 and 2
    // whatever their order; -1 and 17 are out of range and ignored.
    m.removeClipsAt({3, 1, -1, 17});
    QCOMPARE(ids(m), (std::vector<int>{1, 3, 5}));
    QCOMPARE(m.duration, 5.0); // not recomputed
    // Three clips are left, so index 2 is id 5; index 5 on the next line no longer exists and
    // changes nothing.
    m.removeClipAt(2);
    m.removeClipAt(5);
    QCOMPARE(ids(m), (std::vector<int>{1, 3}));
    // Clip 3 now ends last, at 2 + 1. Removal leaves the duration stale until this call.
    m.recalculateDuration();
    QCOMPARE(m.duration, 3.0);
    m.removeClipsAt({0, 1});
    m.recalculateDuration();
    QCOMPARE(m.duration, 0.0);
}

void TestTimelineModel::snapPointsAndSelection()
{
    TimelineModel m;
    m.clips = {clip(1, 4, 1), clip(2, 0, 2), clip(3, 4, 1)};
    m.clips[0].selected = m.clips[2].selected = true;
    // The argument lists clip indices to leave out, not ids: index 1 is clip 2, whose edges 0 and
    // 2 are missing, and 9 is ignored. Points come in clip order, unsorted and with duplicates
    // kept.
    QCOMPARE(m.getSnapPoints({1, 9}), (std::vector<double>{4, 5, 4, 5}));
    QCOMPARE(m.selectedClipIndices(), (std::vector<int>{0, 2}));
    // Lookups by id give the position in the list, which differs from the id, and an unknown id
    // gives null.
    QCOMPARE(m.indexOfClip(3), 2);
    QCOMPARE(m.clipById(2)->start, 0.0);
    QVERIFY(!m.clipById(9));
}

QTEST_GUILESS_MAIN(TestTimelineModel)
#include "tst_TimelineModel.moc"

