// Configurable shortcuts: the dialog over the window's actions, the stored
// table, its conflict and reset rules, and the snapping preference.

#include "app/shell/KelvaneSettings.h"
#include "app/MainWindow.h"
#include "app/dialogs/ShortcutDialog.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"

#include <QAction>
#include <QCheckBox>
#include <QKeySequenceEdit>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>


namespace {

// Compares column 0 exactly and returns the first match. The callers here pass the row straight to
// `item(row, 1)` and use the result, so the identifier must be in the table: -1 would give them a
// null item.
int rowOf(const ShortcutDialog &dialog, const QString &identifier)
{
    for (int row = 0; row < dialog.table->rowCount(); ++row) {
        if (dialog.table->item(row, 0)->text() == identifier)
            return row;
    }
    return -1;
}

// Changes only the table's text. The window's actions and the stored settings follow once OK
// accepts the dialog, so a test can set up several cells first and then press OK or Cancel.
void setCell(ShortcutDialog &dialog, const QString &identifier, const QString &nativeText)
{
    dialog.table->item(rowOf(dialog, identifier), 1)->setText(nativeText);
}

// A missing key and a stored empty string both come back as an empty string. Tests that must tell
// them apart also ask `contains()`.
QString storedShortcut(const QString &identifier)
{
    return KelvaneSettings().value(QStringLiteral("Shortcuts/") + identifier).toString();
}

// Answers the shortcut dialog by running `edit` on it and then pressing OK
// (or Cancel when `ok` is false); other requests are answered empty.
DialogScript::Responder editAndClose(std::function<void(ShortcutDialog &)> edit, bool ok = true)
{
    // Captures `edit` and `ok` by value, because the responder runs later, when the window opens
    // its dialog, long after this call has returned.
    return [edit, ok](const Dialogs::Request &request) {
        auto *dialog = qobject_cast<ShortcutDialog *>(request.dialog);
        Dialogs::Answer answer;
        // A conflict warning also arrives as a request, but it is no ShortcutDialog, so the cast
        // gives null and the default answer goes back without running `edit`.
        if (!dialog)
            return answer;
        edit(*dialog);
        if (ok)
            dialog->onOkClicked();
        else
            dialog->reject();
        // Read only after the dialog was told to close, so it tells what really happened: an OK
        // refused over a conflict leaves it at Rejected.
        answer.result = dialog->result();
        return answer;
    };
}

} // namespace

// The tests reach the dialog in two ways. Some build a ShortcutDialog on the window's actions and
// drive its members directly; the others call `openShortcutDialog()`, where a DialogScript must
// already hold the responder that edits and closes the dialog. Stored values a test starts from
// are written before its MainWindow is built, since the actions carry them as soon as the window
// exists.
class tst_Shortcuts : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. Without it a flag stored by
    // `snapPreference()` would still be there when `snapPreferenceCancelKeepsFlags()` checks that
    // none is.
    void init() { WindowTestSupport::IsolatedSettings::clear(); }

    void dialogListsActionsInKeyOrder();
    void okWithoutChangesStoresEveryShortcut();
    void editedShortcutIsSavedAndSurvivesNewWindow();
    void conflictKeepsDialogOpenAndStoresNothing();
    void emptyShortcutsAreNoConflict();
    void resetThenCancelChangesNothing();
    void resetThenOkStoresDefaults();
    void storedValuesForUnknownIdentifiersAreIgnored();
    void storedEmptyStringRemovesShortcut();
    void snapPreference_data();
    void snapPreference();
    void snapPreferenceCancelKeepsFlags();
    void keyRecorderEditsShortcutCell();

private:
    WindowTestSupport::IsolatedSettings settings;
};

