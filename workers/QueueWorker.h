#pragma once

// A worker thread that takes requests first in, first out. Requests are
// queued under the mutex and never wait for work in progress; the thread
// sleeps while the queue is empty, works on one request at a time with the
// lock released, and hands the result to `deliver`, which emits it as a
// signal (queued to receivers on the GUI thread).
//
// Every request carries the project generation it was made for. A request of
// a newer generation drops the queued ones of older generations, requests of
// an older generation than the newest seen are ignored, and a job of an older
// generation counts as cancelled, like a job during a stop. A cancelled job's
// result is not delivered unless `deliverCancelled` is set.
//
// A worker whose thread needs state of its own (an OpenGL context, say)
// makes it in `beginThread` and drops it in `endThread`, both on the thread.
//
// Request needs a copyable `int generation` member.

#include "workers/WorkerThread.h"

#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <utility>

template<typename Request, typename Result>
class QueueWorker : public WorkerThread
{
public:
    // Drops every pending request; the job in progress still delivers.
    void clearQueue()
    {
        const QMutexLocker lock(&mutex);
        queue.clear();
    }

    int pendingRequests()
    {
        const QMutexLocker lock(&mutex);
        return int(queue.size());
    }

    // True when the job in progress should end early: a stop, or a request
    // of a newer project generation. Read by jobs between their steps.
    bool jobCancelled() const
    {
        return stopRequested() || jobGeneration.load() < newestGeneration.load();
    }

protected:
    using WorkerThread::WorkerThread;

    void enqueue(Request request)
    {
        const QMutexLocker lock(&mutex);
        enqueueLocked(std::move(request));
    }

    // Drops every queued request for which `replaced` holds, then queues
    // `request`: the newest request of a kind replaces the older ones.
    template<typename Predicate>
    void enqueueReplacing(Request request, Predicate replaced)
    {
        const QMutexLocker lock(&mutex);
        std::erase_if(queue, replaced);
        enqueueLocked(std::move(request));
    }

    // Run on the worker thread before the first and after the last job.
    virtual void beginThread() {}
    virtual void endThread() {}

    // Runs on the worker thread, without the lock.
    virtual Result work(const Request &request) = 0;
    virtual void deliver(const Request &request, Result result) = 0;

    bool deliverCancelled = false;

private:
    void enqueueLocked(Request request)
    {
        if (request.generation < newestGeneration.load())
            return;
        if (request.generation > newestGeneration.load()) {
            newestGeneration = request.generation;
            std::erase_if(queue, [&](const Request &r) { return r.generation < request.generation; });
        }
        queue.push_back(std::move(request));
        wakeUp.wakeOne();
    }

    void run() override
    {
        beginThread();
        serve();
        endThread();
    }

    void serve()
    {
        for (;;) {
            Request request;
            {
                const QMutexLocker lock(&mutex);
                while (queue.empty() && !stopRequested())
                    wakeUp.wait(&mutex);
                if (stopRequested())
                    return;
                request = std::move(queue.front());
                queue.pop_front();
                jobGeneration = request.generation;
            }
            Result result = work(request);
            if (deliverCancelled || !jobCancelled())
                deliver(request, std::move(result));
        }
    }

    std::deque<Request> queue;
    std::atomic<int> newestGeneration{INT_MIN};
    std::atomic<int> jobGeneration{INT_MIN};
};
