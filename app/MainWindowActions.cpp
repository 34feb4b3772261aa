// The main window's actions, menus, main toolbar and configurable shortcuts.

#include "app/MainWindow.h"

#include "app/shell/DialogSeam.h"
#include "app/shell/KelvaneSettings.h"
#include "app/shell/Localization.h"
#include "app/dialogs/ShortcutDialog.h"
#include "inspector/ButtonLook.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

namespace {

// An entry of a menu: an action identifier, or an empty string for a separator.
void fillMenu(QMenu *menu, const QMap<QString, QAction *> &actions, const QStringList &entries)
{
    for (const QString &entry : entries) {
        if (entry.isEmpty())
            menu->addSeparator();
        else
            menu->addAction(actions.value(entry));
    }
}

} // namespace

// Builds one action, owned by the window, and files it under its untranslated identifier. The
// menus, the saved shortcuts and later lookups all go by that identifier, so the visible text can
// change freely.
QAction *MainWindow::createAction(const QString &identifier, const QString &text, const QKeySequence &defaultShortcut,
                                  Handler handler)
{
    auto *action = new QAction(text, this);
    // Keeps the built-in shortcut with the action, because loadShortcuts may later replace the
    // active one.
    action->setProperty("defaultShortcut", QVariant::fromValue(defaultShortcut));
    action->setShortcut(defaultShortcut);
    connect(action, &QAction::triggered, this, handler);
    // Identifiers must be unique: a repeat would replace the map entry while the earlier action
    // stayed attached to the window with its shortcut.
    actions[identifier] = action;
    // Attaching the action to the window lets its shortcut work without a menu entry. "Reverse
    // Clip", for example, is in none of the menus, yet J still triggers it.
    addAction(action);
    return action;
}

// Must run before setupMenus and loadShortcuts, since both read the actions map filled here.
void MainWindow::setupActions()
{
    struct Row
    {
        const char *identifier;
        const char *shortcut;
        Handler handler;
    };
    // The first column is both the lookup key and the source text for translation. Renaming an
    // entry means changing the menu lists too, and a shortcut saved under the old name is no
    // longer found. An empty second column gives an action with no default shortcut, which can
    // still receive one from the settings.
    const Row rows[] = {
        {"New Project", "Ctrl+N", &MainWindow::onNewProject},
        {"Open Project", "Ctrl+O", &MainWindow::loadProject},
        {"Save Project", "Ctrl+S", &MainWindow::saveProject},
        {"Save Project As", "Ctrl+Shift+S", &MainWindow::saveProjectAs},
        {"Project Settings", "", &MainWindow::onProjectSettings},
        {"Import Media", "Ctrl+I", &MainWindow::importMedia},
        {"Export Video", "Ctrl+E", &MainWindow::onExport},
        {"Undo", "Ctrl+Z", &MainWindow::onUndo},
        {"Redo", "Ctrl+Shift+Z", &MainWindow::onRedo},
        {"Cut", "Ctrl+X", &MainWindow::onCut},
        {"Copy", "Ctrl+C", &MainWindow::onCopy},
        {"Paste", "Ctrl+V", &MainWindow::onPaste},
        {"Delete", "Delete", &MainWindow::onDelete},
        {"Ripple Delete", "Shift+Delete", &MainWindow::onLiftDelete},
        {"Split Clip", "S", &MainWindow::onSplit},
        {"Select All", "Ctrl+A", &MainWindow::onSelectAll},
        {"Deselect All", "Ctrl+D", &MainWindow::onDeselectAll},
        {"Link/Unlink Audio/Video", "U", &MainWindow::onToggleLink},
        {"Add Text", "Ctrl+T", &MainWindow::onAddText},
        {"Paste Lyrics", "Ctrl+Shift+T", &MainWindow::onPasteLyrics},
        {"Export Texts as SRT...", "", &MainWindow::onExportSRT},
        {"Import Translated SRT...", "", &MainWindow::onImportSRT},
        {"Toggle Manual Track", "Shift+T", &MainWindow::toggleManualTrack},
        {"Play/Pause", "Space", &MainWindow::togglePlayPause},
        {"Next Frame", "", &MainWindow::nextFrame},
        {"Prev Frame", "", &MainWindow::prevFrame},
        {"Next Keyframe", "Alt+Right", &MainWindow::onNextKeyframe},
        {"Prev Keyframe", "Alt+Left", &MainWindow::onPrevKeyframe},
        {"Ripple Toggle", "R", &MainWindow::toggleRippleEdit},
        {"Auto-Scroll", "", &MainWindow::toggleAutoScroll},
        {"Flip H", "", &MainWindow::onFlipHorizontal},
        {"Flip V", "", &MainWindow::onFlipVertical},
        {"Reverse Clip", "J", &MainWindow::onReverseClip},
        {"Keyboard Shortcuts...", "", &MainWindow::openShortcutDialog},
    };
    for (const Row &row : rows) {
        const QString identifier = QString::fromUtf8(row.identifier);
        createAction(identifier, translateText(identifier),
                     QKeySequence(QString::fromUtf8(row.shortcut), QKeySequence::NativeText), row.handler);
    }

    QAction *ripple = actions.value(QStringLiteral("Ripple Toggle"));
    ripple->setCheckable(true);
    // setChecked emits toggled but not triggered, so setting the initial state does not run the
    // handler connected in createAction.
    ripple->setChecked(true);
    ripple->setText(QStringLiteral("Ripple: ON"));

    QAction *autoScroll = actions.value(QStringLiteral("Auto-Scroll"));
    // Only the label changes here; the action is still found under "Auto-Scroll".
    autoScroll->setText(translateText(QStringLiteral("Auto-Scroll Timeline")));
    autoScroll->setCheckable(true);
    autoScroll->setChecked(true);
}

