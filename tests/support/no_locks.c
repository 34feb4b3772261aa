/* A file system without locks, for tests: preloaded into a program run by a
 * test (LD_PRELOAD), it makes every `flock` fail as it fails on such a file
 * system (a share mounted without a lock service answers ENOLCK). Nothing
 * else of the program changes. */

#include <errno.h>
#include <sys/file.h>

int flock(int fd, int operation)
{
    (void)fd;
    (void)operation;
    errno = ENOLCK;
    return -1;
}
