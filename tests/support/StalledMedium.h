#pragma once

// A medium that stops answering, as a file on a stalled share or a pipe does:
// a named pipe in a temporary folder that either nothing writes to, or that a
// feeder thread fills with the first bytes of a real file and then keeps open
// without writing more, or trickles the rest of that file a byte at a time (a
// medium that answers, too slowly to be of use: no read of it ever reaches
// its answer limit). Readers wait on it until the object goes: the feeder
// then closes its end, and a pipe nothing wrote to is opened for writing and
// closed once, so that a reader still blocked in open() goes too.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class StalledMedium
{
public:
    // A pipe named `name` (its suffix chooses how the program reads it).
    // With `prefixOf` set, a feeder writes that file's first `bytes` bytes
    // once a reader opens the pipe, then stalls; with `trickleEvery` set, it
    // then writes one more byte of the file at that interval.
    explicit StalledMedium(const QString &name, const QString &prefixOf = QString(), qint64 bytes = 65536,
                           std::chrono::milliseconds trickleEvery = std::chrono::milliseconds(0));
    ~StalledMedium();
    StalledMedium(const StalledMedium &) = delete;
    StalledMedium &operator=(const StalledMedium &) = delete;

    bool isValid() const { return m_valid; }
    QString path() const { return m_path; }
    // The feeder has written the first bytes into the pipe (see `taken` for
    // what the reader has read), and writes no more, or only the trickle.
    bool stalled() const { return m_stalled.load(); }
    // Times a reader opened the pipe while the feeder waited for one.
    int opens() const { return m_opens.load(); }
    // Bytes the current reader has taken out of the pipe (seen every 20 ms):
    // past the first bytes, it reads the trickle.
    qint64 taken() const { return m_taken.load(); }

private:
    void feed();
    bool waitReleased(int ms);

    QTemporaryDir m_dir;
    QString m_path;
    QByteArray m_prefix;
    QByteArray m_rest; // trickled after the prefix
    std::chrono::milliseconds m_trickleEvery{0};
    bool m_valid = false;
    std::thread m_feeder;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_release = false;
    std::atomic<bool> m_stalled{false};
    std::atomic<int> m_opens{0};
    std::atomic<qint64> m_taken{0};
};
