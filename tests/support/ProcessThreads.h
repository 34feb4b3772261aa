#pragma once

// The process's threads as the system schedules them (Linux's /proc), for
// tests of which threads a component starts and at what priority.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <set>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace ProcessThreads {

inline std::set<int> all()
{
    std::set<int> ids;
    for (const QString &name : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ids.insert(name.toInt());
    return ids;
}

inline std::vector<int> startedSince(const std::set<int> &before)
{
    std::vector<int> started;
    for (int id : all())
        if (!before.count(id))
            started.push_back(id);
    return started;
}

inline int current()
{
    return int(syscall(SYS_gettid));
}

// A thread's nice value; -100 when the thread is gone.
inline int niceOf(int thread)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(thread));
    if (!stat.open(QIODevice::ReadOnly))
        return -100;
    const QByteArray text = stat.readAll();
    // The fields from the third (the state) on follow the parenthesised
    // name, which may hold spaces; the 19th is the nice value.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(19 - 3).toInt();
}

} // namespace ProcessThreads
