#include "app/shell/RunMarker.h"

#include "engine/system/RunIdentity.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The lock is flock's: the kernel lets it go with the process however the
// process ends, and a process id used again by another program holds none.

namespace {

// Whether process `pid` is there (another user's included).
bool processThere(long pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// Whether the run that made the marker or placing file `name` is going, told
// without its lock: the process its name gives must be there, and, when the
// name gives the boot and start time it was made with, this boot's process
// of that start time, so a process id that came back in another program (or
// another boot) is not taken for it, nor this process before an exec.
// `textPid` is the process id the file holds, for a name that gives none.
bool namedRunGoing(const QString &name, long textPid)
{
    // "run-<process id>-<boot id>-<start time>[-<number>].marker" (".new"
    // while placed); a boot id is a UUID, or "clock" when made without /proc.
    static const QRegularExpression named(QStringLiteral("^run-([0-9]+)-(.+)\\.(marker|new)$"));
    static const QRegularExpression booted(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}-[0-9]+(-[0-9]+)?$"));
    const QRegularExpressionMatch match = named.match(name);
    const long pid = match.hasMatch() ? match.captured(1).toLong() : textPid;
    // This very process before it started again in place (exec, which keeps
    // the process id and start time): this run's own marker is never asked about.
    if (pid == long(::getpid()) || !processThere(pid))
        return false;
    if (!match.hasMatch())
        return true;
    const QString made = match.captured(2); // "<boot id>-<start time>[-<number>]"
    const QString thisBoot = RunIdentity::bootId();
    if (thisBoot.isEmpty() || !booted.match(made).hasMatch())
        return true; // made, or looked at, without /proc: the process id alone tells
    if (!made.startsWith(thisBoot + QLatin1Char('-'), Qt::CaseInsensitive))
        return false; // made in another boot: no process of it is left
    const QString started = made.mid(thisBoot.size() + 1).section(QLatin1Char('-'), 0, 0);
    const QString now = RunIdentity::startOf(QString::number(pid));
    // Not told (another user's, with /proc hiding it): the process id alone.
    return now.isEmpty() || now == started;
}

} // namespace

int RunMarker::createLocked(const QString &path, bool *taken)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    *taken = fd < 0 && errno == EEXIST;
    if (fd < 0)
        return -1;
    // Only a run looking at the folder holds the new file's lock, for the
    // moment of its look. On a file system without locks the marker goes
    // unlocked, and the process its name gives tells whether its run is going.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    return fd;
}

bool RunMarker::heldByLiveRun(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return true; // gone meanwhile, or not ours to judge: left alone
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    const int error = errno;
    bool live = locked;
    if (locked && error != EWOULDBLOCK) {
        // A file system without locks: the process that made it decides.
        char text[32] = {};
        const ssize_t size = ::read(fd, text, sizeof text - 1);
        const long pid = size > 0 ? std::strtol(text, nullptr, 10) : 0;
        live = namedRunGoing(QFileInfo(path).fileName(), pid);
    }
    ::close(fd); // lets go of the shared lock too
    return live;
}

void RunMarker::release(int handle)
{
    ::close(handle);
}

bool RunMarker::rewrite(int handle, const QByteArray &text)
{
    // The lines before the temporaries stay as they were while this writes:
    // a run reading the marker meanwhile finds its process and copy.
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t put = ::pwrite(handle, text.constData() + done, size_t(text.size() - done), off_t(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += put;
    }
    return ::ftruncate(handle, off_t(text.size())) == 0;
}
