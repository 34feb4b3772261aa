// The window's Copy, Cut, Paste and Delete while the keyframe lanes hold the
// focus: they act on the selected keys, never on clips, and each edit the
// lanes report becomes one undo step of the window's stack. A key drag in the
// lanes holds back the window's list commands until its release, so that the
// history it records stays whole. Values that share one row of the form (a
// key colour's red, green and blue) share one row of diamonds, and every edit
// of that row takes them all along. The lanes are the inspector's own, in the
// "Effect Controls" dock.

#include "app/MainWindow.h"
#include "inspector/EffectControlsWidget.h"
#include "model/ClipSetCommands.h"
#include "model/ClipStateCommands.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/ModelBuilders.h"
#include "timeline/KeyframeTimelineWidget.h"
#include "timeline/TimelineWidget.h"

#include <QAction>
#include <QDockWidget>
#include <QFile>
#include <QKeySequence>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <array>

using ModelBuilders::clip;

namespace {

using Keys = QMap<double, double>;
using ColourKeys = std::array<Keys, 3>; // red, green, blue
enum class RowEdit { Drag, CopyPaste, Delete };

// Clip 1 over [2, 8) with Position X keys at 1 and 2 s (x 50 and 100 in the
// lanes, y 48); clip 2 over [10, 12). Both selected, so that the clips'
// own commands would have something to act on; the inspector shows clip 1.
struct Window
{
    WindowTestSupport::IsolatedSettings settings;
    MainWindow window;
    KeyframeTimelineWidget *lanes = nullptr;

    Window()
    {
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.effectControlsDock->show();
        window.effectControlsDock->raise();
        window.model.addMedia(QStringLiteral("/media/clip.mp4"), 100.0);
        Clip first = clip(1, 2, 6);
        first.posX.animated = true;
        first.posX.keyframes = {{1, 10}, {2, 20}};
        first.selected = true;
        Clip second = clip(2, 10, 2);
        second.selected = true;
        window.undoStack->push(new AddClipsCommand(&window.model, {first, second}));
        window.undoStack->clear();
        window.onTimelineSelectionChanged();

        lanes = window.effectControls->keyframeLanes;
        QCOMPARE(lanes->targetClip(), 1);
        lanes->setMinimumSize(400, 480);
        QTRY_VERIFY(lanes->isVisible());
    }

    // Clicks a key (which takes the focus) and forgets the click's step.
    void selectKey(int x)
    {
        QTest::mouseClick(lanes, Qt::LeftButton, Qt::NoModifier, {x, 48});
        QCOMPARE(QApplication::focusWidget(), lanes);
        window.undoStack->clear();
    }
    // Two steps on clip 1: a turn by 10 degrees, then a fade to half, which
    // is undone again, so that both Undo and Redo have work.
    void prepareHistory()
    {
        const Clip plain = *window.model.clipById(1);
        Clip turned = plain;
        turned.rotation.value = 10;
        Clip faded = turned;
        faded.opacity.value = 0.5;
        window.undoStack->push(new ChangeClipStateCommand(&window.model, 1, plain, turned));
        window.undoStack->push(new ChangeClipStateCommand(&window.model, 1, turned, faded));
        window.undoStack->undo();
    }
    // Presses the 2 s key and drags it to 3 s, then (after `midway`) on to
    // 3.5 s and lets go.
    template <typename Midway>
    void dragKey(Midway midway)
    {
        QTest::mousePress(lanes, Qt::LeftButton, Qt::NoModifier, {100, 48});
        QTest::mouseMove(lanes, {150, 48});
        QCOMPARE(keys(), (Keys{{1, 10}, {3, 20}}));
        midway();
        QTest::mouseMove(lanes, {175, 48});
        QTest::mouseRelease(lanes, Qt::LeftButton, Qt::NoModifier, {175, 48});
    }
    const Keys &keys() const { return window.model.clipById(1)->posX.keyframes; }
    int steps() const { return window.undoStack->count(); }
    QString lastText() const { return window.undoStack->text(window.undoStack->count() - 1); }
};

} // namespace

