/*
 * Builds a bare window and keeps the last path asked for, reporting it not loaded.
 */
#include "app/PlaceholderWindow.h"

PlaceholderWindow::PlaceholderWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Kelvane - Untitled Project"));
    resize(1400, 900);
}

bool PlaceholderWindow::loadProjectFile(const QString &path)
{
    requested = path;
    return false;
}
