#pragma once

// Which file system a path lies on, told without a call on the path itself:
// a share that stopped answering holds `stat` of anything on it, so the
// process's mount table is read instead (the kernel answers it without
// asking any file system) and the path is matched, as written, against the
// mount points by their whole components; the deepest one holding it wins.
// The table is read again whenever the kernel says that a mount came or
// went. Symbolic links are not followed: a link on one file system to a file
// on another counts as the first. Thread-safe.

#include <QString>

#include <cstdint>

namespace ff {

// A file system's device number; 0 when the path's file system could not be
// told (no mount table, a path nothing holds).
using FileDevice = std::uint64_t;

// The file system that `path` (absolute, or relative to the working folder)
// lies on.
FileDevice deviceOf(const QString &path);

} // namespace ff
