/*
 * Lowers only the soft RLIMIT_FSIZE and puts the old soft value back at the end; a lowered hard
 * limit could not be raised again without privileges.
 */
#include "tests/workers/FileSizeLimit.h"

#include <csignal>

#include <sys/resource.h>

FileSizeLimit::FileSizeLimit(long long bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    previous = limit.rlim_cur;
    limit.rlim_cur = rlim_t(bytes);
    active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    if (!active)
        return;
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(previous);
    setrlimit(RLIMIT_FSIZE, &limit);
}
