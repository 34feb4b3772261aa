#pragma once

// Writes the project's safety copy on a thread of its own, from a copy of the
// model that the caller hands over: the GUI thread only takes the copy. At
// most one write is under way; a request made meanwhile is refused, and the
// caller lets that turn pass. A link in the copy's place is replaced, never
// written through. Does not decide when to write or where to, and shows or
// logs nothing: a write that fails is simply made again next time.

#include "model/TimelineModel.h"

#include <QString>

#include <chrono>
#include <memory>
#include <thread>

class AutosaveWriter
{
public:
    // How long the end waits for a write called off that makes no progress
    // (its thread uses no processor time).
    static constexpr std::chrono::milliseconds endLimit{5000};

    AutosaveWriter() = default;
    // Calls off a write that is under way and not yet in place, and waits for
    // its thread to end, so that none runs on while the program's statics
    // go; while it works, and at most `endLimit` once it does not (at a
    // quit, the process's exit deadline comes first): a write that a file
    // system holds in the kernel (a share that stopped answering) is given
    // up, and its thread ends on its own, touching nothing of the writer's.
    ~AutosaveWriter();
    AutosaveWriter(const AutosaveWriter &) = delete;
    AutosaveWriter &operator=(const AutosaveWriter &) = delete;

    // Starts writing `model` to `path` (its folder is made when missing);
    // false, with nothing started, while the previous write is under way.
    bool start(TimelineModel model, const QString &path);
    // Whether a write is under way.
    bool busy() const;
    // Waits at most `limit` for the write under way to end; whether none is
    // under way then.
    bool waitIdle(std::chrono::milliseconds limit) const;
    // How many writes put their file in place so far.
    int written() const;

private:
    struct Job;
    std::shared_ptr<Job> m_job; // the latest write's, shared with its thread
    std::thread m_thread;       // that thread, until joined, or left at the end
    int m_written = 0;          // writes in place before the latest
};
