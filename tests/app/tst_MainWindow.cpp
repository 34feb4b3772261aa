// The main window as built: title, size, docks, menus, actions with their
// default shortcuts, the toolbar, the window's own keys and closing.

#include "app/shell/CrashHandler.h"
#include "app/MainWindow.h"
#include "engine/decoding/VideoDecoder.h"
#include "preview/VideoWidget.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/FixtureMedia.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDockWidget>
#include <QFile>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QUndoStack>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>


// Checks a real main window from construction to destruction. The test slots build their own
// window and read its members directly, so a field that is renamed or made private in the window
// breaks the test here. Slots with a "_data" twin run once for each row the twin adds. Tests that
// need layout, focus or painting first show the window and wait for it, because the results come
// only once events have run. The closing tests put a DialogScript in place before they close the
// window: it hands out queued answers in order and records each question asked.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each data row, so a value one
    // test stores, such as the language code "xx", is gone when the next window is built.
    void init() { WindowTestSupport::IsolatedSettings::clear(); }

    void freshWindow();
    void docks_data();
    void docks();
    void leftDocksAreOneTabGroupWithMediaBinRaised();
    void actions_data();
    void actions();
    void menus_data();
    void menus();
    void languageMenuTicksStoredLanguage();
    void exportButtonAtRightEndOfToolbar();
    void styledObjectNames();
    void shortcutOnlyActionWorksThroughWindow();
    void escapeLeavesCanvasEditAndRepaints();
    void escapeOutsideCanvasEditIsConsumed();
    void closeAsksAboutUnsavedChanges_data();
    void closeAsksAboutUnsavedChanges();
    void closeWithSaveWritesProject();
    void closeWithoutChangesAsksNothing();
    void teardownJoinsEveryDecoder();

private:
    // Lives as long as the test object itself, so it is constructed before the first slot runs and
    // destroyed after the last.
    WindowTestSupport::IsolatedSettings settings;
};

void tst_MainWindow::freshWindow()
{
    MainWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane - Untitled Project"));
    QCOMPARE(window.size(), QSize(1400, 900));
    QCOMPARE(window.model.videoTracks.size(), std::size_t(1));
    QCOMPARE(window.model.audioTracks.size(), std::size_t(1));
    QCOMPARE(window.model.settings.width, 1920);
    QCOMPARE(window.model.settings.height, 1080);
    QCOMPARE(window.model.settings.fps, 30.0);
    QVERIFY(window.model.clips.empty());
    QCOMPARE(window.frameCache.capacity(), std::size_t(300));
    QVERIFY(!window.isVisible()); // the program entry shows it
    // The state bytes contain the version number passed to saveState, so this comparison holds
    // only while defaultState is saved with the same version, 0.
    QCOMPARE(window.defaultState, window.saveState(0));
}

void tst_MainWindow::docks_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<int>("area");
    // The area column is declared as int, and Qt Test insists that streamed values have the
    // column's exact type. This is why the enum values are converted here and in the last two
    // rows.
    const int left = Qt::LeftDockWidgetArea;
    QTest::newRow("media bin") << "Media Bin" << "MediaBinDock" << left;
    QTest::newRow("effects library") << "Effects Library" << "EffectsLibraryDock" << left;
    QTest::newRow("presets") << "Titles and Presets" << "PresetsLibraryDock" << left;
    QTest::newRow("effect controls") << "Effect Controls" << "EffectControlsDock" << left;
    QTest::newRow("audio tools") << "Audio Tools" << "AudioToolsDock" << left;
    QTest::newRow("color scopes") << "Color Scopes" << "ColorScopesDock" << int(Qt::RightDockWidgetArea);
    QTest::newRow("timeline") << "Timeline" << "TimelineDock" << int(Qt::BottomDockWidgetArea);
}

