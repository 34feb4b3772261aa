// TimelineWidget's drag edits with real mouse events: each mode on forward
// and reversed clips, with and without snapping. Every case checks the live
// model during the drag, the model after the release, the one undo step
// with its text, that undo restores the project exactly and redo repeats it.

#include "model/ClipSetCommands.h"
#include "tests/timeline/TimelineTestSupport.h"

#include <QAction>
#include <QSignalSpy>

#include <cmath>
#include <functional>
#include <map>

using namespace TimelineTest;
using ModelBuilders::clip;

namespace {

// Clip values a drag should leave behind. mismatch() compares these fields and nothing else, so a
// row that omits the track expects track 0, and a change in type, link or fades does not show
// here.
struct Expected
{
    int id = 0;
    double start = 0, duration = 0, sourceIn = 0, speed = 1;
    int track = 0;
};

using Point = std::function<QPoint(const Fixture &)>;

// One row of the table in cases(), filled by position, so reordering the fields silently shifts
// the rows' values.
struct DragCase
{
    std::vector<Clip> clips;
    int videoTracks = 1;
    // Kept as functions because pixel positions come from a Fixture, which does not exist yet when
    // the table is built. They are resolved once setUp() has given the fixture its tracks and
    // clips.
    Point from, to;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    // Goes to the widget's snapEnabled. Shift inverts it for the length of the drag: on with Shift
    // does not snap, off with Shift does.
    bool snapToggle = true;
    QString text;
    // Clips left out of this list are not checked against fixed numbers. The undo and redo
    // comparisons still cover them, since those dump the whole project.
    std::vector<Expected> expected;
};

// A negative speed makes a reversed clip. sourceIn then belongs to the clip's start on the
// timeline and the source runs downwards from it, which is why trimming the start of such a clip
// lowers sourceIn.
Clip made(int id, double start, double duration, double sourceIn = 0, double speed = 1, int track = 0,
          int type = 0, int link = 0)
{
    Clip c = clip(id, start, duration, track, type, link);
    c.sourceIn = sourceIn;
    c.speed = speed;
    return c;
}

// Points on video track 0, 40 px below the row top (clear of fade handles
// and level lines): an edge `px` pixels inside, or a time.
Point startEdge(double t, int px = 2)
{
    // The lambda copies t and px, so the Point stays valid after this function has returned.
    return [=](const Fixture &f) { return QPoint(f.x(t) + px, f.rowTop(0, 0) + 40); };
}
Point endEdge(double t, int px = 2)
{
    return [=](const Fixture &f) { return QPoint(f.x(t) - px, f.rowTop(0, 0) + 40); };
}
// A target written relative to the press point makes the drag distance exact. The 2 px by which
// the press lies inside the clip cancel out, and 50 px always mean one second of edit.
Point offset(Point p, int dx, int dy = 0)
{
    return [=](const Fixture &f) { return p(f) + QPoint(dx, dy); };
}
Point atTime(double t, int type = 0, int track = 0)
{
    return [=](const Fixture &f) { return f.at(t, type, track, 40); };
}

// Built on the first call and kept for the whole run, so tests may hold references into it. The
// timeline shows 50 px per second, with time 3 at x 270; the distances below follow from that. The
// map orders the rows by name.
const std::map<QString, DragCase> &cases()
{
    static const std::map<QString, DragCase> all = [] {
        std::map<QString, DragCase> m;
        // 50 px are 1 s: the end goes from 4 to 5 and the duration from 3 to 4, while start and
        // sourceIn stay.
        m["trim end"] = {{made(1, 1, 3)}, 1, endEdge(4), offset(endEdge(4), 50), {}, true, "Trim End",
                         {{1, 1, 4, 0, 1}}};
        // 97 px are 1.94 s, which puts the end at 5.94. The audio clip starting at 6 is 3 px away
        // and catches it, so the duration becomes 5 instead of 4.94.
        m["trim end snaps to a start"] = {{made(1, 1, 3), made(2, 6, 1, 0, 1, 0, 1)}, 1, endEdge(4),
                                          offset(endEdge(4), 97), {}, true, "Trim End", {{1, 1, 5, 0, 1}}};
        m["trim end, shift skips snapping"] = {{made(1, 1, 3), made(2, 6, 1, 0, 1, 0, 1)}, 1, endEdge(4),
                                               offset(endEdge(4), 97), Qt::ShiftModifier, true, "Trim End",
                                               {{1, 1, 4.94, 0, 1}}};
        m["trim end, toggle off and shift snaps"] = {{made(1, 1, 3), made(2, 6, 1, 0, 1, 0, 1)}, 1, endEdge(4),
                                                     offset(endEdge(4), 97), Qt::ShiftModifier, false, "Trim End",
                                                     {{1, 1, 5, 0, 1}}};
        // Trimming the end leaves sourceIn at 10 even in reverse, because sourceIn belongs to the
        // start edge.
        m["reversed trim end"] = {{made(1, 1, 3, 10, -1)}, 1, endEdge(4), offset(endEdge(4), 50), {}, true,
                                  "Trim End", {{1, 1, 4, 10, -1}}};
        // Cutting 1 s off the start moves start and sourceIn up together, 1 to 2 and 2 to 3, so
        // the remaining frames keep their place on the timeline.
        m["trim start"] = {{made(1, 1, 3, 2)}, 1, startEdge(1), offset(startEdge(1), 50), {}, true, "Trim Start",
                           {{1, 2, 2, 3, 1}}};
        // The same cut at speed -1 takes sourceIn from 10 down to 9.
        m["reversed trim start"] = {{made(1, 1, 3, 10, -1)}, 1, startEdge(1), offset(startEdge(1), 50), {}, true,
                                    "Trim Start", {{1, 2, 2, 9, -1}}};
        m["reversed trim end snaps to a start"] = {{made(1, 1, 3, 10, -1), made(2, 6, 1, 0, 1, 0, 1)}, 1, endEdge(4),
                                                  offset(endEdge(4), 97), {}, true, "Trim End", {{1, 1, 5, 10, -1}}};
        // 47 px bring the start to 1.94, and the end of the audio clip at 2 pulls it the last 3
        // px. Clip ends are snap targets as well as starts.
        m["trim start snaps to a clip end"] = {{made(1, 1, 3, 2), made(2, 0, 2, 0, 1, 0, 1)}, 1, startEdge(1),
                                               offset(startEdge(1), 47), {}, true, "Trim Start", {{1, 2, 2, 3, 1}}};
        m["trim start, shift skips snapping"] = {{made(1, 1, 3, 2), made(2, 0, 2, 0, 1, 0, 1)}, 1, startEdge(1),
                                                 offset(startEdge(1), 47), Qt::ShiftModifier, true, "Trim Start",
                                                 {{1, 1.94, 2.06, 2.94, 1}}};
        // Pressing exactly on the cut at 3 takes hold of both clips. The cut would reach 3.94 and
        // snaps to 4: the first clip grows to 4 s, the second shrinks to 2 s and its sourceIn goes
        // from 5 to 6, so the outer ends stay put.
        m["roll snaps to a clip start"] = {{made(1, 0, 3), made(2, 3, 3, 5), made(3, 4, 1, 0, 1, 0, 1)}, 1,
                                           startEdge(3, 0), offset(startEdge(3, 0), 47), {}, true, "Roll Edit",
                                           {{1, 0, 4, 0, 1}, {2, 4, 2, 6, 1}}};
        m["roll, shift skips snapping"] = {{made(1, 0, 3), made(2, 3, 3, 5), made(3, 4, 1, 0, 1, 0, 1)}, 1,
                                           startEdge(3, 0), offset(startEdge(3, 0), 47), Qt::ShiftModifier, true,
                                           "Roll Edit", {{1, 0, 3.94, 0, 1}, {2, 3.94, 2.06, 5.94, 1}}};
        // The moved clip's end does the snapping here: [1, 3] shifted by 1.94 s would end at 4.94,
        // is caught at 5 and so starts at 3.
        m["move snaps its end to a clip start"] = {{made(1, 1, 2), made(2, 5, 1, 0, 1, 0, 1)}, 1, atTime(2),
                                                   offset(atTime(2), 97), {}, true, "Move Clips", {{1, 3, 2, 0, 1}}};
        m["move, shift skips snapping"] = {{made(1, 1, 2), made(2, 5, 1, 0, 1, 0, 1)}, 1, atTime(2),
                                           offset(atTime(2), 97), Qt::ShiftModifier, true, "Move Clips",
                                           {{1, 2.94, 2, 0, 1}}};
        // 195 px are 3.9 s, so 4 s of source spread over 7.9 s. Duration times speed stays 4,
        // which gives the speed 4 / 7.9.
        m["rate stretch, shift skips the catch"] = {{made(1, 1, 4)}, 1, endEdge(5), offset(endEdge(5), 195),
                                                    Qt::ControlModifier | Qt::ShiftModifier, true, "Speed Change",
                                                    {{1, 1, 7.9, 0, 4.0 / 7.9}}};
        // The press is the same as for a plain start trim, but the clip is linked (link 7). Both
        // partners lose 1 s of source at the front yet still start at 1, and the later clip
        // follows from 5 to 4, keeping its 1 s distance from them.
        m["ripple trim start"] = {{made(1, 1, 3, 2, 1, 0, 0, 7), made(2, 1, 3, 2, 1, 0, 1, 7), made(3, 5, 2)},
                                  1, startEdge(1), offset(startEdge(1), 50), {}, true, "Ripple Start Trim",
                                  {{1, 1, 2, 3, 1}, {2, 1, 2, 3, 1, 0}, {3, 4, 2, 0, 1}}};
        m["reversed ripple trim start"] = {
            {made(1, 1, 3, 10, -1, 0, 0, 7), made(2, 1, 3, 10, -1, 0, 1, 7), made(3, 5, 2)}, 1, startEdge(1),
            offset(startEdge(1), 50), {}, true, "Ripple Start Trim",
            {{1, 1, 2, 9, -1}, {2, 1, 2, 9, -1}, {3, 4, 2, 0, 1}}};
        m["roll"] = {{made(1, 0, 3), made(2, 3, 3, 5)}, 1, startEdge(3, 0), offset(startEdge(3, 0), 50), {}, true,
                     "Roll Edit", {{1, 0, 4, 0, 1}, {2, 4, 2, 6, 1}}};
        // The cut moves from 3 to 4. The second clip is reversed, so losing its first second
        // lowers sourceIn from 10 to 9.
        m["reversed roll"] = {{made(1, 0, 3), made(2, 3, 3, 10, -1)}, 1, startEdge(3, 0),
                              offset(startEdge(3, 0), 50), {}, true, "Roll Edit",
                              {{1, 0, 4, 0, 1}, {2, 4, 2, 9, -1}}};
        // The raw result would be 7.9 s at about 0.506 speed. That is close enough to half speed
        // to be caught, which sets the duration to exactly 8.
        m["rate stretch catches half speed"] = {{made(1, 1, 4)}, 1, endEdge(5), offset(endEdge(5), 195),
                                                Qt::ControlModifier, true, "Speed Change", {{1, 1, 8, 0, 0.5}}};
        // Stretching keeps the sign of the speed and the sourceIn: twice the length turns -1 into
        // -0.5.
        m["reversed rate stretch"] = {{made(1, 1, 4, 10, -1)}, 1, endEdge(5), offset(endEdge(5), 200),
                                      Qt::ControlModifier, true, "Speed Change", {{1, 1, 8, 10, -0.5}}};
        // Stretching from the start holds the end at 9. The edge would land on 1.1; the catch at
        // half speed makes the clip 8 s long and so puts its start at 1.
        m["rate stretch of the start"] = {{made(1, 5, 4)}, 1, startEdge(5), offset(startEdge(5), -195),
                                          Qt::ControlModifier, true, "Speed Change", {{1, 1, 8, 0, 0.5}}};
        m["move"] = {{made(1, 1, 2)}, 1, atTime(2), offset(atTime(2), 100), {}, true, "Move Clips",
                     {{1, 3, 2, 0, 1}}};
        m["move up a track"] = {{made(1, 1, 2)}, 2, atTime(2), atTime(2, 0, 1), {}, true, "Move Clips",
                                {{1, 1, 2, 0, 1, 1}}};
        // 150 px to the left would put the start at -2; it is held at 0 with the duration
        // unchanged.
        m["move stops at zero"] = {{made(1, 1, 2)}, 1, atTime(2), offset(atTime(2), -150), {}, true, "Move Clips",
                                   {{1, 0, 2, 0, 1}}};
        // Shift turns snapping off, yet the clip still lands at 3, not 2.94. The neighbour is on
        // the same row here, whereas in the case where Shift leaves 2.94 the other clip is on the
        // audio row.
        m["move butts against a neighbour under shift"] = {{made(1, 1, 2), made(2, 5, 1)}, 1, atTime(2),
                                                           offset(atTime(2), 97), Qt::ShiftModifier, true,
                                                           "Move Clips", {{1, 3, 2, 0, 1}, {2, 5, 1, 0, 1}}};
        // Both partners take the 1 s shift in time, but only the video clip that was grabbed
        // changes track; its audio partner stays on audio track 0.
        m["move of a linked pair by its video"] = {{made(1, 1, 2, 0, 1, 0, 0, 4), made(2, 1, 2, 0, 1, 0, 1, 4)},
                                                   2, atTime(2), offset(atTime(2, 0, 1), 50), {}, true,
                                                   "Move Clips", {{1, 2, 2, 0, 1, 1}, {2, 2, 2, 0, 1, 0}}};
        return m;
    }();
    return all;
}

// The case's tracks, snap toggle and clips.
void setUp(Fixture &f, const DragCase &c)
{
    // The tracks come first, so that a case with two of them has a second video row by the time
    // its points are resolved.
    f.model.videoTracks.resize(c.videoTracks);
    f.widget.snapEnabled = c.snapToggle;
    f.add(c.clips);
}

// Returns an empty string when all listed clips match, otherwise a description of the first one
// that differs. It reports by value because a QVERIFY in here would leave only this helper, not
// the test that calls it.
QString mismatch(const TimelineModel &m, const std::vector<Expected> &expected)
{
    for (const Expected &e : expected) {
        const Clip *c = m.clipById(e.id);
        if (!c)
            return QStringLiteral("clip %1 missing").arg(e.id);
        // The tolerance absorbs rounding from pixel distances turned into seconds, and is far
        // below the 0.02 s that one pixel stands for.
        const bool ok = std::abs(c->start - e.start) < 1e-6 && std::abs(c->duration - e.duration) < 1e-6
                        && std::abs(c->sourceIn - e.sourceIn) < 1e-6 && std::abs(c->speed - e.speed) < 1e-6
                        && c->trackIndex == e.track;
        if (!ok)
            return QStringLiteral("clip %1: start %2 duration %3 in %4 speed %5 track %6")
                .arg(e.id).arg(c->start, 0, 'g', 10).arg(c->duration, 0, 'g', 10).arg(c->sourceIn, 0, 'g', 10)
                .arg(c->speed).arg(c->trackIndex);
    }
    return QString();
}

// The project without the selection, which presses change directly.
QString project(const TimelineModel &m)
{
    // Works on a copy, so that the selection in the live model survives in the middle of a drag.
    TimelineModel copy = m;
    for (Clip &c : copy.clips)
        c.selected = false;
    return dump(copy);
}

using Clips = std::vector<Clip>;

} // namespace

