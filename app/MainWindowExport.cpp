// MainWindow: the export flow (the export dialog, the format question, the
// exporter behind its progress window, its end when the window closes) and
// the project settings dialog.

#include "app/MainWindow.h"

#include "app/shell/DialogSeam.h"
#include "app/dialogs/ExportDialog.h"
#include "app/shell/KelvaneSettings.h"
#include "app/shell/Localization.h"
#include "app/dialogs/ProjectSettingsDialog.h"
#include "model/ClipStateCommands.h"
#include "preview/VideoWidget.h"
#include "workers/Exporter.h"

#include <QFileInfo>
#include <QProgressDialog>
#include <QUndoStack>

#include <cmath>

namespace {

bool formatDiffers(const ProjectSettings &a, const ProjectSettings &b)
{
    return a.width != b.width || a.height != b.height || std::abs(a.fps - b.fps) > 0.001;
}

} // namespace

void MainWindow::changeProjectSettings(const ProjectSettings &settings)
{
    undoStack->push(new ChangeProjectSettingsCommand(&model, model.settings, settings,
                                                     [this] { onSeek(playhead, false); }));
    previewDirty = true;
    videoWidget->update();
}

void MainWindow::onProjectSettings()
{
    ProjectSettingsDialog dialog(this);
    dialog.setSettings(model.settings);
    if (Dialogs::exec(dialog) != QDialog::Accepted)
        return;
    const ProjectSettings chosen = dialog.getSettings();
    if (formatDiffers(model.settings, chosen))
        changeProjectSettings(chosen);
}

void MainWindow::endExportsForQuit()
{
    // The window goes: a running export ends as its Cancel ends it, within
    // moments, and tells the window nothing more (no message box while quitting).
    for (Exporter *exporter : findChildren<Exporter *>(Qt::FindDirectChildrenOnly)) {
        exporter->disconnect();
        exporter->requestQuickEnd();
    }
}

void MainWindow::onExport()
{
    if (model.clips.empty()) {
        Dialogs::warning(this, translateText(QStringLiteral("Empty Timeline")),
                         translateText(QStringLiteral("Please add media to the timeline before exporting.")));
        return;
    }
    if (isPlaying)
        setPlaying(false);

    ExportDialog dialog(model.settings, this);
    if (Dialogs::exec(dialog) != QDialog::Accepted)
        return;
    const QString path = dialog.outputPath();
    if (path.isEmpty())
        return;
    KelvaneSettings().setValue(QStringLiteral("Paths/LastExportDir"), QFileInfo(path).absolutePath());

    ProjectSettings chosen;
    chosen.width = dialog.exportWidth();
    chosen.height = dialog.exportHeight();
    chosen.fps = dialog.fps();
    const int bitrate = dialog.bitrate();
    if (formatDiffers(model.settings, chosen)) {
        const auto answer = Dialogs::question(
            this, QStringLiteral("Resolution Mismatch"),
            QStringLiteral("Your export resolution/FPS does not match your Project Settings.\n\nDo you want to update "
                           "your Project Settings now to preview how this aspect ratio crops your timeline before "
                           "exporting?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Yes) {
            changeProjectSettings(chosen);
            return;
        }
        if (answer != QMessageBox::No)
            return;
    }
    // The file chooser asked before replacing a file; a default or typed name did not.
    if (QFileInfo::exists(path) && !dialog.pathChosenInBrowser()) {
        const auto answer = Dialogs::question(
            this, translateText(QStringLiteral("Export")),
            translateText(QStringLiteral("%1 already exists.\nDo you want to replace it?")).arg(path),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }

    QProgressDialog *progress = Dialogs::openProgress(this, translateText(QStringLiteral("Exporting...")),
                                                      translateText(QStringLiteral("Cancel")), 0, 100);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    auto *exporter = new Exporter(model, path, chosen.width, chosen.height, chosen.fps, bitrate, this);
    connect(progress, &QProgressDialog::canceled, exporter, &Exporter::requestCancel);
    connect(exporter, &Exporter::progressChanged, progress, [progress](int percent) {
        // The label first: a modal progress window's setValue runs the event
        // loop, in which the export's end may already close the window.
        if (percent >= 100) {
            progress->setLabelText(translateText(QStringLiteral("Finalizing Video File (This may take a few minutes)...")));
            progress->setCancelButton(nullptr);
        }
        progress->setValue(percent);
    });
    connect(exporter, qOverload<bool>(&Exporter::finished), this, [this, progress, exporter, path](bool success) {
        progress->close();
        progress->deleteLater();
        exporter->deleteLater();
        const QString title = translateText(QStringLiteral("Export"));
        if (success) {
            Dialogs::information(this, title, translateText(QStringLiteral("Export Complete!")));
        } else if (exporter->wasCancelled()) {
            Dialogs::information(this, title,
                                 translateText(QStringLiteral("The export to %1 was cancelled; no file was written.")).arg(path));
        } else {
            // The file and why: a full disk, a folder in the way, a medium that did not answer...
            Dialogs::warning(this, title,
                             translateText(QStringLiteral("The export to %1 failed: %2.")).arg(path, exporter->failure()));
        }
    });
    exporter->start();
}
