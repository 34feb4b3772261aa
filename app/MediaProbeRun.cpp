#include "app/MediaProbeRun.h"

#include "engine/files/FfmpegInterrupt.h"

#include <QEventLoop>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace MediaProbeRun {

namespace {

// What the probing thread and the GUI thread share; owned by both, so that
// the GUI thread may stop waiting at any time.
struct Run
{
    explicit Run(QStringList files, std::chrono::milliseconds limit)
        : paths(std::move(files))
        , answerLimit(limit)
    {
    }
    const QStringList paths;
    const std::chrono::milliseconds answerLimit;
    ff::Interrupt cancel;
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<MediaProbe> probes; // written under the mutex, once
    bool done = false;
    QEventLoop *loop = nullptr; // the GUI thread's, while it waits in it
};

} // namespace

std::vector<MediaProbe> probeLive(const QStringList &paths, bool &completed, std::chrono::milliseconds answerLimit)
{
    auto run = std::make_shared<Run>(paths, answerLimit);
    QEventLoop loop;
    {
        std::lock_guard lock(run->mutex);
        run->loop = &loop;
    }
    std::thread([run] {
        std::vector<MediaProbe> probes = MediaProbe::probeAll(run->paths, &run->cancel, run->answerLimit);
        std::lock_guard lock(run->mutex);
        run->probes = std::move(probes);
        run->done = true;
        run->ended.notify_all();
        // Posted under the mutex: the loop is not gone meanwhile.
        if (run->loop)
            QMetaObject::invokeMethod(run->loop, &QEventLoop::quit, Qt::QueuedConnection);
    }).detach();

    bool done = false;
    {
        std::lock_guard lock(run->mutex);
        done = run->done;
    }
    // Returns when the probes are done, or at once when the application
    // quits (which ends every event loop).
    if (!done)
        loop.exec();
    std::unique_lock lock(run->mutex);
    run->loop = nullptr;
    completed = run->done;
    if (completed)
        return std::move(run->probes);
    // Quitting: every read of the probes ends within a poll step; a thread
    // that does not is left behind, holding only what it shares with no one.
    run->cancel.cancel();
    run->ended.wait_for(lock, cancelWait, [&run] { return run->done; });
    return std::vector<MediaProbe>(std::size_t(paths.size()));
}

} // namespace MediaProbeRun
