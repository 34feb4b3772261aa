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
// Each job's reads go through `jobInterrupt()`, reset before the job: a stop
// and a request of a newer generation cancel it, so a job blocked on a
// medium ends at once. A medium that does not answer within the answer
// limit costs one job: the job notes it in the process's record of media
// answers (MediaAnswers), and later jobs of that path fail at once, without
// a read, until the record says it may be tried again. A job that reads its
// medium to the end, or fails on what the medium said, notes that it answered.
//
// A worker whose thread needs state of its own (an OpenGL context, say)
// makes it in `beginThread` and drops it in `endThread`, both on the thread.
//
// Request needs a copyable `int generation` member; a `QString path` member
// names the medium its job reads. `Result{}` is a failed job's result, which
// every worker delivers as it does a file that does not decode.

#include "engine/MediaAnswers.h"
#include "workers/WorkerThread.h"

#include <QMutexLocker>
#include <QString>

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
            // The job under way, if any, is of an older generation; the next
            // job's reset clears the cancel.
            jobInterrupt().cancel();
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
                // Under the mutex, so that a stop or a newer generation seen
                // from now on cancels this job.
                jobInterrupt().reset();
            }
            const QString medium = mediumOf(request);
            const bool silent = !medium.isEmpty() && !MediaAnswers::instance().mayTry(medium);
            Result result = silent ? Result{} : work(request);
            if (!silent && !medium.isEmpty())
                noteAnswer(medium);
            if (deliverCancelled || !jobCancelled())
                deliver(request, std::move(result));
        }
    }

    // The path of the medium a job reads; empty for jobs that read none.
    static QString mediumOf(const Request &request)
    {
        if constexpr (requires { QString(request.path); })
            return request.path;
        else
            return QString();
    }

    // What the job learned of its medium: it did not answer, or it did (a
    // cancelled job learned nothing).
    void noteAnswer(const QString &medium)
    {
        if (jobInterrupt().stalled())
            MediaAnswers::instance().noteSilent(medium);
        else if (!jobInterrupt().stopped())
            MediaAnswers::instance().noteAnswered(medium);
    }

    std::deque<Request> queue;
    std::atomic<int> newestGeneration{INT_MIN};
    std::atomic<int> jobGeneration{INT_MIN};
};
