#pragma once

// The stills decoded lately, for the whole process, so that the roads that
// show one picture at one size (the preview, the export, an effect's
// picture) share one decoded copy instead of each reading and decoding the
// file again. A still is known by its file's path, size and time of its last
// write, and the longest side it was read at; a changed file is another
// still. Holds at most `budget` bytes of pictures, the least lately used
// going first; while one thread decodes a still, another asking for the
// same waits for it instead of decoding it too. Thread-safe. Reads no file
// itself: the caller's decode does.

#include "engine/pictures/StillPicture.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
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
        std::int64_t size = -1;
        std::int64_t modified = 0; // nanoseconds since the epoch
        int longestSide = 0;
        bool operator==(const Key &) const = default;
    };

    // The most bytes of pictures kept: two pictures at the largest canvas.
    static constexpr qint64 budget = qint64(2) * StillPicture::canvasSide * StillPicture::canvasSide * 4;

    // The process's cache.
    static StillPictureCache &shared();

    // The still of `key`: kept, or made by `decode` on this thread, or, while
    // another thread decodes it, that thread's once it has finished. A
    // still that did not read is not kept (the next asker decodes again). A
    // wait for another thread's decode ends when `interrupt` stops, or, as a
    // read would, after its whole limit (it is then marked stalled); the
    // still is then null.
    StillPicture find(const Key &key, ff::Interrupt &interrupt, const std::function<StillPicture()> &decode);

    // Bytes of pictures kept now.
    qint64 bytes() const;
    // Forgets every still kept.
    void clear();

private:
    struct Entry
    {
        Key key;
        StillPicture still;
        bool decoding = true;
    };

    // Under the mutex: the entry of `key`, or end.
    std::list<Entry>::iterator entryOf(const Key &key);
    void evictLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_decoded;
    std::list<Entry> m_entries; // most lately used first
    qint64 m_bytes = 0;
};
