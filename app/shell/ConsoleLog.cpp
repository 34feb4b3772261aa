/*
 * Writes a line to standard output or standard error through one helper that adds the newline and
 * flushes.
 */
#include "app/shell/ConsoleLog.h"

#include <cstdio>

namespace {

void writeLine(std::FILE *stream, const std::string &line)
{
    const std::string whole = line + '\n';
    std::fwrite(whole.data(), 1, whole.size(), stream);
    std::fflush(stream);
}

} // namespace

void consoleLine(const std::string &line)
{
    writeLine(stdout, line);
}

void consoleError(const std::string &line)
{
    writeLine(stderr, line);
}
