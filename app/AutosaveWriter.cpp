#include "app/AutosaveWriter.h"

#include "app/ProjectFile.h"
#include "app/ThreadCpuTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <condition_variable>
#include <mutex>

// What one write's thread and the GUI thread share. The thread owns its copy
// of the model and its path; it sets `done` under the mutex when it ends.
struct AutosaveWriter::Job
{
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false; // guarded by mutex
    bool ok = false;   // guarded by mutex
};

namespace {

// A link in the copy's place (to a project of the user's, say) goes first,
// so that the write puts a file of its own there: QSaveFile writes through a
// link, over the file it points to.
bool noLinkAt(const QString &path)
{
    return !QFileInfo(path).isSymLink() || QFile::remove(path);
}

} // namespace

AutosaveWriter::~AutosaveWriter()
{
    if (!m_thread.joinable())
        return;
    m_job->cancel = true;
    // A write called off ends at its next look at the cancel; until then it
    // may still be building its JSON, and is waited for while it works.
    std::chrono::nanoseconds used = threadCpuTime(m_thread);
    for (;;) {
        if (waitIdle(endLimit)) {
            m_thread.join(); // ended: returns at once
            return;
        }
        const std::chrono::nanoseconds now = threadCpuTime(m_thread);
        if (now.count() < 0 || now <= used)
            break;
        used = now;
    }
    // No processor time for `endLimit`: held in the kernel by a file system
    // that does not answer, and given up. The thread ends on its own once
    // the kernel lets it go, touching only its job, its copy of the model
    // and its path, which it shares with nothing of the writer's.
    m_thread.detach();
}

bool AutosaveWriter::start(TimelineModel model, const QString &path)
{
    if (busy())
        return false;
    if (m_thread.joinable()) {
        m_thread.join(); // ended: returns at once
        m_written += m_job->ok ? 1 : 0;
    }
    auto job = std::make_shared<Job>();
    m_job = job;
    m_thread = std::thread([job, model = std::move(model), path] {
        const bool ok = QDir().mkpath(QFileInfo(path).absolutePath()) && noLinkAt(path)
                        && ProjectFile::write(model, path, &job->cancel);
        std::lock_guard<std::mutex> lock(job->mutex);
        job->ok = ok;
        job->done = true;
        job->ended.notify_all();
    });
    return true;
}

bool AutosaveWriter::busy() const
{
    return !waitIdle(std::chrono::milliseconds(0));
}

bool AutosaveWriter::waitIdle(std::chrono::milliseconds limit) const
{
    if (!m_job)
        return true;
    std::unique_lock<std::mutex> lock(m_job->mutex);
    return m_job->ended.wait_for(lock, limit, [this] { return m_job->done; });
}

int AutosaveWriter::written() const
{
    if (!m_job)
        return m_written;
    std::lock_guard<std::mutex> lock(m_job->mutex);
    return m_written + (m_job->done && m_job->ok ? 1 : 0);
}
