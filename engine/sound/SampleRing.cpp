/*
 * Turns positions counted from the oldest frame into slots of a circular store, and splits a copy
 * in two where it passes the last slot. An append is room, then the caller's writing, then commit,
 * which alone makes the frames count; another room call in between may replace the storage.
 */
#include "engine/sound/SampleRing.h"

#include <algorithm>

SampleRing::SampleRing(int channels, std::int64_t reserveFrames)
    : channels(channels)
    , reserveFrames(reserveFrames)
{
}

void SampleRing::clear()
{
    first = 0;
    count = 0;
}

void SampleRing::dropFront(std::int64_t frames)
{
    frames = std::clamp<std::int64_t>(frames, 0, count);
    count -= frames;
    // An empty ring starts again at its first slot, where its room is in one piece.
    first = count > 0 ? slot(frames) : 0;
}

std::int64_t SampleRing::slot(std::int64_t index) const
{
    // One subtraction is enough, as index never exceeds count, nor count capacity: with capacity
    // 10 and first 7, index 5 gives 12, so slot 2.
    const std::int64_t s = first + index;
    return s >= capacity ? s - capacity : s;
}

float *SampleRing::room(std::int64_t frames)
{
    if (count + frames > capacity)
        grow(count + frames);
    // Taken after grow, which moves the oldest frame to slot 0. When end lies before first, the
    // free slots are the gap between them, already known to be large enough.
    const std::int64_t end = slot(count);
    // The free slots are in one piece unless they run past the last slot and
    // on from the first.
    roomInScratch = end >= first && end + frames > capacity;
    if (!roomInScratch)
        return store.get() + end * channels;
    if (scratch.size() < size_t(frames * channels))
        scratch.resize(size_t(frames * channels));
    return scratch.data();
}

void SampleRing::commit(std::int64_t frames)
{
    if (roomInScratch) {
        const std::int64_t end = slot(count);
        // With capacity 10 and end 7, 5 frames fill slots 7 to 9, then 0 and 1.
        const std::int64_t before = std::min(frames, capacity - end);
        std::copy_n(scratch.data(), before * channels, store.get() + end * channels);
        std::copy_n(scratch.data() + before * channels, (frames - before) * channels, store.get());
        roomInScratch = false;
    }
    count += frames;
}

void SampleRing::appendTo(std::vector<float> &to, std::int64_t from, std::int64_t frames) const
{
    const std::int64_t start = slot(from);
    const std::int64_t before = std::min(frames, capacity - start);
    const float *data = store.get();
    to.insert(to.end(), data + start * channels, data + (start + before) * channels);
    to.insert(to.end(), data, data + (frames - before) * channels);
}

void SampleRing::grow(std::int64_t frames)
{
    const std::int64_t size = std::max({frames, reserveFrames, 2 * capacity});
    auto larger = std::make_unique_for_overwrite<float[]>(size_t(size * channels));
    // Kept in order from the first slot on.
    const std::int64_t before = std::min(count, capacity - first);
    std::copy_n(store.get() + first * channels, before * channels, larger.get());
    // The frames that had wrapped to the front follow; there are none if the kept frames were in
    // one piece.
    std::copy_n(store.get(), (count - before) * channels, larger.get() + before * channels);
    store = std::move(larger);
    capacity = size;
    first = 0;
}
