#include "app/shell/RunMarker.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The lock is flock's: the kernel lets it go with the process however the
// process ends, and a process id used again by another program holds none.

QString RunMarker::identity()
{
    // The kernel's id of this boot, and the process's start in clock ticks
    // since the boot: a process id that comes back, in this boot or another,
    // comes back at another time or in another boot.
    QString boot;
    QFile bootId(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (bootId.open(QIODevice::ReadOnly))
        boot = QString::fromLatin1(bootId.read(64).trimmed());
    QString started;
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // The fields after the parenthesised name, which may hold spaces;
        // the 22nd is the start time.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        started = QString::fromLatin1(fields.value(22 - 3));
    }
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
    // unlocked, and the process id it holds tells whether its run is going.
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
