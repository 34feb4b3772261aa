#pragma once

// The benchmarks' way of letting the event loop run.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

// Runs the event loop for `ms`, or until `done` says so. The loop waits for
// events as the application's own does (a loop that only polls would spend a
// core of its own, counted in the process's CPU); a 2 ms timer wakes it to
// look at `done` and the time. True when `done` said so.
template<typename Done>
bool processUntil(qint64 ms, Done done)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(2);
    while (!done()) {
        if (timer.elapsed() >= ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}
