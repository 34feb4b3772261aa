#include "app/shell/RunMarker.h"

#include <QDateTime>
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

// The kernel's id of this boot; empty without /proc.
QString bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.read(64).trimmed()) : QString();
}

// When process `pid` (`self`: this one) started, in clock ticks since the
// boot; empty when there is no such process or it cannot be told.
QString startOf(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.read(4096);
    // The fields after the parenthesised name, which may hold spaces; the
    // 22nd is the start time.
    const qsizetype name = text.lastIndexOf(')');
    if (name < 0)
        return {};
    const QList<QByteArray> fields = text.mid(name + 2).split(' ');
    return QString::fromLatin1(fields.value(22 - 3));
}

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
    const QString thisBoot = bootId();
    if (thisBoot.isEmpty() || !booted.match(made).hasMatch())
        return true; // made, or looked at, without /proc: the process id alone tells
    if (!made.startsWith(thisBoot + QLatin1Char('-'), Qt::CaseInsensitive))
        return false; // made in another boot: no process of it is left
    const QString started = made.mid(thisBoot.size() + 1).section(QLatin1Char('-'), 0, 0);
    const QString now = startOf(QString::number(pid));
    // Not told (another user's, with /proc hiding it): the process id alone.
    return now.isEmpty() || now == started;
}

} // namespace

QString RunMarker::identity()
{
    // The kernel's id of this boot, and the process's start in clock ticks
    // since the boot: a process id that comes back, in this boot or another,
    // comes back at another time or in another boot.
    QString boot = bootId();
    QString started = startOf(QStringLiteral("self"));
    static const QRegularExpression plain(QStringLiteral("^[0-9A-Za-z-]+$"));
    if (!plain.match(boot).hasMatch() || !plain.match(started).hasMatch()) {
        // Without them (no /proc), the clock stands in.
        boot = QStringLiteral("clock");
        started = QString::number(QDateTime::currentMSecsSinceEpoch());
    }
    return QString::number(::getpid()) + QLatin1Char('-') + boot + QLatin1Char('-') + started;
}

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
