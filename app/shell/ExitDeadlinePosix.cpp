#include "app/shell/ExitDeadline.h"

#include <thread>

#include <unistd.h>

namespace ExitDeadline {

void arm(int exitCode, std::chrono::milliseconds after)
{
    // Touches nothing but the clock: safe while the rest of the process is
    // torn down around it, and gone with the process when it ends first.
    std::thread([exitCode, after] {
        std::this_thread::sleep_for(after);
        ::_exit(exitCode);
    }).detach();
}

} // namespace ExitDeadline
