#pragma once

// This run's temporary files in folders of the user's (an export's file while
// it is written). Each one's name carries this run's tag, and while it exists
// it is listed in the record that the program's start names (the run's
// marker), so that the start after a run that ended before removing its
// temporaries (a crash, a kill, a power cut) removes them: only those that
// run listed and named, never a file of a run still going. Makes no file
// itself.

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace RunTemporaries {

// What a temporary's name carries: "part-<this run's identity>", followed by
// a dash.
QString tag();
// Each change of the list of this run's temporaries goes to `record`, one at
// a time, on the thread that made it; without one (at first, and once set to
// none) the list is kept nowhere.
void recordIn(std::function<void(const QStringList &paths)> record);
// A temporary is about to be made at `path`.
void add(const QString &path);
// The temporary at `path` is gone: put in place, or removed.
void remove(const QString &path);

// Removes those of `paths`, the temporaries that the ended run `run`
// ("<identity>[-<number>]", as its marker names it) listed, that are files
// whose names carry that run's tag. Each removal runs on the file-call pool
// and is given up after `answerLimit`: a file on a share that does not answer
// stays.
void removeLeftovers(const QStringList &paths, const QString &run, std::chrono::milliseconds answerLimit);

} // namespace RunTemporaries
