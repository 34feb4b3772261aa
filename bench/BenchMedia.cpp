/*
 * Helpers around the ffmpeg program, the decoders, the CPU clocks and the exporter, for benchmarks
 * to build their cases from. They keep no state between calls. The times are returned in
 * nanoseconds as doubles, the unit the runner's self-timed cases report.
 */
#include "bench/BenchMedia.h"

#include "tests/support/DecodeEach.h"
#include "workers/Exporter.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace BenchMedia {

std::shared_ptr<ff::Frame> firstPicture(const QString &path)
{
    ff::FormatContext format = ff::openInput(path);
    const int index = format ? ff::findVideoStream(format.get()) : -1;
    ff::CodecContext codec = index >= 0 ? ff::openDecoder(format->streams[index]) : nullptr;
    if (!codec)
        return nullptr;
    auto picture = std::make_shared<ff::Frame>();
    FixtureMedia::decodeEach(format.get(), codec.get(), index, [&](AVFrame *frame) {
        // The callback runs for each decoded frame but keeps the first. The new reference holds
        // the picture's buffers after the decoder, local to this function, is gone.
        if (!*picture) {
            *picture = ff::makeFrame();
            av_frame_ref(picture->get(), frame);
        }
    });
    return *picture ? picture : nullptr;
}

bool runFfmpeg(const QStringList &arguments, QString &error)
{
    QProcess ffmpeg;
    // ffmpeg writes its errors to stderr; merged, they are part of what readAll returns for
    // `error`.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                             QStringLiteral("error")}
                     + arguments);
    if (!ffmpeg.waitForStarted()) {
        error = QStringLiteral("cannot start ffmpeg");
        return false;
    }
    // -1 waits without a limit, as making a long file can take more than the default 30 seconds.
    ffmpeg.waitForFinished(-1);
    // The exit code means something only after a normal exit, so a crash is tested for first.
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        error = QString::fromLocal8Bit(ffmpeg.readAll()).trimmed();
        return false;
    }
    return true;
}

double ffmpegStartup()
{
    // Larger than any real time, so the first run replaces it.
    double best = 1e300;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-version")});
        ffmpeg.waitForFinished(-1);
        best = std::min(best, double(timer.nsecsElapsed()));
    }
    return best;
}

double cpuNs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

double childrenCpuNs()
{
#ifdef Q_OS_UNIX
    rusage usage{};
    if (getrusage(RUSAGE_CHILDREN, &usage) != 0)
        return 0.0;
    auto ns = [](const timeval &t) { return double(t.tv_sec) * 1e9 + double(t.tv_usec) * 1e3; };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
#else
    return 0.0;
#endif
}

QuietStdout::QuietStdout()
{
    // Text still in the buffer belongs to the real output and would otherwise be written to the
    // null device after the switch.
    std::fflush(stdout);
    m_saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, 1);
        ::close(null);
    }
}

QuietStdout::~QuietStdout()
{
    // What was printed meanwhile is pushed out to the null device before the real output returns.
    std::fflush(stdout);
    if (m_saved >= 0) {
        ::dup2(m_saved, 1);
        ::close(m_saved);
    }
}

double runExport(Exporter &exporter, bool &ok)
{
    QEventLoop loop;
    ok = false;
    // With the loop as the receiver, the lambda runs in the thread that called this function, even
    // if the signal comes from another one.
    QObject::connect(&exporter, qOverload<bool>(&Exporter::finished), &loop, [&](bool success) {
        ok = success;
        loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    {
        QuietStdout quiet;
        exporter.start();
        loop.exec();
        // The exporter is waited for before returning, so the caller may then destroy it.
        exporter.wait();
    }
    return double(timer.nsecsElapsed());
}

} // namespace BenchMedia
