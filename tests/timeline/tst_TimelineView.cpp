// TimelineWidget's view: zoom about the playhead or the cursor, scrolling,
// the scroll range it reports, following the playhead, panning and the link
// toggle, on a shown widget.

#include "tests/timeline/TimelineTestSupport.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>

#include <cmath>

using namespace TimelineTest;
using ModelBuilders::clip;

namespace {

// Sends one wheel turn to the widget with no pixel delta, so the angle delta is the only distance
// a handler can read. QApplication::sendEvent delivers at once, which lets a test check the scroll
// or zoom on the very next line.
void wheel(QWidget *w, QPoint pos, QPoint angle, Qt::KeyboardModifiers mods)
{
    QWheelEvent e(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), angle, Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// The timeline's own vertical scroll bar, or null.
QScrollBar *rowsBar(QWidget *timeline)
{
    // The search covers hidden children too; rowsThatFitShowNoBar relies on that to get hold of a
    // bar that is not on show.
    for (QScrollBar *bar : timeline->findChildren<QScrollBar *>())
        if (bar->orientation() == Qt::Vertical)
            return bar;
    return nullptr;
}

} // namespace

// Qt Test runs each private slot as a test, once per row when a slot of the same name ending in
// _data supplies rows. The tests build their own Fixture, so they share no widget state and may
// run in any order.
class TimelineViewTest : public QObject
{
    Q_OBJECT

private slots:
    void zoomLevels_data();
    void zoomLevels();
    void sameZoomChangesNothing();
    void zoomKeepsPlayheadColumn_data();
    void zoomKeepsPlayheadColumn();
    void zoomWithoutPlayheadKeepsCentre();
    void ctrlWheelZoomsAboutCursor();
    void ctrlWheelStopsAtTheEnds();
    void plainWheelScrolls();
    void durationAndPlayheadLimits();
    void playheadFollow_data();
    void playheadFollow();
    void noFollowDuringDrag();
    void narrowWidget();
    void scrollRangeKeepsValue();
    void horizontalScrollSlot();
    void middleButtonPan();
    void rowsBeyondTheViewScroll_data();
    void rowsBeyondTheViewScroll();
    void rowsThatFitShowNoBar();
    void linkToggle();
};

void TimelineViewTest::zoomLevels_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<double>("pps");
    QTest::newRow("0") << 0 << 0.1;
    // Same scale as row 0: levels below 1 are held at 1, just as 500 is held at 200, which gives
    // 2500 px/s.
    QTest::newRow("1") << 1 << 0.1;
    QTest::newRow("500") << 500 << 2500.0;
}

void TimelineViewTest::zoomLevels()
{
    QFETCH(int, level);
    QFETCH(double, pps);
    Fixture f;
    f.widget.setZoomLevel(level);
    QVERIFY(std::abs(f.g().pixelsPerSecond - pps) < 1e-9);
    QCOMPARE(f.widget.currentZoomLevel(), std::clamp(level, 1, 200));
}

void TimelineViewTest::sameZoomChangesNothing()
{
    Fixture f;
    f.widget.setZoomLevel(120);
    const TimelineGeometry before = f.g();
    // Created after the first zoom, so it counts only what the repeated level emits.
    QSignalSpy sync(&f.widget, &TimelineWidget::scrollSync);
    f.widget.setZoomLevel(120);
    QCOMPARE(sync.count(), 0);
    QCOMPARE(f.g().pixelsPerSecond, before.pixelsPerSecond);
    QCOMPARE(f.g().scrollX, before.scrollX);
}

void TimelineViewTest::zoomKeepsPlayheadColumn_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<double>("playhead");
    // At the starting 50 px/s, 10 s lies at x 120 + 500 = 620.
    QTest::newRow("in") << 150 << 10.0;
    // 3000 s lies 150000 px along at 50 px/s, so the view has a large offset to give up when
    // zooming out. Near time 0 the scroll would stop at 0 and the column could not be held.
    QTest::newRow("out, with room to scroll") << 30 << 3000.0;
    QTest::newRow("far in") << 200 << 3.3;
}

void TimelineViewTest::zoomKeepsPlayheadColumn()
{
    QFETCH(int, level);
    QFETCH(double, playhead);
    Fixture f;
    f.widget.setDuration(4000);
    f.widget.setPlayheadTime(playhead);
    // Read after setPlayheadTime, because that call may itself scroll to follow the playhead.
    const int before = f.x(playhead);
    f.widget.setZoomLevel(level);
    // One pixel of slack, as columns are whole numbers while scale and scroll are fractional.
    QVERIFY2(std::abs(f.x(playhead) - before) <= 1, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(f.x(playhead))));
}

