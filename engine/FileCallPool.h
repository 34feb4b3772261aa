#pragma once

// The process-wide threads on which calls that the kernel may hold without
// end run (the open, stat, size and read of a medium's file on a share that
// stopped answering): the caller waits for the answer at most its
// interrupt's answer limit, in short steps that look at the interrupt's
// cancel, and then abandons the call. An abandoned call keeps its thread
// until the kernel lets it go; it owns everything it touches (its shared
// state: buffer, descriptor), so the caller has nothing to wait for. The
// pool starts a thread when none is idle, up to a bound; past the bound a
// call is refused as not answering. The pool and its threads are never
// destroyed, so the process ends whatever they are blocked in.
//
// Knows nothing of files: what a call does is its own `run`.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace ff {

class Interrupt;

// One call's shared state: owned by the caller and, while it runs, by the
// pool thread running it. May be run again once it has answered (no
// allocation per call); an abandoned one is never run again.
class FileCall
{
public:
    virtual ~FileCall();

    // Whether the last run ended in an answer; false once abandoned.
    bool reusable() const;

protected:
    FileCall() = default;
    // The call itself, on a pool thread. Touches only this object's state.
    virtual void run() = 0;

private:
    friend class FileCallPool;
    friend struct FileCallRunner; // the pool's threads

    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_running = false;
    std::atomic<bool> m_done{false}; // written under the mutex; looked at without it too
    bool m_abandoned = false;
};

class FileCallPool
{
public:
    enum class Outcome {
        Answered,
        Stopped,     // the interrupt was cancelled (or the program quits) first
        NotAnswering // the answer limit passed, or no thread was left for it
    };

    // Runs `call` on a pool thread and waits for its answer at most
    // `interrupt`'s answer limit, looking at its cancel every poll step.
    // Marks the interrupt stalled when the limit passed. Safe from any thread;
    // one call object is run by one caller at a time.
    static Outcome run(const std::shared_ptr<FileCall> &call, Interrupt &interrupt);
    // The same, with a limit of the caller's own.
    static Outcome run(const std::shared_ptr<FileCall> &call, Interrupt &interrupt,
                       std::chrono::milliseconds answerLimit);

    // Lets go of `call` on a pool thread, without waiting: whatever its last
    // owner's release does (closing a descriptor, which a stalled share may
    // hold too) happens there, never on the caller's thread.
    static void release(std::shared_ptr<FileCall> call);

    // The most threads the pool keeps.
    static constexpr int maxThreads = 64;
    // How often a waiting caller looks at its interrupt.
    static constexpr std::chrono::milliseconds pollStep{50};

    // Threads started so far, and how many of them are idle (for tests).
    static int threadCount();
    static int idleCount();
};

} // namespace ff
