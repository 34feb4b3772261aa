#include "engine/ThreadPriority.h"

#include <algorithm>
#include <cerrno>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace ThreadPriority {

#if defined(__linux__)

namespace {

// Nice 5 gives a thread about a third of the share of one at the normal
// priority while both want a core, and all the time that is left over.
constexpr int backgroundSteps = 5;
constexpr int lowestNice = 19;

// A thread's own nice value: Linux keeps one per thread, which a thread
// passes on to the threads it starts. The process's id names its main thread.
bool niceOf(id_t thread, int &nice)
{
    errno = 0;
    nice = getpriority(PRIO_PROCESS, thread);
    return errno == 0;
}

id_t currentThread()
{
    return id_t(syscall(SYS_gettid));
}

} // namespace

void lowerCurrentThread()
{
    int normal = 0;
    int own = 0;
    if (!niceOf(id_t(getpid()), normal) || !niceOf(currentThread(), own))
        return;
    const int wanted = std::min(normal + backgroundSteps, lowestNice);
    if (own < wanted)
        setpriority(PRIO_PROCESS, currentThread(), wanted);
}

#else

void lowerCurrentThread() {}

#endif

} // namespace ThreadPriority
