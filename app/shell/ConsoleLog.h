#pragma once

// Console output of the program shell: start-up lines on standard output and
// start-up errors on standard error, each line flushed at once. The
// time-stamped trace lines of the decoders and the main window are
// engine/system/LogLine; this writes no time stamp.

#include <string>

// Makes the console of the process that started the program the target of
// standard output and standard error, where the platform needs that.
void attachParentConsole();

void consoleLine(const std::string &line);
void consoleError(const std::string &line);