Q_DECLARE_METATYPE(ColourKeys)
Q_DECLARE_METATYPE(RowEdit)

class tst_KeyframeLanesInWindow : public QObject
{
    Q_OBJECT

private slots:
    void init() { WindowTestSupport::IsolatedSettings::clear(); }
    void copyAndPasteKeys();
    void cutKeys();
    void deleteKeys();
    void clipsAgainOnceTheLanesLoseTheFocus();
    void listCommandsWaitForTheKeyDrag_data();
    void listCommandsWaitForTheKeyDrag();
    void undoByAnotherRoadEndsTheKeyDrag();
    void sharedRowEditsEveryValueOfTheRow_data();
    void sharedRowEditsEveryValueOfTheRow();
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

void tst_KeyframeLanesInWindow::listCommandsWaitForTheKeyDrag_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QKeySequence>("keys"); // none: the menu entry is triggered
    QTest::newRow("Delete") << "Delete" << QKeySequence(Qt::Key_Delete);
    QTest::newRow("Ctrl+X") << "Cut" << QKeySequence(Qt::CTRL | Qt::Key_X);
    QTest::newRow("Ctrl+V") << "Paste" << QKeySequence(Qt::CTRL | Qt::Key_V);
    QTest::newRow("Ctrl+Z") << "Undo" << QKeySequence(Qt::CTRL | Qt::Key_Z);
    QTest::newRow("Ctrl+Shift+Z") << "Redo" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    QTest::newRow("Shift+Delete") << "Ripple Delete" << QKeySequence(Qt::SHIFT | Qt::Key_Delete);
    QTest::newRow("S") << "Split Clip" << QKeySequence(Qt::Key_S);
    QTest::newRow("U") << "Link/Unlink Audio/Video" << QKeySequence(Qt::Key_U);
    QTest::newRow("J") << "Reverse Clip" << QKeySequence(Qt::Key_J);
    QTest::newRow("Ctrl+T") << "Add Text" << QKeySequence(Qt::CTRL | Qt::Key_T);
    QTest::newRow("Ctrl+Shift+T") << "Paste Lyrics" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T);
    QTest::newRow("Flip H") << "Flip H" << QKeySequence();
    QTest::newRow("Flip V") << "Flip V" << QKeySequence();
}

void tst_KeyframeLanesInWindow::listCommandsWaitForTheKeyDrag()
{
    QFETCH(QString, command);
    QFETCH(QKeySequence, keys);
    Window w;
    DialogScript dialogs;
    w.selectKey(100);
    QTest::keyClick(w.lanes, Qt::Key_C, Qt::ControlModifier); // something for Paste
    w.window.onSeek(5.0, false);                              // inside clip 1, for Split
    const std::vector<Clip> start = w.window.model.clips;
    w.prepareHistory();
    const std::vector<Clip> pressed = w.window.model.clips;
    std::vector<Clip> released = pressed;
    released[0].posX.keyframes = {{1, 10}, {3.5, 20}};

    QAction *action = w.window.actions.value(command);
    QVERIFY(action);
    bool offeredMidway = true;
    w.dragKey([&] {
        offeredMidway = action->isEnabled();
        if (keys.isEmpty())
            action->trigger();
        else
            QTest::keySequence(w.lanes, keys);
    });
    QVERIFY(action->isEnabled());
    QVERIFY(dialogs.asked.empty());
    QCOMPARE(w.window.model.clips, released);

    // The drag is one step after the turn; undoing walks back through the
    // states shown, redoing forward again.
    QCOMPARE(w.steps(), 2);
    QCOMPARE(w.window.undoStack->index(), 2);
    w.window.onUndo();
    QCOMPARE(w.window.model.clips, pressed);
    w.window.onUndo();
    QCOMPARE(w.window.model.clips, start);
    w.window.onRedo();
    w.window.onRedo();
    QCOMPARE(w.window.model.clips, released);
    QVERIFY(!offeredMidway); // greyed out in the menu while the button was held
}

