#include "engine/files/FileDevice.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ff {

namespace {

// How many links one path may pass through: as many as the kernel follows
// before it answers ELOOP.
constexpr int mostLinks = 40;

struct Mount
{
    QByteArray point; // as the mount table names it, escapes undone
    FileDevice device = 0;
    bool local = false; // on this machine's own disks or memory
};

using Mounts = std::vector<Mount>;

// File system types whose calls this machine answers itself (disks, memory).
// Any other (a network share, a FUSE program) may hold a call as long as it
// likes, and no call is made on it to tell a path's file system.
bool answeredLocally(const QByteArray &type)
{
    static const QByteArrayList types = {
        "ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "jfs", "reiserfs", "bcachefs", "nilfs2", "zfs",
        "vfat", "msdos", "exfat", "ntfs3", "hfs", "hfsplus", "iso9660", "udf", "squashfs", "erofs",
        "tmpfs", "ramfs", "overlay", "devtmpfs", "rootfs",
    };
    return types.contains(type);
}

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

// The deepest mount holding `path` (absolute, clean); of mounts on one point,
// the last in the table is the one seen. Null when none does.
const Mount *mountHolding(const Mounts &mounts, const QByteArray &path)
{
    const Mount *found = nullptr;
    for (const Mount &mount : mounts) {
        if ((!found || mount.point.size() >= found->point.size()) && holds(mount.point, path))
            found = &mount;
    }
    return found;
}

// Pushes the components of `path` on `left`, the first last (taken first).
void pushComponents(std::vector<QByteArray> &left, const QByteArray &path)
{
    const QByteArrayList parts = path.split('/');
    for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
        if (!part->isEmpty() && *part != ".")
            left.push_back(*part);
    }
}

// The file `path` (absolute) names, its links followed as far as that takes
// no call on a file system that may hold one: each component is looked at
// with `readlink` (which follows nothing) while it lies on a file system
// answered locally, and is taken as written from the first that lies on
// another (its mount point included: a call on it is a call on the share),
// or that is not there, or past `mostLinks` links. Clean, `..` taken as the
// kernel takes it after a link: the folder above the link's target.
QByteArray fileNamedBy(const QByteArray &path, const Mounts &mounts)
{
    QByteArray done; // the components found so far, each after a '/'; empty: the root
    std::vector<QByteArray> left;
    pushComponents(left, path);
    bool looking = true;
    int links = 0;
    char target[PATH_MAX];
    while (!left.empty()) {
        const QByteArray part = std::move(left.back());
        left.pop_back();
        if (part == "..") {
            done.truncate(std::max<qsizetype>(0, done.lastIndexOf('/')));
            continue;
        }
        done += '/' + part;
        if (!looking)
            continue;
        const Mount *mount = mountHolding(mounts, done);
        if (!mount || !mount->local) {
            looking = false;
            continue;
        }
        const ssize_t size = ::readlink(done.constData(), target, sizeof target);
        if (size < 0) {
            // Not a link (EINVAL), or nothing there to look further in.
            looking = errno == EINVAL;
            continue;
        }
        if (size == 0 || size_t(size) >= sizeof target || ++links > mostLinks) {
            looking = false;
            continue;
        }
        // The link's target, relative to the link's folder unless absolute.
        done.truncate(target[0] == '/' ? 0 : done.lastIndexOf('/'));
        pushComponents(left, QByteArray(target, size));
    }
    return done.isEmpty() ? QByteArray("/") : done;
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

    // The table as last read: never changed, replaced whole when the kernel
    // says a mount came or went.
    std::shared_ptr<const Mounts> mounts()
    {
        std::lock_guard lock(m_mutex);
        readIfChanged();
        return m_mounts;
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
        auto mounts = std::make_shared<Mounts>();
        for (const QByteArray &line : text.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 5)
                continue;
            // The optional fields end with "-", then the file system's type.
            const qsizetype separator = fields.indexOf("-", 5);
            const QList<QByteArray> numbers = fields.at(2).split(':');
            if (numbers.size() != 2)
                continue;
            bool majorOk = false, minorOk = false;
            const unsigned major = numbers.at(0).toUInt(&majorOk);
            const unsigned minor = numbers.at(1).toUInt(&minorOk);
            if (!majorOk || !minorOk)
                continue;
            const bool local = separator > 0 && answeredLocally(unescaped(fields.value(separator + 1)));
            mounts->push_back({unescaped(fields.at(4)), FileDevice(makedev(major, minor)), local});
        }
        if (!mounts->empty())
            m_mounts = std::move(mounts);
    }

    std::mutex m_mutex;
    int m_fd = -1;
    std::shared_ptr<const Mounts> m_mounts = std::make_shared<Mounts>();
};

} // namespace

FileDevice deviceOf(const QString &path)
{
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    const std::shared_ptr<const Mounts> mounts = MountTable::instance().mounts();
    const Mount *mount = mountHolding(*mounts, fileNamedBy(QFile::encodeName(absolute), *mounts));
    return mount ? mount->device : 0;
}

bool answeredLocally(FileDevice device)
{
    if (device == 0)
        return false;
    const std::shared_ptr<const Mounts> mounts = MountTable::instance().mounts();
    // Every mount of one device (a folder of it mounted elsewhere too) is of its one file system.
    const auto mount = std::find_if(mounts->cbegin(), mounts->cend(),
                                    [device](const Mount &m) { return m.device == device; });
    return mount != mounts->cend() && mount->local;
}

} // namespace ff
