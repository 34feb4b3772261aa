// TimelineWidget's presses: click selection with Ctrl, Shift and linked
// partners, the rubber band, gap selection, what a press grabs, the track
// header controls and the context menu, with real mouse events.

#include "model/ClipSetCommands.h"
#include "model/GeneratedMediaPath.h"
#include "tests/timeline/TimelineTestSupport.h"
#include "timeline/TextPresetFile.h"

#include <QDir>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>

using namespace TimelineTest;
using ModelBuilders::clip;

namespace {

// Returns the ids in ascending order, so a test can compare them with a plain list whatever order
// the model keeps its clips in; an edit can put clip 3 between clips 1 and 2.
std::vector<int> selectedIds(const TimelineModel &m)
{
    std::vector<int> ids;
    for (const Clip &c : m.clips)
        if (c.selected)
            ids.push_back(c.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Goes down one menu level per call, dropping the first part of `path` each time. The first entry
// with the right text settles the result: if parts remain and it has no submenu, the answer is
// null. `path` must not be empty, since its first element is read at once.
QAction *findAction(QMenu *menu, const QStringList &path)
{
    for (QAction *a : menu->actions()) {
        if (a->text() != path.first())
            continue;
        if (path.size() == 1)
            return a;
        return a->menu() ? findAction(a->menu(), path.mid(1)) : nullptr;
    }
    return nullptr;
}

// Right-presses at `pos`, reads the menu's top-level entries and triggers
// the entry at `path` ("Time Interpolation/Nearest Frame"; empty: none).
QStringList runContextMenu(QWidget *w, QPoint pos, const QString &path)
{
    // The list is shared with the timer's callback. When no menu opens, the callback may run only
    // after this function has returned, and it must still find a valid list then.
    auto texts = std::make_shared<QStringList>();
    // Armed before the press, because the press does not return while the menu is open; the
    // callback has to run inside the menu's own event loop. With `w` as context, the callback is
    // dropped if the widget goes first.
    QTimer::singleShot(0, w, [texts, path] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // With no popup the list stays empty, which is how rightPressDuringDragIgnored sees that
        // the menu was withheld.
        if (!menu)
            return;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                *texts << a->text();
        // Entries are matched by the text shown, and the slash separates levels, so an entry with
        // a slash in its own text could not be reached this way.
        QAction *target = path.isEmpty() ? nullptr : findAction(menu, path.split(QLatin1Char('/')));
        if (target)
            target->trigger();
        // Triggering an action from code does not close the menu. Without this call its event loop
        // would go on and the press below would never return.
        menu->close();
    });
    QTest::mousePress(w, Qt::RightButton, Qt::NoModifier, pos);
    QTest::mouseRelease(w, Qt::RightButton, Qt::NoModifier, pos);
    return *texts;
}

} // namespace

// Every test builds its own Fixture, so no selection, track or undo step carries over from one to
// the next. A slot ending in _data fills the table for the slot of the same name, which then runs
// once per row with a new Fixture.
class TimelineSelectionTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the first test and sends QStandardPaths to its test locations, so the preset
    // that saveTextPreset writes and deletes stays out of the user's real data folder.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void clickSelectsLinkedPartners();
    void ctrlClickToggles();
    void ctrlClickOnSelectedLinkedClipStartsNoDrag();
    void shiftClickSelectsRange();
    void shiftClickOnOtherTrack();
    void clickInSelectionCollapses_data();
    void clickInSelectionCollapses();
    void rubberBand_data();
    void rubberBand();
    void rulerPressKeepsSelection();
    void pressBelowRowsClears();
    void edgeGrabDistance_data();
    void edgeGrabDistance();
    void narrowClipsKeepTheirMiddle_data();
    void narrowClipsKeepTheirMiddle();
    void pressOnAColumnShownSelectedKeepsTheSelection_data();
    void pressOnAColumnShownSelectedKeepsTheSelection();
    void rippleNeedsPartner_data();
    void rippleNeedsPartner();
    void gapSelection_data();
    void gapSelection();
    void pressActsOnTheClipUnderItNow();
    void headerRemovesTrack();
    void removingOnlyVideoTrack();
    void headerTogglesState_data();
    void headerTogglesState();
    void headerLevelSlider();
    void contextMenuOnClip();
    void contextMenuOnEmptySpace();
    void opticalFlowAlwaysPushes();
    void nearestFrameEntry();
    void addTrackEntries();
    void saveTextPreset();
    void rightPressDuringDragIgnored();
};

void TimelineSelectionTest::clickSelectsLinkedPartners()
{
    Fixture f;
    // The arguments are id, start, duration, track index, track type (0 video, 1 audio) and link
    // group. Clips 1 and 2 share group 5 across the two types; clip 3 is on its own.
    f.add({clip(1, 1, 2, 0, 0, 5), clip(2, 1, 2, 0, 1, 5), clip(3, 5, 2)});
    QSignalSpy selection(&f.widget, &TimelineWidget::selectionChanged);
    click(&f.widget, f.at(2.0));
    QCOMPARE(selectedIds(f.model), (std::vector<int>{1, 2}));
    QVERIFY(selection.count() >= 1);
    click(&f.widget, f.at(6.0));
    QCOMPARE(selectedIds(f.model), (std::vector<int>{3}));
    // Selecting is not an edit: it must leave nothing on the undo stack.
    QCOMPARE(f.stack.count(), 0);
}

