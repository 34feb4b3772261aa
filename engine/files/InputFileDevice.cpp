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
    if (maxSize <= 0)
        return 0;
    if (std::chrono::steady_clock::now() >= m_deadline) {
        m_interrupt.markStalled(); // answers, but never gets to its end
        return -1;
    }
    const int got = m_file->read(reinterpret_cast<std::uint8_t *>(data), int(std::min<qint64>(maxSize, INT_MAX)));
    if (got == AVERROR_EOF)
        return 0;
    return got < 0 ? -1 : got;
}

qint64 InputFileDevice::writeData(const char *, qint64)
{
    return -1;
}
