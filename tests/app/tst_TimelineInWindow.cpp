// The timeline inside the real main window: its place in the Timeline dock,
// a mouse drag that edits the window's project through its undo stack, a
// click that edits nothing and leaves Undo to the step before, a press in a
// dense row of short clips that moves the clip under it, the window's
// Undo shortcut held back during a drag, Delete offered to the
// timeline first, no half of a crossfade left at a cut that Delete or a drag
// forms or parts, and the transport bar's controls reaching it.

#include "app/MainWindow.h"
#include "model/ClipSetCommands.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/ModelBuilders.h"
#include "timeline/TimelineWidget.h"

#include <QAction>
#include <QDockWidget>
#include <QLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <QWheelEvent>

#include <map>

using ModelBuilders::clip;

namespace {

void moveMouse(QWidget *w, QPoint pos, Qt::MouseButtons buttons)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::NoButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void wheel(QWidget *w, QPoint pos, QPoint angle, Qt::KeyboardModifiers mods)
{
    QWheelEvent e(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), angle, Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// A vertical scroll bar inside the widget, or null.
QScrollBar *verticalBarIn(QWidget *w)
{
    for (QScrollBar *bar : w->findChildren<QScrollBar *>())
        if (bar->orientation() == Qt::Vertical)
            return bar;
    return nullptr;
}

// A click on the bar's track below its handle, as a user pages down.
void pageDown(QScrollBar *bar)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    option.subControls = QStyle::SC_All;
    const QRect page = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddPage, bar);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, page.center());
}

// 600 two-second clips taking turns on four video tracks, butted on each.
std::vector<Clip> sixHundredClips()
{
    std::vector<Clip> clips;
    for (int k = 0; k < 600; ++k)
        clips.push_back(clip(k + 1, (k / 4) * 2.0, 2.0, k % 4));
    return clips;
}

struct Window
{
    WindowTestSupport::IsolatedSettings settings;
    MainWindow window;
    TimelineWidget *timeline = nullptr;

    explicit Window(const std::vector<Clip> &clips = {clip(1, 1, 2), clip(2, 6, 2)}, int videoTracks = 1)
    {
        window.model.videoTracks.resize(size_t(videoTracks));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        timeline = window.timelineWidget;
        // The zoom the deferred start-up step will apply anyway.
        window.zoomSlider->setValue(100);
        window.model.addMedia(QStringLiteral("/media/clip.mp4"), 100.0);
        window.undoStack->push(new AddClipsCommand(&window.model, clips));
        timeline->setFocus();
    }

    QPoint at(double t, int dy = 40) const
    {
        const TimelineGeometry g = timeline->geometry();
        return {g.timeToX(t), g.rowTop(0, 0) + dy};
    }
    QString lastText() const { return window.undoStack->text(window.undoStack->index() - 1); }
    // Whether the timeline shows a transition box at a time of the first
    // video row: amber, chosen or not, beside the letter in its middle.
    bool boxAt(double t)
    {
        timeline->update();
        const QImage image = timeline->grab().toImage();
        const TimelineGeometry g = timeline->geometry();
        const int y = g.rowTop(0, 0) + TimelineGeometry::trackHeight / 2 + 5;
        for (int dx : {-12, 12}) {
            const QColor c = image.pixelColor(g.timeToX(t) + dx, y);
            if (!(c.red() > 140 && c.red() > c.blue() + 60))
                return false;
        }
        return true;
    }
    void drag(QPoint from, QPoint to)
    {
        moveMouse(timeline, from, Qt::NoButton);
        QTest::mousePress(timeline, Qt::LeftButton, Qt::NoModifier, from);
        moveMouse(timeline, (from + to) / 2, Qt::LeftButton);
        moveMouse(timeline, to, Qt::LeftButton);
        QTest::mouseRelease(timeline, Qt::LeftButton, Qt::NoModifier, to);
    }
};

// A --crossfade-- B, and C on the same track.
std::vector<Clip> crossfadedPair(double cStart)
{
    Clip a = clip(1, 1, 2), b = clip(2, 3, 2), c = clip(3, cStart, 2);
    a.outTransition.type = b.inTransition.type = 1;
    a.outTransition.duration = b.inTransition.duration = 0.8;
    return {a, b, c};
}

} // namespace