void TimelineSelectionTest::ctrlClickToggles()
{
    Fixture f;
    f.add({clip(1, 1, 2, 0, 0, 5), clip(2, 1, 2, 0, 1, 5), clip(3, 5, 2)});
    click(&f.widget, f.at(6.0));
    // Ctrl works on the whole link group whichever member is clicked: the audio clip brings in
    // video clip 1 as well. The next Ctrl-click takes out the unlinked clip 3 and leaves the pair
    // alone.
    click(&f.widget, f.at(2.0, 1, 0), Qt::ControlModifier); // the audio partner
    QCOMPARE(selectedIds(f.model), (std::vector<int>{1, 2, 3}));
    click(&f.widget, f.at(6.0), Qt::ControlModifier);
    QCOMPARE(selectedIds(f.model), (std::vector<int>{1, 2}));
}

void TimelineSelectionTest::ctrlClickOnSelectedLinkedClipStartsNoDrag()
{
    Fixture f;
    f.add({clip(1, 1, 2, 0, 0, 5), clip(2, 1, 2, 0, 1, 5)});
    click(&f.widget, f.at(2.0));
    hover(&f.widget, f.at(2.0));
    // Ctrl on a selected clip deselects it and its partner at the press, not at the release. With
    // nothing left selected there is nothing to drag, so the mode must be None and the 100 px move
    // that follows must change no start time.
    QTest::mousePress(&f.widget, Qt::LeftButton, Qt::ControlModifier, f.at(2.0));
    QCOMPARE(f.widget.currentDragMode(), DragMode::None);
    QVERIFY(selectedIds(f.model).empty());
    move(&f.widget, f.at(4.0), Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::ControlModifier, f.at(4.0));
    QCOMPARE(f.clip(1).start, 1.0);
    QCOMPARE(f.stack.count(), 0);
}

void TimelineSelectionTest::shiftClickSelectsRange()
{
    Fixture f;
    // Clip 5 starts at 3 s, inside the range chosen below, but lies on the audio track; it is
    // there to show that a range stays on one track.
    f.add({clip(1, 0, 1), clip(2, 2, 1), clip(3, 4, 1), clip(4, 6, 1), clip(5, 3, 1, 0, 1)});
    click(&f.widget, f.at(0.5));
    click(&f.widget, f.at(4.5), Qt::ShiftModifier);
    // The anchor is clip 1 at 0 s and the clicked clip starts at 4 s, so clips 1, 2 and 3 of that
    // track are taken.
    QCOMPARE(selectedIds(f.model), (std::vector<int>{1, 2, 3}));
    // The range cleared the anchor: the next Shift-click starts afresh.
    click(&f.widget, f.at(6.5), Qt::ShiftModifier);
    QCOMPARE(selectedIds(f.model), (std::vector<int>{4}));
    // The Shift-click on clip 4 found no anchor, selected that clip alone and made it the new
    // anchor. The range now runs backwards from 6 s to 2 s, so the order of the two clicks does
    // not matter.
    click(&f.widget, f.at(2.5), Qt::ShiftModifier);
    QCOMPARE(selectedIds(f.model), (std::vector<int>{2, 3, 4}));
}

void TimelineSelectionTest::shiftClickOnOtherTrack()
{
    Fixture f;
    f.model.videoTracks.resize(2);
    // The anchor, clip 1, is on track 0 and the other three are on track 1. The range is 0 s to
    // 2.5 s, which takes in clip 2 at 1.5 s and leaves out clip 4 at 4 s; the anchor itself drops
    // out because it is not on the clicked track.
    f.add({clip(1, 0, 1), clip(2, 1.5, 1, 1), clip(3, 2.5, 1, 1), clip(4, 4, 1, 1)});
    click(&f.widget, f.at(0.5));
    click(&f.widget, f.at(3.0, 0, 1), Qt::ShiftModifier);
    // Only the clicked track, from the anchor's start to the clicked clip's.
    QCOMPARE(selectedIds(f.model), (std::vector<int>{2, 3}));
}

void TimelineSelectionTest::clickInSelectionCollapses_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("wiggle");
    QTest::addColumn<QList<int>>("selected");
    QTest::newRow("plain click") << int(Qt::NoModifier) << 0 << QList<int>{2};
    // Four pixels are still below the distance that starts a drag. At 50 px/s they would shift the
    // clip by 0.08 s, which the check on its start time would catch.
    QTest::newRow("4-px wiggle is a click") << int(Qt::NoModifier) << 4 << QList<int>{2};
    QTest::newRow("shift keeps the selection") << int(Qt::ShiftModifier) << 0 << QList<int>{1, 2};
}

