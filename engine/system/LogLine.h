#pragma once

// Time-stamped trace lines on standard output:
//   "[HH:MM:SS.mmm] [tag] message"  (milliseconds without leading zeros)
// Each line is written in one piece, so lines of two threads never interleave.

#include <chrono>
#include <functional>
#include <string>

void logLine(const std::string &tag, const std::string &message);

// The line logLine writes for a moment, in local time, with its line end.
std::string formatLogLine(std::chrono::system_clock::time_point when, const std::string &tag,
                          const std::string &message);

// A number as the standard output stream writes a double (six significant digits).
std::string logNumber(double value);

// Tests watch the trace through this; empty to stop. Called on the writing thread.
void setLogObserver(std::function<void(const std::string &tag, const std::string &message)> observer);
