/*
 * Checks that the undo commands change a TimelineModel, put it back exactly and then repeat the
 * same change. A table of factories feeds the general test, which builds each command on a fresh
 * sample model and compares JSON snapshots around push, undo and redo. The remaining tests build
 * small models and pin down single rules, such as which clips a split cuts, how gaps close, or
 * what happens when ids run out. A command is built first and takes effect on push, because
 * QUndoStack::push() calls redo(); ids for a split are already drawn from the model's counters
 * while the command is built.
 */
#include "model/ClipSetCommands.h"
#include "model/ClipStateCommands.h"
#include "model/TimelineModel.h"
#include "model/TrackCommands.h"
#include "model/TrimCommands.h"
#include "tests/support/ModelBuilders.h"

#include <QJsonDocument>
#include <QTest>
#include <QUndoStack>

#include <functional>

using namespace ModelBuilders;

namespace {

// Three video rows, two audio rows, a linked pair, keys and an effect.
TimelineModel project()
{
    TimelineModel m;
    m.addMedia("/m/a.mp4", 100.0);
    m.videoTracks.resize(3);
    m.audioTracks.resize(2);
    // The "track property" row passes 0.5 as its old value for this track; the two must agree, or
    // undo would not return to the first snapshot.
    m.videoTracks[1].opacity = 0.5;
    // The arguments are id, start, duration, track index, track type (0 video, 1 audio) and link
    // id, so this is clip 1 at 0 to 4 s on the first video row, in link group 1.
    Clip v = clip(1, 0, 4, 0, 0, 1);
    v.posX.animated = true;
    v.posX.keyframes = {{1.0, 10.0}, {3.0, 20.0}};
    v.effects.append(ClipEffect());
    v.selected = true;
    // The table rows rely on this layout: clips 1 and 2 are linked, clips 1 and 3 meet at 4 s on
    // video row 0, and clip 5 starts at 9 s. Changing a time here means changing the old values
    // written in the move, ripple and roll rows.
    m.addClips({v, clip(2, 0, 4, 0, 1, 1), clip(3, 4, 3, 0), clip(4, 2, 5, 1), clip(5, 9, 2, 2),
                clip(6, 7.5, 1, 1, 1)});
    return m;
}

// The snapshot holds what toJson() writes, so a difference in a field that is not saved goes
// unnoticed by tests that compare only this.
QByteArray snapshot(const TimelineModel &m)
{
    return QJsonDocument(m.toJson()).toJson(QJsonDocument::Compact);
}

// A clip that is not in the model yields -1, so a lost clip shows up as a wrong start instead of a
// null dereference.
std::vector<double> startsById(const TimelineModel &m, const std::vector<int> &clipIds)
{
    std::vector<double> out;
    for (int id : clipIds)
        out.push_back(m.clipById(id) ? m.clipById(id)->start : -1.0);
    return out;
}

using Factory = std::function<QUndoCommand *(TimelineModel *)>;

} // namespace

// Lets QVariant carry a Factory, which addColumn and QFETCH need. The macro has to stand outside
// the anonymous namespace.
Q_DECLARE_METATYPE(Factory)

class TestUndoCommands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot once for each row its _data partner adds, so a further command is
    // covered by adding a row there.
    void undoRedoRestoresExactly_data();
    void undoRedoRestoresExactly();
    void clipStateTravelsWithSelectionAndLeavesOrder();
    void projectSettingsReseek();
    void deleteTakesLinkGroup();
    void rippleDelete_data();
    void rippleDelete();
    void deleteRedoAfterUndoOnUnsortedList();
    void rippleShiftFindsClipsAfterResort();
    void split_data();
    void split();
    void splitSelectionAndLinks();
    void toggleLink();
    void idsRunOut();
    void removeTrack();
    void trackToggleAndPropertyTexts();
};

