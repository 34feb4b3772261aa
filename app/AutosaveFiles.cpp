#include "app/AutosaveFiles.h"

#include "app/RenameNoReplace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace AutosaveFiles {

namespace {

const QString sharedFileName = QStringLiteral("autosave.kvproj");

// This run's copy; GUI thread only.
QString &runCopy()
{
    static QString name = sharedFileName;
    return name;
}

} // namespace

QString folder()
{
    // Not the program's own folder: an installed program's is not writable.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString sharedName()
{
    return sharedFileName;
}

void setRunCopy(const QString &name)
{
    runCopy() = name;
}

QString path()
{
    const QString in = folder();
    return in.isEmpty() ? QString() : QDir(in).filePath(runCopy());
}

QString keepAside(const QString &folder, const QString &name, const QDateTime &since)
{
    if (folder.isEmpty() || name.isEmpty())
        return {};
    const QDir dir(folder);
    const QFileInfo copy(dir.filePath(name));
    // A link was never written by a run: what it points to is not a copy.
    if (copy.isSymLink() || !copy.isFile() || copy.lastModified() < since)
        return {};
    const QString stem =
        QStringLiteral("autosave-") + copy.lastModified().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    // A rename never replaces a file here: a taken name moves on to the next number.
    for (int number = 1; number < 1000; ++number) {
        const QString dated = number == 1 ? stem : stem + QStringLiteral("-%1").arg(number);
        const QString target = dir.filePath(dated + QStringLiteral(".kvproj"));
        if (QFileInfo::exists(target))
            continue;
        if (renameNoReplace(copy.filePath(), target))
            return target;
        // Another run starting at the same time took the copy first.
        if (!QFileInfo::exists(copy.filePath()))
            return {};
    }
    return {};
}

void removeStaleTemporaries(const QString &folder, const QStringList &beingWritten)
{
    if (folder.isEmpty())
        return;
    // The copy's name, a dot and six letters or digits.
    static const QRegularExpression temporary(QStringLiteral("^(.+\\.kvproj)\\.[0-9A-Za-z]{6}$"));
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files) {
        const QRegularExpressionMatch match = temporary.match(file.fileName());
        if (match.hasMatch() && !beingWritten.contains(match.captured(1)))
            QFile::remove(file.filePath());
    }
}

} // namespace AutosaveFiles