void tst_MainWindow::docks()
{
    QFETCH(QString, title);
    QFETCH(QString, objectName);
    QFETCH(int, area);
    MainWindow window;
    // Qt also uses the object name to find a dock again when it restores a saved window state, so
    // renaming one would make stored workspaces lose that dock's place.
    auto *dock = window.findChild<QDockWidget *>(objectName);
    QVERIFY(dock);
    QCOMPARE(dock->windowTitle(), title);
    QCOMPARE(int(window.dockWidgetArea(dock)), area);
    QCOMPARE(dock->allowedAreas(), Qt::AllDockWidgetAreas);
    QVERIFY(dock->widget());
    // The menu must hold the dock's own toggle action, not a copy. Qt keeps that action's tick in
    // step with the dock and takes its text from the dock's title.
    QVERIFY(window.windowMenu->actions().contains(dock->toggleViewAction()));
    QCOMPARE(dock->toggleViewAction()->text(), title);
    // The bottom dock spans the whole width.
    QCOMPARE(window.corner(Qt::BottomLeftCorner), Qt::BottomDockWidgetArea);
    QCOMPARE(window.corner(Qt::BottomRightCorner), Qt::BottomDockWidgetArea);
}

void tst_MainWindow::leftDocksAreOneTabGroupWithMediaBinRaised()
{
    MainWindow window;
    window.show();
    // A hidden widget has an empty visible region, so the checks on which dock is raised mean
    // something only after the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // tabifiedDockWidgets leaves out the dock it is asked about: a group of five tabs gives a list
    // of four.
    const QList<QDockWidget *> group = window.tabifiedDockWidgets(window.mediaBinDock);
    QCOMPARE(group.size(), 4);
    for (QDockWidget *dock : {window.effectControlsDock, window.effectsLibraryDock, window.presetsLibraryDock,
                              window.audioToolsDock})
        QVERIFY(group.contains(dock));
    // Of docks tabbed together only the raised one shows. The media bin therefore has something
    // visible, while a dock behind it has an empty region.
    QVERIFY(!window.mediaBinDock->visibleRegion().isEmpty());
    QVERIFY(window.effectControlsDock->visibleRegion().isEmpty());

    // The tabs run in the order the docks were added, above the panels.
    QTabBar *tabs = nullptr;
    // The main window creates the tab bar for docks itself and offers no accessor for it, so the
    // bar is recognised by its five tabs: the media bin and the four docks checked above.
    for (QTabBar *bar : window.findChildren<QTabBar *>()) {
        if (bar->count() == 5)
            tabs = bar;
    }
    QVERIFY(tabs);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Media Bin"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Effect Controls"));
    QCOMPARE(tabs->tabText(4), QStringLiteral("Audio Tools"));
    // Dock tabs sit below the panels by default, so this fails if the window stops asking for them
    // on top.
    QCOMPARE(tabs->shape(), QTabBar::RoundedNorth);
}

void tst_MainWindow::actions_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("shortcut"); // portable text
    QTest::addColumn<QString>("menu");     // title of the menu that shows it; empty: none
    // The identifier also serves as the row's name, so a failure names the action. An empty
    // shortcut parses to an empty key sequence, which is what an action without a key reports.
    auto row = [](const char *identifier, const char *shortcut, const char *menu) {
        QTest::newRow(identifier) << QString::fromUtf8(identifier) << QString::fromUtf8(shortcut)
                                  << QString::fromUtf8(menu);
    };
    row("New Project", "Ctrl+N", "File");
    row("Open Project", "Ctrl+O", "File");
    row("Save Project", "Ctrl+S", "File");
    row("Save Project As", "Ctrl+Shift+S", "File");
    row("Project Settings", "", "File");
    row("Import Media", "Ctrl+I", "File");
    row("Export Video", "Ctrl+E", "File");
    row("Undo", "Ctrl+Z", "Edit");
    row("Redo", "Ctrl+Shift+Z", "Edit");
    row("Cut", "Ctrl+X", "Edit");
    row("Copy", "Ctrl+C", "Edit");
    row("Paste", "Ctrl+V", "Edit");
    row("Delete", "Del", "Edit");
    row("Ripple Delete", "Shift+Del", "Edit");
    row("Split Clip", "S", "Edit");
    row("Select All", "Ctrl+A", "Edit");
    row("Deselect All", "Ctrl+D", "Edit");
    row("Link/Unlink Audio/Video", "U", "Edit");
    row("Add Text", "Ctrl+T", "File");
    row("Paste Lyrics", "Ctrl+Shift+T", "File");
    row("Export Texts as SRT...", "", "File");
    row("Import Translated SRT...", "", "File");
    row("Toggle Manual Track", "Shift+T", "");
    row("Play/Pause", "Space", "Playback");
    row("Next Frame", "", "Playback");
    row("Prev Frame", "", "Playback");
    row("Next Keyframe", "Alt+Right", "Playback");
    row("Prev Keyframe", "Alt+Left", "Playback");
    row("Ripple Toggle", "R", "");
    row("Auto-Scroll", "", "");
    row("Flip H", "", "");
    row("Flip V", "", "");
    row("Reverse Clip", "J", "");
    row("Keyboard Shortcuts...", "", "Edit");
}

