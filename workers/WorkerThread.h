#pragma once

// The thread of one background worker: a stop flag, the mutex and wait
// condition its thread sleeps on, and a stop that wakes and joins the thread.
// Holds no jobs itself: queue workers add a request queue (QueueWorker), and
// one-job workers store their job before they start.
//
// A final class calls `stopWorker()` first in its destructor, so its thread
// never runs a job on a half-destroyed object; the base destructor repeats
// it as a no-op.

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class WorkerThread : public QThread
{
public:
    ~WorkerThread() override;
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    bool stopRequested() const { return stopFlag.load(); }
    // Sets the stop flag under the mutex and wakes the thread, without
    // waiting for it to end. Safe from any thread.
    void requestStop();

protected:
    explicit WorkerThread(QObject *parent);

    // Starts the thread with the caller's priority.
    void startWorker();
    // Sets the stop flag under the mutex, wakes every waiter and waits for
    // the thread to end, without a time limit.
    void stopWorker();
    // Clears the stop flag of a worker that runs again after a stop; only
    // while its thread is not running.
    void clearStopRequest() { stopFlag = false; }

    QMutex mutex;
    QWaitCondition wakeUp;

private:
    std::atomic<bool> stopFlag{false};
};
