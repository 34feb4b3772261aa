// A transition belongs to a cut: the halves an edit leaves without their
// partner, found by the pure rule on tables of clips before and after, and
// every edit that forms or parts cuts (deletes, moves, trims, rolls, pastes,
// splits) leaving each cut with both halves or none, in one undo step that
// puts the transitions back exactly.

#include "model/ClipSetCommands.h"
#include "model/CutTransitions.h"
#include "model/TimelineModel.h"
#include "model/TrimCommands.h"
#include "tests/support/ModelBuilders.h"

#include <QJsonDocument>
#include <QTest>
#include <QUndoStack>

#include <functional>

using namespace ModelBuilders;

namespace {

// Transition kinds as the records store them; the digits in the expected strings further down are
// these numbers.
constexpr int none = 0;
constexpr int crossfade = 1;
constexpr int dip = 2;

// A video clip with the transition kinds of its two ends.
Clip cut(int id, double start, double duration, int in, int out, int trackIndex = 0)
{
    Clip c = clip(id, start, duration, trackIndex);
    c.inTransition.type = in;
    c.outTransition.type = out;
    // A crossfade half lasts 1.0 and any other 0.5, so unlike halves differ in length as well as
    // in kind when whole transitions are compared.
    c.inTransition.duration = in == crossfade ? 1.0 : 0.5;
    c.outTransition.duration = out == crossfade ? 1.0 : 0.5;
    return c;
}

using Clips = std::vector<Clip>;
using Ends = std::vector<TransitionEnds>;

// "id:in,out" for every clip by id, the transition kinds.
QString transitions(const TimelineModel &m)
{
    std::vector<const Clip *> byId;
    for (const Clip &c : m.clips)
        byId.push_back(&c);
    // Sorted by id because an edit may reorder the model's clips, and the expected strings must
    // not depend on that.
    std::sort(byId.begin(), byId.end(), [](const Clip *a, const Clip *b) { return a->id < b->id; });
    QStringList out;
    for (const Clip *c : byId)
        out << QStringLiteral("%1:%2,%3").arg(c->id).arg(c->inTransition.type).arg(c->outTransition.type);
    return out.join(' ');
}

// The whole model as compact JSON, so undo is checked against all that toJson() writes and not
// just the transitions.
QByteArray snapshot(const TimelineModel &m)
{
    return QJsonDocument(m.toJson()).toJson(QJsonDocument::Compact);
}

// A --crossfade-- B --dip-- C on video track 0, and D alone later with a dip
// half at its start, such as a paste can leave.
TimelineModel row()
{
    TimelineModel m;
    m.addMedia("/m/a.mp4", 100.0);
    // The second video track is there for the rows that move clips off track 0.
    m.videoTracks.resize(2);
    m.audioTracks.resize(1);
    // The clips span 0 to 4, 4 to 8, 8 to 12 and 16 to 18, which leaves a gap of 4 s before D.
    m.addClips({cut(1, 0, 4, none, crossfade), cut(2, 4, 4, crossfade, dip), cut(3, 8, 4, dip, none),
                cut(4, 16, 2, dip, none)});
    // Clips made by an edit get ids from 20 on, as the split row expects.
    m.nextClipId = 20;
    return m;
}

using Factory = std::function<QUndoCommand *(TimelineModel *)>;

} // namespace

Q_DECLARE_METATYPE(Clips)
Q_DECLARE_METATYPE(Ends)
Q_DECLARE_METATYPE(Factory)

class tst_CutTransitions : public QObject
{
    Q_OBJECT

private slots:
    void strandedHalves_data();
    void strandedHalves();
    void clearingIsUndone();
    void editsKeepCutsWhole_data();
    void editsKeepCutsWhole();
};

