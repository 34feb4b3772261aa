#include "tests/workers/StreamFeeder.h"

#include <QtEndian>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cmath>
#include <numbers>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void appendLe(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

} // namespace

StreamFeeder *StreamFeeder::wav(const QString &path)
{
    QByteArray header("RIFF");
    appendLe(header, 0xffffffffu, 4);
    header += "WAVEfmt ";
    appendLe(header, 16, 4);
    appendLe(header, 1, 2);         // PCM
    appendLe(header, 2, 2);         // channels
    appendLe(header, 48000, 4);     // rate
    appendLe(header, 48000 * 4, 4); // bytes per second
    appendLe(header, 4, 2);         // block
    appendLe(header, 16, 2);        // bits
    header += "data";
    appendLe(header, 0xffffffffu, 4);
    QByteArray chunk;
    for (int i = 0; i < 4800; ++i) { // 0.1 s of a 440 Hz tone
        const auto s = quint32(qint16(std::lround(12000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 48000.0))));
        appendLe(chunk, s, 2);
        appendLe(chunk, s, 2);
    }
    return new StreamFeeder(path, header, chunk);
}

StreamFeeder *StreamFeeder::y4m(const QString &path)
{
    QByteArray chunk("FRAME\n");
    chunk.append(320 * 240, char(100));
    chunk.append(320 * 240 / 2, char(128));
    return new StreamFeeder(path, QByteArray("YUV4MPEG2 W320 H240 F25:1 Ip A1:1 C420jpeg\n"), chunk);
}

StreamFeeder::StreamFeeder(const QString &path, QByteArray header, QByteArray chunk)
    : path(path), header(std::move(header)), chunk(std::move(chunk))
{
    std::signal(SIGPIPE, SIG_IGN); // a reader that goes away ends the writer
    ::unlink(path.toLocal8Bit().constData());
    valid = ::mkfifo(path.toLocal8Bit().constData(), 0600) == 0;
    if (valid)
        thread = std::thread([this] { run(); });
}

StreamFeeder::~StreamFeeder()
{
    stop();
    ::unlink(path.toLocal8Bit().constData());
}

void StreamFeeder::stop()
{
    stopping = true;
    if (!thread.joinable())
        return;
    // A writer still waiting for its reader is let through by one that leaves at once.
    const int unblock = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
    thread.join();
    if (unblock >= 0)
        ::close(unblock);
}

void StreamFeeder::run()
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY);
    if (fd < 0)
        return;
    // Writes never wait: once the reader under test has gone, the only
    // reader left may be stop()'s, which reads nothing, and a blocking
    // write larger than the pipe's free room would then never return.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    QByteArray pending = header;
    qsizetype offset = 0;
    while (!stopping && std::chrono::steady_clock::now() < until) {
        if (offset == pending.size()) {
            pending = chunk;
            offset = 0;
        }
        pollfd waiting{fd, POLLOUT, 0};
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        if (waiting.revents & (POLLERR | POLLHUP))
            break;
        const ssize_t n = ::write(fd, pending.constData() + offset, size_t(pending.size() - offset));
        if (n < 0 && errno == EAGAIN)
            continue;
        if (n <= 0)
            break;
        offset += n;
        written += n;
    }
    ::close(fd);
}
