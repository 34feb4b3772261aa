/*
 * Keeps frames in a list ordered by use, with a map from (id, time) to list iterators beside it
 * for ordered lookups, and a running byte total. The list, the map and the total change together
 * under the mutex. The private helpers do not lock it, as their callers already hold it and it is
 * not recursive. A successful lookup moves its entry to the front, while eviction takes entries
 * from the back.
 */
#include "engine/decoding/FrameCache.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

std::size_t bytesOf(const VideoFramePtr &frame)
{
    return frame ? frame->pictureBytes() : 0;
}

} // namespace

FrameCache::FrameCache(std::size_t capacity, std::size_t byteLimit)
    : m_capacity(capacity)
    , m_byteLimit(byteLimit)
{
}

void FrameCache::insert(int id, double time, const VideoFramePtr &frame)
{
    QMutexLocker locker(&m_mutex);
    const auto found = m_index.find({id, time});
    if (found != m_index.end()) {
        m_bytes -= bytesOf(found->second->frame);
        m_bytes += bytesOf(frame);
        found->second->frame = frame;
        touch(found->second);
        // The new picture may be larger than the old one, so the byte limit is checked again. The
        // entry was touched first, so it is at the front and outlives this eviction.
        evictTo(m_capacity);
        return;
    }
    if (m_capacity == 0)
        return;
    // Makes room before the push, so the count never passes the capacity; the eviction after the
    // push is for the bytes.
    if (m_recency.size() >= m_capacity)
        evictTo(m_recency.size() - 1);
    m_recency.push_front(Entry{id, time, frame});
    m_index.emplace(std::make_pair(id, time), m_recency.begin());
    m_bytes += bytesOf(frame);
    evictTo(m_capacity);
}

bool FrameCache::get(int id, double time, double tolerance, VideoFramePtr &out)
{
    QMutexLocker locker(&m_mutex);
    // The first match from the front wins even when another is nearer: with 1.08 used after 1.0,
    // asking for 1.0 within 0.1 gives 1.08, where getNearest gives 1.0.
    for (auto it = m_recency.begin(); it != m_recency.end(); ++it) {
        if (it->id == id && std::abs(it->time - time) <= tolerance) {
            touch(it);
            out = it->frame;
            return true;
        }
    }
    return false;
}

bool FrameCache::getNearest(int id, double time, double tolerance, VideoFramePtr &out)
{
    QMutexLocker locker(&m_mutex);
    auto best = m_recency.end();
    double bestDistance = 0.0;
    for (auto it = m_recency.begin(); it != m_recency.end(); ++it) {
        if (it->id != id)
            continue;
        const double distance = std::abs(it->time - time);
        // Only a strictly nearer entry replaces one closer to the front.
        if (distance <= tolerance && (best == m_recency.end() || distance < bestDistance)) {
            best = it;
            bestDistance = distance;
        }
    }
    if (best == m_recency.end())
        return false;
    touch(best);
    out = best->frame;
    return true;
}

bool FrameCache::getLatest(int id, double time, VideoFramePtr &out)
{
    QMutexLocker locker(&m_mutex);
    // The key before the first one past (id, time) is the candidate, but it may belong to a
    // smaller id. With keys (1, 0.5) and (2, 0.0), asking for id 1 at 0.7 steps back from (2, 0.0)
    // to (1, 0.5).
    auto at = m_index.upper_bound({id, time});
    if (at == m_index.begin() || (--at)->first.first != id)
        return false;
    const List::iterator entry = at->second;
    touch(entry);
    out = entry->frame;
    return true;
}

bool FrameCache::getEarliestAfter(int id, double time, VideoFramePtr &out)
{
    QMutexLocker locker(&m_mutex);
    const auto at = m_index.upper_bound({id, time});
    if (at == m_index.end() || at->first.first != id)
        return false;
    touch(at->second);
    out = at->second->frame;
    return true;
}

void FrameCache::removeId(int id)
{
    QMutexLocker locker(&m_mutex);
    for (auto it = m_recency.begin(); it != m_recency.end();) {
        if (it->id == id) {
            // Taken before the erase, which invalidates `it`.
            const auto next = std::next(it);
            erase(it);
            it = next;
        } else {
            ++it;
        }
    }
}

void FrameCache::clear()
{
    QMutexLocker locker(&m_mutex);
    m_index.clear();
    m_recency.clear();
    m_bytes = 0;
}

void FrameCache::setCapacity(std::size_t capacity)
{
    QMutexLocker locker(&m_mutex);
    m_capacity = capacity;
    evictTo(capacity);
}

std::size_t FrameCache::size() const
{
    QMutexLocker locker(&m_mutex);
    return m_recency.size();
}

std::size_t FrameCache::capacity() const
{
    QMutexLocker locker(&m_mutex);
    return m_capacity;
}

std::size_t FrameCache::bytes() const
{
    QMutexLocker locker(&m_mutex);
    return m_bytes;
}

std::size_t FrameCache::frameRoom() const
{
    QMutexLocker locker(&m_mutex);
    if (m_recency.empty() || m_bytes == 0)
        return m_capacity;
    const std::size_t average = m_bytes / m_recency.size();
    // Ten frames of 40 MiB in all average 4 MiB, so a 512 MiB limit gives 128, or the capacity if
    // lower. The result is at least 1 because the newest frame stays even above the limit; the
    // inner 1 prevents a division by an average truncated to zero.
    return std::min(m_capacity, std::max<std::size_t>(1, m_byteLimit / std::max<std::size_t>(1, average)));
}

// Moves the entry to the front. List iterators stay valid, so the index is untouched.
void FrameCache::touch(List::iterator it)
{
    m_recency.splice(m_recency.begin(), m_recency, it);
}

// Removes least recently used entries until at most `count` remain and their
// pictures fit the byte limit, keeping the newest. The caller holds the mutex.
void FrameCache::evictTo(std::size_t count)
{
    while (m_recency.size() > count || (m_recency.size() > 1 && m_bytes > m_byteLimit))
        erase(std::prev(m_recency.end()));
}

void FrameCache::erase(List::iterator it)
{
    // The bytes and the key are read from the entry, so the list node goes last.
    m_bytes -= bytesOf(it->frame);
    m_index.erase({it->id, it->time});
    m_recency.erase(it);
}
