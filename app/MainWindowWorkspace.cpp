// Saved window layouts, the live language switch with the re-labelling of
// the window, and the keyboard's way through the docks.

#include "app/MainWindow.h"

#include "app/DockTabTexts.h"
#include "app/shell/KelvaneSettings.h"
#include "app/shell/Localization.h"
#include "app/shell/Theme.h"
#include "panels/AudioToolsWidget.h"
#include "inspector/EffectControlsWidget.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace {

// The tabbed group's width at start when its tabs need no more.
constexpr int defaultTabbedGroupWidth = 705;

} // namespace

void MainWindow::saveWorkspace()
{
    KelvaneSettings settings;
    settings.setValue(QStringLiteral("Workspace/State"), saveState(0));
    settings.setValue(QStringLiteral("Workspace/Geometry"), saveGeometry());
}

void MainWindow::restoreWorkspace()
{
    KelvaneSettings settings;
    if (settings.contains(QStringLiteral("Workspace/State")))
        restoreState(settings.value(QStringLiteral("Workspace/State")).toByteArray(), 0);
    if (settings.contains(QStringLiteral("Workspace/Geometry")))
        restoreGeometry(settings.value(QStringLiteral("Workspace/Geometry")).toByteArray());
}

void MainWindow::resetWorkspace()
{
    restoreGeometry(defaultGeometry);
    restoreState(defaultState, 0);
    // The default was laid out in the language the window started in.
    fitDocksToTexts(false);
}

void MainWindow::fitDocksToTexts(bool keepWiderDocks)
{
    // The scopes' panel alone would leave the dock too narrow for its title.
    const std::pair<QDockWidget *, int> fits[] = {
        {mediaBinDock, std::max(keepWiderDocks ? mediaBinDock->width() : defaultTabbedGroupWidth,
                                DockTabTexts::rowWidth(*this, *mediaBinDock))},
        {colorScopesDock, std::max({keepWiderDocks ? colorScopesDock->width() : 0, colorScopesDock->sizeHint().width(),
                                    dockWidthForTitle(*colorScopesDock)})}};
    QList<QDockWidget *> docks;
    QList<int> widths;
    for (const auto &[dock, width] : fits) {
        // A floating dock is sized by the user alone.
        if (!dock->isFloating()) {
            docks << dock;
            widths << width;
        }
    }
    resizeDocks(docks, widths, Qt::Horizontal);
}

void MainWindow::switchLanguage(MainWindow *window, const QString &code, QAction *entry)
{
    for (QAction *other : window->languageMenu->actions())
        other->setChecked(false);
    entry->setChecked(true);
    KelvaneSettings().setValue(QStringLiteral("Settings/Language"), code);
    loadLanguage(currentTranslations(), code);
    window->retranslateUI();
    // Texts of another length: the docks are laid out again as at start,
    // keeping what the user made wider.
    window->fitDocksToTexts(true);
}

void MainWindow::retranslateUI()
{
    const auto tr = [](const char *text) { return translateText(QString::fromUtf8(text)); };

    for (auto it = actions.cbegin(); it != actions.cend(); ++it)
        it.value()->setText(translateText(it.key()));

    const std::pair<QMenu *, const char *> menus[] = {
        {fileMenu, "File"}, {editMenu, "Edit"}, {playbackMenu, "Playback"}, {windowMenu, "Window"},
        {languageMenu, "Language"}};
    for (const auto &[menu, title] : menus) {
        if (menu)
            menu->setTitle(tr(title));
    }

    exitAction->setText(tr("Exit"));
    saveWorkspaceAction->setText(tr("Save Workspace"));
    loadWorkspaceAction->setText(tr("Load Workspace"));
    resetWorkspaceAction->setText(tr("Reset to Default Workspace"));
    exportButton->setText(tr("Export Video"));

    const auto docks = docksWithTitles();
    for (const auto &[dock, title] : docks)
        dock->setWindowTitle(tr(title));
    for (const auto &[dock, title] : docks)
        dock->toggleViewAction()->setText(tr(title));
    audioToolsWidget->retranslateUI();

    const std::pair<QToolButton *, const char *> toolTips[] = {
        {rippleButton, "Toggle Ripple Edit"}, {snapButton, "Toggle Snapping"},
        {followButton, "Auto-Scroll Timeline"}, {flipHButton, "Flip Horizontal"},
        {flipVButton, "Flip Vertical"},       {addTextButton, "Add Text Generator"},
        {pasteLyricsButton, "Paste Lyrics"},  {snapshotButton, "Take Snapshot"},
        {recordButton, "Record Voiceover"},
    };
    for (const auto &[button, toolTip] : toolTips)
        button->setToolTip(tr(toolTip));

    playButton->setText(tr(isPlaying ? "Pause" : "Play"));

    if (auto *header = centralWidget()->findChild<QLabel *>(QStringLiteral("previewHeader")))
        header->setText(tr("Preview Monitor"));
    retranslatePanels();
    effectControls->retranslateUI();
}

bool MainWindow::focusNextPrevChild(bool next)
{
    // A dock behind another dock's tab is moved out of the window, not
    // hidden, so Qt's focus chain still holds its controls.
    const auto outOfSight = [](const QWidget *widget) {
        for (; widget && !widget->isWindow(); widget = widget->parentWidget()) {
            if (qobject_cast<const QDockWidget *>(widget))
                return widget->visibleRegion().isEmpty();
        }
        return false;
    };
    const QWidget *start = QApplication::focusWidget();
    // Bounded by the number of controls: the chain comes back round at most once.
    const qsizetype controls = findChildren<QWidget *>().size();
    for (qsizetype step = 0; step <= controls; ++step) {
        if (!QMainWindow::focusNextPrevChild(next))
            return false;
        const QWidget *now = QApplication::focusWidget();
        if (!now || now == start || !outOfSight(now))
            return true;
    }
    return true;
}
