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
    AutosaveWriter() = default;
    // Calls off a write that is under way and not yet in place, and waits for
    // its thread to end, so that none runs on while the program's statics
    // go: at a quit, the process's exit deadline bounds the wait.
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
    std::thread m_thread;       // that thread, until joined or left
    int m_written = 0;          // writes in place before the latest
};
