/*
 * Hands out memory blocks for pictures and keeps returned ones, so that a request for the same
 * size need not allocate again. A block leaves through `take`; the deleter of its shared pointer
 * brings it back to `giveBack`, which drops the oldest idle blocks beyond `idleLimit`. One mutex
 * guards the list and both counts.
 */
#include "engine/PictureBufferPool.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <deque>
#include <mutex>
#include <utility>

namespace PictureBufferPool {

namespace {

struct Pool
{
    std::mutex mutex;
    std::deque<std::pair<std::size_t, void *>> idle; // least recently returned first
    std::size_t idleBytes = 0;
    std::size_t made = 0;

    void giveBack(std::size_t bytes, void *block)
    {
        std::deque<std::pair<std::size_t, void *>> surplus;
        {
            std::lock_guard lock(mutex);
            idle.emplace_back(bytes, block);
            idleBytes += bytes;
            // A block larger than `idleLimit` by itself is dropped too, after the older ones.
            while (idleBytes > idleLimit && !idle.empty()) {
                idleBytes -= idle.front().first;
                surplus.push_back(idle.front());
                idle.pop_front();
            }
        }
        // Freed once the lock is released, so that other threads do not wait for it.
        for (auto &[size, p] : surplus)
            av_free(p);
    }
};

// Never destroyed: frames let go while the process exits still return here.
Pool &pool()
{
    static Pool *const instance = new Pool;
    return *instance;
}

} // namespace

std::shared_ptr<const void> take(std::size_t bytes, unsigned char *&data)
{
    Pool &p = pool();
    void *block = nullptr;
    {
        std::lock_guard lock(p.mutex);
        for (auto it = p.idle.rbegin(); it != p.idle.rend(); ++it) {
            if (it->first == bytes) {
                block = it->second;
                p.idleBytes -= bytes;
                // A reverse iterator's base lies one element further on, so the next one's base is
                // this block.
                p.idle.erase(std::next(it).base());
                break;
            }
        }
        // Counted before the allocation, so a failed one counts as well.
        if (!block)
            ++p.made;
    }
    if (!block)
        block = av_malloc(bytes);
    if (!block)
        return nullptr;
    data = static_cast<unsigned char *>(block);
    return std::shared_ptr<const void>(block, [bytes](const void *b) { pool().giveBack(bytes, const_cast<void *>(b)); });
}

std::size_t idleBytes()
{
    std::lock_guard lock(pool().mutex);
    return pool().idleBytes;
}

std::size_t blocksMade()
{
    std::lock_guard lock(pool().mutex);
    return pool().made;
}

} // namespace PictureBufferPool