void tst_MainWindow::actions()
{
    QFETCH(QString, identifier);
    QFETCH(QString, shortcut);
    QFETCH(QString, menu);
    MainWindow window;
    // The count equals the number of rows in actions_data, so an action added without a row fails
    // here. This member named actions hides QWidget::actions(), which is why the check further
    // down spells out the base class.
    QCOMPARE(window.actions.size(), 34);
    // A lookup with an unknown identifier gives a null pointer, so the pointer is verified before
    // it is used.
    QAction *action = window.actions.value(identifier);
    QVERIFY(action);
    // Portable text spells keys the same way on every platform, whereas native text differs, for
    // example on macOS.
    const QKeySequence expected(shortcut, QKeySequence::PortableText);
    QCOMPARE(action->shortcut(), expected);
    // The settings were cleared before this window was built, so no stored key can differ from the
    // default: the active shortcut and the recorded default must both match the row.
    QCOMPARE(action->property("defaultShortcut").value<QKeySequence>(), expected);
    // Every action works from anywhere in the window, in a menu or not.
    QVERIFY(window.QWidget::actions().contains(action));

    // Collects every menu that holds the action, so the comparison fails when the action is
    // missing from its menu and also when it appears in a second one.
    QStringList menusShowingIt;
    for (QMenu *m : {window.fileMenu, window.editMenu, window.playbackMenu, window.windowMenu, window.languageMenu}) {
        if (m->actions().contains(action))
            menusShowingIt << m->title();
    }
    QCOMPARE(menusShowingIt, menu.isEmpty() ? QStringList() : QStringList{menu});

    // The two toggles are the only checkable actions and both start switched on. Their texts
    // differ from their identifiers, so the identifier is a lookup key and not always the label.
    if (identifier == QLatin1String("Ripple Toggle")) {
        QVERIFY(action->isCheckable() && action->isChecked());
        QCOMPARE(action->text(), QStringLiteral("Ripple: ON"));
    } else if (identifier == QLatin1String("Auto-Scroll")) {
        QVERIFY(action->isCheckable() && action->isChecked());
        QCOMPARE(action->text(), QStringLiteral("Auto-Scroll Timeline"));
    } else {
        QVERIFY(!action->isCheckable());
        QCOMPARE(action->text(), identifier);
    }
}

void tst_MainWindow::menus_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("entries"); // texts; "---" for a separator
    // "Exit" appears here but has no row in actions_data: it is held in exitAction and not in the
    // window's map of actions.
    QTest::newRow("File") << "File"
                          << QStringList{"New Project", "Open Project", "Save Project", "Save Project As",
                                         "Project Settings", "---", "Import Media", "Add Text", "Paste Lyrics",
                                         "---", "Export Texts as SRT...", "Import Translated SRT...", "---",
                                         "Export Video", "---", "Exit"};
    QTest::newRow("Edit") << "Edit"
                          << QStringList{"Undo", "Redo", "---", "Cut", "Copy", "Paste", "Delete", "Ripple Delete",
                                         "Split Clip", "---", "Link/Unlink Audio/Video", "---", "Select All",
                                         "Deselect All", "---", "Keyboard Shortcuts..."};
    QTest::newRow("Playback") << "Playback"
                              << QStringList{"Play/Pause", "Next Frame", "Prev Frame", "---", "Next Keyframe",
                                             "Prev Keyframe"};
    // The first seven entries are the docks' toggle actions, so their texts must equal the titles
    // listed in docks_data.
    QTest::newRow("Window") << "Window"
                            << QStringList{"Media Bin", "Effects Library", "Titles and Presets", "Effect Controls",
                                           "Audio Tools", "Color Scopes", "Timeline", "---", "Save Workspace",
                                           "Load Workspace", "Reset to Default Workspace"};
}

