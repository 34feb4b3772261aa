/*
 * Runs a worker's thread and ends it in two steps: a stop request, then a join.
 */
#include "workers/WorkerThread.h"

#include <QMutexLocker>

WorkerThread::WorkerThread(QObject *parent, std::chrono::milliseconds answerLimit)
    : QThread(parent)
    , interrupt(answerLimit)
{
}

WorkerThread::~WorkerThread()
{
    stopWorker();
}

void WorkerThread::startWorker()
{
    start(QThread::InheritPriority);
}

void WorkerThread::requestStop()
{
    // The lock keeps the flag from changing between a waiter's check under the mutex and its
    // sleep, which would lose the wake-up.
    const QMutexLocker lock(&mutex);
    stopFlag = true;
    interrupt.cancel();
    wakeUp.wakeAll();
}

void WorkerThread::stopWorker()
{
    requestStop();
    wait();
}

void WorkerThread::clearStopRequest()
{
    stopFlag = false;
    interrupt.reset();
}