void TimelineViewTest::zoomWithoutPlayheadKeepsCentre()
{
    Fixture f;
    // With following on, the next line would bring the playhead into view, and the zoom would have
    // a visible playhead to hold on to.
    f.widget.autoScroll = false;
    f.widget.setPlayheadTime(100.0); // x 5120: off screen
    // The rows' time area starts at x 120 and is 880 px wide, so its centre is at 560.
    const int centre = 120 + 440;
    const double before = f.widget.xToTime(centre);
    f.widget.setZoomLevel(150);
    QVERIFY(f.g().scrollX > 0);
    // The tolerance is the time one pixel covers at the new scale.
    QVERIFY(std::abs(f.widget.xToTime(centre) - before) <= 1.0 / f.g().pixelsPerSecond);
}

void TimelineViewTest::ctrlWheelZoomsAboutCursor()
{
    Fixture f;
    f.widget.setZoomLevel(100);
    QSignalSpy zoom(&f.widget, &TimelineWidget::zoomChanged);
    const QPoint cursor(700, 60);
    const double before = f.widget.xToTime(cursor.x());
    wheel(&f.widget, cursor, QPoint(0, 120), Qt::ControlModifier);
    QCOMPARE(zoom.count(), 1);
    // One notch of 120 is worth five levels.
    QCOMPARE(zoom.at(0).at(0).toInt(), 105);
    QVERIFY(std::abs(f.widget.xToTime(cursor.x()) - before) <= 1.0 / f.g().pixelsPerSecond);
    wheel(&f.widget, cursor, QPoint(0, -120), Qt::ControlModifier);
    QCOMPARE(zoom.at(1).at(0).toInt(), 100);
    // A purely horizontal wheel zooms out.
    wheel(&f.widget, cursor, QPoint(120, 0), Qt::ControlModifier);
    // The y delta is 0 here, and although x is positive the level still falls from 100 to 95.
    QCOMPARE(zoom.at(2).at(0).toInt(), 95);
}

void TimelineViewTest::ctrlWheelStopsAtTheEnds()
{
    Fixture f;
    // A full step from here would reach 203, so the first notch must be cut to 200. The second
    // changes nothing and must not signal, which keeps the count at 1.
    f.widget.setZoomLevel(198);
    QSignalSpy zoom(&f.widget, &TimelineWidget::zoomChanged);
    wheel(&f.widget, QPoint(500, 60), QPoint(0, 120), Qt::ControlModifier);
    QCOMPARE(f.widget.currentZoomLevel(), 200);
    wheel(&f.widget, QPoint(500, 60), QPoint(0, 120), Qt::ControlModifier);
    QCOMPARE(zoom.count(), 1);
}

void TimelineViewTest::plainWheelScrolls()
{
    Fixture f;
    f.widget.setHorizontalScroll(400);
    wheel(&f.widget, QPoint(500, 60), QPoint(0, -120), Qt::NoModifier);
    // One unit of angle scrolls one pixel, and turning down moves later in time: 400 + 120 = 520.
    QCOMPARE(f.g().scrollX, 520.0);
    f.widget.setHorizontalScroll(50);
    wheel(&f.widget, QPoint(500, 60), QPoint(0, 120), Qt::NoModifier);
    // 50 - 120 would be -70; the scroll stops at 0.
    QCOMPARE(f.g().scrollX, 0.0);
}

void TimelineViewTest::durationAndPlayheadLimits()
{
    Fixture f;
    f.widget.setDuration(0.2);
    // A duration under one second is raised to one second.
    QCOMPARE(f.widget.durationSeconds(), 1.0);
    f.widget.setPlayheadTime(-3);
    QCOMPARE(f.widget.playheadPosition(), 0.0);
}

void TimelineViewTest::playheadFollow_data()
{
    QTest::addColumn<int>("fromRight");
    QTest::addColumn<bool>("recentres");
    QTest::newRow("20 px from the right edge") << 20 << true;
    QTest::newRow("40 px from the right edge") << 40 << false;
}

void TimelineViewTest::playheadFollow()
{
    QFETCH(int, fromRight);
    QFETCH(bool, recentres);
    Fixture f;
    // Turns a column back into a time at scroll 0: 20 px from the right of a 1000-px widget is x
    // 980, so (980 - 120) / 50 = 17.2 s. At 40 px it is 16.8 s, which is still far enough from the
    // edge to leave the view alone.
    const double t = (1000 - fromRight - 120) / 50.0;
    QSignalSpy sync(&f.widget, &TimelineWidget::scrollSync);
    f.widget.setPlayheadTime(t);
    QCOMPARE(f.g().scrollX > 0, recentres);
    QCOMPARE(sync.count() > 0, recentres);
    if (recentres)
        QVERIFY(std::abs(f.x(t) - (120 + 440)) <= 1);
}