// Lets whole clip lists be a test data column. The macro specialises a Qt template and has to
// stand outside any namespace, hence its place after the unnamed one.
Q_DECLARE_METATYPE(Clips)

class TimelineDragTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests and pairs them by name: the slot ending in _data
    // supplies the rows for the slot without the suffix, so the two must be renamed together.
    void dragModes_data();
    void dragModes();
    void pressWithoutMovingRecordsNothing_data();
    void pressWithoutMovingRecordsNothing();
    void pressBesideASnapPointEditsNothing_data();
    void pressBesideASnapPointEditsNothing();
    void fades_data();
    void fades();
    void transitionResize_data();
    void transitionResize();
    void transitionInnerPressOnlySelects();
    void clipLevel_data();
    void clipLevel();
    void scrubSnapping_data();
    void scrubSnapping();
    void cursorTellsTheMode_data();
    void cursorTellsTheMode();
    void undoShortcutIgnoredDuringDrag();
    void foreignUndoEndsDrag();
    void deletionDuringDragIgnored();
};

// Only the name travels through the data table. The test looks the case up again in cases(), which
// spares registering DragCase and its function members with Qt's type system.
void TimelineDragTest::dragModes_data()
{
    QTest::addColumn<QString>("name");
    for (const auto &[name, c] : cases())
        QTest::newRow(qPrintable(name)) << name;
}

