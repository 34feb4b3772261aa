#pragma once

// Moves a file to a new name in the same folder only when that name is free:
// a file already there (made meanwhile by another run, say) is never
// replaced, nor copied over, as QFile::rename's copy fallback would.

class QString;

// False when `to` was taken or the move failed; `from` is then where it was.
bool renameNoReplace(const QString &from, const QString &to);
