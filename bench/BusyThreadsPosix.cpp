/*
 * Keeps cores busy with spinning threads and adds up the CPU time they take. The threads share one
 * stop flag, which the destructor sets before it joins them.
 */
#include "bench/BusyThreads.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <sys/resource.h>

#include <algorithm>

BusyThreads::BusyThreads(int count)
{
    const int n = count > 0 ? count : allowedCores();
    for (int i = 0; i < n; ++i)
        m_threads.emplace_back([this] {
            // Normal priority, whatever the thread that started it runs at.
            setpriority(PRIO_PROCESS, 0, 0);
            // The volatile counter gives the loop work that the compiler may not remove.
            volatile unsigned long spin = 0;
            while (!m_stop.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
}

BusyThreads::~BusyThreads()
{
    m_stop = true;
    for (std::thread &thread : m_threads)
        thread.join();
}

int BusyThreads::allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // When the core set cannot be read, one core is assumed, so at least one thread is started by
    // default.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

double BusyThreads::cpuNs() const
{
    double sum = 0;
    for (const std::thread &thread : m_threads) {
        clockid_t clock;
        timespec t{};
        // A thread whose clock cannot be read adds nothing to the sum.
        if (pthread_getcpuclockid(const_cast<std::thread &>(thread).native_handle(), &clock) == 0
            && clock_gettime(clock, &t) == 0)
            sum += double(t.tv_sec) * 1e9 + double(t.tv_nsec);
    }
    return sum;
}
