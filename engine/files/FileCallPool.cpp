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

// One file system's calls on threads, the callers waiting for a place in
// the order they came, and its releases waiting for a place; guarded by the
// pool's mutex.
struct Device
{
    struct Busy
    {
        std::uint64_t ticket;
        Clock::time_point since; // when the device was given the call
        bool givenUp = false;    // its caller waited its whole limit for the answer
    };
    std::vector<Busy> busy;
    std::deque<std::shared_ptr<FileCall>> releases;
    std::deque<std::uint64_t> line; // the turns of the callers waiting for a place, first first
    std::uint64_t lastTurn = 0;
    std::condition_variable freed; // a place came free, or a call was given up
    int waiting = 0;               // callers waiting on `freed`

    // Whether the device does not answer, for a caller that waits
    // `answerLimit`: it has left a call unanswered that long, or one whose
    // caller gave up on it is still held.
    bool silent(Clock::time_point now, std::chrono::milliseconds answerLimit) const
    {
        return std::any_of(busy.begin(), busy.end(), [&](const Busy &call) {
            return call.givenUp || now - call.since >= answerLimit;
        });
    }
    Clock::time_point oldest() const
    {
        Clock::time_point since = Clock::time_point::max();
        for (const Busy &call : busy)
            since = std::min(since, call.since);
        return since;
    }
};

// Where a call was handed: its entry among its device's busy calls.
struct Place
{
    std::uint64_t ticket = 0;
    Clock::time_point since;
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

    // Hands `call` to a thread of its device once the device has a place
    // free and the callers that came before have theirs, looking at
    // `interrupt`; `place` then tells which entry among the device's busy
    // calls is the call's, and since when. The wait for a place is not the
    // device's silence: a caller waits as long as the device answers the
    // calls ahead (the caller is not counted as unanswered meanwhile), and
    // is told the device does not answer once it has left a call
    // unanswered for the caller's limit, or a call's caller gave up on it.
    FileCallPool::Outcome handCall(const std::shared_ptr<FileCall> &call, const Interrupt &interrupt,
                                   std::chrono::milliseconds answerLimit, Place &place)
    {
        const Clock::time_point asked = Clock::now();
        std::unique_lock lock(m_mutex);
        Device &device = m_devices[call->device()];
        const std::uint64_t turn = ++device.lastTurn;
        bool inLine = false;
        // Whoever is first in line once this caller leaves it may take a place.
        const auto leaveLine = [&] {
            if (inLine)
                device.line.erase(std::find(device.line.begin(), device.line.end(), turn));
            inLine = false;
            if (!device.line.empty() && int(device.busy.size()) < FileCallPool::perDevice)
                device.freed.notify_all();
        };
        const auto leave = [&](FileCallPool::Outcome outcome) {
            leaveLine();
            return outcome;
        };
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (device.silent(now, answerLimit))
                return leave(FileCallPool::Outcome::NotAnswering);
            const bool full = int(device.busy.size()) >= FileCallPool::perDevice;
            const bool first = device.line.empty() || (inLine && device.line.front() == turn);
            if (!full && first) {
                if (hand(device, call, true, now, &place.ticket)) {
                    place.since = now;
                    leaveLine();
                    return FileCallPool::Outcome::Answered;
                }
                // The system starts no thread: waited for within the limit.
                if (now - asked >= answerLimit)
                    return leave(FileCallPool::Outcome::NoThread);
            }
            if (interrupt.stopped())
                return leave(FileCallPool::Outcome::Stopped);
            if (!inLine) {
                device.line.push_back(turn);
                inLine = true;
            }
            Clock::time_point wake = now + FileCallPool::pollStep;
            if (!device.busy.empty())
                wake = std::min(wake, device.oldest() + answerLimit);
            ++device.waiting;
            device.freed.wait_until(lock, wake);
            --device.waiting;
        }
    }

    // The caller of the call at `ticket` on `device` gave up on it: the
    // device does not answer until the call comes back.
    void giveUp(FileDevice deviceId, std::uint64_t ticket)
    {
        std::lock_guard lock(m_mutex);
        Device &device = m_devices[deviceId];
        for (Device::Busy &call : device.busy) {
            if (call.ticket == ticket)
                call.givenUp = true;
        }
        device.freed.notify_all();
    }

    // Lets go of `call` on a thread of its device, now or once it has one free.
    void handRelease(std::shared_ptr<FileCall> call)
    {
        std::lock_guard lock(m_mutex);
        Device &device = m_devices[call->device()];
        if (int(device.busy.size()) >= FileCallPool::perDevice || !hand(device, call, false, Clock::now(), nullptr))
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
    // it among the device's busy calls, unanswered since `since`, under the
    // ticket put in `ticket` (may be null); false when no thread would start.
    bool hand(Device &device, const std::shared_ptr<FileCall> &job, bool runJob, Clock::time_point since,
              std::uint64_t *ticket)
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
        if (ticket)
            *ticket = worker->ticket;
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
                device.freed.notify_all(); // the first in line takes the place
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
    {
        std::lock_guard lock(call->m_mutex);
        if (call->m_abandoned || call->m_running) {
            interrupt.markStalled();
            return Outcome::NotAnswering; // still held by the kernel
        }
        call->m_done = false;
        call->m_running = true;
    }
    Place place;
    const Outcome handed = Pool::instance().handCall(call, interrupt, answerLimit, place);
    if (handed != Outcome::Answered) {
        std::lock_guard lock(call->m_mutex);
        call->m_running = false;
        if (handed == Outcome::NotAnswering)
            interrupt.markStalled();
        return handed;
    }
    // The answer limit runs from when the device was given the call.
    const auto deadline = place.since + answerLimit;
    std::unique_lock lock(call->m_mutex);
    while (!call->m_done) {
        if (interrupt.stopped()) {
            call->m_abandoned = true;
            return Outcome::Stopped;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            call->m_abandoned = true;
            lock.unlock();
            interrupt.markStalled();
            Pool::instance().giveUp(call->device(), place.ticket);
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
