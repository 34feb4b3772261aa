#include "app/AutosaveFiles.h"

#include <QDir>
#include <QStandardPaths>
#include <QString>

namespace AutosaveFiles {

namespace {
const QString fileName = QStringLiteral("autosave.kvproj");
}

QString folder()
{
    // Not the program's own folder: an installed program's is not writable.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString path()
{
    const QString in = folder();
    return in.isEmpty() ? QString() : QDir(in).filePath(fileName);
}

} // namespace AutosaveFiles
