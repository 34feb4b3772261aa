#include "engine/FileCallPool.h"

#include "engine/FfmpegInterrupt.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ff {

// What a pool thread does with a call it was handed.
struct FileCallRunner
{
    static void execute(FileCall &call)
    {
        call.run();
        {
            std::lock_guard lock(call.m_mutex);
            call.m_done = true;
            call.m_running = false;
        }
        call.m_answered.notify_all();
    }
};

namespace {

// How long a caller looks for a quick answer, and an idle thread for the
// next call, before it sleeps.
constexpr std::chrono::microseconds spinBeforeWaiting{50};

// One pool thread's hand-over slot, guarded by the pool's mutex.
struct Worker
{
    std::condition_variable wake;
    std::shared_ptr<FileCall> job;
    bool runJob = false; // false: the job is only let go of
    std::atomic<bool> handed{false}; // `job` was set: looked at without the mutex
};

// Made once and never destroyed: no static destructor waits for a thread
// that the kernel holds, and a thread that comes back late still finds it.
class Pool
{
public:
    static Pool &instance()
    {
        static Pool *const pool = new Pool;
        return *pool;
    }

    // Gives `job` to an idle thread, or to a new one while there are fewer
    // than the bound. Past the bound a call to run is refused (false), a
    // release waits for the next thread that comes free.
    bool hand(std::shared_ptr<FileCall> job, bool runJob)
    {
        std::unique_lock lock(m_mutex);
        if (!m_idle.empty()) {
            Worker *worker = m_idle.back();
            m_idle.pop_back();
            worker->job = std::move(job);
            worker->runJob = runJob;
            worker->handed = true;
            lock.unlock();
            worker->wake.notify_one();
            return true;
        }
        if (m_threads < FileCallPool::maxThreads) {
            auto *worker = new Worker; // lives as long as its thread: for good
            worker->job = std::move(job);
            worker->runJob = runJob;
            try {
                std::thread(&Pool::loop, this, worker).detach();
            } catch (const std::system_error &) {
                job = std::move(worker->job);
                delete worker;
                return keepRelease(std::move(job), runJob);
            }
            ++m_threads;
            return true;
        }
        return keepRelease(std::move(job), runJob);
    }

    int threads()
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }
    int idle()
    {
        std::lock_guard lock(m_mutex);
        return int(m_idle.size());
    }

private:
    Pool()
    {
        m_idle.reserve(FileCallPool::maxThreads);
    }

    // Under the mutex: a release waits for a thread; a call is refused.
    bool keepRelease(std::shared_ptr<FileCall> job, bool runJob)
    {
        if (runJob)
            return false;
        m_releases.push_back(std::move(job));
        return true;
    }

    void loop(Worker *worker)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            worker->wake.wait(lock, [worker] { return worker->job != nullptr; });
            std::shared_ptr<FileCall> job = std::move(worker->job);
            worker->job = nullptr;
            worker->handed = false;
            const bool runJob = worker->runJob;
            lock.unlock();
            if (runJob)
                FileCallRunner::execute(*job);
            job.reset(); // the last owner's release, on this thread
            lock.lock();
            if (!m_releases.empty()) {
                worker->job = std::move(m_releases.back());
                m_releases.pop_back();
                worker->runJob = false;
                continue;
            }
            m_idle.push_back(worker);
            // A reader at full speed hands over its next read within
            // microseconds: look for it a moment before sleeping.
            lock.unlock();
            const auto spinUntil = std::chrono::steady_clock::now() + spinBeforeWaiting;
            while (!worker->handed.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < spinUntil)
                std::this_thread::yield();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::vector<Worker *> m_idle;
    std::vector<std::shared_ptr<FileCall>> m_releases; // waiting for a thread
    int m_threads = 0;
};

} // namespace

FileCall::~FileCall() = default;

bool FileCall::reusable() const
{
    std::lock_guard lock(m_mutex);
    return !m_abandoned && !m_running;
}

FileCallPool::Outcome FileCallPool::run(const std::shared_ptr<FileCall> &call, Interrupt &interrupt)
{
    return run(call, interrupt, interrupt.answerLimit());
}

FileCallPool::Outcome FileCallPool::run(const std::shared_ptr<FileCall> &call, Interrupt &interrupt,
                                        std::chrono::milliseconds answerLimit)
{
    if (interrupt.stopped())
        return Outcome::Stopped;
    const auto deadline = std::chrono::steady_clock::now() + answerLimit;
    {
        std::lock_guard lock(call->m_mutex);
        if (call->m_abandoned || call->m_running) {
            interrupt.markStalled();
            return Outcome::NotAnswering; // still held by the kernel
        }
        call->m_done = false;
        call->m_running = true;
    }
    if (!Pool::instance().hand(call, true)) {
        // Every thread the pool may have is held: as good as not answering.
        std::lock_guard lock(call->m_mutex);
        call->m_running = false;
        interrupt.markStalled();
        return Outcome::NotAnswering;
    }
    // A read the page cache answers takes microseconds: look for the answer a
    // moment before sleeping, which would cost a wake-up per read.
    const auto spinUntil = std::chrono::steady_clock::now() + spinBeforeWaiting;
    while (!call->m_done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < spinUntil)
        std::this_thread::yield();
    std::unique_lock lock(call->m_mutex);
    while (!call->m_done) {
        if (interrupt.stopped()) {
            call->m_abandoned = true;
            return Outcome::Stopped;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            call->m_abandoned = true;
            interrupt.markStalled();
            return Outcome::NotAnswering;
        }
        call->m_answered.wait_for(lock, std::min<std::chrono::steady_clock::duration>(pollStep, deadline - now));
    }
    return Outcome::Answered;
}

void FileCallPool::release(std::shared_ptr<FileCall> call)
{
    if (call)
        Pool::instance().hand(std::move(call), false);
}

int FileCallPool::threadCount() { return Pool::instance().threads(); }

int FileCallPool::idleCount() { return Pool::instance().idle(); }

} // namespace ff