// The rows hold factories rather than commands, since a command needs a pointer to the model it
// works on, and that model is created only when the row runs. Each row also gives the undo text it
// expects.
void TestUndoCommands::undoRedoRestoresExactly_data()
{
    QTest::addColumn<Factory>("make");
    QTest::addColumn<QString>("text");

    QTest::newRow("state") << Factory([](TimelineModel *m) {
        Clip after = *m->clipById(3);
        after.masks.append(ClipMask());
        after.start = 30;
        return new ChangeClipStateCommand(m, 3, *m->clipById(3), after);
    }) << "Change Clip State";
    QTest::newRow("audio state") << Factory([](TimelineModel *m) {
        Clip after = *m->clipById(2);
        after.opacity = AnimatableProperty(0.25);
        return new ChangeClipStateCommand_Audio(m, 2, *m->clipById(2), after, "Remove Silences");
    }) << "Remove Silences";
    QTest::newRow("mask") << Factory([](TimelineModel *m) {
        Clip after = *m->clipById(1);
        after.tracker.enabled = true;
        return new LocalMaskEditCommand(m, 1, *m->clipById(1), after);
    }) << "Transform Mask";
    // Both clips of the linked pair change in one step. At speed -1 the source runs downward from
    // sourceIn, so these 4 s clips read it from 4 to 0.
    QTest::newRow("reverse") << Factory([](TimelineModel *m) {
        Clip a = *m->clipById(1), b = *m->clipById(2);
        Clip ra = a, rb = b;
        ra.speed = rb.speed = -1;
        ra.sourceIn = rb.sourceIn = 4;
        return new LocalRateEditCommand(m, {1, 2}, {a, b}, {ra, rb});
    }) << "Reverse Clip";
    // The empty last argument stands for no reseek callback; the command has to work without one.
    QTest::newRow("settings") << Factory([](TimelineModel *m) {
        return new ChangeProjectSettingsCommand(m, m->settings, {1280, 720, 24}, {});
    }) << "Change Project Settings";
    QTest::newRow("transform") << Factory([](TimelineModel *m) {
        TransformKeyframeSet after = m->clipById(1)->transform();
        after.scaleX.value = -1;
        return new TransformClipCommand(m, {m->clipById(1)->transform()}, {after});
    }) << "Transform Clip";
    QTest::newRow("keyframes") << Factory([](TimelineModel *m) {
        TransformKeyframeSet after = m->clipById(1)->transform();
        after.posX.keyframes.insert(2.0, 99);
        return new ChangeAnimatablePropertyCommand(m, {m->clipById(1)->transform()}, {after});
    }) << "Edit Keyframes";
    QTest::newRow("add") << Factory([](TimelineModel *m) {
        // Setting the counters inside the factory puts them into the first snapshot. Done later,
        // they would show up as a difference after undo.
        m->nextClipId = 52; // callers draw the ids before they push
        m->nextLinkId = 10;
        return new AddClipsCommand(m, {clip(50, 1, 20, 2), clip(51, 3, 1, 0, 1, 9)});
    }) << "Add Clips";
    QTest::newRow("delete") << Factory([](TimelineModel *m) {
        return new DeleteCommand(m, {m->indexOfClip(3)}, false);
    }) << "Delete";
    // Delete commands take positions in the clip list, not ids, hence the lookup with
    // indexOfClip().
    QTest::newRow("ripple delete") << Factory([](TimelineModel *m) {
        return new DeleteCommand(m, {m->indexOfClip(5)}, true);
    }) << "Ripple Delete";
    // Each entry is clip id, start and track index. The first list must match the sample project,
    // because undo writes those values back.
    QTest::newRow("move") << Factory([](TimelineModel *m) {
        return new MoveClipsCommand(m, {{3, 4, 0}, {4, 2, 1}}, {{3, 12, 2}, {4, 0.5, 0}});
    }) << "Move Clips";
    QTest::newRow("split") << Factory([](TimelineModel *m) { return new SplitCommand(m, 2.5); }) << "Split Clip";
    QTest::newRow("link") << Factory([](TimelineModel *m) {
        return new ToggleLinkCommand(m, {m->indexOfClip(3), m->indexOfClip(4)});
    }) << "Link/Unlink";
    QTest::newRow("trim end") << Factory([](TimelineModel *m) {
        return new TrimCommand(m, 1, {trimmed(m, 5, [m](const Clip &b, Clip &a) { m->trimClipEnd(0, b, 3, a); })});
    }) << "Trim End";
    QTest::newRow("trim start") << Factory([](TimelineModel *m) {
        return new TrimCommand(m, 0, {trimmed(m, 1, [m](const Clip &b, Clip &a) { m->trimClipStart(0, b, 1.5, a); })});
    }) << "Trim Start";
    // Clip 4 loses 1 s at its left edge, so clip 5 moves from 9 to 8. A shift entry is list
    // position, old start and new start.
    QTest::newRow("ripple start trim") << Factory([](TimelineModel *m) {
        TrimEntry e = trimmed(m, 4, [m](const Clip &b, Clip &a) { m->rippleTrimClipStart(0, b, 1.0, a); });
        const int five = m->indexOfClip(5);
        return new RippleShiftCommand(m, {e}, {{five, 9, 8}});
    }) << "Ripple Start Trim";
    // The shared cut of clips 1 and 3 moves by 1 s; rollEdit() fills both after-states from the
    // before-states, so these must be set first.
    QTest::newRow("roll") << Factory([](TimelineModel *m) {
        RollTrimEntry e;
        e.leftBefore = *m->clipById(1);
        e.rightBefore = *m->clipById(3);
        m->rollEdit(0, 1, e.leftBefore, e.rightBefore, 1.0, e.leftAfter, e.rightAfter);
        return new RollTrimCommand(m, {e});
    }) << "Roll Edit";
    QTest::newRow("speed") << Factory([](TimelineModel *m) {
        return new RateStretchCommand(
            m, {trimmed(m, 5, [m](const Clip &b, Clip &a) { m->rateStretchClip(0, b, 2.0, a, true); })});
    }) << "Speed Change";
    QTest::newRow("fade") << Factory([](TimelineModel *m) {
        return new ChangeClipFadeCommand(m, {{1, 0, 0}, {3, 0, 0}}, {{1, 0.5, 1.0}, {3, 0.25, 0}});
    }) << "Change Clip Fade";
    QTest::newRow("remove track") << Factory([](TimelineModel *m) { return new RemoveTrackCommand(m, 0, 1); })
                                  << "Remove Track";
    // Type 1, index 0 and state 0 mean the mute flag of the first audio track; the text counts
    // tracks from 1.
    QTest::newRow("toggle") << Factory([](TimelineModel *m) { return new ToggleTrackStateCommand(m, 1, 0, 0); })
                            << "Toggle Mute Track 1";
    QTest::newRow("track property") << Factory([](TimelineModel *m) {
        return new ChangeTrackPropertyCommand(m, 0, 1, 1, 0.5, 0.9);
    }) << "Change Track Opacity";
}

