/*
 * Asks POSIX for the thread's CPU clock, then reads it; if either call fails, the result is -1 ns.
 */
#include "app/ThreadCpuTime.h"

#include <pthread.h>
#include <time.h>

std::chrono::nanoseconds threadCpuTime(std::thread &thread)
{
    clockid_t clock{};
    timespec used{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0)
        return std::chrono::nanoseconds(-1);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}
