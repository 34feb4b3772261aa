#include "app/MediaProbeRun.h"

#include "engine/FfmpegInterrupt.h"

#include <QEventLoop>
#include <QThread>

#include <memory>

namespace MediaProbeRun {

std::vector<MediaProbe> probeLive(const QStringList &paths, bool &completed)
{
    ff::Interrupt cancel;
    std::vector<MediaProbe> probes;
    std::unique_ptr<QThread> thread(QThread::create([&] { probes = MediaProbe::probeAll(paths, &cancel); }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    // Returns when the probes are done, or at once when the application
    // quits (which ends every event loop).
    loop.exec();
    completed = thread->isFinished();
    if (!completed)
        cancel.cancel(); // every wait of the probes ends within a poll step
    thread->wait();
    if (!completed)
        probes.assign(std::size_t(paths.size()), MediaProbe{});
    return probes;
}

} // namespace MediaProbeRun