void TimelineDragTest::dragModes()
{
    QFETCH(QString, name);
    const DragCase &c = cases().at(name);
    Fixture f;
    setUp(f, c);
    const QString before = project(f.model);
    QSignalSpy edits(&f.widget, &TimelineWidget::editCompleted);

    const QPoint from = c.from(f), to = c.to(f);
    hover(&f.widget, from);
    QTest::mousePress(&f.widget, Qt::LeftButton, c.mods, from);
    // The path is split into four moves, so an edit that added up its steps instead of measuring
    // from the press would show. Dividing a QPoint rounds to whole pixels: 97 px give 24, 49, 73
    // and finally exactly 97.
    for (int k = 1; k <= 4; ++k)
        move(&f.widget, from + (to - from) * k / 4, Qt::LeftButton, c.mods);
    // Live: the model already shows the edit, and nothing is recorded yet.
    QString wrong = mismatch(f.model, c.expected);
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("during the drag: ") + wrong));
    // The drag changes the model directly; the undo step must appear with the release and not
    // before.
    QCOMPARE(f.stack.count(), 0);
    QTest::mouseRelease(&f.widget, Qt::LeftButton, c.mods, to);

    wrong = mismatch(f.model, c.expected);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(f.stack.count(), 1);
    QCOMPARE(f.lastText(), c.text);
    QCOMPARE(edits.count(), 1);
    QCOMPARE(f.widget.currentDragMode(), DragMode::None);
    // The project length has to follow the edit and equal the latest clip end. max_element needs
    // at least one clip here, which each case provides.
    QCOMPARE(f.model.duration, std::max_element(f.model.clips.begin(), f.model.clips.end(), [](auto &a, auto &b) {
                                   return a.end() < b.end();
                               })->end());

    const QString after = project(f.model);
    // Undo is compared as text dumps of the project, so a field that mismatch() ignores is caught
    // if the dump shows it.
    f.stack.undo();
    QCOMPARE(project(f.model), before);
    f.stack.redo();
    QCOMPARE(project(f.model), after);
}