void tst_KeyframeLanesInWindow::undoByAnotherRoadEndsTheKeyDrag()
{
    Window w;
    const std::vector<Clip> start = w.window.model.clips;
    w.prepareHistory();
    w.window.undoStack->redo();
    const std::vector<Clip> both = w.window.model.clips;
    w.window.undoStack->undo();

    QAction *undo = w.window.actions.value(QStringLiteral("Undo"));
    w.dragKey([&] {
        // Not through the held command: the stack itself steps back.
        w.window.undoStack->undo();
        QCOMPARE(w.window.model.clips, start);
    });
    QVERIFY(!w.lanes->isDraggingKeys());
    QVERIFY(undo->isEnabled());
    // The release wrote nothing and left the history as the undo made it.
    QCOMPARE(w.window.model.clips, start);
    QCOMPARE(w.steps(), 2);
    QCOMPARE(w.window.undoStack->index(), 0);
    w.window.onRedo();
    w.window.onRedo();
    QCOMPARE(w.window.model.clips, both);
}

namespace {

// The red, green and blue keys of effect 0 of clip 1, whichever kind it is.
ColourKeys colourKeys(const Clip &clip)
{
    const ClipEffect &effect = clip.effects.at(0);
    if (effect.type == ClipEffect::ChromaKey)
        return {effect.params[ClipEffect::KeyRed].keyframes, effect.params[ClipEffect::KeyGreen].keyframes,
                effect.params[ClipEffect::KeyBlue].keyframes};
    return {effect.customProps.value(QStringLiteral("colorR")).keyframes,
            effect.customProps.value(QStringLiteral("colorG")).keyframes,
            effect.customProps.value(QStringLiteral("colorB")).keyframes};
}

} // namespace

void tst_KeyframeLanesInWindow::sharedRowEditsEveryValueOfTheRow_data()
{
    QTest::addColumn<bool>("shader"); // a shader's colour triple, else a chroma key's key colour
    QTest::addColumn<RowEdit>("edit");
    QTest::addColumn<ColourKeys>("after");
    // Keys at 1 s and 3 s (x 50 and 150); the one at 3 s is pressed.
    const ColourKeys dragged{Keys{{1, 0.1}, {4, 0.2}}, Keys{{1, 0.3}, {4, 0.4}}, Keys{{1, 0.5}, {4, 0.6}}};
    const ColourKeys pasted{Keys{{1, 0.1}, {3, 0.2}, {4, 0.2}}, Keys{{1, 0.3}, {3, 0.4}, {4, 0.4}},
                                     Keys{{1, 0.5}, {3, 0.6}, {4, 0.6}}};
    const ColourKeys deleted{Keys{{1, 0.1}}, Keys{{1, 0.3}}, Keys{{1, 0.5}}};
    for (const bool shader : {false, true}) {
        const char *kind = shader ? "shader colour" : "chroma key colour";
        QTest::addRow("%s: drag", kind) << shader << RowEdit::Drag << dragged;
        QTest::addRow("%s: copy and paste", kind) << shader << RowEdit::CopyPaste << pasted;
        QTest::addRow("%s: delete", kind) << shader << RowEdit::Delete << deleted;
    }
}

