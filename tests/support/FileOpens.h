#pragma once

// Counts how often a file is opened, by anyone in the machine, from the
// moment the object is made: the kernel reports each open and close of the
// watched file (inotify), and a thread of the counter takes the reports as
// they come, so that opens one after another, or side by side, each count.
// Looking at a file (stat) is no open. The file must exist when the count
// starts; a file put in its place later is another file.

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

class FileOpens
{
public:
    explicit FileOpens(const QString &path);
    ~FileOpens();
    FileOpens(const FileOpens &) = delete;
    FileOpens &operator=(const FileOpens &) = delete;

    bool isValid() const { return m_watch >= 0; }
    // Opens reported so far.
    int count();

    // The descriptors this process holds open on `path` now (any path, not
    // only a watched one).
    static int heldNow(const QString &path);
    // The descriptors this process holds open now, on anything.
    static int heldNow();

private:
    // Takes the reports waiting; with the mutex held.
    void drain();

    int m_fd = -1;
    int m_watch = -1;
    std::mutex m_mutex;
    int m_count = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};