void TimelineDragTest::pressWithoutMovingRecordsNothing_data()
{
    dragModes_data();
}

// Every drag mode pressed and released on the same spot: the next Ctrl+Z
// must find the step before, not an empty one.
void TimelineDragTest::pressWithoutMovingRecordsNothing()
{
    QFETCH(QString, name);
    const DragCase &c = cases().at(name);
    Fixture f;
    setUp(f, c);
    const QString before = project(f.model);
    QSignalSpy edits(&f.widget, &TimelineWidget::editCompleted);

    const QPoint at = c.from(f);
    hover(&f.widget, at);
    QTest::mousePress(&f.widget, Qt::LeftButton, c.mods, at);
    // Without this check a press that missed its target would pass the test, since it records
    // nothing either.
    QVERIFY(f.widget.currentDragMode() != DragMode::None);
    QTest::mouseRelease(&f.widget, Qt::LeftButton, c.mods, at);

    QCOMPARE(f.stack.count(), 0);
    QCOMPARE(edits.count(), 0);
    QCOMPARE(project(f.model), before);
}

// Each row puts a snap point 0.032 s from the edge that the press takes hold of. mods and mode are
// stored as int and turned back, or compared as int, in the test.
void TimelineDragTest::pressBesideASnapPointEditsNothing_data()
{
    QTest::addColumn<Clips>("clips");
    QTest::addColumn<double>("edge"); // the time pressed on, 2 px inside a clip (the cut itself for a roll)
    QTest::addColumn<int>("inside");  // +1 inside after the edge, -1 before it, 0 on it
    QTest::addColumn<int>("mods");
    QTest::addColumn<int>("mode");
    // On the audio row, an edge 1.6 px (0.032 s) beyond the pressed one, well inside the snap's reach.
    const Clip near = made(9, 4.032, 1, 0, 1, 0, 1);
    // The counterpart for start edges: it ends at 0.968, just before the pressed edge at 1.
    const Clip nearBefore = made(9, 0, 0.968, 0, 1, 0, 1);
    QTest::newRow("trim end") << Clips{made(1, 1, 3), near} << 4.0 << -1 << 0 << int(DragMode::TrimEnd);
    QTest::newRow("trim start") << Clips{made(1, 1, 3, 2), nearBefore} << 1.0 << 1 << 0
                                << int(DragMode::TrimStart);
    // The linked partner already uses audio track 0, so the clip that offers the snap point sits
    // on audio track 1.
    QTest::newRow("ripple trim start")
        << Clips{made(1, 1, 3, 2, 1, 0, 0, 7), made(2, 1, 3, 2, 1, 0, 1, 7), made(9, 0, 0.968, 0, 1, 1, 1)}
        << 1.0 << 1 << 0 << int(DragMode::RippleTrimStart);
    QTest::newRow("roll") << Clips{made(1, 1, 3), made(2, 4, 3, 5), near} << 4.0 << 0 << 0
                          << int(DragMode::Roll);
    QTest::newRow("rate stretch") << Clips{made(1, 1, 3), near} << 4.0 << -1
                                  << int(Qt::ControlModifier) << int(DragMode::RateStretch);
    // The press is in the middle of the body, at 2.5. What lies near the snap point is the clip's
    // end at 4, which a move would also snap.
    QTest::newRow("move") << Clips{made(1, 1, 3), near} << 2.5 << 0 << 0 << int(DragMode::Move);
}

