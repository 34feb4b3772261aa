#pragma once

// Interleaved float frames kept oldest first in a ring: appending at the end
// and dropping from the front move no samples, and the storage grows (at
// least doubling) only when it is asked to hold more than it has room for.
// New room is not cleared: only what was committed is ever read.

#include <cstdint>
#include <memory>
#include <vector>

class SampleRing
{
public:
    // `reserveFrames`: the room made at the first append.
    SampleRing(int channels, std::int64_t reserveFrames);

    std::int64_t frames() const { return count; }
    void clear();
    void dropFront(std::int64_t frames);

    // Room for up to `frames` frames after the last one, to be written and
    // then committed: in place where the ring has them in one piece, else a
    // scratch block that commit copies in.
    float *room(std::int64_t frames);
    // The first `frames` frames of the last room asked for now hold samples.
    void commit(std::int64_t frames);

    // Appends `frames` frames from the `from`th kept one on to `to`.
    void appendTo(std::vector<float> &to, std::int64_t from, std::int64_t frames) const;

private:
    void grow(std::int64_t frames);
    std::int64_t slot(std::int64_t index) const;

    const int channels;
    const std::int64_t reserveFrames;
    std::unique_ptr<float[]> store;
    std::int64_t capacity = 0; // frames
    std::int64_t first = 0;    // the slot of the oldest frame
    std::int64_t count = 0;
    std::vector<float> scratch; // the room given when the ring's free slots wrap
    bool roomInScratch = false;
};
