#include "workers/WorkerThread.h"

#include <QMutexLocker>

WorkerThread::WorkerThread(QObject *parent)
    : QThread(parent)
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
    const QMutexLocker lock(&mutex);
    stopFlag = true;
    wakeUp.wakeAll();
}

void WorkerThread::stopWorker()
{
    requestStop();
    wait();
}