void tst_MainWindow::menus()
{
    QFETCH(QString, title);
    QFETCH(QStringList, entries);
    MainWindow window;
    QStringList titles;
    for (QAction *a : window.menuBar()->actions())
        titles << a->text();
    // The extra parentheses keep the commas inside the braces from being read as separators
    // between macro arguments.
    QCOMPARE(titles, (QStringList{"File", "Edit", "Playback", "Window", "Language"}));

    QMenu *menu = nullptr;
    for (QAction *a : window.menuBar()->actions()) {
        if (a->text() == title)
            menu = a->menu();
    }
    QVERIFY(menu);
    QStringList shown;
    // Order and separators count: the whole list is compared, so an entry moved to another group
    // fails as surely as a missing one.
    for (QAction *a : menu->actions())
        shown << (a->isSeparator() ? QStringLiteral("---") : a->text());
    QCOMPARE(shown, entries);
}

void tst_MainWindow::languageMenuTicksStoredLanguage()
{
    // Stored before the window is constructed, so that the language menu is built with this value
    // already in the settings.
    KelvaneSettings().setValue(QStringLiteral("Settings/Language"), QStringLiteral("xx"));
    MainWindow window;
    // No entry names the stored code "xx": none is ticked, none is exclusive.
    for (QAction *entry : window.languageMenu->actions()) {
        QVERIFY(entry->isCheckable());
        QVERIFY(!entry->isChecked());
        QVERIFY(!entry->actionGroup());
    }
}

void tst_MainWindow::exportButtonAtRightEndOfToolbar()
{
    MainWindow window;
    auto *toolBar = window.findChild<QToolBar *>(QStringLiteral("MainToolBar"));
    QVERIFY(toolBar);
    QCOMPARE(toolBar->windowTitle(), QStringLiteral("Main Toolbar"));
    QVERIFY(!toolBar->isMovable());
    QCOMPARE(window.toolBarArea(toolBar), Qt::TopToolBarArea);
    QCOMPARE(window.exportButton->text(), QStringLiteral("Export Video"));
    QVERIFY(window.exportButton->styleSheet().contains(QStringLiteral("background-color: #2a82da;")));

    const QList<QAction *> items = toolBar->actions();
    QCOMPARE(items.size(), 2);
    // Widgets added to a toolbar are wrapped in actions, and widgetForAction leads back to the
    // widget. The expanding spacer comes first and takes up the spare width, which pushes the
    // button to the right end.
    QWidget *spacer = toolBar->widgetForAction(items.at(0));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(toolBar->widgetForAction(items.at(1)), window.exportButton);

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect button = window.exportButton->geometry();
    // The geometry is relative to the toolbar and is valid only after the layout has run, hence
    // the wait above. In a toolbar 1400 pixels wide, the button's right edge must lie beyond 1250.
    QVERIFY(button.right() > toolBar->width() - 150);
}

void tst_MainWindow::styledObjectNames()
{
    MainWindow window;
    // The name is passed as the failure message too, since a bare check in a loop would not tell
    // which widget was missing.
    for (const char *name : {"bottomPanel", "transportBar", "timeLabel", "previewHeader", "playButton"})
        QVERIFY2(window.findChild<QWidget *>(QString::fromUtf8(name)), name);
    auto *header = window.findChild<QLabel *>(QStringLiteral("previewHeader"));
    QCOMPARE(header->text(), QStringLiteral("Preview Monitor"));
    QCOMPARE(header->parentWidget(), window.centralWidget());
    QCOMPARE(window.videoWidget->parentWidget(), window.centralWidget());
    // The transport bar belongs to the timeline dock and not to the preview, so it moves, floats
    // and hides with that dock.
    QCOMPARE(window.transportBar->parentWidget(), window.timelineDock->widget());
}

// "Reverse Clip" is in no menu, so its key can work only because the action was added to the
// window itself.
void tst_MainWindow::shortcutOnlyActionWorksThroughWindow()
{
    MainWindow window;
    Clip clip;
    clip.id = 1;
    clip.duration = 3.0;
    clip.sourceIn = 2.0;
    // The clip must be selected, as the action is triggered by a bare key and has no other way
    // here to be told which clip to reverse.
    clip.selected = true;
    window.model.clips.push_back(clip);
    window.show();
    window.activateWindow();
    // Qt delivers window shortcuts only in the active window; being exposed is not enough for the
    // key press below.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QTest::keyClick(&window, Qt::Key_J);
    QCOMPARE(window.undoStack->count(), 1);
    QCOMPARE(window.undoStack->text(0), QStringLiteral("Reverse Clip"));
    QCOMPARE(window.model.clips[0].speed, -1.0);
}

