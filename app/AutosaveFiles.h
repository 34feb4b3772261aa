#pragma once

// Where the project's safety copies live (the per-user data folder), which
// one this run writes ("autosave.kvproj", or one of its own while another run
// is going), keeping a copy aside under a dated name in that folder, so that
// no later copy replaces it, and clearing what writes cut short left there.
// Knows nothing of which runs are going or of what the user is told; the
// program never reads a copy back by itself.

#include <QStringList>

class QDateTime;
class QString;

namespace AutosaveFiles {

// The per-user data folder; empty when the platform names none.
QString folder();
// The copy a run going alone writes: "autosave.kvproj".
QString sharedName();
// This run writes the copy `name` in the folder from now on (start-up says
// which); until then, the shared one.
void setRunCopy(const QString &name);
// This run's copy's path; empty when there is no folder.
QString path();
// Moves the copy `name` in `folder` aside as "autosave-<its last write's
// local date and time>.kvproj" (a number added when that name is taken), when
// it is a file (not a link) written at or after `since`. The new path; empty
// when there was no such copy or it could not be moved.
QString keepAside(const QString &folder, const QString &name, const QDateTime &since);
// Removes from `folder` the temporary files of copy writes that never ended
// (QSaveFile's "<copy>.XXXXXX", which a crash during a write leaves where the
// file system has no unnamed temporary files), but those of the copies named
// in `beingWritten`.
void removeStaleTemporaries(const QString &folder, const QStringList &beingWritten);

} // namespace AutosaveFiles