class tst_TimelineInWindow : public QObject
{
    Q_OBJECT

private slots:
    void sitsUnderTheTransportBar();
    void dragMovesAClip();
    void undoShortcutWaitsForTheRelease();
    void clickBesideASnapPointLeavesUndoAlone();
    void denseRowMovesTheClipUnderThePress();
    void deleteClosesTheSelectedGap();
    void cutsFormedOrPartedKeepNoHalfTransition_data();
    void cutsFormedOrPartedKeepNoHalfTransition();
    void transportBarReachesTheTimeline();
    void wholeProjectMovesAsOneStep_data();
    void wholeProjectMovesAsOneStep();
    void everyTrackReachable_data();
    void everyTrackReachable();
};

void tst_TimelineInWindow::sitsUnderTheTransportBar()
{
    Window w;
    QLayout *layout = w.window.timelineDock->widget()->layout();
    QVERIFY(layout);
    QCOMPARE(layout->indexOf(w.window.transportBar), 0);
    QCOMPARE(layout->indexOf(w.timeline), 1);
    QCOMPARE(layout->indexOf(w.window.timelineScrollBar), 2);
    // The push of the two clips reached the timeline through the window.
    QCOMPARE(w.timeline->durationSeconds(), 8.0);
    QCOMPARE(w.window.timelineScrollBar->pageStep(), w.timeline->width() - 120);
}

void tst_TimelineInWindow::dragMovesAClip()
{
    Window w;
    const int steps = w.window.undoStack->count();
    const QPoint from = w.at(2.0);
    const QPoint to = from + QPoint(w.timeline->geometry().spanWidth(1.0), 0);
    moveMouse(w.timeline, from, Qt::NoButton);
    QTest::mousePress(w.timeline, Qt::LeftButton, Qt::NoModifier, from);
    moveMouse(w.timeline, (from + to) / 2, Qt::LeftButton);
    moveMouse(w.timeline, to, Qt::LeftButton);
    QTest::mouseRelease(w.timeline, Qt::LeftButton, Qt::NoModifier, to);
    QCOMPARE(w.window.undoStack->count(), steps + 1);
    QCOMPARE(w.lastText(), QStringLiteral("Move Clips"));
    QVERIFY(std::abs(w.window.model.clipById(1)->start - 2.0) < 0.05);
    QVERIFY(w.window.model.clipById(1)->selected);
    w.window.actions.value(QStringLiteral("Undo"))->trigger();
    QCOMPARE(w.window.model.clipById(1)->start, 1.0);
}

