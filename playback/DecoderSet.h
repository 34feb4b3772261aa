#pragma once

// The video decoders of the clips under the playhead, and a small pool of idle
// decoders kept open for the next clip of the same file. Opens, hands on,
// parks and closes decoders and remembers what each one opened; where a
// decoder should stand in its file is the caller's business. Files are opened
// and decoders closed off the caller's thread (see DecoderOpener); the caller
// waits a little for the open of a clip wanted now, never for another's. A
// file whose medium does not answer is opened when the process's record of
// media answers (MediaAnswers) says it may be tried, and not before; an open
// that failed otherwise (not a film, missing) is not asked for again until
// its medium changes.

#include "engine/files/FfmpegInterrupt.h"
#include "playback/DecoderSource.h"

#include <QSize>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class DecoderOpener;
class VideoDecoder;

class DecoderSet
{
public:
    // Parked decoders kept at most, over all media: each holds a thread, an
    // open file and a codec.
    static constexpr std::size_t poolLimit = 4;
    // How long an update waits at most for the open of a file that a clip
    // wants now, once: a file that takes longer leaves the clip without a
    // decoder until a later update finds the open finished.
    static constexpr std::chrono::milliseconds openWait{200};

    // One clip that wants a decoder.
    struct Request
    {
        int clipId = -1;
        DecoderSource source;
        DecoderSource fallback; // opened when an optical-flow render does not open
        // Wanted a little ahead (the next clip while playing): opened in the
        // background and served by the first update after it is open.
        bool ahead = false;
    };

    // A clip whose decoder was opened or taken from the pool in this pass.
    struct Served
    {
        int clipId = -1;
        bool mustSeek = false; // opened, or parked and emptied before: its position says nothing
    };

    // `answerLimit`: how long a read of a medium may wait for it to answer.
    explicit DecoderSet(std::chrono::milliseconds answerLimit = ff::Interrupt::defaultAnswerLimit);
    ~DecoderSet();
    DecoderSet(const DecoderSet &) = delete;
    DecoderSet &operator=(const DecoderSet &) = delete;

    // Gives every requested clip a decoder where one can be had: its own when
    // that was opened on what the clip needs, else a parked one opened on the
    // same, else one whose open finished for it, else a new one (generated
    // pictures at `generatedSize`; those of generated media drawn at another
    // size are closed first). A file, or a generated medium with its first
    // picture, is opened on another thread: for a clip wanted now the first
    // update that asks waits up to `wait` (at most `openWait`) for it; a clip wanted
    // ahead is served by a later update. A source whose open failed, or
    // whose medium may not be tried now, gets no decoder. A decoder that no clip wants any more is parked when its clip
    // still exists and it reads no optical-flow render, else closed. Decoders
    // left parked at the end are paused and emptied; the oldest beyond
    // `poolLimit` are closed.
    std::vector<Served> update(const std::vector<Request> &requests, const std::function<bool(int clipId)> &clipExists,
                               QSize generatedSize, std::chrono::milliseconds wait = openWait);

    // The size of generated pictures in the last update.
    QSize generatedSize() const { return m_generatedSize; }

    VideoDecoder *decoder(int clipId) const;
    // What the clip's decoder opened; null when it has none.
    const DecoderSource *source(int clipId) const;
    std::vector<int> clipIds() const;

    // The clip's optical-flow render at `path` did not open, so its decoder
    // reads the medium's own file.
    bool opticalFlowFailed(int clipId, const QString &path) const;
    // A clip wanted now in the last update has no decoder yet: its open is
    // still under way (or finished since). Update again to serve it.
    bool opening() const { return m_opening; }

    // Closes every decoder, serving or parked, that reads the medium, and
    // forgets its failed opens.
    void removeMedia(int mediaId);
    // Lets every decoder go (they close in the background) and forgets every
    // failed open.
    void clear();
    // Closes every decoder and returns once all are closed.
    void closeAll();

    std::size_t activeCount() const { return m_active.size(); }
    std::size_t parkedCount() const { return m_pool.size(); }
    // Decoders opened over the set's life (reuse opens none).
    std::size_t openCount() const { return m_opened; }
    // Opens that gave no decoder over the set's life.
    std::size_t failedOpenCount() const { return m_failedCount; }

private:
    struct Slot
    {
        std::unique_ptr<VideoDecoder> decoder;
        DecoderSource source;
        bool emptied = false; // paused and emptied while parked
    };

    bool takeParked(const DecoderSource &source, Slot &out);
    // Closes the slot's decoder on the closing thread.
    void retire(Slot &&slot);
    // The open of `asked` gave no decoder: when its medium did not answer,
    // asked for again once the record of media answers allows; otherwise not
    // until its medium changes.
    void openFailed(const DecoderSource &asked, bool silent);
    // Not to be asked for now: it failed before, or its medium may not be tried yet.
    bool heldBack(const DecoderSource &source);

    std::map<int, Slot> m_active;           // by clip id
    std::vector<Slot> m_pool;               // oldest parked first
    std::map<int, QString> m_failedRenders; // clip id -> optical-flow path that did not open
    std::vector<DecoderSource> m_failedOpens; // failed on what the medium said
    // Wanted now and waited for once; later updates take them without waiting.
    std::vector<DecoderSource> m_waitedFor;
    bool m_opening = false;
    std::size_t m_opened = 0;
    std::size_t m_failedCount = 0;
    QSize m_generatedSize;
    std::unique_ptr<DecoderOpener> m_opener; // declared last: it closes what it holds first
};
