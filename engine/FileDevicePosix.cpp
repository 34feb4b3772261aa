#include "engine/FileDevice.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ff {

namespace {

struct Mount
{
    QByteArray point; // as the mount table names it, escapes undone
    FileDevice device = 0;
};

// A mount table field with its escapes (`\040` for a space, `\134` for a
// backslash, ...) undone.
QByteArray unescaped(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        if (c == '\\' && i + 3 < field.size()) {
            bool octal = true;
            int value = 0;
            for (qsizetype k = 1; k <= 3 && octal; ++k) {
                const char digit = field.at(i + k);
                octal = digit >= '0' && digit <= '7';
                value = value * 8 + (digit - '0');
            }
            if (octal) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

// Whether the mount point `point` holds `path`: the same, or a folder of it.
bool holds(const QByteArray &point, const QByteArray &path)
{
    if (!path.startsWith(point))
        return false;
    return path.size() == point.size() || point.endsWith('/') || path.at(point.size()) == '/';
}

// The process's mount table (/proc/self/mountinfo), kept open: the kernel
// says through `poll` that it changed since it was last looked at.
class MountTable
{
public:
    // Made once and never destroyed: callers may ask while the process ends.
    static MountTable &instance()
    {
        static MountTable *const table = new MountTable;
        return *table;
    }

    FileDevice deviceOf(const QByteArray &path)
    {
        std::lock_guard lock(m_mutex);
        readIfChanged();
        FileDevice found = 0;
        qsizetype deepest = -1;
        // Of mounts on one point, the last in the table is the one seen.
        for (const Mount &mount : m_mounts) {
            if (mount.point.size() >= deepest && holds(mount.point, path)) {
                found = mount.device;
                deepest = mount.point.size();
            }
        }
        return found;
    }

private:
    MountTable()
    {
        m_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        read();
    }

    // Under the mutex.
    void readIfChanged()
    {
        if (m_fd < 0)
            return;
        pollfd entry{m_fd, POLLPRI, 0};
        if (::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLPRI | POLLERR)))
            read();
    }

    // Under the mutex (or while made). Each line: mount id, parent id,
    // major:minor, root, mount point, ...
    void read()
    {
        if (m_fd < 0 || ::lseek(m_fd, 0, SEEK_SET) != 0)
            return;
        QByteArray text;
        char chunk[16384];
        for (;;) {
            const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            text.append(chunk, got);
        }
        std::vector<Mount> mounts;
        for (const QByteArray &line : text.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 5)
                continue;
            const QList<QByteArray> numbers = fields.at(2).split(':');
            if (numbers.size() != 2)
                continue;
            bool majorOk = false, minorOk = false;
            const unsigned major = numbers.at(0).toUInt(&majorOk);
            const unsigned minor = numbers.at(1).toUInt(&minorOk);
            if (!majorOk || !minorOk)
                continue;
            mounts.push_back({unescaped(fields.at(4)), FileDevice(makedev(major, minor))});
        }
        if (!mounts.empty())
            m_mounts = std::move(mounts);
    }

    std::mutex m_mutex;
    int m_fd = -1;
    std::vector<Mount> m_mounts;
};

} // namespace

FileDevice deviceOf(const QString &path)
{
    const QString absolute =
        QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path);
    return MountTable::instance().deviceOf(QFile::encodeName(absolute));
}

} // namespace ff
