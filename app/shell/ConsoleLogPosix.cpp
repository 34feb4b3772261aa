#include "app/shell/ConsoleLog.h"

// A program started from a terminal already writes to it: standard output and
// standard error are inherited, and a program started from the desktop writes
// wherever its launcher sends them. Nothing to attach.
void attachParentConsole()
{
}
