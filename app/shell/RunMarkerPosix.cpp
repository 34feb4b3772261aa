#include "app/shell/RunMarker.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The lock is flock's: the kernel lets it go with the process however the
// process ends, and a process id used again by another program holds none.

int RunMarker::createLocked(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    // On a file system without locks the marker goes unlocked, and the
    // process id it holds tells whether its run is going.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        ::unlink(name.constData());
        return -1;
    }
    const std::string id = std::to_string(::getpid()) + '\n';
    if (::write(fd, id.data(), id.size()) != ssize_t(id.size())) {
        ::close(fd);
        ::unlink(name.constData());
        return -1;
    }
    return fd;
}

bool RunMarker::heldByLiveRun(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true; // gone meanwhile, or not ours to judge: left alone
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    const int error = errno;
    bool live = locked;
    if (locked && error != EWOULDBLOCK) {
        // A file system without locks: the process id it holds decides.
        char text[32] = {};
        const ssize_t size = ::read(fd, text, sizeof text - 1);
        const long pid = size > 0 ? std::strtol(text, nullptr, 10) : 0;
        live = pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
    }
    ::close(fd); // lets go of the shared lock too
    return live;
}

void RunMarker::release(int handle)
{
    ::close(handle);
}
