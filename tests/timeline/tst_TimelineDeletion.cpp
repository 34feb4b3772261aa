// Deleting the selected transition or closing the selected gap, the two
// steps the Delete command offers the timeline first; selections are made
// by clicks on the shown widget.

#include "model/ClipSetCommands.h"
#include "tests/timeline/TimelineTestSupport.h"

#include <QSignalSpy>

using namespace TimelineTest;
using ModelBuilders::clip;

namespace {

// Clips [0, 3] and [3, 6] joined by a crossfade, and [8, 9]; all on video 0.
void crossfadeProject(Fixture &f)
{
    Clip a = clip(1, 0, 3), b = clip(2, 3, 3);
    a.outTransition.type = b.inTransition.type = 1;
    f.add({a, b, clip(3, 8, 1)});
}

// The crossfade's box spans x 245..295 on the row's middle line.
QPoint transitionBox(const Fixture &f)
{
    return {270 - 10, f.rowTop(0, 0) + 30};
}

} // namespace

class TimelineDeletionTest : public QObject
{
    Q_OBJECT

private slots:
    void transitionFirstThenGap();
    void crossfadeRemovedOnBothSides();
    void neighbourMovedAway();
    void gapClosesEveryRow();
    void gapWithoutUndoStackFallsThrough();
    void staleGapIsNotClosed();
    void emptyGapAfterLastClip();
};

void TimelineDeletionTest::transitionFirstThenGap()
{
    Fixture f;
    crossfadeProject(f);
    click(&f.widget, f.at(7.0, 0, 0, 40)); // the gap 6..8
    QCOMPARE(f.widget.gapSelection().start, 6.0);
    click(&f.widget, transitionBox(f));
    QCOMPARE(f.widget.selectedTransitionClipId(), 2);

    QSignalSpy edits(&f.widget, &TimelineWidget::editCompleted);
    QVERIFY(f.widget.deleteSelectedTransition());
    QCOMPARE(f.lastText(), QStringLiteral("Delete Transition"));
    QCOMPARE(f.widget.selectedTransitionClipId(), -1);
    QCOMPARE(edits.count(), 1);
    // The transition press ended the gap selection: the next Delete falls
    // through to the clips.
    QVERIFY(!f.widget.deleteSelectedTransition());
    QVERIFY(!f.widget.deleteSelectedGap());
    QCOMPARE(f.stack.count(), 1);
}

void TimelineDeletionTest::crossfadeRemovedOnBothSides()
{
    Fixture f;
    crossfadeProject(f);
    const QString before = dump(f.model);
    click(&f.widget, transitionBox(f));
    QVERIFY(f.widget.deleteSelectedTransition());
    QCOMPARE(f.stack.count(), 1);
    QCOMPARE(f.clip(1).outTransition.type, 0);
    QCOMPARE(f.clip(2).inTransition.type, 0);
    QCOMPARE(f.clip(2).inTransition.duration, 1.0); // the record stays
    f.stack.undo();
    QCOMPARE(dump(f.model), before);
}

void TimelineDeletionTest::neighbourMovedAway()
{
    Fixture f;
    crossfadeProject(f);
    click(&f.widget, transitionBox(f));
    QCOMPARE(f.widget.selectedTransitionClipId(), 2);
    f.stack.push(new MoveClipsCommand(&f.model, {{1, 0, 0}}, {{1, -1, 0}}));
    // The move parted the cut: both halves went with it.
    QCOMPARE(f.clip(1).outTransition.type, 0);
    QCOMPARE(f.clip(2).inTransition.type, 0);
    // The selection outlived its transition; its Delete leaves the clip
    // moved away alone.
    const Clip away = f.clip(1);
    QVERIFY(f.widget.deleteSelectedTransition());
    QCOMPARE(f.clip(2).inTransition.type, 0);
    QVERIFY(f.clip(1) == away);
    f.stack.undo();
    f.stack.undo();
    QCOMPARE(f.clip(1).outTransition.type, 1);
    QCOMPARE(f.clip(2).inTransition.type, 1);
}

void TimelineDeletionTest::gapClosesEveryRow()
{
    Fixture f;
    f.add({clip(1, 0, 2), clip(2, 4, 2), clip(3, 10, 1, 0, 1), clip(4, 1, 2, 0, 1)});
    click(&f.widget, f.at(3.0, 0, 0, 40));
    QSignalSpy edits(&f.widget, &TimelineWidget::editCompleted);
    QVERIFY(f.widget.deleteSelectedGap());
    QCOMPARE(f.lastText(), QStringLiteral("Move Clips"));
    QCOMPARE(f.clip(2).start, 2.0);
    QCOMPARE(f.clip(3).start, 8.0); // audio 0 moves as well
    QCOMPARE(f.clip(4).start, 1.0); // starts before the gap's end: stays
    QCOMPARE(edits.count(), 1);
    QCOMPARE(f.widget.gapSelection().start, -1.0);
    QVERIFY(!f.widget.deleteSelectedGap());
}

void TimelineDeletionTest::gapWithoutUndoStackFallsThrough()
{
    Fixture f;
    f.add({clip(1, 0, 2), clip(2, 4, 2)});
    click(&f.widget, f.at(3.0, 0, 0, 40));
    f.widget.setUndoStack(nullptr);
    QVERIFY(!f.widget.deleteSelectedGap());
    QCOMPARE(f.widget.gapSelection().start, 2.0);
    QVERIFY(!f.widget.deleteSelectedTransition());
}

void TimelineDeletionTest::staleGapIsNotClosed()
{
    // A clip on the gap's row moves into the gap after it was selected:
    // closing the stored gap would pile the later clips onto it.
    Fixture f;
    f.add({clip(1, 0, 2), clip(2, 6, 2), clip(3, 10, 1, 0, 1)});
    click(&f.widget, f.at(4.0, 0, 0, 40));
    QCOMPARE(f.widget.gapSelection().end, 6.0);
    f.stack.push(new AddClipsCommand(&f.model, {clip(4, 3, 1)}));
    const QString before = dump(f.model);
    const int steps = f.stack.count();
    QSignalSpy status(&f.widget, &TimelineWidget::statusMessage);
    QVERIFY(f.widget.deleteSelectedGap());
    QCOMPARE(dump(f.model), before);
    QCOMPARE(f.stack.count(), steps);
    QCOMPARE(status.count(), 1);
    QCOMPARE(f.widget.gapSelection().start, -1.0);
}

void TimelineDeletionTest::emptyGapAfterLastClip()
{
    Fixture f;
    f.add({clip(1, 0, 2)});
    click(&f.widget, f.at(5.0, 0, 0, 40));
    QVERIFY(!f.widget.deleteSelectedGap());
    QCOMPARE(f.stack.count(), 0);
}

QTEST_MAIN(TimelineDeletionTest)
#include "tst_TimelineDeletion.moc"
