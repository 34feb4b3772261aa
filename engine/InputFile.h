#pragma once

// A local medium read for FFmpeg through the program's own file access, so
// that every wait for it can be ended: opening never waits for a writer (a
// named pipe), and a read of anything but a regular file waits in short
// polls that look at the interrupt's cancel flag and answer limit. Regular
// files are read as they are. Knows nothing of containers or codecs.

#include <QByteArray>
#include <QString>

#include <cstdint>

class QImage;

namespace ff {

class Interrupt;

class InputFile
{
public:
    // Opens `path` for reading; `isOpen()` tells whether it did.
    InputFile(const QString &path, Interrupt &interrupt);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // A regular file: its size is known and it can be read from anywhere.
    bool seekable() const { return m_regular; }

    // FFmpeg's read callback contract: bytes read, 0 never, else a negative
    // FFmpeg error (end of file, the interrupt's exit, an I/O error).
    int read(std::uint8_t *buffer, int size);
    // FFmpeg's seek callback contract, AVSEEK_SIZE included.
    std::int64_t seek(std::int64_t offset, int whence);

    // The whole file, at most `limit` bytes, with the same waits and within
    // the interrupt's whole limit; false when it could not be read (then
    // `stalled` on the interrupt tells whether it did not answer).
    static bool readAll(const QString &path, Interrupt &interrupt, QByteArray &out, std::int64_t limit);

    // A still picture read with the same waits and decoded by Qt; null when
    // it does not load (`stalled` on the interrupt tells whether it answered)
    // or its file is larger than any picture Qt's readers decode.
    static QImage readPicture(const QString &path, Interrupt &interrupt);

private:
    // Waits until the descriptor has something to read (or hung up); false
    // when the interrupt ended the wait.
    bool waitReadable();

    Interrupt &m_interrupt;
    int m_fd = -1;
    bool m_regular = false;
};

} // namespace ff
