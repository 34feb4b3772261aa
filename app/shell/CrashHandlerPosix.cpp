#include "app/shell/CrashHandler.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

// Everything the fault path reads is made here, at install time: the two
// paths (sized to what they hold, so nothing is cut), the argument vector of
// the crash report copy and an alternate signal stack, on which a fault
// caused by a stack overflow can still be handled.
namespace {

constexpr int capturedSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};

struct CrashCapture {
    std::string program;
    std::string log;
    char *arguments[4] = {};
    std::unique_ptr<char[]> altStack;
};

CrashCapture capture;
std::atomic<bool> reporting{false};

constexpr char recordHeader[] = "\n=== KELVANE CRASH DETECTED ===\nReason: ";

void setAltStack()
{
    if (capture.altStack)
        return;
    const size_t size = std::max<size_t>(size_t(sysconf(_SC_SIGSTKSZ)), 64 * 1024);
    capture.altStack = std::make_unique<char[]>(size);
    stack_t stack{};
    stack.ss_sp = capture.altStack.get();
    stack.ss_size = size;
    sigaltstack(&stack, nullptr);
}

// Async-signal-safe helpers of the fault path.
size_t appendText(char *buffer, size_t at, size_t capacity, const char *text)
{
    while (*text && at < capacity)
        buffer[at++] = *text++;
    return at;
}

void writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        size -= size_t(written);
    }
}

void appendRecord(const char *reason)
{
    const int fd = open(capture.log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char record[256];
    size_t length = appendText(record, 0, sizeof record - 1, recordHeader);
    length = appendText(record, length, sizeof record - 1, reason);
    record[length++] = '\n';
    writeAll(fd, record, length); // one write: the record is never split by another writer
    close(fd);
}

void startCrashReport()
{
    // _Fork, not fork: fork runs the atfork handlers, which take the
    // allocator's locks and would hang when the fault happened inside it.
    const pid_t child = _Fork();
    if (child != 0)
        return;
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr); // the new program must not inherit the blocked signals
    execv(capture.program.c_str(), capture.arguments);
    _exit(127);
}

} // namespace

void installCrashHandler(const QString &programPath, const QString &logPath)
{
    capture.program = programPath.toStdString();
    capture.log = logPath.toStdString();
    static char showCrash[] = "--show-crash";
    capture.arguments[0] = capture.program.data();
    capture.arguments[1] = showCrash;
    capture.arguments[2] = capture.log.data();
    capture.arguments[3] = nullptr;
    setAltStack();

    struct sigaction action{};
    action.sa_handler = crashSignalHandler;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    for (int signal : capturedSignals)
        sigaction(signal, &action, nullptr);
}

void uninstallCrashHandler()
{
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : capturedSignals)
        sigaction(signal, &action, nullptr);
}

void reportFatalCrash(const char *reason)
{
    // A second thread faulting meanwhile waits here for the end of the process.
    if (reporting.exchange(true)) {
        for (;;)
            pause();
    }
    appendRecord(reason);
    startCrashReport();
    _exit(1);
}

void crashSignalHandler(int signal)
{
    reportFatalCrash(crashReason(signal));
}