void tst_TimelineInWindow::undoShortcutWaitsForTheRelease()
{
    Window w;
    QAction *undo = w.window.actions.value(QStringLiteral("Undo"));
    const QPoint edge = w.at(3.0) - QPoint(2, 0);
    moveMouse(w.timeline, edge, Qt::NoButton);
    QTest::mousePress(w.timeline, Qt::LeftButton, Qt::NoModifier, edge);
    QCOMPARE(w.timeline->currentDragMode(), DragMode::TrimEnd);
    QVERIFY(!undo->isEnabled());
    moveMouse(w.timeline, edge + QPoint(w.timeline->geometry().spanWidth(1.0), 0), Qt::LeftButton);
    QTest::keyClick(w.timeline, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(w.window.model.clipById(2)); // the clips' step was not undone under the drag
    QTest::mouseRelease(w.timeline, Qt::LeftButton, Qt::NoModifier,
                        edge + QPoint(w.timeline->geometry().spanWidth(1.0), 0));
    QVERIFY(undo->isEnabled());
    QCOMPARE(w.lastText(), QStringLiteral("Trim End"));
    QVERIFY(std::abs(w.window.model.clipById(1)->duration - 3.0) < 0.05);

    QTest::keyClick(w.timeline, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w.window.model.clipById(1)->duration, 2.0);
}

// A click on a clip's end with another clip's end 1.6 px away: nothing is
// trimmed and no step recorded, so Ctrl+Z undoes the step before it.
void tst_TimelineInWindow::clickBesideASnapPointLeavesUndoAlone()
{
    const double pixel = 1.0 / TimelineGeometry::pixelsPerSecondForLevel(100);
    Window w({clip(1, 1, 4), clip(2, 1, 4 - 1.6 * pixel, 0, 1)});
    QCOMPARE(w.timeline->geometry().pixelsPerSecond, TimelineGeometry::pixelsPerSecondForLevel(100));
    QVERIFY(w.timeline->snapEnabled);
    const int steps = w.window.undoStack->count();
    const QPoint end = w.at(5.0) - QPoint(2, 0);
    moveMouse(w.timeline, end, Qt::NoButton);
    QTest::mousePress(w.timeline, Qt::LeftButton, Qt::NoModifier, end);
    QCOMPARE(w.timeline->currentDragMode(), DragMode::TrimEnd);
    QTest::mouseRelease(w.timeline, Qt::LeftButton, Qt::NoModifier, end);
    QCOMPARE(w.window.model.clipById(1)->duration, 4.0);
    QCOMPARE(w.window.undoStack->count(), steps);

    QTest::keyClick(w.timeline, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!w.window.model.clipById(1)); // the clips' own step went
}

// 224 short clips butted in a row at the window's zoom, 7 to 15 px wide: a
// press at a clip's middle grabs that clip to move it, never a cut.
void tst_TimelineInWindow::denseRowMovesTheClipUnderThePress()
{
    const double pixelsPerSecond = TimelineGeometry::pixelsPerSecondForLevel(100);
    std::vector<Clip> row;
    double start = 0.5;
    for (int k = 0; k < 224; ++k) {
        // A quarter pixel more than the width, so the drawn widths do not round down.
        const double duration = (7 + k % 9 + 0.25) / pixelsPerSecond;
        row.push_back(clip(k + 1, start, duration));
        start += duration;
    }
    Window w(row);
    const int steps = w.window.undoStack->count();
    const TimelineGeometry g = w.timeline->geometry();
    for (int id = 2; id <= 10; ++id) {
        const Clip pressed = *w.window.model.clipById(id);
        const int width = g.spanWidth(pressed.duration);
        QCOMPARE(width, 7 + (id - 1) % 9);
        const QPoint middle(g.timeToX(pressed.start) + width / 2, g.rowTop(0, 0) + 40);
        moveMouse(w.timeline, middle, Qt::NoButton);
        QTest::mousePress(w.timeline, Qt::LeftButton, Qt::NoModifier, middle);
        QCOMPARE(w.timeline->currentDragMode(), DragMode::Move);
        QTest::mouseRelease(w.timeline, Qt::LeftButton, Qt::NoModifier, middle);
        QVERIFY(w.window.model.clipById(id)->selected);
        QCOMPARE(w.window.model.selectedClipIndices().size(), size_t(1));
    }
    QCOMPARE(w.window.undoStack->count(), steps);
}

void tst_TimelineInWindow::deleteClosesTheSelectedGap()
{
    Window w;
    w.timeline->snapEnabled = false;
    QTest::mouseClick(w.timeline, Qt::LeftButton, Qt::NoModifier, w.at(4.5));
    QCOMPARE(w.timeline->gapSelection().start, 3.0);
    w.window.actions.value(QStringLiteral("Delete"))->trigger();
    QCOMPARE(w.lastText(), QStringLiteral("Move Clips"));
    QCOMPARE(w.window.model.clipById(2)->start, 3.0);
    QCOMPARE(w.window.model.clips.size(), size_t(2)); // no clip was deleted
}

void tst_TimelineInWindow::cutsFormedOrPartedKeepNoHalfTransition_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("Delete closes the gap") << "delete";
    QTest::newRow("B dragged away, C dragged against A") << "drag";
}

