// Saved window layouts: save, load, reset to the layout the constructor
// built; nothing restored by itself.

#include "app/shell/KelvaneSettings.h"
#include "app/MainWindow.h"
#include "tests/app/WindowTestSupport.h"

#include <QAction>
#include <QDockWidget>
#include <QTest>

namespace {

// Drives the workspace actions of a real MainWindow and compares the resulting dock and window
// state. Each test moves the window away from its default, triggers an action, and reads the
// result back through a small snapshot or Qt's own saved state. The tests share one settings
// store, cleared before each of them, so whatever a load finds was saved within the same test.
struct Layout
{
    Qt::DockWidgetArea scopesArea;
    bool timelineHidden;
    bool mediaBinFloating;
    QSize size;
};

Layout layoutOf(MainWindow &window)
{
    // isHidden() rather than !isVisible(): the docks of a window that was never shown are all
    // invisible, and the start test checks such a window.
    return {window.dockWidgetArea(window.colorScopesDock), window.timelineDock->isHidden(),
            window.mediaBinDock->isFloating(), window.size()};
}

// Scopes on the left, the timeline closed, the media bin floating, a smaller window.
void rearrange(MainWindow &window, QSize size)
{
    window.addDockWidget(Qt::LeftDockWidgetArea, window.colorScopesDock);
    window.timelineDock->hide();
    window.mediaBinDock->setFloating(true);
    window.resize(size);
    // Lets the pending layout and resize events run, so that a caller saves or compares the
    // settled arrangement.
    QCoreApplication::processEvents();
}

void verifyDefault(MainWindow &window)
{
    const Layout layout = layoutOf(window);
    QCOMPARE(layout.scopesArea, Qt::RightDockWidgetArea);
    QVERIFY(!layout.timelineHidden);
    QVERIFY(!layout.mediaBinFloating);
    QCOMPARE(layout.size, QSize(1400, 900));
}

void trigger(QAction *action)
{
    action->trigger();
    QCoreApplication::processEvents();
}

} // namespace

class tst_Workspace : public QObject
{
    Q_OBJECT

private slots:
    void init() { WindowTestSupport::IsolatedSettings::clear(); }

    void entriesOfWindowMenu();
    void loadBeforeAnySaveChangesNothing();
    void saveChangeResetLoad();
    void savedLayoutIsNotRestoredAtStart();

private:
    WindowTestSupport::IsolatedSettings settings;
};

void tst_Workspace::entriesOfWindowMenu()
{
    MainWindow window;
    QCOMPARE(window.saveWorkspaceAction->text(), QStringLiteral("Save Workspace"));
    QCOMPARE(window.loadWorkspaceAction->text(), QStringLiteral("Load Workspace"));
    QCOMPARE(window.resetWorkspaceAction->text(), QStringLiteral("Reset to Default Workspace"));
    QVERIFY(!window.actions.values().contains(window.saveWorkspaceAction));
}

void tst_Workspace::loadBeforeAnySaveChangesNothing()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    rearrange(window, QSize(1100, 800));
    // The state covers docks and toolbars but not the window's size, which is therefore compared
    // separately.
    const QByteArray before = window.saveState(0);
    const QSize size = window.size();
    trigger(window.loadWorkspaceAction);
    QCOMPARE(window.saveState(0), before);
    QCOMPARE(window.size(), size);
    // Neither starting the window nor a load that finds nothing may write a key.
    QVERIFY(KelvaneSettings().allKeys().isEmpty());
}

void tst_Workspace::saveChangeResetLoad()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    rearrange(window, QSize(1100, 800));
    trigger(window.saveWorkspaceAction);
    QVERIFY(KelvaneSettings().contains(QStringLiteral("Workspace/State")));
    QVERIFY(KelvaneSettings().contains(QStringLiteral("Workspace/Geometry")));

    // Reset returns to what the constructor built and leaves the store alone.
    trigger(window.resetWorkspaceAction);
    verifyDefault(window);
    QVERIFY(KelvaneSettings().contains(QStringLiteral("Workspace/State")));

    // The window is back at the default here, so the three values checked next can only come from
    // the store.
    trigger(window.loadWorkspaceAction);
    const Layout loaded = layoutOf(window);
    QCOMPARE(loaded.scopesArea, Qt::LeftDockWidgetArea);
    QVERIFY(loaded.timelineHidden);
    QVERIFY(loaded.mediaBinFloating);
    // Retried, because the window system may apply a new size to a shown window later.
    QTRY_COMPARE(window.size(), QSize(1100, 800));
}

void tst_Workspace::savedLayoutIsNotRestoredAtStart()
{
    {
        // The inner scope destroys this window before the next is built, leaving the store as
        // their link.
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        rearrange(window, QSize(1100, 800));
        trigger(window.saveWorkspaceAction);
    }
    MainWindow next;
    // Checked without show(), so this is the constructor's result alone, with a differing layout
    // in the store.
    verifyDefault(next);
}

QTEST_MAIN(tst_Workspace)
#include "tst_Workspace.moc"
