/*
 * Holds the process-wide quit flag, which nothing here clears once set.
 */
#include "engine/files/FfmpegInterrupt.h"

namespace ff {

namespace {

std::atomic<bool> quitFlag{false};

} // namespace

void Interrupt::cancelEveryRead()
{
    quitFlag = true;
}

bool Interrupt::quitting()
{
    return quitFlag.load();
}

} // namespace ff