// A press released where it was made, even with the mouse reporting a move
// to the same spot, edits nothing, however near a snap point lies.
void TimelineDragTest::pressBesideASnapPointEditsNothing()
{
    QFETCH(Clips, clips);
    QFETCH(double, edge);
    QFETCH(int, inside);
    QFETCH(int, mods);
    QFETCH(int, mode);
    Fixture f;
    // One row places a clip on audio track 1, so the track must exist before the clips are added.
    f.model.audioTracks.resize(2);
    f.add(clips);
    const QString before = project(f.model);
    QSignalSpy edits(&f.widget, &TimelineWidget::editCompleted);
    const auto modifiers = Qt::KeyboardModifiers(mods);

    const QPoint at(f.x(edge) + 2 * inside, f.rowTop(0, 0) + 40);
    hover(&f.widget, at);
    QTest::mousePress(&f.widget, Qt::LeftButton, modifiers, at);
    // Proves that the row reaches the mode it is meant for; otherwise a miss would count as
    // editing nothing.
    QCOMPARE(int(f.widget.currentDragMode()), mode);
    // A move of zero distance is the critical event: applying the snap to it would pull the edge
    // 0.032 s without the mouse having moved.
    move(&f.widget, at, Qt::LeftButton, modifiers);
    QCOMPARE(project(f.model), before);
    QTest::mouseRelease(&f.widget, Qt::LeftButton, modifiers, at);

    QCOMPARE(f.widget.currentDragMode(), DragMode::None);
    QCOMPARE(project(f.model), before);
    QCOMPARE(f.stack.count(), 0);
    QCOMPARE(edits.count(), 0);
}

// Distances at 50 px per second. 500 px would be 10 s and stop at the clip's 4 s; a fade out grows
// to the left, so -75 px give 1.5 s and 40 px to the right would be -0.8 s, held at 0.
void TimelineDragTest::fades_data()
{
    QTest::addColumn<bool>("fadeIn");
    QTest::addColumn<int>("dx");
    QTest::addColumn<double>("length");
    QTest::newRow("fade in") << true << 50 << 1.0;
    QTest::newRow("fade in stops at the clip's length") << true << 500 << 4.0;
    QTest::newRow("fade out") << false << -75 << 1.5;
    QTest::newRow("fade out cannot go negative") << false << 40 << 0.0;
}