void tst_TimelineInWindow::cutsFormedOrPartedKeepNoHalfTransition()
{
    QFETCH(QString, edit);
    Window w(crossfadedPair(edit == "delete" ? 5.0 : 7.0));
    w.window.zoomSlider->setValue(125); // about 55 pixels a second
    QVERIFY(w.boxAt(3.0));
    const Clip a = *w.window.model.clipById(1), b = *w.window.model.clipById(2);
    const int steps = w.window.undoStack->count();
    if (edit == "delete") {
        QTest::mouseClick(w.timeline, Qt::LeftButton, Qt::NoModifier, w.at(4.0));
        QVERIFY(w.window.model.clipById(2)->selected);
        QTest::keyClick(w.timeline, Qt::Key_Delete);
        QCOMPARE(w.window.undoStack->count(), steps + 1);
        QVERIFY(!w.window.model.clipById(2));
    } else {
        w.drag(w.at(4.0), w.at(11.0));
        QCOMPARE(w.lastText(), QStringLiteral("Move Clips"));
        QCOMPARE(w.window.model.clipById(1)->outTransition.type, 0);
        QCOMPARE(w.window.model.clipById(2)->inTransition.type, 0);
        // The drag snaps C's start to A's end.
        w.drag(w.at(8.0), w.at(4.1));
        QCOMPARE(w.window.undoStack->count(), steps + 2);
    }
    // C now follows A at the cut A's crossfade was on.
    QCOMPARE(w.window.model.clipById(3)->start, 3.0);
    QVERIFY(!w.boxAt(3.0));
    QCOMPARE(w.window.model.clipById(1)->outTransition.type, 0);
    QCOMPARE(w.window.model.clipById(3)->inTransition.type, 0);

    // Undo gives the crossfade back, both halves as they were.
    while (w.window.undoStack->index() > steps)
        w.window.actions.value(QStringLiteral("Undo"))->trigger();
    QVERIFY(w.window.model.clipById(1)->outTransition == a.outTransition);
    QVERIFY(w.window.model.clipById(2)->inTransition == b.inTransition);
    QCOMPARE(w.window.model.clipById(2)->start, 3.0);
    QVERIFY(w.boxAt(3.0));
}

void tst_TimelineInWindow::transportBarReachesTheTimeline()
{
    Window w;
    w.window.zoomSlider->setValue(150);
    QCOMPARE(w.timeline->currentZoomLevel(), 150);
    w.window.snapButton->setChecked(false);
    QVERIFY(!w.timeline->snapEnabled);
    w.window.snapButton->setChecked(true);
    QVERIFY(w.timeline->snapEnabled);
    w.window.followButton->setChecked(false);
    QVERIFY(!w.timeline->autoScroll);
    // The scroll bar moves the view.
    w.window.timelineScrollBar->setValue(10);
    QCOMPARE(w.timeline->geometry().scrollX, 10.0);
}

void tst_TimelineInWindow::wholeProjectMovesAsOneStep_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("dx"); // of the press from the pressed clip's first pixel
    QTest::addColumn<bool>("byBand"); // selected with a rubber band, else with Select All
    QTest::newRow("lowest zoom, a fifth of a pixel a clip") << 1 << 0 << false;
    QTest::newRow("a pixel a clip") << 35 << 0 << false;
    QTest::newRow("two pixels a clip, at a cut") << 48 << 0 << false;
    QTest::newRow("the window's zoom") << 125 << 50 << false;
    QTest::newRow("lowest zoom, rubber band") << 1 << 0 << true;
    QTest::newRow("a pixel a clip, rubber band") << 35 << 0 << true;
}

