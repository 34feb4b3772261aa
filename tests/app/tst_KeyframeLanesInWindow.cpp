// The window's Copy, Cut, Paste and Delete while the keyframe lanes hold the
// focus: they act on the selected keys, never on clips, and each edit the
// lanes report becomes one undo step of the window's stack. The lanes sit in
// the "Effect Controls" dock here, with the host's side of their report (one
// "Change Clip State" step) wired by the test.

#include "app/MainWindow.h"
#include "model/ClipSetCommands.h"
#include "model/ClipStateCommands.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/ModelBuilders.h"
#include "timeline/KeyframeTimelineWidget.h"
#include "timeline/TimelineWidget.h"

#include <QDockWidget>
#include <QTest>
#include <QUndoStack>

using ModelBuilders::clip;

namespace {

using Keys = QMap<double, double>;

// Clip 1 over [2, 8) with Position X keys at 1 and 2 s (x 50 and 100 in the
// lanes, y 48); clip 2 over [10, 12). Both selected, so that the clips'
// own commands would have something to act on.
struct Window
{
    WindowTestSupport::IsolatedSettings settings;
    MainWindow window;
    KeyframeTimelineWidget *lanes = new KeyframeTimelineWidget;

    Window()
    {
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.model.addMedia(QStringLiteral("/media/clip.mp4"), 100.0);
        Clip first = clip(1, 2, 6);
        first.posX.animated = true;
        first.posX.keyframes = {{1, 10}, {2, 20}};
        first.selected = true;
        Clip second = clip(2, 10, 2);
        second.selected = true;
        window.undoStack->push(new AddClipsCommand(&window.model, {first, second}));
        window.undoStack->clear();

        window.effectControlsDock->setWidget(lanes);
        window.effectControlsDock->show();
        lanes->setModel(&window.model);
        lanes->setTargetClip(1);
        lanes->setMinimumSize(400, 480);
        QObject::connect(lanes, &KeyframeTimelineWidget::clipStateModified,
                         [this](const Clip &before, const Clip &after) {
                             window.undoStack->push(
                                 new ChangeClipStateCommand(&window.model, before.id, before, after, nullptr));
                         });
        QVERIFY(QTest::qWaitForWindowExposed(lanes->window()));
    }

    // Clicks a key (which takes the focus) and forgets the click's step.
    void selectKey(int x)
    {
        QTest::mouseClick(lanes, Qt::LeftButton, Qt::NoModifier, {x, 48});
        QCOMPARE(QApplication::focusWidget(), lanes);
        window.undoStack->clear();
    }
    const Keys &keys() const { return window.model.clipById(1)->posX.keyframes; }
    int steps() const { return window.undoStack->count(); }
    QString lastText() const { return window.undoStack->text(window.undoStack->count() - 1); }
};

} // namespace

class tst_KeyframeLanesInWindow : public QObject
{
    Q_OBJECT

private slots:
    void init() { WindowTestSupport::IsolatedSettings::clear(); }
    void copyAndPasteKeys();
    void cutKeys();
    void deleteKeys();
    void clipsAgainOnceTheLanesLoseTheFocus();
};

void tst_KeyframeLanesInWindow::copyAndPasteKeys()
{
    Window w;
    w.selectKey(100);
    QTest::keyClick(w.lanes, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(int(w.lanes->clipboard().size()), 1);
    QVERIFY(w.window.clipClipboard.isEmpty());
    QCOMPARE(w.steps(), 0);

    w.lanes->setPlayheadTime(6.0); // 4 s into clip 1
    QTest::keyClick(w.lanes, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(int(w.window.model.clips.size()), 2);
    QCOMPARE(w.keys(), (Keys{{1, 10}, {2, 20}, {4, 20}}));
    QCOMPARE(w.steps(), 1);
    QCOMPARE(w.lastText(), QStringLiteral("Change Clip State"));
    w.window.undoStack->undo();
    QCOMPARE(w.keys(), (Keys{{1, 10}, {2, 20}}));
}

void tst_KeyframeLanesInWindow::cutKeys()
{
    Window w;
    w.selectKey(50);
    QTest::keyClick(w.lanes, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(w.keys(), (Keys{{2, 20}}));
    QCOMPARE(int(w.lanes->clipboard().size()), 1);
    QVERIFY(w.window.clipClipboard.isEmpty());
    QCOMPARE(int(w.window.model.clips.size()), 2);
    QCOMPARE(w.steps(), 1);
}

void tst_KeyframeLanesInWindow::deleteKeys()
{
    Window w;
    w.selectKey(100);
    QTest::keyClick(w.lanes, Qt::Key_Delete);
    QCOMPARE(w.keys(), (Keys{{1, 10}}));
    QCOMPARE(int(w.window.model.clips.size()), 2);
    QCOMPARE(w.steps(), 1);
    w.window.undoStack->undo();
    QCOMPARE(w.keys(), (Keys{{1, 10}, {2, 20}}));
}

void tst_KeyframeLanesInWindow::clipsAgainOnceTheLanesLoseTheFocus()
{
    Window w;
    w.selectKey(100);
    w.window.timelineWidget->setFocus();
    QTest::keyClick(w.window.timelineWidget, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(!w.window.clipClipboard.isEmpty());
    QTest::keyClick(w.window.timelineWidget, Qt::Key_Delete);
    QCOMPARE(int(w.window.model.clips.size()), 0);
    QVERIFY(!w.window.model.clipById(1));
}

QTEST_MAIN(tst_KeyframeLanesInWindow)
#include "tst_KeyframeLanesInWindow.moc"