void TimelineViewTest::noFollowDuringDrag()
{
    Fixture f;
    f.add({clip(1, 1, 2)});
    // The clip runs from 1 s to 3 s, so 2 s is its middle, well away from either edge.
    const QPoint body = f.at(2.0);
    hover(&f.widget, body);
    QTest::mousePress(&f.widget, Qt::LeftButton, Qt::NoModifier, body);
    // 50 s is at x 2620, far off screen, so only the held button keeps the view still.
    f.widget.setPlayheadTime(50.0);
    QCOMPARE(f.g().scrollX, 0.0);
    QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::NoModifier, body);
    // The same time as before: setting an unchanged playhead must still follow once the drag is
    // over.
    f.widget.setPlayheadTime(50.0);
    QVERIFY(f.g().scrollX > 0);
}

void TimelineViewTest::narrowWidget()
{
    // Narrower than the 120 px left of the time area, so no width remains for time. The page step
    // is then reported as 1 rather than zero or less, and the playhead does not scroll the view.
    Fixture f(QSize(100, 300));
    QSignalSpy sync(&f.widget, &TimelineWidget::scrollSync);
    f.widget.setDuration(30);
    QCOMPARE(sync.last().at(2).toInt(), 1);
    f.widget.setPlayheadTime(20);
    QCOMPARE(f.g().scrollX, 0.0);
}

void TimelineViewTest::scrollRangeKeepsValue()
{
    Fixture f;
    QSignalSpy sync(&f.widget, &TimelineWidget::scrollSync);
    // scrollSync carries the scroll value, the maximum and the page step, in that order.
    f.widget.setDuration(10);
    // 10 s at 50 px/s plus three quarters of the 880-px view.
    QCOMPARE(sync.last().at(1).toInt(), 500 + 660 - 880);
    QCOMPARE(sync.last().at(2).toInt(), 880);
    // Scrolled beyond the content: the range grows to keep the value valid.
    f.widget.setHorizontalScroll(3000);
    // The duration alone gives a maximum of 280. A scroll bar given that would pull its value back
    // from 3000, so the reported maximum is raised to the value.
    f.widget.setDuration(10);
    QCOMPARE(sync.last().at(0).toInt(), 3000);
    QCOMPARE(sync.last().at(1).toInt(), 3000);
}

void TimelineViewTest::horizontalScrollSlot()
{
    Fixture f;
    f.add({clip(1, 10, 2)});
    f.widget.setHorizontalScroll(250);
    QCOMPARE(f.g().scrollX, 250.0);
    QCOMPARE(f.x(10.0), 120 + 500 - 250);
    // The ruler and the rows follow: the clip at 10 s is hit where it is drawn.
    click(&f.widget, f.at(10.5));
    QVERIFY(f.clip(1).selected);
}

void TimelineViewTest::middleButtonPan()
{
    Fixture f;
    QTest::mousePress(&f.widget, Qt::MiddleButton, Qt::NoModifier, QPoint(400, 200));
    move(&f.widget, QPoint(400, 150), Qt::MiddleButton);
    // The rows follow the pointer, 50 px up for a scroll of 50. A pan may do this even when the
    // rows fit the height.
    QCOMPARE(f.g().scrollY, 50.0);
    QCOMPARE(f.widget.trackAtY(80).type, 1); // the audio row moved up to 45..105
    move(&f.widget, QPoint(400, 300), Qt::MiddleButton);
    // The pointer is now 100 px below the press, which would give -100; the scroll stops at 0.
    QCOMPARE(f.g().scrollY, 0.0);
    QTest::mouseRelease(&f.widget, Qt::MiddleButton, Qt::NoModifier, QPoint(400, 300));
    QCOMPARE(f.widget.currentDragMode(), DragMode::None);
}

void TimelineViewTest::rowsBeyondTheViewScroll_data()
{
    QTest::addColumn<QPoint>("notch"); // the angle delta of one notch down
    QTest::newRow("Shift+wheel") << QPoint(0, -120);
    // Some platforms turn Shift+wheel into a horizontal turn.
    QTest::newRow("Shift+wheel given in x") << QPoint(-120, 0);
}

