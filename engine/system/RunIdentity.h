#pragma once

// What tells this run of the program from every other, in this boot and in
// later ones: "<process id>-<boot id>-<start time>", the process id with the
// kernel's id of the boot and the process's start in clock ticks since the
// boot (a process id comes back, at another time or in another boot). The
// files a run owns carry it in their names. Also the parts a later run needs
// to tell whether the run such a name gives is still going. Decides nothing
// about those files.

#include <QString>

namespace RunIdentity {

// This run's; without /proc, "<process id>-clock-<milliseconds since the epoch>".
QString ofThisRun();
// The kernel's id of this boot; empty without /proc.
QString bootId();
// When process `pid` ("self": this one) started, in clock ticks since the
// boot; empty when there is no such process or it cannot be told.
QString startOf(const QString &pid);

} // namespace RunIdentity
