#pragma once

// A network share that stops answering, for tests: the stalled-share file
// system (tests/support/stalled_share_fs.c) mounted over a temporary folder,
// mirroring a source folder, read-only unless made writable. `stall` makes the
// kernel hold calls on it as it does on a share whose server went away: reads
// and writes of file contents, or lookups and attributes too (stat, open,
// `QFileInfo::exists`), until `release`; `slow` answers each read and write of
// contents late instead, as a share that is slow but answers. Destruction
// releases first, then unmounts lazily and ends the program, so no thread of
// the test stays held at its end.
//
// Needs FUSE (/dev/fuse, the right to mount); `isUp()` is false and
// `whyNot()` says why when it cannot mount: tests then skip.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class StalledShare
{
public:
    enum class Stall { Reads, Lookups };
    enum class Access { ReadOnly, Writable };

    // Mirrors `source` (the generated test media by default; never made
    // writable) and returns once the mount is up or has failed.
    explicit StalledShare(const QString &source = QString(), Access access = Access::ReadOnly);
    ~StalledShare();
    StalledShare(const StalledShare &) = delete;
    StalledShare &operator=(const StalledShare &) = delete;

    bool isUp() const { return m_up; }
    QString whyNot() const { return m_whyNot; }
    QString mountPoint() const { return m_mount; }
    // `name` inside the share.
    QString path(const QString &name) const;

    // From the moment this returns, calls of that kind wait.
    void stall(Stall kind);
    // From the moment this returns, each read and write of a file's contents
    // is answered `each` late, or between `least` and `most` late.
    void slow(std::chrono::milliseconds each);
    void slow(std::chrono::milliseconds least, std::chrono::milliseconds most);
    // Every held call goes on, and so do later ones, at once.
    void release();
    // Calls held (or being slowed) at the moment: a reader or writer blocked
    // in the kernel on the share.
    int heldCalls() const;

private:
    bool setMode(const QByteArray &mode);
    bool mounted() const;

    QTemporaryDir m_dir;
    QString m_mount;
    QString m_control;
    QProcess m_process;
    bool m_up = false;
    QString m_whyNot;
};

// Lets go of a share from a thread of its own once `after` has passed, unless
// ended first: a thread that the kernel holds on the share where no timer of
// the test fires (the GUI thread) goes on, and the test fails instead of
// hanging. Ends (without letting go) when destroyed.
class ShareRescue
{
public:
    ShareRescue(StalledShare &share, std::chrono::milliseconds after)
        : m_thread([this, &share, after] {
            std::unique_lock lock(m_mutex);
            if (!m_ended.wait_for(lock, after, [this] { return m_done; }))
                share.release();
        })
    {
    }
    ~ShareRescue() { end(); }
    ShareRescue(const ShareRescue &) = delete;
    ShareRescue &operator=(const ShareRescue &) = delete;

    void end()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_thread; // last: starts once the rest is made
};