void TimelineDragTest::fades()
{
    QFETCH(bool, fadeIn);
    QFETCH(int, dx);
    QFETCH(double, length);
    Fixture f;
    f.add({made(1, 1, 4, 0, 1, 0, 0, 3), made(2, 1, 4, 0, 1, 0, 1, 3)});
    const QString before = project(f.model);
    // The fade handles sit in the top corners of the clip: 2 px inside the edge and 3 px below the
    // row top, above the level line that is pressed at 5 px.
    const QPoint handle(fadeIn ? f.x(1) + 2 : f.x(5) - 2, f.rowTop(0, 0) + 3);
    drag(&f.widget, handle, handle + QPoint(dx, 0));
    const Clip &c = f.clip(1);
    QCOMPARE(fadeIn ? c.fadeIn : c.fadeOut, length);
    QCOMPARE(fadeIn ? c.fadeOut : c.fadeIn, 0.0);
    QCOMPARE(f.clip(2).fadeIn + f.clip(2).fadeOut, 0.0); // partners keep their fades
    // The fade was 0 before and is 0 after the clamp, so the drag changed nothing and must leave
    // no undo step.
    if (length == 0.0) {
        QCOMPARE(f.stack.count(), 0);
        return;
    }
    QCOMPARE(f.lastText(), QStringLiteral("Change Clip Fade"));
    f.stack.undo();
    QCOMPARE(project(f.model), before);
}

// The box stays centred on the cut, so the length changes by twice the distance dragged: 10 px are
// 0.2 s, and 1.0 becomes 1.4. By the same sum 300 px would give 13 s and -100 px would give -3 s,
// which the limits turn into 5 and 0.1.
void TimelineDragTest::transitionResize_data()
{
    QTest::addColumn<bool>("rightEdge");
    QTest::addColumn<int>("dx");
    QTest::addColumn<double>("length");
    QTest::newRow("right edge outward") << true << 10 << 1.4;
    QTest::newRow("left edge outward") << false << -10 << 1.4;
    QTest::newRow("at most 5 s") << true << 300 << 5.0;
    QTest::newRow("at least 0.1 s") << true << -100 << 0.1;
    QTest::newRow("no movement records nothing") << true << 0 << 1.0;
}

void TimelineDragTest::transitionResize()
{
    QFETCH(bool, rightEdge);
    QFETCH(int, dx);
    QFETCH(double, length);
    Fixture f;
    Clip a = made(1, 0, 3), b = made(2, 3, 3);
    a.outTransition.type = b.inTransition.type = 1;
    f.add({a, b});
    const QString before = project(f.model);
    // The box is 50 px wide, centred on the cut at x 270, 20 px high.
    const QPoint edge(rightEdge ? 292 : 247, f.rowTop(0, 0) + 30);
    drag(&f.widget, edge, edge + QPoint(dx, 0));
    // The crossfade is stored as two halves, one on each clip, and a resize has to keep their
    // lengths equal.
    QCOMPARE(f.clip(1).outTransition.duration, length);
    QCOMPARE(f.clip(2).inTransition.duration, length);
    QVERIFY(f.widget.selectedTransitionClipId() != -1);
    if (dx == 0) {
        QCOMPARE(f.stack.count(), 0);
        QCOMPARE(project(f.model), before);
        return;
    }
    QCOMPARE(f.lastText(), QStringLiteral("Resize Transition"));
    QCOMPARE(f.stack.count(), 1);
    QVERIFY(f.widget.selectedTransitionClipId() != -1);
    f.stack.undo();
    QCOMPARE(project(f.model), before);
}

// Marks the other side of the resize zone: 5 px inside the box selects the transition but starts
// no drag, while the resize test takes hold at 2 and 3 px.
void TimelineDragTest::transitionInnerPressOnlySelects()
{
    Fixture f;
    Clip a = made(1, 0, 3), b = made(2, 3, 3);
    a.outTransition.type = b.inTransition.type = 1;
    f.add({a, b});
    const QPoint inside(250, f.rowTop(0, 0) + 30); // 5 px inside the left edge
    hover(&f.widget, inside);
    QTest::mousePress(&f.widget, Qt::LeftButton, Qt::NoModifier, inside);
    QCOMPARE(f.widget.currentDragMode(), DragMode::None);
    QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::NoModifier, inside);
    // The later clip's box covers the earlier one's: its in-transition is hit.
    QCOMPARE(f.widget.selectedTransitionClipId(), 2);
    QVERIFY(f.widget.selectedTransitionIsInTransition());
    QCOMPARE(f.stack.count(), 0);
}

void TimelineDragTest::clipLevel_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("video opacity") << 0 << "Opacity";
    QTest::newRow("audio volume") << 1 << "Volume";
}