void tst_CutTransitions::strandedHalves_data()
{
    QTest::addColumn<Clips>("before");
    QTest::addColumn<Clips>("after");
    QTest::addColumn<Ends>("expected");

    const Clip a = cut(1, 0, 4, none, crossfade);
    const Clip b = cut(2, 4, 4, crossfade, dip);
    const Clip c = cut(3, 8, 4, dip, none);
    // Takes the clip by value and returns the changed copy, so a, b and c stay as they are for the
    // other rows. Without a track argument the copy goes to track 0.
    const auto at = [](Clip clip, double start, int trackIndex = 0) {
        clip.start = start;
        clip.trackIndex = trackIndex;
        return clip;
    };
    const auto lasting = [](Clip clip, double start, double duration) {
        clip.start = start;
        clip.duration = duration;
        return clip;
    };

    QTest::newRow("cuts unchanged") << Clips{a, b, c} << Clips{a, b, c} << Ends{};
    QTest::newRow("all moved together") << Clips{a, b, c} << Clips{at(a, 2), at(b, 6), at(c, 10)} << Ends{};
    // The cut goes from 4 to 5, but the same two clips still meet there, so both halves stay.
    QTest::newRow("cut rolled") << Clips{a, b} << Clips{lasting(a, 0, 5), lasting(b, 5, 3)} << Ends{};
    // The gap is 0.0005 s, which still counts as touching.
    QTest::newRow("within a millisecond") << Clips{a, b} << Clips{a, at(b, 4.0005)} << Ends{};
    // An entry names the clip, then whether its in half and its out half must go: here clip 1
    // loses its out half.
    QTest::newRow("right clip gone") << Clips{a, b} << Clips{a} << Ends{{1, false, true}};
    QTest::newRow("left clip gone") << Clips{a, b} << Clips{b} << Ends{{2, true, false}};
    QTest::newRow("middle clip gone, gap closed")
        << Clips{a, b, c} << Clips{a, at(c, 4)} << Ends{{1, false, true}, {3, true, false}};
    // Two halves left over from two cuts do not make a transition of a new cut.
    QTest::newRow("gap closed between equal halves")
        << Clips{a, cut(2, 4, 4, crossfade, crossfade), cut(3, 8, 4, crossfade, none)}
        << Clips{a, cut(3, 4, 4, crossfade, none)} << Ends{{1, false, true}, {3, true, false}};
    QTest::newRow("trimmed apart") << Clips{a, b} << Clips{lasting(a, 0, 3), b}
                                   << Ends{{1, false, true}, {2, true, false}};
    QTest::newRow("moved to another track")
        << Clips{a, b} << Clips{a, at(b, 4, 1)} << Ends{{1, false, true}, {2, true, false}};
    // A's half had no partner before the edit, and C now starts at 4, right at A's end. The two
    // were never a pair, so both halves go.
    QTest::newRow("another clip brought against a half")
        << Clips{a, at(c, 10)} << Clips{a, at(c, 4)} << Ends{{1, false, true}, {3, true, false}};
    QTest::newRow("clip of the other kind at the cut") << Clips{a, b} << Clips{a, b, clip(5, 4, 2, 0, 1)} << Ends{};
    QTest::newRow("clip on another track at the cut") << Clips{a, b} << Clips{a, b, clip(5, 4, 1, 1)} << Ends{};
    // A clip laid over A's end meets B's start too: the cut's two halves go.
    QTest::newRow("third clip ending at the cut")
        << Clips{a, b} << Clips{a, b, clip(5, 2, 2)} << Ends{{1, false, true}, {2, true, false}};
    // Both clips are new and meet at 10 + 2 = 12 with equal halves, which makes them a pair of
    // their own.
    QTest::newRow("pasted pair keeps its transition")
        << Clips{a} << Clips{a, cut(5, 10, 2, none, crossfade), cut(6, 12, 2, crossfade, none)} << Ends{};
    QTest::newRow("pasted half at an open end stays") << Clips{a} << Clips{a, cut(5, 10, 2, dip, none)} << Ends{};
    // The halves at 4 are alike, yet one clip is old and the other new, so they do not become a
    // pair.
    QTest::newRow("pasted against an old clip")
        << Clips{a} << Clips{a, cut(5, 4, 2, crossfade, none)}
        << Ends{{1, false, true}, {5, true, false}};
    // The old clip has no half to lose, so the pasted one alone is listed.
    QTest::newRow("pasted against a bare clip") << Clips{cut(1, 0, 4, none, none)}
                                                << Clips{cut(1, 0, 4, none, none), cut(5, 4, 2, dip, none)}
                                                << Ends{{5, true, false}};
    QTest::newRow("pasted pair of different halves")
        << Clips{} << Clips{cut(5, 10, 2, none, crossfade), cut(6, 12, 2, dip, none)}
        << Ends{{5, false, true}, {6, true, false}};
}