void TimelineSelectionTest::clickInSelectionCollapses()
{
    QFETCH(int, modifiers);
    QFETCH(int, wiggle);
    QFETCH(QList<int>, selected);
    Fixture f;
    f.add({clip(1, 0, 1), clip(2, 2, 1)});
    click(&f.widget, f.at(0.5));
    click(&f.widget, f.at(2.5), Qt::ControlModifier);
    QCOMPARE(selectedIds(f.model), (std::vector<int>{1, 2}));

    const QPoint p = f.at(2.5);
    hover(&f.widget, p);
    // A press on one clip of a larger selection may be the start of dragging them all, so the
    // selection can shrink to this clip only once the button comes up without a drag. The result
    // is therefore checked after the release.
    QTest::mousePress(&f.widget, Qt::LeftButton, Qt::KeyboardModifiers(modifiers), p);
    move(&f.widget, p + QPoint(wiggle, 0), Qt::LeftButton, Qt::KeyboardModifiers(modifiers));
    QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::KeyboardModifiers(modifiers), p + QPoint(wiggle, 0));
    QCOMPARE(selectedIds(f.model), std::vector<int>(selected.begin(), selected.end()));
    QCOMPARE(f.clip(2).start, 2.0);
    QCOMPARE(f.stack.count(), 0);
}

void TimelineSelectionTest::rubberBand_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QList<int>>("selected");
    // Clip 1 selected before; the band covers clips 2 and 3.
    QTest::newRow("plain") << int(Qt::NoModifier) << QList<int>{2, 3};
    QTest::newRow("shift adds") << int(Qt::ShiftModifier) << QList<int>{1, 2, 3};
    // Ctrl flips the clips under the band and leaves the others as they were. Clips 2 and 3 were
    // not selected, so they go in, and clip 1 outside the band stays: the same result as Shift for
    // this layout.
    QTest::newRow("ctrl inverts") << int(Qt::ControlModifier) << QList<int>{1, 2, 3};
}

void TimelineSelectionTest::rubberBand()
{
    QFETCH(int, modifiers);
    QFETCH(QList<int>, selected);
    Fixture f;
    f.add({clip(1, 0, 1), clip(2, 3, 1), clip(3, 5, 1, 0, 1), clip(4, 8, 1)});
    click(&f.widget, f.at(0.5));
    const auto mods = Qt::KeyboardModifiers(modifiers);
    QSignalSpy selection(&f.widget, &TimelineWidget::selectionChanged);
    // The band is drawn from right to left and downwards, from 7 s on the video row to 3.5 s on
    // the audio row. Clip 2 (3 s to 4 s) is only partly covered and still counts; clip 4 at 8 s
    // and clip 1 at 0 s lie outside.
    const QPoint from = f.at(7.0, 0, 0, 40); // empty space on video 0
    hover(&f.widget, from);
    QTest::mousePress(&f.widget, Qt::LeftButton, mods, from);
    QCOMPARE(f.widget.currentDragMode(), DragMode::RubberBand);
    move(&f.widget, f.at(3.5, 1, 0, 10), Qt::LeftButton, mods);
    // The selection already follows the band while the button is down. The same check after the
    // release shows that letting go does not apply the band a second time, which with Ctrl would
    // flip clips 2 and 3 back out.
    QCOMPARE(selectedIds(f.model), std::vector<int>(selected.begin(), selected.end()));
    QVERIFY(selection.count() >= 1);
    QTest::mouseRelease(&f.widget, Qt::LeftButton, mods, f.at(3.5, 1, 0, 10));
    QCOMPARE(selectedIds(f.model), std::vector<int>(selected.begin(), selected.end()));
    QCOMPARE(f.widget.gapSelection().start, -1.0); // a band drops the gap
}

void TimelineSelectionTest::rulerPressKeepsSelection()
{
    Fixture f;
    f.add({clip(1, 0, 1)});
    click(&f.widget, f.at(0.5));
    QSignalSpy seek(&f.widget, &TimelineWidget::seekRequested);
    // With snapping off the seek time comes straight from the pixel, so exact values can be
    // compared.
    f.widget.snapEnabled = false;
    QTest::mousePress(&f.widget, Qt::LeftButton, Qt::NoModifier, QPoint(f.x(3.0), 10));
    QVERIFY(f.clip(1).selected);
    QCOMPARE(seek.count(), 1);
    QCOMPARE(seek.at(0).at(0).toDouble(), 3.0);
    // The second argument tells a seek in progress from the final one: true at the press, false
    // for the seek sent at the release.
    QCOMPARE(seek.at(0).at(1).toBool(), true);
    move(&f.widget, QPoint(f.x(4.0), 10));
    QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::NoModifier, QPoint(f.x(4.0), 10));
    QCOMPARE(seek.last().at(0).toDouble(), 4.0);
    QCOMPARE(seek.last().at(1).toBool(), false);
    QCOMPARE(f.widget.playheadPosition(), 4.0);
}

void TimelineSelectionTest::pressBelowRowsClears()
{
    Fixture f;
    f.add({clip(1, 0, 1)});
    click(&f.widget, f.at(0.5));
    QSignalSpy seek(&f.widget, &TimelineWidget::seekRequested);
    click(&f.widget, QPoint(f.x(3.0), 300));
    QVERIFY(!f.clip(1).selected);
    // The spy was made after the first click, so both seeks belong to this one: one from the press
    // and one from the release. On an empty stretch of a track row a click sends a single seek, as
    // gapSelection checks.
    QCOMPARE(seek.count(), 2);
    QCOMPARE(f.widget.playheadPosition(), 3.0);
}

