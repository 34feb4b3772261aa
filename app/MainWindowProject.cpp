// The project as a file: saving, the safety copy, the window title and the
// question about unsaved changes.

#include "app/MainWindow.h"

#include "app/DialogSeam.h"
#include "app/KelvaneSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUndoStack>

namespace {

const char *const projectFilter = "Kelvane Project (*.kvproj)";

// Replaces the file with the project; false when it does not open.
bool writeProject(const TimelineModel &model, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(model.toJson()).toJson(QJsonDocument::Indented));
    return true;
}

} // namespace

bool MainWindow::isUnsaved() const
{
    return !undoStack->isClean()
           || (currentProjectPath.isEmpty() && (!model.clips.empty() || !model.media.empty()));
}

bool MainWindow::maybeSave()
{
    if (!isUnsaved())
        return true;
    const auto answer = Dialogs::question(
        this, QStringLiteral("Unsaved Changes"),
        QStringLiteral("You have unsaved changes. Do you want to save your project before continuing?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::NoButton);
    if (answer == QMessageBox::Discard)
        return true;
    if (answer != QMessageBox::Save)
        return false;
    saveProject();
    return !isUnsaved();
}

void MainWindow::saveProject()
{
    if (currentProjectPath.isEmpty()) {
        saveProjectAs();
        return;
    }
    if (!writeProject(model, currentProjectPath)) {
        Dialogs::critical(this, QStringLiteral("Save Error"),
                              QStringLiteral("Failed to save the project to the specified location."));
        return;
    }
    undoStack->setClean();
    updateWindowTitle(true);
}

void MainWindow::saveProjectAs()
{
    KelvaneSettings settings;
    QString folder = settings.value(QStringLiteral("Paths/LastProjectDir")).toString();
    if (folder.isEmpty() && !currentProjectPath.isEmpty())
        folder = QFileInfo(currentProjectPath).absolutePath();
    QString path = Dialogs::getSaveFileName(this, QStringLiteral("Save Project As"), folder,
                                                QString::fromUtf8(projectFilter));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QStringLiteral(".kvproj")))
        path += QStringLiteral(".kvproj");
    settings.setValue(QStringLiteral("Paths/LastProjectDir"), QFileInfo(path).absolutePath());
    currentProjectPath = path;
    saveProject();
}

void MainWindow::autoSave()
{
    if (model.media.empty())
        return;
    writeProject(model, QCoreApplication::applicationDirPath() + QStringLiteral("/autosave.kvproj"));
}

void MainWindow::updateWindowTitle(bool)
{
    const QString name = currentProjectPath.isEmpty() ? QStringLiteral("Untitled Project")
                                                      : QFileInfo(currentProjectPath).fileName();
    setWindowTitle(QStringLiteral("Kelvane - ") + name + (isUnsaved() ? QStringLiteral("*") : QString()));
}
