#pragma once

// What the window says of files it was given and could not take in, an
// import's or a located medium's, and how it shows the words: in the status
// bar, kept there until the user's next action. Reads no file.

#include <QString>
#include <QStringList>

class QMainWindow;

namespace ImportWords {

// Files read but not as media, named by file name (a long list names the
// first few and counts the rest).
QString unreadableFiles(const QStringList &names);
// Files that did not answer within the limit (a stalled share, a pipe
// nothing writes to).
QString silentFiles(QStringList names);
// Files read but left out for want of a media id.
QString idsUsedUp(const QStringList &names);
// A still taken in whose picture cannot be read, named with why.
QString unreadablePicture(const QString &name, const QString &why);
// The files of one kind a status line names; more are counted.
constexpr qsizetype namedInALine = 3;
// The words for all files left out, in that order; empty when none was.
QString leftOut(const QStringList &silent, const QStringList &unreadable, const QStringList &usedUp = {});
// The same words, one line for each file left out, every file named.
QStringList leftOutEach(const QStringList &silent, const QStringList &unreadable, const QStringList &usedUp);
// A file taken in whose contents end at `end` seconds, before the `length`
// its container tells (a file cut short): its last picture is held to the
// end of its clips.
QString endsEarly(const QString &name, double end, double length);

// Shows `words` in the window's status bar until the user's next action (a
// key or mouse button pressed anywhere in the program), so that they are not
// gone before they are read. The menus send an empty status tip whenever the
// pointer passes over them, which would wipe the words at once: those are
// kept from the window while the words show. Another message shows in their
// place while it lasts; newer words replace them.
void show(QMainWindow &window, const QString &words);

} // namespace ImportWords