void TimelineSelectionTest::edgeGrabDistance_data()
{
    QTest::addColumn<int>("offset");
    // Drag modes travel through the test tables as int and are cast back or compared as int in the
    // test.
    QTest::addColumn<int>("mode");
    QTest::newRow("7 px inside the start") << 7 << int(DragMode::TrimStart);
    QTest::newRow("9 px inside the start") << 9 << int(DragMode::Move);
    QTest::newRow("7 px inside the end") << -7 << int(DragMode::TrimEnd);
}

void TimelineSelectionTest::edgeGrabDistance()
{
    QFETCH(int, offset);
    QFETCH(int, mode);
    Fixture f;
    f.add({clip(1, 2, 4)});
    // The sign of `offset` picks the edge: positive counts from the clip's start at 2 s, negative
    // back from its end at 6 s. The clip is 200 px wide, so its edge zones have their full 8
    // pixels, and 7 and 9 fall on either side of that limit.
    const QPoint p(offset > 0 ? f.x(2.0) + offset : f.x(6.0) + offset, f.rowTop(0, 0) + 40);
    hover(&f.widget, p);
    QTest::mousePress(&f.widget, Qt::LeftButton, Qt::NoModifier, p);
    QCOMPARE(int(f.widget.currentDragMode()), mode);
    QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::NoModifier, p);
}

void TimelineSelectionTest::narrowClipsKeepTheirMiddle_data()
{
    // The zone at each edge is the smaller of 8 pixels and a third of the width. With gap 0 two
    // clips meet at the edge and the press rolls the cut; with a 1 px gap it trims one clip. Rows
    // that do not move a clip carry 0 in `grabbed`, which the test then ignores.
    QTest::addColumn<int>("width");  // of each of five clips in a row, in pixels
    QTest::addColumn<int>("gap");    // between them, in pixels
    QTest::addColumn<int>("offset"); // of the press from the middle clip's first pixel
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("grabbed"); // the clip a move takes
    for (int width : {7, 9, 12, 15})
        QTest::addRow("%d px, centre", width) << width << 0 << width / 2 << int(DragMode::Move) << 3;
    QTest::newRow("9 px apart by 1 px, centre") << 9 << 1 << 4 << int(DragMode::Move) << 3;
    QTest::newRow("7 px, at the cut") << 7 << 0 << 0 << int(DragMode::Roll) << 0;
    // A third of 15 is 5, so a press 4 px in is still in the zone, while the centre at 7 px is
    // outside it. Offset 11 in the next row is 4 px before the clip's end and lies in the zone on
    // that side.
    QTest::newRow("15 px, 4 px after the cut") << 15 << 0 << 4 << int(DragMode::Roll) << 0;
    QTest::newRow("15 px, 4 px before the next cut") << 15 << 0 << 11 << int(DragMode::Roll) << 0;
    QTest::newRow("9 px apart by 1 px, 1 px inside the start") << 9 << 1 << 1 << int(DragMode::TrimStart) << 0;
    QTest::newRow("9 px apart by 1 px, 1 px inside the end") << 9 << 1 << 8 << int(DragMode::TrimEnd) << 0;
    // Too narrow for a middle pixel: the whole clip is its body. The pixel
    // a clip starts in holds the end of the one before, which the press
    // takes; a pixel that only the clip's start meets is the clip's.
    QTest::newRow("2 px, at the cut") << 2 << 0 << 0 << int(DragMode::Move) << 2;
    QTest::newRow("1 px, at the cut") << 1 << 0 << 0 << int(DragMode::Move) << 2;
    // Here the clips are 1.25 px wide and 2.25 px apart from start to start. Clip 2 ends 3.5 px
    // into the row and clip 3 starts at 4.5, so they share no pixel and the press takes clip 3.
    // Butted, as in the row before, both meet at 2.5 px, within one pixel, and clip 2 wins.
    QTest::newRow("1 px apart by 1 px") << 1 << 1 << 0 << int(DragMode::Move) << 3;
    QTest::newRow("3 px, at the cut") << 3 << 0 << 0 << int(DragMode::Roll) << 0;
    // Wide clips keep their 8 pixels.
    QTest::newRow("30 px, 7 px after the cut") << 30 << 0 << 7 << int(DragMode::Roll) << 0;
    // A third of 30 is 10, so without the limit of 8 this press at 9 px would still fall in the
    // zone and roll the cut.
    QTest::newRow("30 px, 9 px after the cut") << 30 << 0 << 9 << int(DragMode::Move) << 3;
}

// A dense row of short clips: the edge zones shrink to a third of a clip's
// width, so a press in a clip's middle grabs that clip to move it; a clip
// narrower than three pixels has no edge zones at all.
void TimelineSelectionTest::narrowClipsKeepTheirMiddle()
{
    QFETCH(int, width);
    QFETCH(int, gap);
    QFETCH(int, offset);
    QFETCH(int, mode);
    QFETCH(int, grabbed);
    Fixture f;
    // A quarter pixel more than the width, so the drawn widths do not round down.
    const double pixelsPerSecond = f.g().pixelsPerSecond;
    std::vector<Clip> row;
    for (int k = 0; k < 5; ++k)
        row.push_back(clip(k + 1, 1.0 + k * (width + gap + 0.25) / pixelsPerSecond, (width + 0.25) / pixelsPerSecond));
    f.add(row);
    const Clip &middle = f.clip(3);
    // Makes sure the clip is drawn as wide as the row says; otherwise the offsets below would aim
    // at the wrong spot.
    QCOMPARE(f.g().spanWidth(middle.duration), width);

    const QPoint p(f.x(middle.start) + offset, f.rowTop(0, 0) + 40);
    hover(&f.widget, p);
    QTest::mousePress(&f.widget, Qt::LeftButton, Qt::NoModifier, p);
    QCOMPARE(int(f.widget.currentDragMode()), mode);
    if (DragMode(mode) == DragMode::Move)
        QCOMPARE(selectedIds(f.model), std::vector<int>{grabbed});
    QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::NoModifier, p);
    // A press and release on the spot changes nothing, whatever mode it started, so no undo step
    // may appear.
    QCOMPARE(f.stack.count(), 0);
}