void TestUndoCommands::undoRedoRestoresExactly()
{
    QFETCH(Factory, make);
    QFETCH(QString, text);

    TimelineModel m = project();
    QUndoStack stack;
    QUndoCommand *command = make(&m);
    QCOMPARE(command->text(), text);
    // Taken after the factory has run, because building a command can already move the id
    // counters, and undo does not turn them back.
    const QByteArray before = snapshot(m);
    stack.push(command);
    const QByteArray after = snapshot(m);
    // Without this check a command that does nothing would pass every comparison below.
    QVERIFY2(after != before, "the command changed nothing");

    stack.undo();
    QCOMPARE(snapshot(m), before);
    stack.redo();
    QCOMPARE(snapshot(m), after);
    // The second undo shows that redo left the command able to restore the model again, not just
    // once.
    stack.undo();
    QCOMPARE(snapshot(m), before);
}

void TestUndoCommands::clipStateTravelsWithSelectionAndLeavesOrder()
{
    TimelineModel m = project();
    QUndoStack stack;
    Clip before = *m.clipById(3);
    before.selected = true;
    m.clipById(3)->selected = true;
    Clip after = before;
    after.start = 50; // beyond every clip
    after.selected = false;
    const std::vector<int> order = ids(m);
    const double duration = m.duration;

    // The list order and the duration stay as they were even though clip 3 now starts at 50, so
    // code that pushes this command cannot count on either being refreshed.
    stack.push(new ChangeClipStateCommand(&m, 3, before, after));
    QCOMPARE(ids(m), order); // not re-sorted
    QCOMPARE(m.duration, duration); // not recomputed
    QVERIFY(!m.clipById(3)->selected);

    // Clears the flag by hand, so that only the stored before-state can bring the selection back
    // on undo.
    m.clipById(3)->selected = false;
    stack.undo();
    QVERIFY(m.clipById(3)->selected);

    // A step whose clip has gone changes nothing.
    Clip ghost = after;
    ghost.id = 77;
    stack.push(new ChangeClipStateCommand(&m, 77, ghost, ghost));
    QVERIFY(!m.clipById(77));
}

