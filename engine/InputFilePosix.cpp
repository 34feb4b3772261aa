#include "engine/InputFile.h"

#include "engine/FfmpegInterrupt.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ff {

namespace {

// How often a wait for a medium looks at its interrupt.
constexpr int pollStepMs = 50;

} // namespace

InputFile::InputFile(const QString &path, Interrupt &interrupt)
    : m_interrupt(interrupt)
{
    // Non-blocking, so that opening a pipe does not wait for its writer.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return;
    struct stat info {};
    if (::fstat(m_fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_regular = S_ISREG(info.st_mode);
}

InputFile::~InputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool InputFile::waitReadable()
{
    const auto deadline = std::chrono::steady_clock::now() + m_interrupt.answerLimit();
    for (;;) {
        if (m_interrupt.stopped())
            return false;
        pollfd entry{m_fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, pollStepMs);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true; // the read says what is wrong
        if (std::chrono::steady_clock::now() >= deadline) {
            m_interrupt.markStalled();
            return false;
        }
    }
}

int InputFile::read(std::uint8_t *buffer, int size)
{
    if (m_fd < 0)
        return AVERROR(EBADF);
    for (;;) {
        // A medium that did not answer once is not waited for again by the
        // same reader: the demuxer's retries would each wait the whole limit.
        if (m_interrupt.stopped() || m_interrupt.stalled())
            return AVERROR_EXIT;
        if (!m_regular && !waitReadable())
            return AVERROR_EXIT;
        const ssize_t got = ::read(m_fd, buffer, size_t(size));
        if (got > 0)
            return int(got);
        if (got == 0)
            return AVERROR_EOF;
        if (errno == EINTR || errno == EAGAIN)
            continue;
        return AVERROR(errno);
    }
}

std::int64_t InputFile::seek(std::int64_t offset, int whence)
{
    if (m_fd < 0 || !m_regular)
        return AVERROR(ESPIPE);
    if (whence == AVSEEK_SIZE) {
        struct stat info {};
        return ::fstat(m_fd, &info) == 0 ? std::int64_t(info.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(m_fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : std::int64_t(at);
}

bool InputFile::readAll(const QString &path, Interrupt &interrupt, QByteArray &out, std::int64_t limit)
{
    out.clear();
    InputFile file(path, interrupt);
    if (!file.isOpen())
        return false;
    const auto deadline = std::chrono::steady_clock::now() + interrupt.wholeLimit();
    constexpr int chunk = 1 << 16;
    for (;;) {
        if (out.size() >= limit) {
            out.clear();
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            interrupt.markStalled(); // answers, but never gets to its end
            out.clear();
            return false;
        }
        const qsizetype at = out.size();
        out.resize(at + chunk);
        const int got = file.read(reinterpret_cast<std::uint8_t *>(out.data() + at), chunk);
        if (got == AVERROR_EOF) {
            out.resize(at);
            return true;
        }
        if (got < 0) {
            out.clear();
            return false;
        }
        out.resize(at + got);
    }
}

QImage InputFile::readPicture(const QString &path, Interrupt &interrupt)
{
    // A file larger than the most pixel memory Qt's readers allot to one
    // picture holds no picture the program can show.
    const int allotted = QImageReader::allocationLimit();
    const std::int64_t pictureLimit = allotted > 0 ? std::int64_t(allotted) << 20 : std::int64_t(1) << 30;
    QByteArray bytes;
    if (!readAll(path, interrupt, bytes, pictureLimit))
        return QImage();
    QBuffer buffer(&bytes);
    // The suffix helps formats without a signature; the content decides.
    QImageReader reader(&buffer, QFileInfo(path).suffix().toLatin1());
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

} // namespace ff