void MainWindow::setupMenus()
{
    const auto tr = [](const char *text) { return translateText(QString::fromUtf8(text)); };

    fileMenu = menuBar()->addMenu(tr("File"));
    // Each name must match an identifier from setupActions exactly, because the lookup yields a
    // null action otherwise. The final empty string puts a separator between "Export Video" and
    // the exit entry added next.
    fillMenu(fileMenu, actions,
             {"New Project", "Open Project", "Save Project", "Save Project As", "Project Settings", "",
              "Import Media", "Add Text", "Paste Lyrics", "", "Export Texts as SRT...", "Import Translated SRT...",
              "", "Export Video", ""});
    // Created directly on the menu, so it is not in the actions map and loadShortcuts never
    // touches it.
    exitAction = fileMenu->addAction(tr("Exit"));
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    editMenu = menuBar()->addMenu(tr("Edit"));
    fillMenu(editMenu, actions,
             {"Undo", "Redo", "", "Cut", "Copy", "Paste", "Delete", "Ripple Delete", "Split Clip", "",
              "Link/Unlink Audio/Video", "", "Select All", "Deselect All", "", "Keyboard Shortcuts..."});

    playbackMenu = menuBar()->addMenu(tr("Playback"));
    fillMenu(playbackMenu, actions, {"Play/Pause", "Next Frame", "Prev Frame", "", "Next Keyframe", "Prev Keyframe"});

    windowMenu = menuBar()->addMenu(tr("Window"));
    for (const auto &[dock, title] : docksWithTitles()) {
        dock->setWindowTitle(tr(title));
        dock->toggleViewAction()->setText(tr(title));
        // The dock owns this action and keeps its check mark in step with whether the dock is
        // open.
        windowMenu->addAction(dock->toggleViewAction());
    }
    windowMenu->addSeparator();
    saveWorkspaceAction = windowMenu->addAction(tr("Save Workspace"));
    connect(saveWorkspaceAction, &QAction::triggered, this, &MainWindow::saveWorkspace);
    loadWorkspaceAction = windowMenu->addAction(tr("Load Workspace"));
    connect(loadWorkspaceAction, &QAction::triggered, this, &MainWindow::restoreWorkspace);
    resetWorkspaceAction = windowMenu->addAction(tr("Reset to Default Workspace"));
    connect(resetWorkspaceAction, &QAction::triggered, this, &MainWindow::resetWorkspace);

    languageMenu = menuBar()->addMenu(tr("Language"));
    const QString current = KelvaneSettings()
                                .value(QStringLiteral("Settings/Language"), QStringLiteral("en"))
                                .toString();
    // QMap iterates in key order, so the entries are sorted by language code rather than by
    // displayed name.
    const QMap<QString, QString> languages = availableLanguages();
    for (auto it = languages.cbegin(); it != languages.cend(); ++it) {
        QAction *entry = languageMenu->addAction(it.value());
        entry->setCheckable(true);
        entry->setChecked(it.key() == current);
        // The lambda outlives both the loop and the local map, so it captures its own copy of the
        // code.
        const QString code = it.key();
        connect(
            entry, &QAction::triggered, entry, [this, code, entry] { switchLanguage(this, code, entry); },
            Qt::DirectConnection);
    }

    QToolBar *toolBar = addToolBar(QStringLiteral("Main Toolbar"));
    // QMainWindow identifies toolbars by object name when saving and restoring its state, so this
    // name should stay stable and untranslated.
    toolBar->setObjectName(QStringLiteral("MainToolBar"));
    toolBar->setMovable(false);
    // The expanding empty widget takes up the free width and pushes the export button to the right
    // end.
    auto *spacer = new QWidget(toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar->addWidget(spacer);
    exportButton = new QPushButton(tr("Export Video"), toolBar);
    exportButton->setStyleSheet(pushButtonSheet(QStringLiteral(
        "background-color: #2a82da; color: white; font-weight: bold; border: 1px solid #1c63a6; padding: 4px 16px; "
        "border-radius: 4px; margin-right: 8px;")));
    // The button calls the handler itself and not through the "Export Video" action, so disabling
    // that action would not disable the button.
    connect(exportButton, &QPushButton::clicked, this, &MainWindow::onExport);
    toolBar->addWidget(exportButton);
}

void MainWindow::loadShortcuts()
{
    KelvaneSettings settings;
    settings.beginGroup(QStringLiteral("Shortcuts"));
    for (auto it = actions.cbegin(); it != actions.cend(); ++it) {
        // A missing key leaves the current shortcut alone, while a key saved as an empty string
        // clears it. With "K" stored for "Split Clip", K replaces S.
        if (settings.contains(it.key()))
            it.value()->setShortcut(
                QKeySequence(settings.value(it.key()).toString(), QKeySequence::PortableText));
    }
    settings.endGroup();
}

// Derives the new state from the button, not from the action, which has already flipped its own
// check mark when triggered arrives. If the button is checked, enabled is false and both end up
// unchecked.
void MainWindow::toggleAutoScroll()
{
    // The follow button holds the timeline's auto-scroll state; its toggled
    // handler passes the new value on to the timeline.
    const bool enabled = !followButton->isChecked();
    if (QAction *action = actions.value(QStringLiteral("Auto-Scroll")))
        action->setChecked(enabled);
    followButton->setChecked(enabled);
}

void MainWindow::openShortcutDialog()
{
    // The dialog works on the window's own map through a pointer, not on a copy.
    ShortcutDialog dialog(&actions, this);
    if (Dialogs::exec(dialog) != QDialog::Accepted)
        return;
    // Shortcuts are taken from the settings rather than from the dialog object, so an action with
    // no stored entry keeps the shortcut it has now.
    loadShortcuts();
    // The direct call applies the choice even when the button already shows it, since setChecked
    // emits toggled only on a change.
    onToggleSnapping(dialog.snapByDefault());
    snapButton->setChecked(dialog.snapByDefault());
}