void tst_Shortcuts::dialogListsActionsInKeyOrder()
{
    MainWindow window;
    // Declared after the window, so it is destroyed first and leaves its parent's child list. In
    // the other order the window would delete a dialog that lives on the stack.
    ShortcutDialog dialog(&window.actions, &window);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Keyboard Shortcuts"));
    QCOMPARE(dialog.size(), QSize(500, 400));
    // One row per action. A new action changes this count, perhaps the first and last rows checked
    // below, and the 34 expected in two other tests.
    QCOMPARE(dialog.table->rowCount(), 34);
    QCOMPARE(dialog.table->horizontalHeaderItem(0)->text(), QStringLiteral("Action"));
    QCOMPARE(dialog.table->horizontalHeaderItem(1)->text(), QStringLiteral("Shortcut"));
    QStringList first;
    for (int row = 0; row < 5; ++row)
        first << dialog.table->item(row, 0)->text();
    QCOMPARE(first, (QStringList{"Add Text", "Auto-Scroll", "Copy", "Cut", "Delete"}));
    QCOMPARE(dialog.table->item(33, 0)->text(), QStringLiteral("Undo"));
    // Cells show the platform's native key names, so the expected text is built the same way
    // instead of being written out.
    QCOMPARE(dialog.table->item(rowOf(dialog, QStringLiteral("Copy")), 1)->text(),
             QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText));
    // An action without a default key still gets its row, with an empty shortcut cell.
    QCOMPARE(dialog.table->item(rowOf(dialog, QStringLiteral("Flip H")), 1)->text(), QString());
    for (int row = 0; row < dialog.table->rowCount(); ++row)
        QVERIFY(!(dialog.table->item(row, 0)->flags() & Qt::ItemIsEditable));
    QVERIFY(dialog.snapByDefault());
}

void tst_Shortcuts::okWithoutChangesStoresEveryShortcut()
{
    MainWindow window;
    DialogScript dialogs;
    dialogs.respond(editAndClose([](ShortcutDialog &) {}));
    window.openShortcutDialog();

    KelvaneSettings s;
    s.beginGroup(QStringLiteral("Shortcuts"));
    // `allKeys()` also descends into subgroups, so the slash in that name does not lower the
    // count; `childKeys()` would leave it out.
    QCOMPARE(s.allKeys().size(), 34); // "Play/Pause" is stored as a subgroup key
    s.endGroup();
    QCOMPARE(storedShortcut(QStringLiteral("Undo")), QStringLiteral("Ctrl+Z"));
    QCOMPARE(storedShortcut(QStringLiteral("Ripple Delete")), QStringLiteral("Shift+Del"));
    QCOMPARE(storedShortcut(QStringLiteral("Flip V")), QString());
    // The comparison with an empty string above would also pass for a missing key; this shows that
    // the empty shortcut was really written.
    QVERIFY(KelvaneSettings().contains(QStringLiteral("Shortcuts/Flip V")));
    QCOMPARE(KelvaneSettings().value(QStringLiteral("Settings/SnapByDefault")).toBool(), true);
}

