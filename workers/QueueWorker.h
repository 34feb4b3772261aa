#pragma once

// A worker thread that takes requests first in, first out, those in view
// before the rest. Requests are queued under the mutex and never wait for
// work in progress; the thread sleeps while the queue is empty, works on one
// request at a time with the lock released, and hands the result to
// `deliver`, which emits it as a signal (queued to receivers on the GUI
// thread).
//
// What is in view (what the user looks at: the clips on screen, the bin tiles
// shown) is told by `setInView`; requests in view go before the rest, each
// group first in, first out. A long job never holds a short one behind it:
// between its chunks it calls `letOthersFirst`, which runs the queued
// requests that must not wait for it right there, on the same thread, and
// then lets the long job go on where it was. A worker whose requests in view
// are what the user waits for (`countsInView`) counts them in WorkInView, and
// the long jobs of the rest in every worker wait between their chunks while
// another worker has such work, so that they leave it the cores.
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

#include "engine/files/MediaAnswers.h"
#include "workers/WorkInView.h"
#include "workers/WorkerThread.h"

#include <QMutexLocker>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

template<typename Request, typename Result>
class QueueWorker : public WorkerThread
{
public:
    // Drops every pending request; the job in progress still delivers.
    void clearQueue()
    {
        const QMutexLocker lock(&mutex);
        queue.clear();
        queueChangedLocked();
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

    // Which requests are in view now: the queued ones and those asked later
    // for which `inView` holds go before the rest. Called again whenever the
    // view changes; `inView` runs on the calling thread, under the mutex.
    void setInView(std::function<bool(const Request &)> inView)
    {
        const QMutexLocker lock(&mutex);
        inViewTest = std::move(inView);
        for (Entry &entry : queue)
            entry.inView = inViewTest && inViewTest(entry.request);
        std::sort(queue.begin(), queue.end(), [](const Entry &a, const Entry &b) {
            return a.inView != b.inView ? a.inView : a.asked < b.asked;
        });
        queueChangedLocked();
    }

    // How long a job runs before the short ones queued behind it go first.
    static constexpr std::chrono::milliseconds slice{200};
    // Jobs run inside one another at most this deep below the outermost.
    static constexpr int deepest = 2;

protected:
    using WorkerThread::WorkerThread;

    ~QueueWorker() override
    {
        const QMutexLocker lock(&mutex);
        WorkInView::add(-ownInView);
        ownInView = 0;
    }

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
        std::erase_if(queue, [&](const Entry &entry) { return replaced(entry.request); });
        enqueueLocked(std::move(request));
    }

    // Called by a long job between its chunks, on the worker thread (on any
    // other thread, or outside a job, it does nothing). Runs the queued
    // requests that must not wait for the job, each as a job of its own,
    // before the job goes on: those in view at once while the job is not in
    // view; the others once the job has run a `slice` since it began or last
    // let others first, never the rest inside a job in view. A job not in
    // view of a worker that counts its work in view, or any job of one that
    // does not, then waits while another worker has work in view.
    void letOthersFirst()
    {
        if (QThread::currentThread() != this || jobs.empty())
            return;
        ff::Interrupt &mine = jobInterrupt();
        for (;;) {
            if (jobCancelled())
                return;
            const Job current = jobs.back();
            Entry entry;
            {
                const QMutexLocker lock(&mutex);
                if (!queue.empty() && mayGoFirst(queue.front(), current)) {
                    entry = takeFirstLocked();
                } else if ((countsInView && current.inView) || WorkInView::pending() <= ownInView) {
                    return;
                } else {
                    // Woken at once by a request or a stop; the others' work
                    // is looked at again after a short while.
                    wakeUp.wait(&mutex, 20);
                    continue;
                }
            }
            ff::Interrupt reads(mine.answerLimit(), &outerJobInterrupt());
            runJob(entry.request, reads);
            setJobInterrupt(&mine);
            jobs.back().since = Clock::now();
        }
    }

    // Run on the worker thread before the first and after the last job.
    virtual void beginThread() {}
    virtual void endThread() {}

    // Runs on the worker thread, without the lock.
    virtual Result work(const Request &request) = 0;
    virtual void deliver(const Request &request, Result result) = 0;

