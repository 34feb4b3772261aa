#pragma once

// What of a file the kernel holds in memory (its page cache), for tests of
// reads that tell bytes in memory from bytes that must come from the disk:
// `drop` writes a file's bytes to the disk and lets them go from memory, so
// that the next read of them waits for the disk; `bringIn` reads a stretch
// into memory without reading ahead of it. Knows nothing of what the bytes are.

#include <QString>

namespace PageCache {

// Writes the bytes of `path` to the disk and drops them from memory; true
// when none of them is held in memory afterwards.
bool drop(const QString &path);
// Reads the bytes of `path` in [from, from + length) into memory, and no
// others; true when they are all held in memory afterwards.
bool bringIn(const QString &path, qint64 from, qint64 length);
// Whether none of the bytes of `path` in [from, from + length) is in memory.
bool noneHeld(const QString &path, qint64 from, qint64 length);

} // namespace PageCache