void tst_CutTransitions::strandedHalves()
{
    QFETCH(Clips, before);
    QFETCH(Clips, after);
    QFETCH(Ends, expected);
    // The state before is passed as spans and the state after as clips. The results are compared
    // as vectors, so their order counts too.
    const Ends got = strandedTransitions(clipSpans(before), after);
    QStringList text;
    for (const TransitionEnds &e : got)
        text << QStringLiteral("%1%2%3").arg(e.clipId).arg(e.in ? " in" : "").arg(e.out ? " out" : "");
    QVERIFY2(got == expected, qPrintable(text.join(", ")));
}

void tst_CutTransitions::clearingIsUndone()
{
    Clips clips{cut(1, 0, 4, none, crossfade), cut(2, 4, 4, crossfade, dip), cut(3, 8, 4, dip, none)};
    clips[0].outTransition.shaderPath = QStringLiteral("/s/wipe.frag");
    // Taken before the move, since the clips are edited in place and the old cuts could not be
    // found afterwards.
    const std::vector<ClipSpan> before = clipSpans(clips);
    const Clips original = clips;
    clips[2].start = 20; // C parted from B
    // The state that restoring must bring back: C already at 20, with its half still on it.
    // Restoring returns transitions and does not undo the move.
    const Clips moved = clips;
    const std::vector<SavedTransitions> saved = clearStrandedTransitions(before, clips);
    QCOMPARE(clips[1].outTransition.type, none);
    QCOMPARE(clips[2].inTransition.type, none);
    // The cut between A and B is intact, so its halves must stay as they were, shader path
    // included.
    QCOMPARE(clips[0].outTransition, original[0].outTransition);
    QCOMPARE(clips[1].inTransition, original[1].inTransition);
    restoreTransitions(clips, saved);
    QVERIFY(clips == moved);
}

