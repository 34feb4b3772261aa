#pragma once

// Runs a count of independent tasks on a thread pool and the calling thread
// together: each takes the next task left until none is, so a thread that
// the machine holds up leaves its share to the others; returns when every
// task has run. Waits for its own tasks only, never for the pool's threads
// to end, so they stay up from one call to the next (a new thread each time
// would cost its start and the first touch of its stack). Knows nothing of
// what the tasks do; they must not throw.

#include <functional>

class QThreadPool;

namespace PoolForEach {

// Runs task(0) to task(count - 1), each once, on at most `threads` threads:
// this one and up to threads - 1 of `pool`'s.
void run(QThreadPool &pool, int count, int threads, const std::function<void(int)> &task);

// The pool that converts pictures (HLG and PQ to SDR, YUV to RGBA) for
// every decoder, reader and worker together: a thread per core. Never
// destroyed: a conversion may run while the process ends.
QThreadPool &picturePool();

} // namespace PoolForEach
