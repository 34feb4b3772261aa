#pragma once

// What the benchmarks share: making their media with the ffmpeg CLI, reading
// their first picture, and reading CPU clocks.

#include "engine/ffmpeg/FfmpegHandles.h"

#include <QString>
#include <QStringList>

#include <ctime>
#include <memory>

class Exporter;

namespace BenchMedia {

// Runs ffmpeg quietly with `arguments`; false with the reason in `error`.
bool runFfmpeg(const QStringList &arguments, QString &error);

// The first picture of a file's video stream, decoded; null when there is none.
std::shared_ptr<ff::Frame> firstPicture(const QString &path);

// The best of five runs of "ffmpeg -version" in nanoseconds: what every
// ffmpeg pass pays before it decodes anything.
double ffmpegStartup();

// A CPU clock in nanoseconds (CLOCK_THREAD_CPUTIME_ID, CLOCK_PROCESS_CPUTIME_ID).
double cpuNs(clockid_t clock);

// CPU time of the child processes waited for so far (zero where unknown).
double childrenCpuNs();

// Runs `exporter`, made and set up by the caller, to its end with standard
// output quiet; its wall time in ns, `ok` whether it succeeded.
double runExport(Exporter &exporter, bool &ok);

// Sends standard output to the null device while alive: decoders and the main
// window trace every seek and frame there, which would bury the table.
class QuietStdout
{
public:
    QuietStdout();
    ~QuietStdout();
    QuietStdout(const QuietStdout &) = delete;
    QuietStdout &operator=(const QuietStdout &) = delete;

private:
    int m_saved = -1;
};

} // namespace BenchMedia
