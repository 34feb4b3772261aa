#pragma once

// Recently decoded frames by (id, media time), least recently used evicted
// first once either the count or the bytes of their pictures pass their
// limit (the newest frame always stays). Ids are media ids (optical-flow
// frames: media id + 1000000). Frames are never copied, only their reference
// counts change.

#include "engine/pictures/VideoFrame.h"

#include <QMutex>

#include <cstddef>
#include <list>
#include <map>
#include <utility>

class FrameCache
{
public:
    // Half a gigabyte: about 160 frames of 1080p, 40 of 4K.
    static constexpr std::size_t defaultByteLimit = std::size_t(512) << 20;

    explicit FrameCache(std::size_t capacity, std::size_t byteLimit = defaultByteLimit);

    void insert(int id, double time, const VideoFramePtr &frame);
    // The most recently used entry of `id` within `tolerance` of `time`.
    bool get(int id, double time, double tolerance, VideoFramePtr &out);
    // The nearest entry of `id` within `tolerance`; ties go to the more recently used.
    bool getNearest(int id, double time, double tolerance, VideoFramePtr &out);
    // The entry of `id` with the latest time at or before `time`.
    bool getLatest(int id, double time, VideoFramePtr &out);
    // The entry of `id` with the earliest time after `time`.
    bool getEarliestAfter(int id, double time, VideoFramePtr &out);
    void removeId(int id);
    void clear();
    void setCapacity(std::size_t capacity);

    std::size_t size() const;
    std::size_t capacity() const;
    std::size_t bytes() const;
    // The frames it holds at most at the average size of those it holds now
    // (the count limit while empty).
    std::size_t frameRoom() const;

private:
    struct Entry
    {
        int id;
        double time;
        VideoFramePtr frame;
    };
    using List = std::list<Entry>;

    void touch(List::iterator it);
    void evictTo(std::size_t count);
    void erase(List::iterator it);

    mutable QMutex m_mutex;
    std::size_t m_capacity;
    std::size_t m_byteLimit;
    std::size_t m_bytes = 0;
    List m_recency; // most recently used first
    std::map<std::pair<int, double>, List::iterator> m_index;
};