void tst_KeyframeLanesInWindow::sharedRowEditsEveryValueOfTheRow()
{
    QFETCH(bool, shader);
    QFETCH(RowEdit, edit);
    QFETCH(ColourKeys, after);
    QTemporaryDir dir;
    Window w;
    // The colour of clip 1's only effect keyed at 1 s and 3 s.
    Clip keyed = *w.window.model.clipById(1);
    ClipEffect effect;
    std::array<AnimatableProperty *, 3> colour{};
    if (shader) {
        QFile source(dir.filePath(QStringLiteral("tint.frag")));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write("// @param float colorR 0 1 1\n// @param float colorG 0 1 0.5\n"
                     "// @param float colorB 0 1 0\nvoid main() {}\n");
        source.close();
        effect.type = ClipEffect::CustomShader;
        effect.shaderPath = source.fileName();
        for (const char *name : {"colorR", "colorG", "colorB"})
            effect.customProps.insert(QString::fromLatin1(name), AnimatableProperty(0.0));
        colour = {&effect.customProps[QStringLiteral("colorR")], &effect.customProps[QStringLiteral("colorG")],
                  &effect.customProps[QStringLiteral("colorB")]};
    } else {
        colour = {&effect.params[ClipEffect::KeyRed], &effect.params[ClipEffect::KeyGreen],
                  &effect.params[ClipEffect::KeyBlue]};
    }
    const ColourKeys start{Keys{{1, 0.1}, {3, 0.2}}, Keys{{1, 0.3}, {3, 0.4}}, Keys{{1, 0.5}, {3, 0.6}}};
    for (std::size_t i = 0; i < 3; ++i) {
        colour[i]->animated = true;
        colour[i]->keyframes = start[i];
    }
    keyed.effects = {effect};
    w.window.undoStack->push(new ChangeClipStateCommand(&w.window.model, 1, *w.window.model.clipById(1), keyed));
    w.window.undoStack->clear();
    QCOMPARE(colourKeys(*w.window.model.clipById(1)), start);

    // The three lanes of the colour sit on the one row of its swatch.
    QCOMPARE(w.window.effectControls->effectCards.size(), std::size_t(1));
    const Clip &shown = *w.window.model.clipById(1);
    const int firstColourLane = 11;
    QTRY_VERIFY(w.lanes->laneCenter(shown, firstColourLane) > 48);
    const int y = w.lanes->laneCenter(shown, firstColourLane);
    QCOMPARE(w.lanes->laneCenter(shown, firstColourLane + 1), y);
    QCOMPARE(w.lanes->laneCenter(shown, firstColourLane + 2), y);

    switch (edit) {
    case RowEdit::Drag:
        QTest::mousePress(w.lanes, Qt::LeftButton, Qt::NoModifier, {150, y});
        QTest::mouseMove(w.lanes, {175, y});
        QTest::mouseMove(w.lanes, {200, y});
        QTest::mouseRelease(w.lanes, Qt::LeftButton, Qt::NoModifier, {200, y});
        break;
    case RowEdit::CopyPaste:
        QTest::mouseClick(w.lanes, Qt::LeftButton, Qt::NoModifier, {150, y});
        w.window.undoStack->clear();
        QTest::keyClick(w.lanes, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(int(w.lanes->clipboard().size()), 3);
        w.lanes->setPlayheadTime(6.0); // 4 s into clip 1
        QTest::keyClick(w.lanes, Qt::Key_V, Qt::ControlModifier);
        break;
    case RowEdit::Delete:
        QTest::mouseClick(w.lanes, Qt::LeftButton, Qt::NoModifier, {150, y});
        w.window.undoStack->clear();
        QTest::keyClick(w.lanes, Qt::Key_Delete);
        break;
    }
    QCOMPARE(colourKeys(*w.window.model.clipById(1)), after);
    QCOMPARE(w.keys(), (Keys{{1, 10}, {2, 20}}));
    QCOMPARE(w.steps(), 1);
    w.window.onUndo();
    QCOMPARE(colourKeys(*w.window.model.clipById(1)), start);
    w.window.onRedo();
    QCOMPARE(colourKeys(*w.window.model.clipById(1)), after);
}

QTEST_MAIN(tst_KeyframeLanesInWindow)
#include "tst_KeyframeLanesInWindow.moc"
