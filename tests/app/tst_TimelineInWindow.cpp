// The timeline inside the real main window: its place in the Timeline dock,
// a mouse drag that edits the window's project through its undo stack, the
// window's Undo shortcut held back during a drag, Delete offered to the
// timeline first, and the transport bar's controls reaching it.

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
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

using ModelBuilders::clip;

namespace {

void moveMouse(QWidget *w, QPoint pos, Qt::MouseButtons buttons)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::NoButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

struct Window
{
    WindowTestSupport::IsolatedSettings settings;
    MainWindow window;
    TimelineWidget *timeline = nullptr;

    Window()
    {
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        timeline = window.timelineWidget;
        // The zoom the deferred start-up step will apply anyway.
        window.zoomSlider->setValue(100);
        window.model.addMedia(QStringLiteral("/media/clip.mp4"), 100.0);
        window.undoStack->push(new AddClipsCommand(&window.model, {clip(1, 1, 2), clip(2, 6, 2)}));
        timeline->setFocus();
    }

    QPoint at(double t, int dy = 40) const
    {
        const TimelineGeometry g = timeline->geometry();
        return {g.timeToX(t), g.rowTop(0, 0) + dy};
    }
    QString lastText() const { return window.undoStack->text(window.undoStack->index() - 1); }
};

} // namespace

class tst_TimelineInWindow : public QObject
{
    Q_OBJECT

private slots:
    void sitsUnderTheTransportBar();
    void dragMovesAClip();
    void undoShortcutWaitsForTheRelease();
    void deleteClosesTheSelectedGap();
    void transportBarReachesTheTimeline();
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

QTEST_MAIN(tst_TimelineInWindow)
#include "tst_TimelineInWindow.moc"
