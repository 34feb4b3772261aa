#pragma once

// What ends the reads of one medium early: a cancel flag that any thread may
// set (closing, cancelling a job, quitting), and how long one read may wait
// for the medium to answer. A medium that stops answering (a stalled share, a
// pipe nothing writes to) then fails its open or read instead of holding the
// thread for good. The process-wide quit flag ends every read at once.
//
// Interrupts no system call: a call the kernel holds on a regular file (a
// hard-mounted share) is given up instead, by waiting for it on the
// file-call pool (`FileCallPool`) in steps that look at this interrupt.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace ff {

class Interrupt
{
public:
    // How long a read of a medium may wait for its first byte.
    static constexpr std::chrono::milliseconds defaultAnswerLimit{10000};

    explicit Interrupt(std::chrono::milliseconds answerLimit = defaultAnswerLimit)
        : m_answerLimit(answerLimit)
    {
    }
    // Also stopped whenever `parent` (which must outlive it) is: one cancel
    // for a group of reads that each have a stall of their own (a job's).
    Interrupt(std::chrono::milliseconds answerLimit, const Interrupt *parent)
        : m_answerLimit(answerLimit)
        , m_parent(parent)
    {
    }
    Interrupt(const Interrupt &) = delete;
    Interrupt &operator=(const Interrupt &) = delete;

    // Ends the open or read under way, and every later one, until `reset`.
    // Safe from any thread.
    void cancel() { m_cancelled = true; }
    bool cancelled() const { return m_cancelled.load(); }
    // Before the medium is opened again: not cancelled, no stall seen.
    void reset()
    {
        m_cancelled = false;
        m_stalled = false;
    }
    // A read waited longer than the answer limit and gave up: the medium does
    // not answer.
    bool stalled() const { return m_stalled.load(); }
    void markStalled() { m_stalled = true; }
    std::chrono::milliseconds answerLimit() const { return m_answerLimit; }
    // How long a whole open or whole read of the medium may take, however
    // promptly each read answers: a medium that keeps answering but never
    // gets anywhere (endless bytes, a trickle) then counts as not answering.
    std::chrono::milliseconds wholeLimit() const { return m_answerLimit * 3; }

    // Joins (or, with null, leaves) the group of reads that `parent` cancels;
    // `parent` must outlive the membership. Safe from any thread.
    void setParent(const Interrupt *parent) { m_parent = parent; }

    // Cancelled, itself or through its parent, or the program is quitting.
    bool stopped() const
    {
        const Interrupt *parent = m_parent.load();
        return m_cancelled.load() || quitting() || (parent && parent->stopped());
    }

    // Every read of every medium ends, now and from now on: the program quits.
    static void cancelEveryRead();
    static bool quitting();

private:
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_stalled{false};
    const std::chrono::milliseconds m_answerLimit;
    std::atomic<const Interrupt *> m_parent{nullptr};
};

} // namespace ff
