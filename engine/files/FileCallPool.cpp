#include "engine/files/FileCallPool.h"

#include "engine/files/FfmpegInterrupt.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ff {

using Clock = std::chrono::steady_clock;

// What a pool thread does with a call it was handed.
struct FileCallRunner
{
    static void run(FileCall &call) { call.run(); }
    static void answer(FileCall &call)
    {
        {
            std::lock_guard lock(call.m_mutex);
            call.m_done = true;
            call.m_running = false;
        }
        call.m_answered.notify_all();
    }
};

namespace {

// One pool thread's hand-over slot, guarded by the pool's mutex.
struct Worker
{
    std::condition_variable wake;
    std::shared_ptr<FileCall> job;
    bool runJob = false; // false: the job is only let go of
    std::uint64_t ticket = 0; // the job's entry among its device's busy calls
};

// One file system's calls on threads, and its releases waiting for one;
// guarded by the pool's mutex.
struct Device
{
    struct Busy
    {
        std::uint64_t ticket;
        Clock::time_point since;
    };
    std::vector<Busy> busy;
    std::deque<std::shared_ptr<FileCall>> releases;
    std::condition_variable freed; // one of its calls came back
    int waiting = 0;               // callers waiting on `freed`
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

    // Hands `call` to a thread of its device once the device has one free,
    // waiting at most until `deadline` and looking at `interrupt`.
    // The call counts as unanswered from `deadline` - `answerLimit` on, when
    // its caller began to wait, the time it waited for a place included: a
    // caller that gives up has then waited the device's answer that long,
    // and the next one is told so at once.
    FileCallPool::Outcome handCall(const std::shared_ptr<FileCall> &call, const Interrupt &interrupt,
                                   std::chrono::milliseconds answerLimit, Clock::time_point deadline)
    {
        const Clock::time_point asked = deadline - answerLimit;
        std::unique_lock lock(m_mutex);
        Device &device = m_devices[call->device()];
        // A caller that leaves without a place it was woken for passes the word on.
        const auto leave = [&device](FileCallPool::Outcome outcome) {
            if (device.waiting > 0 && int(device.busy.size()) < FileCallPool::perDevice)
                device.freed.notify_one();
            return outcome;
        };
        for (;;) {
            const Clock::time_point now = Clock::now();
            // The oldest call the device has not answered yet.
            Clock::time_point oldest = Clock::time_point::max();
            for (const Device::Busy &busy : device.busy)
                oldest = std::min(oldest, busy.since);
            if (oldest != Clock::time_point::max() && now - oldest >= answerLimit)
                return leave(FileCallPool::Outcome::NotAnswering);
            const bool full = int(device.busy.size()) >= FileCallPool::perDevice;
            if (!full && hand(device, call, true, asked))
                return FileCallPool::Outcome::Answered;
            if (interrupt.stopped())
                return leave(FileCallPool::Outcome::Stopped);
            // Past the deadline with the device's threads all busy, its calls
            // came back too late too (the oldest passed the limit first).
            if (now >= deadline)
                return leave(full ? FileCallPool::Outcome::NotAnswering : FileCallPool::Outcome::NoThread);
            Clock::time_point wake = std::min(deadline, Clock::now() + FileCallPool::pollStep);
            if (oldest != Clock::time_point::max())
                wake = std::min(wake, oldest + answerLimit);
            ++device.waiting;
            device.freed.wait_until(lock, wake);
            --device.waiting;
        }
    }

    // Lets go of `call` on a thread of its device, now or once it has one free.
    void handRelease(std::shared_ptr<FileCall> call)
    {
        std::lock_guard lock(m_mutex);
        Device &device = m_devices[call->device()];
        if (int(device.busy.size()) >= FileCallPool::perDevice || !hand(device, call, false, Clock::now()))
            device.releases.push_back(std::move(call));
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
    int busyOn(FileDevice device)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_devices.find(device);
        return it == m_devices.end() ? 0 : int(it->second.busy.size());
    }
    int waitingOn(FileDevice device)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_devices.find(device);
        return it == m_devices.end() ? 0 : it->second.waiting;
    }

private:
    Pool() = default;

