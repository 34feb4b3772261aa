#include "app/AutosaveFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

QString keepAside(const QString &folder, const QDateTime &since)
{
    if (folder.isEmpty())
        return {};
    const QDir dir(folder);
    const QFileInfo copy(dir.filePath(fileName));
    if (!copy.isFile() || copy.lastModified() < since)
        return {};
    const QString stem =
        QStringLiteral("autosave-") + copy.lastModified().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    // A rename never replaces a file here: a taken name moves on to the next number.
    for (int number = 1; number < 1000; ++number) {
        const QString name = number == 1 ? stem : stem + QStringLiteral("-%1").arg(number);
        const QString target = dir.filePath(name + QStringLiteral(".kvproj"));
        if (QFileInfo::exists(target))
            continue;
        if (QFile::rename(copy.filePath(), target))
            return target;
        // Another run starting at the same time took the copy first.
        if (!QFileInfo::exists(copy.filePath()))
            return {};
    }
    return {};
}

} // namespace AutosaveFiles
