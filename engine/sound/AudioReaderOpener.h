#pragma once

// Opens clip audio readers for the playback mixer off its mixing thread: each
// open (which reads and probes the medium) runs on a thread of its own, so a
// medium that does not answer holds up only its own open, never the mix nor
// another clip's open. The mixer takes the finished opens on its thread;
// an open is known by the ticket the mixer gave it. Knows nothing of clips,
// reads nothing after the open and decides nothing about retries (the mixer
// asks the record of media answers before it asks for an open).

#include "engine/files/FfmpegInterrupt.h"

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ClipAudioReader;

class AudioReaderOpener
{
public:
    struct Opened
    {
        std::uint64_t ticket = 0;
        std::string path;
        std::unique_ptr<ClipAudioReader> reader; // null: it did not open
        bool stalled = false;                    // it did not open because the medium did not answer
    };

    // `cancel` (may be null) ends every open under way when cancelled; it
    // must outlive the opener.
    explicit AudioReaderOpener(const ff::Interrupt *cancel);
    // Ends every open under way and waits for their threads; readers not
    // taken are closed.
    ~AudioReaderOpener();
    AudioReaderOpener(const AudioReaderOpener &) = delete;
    AudioReaderOpener &operator=(const AudioReaderOpener &) = delete;

    // Opens `path` on a thread of its own, each read waiting at most
    // `answerLimit` for the medium. Returns at once.
    void request(std::uint64_t ticket, const std::string &path, std::chrono::milliseconds answerLimit);
    // Every open finished since the last call, for the caller to own: each
    // reader's read cancel is the opener's until the caller sets its own.
    std::vector<Opened> takeFinished();
    // Opens asked for and not yet taken.
    int pending() const;

private:
    struct Flight
    {
        std::thread thread;
        bool done = false; // its result is in, its thread about to end
    };

    void run(Flight *flight, std::uint64_t ticket, std::string path, std::chrono::milliseconds answerLimit);
    // Joins the threads of finished opens; with the mutex held.
    void joinDone(std::unique_lock<std::mutex> &lock);

    // The parent of every reader's interrupt while it opens: the owner's
    // cancel reaches the opens through it, and the destructor ends them.
    ff::Interrupt m_cancel;
    mutable std::mutex m_mutex;
    std::list<Flight> m_flights;
    std::vector<Opened> m_finished;
};
