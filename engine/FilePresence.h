#pragma once

// Whether a medium's file is there, asked without waiting for it longer than
// an interrupt allows: a share that stopped answering holds `stat` as long as
// it holds a read, so the question runs on the file-call pool and a file that
// does not answer within the interrupt's answer limit (or before its cancel)
// is told apart from one that is missing. For threads other than the GUI
// thread; reads nothing of the file and remembers nothing.

#include <QString>

enum class FilePresence { Present, Missing, NotAnswering };

namespace ff {

class Interrupt;

// A file (anything but a folder) at `path`: Present; nothing there, or a
// folder: Missing; no answer within the answer limit, or cancelled first:
// NotAnswering (the interrupt is marked stalled when the limit passed).
FilePresence presenceOf(const QString &path, ff::Interrupt &interrupt);

} // namespace ff
