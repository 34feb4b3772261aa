/*
 * Supplies the parts of crash capture that do not depend on the platform: the log's location, an
 * install call using the program's own path, and the texts for signals.
 */
#include "app/shell/CrashHandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <csignal>

QString crashLogPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
           + QStringLiteral("/kelvane_crash.log");
}

void installCrashHandler()
{
    const QString log = crashLogPath();
    // Done now because opening the log during a fault can create the file but not its folder.
    QDir().mkpath(QFileInfo(log).absolutePath());
    installCrashHandler(QCoreApplication::applicationFilePath(), log);
}

const char *crashReason(int signal)
{
    // The results are string literals, so a signal handler can use them without allocating.
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV (Segmentation Fault)";
    case SIGABRT:
        return "SIGABRT (Abort)";
    case SIGFPE:
        return "SIGFPE (Floating Point Exception)";
    case SIGILL:
        return "SIGILL (Illegal Instruction)";
    case SIGBUS:
        return "SIGBUS (Bus Error)";
    default:
        return "Unknown Signal";
    }
}
