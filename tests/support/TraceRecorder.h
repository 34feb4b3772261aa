/*
 * Installs itself as the log observer on construction and removes itself on destruction; the mutex
 * guards the list between logging threads and the test reading it.
 */
#pragma once

// Collects the trace lines ("[tag] message") written through logLine while
// alive; lines come from any thread.

#include "engine/system/LogLine.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

struct TraceRecorder
{
    QMutex mutex;
    QStringList lines;
    TraceRecorder()
    {
        setLogObserver([this](const std::string &tag, const std::string &message) {
            QMutexLocker lock(&mutex);
            lines << QString::fromStdString("[" + tag + "] " + message);
        });
    }
    ~TraceRecorder() { setLogObserver({}); }
    TraceRecorder(const TraceRecorder &) = delete;
    TraceRecorder &operator=(const TraceRecorder &) = delete;
    QStringList matching(const QString &prefix)
    {
        QMutexLocker lock(&mutex);
        // Keeps lines that contain the text anywhere, not just at the start.
        return lines.filter(prefix);
    }
    void clear()
    {
        QMutexLocker lock(&mutex);
        lines.clear();
    }
};