void tst_CutTransitions::editsKeepCutsWhole_data()
{
    QTest::addColumn<Factory>("make");
    QTest::addColumn<QString>("expected");

    // Without B, A's out half and C's in half have no partner. D's half was open before the edit
    // and stays open, so it is kept.
    QTest::newRow("delete closing the gap") << Factory([](TimelineModel *m) {
        return new DeleteCommand(m, {m->indexOfClip(2)}, true);
    }) << "1:0,0 3:0,0 4:2,0";
    QTest::newRow("delete leaving the gap") << Factory([](TimelineModel *m) {
        return new DeleteCommand(m, {m->indexOfClip(2)}, false);
    }) << "1:0,0 3:0,0 4:2,0";
    QTest::newRow("move apart") << Factory([](TimelineModel *m) {
        return new MoveClipsCommand(m, {{3, 8, 0}}, {{3, 10, 0}});
    }) << "1:0,1 2:1,0 3:0,0 4:2,0";
    // B leaves for track 1 and C takes its place at 4. All four halves of the two old cuts go,
    // although A and C now touch.
    QTest::newRow("move C against A") << Factory([](TimelineModel *m) {
        return new MoveClipsCommand(m, {{2, 4, 0}, {3, 8, 0}}, {{2, 4, 1}, {3, 4, 0}});
    }) << "1:0,0 2:0,0 3:0,0 4:2,0";
    // The crossfade travels with its two clips, while the dip between B and C is parted and goes.
    QTest::newRow("move a cut's two clips together") << Factory([](TimelineModel *m) {
        return new MoveClipsCommand(m, {{1, 0, 0}, {2, 4, 0}}, {{1, 0, 1}, {2, 4, 1}});
    }) << "1:0,1 2:1,0 3:0,0 4:2,0";
    QTest::newRow("trim end apart") << Factory([](TimelineModel *m) {
        return new TrimCommand(m, 1, {trimmed(m, 1, [m](const Clip &b, Clip &a) { m->trimClipEnd(0, b, -1, a); })});
    }) << "1:0,0 2:0,2 3:2,0 4:2,0";
    // C grows by 4 s and ends at 16, where D begins. C has no out half there, so D's dip has to
    // go.
    QTest::newRow("trim end against D") << Factory([](TimelineModel *m) {
        return new TrimCommand(m, 1, {trimmed(m, 3, [m](const Clip &b, Clip &a) { m->trimClipEnd(2, b, 4, a); })});
    }) << "1:0,1 2:1,2 3:2,0 4:0,0";
    // C stays at 8 and gets 1 s shorter, so D moves from 16 to 15 and the gap before it stays at 4
    // s.
    QTest::newRow("ripple start trim") << Factory([](TimelineModel *m) {
        TrimEntry e = trimmed(m, 3, [m](const Clip &b, Clip &a) { m->rippleTrimClipStart(2, b, 1.0, a); });
        return new RippleShiftCommand(m, {e}, {{m->indexOfClip(4), 16, 15}});
    }) << "1:0,1 2:1,2 3:2,0 4:2,0";
    QTest::newRow("roll") << Factory([](TimelineModel *m) {
        RollTrimEntry e;
        e.leftBefore = *m->clipById(1);
        e.rightBefore = *m->clipById(2);
        m->rollEdit(0, 1, e.leftBefore, e.rightBefore, 1.0, e.leftAfter, e.rightAfter);
        return new RollTrimCommand(m, {e});
    }) << "1:0,1 2:1,2 3:2,0 4:2,0";
    // The copies meet at 30 + 4 = 34 and keep their crossfade. The second one's dip lies at an
    // open end and stays as well.
    QTest::newRow("paste A and B elsewhere") << Factory([](TimelineModel *m) {
        Clip a = *m->clipById(1), b = *m->clipById(2);
        a.id = 20;
        b.id = 21;
        m->nextClipId = 22;
        a.start = 30;
        b.start = 34;
        return new AddClipsCommand(m, {a, b});
    }) << "1:0,1 2:1,2 3:2,0 4:2,0 20:0,1 21:1,2";
    // The copy fills 12 to 16 and touches C and D at once. Its crossfade meets C's bare end, and
    // its dip meets D's equal dip, but as an old and a new clip; so three halves go.
    QTest::newRow("paste B against C") << Factory([](TimelineModel *m) {
        Clip b = *m->clipById(2);
        b.id = 20;
        b.start = 12;
        m->nextClipId = 21;
        return new AddClipsCommand(m, {b});
    }) << "1:0,1 2:1,2 3:2,0 4:0,0 20:0,0";
    // B is cut into 4 to 6 and 6 to 8. The left part keeps the crossfade with A, the new clip 20
    // takes over the dip with C, and the fresh cut at 6 gets no transition.
    QTest::newRow("split B") << Factory([](TimelineModel *m) { return new SplitCommand(m, 6.0); })
                             << "1:0,1 2:1,0 3:2,0 4:2,0 20:0,2";
}

void tst_CutTransitions::editsKeepCutsWhole()
{
    QFETCH(Factory, make);
    QFETCH(QString, expected);

    TimelineModel m = row();
    QUndoStack stack;
    QUndoCommand *command = make(&m); // draws the ids it needs, as callers do before they push
    // Taken after the factory has run, so that its change to nextClipId belongs to the starting
    // state.
    const QByteArray before = snapshot(m);
    // Pushing runs the command for the first time and hands it to the stack, which then owns it.
    stack.push(command);
    QCOMPARE(stack.count(), 1);
    QCOMPARE(transitions(m), expected);
    // Each cut has both halves, alike, or neither.
    for (const Clip &c : m.clips) {
        // Looks up the clip that starts on the same track within 0.001 s of this one's end and
        // compares whole transitions, so the lengths must agree too.
        if (c.outTransition.type != 0 && m.hasTransitionNeighbourAfter(c))
            for (const Clip &o : m.clips)
                if (o.id != c.id && o.trackType == c.trackType && o.trackIndex == c.trackIndex
                    && std::abs(o.start - c.end()) < 0.001)
                    QCOMPARE(o.inTransition, c.outTransition);
    }
    const QByteArray after = snapshot(m);

    stack.undo();
    QCOMPARE(snapshot(m), before);
    // A second run must give the same bytes, so redo may not draw fresh ids. The undo after it
    // shows that the saved transitions serve more than once.
    stack.redo();
    QCOMPARE(snapshot(m), after);
    stack.undo();
    QCOMPARE(snapshot(m), before);
}

QTEST_GUILESS_MAIN(tst_CutTransitions)
#include "tst_CutTransitions.moc"
