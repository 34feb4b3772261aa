#include "engine/system/PoolForEach.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

void PoolForEach::run(QThreadPool &pool, int count, int threads, const std::function<void(int)> &task)
{
    if (count <= 0)
        return;
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1))
            task(i);
    };
    const int helpers = std::max(0, std::min(threads, count) - 1);
    std::mutex mutex;
    std::condition_variable finished;
    int running = helpers; // helpers not yet through, under the mutex
    for (int k = 0; k < helpers; ++k) {
        pool.start([&] {
            work();
            // The last touch of this call's state, under the mutex: the
            // caller returns only once it has it again.
            std::lock_guard lock(mutex);
            if (--running == 0)
                finished.notify_all();
        });
    }
    work();
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return running == 0; });
}

QThreadPool &PoolForEach::picturePool()
{
    static QThreadPool *const shared = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        return p;
    }();
    return *shared;
}
