#include "engine/decoding/DecodeSlots.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <utility>

DecodeSlots::DecodeSlots(int count)
    : m_count(std::max(1, count))
{
}

int DecodeSlots::slotsFor(int cores)
{
    return std::max(1, cores - 1);
}

int DecodeSlots::codecThreadsFor(int cores, double pixelsPerSecond)
{
    cores = std::max(1, cores);
    const int shared = std::min(6, cores > 3 ? cores / 2 : 1);
    // What one thread of a codec keeps up with, at the least: 1080p at 30 fps.
    constexpr double perThread = 1920.0 * 1080.0 * 30.0;
    const double wanted = std::ceil(std::max(0.0, pixelsPerSecond) / perThread - 1e-9);
    return std::clamp(int(std::min(wanted, 64.0)), shared, std::max(shared, std::min(16, cores + 1)));
}

DecodeSlots &DecodeSlots::shared()
{
    // The cores this process may use (its affinity), which may be fewer than the machine has.
    static DecodeSlots gate(slotsFor(QThread::idealThreadCount()));
    return gate;
}

int DecodeSlots::inUse() const
{
    std::lock_guard lock(m_mutex);
    return m_inUse;
}

int DecodeSlots::waiting() const
{
    std::lock_guard lock(m_mutex);
    return int(m_waiting.size());
}

bool DecodeSlots::acquire(double urgency, std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    const auto place = m_waiting.emplace(urgency, 0);
    // First among the waiters: the lowest urgency, then the earliest come.
    const auto first = [&] { return m_inUse < m_count && m_waiting.begin() == place; };
    const bool got = m_freed.wait_for(lock, wait, first);
    m_waiting.erase(place);
    // One that gives up lets no other go: it was first and every slot was
    // taken, or another one is still ahead of those behind it.
    if (!got)
        return false;
    ++m_inUse;
    lock.unlock();
    // The next waiter is first now, and a slot may be left for it.
    m_freed.notify_all();
    return true;
}

void DecodeSlots::release()
{
    {
        std::lock_guard lock(m_mutex);
        --m_inUse;
    }
    m_freed.notify_all();
}

DecodeSlots::Hold::Hold(DecodeSlots &gate, double urgency, std::chrono::milliseconds wait)
{
    acquire(gate, urgency, wait);
}

bool DecodeSlots::Hold::acquire(DecodeSlots &gate, double urgency, std::chrono::milliseconds wait)
{
    reset();
    if (gate.acquire(urgency, wait))
        m_gate = &gate;
    return m_gate != nullptr;
}

DecodeSlots::Hold::Hold(Hold &&other) noexcept
    : m_gate(std::exchange(other.m_gate, nullptr))
{
}

DecodeSlots::Hold &DecodeSlots::Hold::operator=(Hold &&other) noexcept
{
    if (this != &other) {
        reset();
        m_gate = std::exchange(other.m_gate, nullptr);
    }
    return *this;
}

void DecodeSlots::Hold::reset()
{
    if (m_gate)
        std::exchange(m_gate, nullptr)->release();
}
