#pragma once

// A local medium read for FFmpeg through the program's own file access, so
// that every wait for it can be ended or given up on. Every call the kernel
// may hold on a regular file (the open, its size, a read that may wait) runs
// on the file-call pool (`FileCallPool`) and is waited for at most the
// interrupt's answer limit, looking at its cancel flag every poll step; past
// that the call is abandoned (its thread may stay held by a share that
// stopped answering, reading into a buffer of its own, never the caller's)
// and the medium is marked as not answering. The read position is the object's own
// (positioned reads), so an abandoned read moves nothing. On this machine's
// own disks and memory, a read of bytes in memory (the page cache) is made
// on the caller's thread, by a read that the kernel answers at once or
// refuses rather than wait (`RWF_NOWAIT`); only one that would wait goes to
// the pool. A read on the pool reads ahead of what was asked, and the
// reads onward from it (until a seek) are answered from those bytes without
// a call: a share costs a hand-off per few hundred kilobytes. Opening never
// waits for a writer (a named pipe), and anything but a regular file is read
// here, in short polls that look at the same interrupt. The descriptor is
// closed on a pool thread once the last call holding it lets go. Knows
// nothing of containers or codecs.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace ff {

class Interrupt;
class FileIo;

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
    // `stalled` on the interrupt tells whether it did not answer, and
    // `tooLarge`, when given, whether it holds more than `limit` bytes).
    static bool readAll(const QString &path, Interrupt &interrupt, QByteArray &out, std::int64_t limit,
                        bool *tooLarge = nullptr);

private:
    // Waits until the descriptor has something to read (or hung up); false
    // when the interrupt ended the wait.
    bool waitReadable();
    // A read of a pipe or device, polled here.
    int readStream(std::uint8_t *buffer, int size);
    // A read of a regular file at the position, here, of the bytes that are
    // in memory; AVERROR(EAGAIN) when the read would wait (or the file system
    // makes no such reads: then `m_readsHere` is cleared).
    int readCached(std::uint8_t *buffer, int size);
    // The file's size through the pool: bytes, or a negative FFmpeg error.
    std::int64_t size();
    // The call object for the next call: the last one again, or a new one on
    // the same descriptor when the last was abandoned.
    FileIo &nextCall();

    Interrupt &m_interrupt;
    std::shared_ptr<FileIo> m_call; // holds the descriptor
    int m_fd = -1; // the call's descriptor, while open
    bool m_regular = false;
    // Reads of what is in memory are made here (a regular file on this
    // machine's own disks or memory, whose kernel makes such reads).
    bool m_readsHere = false;
    std::int64_t m_position = 0; // of the next read of a regular file
    // The bytes of the file from `m_stagedAt` that the call's last read
    // staged (read ahead of the position): later reads within them are
    // answered without a call.
    std::int64_t m_stagedAt = 0;
    std::int64_t m_staged = 0;
};

} // namespace ff
