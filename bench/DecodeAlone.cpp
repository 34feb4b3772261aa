/*
 * Both functions run one decode to its end and return wall time, CPU time and a frame count, with
 * any failure told in the problem text rather than thrown. The tool's CPU time is read from child
 * processes, the decoder's from this process, so neither sees the other's cost.
 */
#include "bench/DecodeAlone.h"

#include "bench/BenchMedia.h"
#include "engine/decoding/VideoDecoder.h"

#include <QElapsedTimer>

#include <chrono>
#include <thread>

namespace DecodeAlone {

Figures ffmpeg(const QString &path, int threads, int frames)
{
    Figures f;
    const double cpuBefore = BenchMedia::childrenCpuNs();
    QElapsedTimer timer;
    timer.start();
    BenchMedia::runFfmpeg({QStringLiteral("-threads"), QString::number(threads), QStringLiteral("-i"), path,
                           QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-f"),
                           QStringLiteral("null"), QStringLiteral("-")},
                          f.problem);
    f.wallNs = double(timer.nsecsElapsed());
    f.cpuNs = BenchMedia::childrenCpuNs() - cpuBefore;
    // The count is the caller's, not one read back from ffmpeg.
    f.frames = frames;
    return f;
}

Figures decoder(const QString &path, double seconds, int frames)
{
    BenchMedia::QuietStdout quiet;
    Figures f;
    VideoDecoder decoder;
    if (!decoder.open(path, false, false, seconds)) {
        f.problem = QStringLiteral("VideoDecoder could not open the file");
        return f;
    }
    // Read after open, so the cost of opening is in neither figure.
    const double cpuBefore = BenchMedia::cpuNs(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer timer;
    timer.start();
    decoder.seek(0.0, true, 1.0);
    decoder.play();
    VideoFramePtr frame;
    // A busy machine may take minutes for a few seconds of 4K.
    while (f.frames < frames && timer.elapsed() < 600'000) {
        if (decoder.getFrame(frame))
            ++f.frames;
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    f.wallNs = double(timer.nsecsElapsed());
    f.cpuNs = BenchMedia::cpuNs(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
    // Falling short means the ten-minute limit ran out; the figures then cover only the frames
    // that came.
    if (f.frames < frames)
        f.problem = QStringLiteral("%1 of %2 frames came").arg(f.frames).arg(frames);
    return f;
}

} // namespace DecodeAlone
