#include "engine/files/InputFile.h"

#include "engine/files/FfmpegInterrupt.h"
#include "engine/files/FileCallPool.h"

#include <QFile>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace ff {

namespace {

// How often a wait for a pipe looks at its interrupt: as often as a wait
// for the file-call pool does.
constexpr int pollStepMs = int(FileCallPool::pollStep.count());

// The least one hand-off to the pool reads of a regular file. The reads that
// follow it are answered from what it read, on the caller's thread: a reader
// at full speed from the page cache pays one hand-off for this many bytes,
// not one for each of the demuxer's small reads.
constexpr int readAhead = 256 * 1024;

// An open descriptor: closed when its last owner lets go (the file, or a
// call the kernel still holds), on the pool thread that lets go of it.
struct OpenDescriptor
{
    int fd = -1;
    ~OpenDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// One call on a medium's file at a time, run on the file-call pool. Owns
// everything the call touches, so that an abandoned one writes nothing of
// its caller's: the path, the descriptor, the staging buffer a read fills.
class FileIo : public FileCall
{
public:
    enum class Op { Open, Size, Read };

    explicit FileIo(FileDevice device)
        : FileCall(device)
    {
    }

    Op op = Op::Read;
    QByteArray path; // Open
    std::shared_ptr<OpenDescriptor> descriptor = std::make_shared<OpenDescriptor>();
    std::int64_t offset = 0; // Read
    int wanted = 0;
    std::vector<std::uint8_t> staging; // Read: reused from read to read

