#pragma once

// The process's resident memory as the system counts it (Linux's /proc), for
// tests of memory that must go back to the system when a job ends.

#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>

namespace ResidentMemory {

// In bytes; -1 where the system does not tell.
inline long long now()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

} // namespace ResidentMemory
