// The platform part of the file playback benchmark: pinning the process to
// cores, and the processor time of each of its threads.

#include "bench/PlayFileBench.h"
#include "bench/PlayFileThreads.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstring>

#include <sched.h>
#include <unistd.h>

bool pinPlayFileCores(int argc, char *argv[])
{
    if (argc < 2 || std::strcmp(argv[1], "playfile") != 0)
        return true;
    int cores = 0;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--cores") == 0)
            cores = std::atoi(argv[i + 1]);
    if (cores <= 0)
        return true;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    if (taken < cores) {
        std::fprintf(stderr, "playfile: only %d cores may be used\n", taken);
        return false;
    }
    return sched_setaffinity(0, sizeof chosen, &chosen) == 0;
}

namespace PlayFileThreads {

std::map<int, Thread> now()
{
    std::map<int, Thread> threads;
    const double tick = 1e9 / double(sysconf(_SC_CLK_TCK));
    const int self = int(getpid());
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // pid (comm) state ... utime stime: the 14th and 15th fields, counted
        // after the name, which may hold spaces and parentheses.
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        Thread thread;
        thread.name = QString::fromLocal8Bit(line.mid(open + 1, close - open - 1));
        thread.gui = task.toInt() == self;
        thread.cpuNs = (fields[11].toDouble() + fields[12].toDouble()) * tick;
        threads[task.toInt()] = thread;
    }
    return threads;
}

} // namespace PlayFileThreads
