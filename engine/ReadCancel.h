#pragma once

// One cancel for every medium read of a job (an export, a tracking run, the
// audio engine's mix): each reader enrols its interrupt while it lives, and
// cancelling ends the read under way of every one of them at once, and every
// read of one enrolled later. Thread-safe; held only for a moment. Owns no
// interrupt and knows nothing of the readers.

#include <mutex>
#include <vector>

namespace ff {
class Interrupt;
}

class ReadCancel
{
public:
    ReadCancel() = default;
    ReadCancel(const ReadCancel &) = delete;
    ReadCancel &operator=(const ReadCancel &) = delete;

    // Cancels every enrolled interrupt, and each one enrolled from now on.
    void cancel();
    bool cancelled() const;
    // Not cancelled any more, for the next job; the interrupts already
    // cancelled stay so.
    void reset();

    // `interrupt` must stay until it is withdrawn.
    void enrol(ff::Interrupt &interrupt);
    void withdraw(ff::Interrupt &interrupt);

private:
    mutable std::mutex mutex;
    std::vector<ff::Interrupt *> interrupts;
    bool isCancelled = false;
};