void TestUndoCommands::projectSettingsReseek()
{
    TimelineModel m;
    int seeks = 0;
    QUndoStack stack;
    // The callback has to run on both ways: once for the push and once for the undo, which gives
    // the count of 2.
    stack.push(new ChangeProjectSettingsCommand(&m, m.settings, {1280, 720, 25.0}, [&] { ++seeks; }));
    QCOMPARE(m.settings, (ProjectSettings{1280, 720, 25.0}));
    stack.undo();
    QCOMPARE(m.settings, ProjectSettings());
    QCOMPARE(seeks, 2);
}

void TestUndoCommands::deleteTakesLinkGroup()
{
    TimelineModel m = project();
    m.clipById(2)->selected = false;
    QUndoStack stack;
    // Only clip 1 is named, but its link partner 2 goes too, leaving 4 of 6 clips. Undo brings
    // back each one's own selection, here selected and not selected.
    stack.push(new DeleteCommand(&m, {m.indexOfClip(1)}, false));
    QVERIFY(!m.clipById(1) && !m.clipById(2));
    QCOMPARE(m.clips.size(), size_t(4));
    stack.undo();
    QVERIFY(m.clipById(1)->selected);
    QVERIFY(!m.clipById(2)->selected);
}

using Clips = std::vector<Clip>;
using Ids = std::vector<int>;
using Starts = std::vector<double>;

void TestUndoCommands::rippleDelete_data()
{
    QTest::addColumn<Clips>("clips");
    QTest::addColumn<Ids>("deleted");
    QTest::addColumn<Ids>("watched");
    QTest::addColumn<Starts>("starts");

    // Clip 1 ends at 4 and clip 2 starts at 4.00005, close enough to count as touching. Together
    // they leave one gap from 2 to 6, so everything after it moves 4 s left: 6 to 2, 8 to 4 and
    // 6.5 to 2.5.
    QTest::newRow("touching clips close one gap")
        << Clips{clip(1, 2, 2, 1), clip(2, 4.00005, 1.99995, 1), clip(3, 6, 1, 0), clip(4, 8, 1, 1),
                 clip(5, 6.5, 1, 0, 1)}
        << Ids{1, 2} << Ids{3, 4, 5} << Starts{2, 4, 2.5};
    // Audio clip 2 runs from 1 to 5, across the gap from 2 to 4. Closing the gap would break the
    // sync between tracks, so clip 3 stays at 10.
    QTest::newRow("a clip on another track blocks the gap")
        << Clips{clip(1, 2, 2, 1), clip(2, 1, 4, 1, 1), clip(3, 10, 1, 0)} << Ids{1} << Ids{2, 3} << Starts{1, 10};
    // The gaps are 1 to 2 and 5 to 6. Closing the later one takes clip 4 from 8 to 7; closing the
    // earlier one then takes clip 3 from 3 to 2 and clip 4 to 6. Going from late to early keeps
    // the times of the gap still to be closed valid.
    QTest::newRow("two gaps, latest first")
        << Clips{clip(1, 1, 1), clip(2, 5, 1), clip(3, 3, 1), clip(4, 8, 1)} << Ids{1, 2} << Ids{3, 4}
        << Starts{2, 6};
    // Clip 2 overlaps the gap by 0.0005 s, too little to block it. Moving it by 2 s would give
    // -0.0005, which is raised to 0.
    QTest::newRow("a start below 0 becomes 0")
        << Clips{clip(1, 0, 2), clip(2, 1.9995, 1, 1)} << Ids{1} << Ids{2} << Starts{0};
}

void TestUndoCommands::rippleDelete()
{
    QFETCH(Clips, clips);
    QFETCH(Ids, deleted);
    QFETCH(Ids, watched);
    QFETCH(Starts, starts);

    TimelineModel m;
    m.videoTracks.resize(2);
    m.audioTracks.resize(2);
    m.addClips(clips);
    const std::vector<double> original = startsById(m, watched);
    // The positions can be looked up only once the clips are in the model, as they refer to its
    // list.
    std::vector<int> indices;
    for (int id : deleted)
        indices.push_back(m.indexOfClip(id));

    QUndoStack stack;
    stack.push(new DeleteCommand(&m, indices, true));
    QCOMPARE(startsById(m, watched), starts);
    stack.undo();
    QCOMPARE(startsById(m, watched), original);
}

