/*
 * Builds each log line as one string, writes it to standard output with a single fwrite and
 * flushes it, then hands tag and message to the observer if one is set. A mutex guards the
 * observer, and an atomic flag beside it spares the lock while nobody watches.
 */
#include "engine/system/LogLine.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sstream>

namespace {

std::mutex observerMutex;
std::function<void(const std::string &, const std::string &)> observer;
std::atomic<bool> observed{false};

} // namespace

std::string formatLogLine(std::chrono::system_clock::time_point when, const std::string &tag,
                          const std::string &message)
{
    const auto sinceEpoch = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
    const std::time_t whole = seconds.count();
    std::tm local{};
    // Fills the caller's own buffer, unlike localtime, so threads can format lines at the same
    // time.
    localtime_r(&whole, &local);
    char clock[32];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);

    // Milliseconds truncated, without leading zeros: 7 ms is ".7", 70 ms ".70".
    return "[" + std::string(clock) + "." + std::to_string(millis) + "] [" + tag + "] " + message + "\n";
}

void logLine(const std::string &tag, const std::string &message)
{
    const std::string line = formatLogLine(std::chrono::system_clock::now(), tag, message);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);

    // The observer may be gone once the lock is held, hence the second test. It runs under the
    // lock, so it must neither log nor set an observer itself: std::mutex is not recursive.
    if (observed.load()) {
        std::lock_guard lock(observerMutex);
        if (observer)
            observer(tag, message);
    }
}

std::string logNumber(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

void setLogObserver(std::function<void(const std::string &, const std::string &)> newObserver)
{
    std::lock_guard lock(observerMutex);
    observer = std::move(newObserver);
    observed.store(bool(observer));
}
