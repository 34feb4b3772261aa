#include "engine/pictures/StillPictureCache.h"

#include "engine/files/FfmpegInterrupt.h"

#include <chrono>

namespace {

// How often a wait for another thread's decode looks at its interrupt.
constexpr std::chrono::milliseconds waitStep{20};

qint64 bytesOf(const StillPicture &still)
{
    return still.stored.sizeInBytes();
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
        // Another thread decodes it: its picture, once it has finished (or
        // this thread's own decode, when that one's did not read).
        if (interrupt.stopped())
            return StillPicture();
        if (std::chrono::steady_clock::now() >= deadline) {
            interrupt.markStalled();
            return StillPicture();
        }
        m_decoded.wait_for(lock, waitStep);
    }
    m_entries.push_front(Entry{key, StillPicture(), true});
    lock.unlock();
    StillPicture still = decode();
    lock.lock();
    const auto it = entryOf(key);
    if (still.isNull()) {
        m_entries.erase(it);
    } else {
        it->still = still;
        it->decoding = false;
        m_entries.splice(m_entries.begin(), m_entries, it);
        m_bytes += bytesOf(still);
        evictLocked();
    }
    m_decoded.notify_all();
    return still;
}

void StillPictureCache::evictLocked()
{
    // The least lately used go first; the first (the one just kept) stays,
    // even alone above the budget.
    for (auto it = m_entries.end(); m_bytes > budget && it != m_entries.begin();) {
        --it;
        if (it->decoding || it == m_entries.begin())
            continue;
        m_bytes -= bytesOf(it->still);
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
        m_bytes -= bytesOf(it->still);
        it = m_entries.erase(it);
    }
}
