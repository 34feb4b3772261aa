#pragma once

// Where the libraries' data lies: the folders searched for "effects",
// "transitions" and "presets" sub-folders, in the order they are searched,
// the program's own visualizers folder, and the per-user folder, the only
// one the program writes into.

#include <QString>
#include <QStringList>

namespace LibraryFolders {

// The folder of the file named by the environment variable "APPIMAGE" (only
// when it is set), the application's folder, then the per-user folder.
QStringList searchFolders();

// The per-user local application data folder.
QString userFolder();

// Every search folder followed by "/" and `sub` ("presets", "effects"...).
QStringList subFolders(const QString &sub);

// "visualizers" in the application's folder: audio visualizers are read
// from there only, not from the other search folders.
QString visualizerFolder();

} // namespace LibraryFolders