void TimelineDragTest::clipLevel()
{
    QFETCH(int, type);
    Fixture f;
    f.add({made(1, 1, 4, 0, 1, 0, type)});
    const QString before = project(f.model);
    QSignalSpy property(&f.widget, &TimelineWidget::trackPropertyChanged);
    // The level line is pressed 5 px below the row top. Dragging it down lowers the level, and 25
    // px bring it to 0.5 for video and audio alike, both read from opacity.value.
    const QPoint line(f.x(3), f.rowTop(type, 0) + 5);
    hover(&f.widget, line);
    QTest::mousePress(&f.widget, Qt::LeftButton, Qt::NoModifier, line);
    QCOMPARE(f.widget.currentDragMode(), DragMode::ClipLevel);
    QVERIFY(f.clip(1).selected);
    move(&f.widget, line + QPoint(0, 25));
    QCOMPARE(f.clip(1).opacity.value, 0.5);
    // Checked before the release: a volume change is announced while the mouse still moves, an
    // opacity change is not.
    QCOMPARE(property.count(), type == 0 ? 0 : 1);
    QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::NoModifier, line + QPoint(0, 25));
    QCOMPARE(f.clip(1).opacity.value, 0.5);
    QCOMPARE(f.lastText(), QStringLiteral("Change Clip State"));
    f.stack.undo();
    QCOMPARE(project(f.model), before);
}

// Snapping happens when exactly one of the two holds: the toggle is off, or Shift is not pressed,
// is not the rule; rather Shift reverses whatever the toggle says, as in the clip drags.
void TimelineDragTest::scrubSnapping_data()
{
    QTest::addColumn<bool>("toggle");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("snaps");
    QTest::newRow("toggle on") << true << int(Qt::NoModifier) << true;
    QTest::newRow("toggle on, shift") << true << int(Qt::ShiftModifier) << false;
    QTest::newRow("toggle off") << false << int(Qt::NoModifier) << false;
    QTest::newRow("toggle off, shift") << false << int(Qt::ShiftModifier) << true;
}

void TimelineDragTest::scrubSnapping()
{
    QFETCH(bool, toggle);
    QFETCH(int, modifiers);
    QFETCH(bool, snaps);
    Fixture f;
    f.add({made(1, 0, 2)});
    f.widget.snapEnabled = toggle;
    const auto mods = Qt::KeyboardModifiers(modifiers);
    QSignalSpy seek(&f.widget, &TimelineWidget::seekRequested);
    QTest::mousePress(&f.widget, Qt::LeftButton, mods, QPoint(f.x(5), 10));
    // 3 px past the clip's end at 2 is 2.06. With snapping the playhead goes to 2.0, without it
    // the playhead stays under the mouse.
    move(&f.widget, QPoint(f.x(2) + 3, 10), Qt::LeftButton, mods);
    // The signal's second argument is true while the scrub goes on and false for the last seek on
    // release, so a listener can tell the two apart.
    QCOMPARE(seek.last().at(1).toBool(), true);
    QTest::mouseRelease(&f.widget, Qt::LeftButton, mods, QPoint(f.x(2) + 3, 10));
    QCOMPARE(seek.last().at(1).toBool(), false);
    QCOMPARE(f.widget.playheadPosition(), snaps ? 2.0 : 2.06);
}

void TimelineDragTest::cursorTellsTheMode_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<int>("shape");
    // Clips [1, 3] and [3, 5] on video 0, offsets from the cut at x 270.
    QTest::newRow("edit point") << 0 << 40 << int(Qt::SplitHCursor);
    // 98 px from the cut is x 368, 2 px inside the end of the second clip at 5. No clip follows
    // there, so the edge offers a trim and not the roll of the edit point.
    QTest::newRow("free end edge") << 98 << 40 << int(Qt::SizeHorCursor);
    QTest::newRow("body") << 50 << 40 << int(Qt::ArrowCursor);
    QTest::newRow("level line") << 50 << 5 << int(Qt::SizeVerCursor);
    QTest::newRow("fade handle") << 98 << 3 << int(Qt::PointingHandCursor);
}

void TimelineDragTest::cursorTellsTheMode()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(int, shape);
    Fixture f;
    f.add({made(1, 1, 2), made(2, 3, 2)});
    hover(&f.widget, QPoint(f.x(3) + dx, f.rowTop(0, 0) + dy));
    QCOMPARE(int(f.widget.cursor().shape()), shape);
}