void TestUndoCommands::deleteRedoAfterUndoOnUnsortedList()
{
    // Twenty clips; trims move some starts past later clips without re-sorting.
    TimelineModel m;
    std::vector<Clip> clips;
    for (int i = 0; i < 20; ++i)
        clips.push_back(clip(100 + i, i * 2.0, 1.5));
    m.addClips(clips);
    QUndoStack stack;
    std::vector<TrimEntry> trims;
    // The clips move to 25, 31, 33 and 45 but keep their places, so the list is no longer in order
    // of start.
    for (int id : {100, 103, 104, 110}) {
        TrimEntry e = trimmed(&m, id, [](const Clip &b, Clip &a) {
            a = b;
            a.start += 25.0; // a left-edge trim on a text-like clip would do the same
        });
        trims.push_back(e);
    }
    stack.push(new TrimCommand(&m, 0, trims));

    // Keeps the ids, since positions mean nothing once the list changes. In a list sorted by
    // start, clip 101 would come first rather than second, so a redo that reused positions could
    // remove the wrong clips.
    const std::vector<int> doomed{m.clips[1].id, m.clips[2].id, m.clips[17].id, m.clips[18].id};
    std::vector<int> positions{1, 2, 17, 18};
    stack.push(new DeleteCommand(&m, positions, false));
    auto gone = [&] {
        for (int id : doomed)
            if (m.clipById(id))
                return false;
        return m.clips.size() == 16;
    };
    QVERIFY(gone());
    stack.undo();
    QCOMPARE(m.clips.size(), size_t(20));
    stack.redo();
    QVERIFY(gone());
}

void TestUndoCommands::rippleShiftFindsClipsAfterResort()
{
    TimelineModel m;
    m.addClips({clip(1, 0, 2), clip(2, 2, 2), clip(3, 4, 2), clip(4, 6, 2)});
    QUndoStack stack;

    // A trim leaves clip 1 late in time but first in the list.
    stack.push(new TrimCommand(&m, 0, {trimmed(&m, 1, [](const Clip &b, Clip &a) {
                                   a = b;
                                   a.start = 20;
                               })}));
    QCOMPARE(ids(m), (std::vector<int>{1, 2, 3, 4}));

    // Ripple trim of clip 2 by 1 s; clips 3 and 4 (positions 2 and 3) follow.
    TrimEntry e = trimmed(&m, 2, [&](const Clip &b, Clip &a) { m.rippleTrimClipStart(1, b, 1.0, a); });
    stack.push(new RippleShiftCommand(&m, {e}, {{2, 4, 3}, {3, 6, 5}}));
    QCOMPARE(startsById(m, {3, 4}), (Starts{3, 5}));

    // A move re-sorts the list, and its undo keeps the new order.
    stack.push(new MoveClipsCommand(&m, {{4, 5, 0}}, {{4, 5.5, 0}}));
    stack.undo();
    QCOMPARE(ids(m), (std::vector<int>{2, 3, 4, 1}));

    // Positions 2 and 3 now hold clips 4 and 1. An undo that went by position would move clip 1
    // away from 20 and leave clip 3 at 3, so the command has to find its clips some other way.
    stack.undo(); // the ripple
    QCOMPARE(startsById(m, {1, 2, 3, 4}), (Starts{20, 2, 4, 6}));
    QCOMPARE(m.clipById(2)->duration, 2.0);
}

void TestUndoCommands::split_data()
{
    QTest::addColumn<Clip>("source");
    QTest::addColumn<double>("time");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<double>("leftDuration");
    QTest::addColumn<double>("rightIn");

    Clip plain = clip(1, 10, 4);
    plain.sourceIn = 1;
    // The clip covers 10 to 14 s. A cut less than 0.02 s from either edge is refused, so 10.01 and
    // 13.99 fail while 10.03 leaves a left part of 0.03 s.
    QTest::newRow("within the 0.02 margin") << plain << 10.01 << false << 0.0 << 0.0;
    QTest::newRow("just past the margin") << plain << 10.03 << true << 0.03 << 1.03;
    QTest::newRow("near the end") << plain << 13.99 << false << 0.0 << 0.0;
    Clip fast = plain;
    fast.speed = 2;
    // The right part starts in the source at sourceIn plus left duration times speed: 1 + 3 * 2 =
    // 7.
    QTest::newRow("speed 2") << fast << 13.0 << true << 3.0 << 7.0;
    Clip reversed = plain;
    reversed.speed = -2;
    reversed.sourceIn = 9;
    // With a negative speed the same sum goes down: 9 - 3 * 2 = 3.
    QTest::newRow("reversed runs downward") << reversed << 13.0 << true << 3.0 << 3.0;
    Clip frozen = plain;
    frozen.speed = 0.00005;
    // The source offset uses speed 1 in place of 0.00005, so the right part starts at 1 + 2 = 3
    // instead of practically at 1.
    QTest::newRow("near-zero speed counts as 1") << frozen << 12.0 << true << 2.0 << 3.0;
}