void TimelineSelectionTest::pressOnAColumnShownSelectedKeepsTheSelection_data()
{
    QTest::addColumn<int>("further"); // clips on from the pressed one that are selected too; 0: none
    QTest::newRow("one selected clip") << 0;
    // Twelve clips on is 24 s, or about 2.4 px at the lowest zoom, so the second selected clip is
    // drawn in a different column from the pressed one.
    QTest::newRow("a selection reaching other columns") << 12;
}

// Zoomed out, two-second clips butted on a row are narrower than a pixel and
// several share a pixel column, which shows the selection's colour when one
// of them is selected. A press on such a column, whose left edge lies in an
// unselected clip, takes the selected one: the drag moves the selection.
void TimelineSelectionTest::pressOnAColumnShownSelectedKeepsTheSelection()
{
    QFETCH(int, further);
    Fixture f;
    std::vector<Clip> row;
    for (int k = 0; k < 40; ++k)
        row.push_back(clip(k + 1, 2.0 * k, 2.0));
    f.add(row);
    f.widget.setDuration(f.model.duration);
    f.widget.setZoomLevel(1);
    f.widget.setHorizontalScroll(0);
    f.widget.autoScroll = false;
    f.widget.snapEnabled = false;
    f.widget.setPlayheadTime(1e6); // its red line out of the way
    QVERIFY(f.g().spanWidth(2.0) < 1);

    // The column's left edge lies in one clip; the next starts within it.
    const QPoint at(f.x(20.0), f.rowTop(0, 0) + 40);
    // Clip n covers 2(n - 1) s to 2n s, so halving the time and adding 1 gives the id. A column
    // starting at 20 s gives clip 11; clip 12 starts at 22 s, well inside the 10 s that one pixel
    // spans at 0.1 px/s.
    const int unselected = 1 + int(f.g().xToTime(at.x()) / 2.0);
    const int pressed = unselected + 1;
    // The test means something only if the selected clip really starts in the pressed column.
    QVERIFY(f.clip(pressed).start < f.g().xToTime(at.x() + 1));
    std::vector<int> selected{pressed};
    if (further > 0)
        selected.push_back(pressed + further);
    for (int id : selected)
        f.model.clipById(id)->selected = true;
    // Fixes what the user sees before the press: the column shows the selection's outline colour
    // although its left edge belongs to an unselected clip.
    QCOMPARE(f.widget.grab().toImage().pixelColor(at), QColor(255, 200, 0));

    // At this zoom 40 px is about 400 s, far past the row's end at 80 s, so the moved clips land
    // clear of those that stay behind.
    drag(&f.widget, at, at + QPoint(40, 0));
    QCOMPARE(selectedIds(f.model), selected);
    for (int id : selected)
        QVERIFY2(f.clip(id).start > 2.0 * (id - 1), qPrintable(QStringLiteral("clip %1 did not move").arg(id)));
    QCOMPARE(f.clip(unselected).start, 2.0 * (unselected - 1));
}

void TimelineSelectionTest::rippleNeedsPartner_data()
{
    QTest::addColumn<bool>("linked");
    QTest::addColumn<int>("mode");
    QTest::newRow("lone clip trims") << false << int(DragMode::TrimStart);
    QTest::newRow("partner sharing the start ripples") << true << int(DragMode::RippleTrimStart);
}

void TimelineSelectionTest::rippleNeedsPartner()
{
    QFETCH(bool, linked);
    QFETCH(int, mode);
    Fixture f;
    // Both clips start at 2 s in either case; only the link group differs. A clip on another track
    // that merely shares the start must not turn a trim into a ripple.
    f.add({clip(1, 2, 4, 0, 0, linked ? 3 : 0), clip(2, 2, 4, 0, 1, linked ? 3 : 0)});
    const QPoint p(f.x(2.0) + 2, f.rowTop(0, 0) + 40);
    hover(&f.widget, p);
    QTest::mousePress(&f.widget, Qt::LeftButton, Qt::NoModifier, p);
    QCOMPARE(int(f.widget.currentDragMode()), mode);
    QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::NoModifier, p);
}

void TimelineSelectionTest::gapSelection_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::newRow("between clips") << 5.0 << 4.0 << 7.0;
    QTest::newRow("before the first") << 1.0 << 0.0 << 2.0;
    QTest::newRow("after the last") << 12.0 << -1.0 << -1.0;
}

