#pragma once

// Writes a project file whole: the model's JSON goes to a file beside the
// target, which takes the target's place only once it is complete, so that a
// failed or interrupted write leaves the old file as it was. Shows and logs
// nothing; the caller says what a failure means. Any thread, on a model that
// no other thread changes meanwhile (the window's own on the GUI thread, or a
// copy of it elsewhere).

#include <atomic>

class QString;
class TimelineModel;

namespace ProjectFile {

// False when the file could not be written whole, or when `cancel` (if
// given) was set before the new file took the target's place; the target is
// then as it was.
bool write(const TimelineModel &model, const QString &path, const std::atomic<bool> *cancel = nullptr);

} // namespace ProjectFile
