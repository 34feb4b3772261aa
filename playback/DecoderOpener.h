#pragma once

// Opens video decoders and closes them on a thread of its own, so that a
// decoder wanted a little ahead (the next clip while playing) costs the
// caller's thread nothing: opening a file reads and probes it and starts the
// codec's threads, closing joins them. Knows nothing of clips; what to open
// and when is the decoder set's business.

#include "playback/DecoderSource.h"

#include <QSize>

#include <condition_variable>
#include <deque>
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
    };

    DecoderOpener();
    // Waits for the open under way; the queue and every decoder held are closed.
    ~DecoderOpener();
    DecoderOpener(const DecoderOpener &) = delete;
    DecoderOpener &operator=(const DecoderOpener &) = delete;

    // Opens `source` (then `fallback` when it fails and is set) in the
    // background, unless the same is already asked for.
    void request(const DecoderSource &source, const DecoderSource &fallback, QSize generatedSize);
    // Asked for and not yet taken.
    bool pending(const DecoderSource &source, QSize generatedSize) const;
    // The finished open of `source`; with `wait`, waits for one under way.
    // Empty when it was never asked for.
    std::optional<Opened> take(const DecoderSource &source, QSize generatedSize, bool wait);
    // Every finished open, for the caller to keep or give back.
    std::vector<Opened> takeFinished();
    // Forgets every open of the medium: queued ones are dropped, the one
    // under way and finished ones are closed.
    void discard(int mediaId);
    // Forgets every open.
    void discardAll();
    // Closes the decoder on the opener's thread.
    void dispose(std::unique_ptr<VideoDecoder> decoder);
    // Waits until every decoder handed to `dispose` is closed.
    void waitClosed();

    // Run on the caller's thread, as `request` does in the background.
    static Opened openNow(const DecoderSource &source, const DecoderSource &fallback, QSize generatedSize);

private:
    struct Job
    {
        DecoderSource source;
        DecoderSource fallback;
        QSize generatedSize;
    };

    void run();
    bool asked(const DecoderSource &source, QSize generatedSize) const; // under m_mutex

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    std::unique_ptr<Job> m_running;
    bool m_runningDiscarded = false;
    bool m_closing = false;
    std::vector<Opened> m_finished;
    std::vector<std::unique_ptr<VideoDecoder>> m_toClose;
    bool m_stop = false;
    std::thread m_thread;
};