// Four video rows and an audio row in a 300-px widget: the rows reach 340
// px, so A1 is cut off until the rows scroll, by Shift+wheel (a notch a
// row, no further than the last row) or by the widget's own scroll bar; the
// plain wheel keeps scrolling time.
void TimelineViewTest::rowsBeyondTheViewScroll()
{
    QFETCH(QPoint, notch);
    Fixture f(QSize(1000, 300));
    f.model.videoTracks.resize(4);
    // Clip 1 is on the first audio track, the row that is cut off; clip 2 is on the fourth video
    // track.
    f.add({clip(1, 1, 2, 0, 1), clip(2, 1, 2, 3)});
    QCOMPARE(f.rowTop(1, 0) + TimelineGeometry::trackHeight, 335);
    QScrollBar *bar = rowsBar(&f.widget);
    QVERIFY2(bar, "no vertical scroll bar");
    QVERIFY(bar->isVisible());
    // Rows reaching 340 px in a height of 300 leave 40 px to scroll.
    QCOMPARE(bar->maximum(), 40);
    QCOMPARE(bar->pageStep(), 275);
    // QRect::bottom() is inclusive, so 299 is the last pixel row of a 300-px widget.
    QCOMPARE(bar->geometry().bottom(), 299);
    QCOMPARE(bar->geometry().top(), TimelineGeometry::rulerHeight);

    QSignalSpy moved(&f.widget, &TimelineWidget::viewMoved);
    wheel(&f.widget, QPoint(500, 200), notch, Qt::ShiftModifier);
    // A whole row is more than the 40 px available, so a single notch already reaches the end and
    // the next one changes nothing.
    QCOMPARE(f.g().scrollY, 40.0);
    QCOMPARE(f.g().scrollX, 0.0);
    QCOMPARE(bar->value(), 40);
    QVERIFY(moved.count() > 0);
    QCOMPARE(f.rowTop(1, 0) + TimelineGeometry::trackHeight, 295);
    wheel(&f.widget, QPoint(500, 200), notch, Qt::ShiftModifier);
    QCOMPARE(f.g().scrollY, 40.0);
    click(&f.widget, f.at(2.0, 1, 0));
    QVERIFY(f.clip(1).selected);
    // Negating the point reverses the turn for both data rows, whichever axis carries it.
    wheel(&f.widget, QPoint(500, 200), -notch, Qt::ShiftModifier);
    QCOMPARE(f.g().scrollY, 0.0);
    QCOMPARE(bar->value(), 0);

    // The plain wheel scrolls time, never the rows.
    f.widget.setDuration(100);
    wheel(&f.widget, QPoint(500, 200), QPoint(0, -120), Qt::NoModifier);
    QCOMPARE(f.g().scrollX, 120.0);
    QCOMPARE(f.g().scrollY, 0.0);

    // The bar moves the rows; a pan moves the bar.
    bar->setValue(bar->maximum());
    QCOMPARE(f.g().scrollY, 40.0);
    QCOMPARE(f.widget.trackAtY(290).type, 1);
    QTest::mousePress(&f.widget, Qt::MiddleButton, Qt::NoModifier, QPoint(400, 200));
    move(&f.widget, QPoint(400, 230), Qt::MiddleButton);
    QTest::mouseRelease(&f.widget, Qt::MiddleButton, Qt::NoModifier, QPoint(400, 230));
    // Dragging down by 30 px takes 30 from the scroll of 40.
    QCOMPARE(f.g().scrollY, 10.0);
    QCOMPARE(bar->value(), 10);
}

void TimelineViewTest::rowsThatFitShowNoBar()
{
    Fixture f;
    f.add({clip(1, 1, 2)});
    QScrollBar *bar = rowsBar(&f.widget);
    QVERIFY(bar);
    QVERIFY(!bar->isVisible());
    wheel(&f.widget, QPoint(500, 200), QPoint(0, -120), Qt::ShiftModifier);
    QCOMPARE(f.g().scrollY, 0.0);
    // A track more than the height holds brings the bar.
    f.widget.resize(1000, 300);
    f.model.videoTracks.resize(4);
    // The tracks were changed directly in the model, so the widget is told to bring its rows and
    // bar up to date.
    f.widget.clipsChanged();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->maximum(), 40);
}

void TimelineViewTest::linkToggle()
{
    Fixture f;
    f.add({clip(1, 0, 2), clip(2, 0, 2, 0, 1)});
    f.widget.toggleLinkSelection();
    // With nothing selected, the toggle pushes no undo command.
    QCOMPARE(f.stack.count(), 0);

    f.model.clips[0].selected = f.model.clips[1].selected = true;
    QSignalSpy selection(&f.widget, &TimelineWidget::selectionChanged);
    f.widget.toggleLinkSelection();
    QCOMPARE(f.lastText(), QStringLiteral("Link/Unlink"));
    // A linkId of 0 means unlinked; linked clips share one nonzero id.
    QVERIFY(f.clip(1).linkId != 0);
    QCOMPARE(f.clip(1).linkId, f.clip(2).linkId);
    // Linking also clears the selection, announced by a single signal.
    QVERIFY(f.model.selectedClipIndices().empty());
    QCOMPARE(selection.count(), 1);
}

// The class is declared in a .cpp file, so its moc output has to be included after it for Q_OBJECT
// to link.
QTEST_MAIN(TimelineViewTest)
#include "tst_TimelineView.moc"
