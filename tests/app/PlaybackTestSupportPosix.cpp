#include "tests/app/PlaybackTestSupport.h"

#include <QFile>
#include <QtEndian>

#include <ctime>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PlaybackTestSupport {

namespace {

// Bytes up to the end of the index and a third of the pictures: the top-level
// boxes are read by their sizes until the "mdat" box.
QByteArray streamableHead(const QByteArray &file)
{
    qsizetype at = 0;
    while (at + 8 <= file.size()) {
        const quint32 size = qFromBigEndian<quint32>(file.constData() + at);
        if (file.mid(at + 4, 4) == "mdat")
            return file.left(at + 8 + (size - 8) / 3);
        if (size < 8)
            break;
        at += size;
    }
    return file;
}

} // namespace

qint64 threadOwnNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Time on a processor, then time waiting for one, in nanoseconds.
    std::ifstream stats("/proc/thread-self/schedstat");
    long long ran = 0, waited = 0;
    stats >> ran >> waited;
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec - waited;
}

qint64 TickTimes::cpuNs()
{
    timespec spent{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return qint64(spent.tv_sec) * 1000000000 + spent.tv_nsec;
}

StalledFile::StalledFile(const QString &fixture)
    : m_path(m_dir.filePath(QStringLiteral("stalled.mp4")))
{
    QFile source(FixtureMedia::path(fixture));
    const QByteArray head = source.open(QIODevice::ReadOnly) ? streamableHead(source.readAll()) : QByteArray();
    if (::mkfifo(QFile::encodeName(m_path).constData(), 0600) != 0)
        return;
    m_writer = std::thread([this, head] {
        // Blocks until a reader opens the pipe.
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY);
        if (fd < 0)
            return;
        // A few kilobytes: the pipe's buffer takes them without a reader.
        [[maybe_unused]] const ssize_t written = ::write(fd, head.constData(), size_t(head.size()));
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_released; });
        ::close(fd);
    });
}

void StalledFile::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_wake.notify_all();
    // A writer still waiting for its reader gets one that goes at once.
    const int reader = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK);
    if (m_writer.joinable())
        m_writer.join();
    if (reader >= 0)
        ::close(reader);
}

StalledFile::~StalledFile()
{
    release();
}

} // namespace PlaybackTestSupport
