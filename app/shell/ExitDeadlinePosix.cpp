#include "app/shell/ExitDeadline.h"

#include <atomic>
#include <thread>

#include <unistd.h>

namespace ExitDeadline {

namespace {

std::atomic<bool> armed{false};
std::atomic<int> code{0};

} // namespace

void arm(int exitCode, std::chrono::milliseconds after)
{
    code = exitCode;
    if (armed.exchange(true))
        return;
    // Touches nothing but the clock and two atomics: safe while the rest of
    // the process is torn down around it, and gone with the process when it
    // ends first.
    std::thread([after] {
        std::this_thread::sleep_for(after);
        ::_exit(code.load());
    }).detach();
}

} // namespace ExitDeadline
