#include "engine/pictures/StillPictureCache.h"

#include "engine/files/FfmpegInterrupt.h"

#include <chrono>
#include <cstddef>

namespace {

// The most stills known at once (failures take no bytes).
constexpr std::size_t maxEntries = 256;

// How often a wait for another thread's decode looks at its interrupt.
constexpr std::chrono::milliseconds waitStep{20};

// The most a decode at `longestSide` keeps: a square picture that long.
qint64 reservedFor(int longestSide)
{
    return qint64(longestSide) * longestSide * 4;
}

} // namespace

StillPictureCache &StillPictureCache::shared()
{
    static StillPictureCache cache;
    return cache;
}

std::list<StillPictureCache::Entry>::iterator StillPictureCache::entryOf(const Key &key)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->key == key)
            return it;
    return m_entries.end();
}

StillPicture StillPictureCache::find(const Key &key, ff::Interrupt &interrupt,
                                     const std::function<StillPicture()> &decode)
{
    const auto deadline = std::chrono::steady_clock::now() + interrupt.wholeLimit();
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto it = entryOf(key);
        if (it == m_entries.end())
            break;
        if (!it->decoding) {
            m_entries.splice(m_entries.begin(), m_entries, it);
            return it->still;
        }
        // Another thread decodes it: what came of that, once it has
        // finished; decoded here when that one was called off.
        const std::shared_ptr<Outcome> outcome = it->decoding;
        while (!outcome->done) {
            if (interrupt.stopped())
                return StillPicture();
            if (std::chrono::steady_clock::now() >= deadline) {
                interrupt.markStalled();
                return StillPicture();
            }
            m_decoded.wait_for(lock, waitStep);
        }
        if (!outcome->again) {
            if (outcome->stalled)
                interrupt.markStalled();
            return outcome->still;
        }
    }
    const auto outcome = std::make_shared<Outcome>();
    const qint64 reserved = reservedFor(key.longestSide);
    m_entries.push_front(Entry{key, StillPicture(), reserved, outcome});
    m_bytes += reserved;
    evictLocked();
    lock.unlock();
    StillPicture still = decode();
    lock.lock();
    const auto it = entryOf(key);
    m_bytes -= it->bytes;
    outcome->done = true;
    outcome->still = still;
    outcome->stalled = interrupt.stalled();
    outcome->again = still.isNull() && still.failure.isEmpty() && !interrupt.stalled();
    // A picture, or why the file's picture cannot be read, is kept: the same
    // file gives the same. A read that gave up is not.
    if (still.isNull() && still.failure.isEmpty()) {
        m_entries.erase(it);
    } else {
        it->still = still;
        it->bytes = still.stored.sizeInBytes();
        it->decoding.reset();
        m_entries.splice(m_entries.begin(), m_entries, it);
        m_bytes += it->bytes;
        evictLocked();
    }
    m_decoded.notify_all();
    return still;
}

void StillPictureCache::evictLocked()
{
    // The least lately used go first; the first (the one just kept or
    // begun) stays, even alone above the budget, and so do the decodes.
    for (auto it = m_entries.end(); (m_bytes > budget || m_entries.size() > maxEntries) && it != m_entries.begin();) {
        --it;
        if (it->decoding || it == m_entries.begin())
            continue;
        m_bytes -= it->bytes;
        it = m_entries.erase(it);
    }
}

qint64 StillPictureCache::bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

void StillPictureCache::clear()
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->decoding) {
            ++it;
            continue;
        }
        m_bytes -= it->bytes;
        it = m_entries.erase(it);
    }
}
