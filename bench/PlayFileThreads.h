#pragma once

// The threads of this process and the processor time each has taken, for
// the file playback benchmark's account of where the time goes.

#include <QString>

#include <map>

namespace PlayFileThreads {

struct Thread
{
    QString name;     // the kernel's name of the thread (llvmpipe-N for Mesa's rasteriser)
    bool gui = false; // the process's first thread, which runs the GUI
    double cpuNs = 0; // user and system time so far
};

// By thread id.
std::map<int, Thread> now();

} // namespace PlayFileThreads
