#pragma once

// Crash capture: a fatal fault anywhere in the process appends a record to
// the crash log, starts the program again in crash report mode and ends the
// process with exit code 1. Installing prepares everything the fault path
// needs, so that path itself only writes, starts a process and exits; it
// never allocates, locks or formats. The crash report mode itself is
// runCrashReportMode (CrashReportDialog.h).

class QString;

// "kelvane_crash.log" in the roaming per-user data folder of the application name.
QString crashLogPath();

// Captures faults for this program's own file and the crash log above; the
// log's folder is created. Needs the application object and its name.
void installCrashHandler();
// The same for the given program, started as `program --show-crash log`.
void installCrashHandler(const QString &programPath, const QString &logPath);
// Restores the default handling; later faults are not captured.
void uninstallCrashHandler();

// The record's reason for a signal number.
const char *crashReason(int signal);

// Appends the record with `reason`, starts the crash report copy and ends the process.
[[noreturn]] void reportFatalCrash(const char *reason);
[[noreturn]] void crashSignalHandler(int signal);