void tst_MainWindow::escapeLeavesCanvasEditAndRepaints()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window is declared before this counter and so is destroyed after it. The painter kept by
    // the video widget shares ownership, so a paint during teardown still finds a live counter.
    auto paints = std::make_shared<int>(0);
    window.videoWidget->setOverlayPainter([paints](QPainter &) { ++*paints; });
    window.videoWidget->update();
    // update() only schedules a paint, so the event loop has to run before the count can rise.
    QTRY_VERIFY(*paints > 0);
    QTest::qWait(100); // whatever was still pending has painted
    *paints = 0;

    window.canvasEditMode = true;
    // The model holds no clip with id 4, so leaving the edit mode must also work when the edited
    // clip cannot be found.
    window.canvasEditClipId = 4;
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!window.canvasEditMode);
    // The key press is handled at once but the repaint comes later through the event loop, hence
    // the retrying check. The count was reset above, so this paint comes after that point.
    QTRY_VERIFY(*paints > 0);
}

void tst_MainWindow::escapeOutsideCanvasEditIsConsumed()
{
    MainWindow window;
    window.playhead = 1.5;
    // The event is built by hand because QTest::keyClick does not hand back its event, and the
    // accepted flag is what this test reads.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    press.setAccepted(true);
    QApplication::sendEvent(&window, &press);
    QVERIFY(press.isAccepted());
    QVERIFY(!window.canvasEditMode);
    QCOMPARE(window.playhead, 1.5);

    // Any other key goes on to the base handler, which passes it up.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_F7, Qt::NoModifier);
    // Starts as accepted, so that a false flag afterwards can only have been set while the event
    // was handled. QWidget's own key handler ignores keys it has no use for.
    other.setAccepted(true);
    QApplication::sendEvent(&window, &other);
    QVERIFY(!other.isAccepted());
}

// Covers the answers that need no file. The answer Save leads on to a file chooser and is tested
// in closeWithSaveWritesProject.
void tst_MainWindow::closeAsksAboutUnsavedChanges_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("viaExit");
    QTest::addColumn<bool>("closes");
    QTest::newRow("cancel keeps the window") << int(QMessageBox::Cancel) << false << false;
    QTest::newRow("escape keeps the window") << int(QMessageBox::NoButton) << false << false;
    QTest::newRow("discard closes") << int(QMessageBox::Discard) << false << true;
    QTest::newRow("Exit, cancel keeps the window") << int(QMessageBox::Cancel) << true << false;
    QTest::newRow("Exit, discard closes") << int(QMessageBox::Discard) << true << true;
}