    // Under the mutex: gives `job` to an idle thread or a new one and counts
    // it among the device's busy calls, unanswered since `since`; false when
    // no thread would start.
    bool hand(Device &device, const std::shared_ptr<FileCall> &job, bool runJob, Clock::time_point since)
    {
        Worker *worker = nullptr;
        if (!m_idle.empty()) {
            worker = m_idle.back();
            m_idle.pop_back();
        } else {
            worker = new Worker; // lives as long as its thread: for good
            try {
                std::thread(&Pool::loop, this, worker).detach();
            } catch (const std::system_error &) {
                delete worker;
                return false;
            }
            ++m_threads;
        }
        worker->job = job;
        worker->runJob = runJob;
        worker->ticket = ++m_lastTicket;
        device.busy.push_back({worker->ticket, since});
        worker->wake.notify_one();
        return true;
    }

    void loop(Worker *worker)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            worker->wake.wait(lock, [worker] { return worker->job != nullptr; });
            std::shared_ptr<FileCall> job = std::move(worker->job);
            worker->job = nullptr;
            const bool runJob = worker->runJob;
            const std::uint64_t ticket = worker->ticket;
            const FileDevice deviceId = job->device();
            lock.unlock();
            if (runJob) {
                FileCallRunner::run(*job);
                FileCallRunner::answer(*job);
            }
            job.reset(); // the last owner's release, on this thread, still counted
            lock.lock();
            Device &device = m_devices[deviceId];
            std::erase_if(device.busy, [ticket](const Device::Busy &busy) { return busy.ticket == ticket; });
            if (!device.releases.empty()) {
                // This thread comes back from the device: a release waiting
                // for one of its threads is let go of here.
                worker->job = std::move(device.releases.front());
                device.releases.pop_front();
                worker->runJob = false;
                worker->ticket = ++m_lastTicket;
                device.busy.push_back({worker->ticket, Clock::now()});
                continue;
            }
            if (device.waiting > 0)
                device.freed.notify_one();
            m_idle.push_back(worker);
        }
    }

    std::mutex m_mutex;
    std::vector<Worker *> m_idle;
    std::map<FileDevice, Device> m_devices;
    std::uint64_t m_lastTicket = 0;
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
    const auto deadline = Clock::now() + answerLimit;
    {
        std::lock_guard lock(call->m_mutex);
        if (call->m_abandoned || call->m_running) {
            interrupt.markStalled();
            return Outcome::NotAnswering; // still held by the kernel
        }
        call->m_done = false;
        call->m_running = true;
    }
    const Outcome handed = Pool::instance().handCall(call, interrupt, answerLimit, deadline);
    if (handed != Outcome::Answered) {
        std::lock_guard lock(call->m_mutex);
        call->m_running = false;
        if (handed == Outcome::NotAnswering)
            interrupt.markStalled();
        return handed;
    }
    std::unique_lock lock(call->m_mutex);
    while (!call->m_done) {
        if (interrupt.stopped()) {
            call->m_abandoned = true;
            return Outcome::Stopped;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            call->m_abandoned = true;
            interrupt.markStalled();
            return Outcome::NotAnswering;
        }
        call->m_answered.wait_for(lock, std::min<Clock::duration>(pollStep, deadline - now));
    }
    return Outcome::Answered;
}

void FileCallPool::release(std::shared_ptr<FileCall> call)
{
    if (call)
        Pool::instance().handRelease(std::move(call));
}

int FileCallPool::threadCount() { return Pool::instance().threads(); }

int FileCallPool::idleCount() { return Pool::instance().idle(); }

int FileCallPool::busyOn(FileDevice device) { return Pool::instance().busyOn(device); }

int FileCallPool::waitingOn(FileDevice device) { return Pool::instance().waitingOn(device); }

} // namespace ff
