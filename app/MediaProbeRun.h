#pragma once

// Probes the files of an import on a thread of its own while the GUI thread
// goes on handling events, so that the window stays live however long a file
// takes to answer (each read waits at most the answer limit). The thread's
// state is shared with it, never the caller's: when the application quits,
// the probes are cancelled and waited for at most `cancelWait`; a thread that
// has not ended by then is left to end on its own. Registers nothing; what
// comes back is the caller's business.

#include "engine/decoding/MediaProbe.h"

#include <QStringList>

#include <chrono>
#include <vector>

namespace MediaProbeRun {

// How long quitting waits for cancelled probes to end.
inline constexpr std::chrono::milliseconds cancelWait{200};

// The probes of `paths`, in order, each read waiting at most `answerLimit`.
// `completed` is false when the application began to quit first: the probes
// were then cancelled and say nothing.
std::vector<MediaProbe> probeLive(const QStringList &paths, bool &completed,
                                  std::chrono::milliseconds answerLimit = MediaProbe::answerLimit);

} // namespace MediaProbeRun
