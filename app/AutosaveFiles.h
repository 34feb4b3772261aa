#pragma once

// Where the project's safety copy lives ("autosave.kvproj" in the per-user
// data folder), and keeping a copy aside under a dated name in that folder,
// so that the next safety copy does not replace it. Knows nothing of runs or
// of what the user is told; the program never reads a copy back by itself.

class QDateTime;
class QString;

namespace AutosaveFiles {

// The per-user data folder; empty when the platform names none.
QString folder();
// The safety copy's path in it; empty when there is no folder.
QString path();
// Moves the safety copy in `folder` aside as "autosave-<its last write's
// local date and time>.kvproj" (a number added when that name is taken), when
// it was written at or after `since`. The new path; empty when there was no
// such copy or it could not be moved.
QString keepAside(const QString &folder, const QDateTime &since);

} // namespace AutosaveFiles
