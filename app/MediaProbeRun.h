#pragma once

// Probes the files of an import on a thread of its own while the GUI thread
// goes on handling events, so that the window stays live however long a file
// takes to answer (each read waits at most MediaProbe::answerLimit). Registers
// nothing; what comes back is the caller's business.

#include "engine/MediaProbe.h"

#include <QStringList>

#include <vector>

namespace MediaProbeRun {

// The probes of `paths`, in order. `completed` is false when the application
// began to quit first: the probes were then cancelled and say nothing.
std::vector<MediaProbe> probeLive(const QStringList &paths, bool &completed);

} // namespace MediaProbeRun
