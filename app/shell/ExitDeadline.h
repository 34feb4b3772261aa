#pragma once

// Ends the process at a deadline once the user has asked to quit (the window
// accepted its close, or the event loop ended otherwise), so that no thread
// the rest of the quitting waits for can keep it alive: a call the kernel
// holds without end (a hard-mounted share that stopped answering) is what no
// cancel of the media readers reaches. Everything the user keeps is written
// before quitting begins; the teardown after it frees memory and joins threads.

#include <chrono>

namespace ExitDeadline {

// How long quitting may take, from the moment the user asked.
inline constexpr std::chrono::milliseconds teardownLimit{1000};

// From now on, the process ends at `after` at the latest. Only the first call
// sets the deadline; a later one changes only the exit code the process ends
// with when the deadline passes.
void arm(int exitCode, std::chrono::milliseconds after = teardownLimit);

} // namespace ExitDeadline
