#pragma once

// How much processor time a thread has used: tells a thread that works (and
// so goes on towards its end) from one that the kernel holds in a call (a
// share that stopped answering), which uses none. Says nothing of what the
// thread does.

#include <chrono>
#include <thread>

// The processor time `thread` (running, not joined) has used so far; -1 ns
// when it cannot be told.
std::chrono::nanoseconds threadCpuTime(std::thread &thread);