// Select All (or a rubber band round every row), then a drag on one clip:
// all 600 clips move by the same amount in one "Move Clips" step, and one
// Undo puts every one back.
void tst_TimelineInWindow::wholeProjectMovesAsOneStep()
{
    QFETCH(int, level);
    QFETCH(int, dx);
    QFETCH(bool, byBand);
    Window w(sixHundredClips(), 4);
    w.window.zoomSlider->setValue(level);
    if (byBand) {
        const TimelineGeometry g = w.timeline->geometry();
        // From the empty end of V1 to the header column beside V4.
        w.drag(QPoint(g.timeToX(300.0) + 40, g.rowTop(0, 0) + 50), QPoint(g.timeToX(0.0) - 1, g.rowTop(0, 3) + 20));
    } else {
        w.window.actions.value(QStringLiteral("Select All"))->trigger();
    }
    QCOMPARE(w.window.model.selectedClipIndices().size(), size_t(600));
    std::map<int, Clip> before;
    for (const Clip &c : w.window.model.clips)
        before[c.id] = c;
    const int steps = w.window.undoStack->count();

    const TimelineGeometry g = w.timeline->geometry();
    const QPoint from(g.timeToX(4.0) + dx, g.rowTop(0, 0) + 40);
    const QPoint to = from + QPoint(100, 0);
    w.drag(from, to);
    QCOMPARE(w.window.undoStack->count(), steps + 1);
    QCOMPARE(w.lastText(), QStringLiteral("Move Clips"));
    const double shift = w.window.model.clipById(1)->start - before[1].start;
    QVERIFY2(shift > 50 / g.pixelsPerSecond, qPrintable(QStringLiteral("moved by %1 s").arg(shift)));
    for (const Clip &c : w.window.model.clips) {
        QVERIFY2(std::abs(c.start - before[c.id].start - shift) < 1e-9,
                 qPrintable(QStringLiteral("clip %1 at %2 s, was at %3 s").arg(c.id).arg(c.start).arg(before[c.id].start)));
        QCOMPARE(c.trackIndex, before[c.id].trackIndex);
        QCOMPARE(c.duration, before[c.id].duration);
    }

    w.window.actions.value(QStringLiteral("Undo"))->trigger();
    QCOMPARE(w.window.undoStack->index(), steps);
    QCOMPARE(w.window.model.clips.size(), size_t(600));
    for (const Clip &c : w.window.model.clips) {
        QCOMPARE(c.start, before[c.id].start);
        QCOMPARE(c.trackIndex, before[c.id].trackIndex);
    }
}

void tst_TimelineInWindow::everyTrackReachable_data()
{
    QTest::addColumn<bool>("byWheel");
    QTest::newRow("Shift+wheel") << true;
    QTest::newRow("scroll bar") << false;
}

// Four video tracks over the audio track in a small window: A1 lies below
// the timeline's bottom edge until the rows are scrolled, by the wheel or
// by the timeline's scroll bar; then a click on A1's clip selects it.
void tst_TimelineInWindow::everyTrackReachable()
{
    QFETCH(bool, byWheel);
    Window w({clip(1, 1, 2, 3), clip(2, 1, 2, 0, 1)}, 4);
    w.window.resize(1000, 600);
    w.window.resizeDocks({w.window.timelineDock}, {1}, Qt::Vertical);
    auto a1Bottom = [&] { return w.timeline->geometry().rowTop(1, 0) + TimelineGeometry::trackHeight; };
    QTRY_VERIFY2(a1Bottom() > w.timeline->height(),
                 qPrintable(QStringLiteral("A1 ends at %1 in a timeline %2 high").arg(a1Bottom()).arg(w.timeline->height())));

    if (byWheel) {
        for (int notch = 0; notch < 10 && a1Bottom() > w.timeline->height(); ++notch)
            wheel(w.timeline, QPoint(400, w.timeline->height() / 2), QPoint(0, -120), Qt::ShiftModifier);
    } else {
        QScrollBar *bar = verticalBarIn(w.timeline);
        QVERIFY2(bar, "the timeline has no vertical scroll bar");
        QVERIFY(bar->isVisible());
        for (int page = 0; page < 10 && bar->value() < bar->maximum(); ++page)
            pageDown(bar);
        QCOMPARE(bar->value(), bar->maximum());
    }
    QVERIFY2(a1Bottom() <= w.timeline->height(),
             qPrintable(QStringLiteral("A1 ends at %1 in a timeline %2 high").arg(a1Bottom()).arg(w.timeline->height())));
    const TimelineGeometry g = w.timeline->geometry();
    const QPoint onA1(g.timeToX(2.0), g.rowTop(1, 0) + 30);
    moveMouse(w.timeline, onA1, Qt::NoButton);
    QTest::mouseClick(w.timeline, Qt::LeftButton, Qt::NoModifier, onA1);
    QVERIFY(w.window.model.clipById(2)->selected);
}

QTEST_MAIN(tst_TimelineInWindow)
#include "tst_TimelineInWindow.moc"
