#pragma once

// Reads and writes a project file. `write` writes it whole: the model's JSON
// goes to a file beside the target, which takes the target's place only once
// it is complete, so that a failed or interrupted write leaves the old file
// as it was. Shows and logs nothing; the caller says what a failure means.
//
// `write` runs on any thread, on a model that no other thread changes
// meanwhile. The `...Answering` calls are for the GUI thread: a project kept
// on a share that stopped answering holds its file's calls in the kernel, so
// they run on the file-call pool, and the GUI thread waits for them at most
// the answer limit with its events going on (the window draws and answers,
// File > Exit included), then gives them up.

#include "engine/files/FilePresence.h"

#include <QByteArray>

#include <atomic>
#include <chrono>

class QString;
class TimelineModel;

namespace ProjectFile {

// False when the file could not be written whole, or when `cancel` (if
// given) was set before the new file took the target's place; the target is
// then as it was.
bool write(const TimelineModel &model, const QString &path, const std::atomic<bool> *cancel = nullptr);

enum class Outcome {
    Done,
    Failed,       // refused, unreadable, unwritable: the file answered
    NotAnswering, // no answer within the limit
    Stopped       // the program quits, or the wait was left
};

struct Read
{
    Outcome outcome = Outcome::Failed;
    QByteArray bytes; // the whole file when Done
};

// The whole file at `path` when it is a regular file of at most
// `maximumSize` bytes.
Read readAnswering(const QString &path, qint64 maximumSize, std::chrono::milliseconds answerLimit);
// `write` of a copy of `model`; the target is replaced only when Done (a
// write given up never takes its place, even when the share answers later,
// and one that took its place before it was given up is Done).
Outcome writeAnswering(const TimelineModel &model, const QString &path, std::chrono::milliseconds answerLimit);
// Whether something is at `path` (NotAnswering when the look was given up).
FilePresence presenceAnswering(const QString &path, std::chrono::milliseconds answerLimit);

} // namespace ProjectFile
