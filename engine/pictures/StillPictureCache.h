#pragma once

// The stills decoded lately, for the whole process, so that the roads that
// show one picture at one size (the preview, the export, an effect's
// picture) share one decoded copy instead of each reading and decoding the
// file again. A still is known by its file (its path, which file stands
// there: device and inode, its size, the time of its last write and of its
// last change) and the longest side it was read at; a changed or replaced
// file is another still. Holds at most `budget` bytes of pictures, counting
// the pictures being decoded at the most they may take, the least lately
// used going first; while one thread decodes a still, another asking for the
// same waits for it instead of decoding it too, and takes its outcome. Why a
// file's picture cannot be read is kept as a picture is (the same file gives
// the same), among at most a few hundred stills. Thread-safe. Reads no file itself: the caller's decode
// does.

#include "engine/files/FilePresence.h"
#include "engine/pictures/StillPicture.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace ff {
class Interrupt;
}

class StillPictureCache
{
public:
    struct Key
    {
        QString path;
        ff::FileLook file; // as looked at before the decode
        int longestSide = 0;
        bool operator==(const Key &) const = default;
    };

    // The most bytes of pictures kept and being decoded: two pictures at the
    // largest canvas.
    static constexpr qint64 budget = qint64(2) * StillPicture::canvasSide * StillPicture::canvasSide * 4;

    // The process's cache.
    static StillPictureCache &shared();

    // The still of `key`: kept, or made by `decode` on this thread, or, while
    // another thread decodes it, that thread's once it has finished: its
    // picture, or its failure (the wait is then marked stalled when that
    // decode did not answer). A decode ended by its own caller's interrupt
    // is no outcome: one of the threads that waited for it decodes again. A
    // read that gave up (no failure) is not kept. A decode counts
    // `longestSide`² pixels at four bytes against the budget until it
    // ends. A wait for another thread's decode ends when `interrupt` stops,
    // or, as a read would, after its whole limit (it is then marked stalled);
    // the still is then null.
    StillPicture find(const Key &key, ff::Interrupt &interrupt, const std::function<StillPicture()> &decode);

    // Bytes of pictures kept and reserved by decodes under way now.
    qint64 bytes() const;
    // Forgets every still kept.
    void clear();

private:
    // What a decode came to, for the threads that waited for it.
    struct Outcome
    {
        bool done = false;
        bool again = false;   // ended by its caller's interrupt: decoded again
        bool stalled = false; // the file did not answer
        StillPicture still;
    };
    struct Entry
    {
        Key key;
        StillPicture still;
        qint64 bytes = 0;                 // the picture's, or what its decode reserves
        std::shared_ptr<Outcome> decoding; // null once kept
    };

    // Under the mutex: the entry of `key`, or end.
    std::list<Entry>::iterator entryOf(const Key &key);
    void evictLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_decoded;
    std::list<Entry> m_entries; // most lately used first
    qint64 m_bytes = 0;
};
