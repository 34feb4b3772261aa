#pragma once

// The name filters of the choosers that pick media files (the import, a
// medium's new place): the kinds the program reads, as cameras, recorders,
// other programs and this one write them, then every file. It only narrows
// what a chooser lists: whatever a file's name, its content decides whether
// and how it is read, so nothing else filters by suffix.

#include <QString>
#include <QStringList>

namespace MediaFileFilter {

// The suffixes of "Media Files", lower case and without the dot (a folder
// list matches them whatever their case: a camera writes 00001.MTS).
const QStringList &suffixes();

// "Media Files (*.mp4 *.mts ...);;All Files (*)", translated.
QString filters();

} // namespace MediaFileFilter
