#pragma once

// The thread of one background worker: a stop flag, the mutex and wait
// condition its thread sleeps on, a stop that wakes and joins the thread, and
// the interrupt that ends the reads of the job under way. Holds no jobs
// itself: queue workers add a request queue (QueueWorker), and one-job
// workers store their job before they start.
//
// A final class calls `stopWorker()` first in its destructor, so its thread
// never runs a job on a half-destroyed object; the base destructor repeats
// it as a no-op.

#include "engine/files/FfmpegInterrupt.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <chrono>

class WorkerThread : public QThread
{
public:
    ~WorkerThread() override;
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    bool stopRequested() const { return stopFlag.load(); }
    // Sets the stop flag under the mutex, cancels the job's reads and wakes
    // the thread, without waiting for it to end. Safe from any thread.
    void requestStop();

protected:
    // `answerLimit`: how long one read of the job's medium may wait for it.
    explicit WorkerThread(QObject *parent,
                          std::chrono::milliseconds answerLimit = ff::Interrupt::defaultAnswerLimit);

    // Starts the thread with the caller's priority.
    void startWorker();
    // Sets the stop flag under the mutex, wakes every waiter and waits for
    // the thread to end, without a time limit: the job's reads end at once.
    void stopWorker();
    // Clears the stop flag (and the cancel of the job's reads) of a worker
    // that runs again after a stop; only while its thread is not running.
    void clearStopRequest();

    // Handed to every open and read of the job's medium: a stop cancels it,
    // so a job blocked on a medium that does not answer ends at once. On the
    // worker thread only: a job run inside another (QueueWorker) has its own,
    // a child of the outer job's.
    ff::Interrupt &jobInterrupt() { return *jobReads; }
    // The outermost job's interrupt, the parent of the reads of the jobs run
    // inside it: cancelling it ends them all. Safe from any thread.
    ff::Interrupt &outerJobInterrupt() { return interrupt; }
    // Makes `reads` the job's interrupt (null: the outer job's again). On the
    // worker thread only.
    void setJobInterrupt(ff::Interrupt *reads) { jobReads = reads ? reads : &interrupt; }

    QMutex mutex;
    QWaitCondition wakeUp;

private:
    std::atomic<bool> stopFlag{false};
    ff::Interrupt interrupt;
    ff::Interrupt *jobReads = &interrupt;
};
