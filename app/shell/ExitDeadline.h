#pragma once

// Ends the process at a deadline once the program has begun to quit, so that
// no thread the teardown waits for can keep it alive: a read the kernel holds
// without end (a hard-mounted share that stopped answering) is the one wait
// the media readers' cancel cannot end. Everything the user keeps is written
// before quitting begins; the teardown after it frees memory and joins threads.

#include <chrono>

namespace ExitDeadline {

// How long the teardown after the event loop may take.
inline constexpr std::chrono::milliseconds teardownLimit{1000};

// From now on, the process ends with `exitCode` at `after` at the latest.
void arm(int exitCode, std::chrono::milliseconds after = teardownLimit);

} // namespace ExitDeadline
