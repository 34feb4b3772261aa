#pragma once

// The scheduling priority of threads that work ahead of time (decoding into
// queues that hold seconds of pictures, opening the next clips' files), so
// that the threads that must present each picture on time come first when
// the process has fewer cores than runnable threads. Sets no real-time
// policy and never raises a priority.

namespace ThreadPriority {

// Runs the calling thread a few steps below the process's normal priority
// (no lower than that when called again); where the system passes a
// thread's priority on, the threads it starts afterwards run there too.
void lowerCurrentThread();

} // namespace ThreadPriority