void TimelineSelectionTest::gapSelection()
{
    QFETCH(double, time);
    QFETCH(double, start);
    QFETCH(double, end);
    Fixture f;
    // Clip 3 lies on the audio track at 4 s to 6 s, inside the video gap from 4 s to 7 s. The gap
    // must still come out whole, since it is measured on the clicked track alone.
    f.add({clip(1, 2, 2), clip(2, 7, 2), clip(3, 4, 2, 0, 1)});
    f.widget.snapEnabled = false;
    QSignalSpy seek(&f.widget, &TimelineWidget::seekRequested);
    click(&f.widget, f.at(time, 0, 0, 40));
    const TimelineWidget::GapSelection gap = f.widget.gapSelection();
    QCOMPARE(gap.start, start);
    // A start of -1 stands for no gap, as after the last clip, where no clip closes the empty
    // space. The other fields are compared only when there is one.
    if (start >= 0) {
        QCOMPARE(gap.end, end);
        QCOMPARE(gap.trackType, 0);
    }
    // A click on empty space also seeks there.
    QCOMPARE(seek.count(), 1);
    QCOMPARE(seek.at(0).at(1).toBool(), false);
    // The tolerance of 0.02 s is one pixel at 50 px/s.
    QVERIFY(std::abs(seek.at(0).at(0).toDouble() - time) < 0.02);
}

void TimelineSelectionTest::pressActsOnTheClipUnderItNow()
{
    // Hover over the end edge of clip 2, then let an undo step add a clip
    // that comes earlier in the list: the press must grab clip 2's edge,
    // not whatever now sits at the hovered list position.
    Fixture f;
    f.add({clip(1, 0, 1), clip(2, 5, 2)});
    // Pushed and undone before the hover, so that the redo further down can change the list
    // without any mouse movement in between.
    f.stack.push(new AddClipsCommand(&f.model, {clip(3, 1, 1, 0, 1)}));
    f.stack.undo();
    const QPoint edge(f.x(7.0) - 2, f.rowTop(0, 0) + 40);
    hover(&f.widget, edge);
    // Clip 3 now sits at the list position clip 2 had during the hover. A press that trusted the
    // remembered position would trim clip 3, which is why its duration is checked too.
    f.stack.redo(); // list: 1, 3, 2
    QTest::mousePress(&f.widget, Qt::LeftButton, Qt::NoModifier, edge);
    QCOMPARE(f.widget.currentDragMode(), DragMode::TrimEnd);
    move(&f.widget, edge + QPoint(50, 0));
    QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::NoModifier, edge + QPoint(50, 0));
    // 50 px to the right is 1 s, so the duration grows from 2 s to 3 s.
    QCOMPARE(f.clip(2).duration, 3.0);
    QCOMPARE(f.clip(3).duration, 1.0);
    QCOMPARE(f.lastText(), QStringLiteral("Trim End"));
}

void TimelineSelectionTest::headerRemovesTrack()
{
    Fixture f;
    f.model.videoTracks.resize(2);
    f.add({clip(1, 0, 2), clip(2, 0, 2, 1)});
    // A text snapshot of the whole model: one undo must bring back the track, its clip and all
    // else the dump lists.
    const QString before = dump(f.model);
    // V2 is the top row; its remove box is at x 95..118, 5..25 below the top.
    QTest::mouseClick(&f.widget, Qt::LeftButton, Qt::NoModifier, QPoint(105, f.rowTop(0, 1) + 12));
    QCOMPARE(f.lastText(), QStringLiteral("Remove Track"));
    QCOMPARE(f.model.videoTrackCount(), 1);
    QVERIFY(!f.model.clipById(2));
    f.stack.undo();
    QCOMPARE(dump(f.model), before);
}

void TimelineSelectionTest::removingOnlyVideoTrack()
{
    Fixture f;
    f.add({clip(1, 0, 2), clip(2, 0, 2, 0, 1)});
    QTest::mouseClick(&f.widget, Qt::LeftButton, Qt::NoModifier, QPoint(105, f.rowTop(0, 0) + 12));
    QCOMPARE(f.model.videoTrackCount(), 0);
    // The video clip went with its track; the audio clip stays.
    QCOMPARE(f.model.clips.size(), size_t(1));
    // The audio row moved up under the ruler gap: a press there hits audio.
    QCOMPARE(f.widget.trackAtY(40).type, 1);
    f.stack.undo();
    QCOMPARE(f.model.videoTrackCount(), 1);
    QVERIFY(f.model.clipById(1));
}

void TimelineSelectionTest::headerTogglesState_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("video hides") << 0 << "Toggle Visibility Track 1";
    QTest::newRow("audio mutes") << 1 << "Toggle Mute Track 1";
}

void TimelineSelectionTest::headerTogglesState()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    Fixture f;
    QTest::mouseClick(&f.widget, Qt::LeftButton, Qt::NoModifier, QPoint(15, f.rowTop(type, 0) + 35));
    QCOMPARE(f.lastText(), text);
    QVERIFY(type == 0 ? f.model.videoTracks[0].hidden : f.model.audioTracks[0].muted);
    // The other kind of track must keep its flag, so a press that hit the wrong row or set both
    // would show up.
    QVERIFY(type == 0 ? !f.model.audioTracks[0].muted : !f.model.videoTracks[0].hidden);
    f.stack.undo();
    QVERIFY(!f.model.videoTracks[0].hidden && !f.model.audioTracks[0].muted);
}