    // Answers.
    int error = 0; // errno of a failed call
    bool regular = false, directory = false; // Open
    std::int64_t result = 0; // Size: bytes; Read: bytes read

protected:
    void run() override
    {
        error = 0;
        switch (op) {
        case Op::Open: {
            // Non-blocking, so that opening a pipe does not wait for its writer.
            const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                error = errno;
                return;
            }
            descriptor->fd = fd;
            struct stat info {};
            if (::fstat(fd, &info) != 0) {
                error = errno;
                return;
            }
            directory = S_ISDIR(info.st_mode);
            regular = S_ISREG(info.st_mode);
            return;
        }
        case Op::Size: {
            struct stat info {};
            if (::fstat(descriptor->fd, &info) != 0)
                error = errno;
            result = info.st_size;
            return;
        }
        case Op::Read: {
            ssize_t got;
            do
                got = ::pread(descriptor->fd, staging.data(), size_t(wanted), off_t(offset));
            while (got < 0 && errno == EINTR);
            if (got < 0)
                error = errno;
            result = got;
            return;
        }
        }
    }
};

InputFile::InputFile(const QString &path, Interrupt &interrupt)
    : m_interrupt(interrupt)
    , m_call(std::make_shared<FileIo>(deviceOf(path)))
{
    m_call->op = FileIo::Op::Open;
    m_call->path = QFile::encodeName(path);
    if (FileCallPool::run(m_call, m_interrupt) != FileCallPool::Outcome::Answered)
        return;
    if (m_call->error != 0 || m_call->directory)
        return;
    m_fd = m_call->descriptor->fd;
    m_regular = m_call->regular;
    // Only this machine's own file systems: whatever a share's or a FUSE
    // program's file system does with a read that must not wait, it may ask
    // its server first.
    m_readsHere = m_regular && answeredLocally(m_call->device());
}

InputFile::~InputFile()
{
    // Closing may wait on a share as long as a read does: a pool thread lets go.
    FileCallPool::release(std::move(m_call));
}

FileIo &InputFile::nextCall()
{
    if (!m_call->reusable()) {
        auto next = std::make_shared<FileIo>(m_call->device());
        next->descriptor = m_call->descriptor;
        m_call = std::move(next);
    }
    m_staged = 0; // the next call reads over the staging buffer
    return *m_call;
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

int InputFile::readStream(std::uint8_t *buffer, int size)
{
    for (;;) {
        if (m_interrupt.stopped() || m_interrupt.stalled())
            return AVERROR_EXIT;
        if (!waitReadable())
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

int InputFile::readCached(std::uint8_t *buffer, int size)
{
    iovec into{buffer, std::size_t(size)};
    ssize_t got;
    do
        got = ::preadv2(m_fd, &into, 1, off_t(m_position), RWF_NOWAIT);
    while (got < 0 && errno == EINTR);
    if (got > 0) {
        m_position += got;
        return int(got);
    }
    if (got == 0)
        return AVERROR_EOF;
    // EAGAIN: not all in memory. Any other answer (a kernel or file system
    // without such reads, an error) is the pool's to give; such reads are
    // then not tried again.
    if (errno != EAGAIN)
        m_readsHere = false;
    return AVERROR(EAGAIN);
}

int InputFile::read(std::uint8_t *buffer, int size)
{
    if (m_fd < 0)
        return AVERROR(EBADF);
    if (!m_regular)
        return readStream(buffer, size);
    // A medium that did not answer once is not waited for again by the
    // same reader: the demuxer's retries would each wait the whole limit.
    if (m_interrupt.stopped() || m_interrupt.stalled())
        return AVERROR_EXIT;
    if (size <= 0)
        return AVERROR(EINVAL);
    if (m_position < m_stagedAt || m_position >= m_stagedAt + m_staged) {
        if (m_readsHere) {
            const int got = readCached(buffer, size);
            if (got != AVERROR(EAGAIN))
                return got;
        }
        FileIo &call = nextCall();
        call.op = FileIo::Op::Read;
        call.offset = m_position;
        call.wanted = std::max(size, readAhead);
        if (call.staging.size() < std::size_t(call.wanted))
            call.staging.resize(std::size_t(call.wanted));
        if (FileCallPool::run(m_call, m_interrupt) != FileCallPool::Outcome::Answered)
            return AVERROR_EXIT;
        if (call.result < 0)
            return AVERROR(call.error);
        if (call.result == 0)
            return AVERROR_EOF;
        m_stagedAt = m_position;
        m_staged = call.result;
    }
    const std::int64_t from = m_position - m_stagedAt;
    const int got = int(std::min<std::int64_t>(size, m_staged - from));
    std::memcpy(buffer, m_call->staging.data() + from, std::size_t(got));
    m_position += got;
    return got;
}

std::int64_t InputFile::size()
{
    if (m_interrupt.stopped() || m_interrupt.stalled())
        return AVERROR_EXIT;
    FileIo &call = nextCall();
    call.op = FileIo::Op::Size;
    if (FileCallPool::run(m_call, m_interrupt) != FileCallPool::Outcome::Answered)
        return AVERROR_EXIT;
    return call.error != 0 ? AVERROR(call.error) : call.result;
}

std::int64_t InputFile::seek(std::int64_t offset, int whence)
{
    if (m_fd < 0 || !m_regular)
        return AVERROR(ESPIPE);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return size();
    std::int64_t at = offset;
    if (whence == SEEK_CUR) {
        at = m_position + offset;
    } else if (whence == SEEK_END) {
        const std::int64_t end = size();
        if (end < 0)
            return end;
        at = end + offset;
    } else if (whence != SEEK_SET) {
        return AVERROR(EINVAL);
    }
    if (at < 0)
        return AVERROR(EINVAL);
    // Reading ahead serves reading onward: after a seek the file is asked
    // again (a demuxer seeks rarely; a short skip onward it reads through).
    m_position = at;
    m_staged = 0;
    return at;
}

bool InputFile::readAll(const QString &path, Interrupt &interrupt, QByteArray &out, std::int64_t limit,
                        bool *tooLarge)
{
    out.clear();
    if (tooLarge)
        *tooLarge = false;
    InputFile file(path, interrupt);
    if (!file.isOpen())
        return false;
    const auto deadline = std::chrono::steady_clock::now() + interrupt.wholeLimit();
    constexpr int chunk = 1 << 16;
    for (;;) {
        if (out.size() >= limit) {
            out.clear();
            if (tooLarge)
                *tooLarge = true;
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

} // namespace ff
