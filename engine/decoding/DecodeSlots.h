#pragma once

// Paces the decode threads of the whole process: at most a fixed number of
// them decode at once (the cores the process may use, less one for the
// thread that presents the pictures and the rasteriser's), and among those
// waiting the one whose pictures are needed soonest goes first. Decode
// threads then run at the normal priority, so that outside programs cannot
// starve what the GUI thread waits for, and still leave a core to it. Knows
// nothing of decoders; sets no priority and never blocks a thread that does
// not ask for a slot.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

class DecodeSlots
{
public:
    // `count` slots, at least one.
    explicit DecodeSlots(int count);
    DecodeSlots(const DecodeSlots &) = delete;
    DecodeSlots &operator=(const DecodeSlots &) = delete;

    // The process's slots: one fewer than the cores it may use, at least one.
    static DecodeSlots &shared();
    static int slotsFor(int cores);

    // The threads a software codec decodes a film on, with `cores` the
    // process may use and pictures of `pixelsPerSecond` (width x height x
    // frame rate): half the cores (at most 6; one on three cores or fewer),
    // as several clips decode at once; a film whose pictures come faster
    // gets a thread per 1080p30's worth of them, up to one more than the
    // cores (as FFmpeg chooses for itself, at most 16), so that a 4K60 film
    // keeps up wherever the cores can decode it.
    static int codecThreadsFor(int cores, double pixelsPerSecond);

    int count() const { return m_count; }
    int inUse() const;
    // Threads waiting for a slot now.
    int waiting() const;

    // Takes a slot, waiting at most `wait` for one. Waiters with the lowest
    // `urgency` (seconds of pictures still queued ahead) are served first.
    bool acquire(double urgency, std::chrono::milliseconds wait);
    void release();

    // A slot held until reset or destroyed.
    class Hold
    {
    public:
        Hold() = default;
        Hold(DecodeSlots &gate, double urgency, std::chrono::milliseconds wait);
        // Takes a slot of `gate` (after giving back the one held), waiting at
        // most `wait`; false when none came.
        bool acquire(DecodeSlots &gate, double urgency, std::chrono::milliseconds wait);
        ~Hold() { reset(); }
        Hold(Hold &&other) noexcept;
        Hold &operator=(Hold &&other) noexcept;
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        explicit operator bool() const { return m_gate != nullptr; }
        void reset();

    private:
        DecodeSlots *m_gate = nullptr;
    };

private:
    const int m_count;
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    int m_inUse = 0;
    // The urgencies of the threads waiting; equal ones in the order they came.
    std::multimap<double, int> m_waiting;
};