void TimelineSelectionTest::headerLevelSlider()
{
    Fixture f;
    QSignalSpy property(&f.widget, &TimelineWidget::trackPropertyChanged);
    QSignalSpy edits(&f.widget, &TimelineWidget::editCompleted);
    // The slider maps x to (x - 35) / 70, held at 0 on the left: x 70 gives 0.5, 49 gives 0.2, 42
    // gives 0.1, 105 gives 1.0, and 10 stops at 0.0.
    const int y = f.rowTop(1, 0) + 36;
    QTest::mousePress(&f.widget, Qt::LeftButton, Qt::NoModifier, QPoint(70, y));
    // The press alone already sets the level and reports it, before any movement.
    QCOMPARE(f.model.audioTracks[0].volume, 0.5);
    QCOMPARE(property.count(), 1);
    move(&f.widget, QPoint(49, y));
    QCOMPARE(f.model.audioTracks[0].volume, 0.2);
    move(&f.widget, QPoint(10, y));
    QCOMPARE(f.model.audioTracks[0].volume, 0.0);
    move(&f.widget, QPoint(42, y));
    QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::NoModifier, QPoint(42, y));
    QCOMPARE(f.lastText(), QStringLiteral("Change Track Volume"));
    QCOMPARE(f.model.audioTracks[0].volume, 0.1);
    QCOMPARE(edits.count(), 1);
    f.stack.undo();
    // The whole drag is one undo step, so undoing goes from 0.1 back to the level before the
    // press, not to 0.5 or 0.0 passed on the way.
    QCOMPARE(f.model.audioTracks[0].volume, 1.0);

    // Video opacity; a release at the old value records nothing.
    const int vy = f.rowTop(0, 0) + 36;
    QTest::mousePress(&f.widget, Qt::LeftButton, Qt::NoModifier, QPoint(105, vy));
    QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::NoModifier, QPoint(105, vy));
    // The one step counted is the undone volume change, which stays on the stack for redo; the
    // press at x 105 gave 1.0, the opacity it already had.
    QCOMPARE(f.stack.count(), 1);
    QTest::mousePress(&f.widget, Qt::LeftButton, Qt::NoModifier, QPoint(70, vy));
    QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::NoModifier, QPoint(70, vy));
    // Pushing a command drops undone ones, so the opacity change takes the place of the volume
    // change at index 0.
    QCOMPARE(f.stack.text(0), QStringLiteral("Change Track Opacity"));
    QCOMPARE(f.model.videoTracks[0].opacity, 0.5);
}

void TimelineSelectionTest::contextMenuOnClip()
{
    Fixture f;
    f.add({clip(1, 1, 2), clip(2, 5, 2)});
    // Clip 2 is selected on purpose, so that the right press on clip 1 has a selection to replace.
    click(&f.widget, f.at(6.0));
    QSignalSpy split(&f.widget, &TimelineWidget::splitRequested);
    QSignalSpy reverse(&f.widget, &TimelineWidget::reverseRequested);
    QSignalSpy del(&f.widget, &TimelineWidget::deleteRequested);
    const QStringList entries = runContextMenu(&f.widget, f.at(2.0), QStringLiteral("Split Clip"));
    QCOMPARE(entries, (QStringList{QStringLiteral("Split Clip"), QStringLiteral("Reverse Clip"),
                                   QStringLiteral("Delete"), QStringLiteral("Time Interpolation"),
                                   QStringLiteral("Add Video Track"), QStringLiteral("Add Audio Track")}));
    // The clip under the cursor became the selection first.
    QCOMPARE(selectedIds(f.model), (std::vector<int>{1}));
    QCOMPARE(split.count(), 1);
    // Split, Reverse and Delete are only announced by signals, and nothing here answers them, so
    // clip 1 is still in place for the next menu.
    runContextMenu(&f.widget, f.at(2.0), QStringLiteral("Reverse Clip"));
    runContextMenu(&f.widget, f.at(2.0), QStringLiteral("Delete"));
    QCOMPARE(reverse.count(), 1);
    QCOMPARE(del.count(), 1);
}

void TimelineSelectionTest::contextMenuOnEmptySpace()
{
    Fixture f;
    f.add({clip(1, 1, 2)});
    // The brackets prove that the menu texts pass through this hook before they are shown.
    f.widget.translateText = [](const QString &t) -> QString { return QStringLiteral("[") + t + QStringLiteral("]"); };
    const QStringList entries = runContextMenu(&f.widget, f.at(8.0), QString());
    QCOMPARE(entries, (QStringList{QStringLiteral("[Add Video Track]"), QStringLiteral("[Add Audio Track]")}));
}

