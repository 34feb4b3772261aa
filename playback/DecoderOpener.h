#pragma once

// Opens video decoders and closes them off the caller's thread. Each open
// runs on a thread of its own, so that no open waits behind another (a medium
// that does not answer holds up only its own), and every close runs on one
// closing thread, so that no open holds up a close. Opening a file reads and
// probes it and starts the codec's threads, opening a generated medium draws
// its first picture; closing joins the threads. Knows nothing
// of clips; what to open and when is the decoder set's business. An open that
// failed says whether its medium was left silent in the process's record of
// media answers (MediaAnswers), which the reads of the open keep.

#include "engine/files/FfmpegInterrupt.h"
#include "playback/DecoderSource.h"

#include <QSize>

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class VideoDecoder;

class DecoderOpener
{
public:
    // What one open gave: the decoder (null when neither file opened) and
    // the source it reads, `fallback` when `source` did not open.
    struct Opened
    {
        DecoderSource asked;
        QSize generatedSize;
        std::unique_ptr<VideoDecoder> decoder;
        DecoderSource source;
        bool fellBack = false;
        // No decoder, and the medium did not answer (it is silent in the
        // record of media answers as the open ends).
        bool silent = false;
    };

    // `answerLimit`: how long a read of a medium may wait for it to answer.
    explicit DecoderOpener(std::chrono::milliseconds answerLimit = ff::Interrupt::defaultAnswerLimit);
    // Ends every open under way and waits for their threads; every decoder
    // held or handed over for closing is closed.
    ~DecoderOpener();
    DecoderOpener(const DecoderOpener &) = delete;
    DecoderOpener &operator=(const DecoderOpener &) = delete;

    // Opens `source` (then `fallback` when it fails and is set) on a thread
    // of its own, at the caller's priority (an open asked for ahead may be
    // waited for later), unless the same is already asked for.
    void request(const DecoderSource &source, const DecoderSource &fallback, QSize generatedSize);
    // The finished open of `source`, waiting at most `wait` for one under
    // way. Empty when it was not asked for or has not finished in time.
    std::optional<Opened> take(const DecoderSource &source, QSize generatedSize, std::chrono::milliseconds wait);
    // Every finished open, for the caller to keep or give back.
    std::vector<Opened> takeFinished();
    // Forgets every open of the medium: those under way are ended, finished
    // ones are closed.
    void discard(int mediaId);
    // Forgets every open.
    void discardAll();
    // Closes the decoder on the closing thread.
    void dispose(std::unique_ptr<VideoDecoder> decoder);
    // Waits until every decoder handed to `dispose` is closed.
    void waitClosed();

    // The file an open of `source` reads: its proxy when it has one.
    static QString readPath(const DecoderSource &source);

private:
    // One open under way on its own thread.
    struct Flight
    {
        DecoderSource source;
        DecoderSource fallback;
        QSize generatedSize;
        // Guarded by m_mutex from here on.
        bool discarded = false;
        VideoDecoder *opening = nullptr; // the decoder whose open is under way
        std::thread thread;
    };

    void runOpen(Flight *flight);
    std::unique_ptr<VideoDecoder> openOne(Flight &flight, const DecoderSource &source);
    void runCloser();
    // Under m_mutex: the open is no longer wanted; ends it.
    static void abandon(Flight &flight);
    bool asked(const DecoderSource &source, QSize generatedSize) const; // under m_mutex
    bool inFlight(const DecoderSource &source, QSize generatedSize) const; // under m_mutex

    const std::chrono::milliseconds m_answerLimit;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::list<Flight> m_flights;
    std::vector<Opened> m_finished;
    std::vector<std::unique_ptr<VideoDecoder>> m_toClose;
    std::vector<std::thread> m_openThreadsDone; // joined by the closing thread
    bool m_closing = false;
    bool m_stop = false;
    std::thread m_closer;
};