void TestUndoCommands::split()
{
    QFETCH(Clip, source);
    QFETCH(double, time);
    QFETCH(bool, cut);

    TimelineModel m;
    source.fadeIn = 0.5;
    source.fadeOut = 0.7;
    source.inTransition.type = 1;
    source.outTransition.type = 2;
    source.posX.animated = true;
    // Keys are timed from the clip's start, so this one sits at 13 s on the timeline.
    source.posX.keyframes = {{3.0, 1.0}};
    m.addClips({source});
    QUndoStack stack;
    auto *command = new SplitCommand(&m, time); // draws the new ids
    // Must follow the constructor: the drawn ids stay drawn after undo, so an earlier snapshot
    // would differ in the counters.
    const QByteArray before = snapshot(m);
    QCOMPARE(command->isValid(), cut);
    stack.push(command);
    QCOMPARE(m.clips.size(), size_t(cut ? 2 : 1));
    if (cut) {
        QFETCH(double, leftDuration);
        QFETCH(double, rightIn);
        const Clip &left = *m.clipById(1);
        const Clip &right = m.clips[1];
        // Compared with a tolerance, since 10.03 - 10 is not exactly 0.03 in floating point.
        QVERIFY(qAbs(left.duration - leftDuration) < 1e-9);
        // The cut is a hard edge: the left part loses its fade-out and out transition, the right
        // part its fade-in and in transition. The outer edges keep theirs.
        QCOMPARE(left.fadeOut, 0.0);
        QCOMPARE(left.outTransition.type, 0);
        QCOMPARE(left.fadeIn, 0.5);
        QVERIFY(right.id != 1);
        QVERIFY(qAbs(right.sourceIn - rightIn) < 1e-9);
        QCOMPARE(right.start, time);
        QVERIFY(qAbs(right.end() - source.end()) < 1e-9);
        QCOMPARE(right.fadeIn, 0.0);
        QCOMPARE(right.inTransition.type, 0);
        QCOMPARE(right.fadeOut, 0.7);
        QVERIFY(right.selected && !right.thumbnailLoaded);
        // The key must stay at 13 s on the timeline, so its time is rebased to the right part's
        // start: after a cut at 12 it becomes 1.
        QVERIFY(qAbs(right.posX.keyframes.firstKey() + right.start - 13.0) < 1e-9);
    }
    stack.undo();
    QCOMPARE(snapshot(m), before);
}

