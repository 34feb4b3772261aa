#pragma once

// Which file system a path's file lies on, told without a call that a share
// can hold: a share that stopped answering holds `stat` of anything on it, so
// the process's mount table is read instead (the kernel answers it without
// asking any file system) and the path is matched against the mount points
// by their whole components; the deepest one holding it wins. The path's
// links are followed (`readlink` on each component, bounded as the kernel
// bounds them) while they lie on file systems of this machine's own disks
// or memory, so a share reached through a link in a local folder counts as
// the share; on any other file system (a network share, a FUSE program) no
// call is made and the rest of the path is taken as written. The table is
// read again whenever the kernel says that a mount came or went. Does not
// tell whether the file is there. Thread-safe.
//
// Also tells whether a file system is one of this machine's own disks or
// memory, whose calls no server or file system program answers.

#include <QString>

#include <cstdint>

namespace ff {

// A file system's device number; 0 when the path's file system could not be
// told (no mount table, a path nothing holds).
using FileDevice = std::uint64_t;

// The file system that the file `path` (absolute, or relative to the working
// folder) names lies on.
FileDevice deviceOf(const QString &path);

// Whether `device` is a file system of this machine's own disks or memory (a
// disk's, a memory file system's): false for a network share, a FUSE
// program, or a device the mount table does not name.
bool answeredLocally(FileDevice device);

} // namespace ff
