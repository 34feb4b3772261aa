/*
 * Makes a named pipe and, when given a source file, serves it from a feeder thread. feed() waits
 * for a reader, writes the prefix, then holds the pipe open, trickling if asked; when the reader
 * leaves, it starts over for the next one. Its pauses go through waitReleased(), so the destructor
 * can wake it at once and join it.
 */
#include "tests/support/StalledMedium.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

StalledMedium::StalledMedium(const QString &name, const QString &prefixOf, qint64 bytes,
                             std::chrono::milliseconds trickleEvery)
    : m_trickleEvery(trickleEvery)
{
    std::signal(SIGPIPE, SIG_IGN); // a reader that goes away ends the writes
    if (!m_dir.isValid())
        return;
    m_path = m_dir.filePath(name);
    if (::mkfifo(QFile::encodeName(m_path).constData(), 0600) != 0)
        return;
    m_valid = true;
    if (prefixOf.isEmpty())
        return;
    QFile source(prefixOf);
    m_valid = source.open(QIODevice::ReadOnly);
    m_prefix = source.read(bytes);
    if (trickleEvery.count() > 0)
        m_rest = source.readAll();
    // Started last: feed() reads the path and both byte arrays without a lock, so they must not
    // change from here on.
    if (m_valid)
        m_feeder = std::thread([this] { feed(); });
}

StalledMedium::~StalledMedium()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so that the feeder cannot miss the wake-up between testing the flag
        // and going to sleep.
        m_release = true;
    }
    m_wake.notify_all();
    if (m_feeder.joinable()) {
        m_feeder.join();
    } else if (m_valid) {
        // Opening the write end lets a reader blocked in open() go on, and closing it gives that
        // reader the end of the file. With no reader the open fails at once and nothing needs
        // releasing.
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
}

bool StalledMedium::waitReleased(int ms)
{
    std::unique_lock lock(m_mutex);
    return m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_release; });
}

void StalledMedium::feed()
{
    const QByteArray name = QFile::encodeName(m_path);
    for (;;) {
        // Without a reader, a non-blocking open for writing fails (ENXIO).
        int fd = -1;
        while ((fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK)) < 0)
            if (waitReleased(10))
                return;
        ++m_opens;
        m_taken = 0;
        qint64 written = 0;
        bool readerGone = false;
        while (written < m_prefix.size() && !readerGone) {
            const ssize_t n = ::write(fd, m_prefix.constData() + written, size_t(m_prefix.size() - written));
            if (n > 0) {
                written += n;
                continue;
            }
            // EAGAIN means a full pipe, tried again after 10 ms; another error ends this reader's
            // turn.
            if (n < 0 && errno != EAGAIN) {
                readerGone = true;
                break;
            }
            if (waitReleased(10)) {
                ::close(fd);
                return;
            }
        }
        if (!readerGone) {
            m_stalled = true;
            // Stalls (or trickles) until released, or until the reader goes
            // (then waits for the next one).
            qsizetype trickled = 0;
            auto nextByte = std::chrono::steady_clock::now() + m_trickleEvery;
            for (;;) {
                // On the write end of a pipe, POLLERR tells that the last reader has closed.
                pollfd entry{fd, POLLERR, 0};
                if (::poll(&entry, 1, 0) > 0 && (entry.revents & POLLERR))
                    break;
                int unread = 0;
                // What was written less what still lies in the pipe: 65536 + 3 written with 100
                // unread gives 65439 taken.
                if (::ioctl(fd, FIONREAD, &unread) == 0)
                    m_taken = written + trickled - unread;
                if (trickled < m_rest.size() && std::chrono::steady_clock::now() >= nextByte) {
                    if (::write(fd, m_rest.constData() + trickled, 1) == 1)
                        ++trickled;
                    // Moves on even when the write failed; `trickled` then stays, so the same byte
                    // is tried next time. At one byte a turn, the 20 ms wait below bounds the
                    // pace.
                    nextByte += m_trickleEvery;
                }
                if (waitReleased(20)) {
                    ::close(fd);
                    return;
                }
            }
        }
        ::close(fd);
    }
}