void TestUndoCommands::splitSelectionAndLinks()
{
    TimelineModel m;
    Clip before = clip(1, 0, 2);
    before.selected = true;
    Clip across = clip(2, 4, 4, 0, 0, 5);
    across.selected = true;
    Clip partner = clip(3, 4, 4, 0, 1, 5);
    Clip after = clip(4, 9, 1, 1);
    after.selected = true;
    Clip other = clip(6, 5, 2, 1); // under the cut, not selected: left alone
    m.addClips({before, across, partner, after, other});
    const int firstNewId = m.nextClipId;
    const int firstNewLink = m.nextLinkId;

    QUndoStack stack;
    // Clip 2 is cut because it is selected and lies under the time, and clip 3 because it is
    // linked to clip 2. That makes 5 + 2 = 7 clips.
    stack.push(new SplitCommand(&m, 6.0));
    QCOMPARE(m.clips.size(), size_t(7));
    std::vector<int> selected;
    for (int i : m.selectedClipIndices())
        selected.push_back(m.clips[i].id);
    std::sort(selected.begin(), selected.end());
    // Clip 1, which ends before the cut, and the left parts lose their selection, while clip 4
    // behind the cut keeps it and the right parts gain it.
    QCOMPARE(selected, (std::vector<int>{4, firstNewId, firstNewId + 1}));
    // The right parts form a link group of their own. If they kept link 5, all four parts would
    // still be tied together.
    QCOMPARE(m.clipById(firstNewId)->linkId, firstNewLink);
    QCOMPARE(m.clipById(firstNewId + 1)->linkId, firstNewLink);
    QCOMPARE(m.clipById(2)->linkId, 5);
    QCOMPARE(m.clipById(6)->duration, 2.0);

    stack.undo();
    QVERIFY(m.clipById(1)->selected && m.clipById(2)->selected && !m.clipById(3)->selected);
    QCOMPARE(m.clips.size(), size_t(5));
    QCOMPARE(m.nextClipId, firstNewId + 2); // drawn ids stay drawn

    // Nothing selected and nothing under the time: an empty step all the same.
    m.clipById(1)->selected = m.clipById(2)->selected = m.clipById(4)->selected = false;
    auto *empty = new SplitCommand(&m, 50.0);
    QVERIFY(!empty->isValid());
    stack.push(empty);
    // The empty command still takes a place on the stack, so callers that want no such step have
    // to ask isValid() before pushing.
    QCOMPARE(stack.command(stack.index() - 1), empty);
}

void TestUndoCommands::toggleLink()
{
    TimelineModel m;
    m.addClips({clip(1, 0, 1), clip(2, 0, 1, 0, 1), clip(3, 2, 1, 0, 0, 4), clip(4, 2, 1, 0, 1, 4)});
    QUndoStack stack;
    const int link = m.nextLinkId;
    stack.push(new ToggleLinkCommand(&m, {m.indexOfClip(1), m.indexOfClip(2)}));
    QCOMPARE(m.clipById(1)->linkId, link);
    QCOMPARE(m.clipById(2)->linkId, link);

    // One linked clip in the set unlinks the whole set, not the partners outside it.
    stack.push(new ToggleLinkCommand(&m, {m.indexOfClip(1), m.indexOfClip(3)}));
    QCOMPARE(m.clipById(1)->linkId, 0);
    QCOMPARE(m.clipById(3)->linkId, 0);
    QCOMPARE(m.clipById(2)->linkId, link);
    QCOMPARE(m.clipById(4)->linkId, 4);

    stack.push(new ToggleLinkCommand(&m, {m.indexOfClip(1)}));
    // A single clip gets a link id as well, and a fresh one: clip 2 still carries the earlier id,
    // so using it again would link the two.
    QVERIFY(m.clipById(1)->linkId > link);
}

void TestUndoCommands::idsRunOut()
{
    const int last = TimelineModel::maxIdCounter;
    TimelineModel m;
    m.addMedia(QStringLiteral("/media/clip.mp4"), 100.0); // the clips' medium 1
    m.addClips({clip(1, 0, 4, 0, 0, 3), clip(2, 0, 4, 0, 1, 3), clip(3, 6, 2)});

    // Two right parts need two clip ids: with one left, nothing is cut.
    m.nextClipId = last - 1;
    const std::vector<Clip> before = m.clips;
    auto *split = new SplitCommand(&m, 2.0);
    QVERIFY(!split->isValid());
    QVERIFY(split->idsUsedUp());
    // The command was never pushed, so no stack owns it and the test has to delete it.
    delete split;
    QVERIFY(m.clips == before);
    QCOMPARE(m.nextClipId, last); // drawn ids stay drawn

    // The link group's new link id is the one missing.
    m.nextClipId = last - 2;
    m.nextLinkId = last;
    split = new SplitCommand(&m, 2.0);
    QVERIFY(!split->isValid());
    QVERIFY(split->idsUsedUp());
    delete split;

    // Just enough: both cut, the counters end at the top.
    m.nextClipId = last - 2;
    // Leaves clip ids last - 2 and last - 1 for the two right parts and link id last - 1 for their
    // group.
    m.nextLinkId = last - 1;
    QUndoStack stack;
    stack.push(new SplitCommand(&m, 2.0));
    QCOMPARE(m.clips.size(), size_t(5));
    QCOMPARE(m.clipById(last - 2)->linkId, last - 1);
    QCOMPARE(m.clipById(last - 1)->linkId, last - 1);
    QCOMPARE(m.nextClipId, last);
    QCOMPARE(m.nextLinkId, last);
    stack.undo();
    // Redo must reuse the ids drawn by the constructor; drawing again would find none left.
    stack.redo();
    QCOMPARE(m.nextClipId, last);
    QCOMPARE(m.nextLinkId, last);

    // Unlinking needs no id; linking with none left changes nothing.
    stack.push(new ToggleLinkCommand(&m, {m.indexOfClip(3), m.indexOfClip(1)}));
    QCOMPARE(m.clipById(1)->linkId, 0);
    auto *link = new ToggleLinkCommand(&m, {m.indexOfClip(3), m.indexOfClip(1)});
    QVERIFY(link->idsUsedUp());
    stack.push(link);
    QCOMPARE(m.clipById(3)->linkId, 0);
    QCOMPARE(m.clipById(1)->linkId, 0);
    QCOMPARE(m.nextLinkId, last);

    // What was made at the top of the range saves to a file that reads again.
    TimelineModel reloaded;
    QVERIFY(reloaded.fromJson(m.toJson()));
    QCOMPARE(snapshot(reloaded), snapshot(m));
}

