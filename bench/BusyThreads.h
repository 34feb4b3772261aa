#pragma once

// Other programs that want the cores too: threads that spin at normal
// priority on the cores this process may use, one per core unless told
// otherwise, from construction to destruction. They inherit the process's
// core set (taskset) and its priority; they touch nothing of the program.

#include <atomic>
#include <thread>
#include <vector>

class BusyThreads
{
public:
    // `count` 0: as many as the cores this process may use.
    explicit BusyThreads(int count = 0);
    ~BusyThreads();
    BusyThreads(const BusyThreads &) = delete;
    BusyThreads &operator=(const BusyThreads &) = delete;

    int count() const { return int(m_threads.size()); }
    // The CPU time the busy threads have taken so far, in nanoseconds.
    double cpuNs() const;
    // The cores this process may use.
    static int allowedCores();

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};