void TimelineDragTest::undoShortcutIgnoredDuringDrag()
{
    // The host's Undo action, disabled while the timeline reports a drag.
    Fixture f;
    f.add({made(1, 1, 3), made(2, 6, 2)});
    // Declared after the fixture and so destroyed before it. It thereby leaves its parent widget
    // in time, and as the context object of the lambda below it also ends that connection.
    QAction undo(QStringLiteral("Undo"), &f.widget);
    undo.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    undo.setShortcutContext(Qt::WidgetWithChildrenShortcut);
    f.widget.addAction(&undo);
    connect(&undo, &QAction::triggered, &f.stack, &QUndoStack::undo);
    connect(&f.widget, &TimelineWidget::dragInProgressChanged, &undo, [&](bool dragging) {
        undo.setEnabled(!dragging);
    });
    f.widget.activateWindow();
    f.widget.setFocus();
    // The shortcut is limited to the widget and its children, so key presses reach it only when
    // the window is active and the widget has the focus.
    QVERIFY(QTest::qWaitForWindowActive(&f.widget));

    // Gives the stack an earlier step, moving clip 2 from 6 to 7, which a shortcut let through
    // during the next drag would wrongly undo.
    drag(&f.widget, atTime(7)(f), offset(atTime(7), 50)(f));
    QCOMPARE(f.clip(2).start, 7.0);

    const QPoint edge = endEdge(4)(f);
    hover(&f.widget, edge);
    QTest::mousePress(&f.widget, Qt::LeftButton, Qt::NoModifier, edge);
    move(&f.widget, edge + QPoint(50, 0));
    QTest::keyClick(&f.widget, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.clip(2).start, 7.0); // the earlier move was not undone under the drag
    // The drag goes on after the ignored key: 75 px from the press are 1.5 s, so the duration ends
    // at 4.5.
    move(&f.widget, edge + QPoint(75, 0));
    QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::NoModifier, edge + QPoint(75, 0));
    QCOMPARE(f.clip(1).duration, 4.5);
    QCOMPARE(f.stack.count(), 2);
    QCOMPARE(f.lastText(), QStringLiteral("Trim End"));

    // The release has enabled the action again. The two key presses take back the trim first and
    // then the move.
    QTest::keyClick(&f.widget, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.clip(1).duration, 3.0);
    QTest::keyClick(&f.widget, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.clip(2).start, 6.0);
}

void TimelineDragTest::foreignUndoEndsDrag()
{
    // A host that does not disable its actions: the drag ends where the
    // list changed and writes no stale snapshot back on release.
    Fixture f;
    f.add({made(1, 1, 3), made(2, 6, 2)});
    drag(&f.widget, atTime(7)(f), offset(atTime(7), 50)(f));
    const QPoint body = atTime(2)(f);
    hover(&f.widget, body);
    QTest::mousePress(&f.widget, Qt::LeftButton, Qt::NoModifier, body);
    move(&f.widget, body + QPoint(100, 0));
    QCOMPARE(f.clip(1).start, 3.0);
    // Clip 1 is held at 3 by the running drag when this undo puts clip 2 back from 7 to 6.
    f.stack.undo(); // list: 1 then 2 at 6
    QCOMPARE(f.widget.currentDragMode(), DragMode::None);
    move(&f.widget, body + QPoint(150, 0));
    QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::NoModifier, body + QPoint(150, 0));
    QCOMPARE(f.clip(2).start, 6.0);
    QCOMPARE(f.stack.count(), 1);
    // The index is the telling check. A step pushed by the release would replace the undone one,
    // leaving the count at 1 but the index at 1 as well; 0 shows that the undone move can still be
    // redone.
    QCOMPARE(f.stack.index(), 0);
}

void TimelineDragTest::deletionDuringDragIgnored()
{
    // The Delete command is taken and does nothing while a drag runs.
    Fixture f;
    Clip a = made(1, 0, 3), b = made(2, 3, 3), c = made(3, 8, 1);
    a.outTransition.type = b.inTransition.type = 1;
    f.add({a, b, c});

    const QPoint edge(292, f.rowTop(0, 0) + 30);
    hover(&f.widget, edge);
    QTest::mousePress(&f.widget, Qt::LeftButton, Qt::NoModifier, edge);
    QCOMPARE(f.widget.currentDragMode(), DragMode::TransitionResize);
    move(&f.widget, edge + QPoint(10, 0));
    // True means the command was handled, so the caller does not go on to delete something else,
    // although the transition is still there.
    QVERIFY(f.widget.deleteSelectedTransition());
    QCOMPARE(f.clip(2).inTransition.type, 1);
    QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::NoModifier, edge + QPoint(10, 0));
    QCOMPARE(f.lastText(), QStringLiteral("Resize Transition"));
    QCOMPARE(f.clip(2).inTransition.duration, 1.4);

    const QPoint gap = atTime(7)(f);
    hover(&f.widget, gap);
    QTest::mousePress(&f.widget, Qt::LeftButton, Qt::NoModifier, gap);
    // Even 2 px of movement on empty space count as a running drag, with the gap 6..8 already
    // selected.
    move(&f.widget, gap + QPoint(2, 0));
    QCOMPARE(f.widget.gapSelection().start, 6.0);
    QVERIFY(f.widget.deleteSelectedGap());
    QCOMPARE(f.clip(3).start, 8.0);
    QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::NoModifier, gap + QPoint(2, 0));
    // The one step is the transition resize; the refused gap deletion has added nothing.
    QCOMPARE(f.stack.count(), 1);
    // After the release the same command closes the gap.
    QVERIFY(f.widget.deleteSelectedGap());
    // Closing the 2 s gap moves the clip from 8 to 6.
    QCOMPARE(f.clip(3).start, 6.0);
    QCOMPARE(f.lastText(), QStringLiteral("Move Clips"));
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TimelineDragTest)
#include "tst_TimelineDrag.moc"