void TestUndoCommands::removeTrack()
{
    TimelineModel m;
    m.videoTracks.resize(4);
    m.videoTracks[1] = {true, true, 0.3, 0.6};
    m.addClips({clip(1, 0, 2, 0), clip(2, 0, 30, 1), clip(3, 1, 2, 2), clip(4, 1, 2, 3), clip(5, 1, 2, 1, 1)});
    QCOMPARE(m.duration, 30.0);
    const QByteArray before = snapshot(m);

    QUndoStack stack;
    // Clip 2 goes with its track, and video clips on higher rows move down one index. The duration
    // falls from 30 to 3, the end of the clips that remain.
    stack.push(new RemoveTrackCommand(&m, 0, 1));
    QCOMPARE(m.videoTracks.size(), size_t(3));
    QVERIFY(!m.clipById(2));
    QCOMPARE(m.clipById(3)->trackIndex, 1);
    QCOMPARE(m.clipById(4)->trackIndex, 2);
    QCOMPARE(m.clipById(5)->trackIndex, 1); // audio untouched
    QCOMPARE(m.duration, 3.0);

    stack.undo();
    QCOMPARE(m.videoTracks[1], (Track{true, true, 0.3, 0.6}));
    QCOMPARE(m.clipById(2)->trackIndex, 1);
    QCOMPARE(snapshot(m), before);

    // The last track of a kind may go too.
    TimelineModel single;
    single.addClips({clip(1, 0, 1, 0, 1)});
    stack.push(new RemoveTrackCommand(&single, 1, 0));
    QCOMPARE(single.audioTrackCount(), 0);
    QVERIFY(single.clips.empty());
    stack.undo();
    QCOMPARE(single.audioTrackCount(), 1);
}

void TestUndoCommands::trackToggleAndPropertyTexts()
{
    TimelineModel m;
    m.videoTracks.resize(3);
    QUndoStack stack;
    auto *hide = new ToggleTrackStateCommand(&m, 0, 2, 1);
    QCOMPARE(hide->text(), QStringLiteral("Toggle Visibility Track 3"));
    stack.push(hide);
    QVERIFY(m.videoTracks[2].hidden);
    // Undo flips whatever the flag is now instead of writing back a stored value, so false becomes
    // true here.
    m.videoTracks[2].hidden = false; // changed in between
    stack.undo();
    QVERIFY(m.videoTracks[2].hidden);

    stack.push(new ToggleTrackStateCommand(&m, 0, 7, 0)); // out of range: nothing
    auto *volume = new ChangeTrackPropertyCommand(&m, 1, 0, 0, 1.0, 0.4);
    QCOMPARE(volume->text(), QStringLiteral("Change Track Volume"));
    stack.push(volume);
    QCOMPARE(m.audioTracks[0].volume, 0.4);
    // Unlike the toggle, this command writes its stored old value, so undo gives 1.0 whatever the
    // drag left behind.
    m.audioTracks[0].volume = 0.7; // an intermediate value of the slider drag
    stack.undo();
    QCOMPARE(m.audioTracks[0].volume, 1.0);
}

// The tests need no window system, so the main function creates no GUI application. The moc file
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestUndoCommands)
#include "tst_UndoCommands.moc"

