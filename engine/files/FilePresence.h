#pragma once

// Whether a medium's file is there, asked without waiting for it longer than
// an interrupt allows: a share that stopped answering holds `stat` as long as
// it holds a read, so the question runs on the file-call pool and a file that
// does not answer within the interrupt's answer limit (or before its cancel)
// is told apart from one that is missing. For threads other than the GUI
// thread; reads nothing of the file and remembers nothing.

#include <QString>

#include <cstdint>

enum class FilePresence { Present, Missing, NotAnswering };

namespace ff {

class Interrupt;

// What a look at a file found: whether it is there and, when it is, its size
// and when it was last written (nanoseconds since the epoch).
struct FileLook
{
    FilePresence presence = FilePresence::Missing;
    std::int64_t size = -1;
    std::int64_t modified = 0; // its contents' last write, nanoseconds since the epoch
    // Which file it is (a file put in its place by a rename is another, even
    // with the same size and time of its last write, as `cp -p` and rsync
    // make it), and when that file last changed in any way (nanoseconds
    // since the epoch): set by the system, never copied from another file.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t changed = 0;
    bool operator==(const FileLook &) const = default;
};

// A file (anything but a folder) at `path`: Present; nothing there, or a
// folder: Missing; no answer within the answer limit, or cancelled first:
// NotAnswering (the interrupt is marked stalled when the limit passed). When
// the system would start no thread to look, Present, with nothing more known.
FileLook lookAt(const QString &path, ff::Interrupt &interrupt);
inline FilePresence presenceOf(const QString &path, ff::Interrupt &interrupt)
{
    return lookAt(path, interrupt).presence;
}

} // namespace ff