void tst_MainWindow::closeAsksAboutUnsavedChanges()
{
    QFETCH(int, answer);
    QFETCH(bool, viaExit);
    QFETCH(bool, closes);
    // The handler belongs to the whole process and must be in place before the close, or the
    // signal checks at the end could not tell an agreed close from a refused one.
    installCrashHandler();
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Clip clip;
    clip.id = 1;
    clip.duration = 2.0;
    window.model.clips.push_back(clip); // an untitled project with a clip is unsaved

    DialogScript dialogs;
    dialogs.answerButton(QMessageBox::StandardButton(answer));
    // Triggering an action returns nothing, so on this path the outcome shows only in the window's
    // visibility, checked next for both paths.
    if (viaExit)
        window.exitAction->trigger();
    else
        QCOMPARE(window.close(), closes);
    QCOMPARE(window.isVisible(), !closes);
    // Exactly one question: Exit must not ask once itself and then again through the close it
    // causes.
    QCOMPARE(dialogs.asked.size(), std::size_t(1));
    const Dialogs::Request &asked = dialogs.asked.front();
    QCOMPARE(asked.kind, Dialogs::Kind::Question);
    QCOMPARE(asked.title, QStringLiteral("Unsaved Changes"));
    QCOMPARE(asked.text,
             QStringLiteral("You have unsaved changes. Do you want to save your project before continuing?"));
    QCOMPARE(asked.buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    QCOMPARE(asked.defaultButton, QMessageBox::NoButton);

    // The crash handlers go only with an agreed close.
    struct sigaction current = {};
    // With a null new action, sigaction changes nothing and only reports the handler now
    // installed.
    sigaction(SIGSEGV, nullptr, &current);
    QCOMPARE(current.sa_handler == &crashSignalHandler, !closes);
    QCOMPARE(current.sa_handler == SIG_DFL, closes);
    // Where the close was refused the handler is still installed, and it would otherwise stay in
    // place for the following rows and tests.
    uninstallCrashHandler();
}

void tst_MainWindow::closeWithSaveWritesProject()
{
    QTemporaryDir folder;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Only a record is needed to make the project unsaved; the path is not expected to exist.
    window.model.addMedia(QStringLiteral("/media/a.mp4"), 4.0);

    // Save, then cancel the file chooser: the close does not go on.
    DialogScript dialogs;
    dialogs.answerButton(QMessageBox::Save);
    // Answers are used in the order they were queued: Save for the question, then an empty answer
    // for the file chooser, which counts as cancelling it.
    dialogs.respond([](const Dialogs::Request &) { return Dialogs::Answer(); });
    // A save that did not happen must stop the close, or the user would lose the work they had
    // just asked to keep.
    QVERIFY(!window.close());
    QCOMPARE(dialogs.asked.size(), std::size_t(2));
    QCOMPARE(dialogs.asked[1].kind, Dialogs::Kind::SaveFile);
    QCOMPARE(dialogs.asked[1].title, QStringLiteral("Save Project As"));
    QCOMPARE(dialogs.asked[1].filter, QStringLiteral("Kelvane Project (*.kvproj)"));

    // Save into a file named without the extension: written, then closed.
    dialogs.answerButton(QMessageBox::Save);
    // The name given is "cut" while the file read back below is "cut.kvproj", so saving has to
    // append the extension itself.
    dialogs.answerFile(folder.filePath(QStringLiteral("cut")));
    QVERIFY(window.close());
    QFile file(folder.filePath(QStringLiteral("cut.kvproj")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    TimelineModel back;
    // Loading into a fresh model shows that the file is a complete project and not merely present
    // on disk.
    QVERIFY(back.fromJson(QJsonDocument::fromJson(file.readAll()).object()));
    QCOMPARE(back.media.size(), std::size_t(1));
    QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane - cut.kvproj"));
}

void tst_MainWindow::closeWithoutChangesAsksNothing()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Stands in for the user although no answer is queued, so that an unwanted question would be
    // recorded in asked and fail the check below.
    DialogScript dialogs;
    QVERIFY(window.close());
    QVERIFY(dialogs.asked.empty());
}

void tst_MainWindow::teardownJoinsEveryDecoder()
{
    // A decoder in use and one parked in the pool, both with running decode
    // threads: the window's teardown stops and joins them before its members
    // go, so nothing outlives it (a running std::thread would terminate).
    auto window = std::make_unique<MainWindow>();
    DecoderSource first;
    first.mediaId = 1;
    first.path = FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4"));
    first.duration = 4.0;
    // Copies the duration as well; only the id and the path differ, which makes the two sources
    // separate media.
    DecoderSource second = first;
    second.mediaId = 2;
    second.path = FixtureMedia::path(QStringLiteral("long_gop_h264.mp4"));
    const auto exists = [](int) { return true; };
    // Updated until served: a file may take longer to open than an update waits.
    const auto serve = [&](const DecoderSet::Request &request) {
        const QDeadlineTimer deadline(30000);
        for (;;) {
            // Each update names a single clip. Once clip 2 alone is requested, clip 1 is no longer
            // wanted, and its decoder is parked instead of staying active.
            window->decoders.update({request}, exists, {});
            // Ends either when the decoder is there, giving true, or after 30 seconds, giving
            // false, so a file that never opens fails the test instead of hanging it.
            if (window->decoders.decoder(request.clipId) || deadline.hasExpired())
                return window->decoders.decoder(request.clipId) != nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    QVERIFY(serve({1, first, {}}));
    // Playing makes sure the first decoder is busy when it is parked, not merely open.
    window->decoders.decoder(1)->play();
    QVERIFY(serve({2, second, {}})); // the first one parked
    QCOMPARE(window->decoders.activeCount(), size_t(1));
    QCOMPARE(window->decoders.parkedCount(), size_t(1));
    // Destroys the window inside the test, while one decoder is active and one parked, so that a
    // thread left unjoined ends the program here and not in some later test.
    window.reset();
}

QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