    bool deliverCancelled = false;
    // Its requests in view are what the user waits for (WorkInView). Set
    // before the first request.
    bool countsInView = false;

private:
    using Clock = std::chrono::steady_clock;

    struct Entry
    {
        Request request;
        bool inView = false;
        std::uint64_t asked = 0; // the order of the requests
    };
    // A job under way: the outermost first, then those run inside it.
    struct Job
    {
        bool inView = false;
        Clock::time_point since;
    };

    void enqueueLocked(Request request)
    {
        if (request.generation < newestGeneration.load())
            return;
        if (request.generation > newestGeneration.load()) {
            newestGeneration = request.generation;
            std::erase_if(queue, [&](const Entry &entry) { return entry.request.generation < request.generation; });
            // The job under way, if any, is of an older generation; the next
            // job's reset clears the cancel.
            outerJobInterrupt().cancel();
        }
        const bool inView = inViewTest && inViewTest(request);
        const auto place = inView ? std::find_if(queue.begin(), queue.end(), [](const Entry &e) { return !e.inView; })
                                  : queue.end();
        queue.insert(place, Entry{std::move(request), inView, ++requestsAsked});
        queueChangedLocked();
        wakeUp.wakeOne();
    }

    // Whether the first queued request runs inside the job under way.
    bool mayGoFirst(const Entry &first, const Job &current) const
    {
        if (int(jobs.size()) > deepest)
            return false;
        if (first.inView != current.inView)
            return first.inView;
        return Clock::now() - current.since >= slice;
    }

    // Takes the first request and counts its job as under way.
    Entry takeFirstLocked()
    {
        Entry entry = std::move(queue.front());
        queue.pop_front();
        jobs.push_back({entry.inView, Clock::now()});
        runningInView += entry.inView ? 1 : 0;
        queueChangedLocked();
        return entry;
    }

    // This worker's share of the work in view, after any change of the queue
    // or of the jobs under way.
    void queueChangedLocked()
    {
        if (!countsInView)
            return;
        const int now = runningInView + int(std::count_if(queue.begin(), queue.end(), [](const Entry &e) {
                            return e.inView;
                        }));
        WorkInView::add(now - ownInView);
        ownInView = now;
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
                if (stopRequested()) {
                    queue.clear();
                    queueChangedLocked();
                    return;
                }
                request = takeFirstLocked().request;
                jobGeneration = request.generation;
                // Under the mutex, so that a stop or a newer generation seen
                // from now on cancels this job.
                outerJobInterrupt().reset();
            }
            runJob(request, outerJobInterrupt());
        }
    }

    // The job of a request taken from the queue, its answer noted and its
    // result delivered; `reads` ends its reads.
    void runJob(const Request &request, ff::Interrupt &reads)
    {
        setJobInterrupt(&reads);
        const QString medium = mediumOf(request);
        const bool silent = !medium.isEmpty() && !MediaAnswers::instance().mayTry(medium);
        Result result = silent ? Result{} : work(request);
        if (!silent && !medium.isEmpty())
            noteAnswer(medium, reads);
        if (deliverCancelled || !jobCancelled())
            deliver(request, std::move(result));
        // Counted as under way until its result is on its way.
        const QMutexLocker lock(&mutex);
        runningInView -= jobs.back().inView ? 1 : 0;
        jobs.pop_back();
        queueChangedLocked();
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
    static void noteAnswer(const QString &medium, const ff::Interrupt &reads)
    {
        if (reads.stalled())
            MediaAnswers::instance().noteSilent(medium);
        else if (!reads.stopped())
            MediaAnswers::instance().noteAnswered(medium);
    }

    std::deque<Entry> queue;
    std::function<bool(const Request &)> inViewTest;
    std::uint64_t requestsAsked = 0; // guarded by the mutex
    int runningInView = 0; // jobs in view under way, guarded by the mutex
    int ownInView = 0;     // what this worker added to WorkInView, guarded by the mutex
    std::vector<Job> jobs; // pushed and popped under the mutex, by the worker thread only
    std::atomic<int> newestGeneration{INT_MIN};
    std::atomic<int> jobGeneration{INT_MIN};
};
