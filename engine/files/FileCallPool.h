#pragma once

// The process-wide threads on which calls that the kernel may hold without
// end run (the open, stat, size and read of a medium's file, the read and
// write of a project file, on a share that stopped answering): the caller
// waits for the answer at most its answer limit, in short steps that look at
// its interrupt's cancel, and then abandons the call. An abandoned call keeps
// its thread until the kernel lets it go; it owns everything it touches (its
// shared state: buffer, descriptor), so the caller has nothing to wait for.
//
// Threads are bounded per file system (the call's `FileDevice`), so that one
// share that stopped answering cannot take what the others need: a device
// has at most `perDevice` calls on threads at once (answering, or abandoned
// and still held), and a call that finds them all busy waits for one to come
// back, after the callers that came before it. The answer limit counts the
// device's own time: from when a thread of the device took the call, not the
// caller's wait for a place, which lasts as long as the device answers the
// calls ahead. A device that has left a call unanswered for the caller's
// limit, or that holds a call whose caller gave up on it (having waited its
// own limit for the answer), does not answer: the caller is told so at once,
// without a thread, so that looking at a silent share again waits until its
// held call has come back. A call on another device is never held up or
// refused for it. The pool starts a thread when none is idle; it and its
// threads are never destroyed, so the process ends whatever they are
// blocked in.
//
// Knows nothing of files: what a call does is its own `run`.

#include "engine/files/FileDevice.h"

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
    // The file system its file lies on.
    FileDevice device() const { return m_device; }

protected:
    explicit FileCall(FileDevice device)
        : m_device(device)
    {
    }
    // The call itself, on a pool thread. Touches only this object's state.
    virtual void run() = 0;

private:
    friend class FileCallPool;
    friend struct FileCallRunner; // the pool's threads

    const FileDevice m_device;
    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_running = false;
    bool m_done = false;
    bool m_abandoned = false;
};

class FileCallPool
{
public:
    enum class Outcome {
        Answered,
        Stopped,      // the interrupt was cancelled (or the program quits) first
        NotAnswering, // the answer limit passed, or the device did not answer for longer
        NoThread      // the system would start no thread for it: nothing is said of the medium
    };

    // Runs `call` on a pool thread and waits for its answer at most
    // `interrupt`'s answer limit from when a thread took it, looking at its
    // cancel every poll step. Marks the interrupt stalled when it does not
    // answer. Safe from any
    // thread; one call object is run by one caller at a time.
    static Outcome run(const std::shared_ptr<FileCall> &call, Interrupt &interrupt);
    // The same, with a limit of the caller's own.
    static Outcome run(const std::shared_ptr<FileCall> &call, Interrupt &interrupt,
                       std::chrono::milliseconds answerLimit);

    // Lets go of `call` on a pool thread of its device, without waiting:
    // whatever its last owner's release does (closing a descriptor, which a
    // stalled share may hold too) happens there, never on the caller's thread.
    static void release(std::shared_ptr<FileCall> call);

    // The most calls of one device on threads at once.
    static constexpr int perDevice = 4;
    // How often a waiting caller looks at its interrupt.
    static constexpr std::chrono::milliseconds pollStep{50};

    // Threads started so far, how many of them are idle, how many calls of
    // `device` are on threads, answering or held, and how many callers wait
    // for a place on one (for tests).
    static int threadCount();
    static int idleCount();
    static int busyOn(FileDevice device);
    static int waitingOn(FileDevice device);
};

} // namespace ff