void TimelineSelectionTest::opticalFlowAlwaysPushes()
{
    Fixture f;
    Clip c = clip(1, 1, 2);
    c.interpolation = 2;
    f.add({c});
    QSignalSpy interpolation(&f.widget, &TimelineWidget::interpolationChanged);
    QSignalSpy edits(&f.widget, &TimelineWidget::editCompleted);
    // The clip is in mode 2 already. Choosing the same mode again must still push a command and
    // send the signal with clip id 1 and mode 2.
    runContextMenu(&f.widget, f.at(2.0), QStringLiteral("Time Interpolation/Optical Flow (Slow-Mo)"));
    QCOMPARE(f.lastText(), QStringLiteral("Change Clip State"));
    QCOMPARE(interpolation.count(), 1);
    QCOMPARE(interpolation.at(0).at(0).toInt(), 1);
    QCOMPARE(interpolation.at(0).at(1).toInt(), 2);
    QCOMPARE(edits.count(), 1);
}

void TimelineSelectionTest::nearestFrameEntry()
{
    Fixture f;
    Clip c = clip(1, 1, 2);
    c.interpolation = 2;
    f.add({c});
    runContextMenu(&f.widget, f.at(2.0), QStringLiteral("Time Interpolation/Nearest Frame"));
    QCOMPARE(f.clip(1).interpolation, 0);
    f.stack.undo();
    QCOMPARE(f.clip(1).interpolation, 2);
}

void TimelineSelectionTest::addTrackEntries()
{
    Fixture f;
    runContextMenu(&f.widget, f.at(8.0), QStringLiteral("Add Video Track"));
    runContextMenu(&f.widget, f.at(8.0), QStringLiteral("Add Audio Track"));
    QCOMPARE(f.model.videoTrackCount(), 2);
    QCOMPARE(f.model.audioTrackCount(), 2);
    // Adding a track from the menu does not go through the undo stack.
    QCOMPARE(f.stack.count(), 0);
    QCOMPARE(f.model.videoTracks[1], Track());
}

void TimelineSelectionTest::saveTextPreset()
{
    Fixture f;
    TextProperties props;
    props.text = QStringLiteral("Hello");
    const int mediaId = f.model.addMedia(GeneratedMediaPath::forText(props), 5.0);
    f.model.mediaById(mediaId)->isText = true;
    f.model.mediaById(mediaId)->textProperties = props;
    Clip c = clip(1, 1, 3);
    c.mediaId = mediaId;
    c.posX = AnimatableProperty(40.0);
    f.add({c});
    QStringList asked;
    // Stands in for the name prompt, so no dialog blocks the test. It hands out the name only if
    // the widget is passed as parent; any other parent gets an empty name and the checks below
    // fail.
    f.widget.askPresetName = [&](QWidget *parent, const QString &title, const QString &label) {
        asked << title << label;
        return parent == &f.widget ? QStringLiteral("My Title!") : QString();
    };
    QSignalSpy saved(&f.widget, &TimelineWidget::presetSaved);
    const QStringList entries = runContextMenu(&f.widget, f.at(2.0), QStringLiteral("Save as Text Preset"));
    QVERIFY(entries.contains(QStringLiteral("Save as Text Preset")));
    QCOMPARE(asked, (QStringList{QStringLiteral("Save Preset"), QStringLiteral("Preset Name:")}));
    QCOMPARE(saved.count(), 1);

    // In the file name the space and the exclamation mark become underscores, while the name
    // stored inside the preset keeps them.
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                         + QStringLiteral("/presets/My_Title_.kvtext");
    TextPreset back;
    QVERIFY(back.read(path));
    // Removed before the comparisons, because a failed QCOMPARE leaves the function at once and
    // would leave the file behind.
    QFile::remove(path);
    QCOMPARE(back.name, QStringLiteral("My Title!"));
    // The duration is the clip's 3 s, not the 5 s of its media, and the position below comes from
    // the clip as well.
    QCOMPARE(back.duration, 3.0);
    QCOMPARE(back.textProps.text, QStringLiteral("Hello"));
    QCOMPARE(back.posX.value, 40.0);

    // A name of spaces saves nothing.
    f.widget.askPresetName = [](QWidget *, const QString &, const QString &) { return QStringLiteral("   "); };
    runContextMenu(&f.widget, f.at(2.0), QStringLiteral("Save as Text Preset"));
    QCOMPARE(saved.count(), 1);
}

void TimelineSelectionTest::rightPressDuringDragIgnored()
{
    Fixture f;
    f.add({clip(1, 1, 2), clip(2, 5, 2)});
    const QPoint body = f.at(2.0);
    hover(&f.widget, body);
    QTest::mousePress(&f.widget, Qt::LeftButton, Qt::NoModifier, body);
    move(&f.widget, body + QPoint(50, 0));
    QSignalSpy del(&f.widget, &TimelineWidget::deleteRequested);
    // Sends a right press and release while the left button is still down. Neither may open the
    // menu, end the drag or reach clip 2 under the cursor.
    const QStringList entries = runContextMenu(&f.widget, f.at(6.0), QStringLiteral("Delete"));
    QVERIFY(entries.isEmpty());
    QCOMPARE(del.count(), 0);
    QCOMPARE(f.widget.currentDragMode(), DragMode::Move);
    QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::NoModifier, body + QPoint(50, 0));
    // The drag carries on as if nothing had happened: 50 px is 1 s, so clip 1 goes from 1 s to 2 s
    // in one undoable move.
    QCOMPARE(f.clip(1).start, 2.0);
    QCOMPARE(f.lastText(), QStringLiteral("Move Clips"));
}

QTEST_MAIN(TimelineSelectionTest)
#include "tst_TimelineSelection.moc"
