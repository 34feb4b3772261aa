#pragma once

// A medium's file as a QIODevice, for Qt's picture readers: every call on
// the file goes through `ff::InputFile` (the file-call pool, the interrupt's
// answer limit and cancel), so a reader asks only for the bytes it needs
// (a header names a picture's size in its first few) and a share that stops
// answering ends the read instead of holding the thread. The reads as a
// whole end after the interrupt's whole limit, as a medium that answers
// every read but never gets anywhere counts as not answering. Knows nothing
// of picture formats; writes nothing.

#include <QIODevice>

#include <chrono>
#include <memory>

namespace ff {
class InputFile;
class Interrupt;
} // namespace ff

class InputFileDevice : public QIODevice
{
public:
    // Opens `path` for reading; `isOpen()` tells whether it did (then
    // `stalled` on the interrupt tells whether it did not answer).
    InputFileDevice(const QString &path, ff::Interrupt &interrupt);
    ~InputFileDevice() override;

    bool isSequential() const override;
    bool seek(qint64 position) override;
    qint64 size() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    ff::Interrupt &m_interrupt;
    std::unique_ptr<ff::InputFile> m_file;
    std::chrono::steady_clock::time_point m_deadline;
    mutable qint64 m_size = -1; // asked once
};
