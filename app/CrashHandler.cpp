/*
 * Both functions have empty bodies, so calling them changes nothing.
 */
#include "app/CrashHandler.h"

void installCrashHandler()
{
}

void uninstallCrashHandler()
{
}
