// The library panels in their docks: the media bin, the effects library, the
// text presets library and the colour scopes; their links to the window and
// to the timeline, the scopes' tick and the panels' language.

#include "app/MainWindow.h"

#include "app/shell/DialogSeam.h"
#include "app/shell/Localization.h"
#include "panels/ColorScopesWidget.h"
#include "panels/EffectsLibraryWidget.h"
#include "panels/MediaBinWidget.h"
#include "panels/PresetsLibraryWidget.h"
#include "preview/VideoWidget.h"
#include "timeline/TimelineWidget.h"

#include <QApplication>
#include <QDockWidget>
#include <QTimer>

namespace {

// Replaces the dock's placeholder with the panel.
void dockPanel(QDockWidget *dock, QWidget *panel)
{
    delete dock->widget();
    dock->setWidget(panel);
}

} // namespace

void MainWindow::buildPanels()
{
    mediaBin = new MediaBinWidget(this);
    mediaBin->translateText = translateText;
    mediaBin->askText = [](QWidget *parent, const QString &title, const QString &label) {
        bool ok = false;
        const QString text = Dialogs::getText(parent, title, label, QString(), &ok);
        return ok ? text : QString();
    };
    mediaBin->askColor = [](QWidget *parent, const QColor &initial, const QString &title) {
        return Dialogs::getColor(initial, parent, title);
    };
    mediaBin->setModel(&model);
    dockPanel(mediaBinDock, mediaBin);

    effectsLibrary = new EffectsLibraryWidget(this);
    effectsLibrary->translateText = translateText;
    dockPanel(effectsLibraryDock, effectsLibrary);

    presetsLibrary = new PresetsLibraryWidget(this);
    presetsLibrary->translateText = translateText;
    dockPanel(presetsLibraryDock, presetsLibrary);

    colorScopes = new ColorScopesWidget(this);
    colorScopes->translateText = translateText;
    dockPanel(colorScopesDock, colorScopes);
    // Built before the tables were handed over: labelled again now.
    retranslatePanels();

    connect(mediaBin, &MediaBinWidget::importRequested, this, &MainWindow::importMedia);
    connect(mediaBin, &MediaBinWidget::filesDropped, this, &MainWindow::importFiles);
    connect(mediaBin, &MediaBinWidget::createSolidColorRequested, this, &MainWindow::onCreateSolidColor);
    connect(mediaBin, &MediaBinWidget::createTransparentRequested, this, &MainWindow::onCreateTransparent);
    connect(mediaBin, &MediaBinWidget::deleteMediaRequested, this, &MainWindow::onDeleteMedia);
    connect(mediaBin, &MediaBinWidget::foldersChanged, this, &MainWindow::markModifiedOutsideStack);
    connect(mediaBin, &MediaBinWidget::mediaDoubleClicked, this, &MainWindow::onMediaDoubleClicked);
    connect(mediaBin, &MediaBinWidget::viewMoved, this, &MainWindow::showWorkInView);
    connect(this, &MainWindow::mediaListChanged, mediaBin, &MediaBinWidget::rebuildTree);
}

void MainWindow::connectPanels()
{
    connect(timelineWidget, &TimelineWidget::presetSaved, presetsLibrary, &PresetsLibraryWidget::refresh);

    scopesTimer = new QTimer(this);
    scopesTimer->setInterval(50);
    connect(scopesTimer, &QTimer::timeout, this, &MainWindow::onScopesTimer);
    scopesTimer->start();

    // The preview worker's surface is made once the window has settled.
    QTimer::singleShot(500, this, [this] { effectsLibrary->startPreviewGenerator(); });
}

void MainWindow::onScopesTimer()
{
    // A hidden dock leaves the flag set: the first tick after it shows again
    // grabs at once.
    if (!colorScopesDock->isVisible() || !scopesFrameReady.exchange(false))
        return;
    // The picture composited off screen, at the size the traces are made
    // from (a fraction of the canvas's cost; the frame's pictures are already
    // uploaded by the preview): without the grey around the canvas and the
    // overlays, and without the repaint that a grab of the widget's
    // framebuffer schedules.
    colorScopes->updateFrame(videoWidget->grabCanvasImage(ColorScopesWidget::traceSize()));
}

void MainWindow::retranslatePanels()
{
    colorScopes->retranslateUI();
    effectsLibrary->populateCatalogue();
    presetsLibrary->refresh();
}

bool MainWindow::mediaBinHasFocus() const
{
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == mediaBin || mediaBin->isAncestorOf(focus));
}

bool MainWindow::deleteInMediaBin()
{
    if (!mediaBinHasFocus())
        return false;
    mediaBin->deleteSelected();
    return true;
}
