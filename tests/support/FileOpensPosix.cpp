/*
 * Counts opens of one file through inotify. The constructor sets the watch and then starts a
 * thread that polls for reports; that thread and count() both empty the queue through drain(), so
 * the mutex guards the reading and the total alike. The heldNow() functions stand apart and list
 * /proc/self/fd when called.
 */
#include "tests/support/FileOpens.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

FileOpens::FileOpens(const QString &path)
{
    // Non-blocking, because drain() reads until nothing is left and would otherwise wait with the
    // mutex held.
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    // Closes too: an open that follows a close is never merged with the one before.
    m_watch = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE);
    if (m_watch < 0)
        return;
    m_reader = std::thread([this] {
        while (!m_stop) {
            pollfd entry{m_fd, POLLIN, 0};
            if (::poll(&entry, 1, 20) > 0) {
                std::lock_guard lock(m_mutex);
                drain();
            }
        }
    });
}

FileOpens::~FileOpens()
{
    m_stop = true;
    // The thread polls m_fd, so it must end before the descriptor closes; its 20 ms timeout lets
    // it see m_stop.
    if (m_reader.joinable())
        m_reader.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

int FileOpens::count()
{
    std::lock_guard lock(m_mutex);
    drain();
    return m_count;
}

void FileOpens::drain()
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->mask & IN_OPEN)
                ++m_count;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

int FileOpens::heldNow(const QString &path)
{
    // Empty for a path that does not exist, which then matches no descriptor.
    const QString wanted = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    int held = 0;
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
        held += !wanted.isEmpty() && QFileInfo(fds.filePath(fd)).symLinkTarget() == wanted;
    return held;
}

int FileOpens::heldNow()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).size());
}
