/*
 * Builds folder paths from the environment, the application's location and Qt's standard paths,
 * without checking that they exist. The search order is set in one place, and the sub-folder lists
 * follow it.
 */
#include "timeline/LibraryFolders.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace LibraryFolders {

QStringList searchFolders()
{
    QStringList folders;
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    if (qEnvironmentVariableIsSet("APPIMAGE"))
        folders << QFileInfo(appImage).absolutePath();
    folders << QCoreApplication::applicationDirPath() << userFolder();
    return folders;
}

QString userFolder()
{
    // Qt derives this path from the organisation and application names, so changing either changes
    // the folder.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QStringList subFolders(const QString &sub)
{
    QStringList folders;
    for (const QString &folder : searchFolders())
        folders << folder + QLatin1Char('/') + sub;
    return folders;
}

QString visualizerFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/visualizers");
}

} // namespace LibraryFolders
