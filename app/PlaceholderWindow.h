#pragma once

// The empty editor window that start-up shows until the main window exists:
// the main window's title and size, no content. It opens no project; it only
// keeps the path it was asked to open.

#include <QMainWindow>
#include <QString>

class PlaceholderWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit PlaceholderWindow(QWidget *parent = nullptr);

    bool loadProjectFile(const QString &path);
    QString requestedProject() const { return requested; }

private:
    QString requested;
};
