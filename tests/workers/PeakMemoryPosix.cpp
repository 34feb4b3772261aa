/*
 * Works through Linux's /proc: peakBytes() looks in the status file for the VmHWM line, whose
 * value reset() starts afresh.
 */
#include "tests/workers/PeakMemory.h"

#include <fstream>
#include <sstream>
#include <string>

namespace PeakMemory {

bool reset()
{
    // Writing 5 resets the peak resident size (VmHWM) of the process.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // Without the flush, a refused write would not yet show in the stream state returned below.
    clear.flush();
    return bool(clear);
}

long long peakBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            std::istringstream fields(line.substr(6));
            long long kilobytes = -1;
            fields >> kilobytes;
            return kilobytes < 0 ? -1 : kilobytes * 1024;
        }
    }
    return -1;
}

} // namespace PeakMemory