void tst_Shortcuts::editedShortcutIsSavedAndSurvivesNewWindow()
{
    {
        // This window is gone before `next` is built, so the new keys can reach `next` only
        // through the settings.
        MainWindow window;
        DialogScript dialogs;
        dialogs.respond(editAndClose([](ShortcutDialog &dialog) {
            setCell(dialog, QStringLiteral("Flip H"), QStringLiteral("Ctrl+Shift+H"));
            setCell(dialog, QStringLiteral("Split Clip"), QStringLiteral("B"));
        }));
        window.openShortcutDialog();
        // The running window takes the new keys as soon as the dialog is accepted, without a
        // restart.
        QCOMPARE(window.actions.value(QStringLiteral("Flip H"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+H")));
        QCOMPARE(window.actions.value(QStringLiteral("Split Clip"))->shortcut(), QKeySequence(QStringLiteral("B")));
    }
    QCOMPARE(storedShortcut(QStringLiteral("Flip H")), QStringLiteral("Ctrl+Shift+H"));

    MainWindow next;
    QCOMPARE(next.actions.value(QStringLiteral("Flip H"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+H")));
    QCOMPARE(next.actions.value(QStringLiteral("Split Clip"))->shortcut(), QKeySequence(QStringLiteral("B")));
    // The default stays what the action was made with.
    QCOMPARE(next.actions.value(QStringLiteral("Split Clip"))->property("defaultShortcut").value<QKeySequence>(),
             QKeySequence(QStringLiteral("S")));

    // And the new key reaches the action through the window.
    Clip clip;
    // The clip is pushed into the model by hand with id 1, so the next free id must be moved to 2
    // as well, or the split could hand out the same id twice. The playhead at 1.0 lies within the
    // duration of 4.0, which leaves a part on either side.
    clip.id = 1;
    clip.duration = 4.0;
    next.model.clips.push_back(clip);
    next.model.nextClipId = 2;
    next.playhead = 1.0;
    next.show();
    next.activateWindow();
    // Qt delivers window shortcuts only to the active window, so the key presses must wait for
    // activation.
    QVERIFY(QTest::qWaitForWindowActive(&next));
    QTest::keyClick(&next, Qt::Key_B);
    QCOMPARE(next.model.clips.size(), std::size_t(2));
    QTest::keyClick(&next, Qt::Key_S); // the old key does nothing now
    QCOMPARE(next.undoStack->count(), 1);
}

void tst_Shortcuts::conflictKeepsDialogOpenAndStoresNothing()
{
    MainWindow window;
    ShortcutDialog dialog(&window.actions, &window);
    dialog.show();
    // Ctrl+X is Cut's default, so Copy and Cut now hold the same key.
    setCell(dialog, QStringLiteral("Copy"), QKeySequence(QStringLiteral("Ctrl+X")).toString(QKeySequence::NativeText));
    // A second edit that clashes with nothing. It must be held back too, because one conflict
    // stops the whole table from being applied.
    setCell(dialog, QStringLiteral("Flip H"), QStringLiteral("H"));

    DialogScript dialogs;
    // The answer has to be in place before OK is pressed, since the warning is asked for inside
    // `onOkClicked()`.
    dialogs.answerButton(QMessageBox::Ok);
    dialog.onOkClicked();
    QCOMPARE(dialogs.asked.size(), std::size_t(1));
    const Dialogs::Request &warning = dialogs.asked.front();
    QCOMPARE(warning.kind, Dialogs::Kind::Warning);
    QCOMPARE(warning.title, QStringLiteral("Shortcut Conflict"));
    QCOMPARE(warning.text,
             QStringLiteral("The shortcut '%1' is assigned to both 'Copy' and 'Cut'.\n\nPlease resolve this conflict.")
                 .arg(QKeySequence(QStringLiteral("Ctrl+X")).toString(QKeySequence::NativeText)));
    QCOMPARE(warning.buttons, QMessageBox::Ok);
    QCOMPARE(warning.parent, &dialog);

    QVERIFY(dialog.isVisible());
    // A dialog's result starts as Rejected, so this alone proves little; with the dialog still
    // visible it shows that OK neither accepted nor closed it.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Not a single key is written, neither the shortcuts without a conflict nor the snapping
    // preference.
    QVERIFY(KelvaneSettings().allKeys().isEmpty());
    QCOMPARE(window.actions.value(QStringLiteral("Flip H"))->shortcut(), QKeySequence());
    // The edits stay in the table for the user to resolve.
    QCOMPARE(dialog.table->item(rowOf(dialog, QStringLiteral("Flip H")), 1)->text(), QStringLiteral("H"));
}

void tst_Shortcuts::emptyShortcutsAreNoConflict()
{
    MainWindow window;
    DialogScript dialogs;
    // Copy now joins Flip H and Flip V, which are empty by default. Equal empty cells mean no key
    // and must not count as a clash.
    dialogs.respond(editAndClose([](ShortcutDialog &dialog) { setCell(dialog, QStringLiteral("Copy"), QString()); }));
    window.openShortcutDialog();
    QCOMPARE(dialogs.asked.size(), std::size_t(1)); // the dialog only, no warning
    QCOMPARE(window.actions.value(QStringLiteral("Copy"))->shortcut(), QKeySequence());
    QCOMPARE(storedShortcut(QStringLiteral("Copy")), QString());
    // The empty value has to be stored, not left out: a missing entry would bring the default key
    // back in the next window.
    QVERIFY(KelvaneSettings().contains(QStringLiteral("Shortcuts/Copy")));
}

void tst_Shortcuts::resetThenCancelChangesNothing()
{
    KelvaneSettings().setValue(QStringLiteral("Shortcuts/Undo"), QStringLiteral("Ctrl+U"));
    MainWindow window;
    QCOMPARE(window.actions.value(QStringLiteral("Undo"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+U")));
    DialogScript dialogs;
    // Reset fills the table only, and passing false then closes the dialog with `reject()`, so the
    // defaults are dropped with it.
    dialogs.respond(editAndClose([](ShortcutDialog &dialog) { dialog.onResetClicked(); }, false));
    window.openShortcutDialog();
    QCOMPARE(window.actions.value(QStringLiteral("Undo"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+U")));
    QCOMPARE(storedShortcut(QStringLiteral("Undo")), QStringLiteral("Ctrl+U"));
    // The full key list is compared, so this also catches a cancel that writes other shortcuts or
    // the snapping flag.
    QCOMPARE(KelvaneSettings().allKeys(), QStringList{QStringLiteral("Shortcuts/Undo")});
}

void tst_Shortcuts::resetThenOkStoresDefaults()
{
    KelvaneSettings().setValue(QStringLiteral("Shortcuts/Undo"), QStringLiteral("Ctrl+U"));
    // Undo has a default key and Auto-Scroll has none, so between them reset must both restore a
    // key and clear one.
    KelvaneSettings().setValue(QStringLiteral("Shortcuts/Auto-Scroll"), QStringLiteral("A"));
    MainWindow window;
    DialogScript dialogs;
    QString undoCellAfterReset;
    // The local is captured by reference, which works because the responder runs within
    // `openShortcutDialog()` below. The cell is read after the reset and before OK, while the
    // dialog still exists.
    dialogs.respond(editAndClose([&undoCellAfterReset](ShortcutDialog &dialog) {
        dialog.onResetClicked();
        undoCellAfterReset = dialog.table->item(rowOf(dialog, QStringLiteral("Undo")), 1)->text();
    }));
    window.openShortcutDialog();
    QCOMPARE(undoCellAfterReset, QKeySequence(QStringLiteral("Ctrl+Z")).toString(QKeySequence::NativeText));
    QCOMPARE(window.actions.value(QStringLiteral("Undo"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    QCOMPARE(storedShortcut(QStringLiteral("Undo")), QStringLiteral("Ctrl+Z"));
    // This shortcut was never stored before; OK writes the rows that nobody touched as well.
    QCOMPARE(storedShortcut(QStringLiteral("Ripple Toggle")), QStringLiteral("R"));
    QCOMPARE(storedShortcut(QStringLiteral("Auto-Scroll")), QString());
    QCOMPARE(window.actions.value(QStringLiteral("Auto-Scroll"))->shortcut(), QKeySequence());
}

void tst_Shortcuts::storedValuesForUnknownIdentifiersAreIgnored()
{
    KelvaneSettings().setValue(QStringLiteral("Shortcuts/Retired Command"), QStringLiteral("Ctrl+K"));
    MainWindow window;
    QCOMPARE(window.actions.size(), 34);
    QVERIFY(!window.actions.contains(QStringLiteral("Retired Command")));
    // `as_const` keeps the loop from detaching the shared Qt container. No action may pick up the
    // key left under the unknown name.
    for (QAction *action : std::as_const(window.actions))
        QVERIFY(action->shortcut() != QKeySequence(QStringLiteral("Ctrl+K")));
    QCOMPARE(window.actions.value(QStringLiteral("Copy"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
}

void tst_Shortcuts::storedEmptyStringRemovesShortcut()
{
    // A stored empty string is a choice of no key, unlike a missing entry, which leaves the action
    // its default.
    KelvaneSettings().setValue(QStringLiteral("Shortcuts/Delete"), QString());
    MainWindow window;
    QCOMPARE(window.actions.value(QStringLiteral("Delete"))->shortcut(), QKeySequence());
    QCOMPARE(window.actions.value(QStringLiteral("Ripple Delete"))->shortcut(),
             QKeySequence(QStringLiteral("Shift+Del")));
}

void tst_Shortcuts::snapPreference_data()
{
    // False makes the test write false before it builds the window; true makes it write nothing,
    // so that row checks the default.
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("checkedAtStart");
    QTest::newRow("nothing stored: snapping on") << true << true;
    QTest::newRow("stored false: snapping off") << false << false;
}

void tst_Shortcuts::snapPreference()
{
    QFETCH(bool, stored);
    QFETCH(bool, checkedAtStart);
    if (!stored)
        KelvaneSettings().setValue(QStringLiteral("Settings/SnapByDefault"), false);
    MainWindow window;
    QCOMPARE(window.snapButton->isChecked(), checkedAtStart);

    // Flipping the box in the dialog and pressing OK stores the new value and
    // sets the snapping button to it.
    DialogScript dialogs;
    // Inverts whatever the box shows, so the first row goes from on to off and the second from off
    // to on.
    dialogs.respond(editAndClose([](ShortcutDialog &dialog) {
        dialog.snapCheckBox->setChecked(!dialog.snapCheckBox->isChecked());
    }));
    window.openShortcutDialog();
    QCOMPARE(KelvaneSettings().value(QStringLiteral("Settings/SnapByDefault")).toBool(), !checkedAtStart);
    QCOMPARE(window.snapButton->isChecked(), !checkedAtStart);
}

void tst_Shortcuts::snapPreferenceCancelKeepsFlags()
{
    MainWindow window;
    DialogScript dialogs;
    dialogs.respond(editAndClose([](ShortcutDialog &dialog) { dialog.snapCheckBox->setChecked(false); }, false));
    window.openShortcutDialog();
    // Checks for the key itself, as reading a missing value as a bool would give false, the very
    // value that was cancelled.
    QVERIFY(!KelvaneSettings().contains(QStringLiteral("Settings/SnapByDefault")));
    QVERIFY(window.snapButton->isChecked());
}

void tst_Shortcuts::keyRecorderEditsShortcutCell()
{
    MainWindow window;
    ShortcutDialog dialog(&window.actions, &window);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Flip V starts without a key, so the text found at the end can only come from the recorder.
    const int row = rowOf(dialog, QStringLiteral("Flip V"));
    QTableWidgetItem *cell = dialog.table->item(row, 1);
    // The row may lie below the visible part of the table. Scrolling comes before the rectangles
    // are taken, because they are in viewport coordinates and the clicks must land inside the
    // viewport.
    dialog.table->scrollToItem(cell);
    // The identifier column opens no editor.
    const QPoint name = dialog.table->visualItemRect(dialog.table->item(row, 0)).center();
    QTest::mouseClick(dialog.table->viewport(), Qt::LeftButton, {}, name);
    QTest::mouseDClick(dialog.table->viewport(), Qt::LeftButton, {}, name);
    // Item views create their cell editors as children of the viewport, so finding none there
    // means that no editor opened.
    QVERIFY(!dialog.table->viewport()->findChild<QKeySequenceEdit *>());

    const QRect rect = dialog.table->visualItemRect(cell);
    QTest::mouseClick(dialog.table->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(dialog.table->viewport(), Qt::LeftButton, {}, rect.center());
    auto *recorder = dialog.table->viewport()->findChild<QKeySequenceEdit *>();
    // Ends the test here if no editor opened, before the pointer is used.
    QVERIFY(recorder);
    QCOMPARE(recorder->geometry(), rect);
    // Sets the sequence while the editor stays open; nothing here commits it to the cell, which is
    // left to OK.
    recorder->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Alt+V")));

    // OK takes the open recorder's sequence.
    dialog.onOkClicked();
    QCOMPARE(cell->text(), QKeySequence(QStringLiteral("Ctrl+Alt+V")).toString(QKeySequence::NativeText));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(window.actions.value(QStringLiteral("Flip V"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+V")));
    QCOMPARE(storedShortcut(QStringLiteral("Flip V")), QStringLiteral("Ctrl+Alt+V"));

}

QTEST_MAIN(tst_Shortcuts)
#include "tst_Shortcuts.moc"
