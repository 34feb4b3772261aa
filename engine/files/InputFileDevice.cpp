#include "engine/files/InputFileDevice.h"

#include "engine/files/FfmpegInterrupt.h"
#include "engine/files/InputFile.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

InputFileDevice::InputFileDevice(const QString &path, ff::Interrupt &interrupt)
    : m_interrupt(interrupt)
    , m_file(std::make_unique<ff::InputFile>(path, interrupt))
    , m_deadline(std::chrono::steady_clock::now() + interrupt.wholeLimit())
{
    // Unbuffered: the file reads ahead itself, and so the file's position
    // is always the device's (a peek reads, then seeks back).
    if (m_file->isOpen())
        QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

InputFileDevice::~InputFileDevice() = default;

bool InputFileDevice::isSequential() const
{
    return !m_file->seekable();
}

bool InputFileDevice::seek(qint64 position)
{
    if (isSequential() || position < 0 || m_file->seek(position, SEEK_SET) < 0)
        return false;
    return QIODevice::seek(position);
}

qint64 InputFileDevice::size() const
{
    if (isSequential())
        return QIODevice::size();
    if (m_size < 0) {
        const std::int64_t bytes = m_file->seek(0, AVSEEK_SIZE);
        m_size = bytes < 0 ? 0 : bytes;
    }
    return m_size;
}

qint64 InputFileDevice::readData(char *data, qint64 maxSize)
{
    // The whole of what was asked, short only at the end, as a file gives:
    // the file's reads may stop at the end of what it read ahead or of what
    // the kernel holds in memory, and readers such as Qt's PNG reader take a
    // short read for the whole (they read the rest over its start).
    qint64 done = 0;
    while (done < maxSize) {
        if (std::chrono::steady_clock::now() >= m_deadline) {
            m_interrupt.markStalled(); // answers, but never gets to its end
            return done > 0 ? done : -1;
        }
        const int got = m_file->read(reinterpret_cast<std::uint8_t *>(data + done),
                                     int(std::min<qint64>(maxSize - done, INT_MAX)));
        if (got == AVERROR_EOF || got == 0)
            break;
        if (got < 0)
            return done > 0 ? done : -1;
        done += got;
    }
    return done;
}

qint64 InputFileDevice::writeData(const char *, qint64)
{
    return -1;
}
