#pragma once

// Crash capture.

void installCrashHandler();
void uninstallCrashHandler();
