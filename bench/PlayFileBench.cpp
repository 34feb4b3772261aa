/*
 * Plays one film in the real main window and measures how close that comes to plain decoding of
 * the same file. The film is the one named in the arguments, or a generated 4K clip if none is. It
 * is probed, then three rows are registered: window playback, VideoDecoder alone and ffmpeg alone,
 * each as wall time per frame. The runs leave their details in shared results, which the note
 * turns into rates, processor shares and goal verdicts. All runs happen inside runPlayFileBench,
 * before its temporary folder goes away.
 */
#include "bench/PlayFileBench.h"

#include "app/MainWindow.h"
#include "bench/BenchMedia.h"
#include "bench/BenchRunner.h"
#include "bench/BusyThreads.h"
#include "bench/DecodeAlone.h"
#include "bench/PlayFileThreads.h"
#include "bench/WindowPlayback.h"
#include "engine/decoding/MediaProbe.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// At 60 fps this makes 240 frames.
constexpr double madeSeconds = 4.0;

// As drones and phones write it: 3840x2160, 60 fps, HEVC 10-bit at about
// 100 Mb/s, with grain enough that the rate is spent.
bool makeClip(const QString &path, QString &error)
{
    // The format filter comes last in the chain, so libx265 receives 10-bit pictures. The rate may
    // peak at 110 Mb/s within a 200 Mb buffer, which keeps the load on the decoder near the
    // average.
    return BenchMedia::runFfmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=s=3840x2160:r=60:d=%1").arg(madeSeconds), QStringLiteral("-vf"),
         QStringLiteral("noise=alls=12:allf=t,format=yuv420p10le"), QStringLiteral("-c:v"), QStringLiteral("libx265"),
         QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-b:v"), QStringLiteral("100M"),
         QStringLiteral("-maxrate"), QStringLiteral("110M"), QStringLiteral("-bufsize"), QStringLiteral("200M"),
         QStringLiteral("-x265-params"), QStringLiteral("log-level=error"), QStringLiteral("-tag:v"),
         QStringLiteral("hvc1"), path},
        error);
}

// One playback with its processor time split by kind of thread. The sums start at zero and are
// added to when playback ends, so each playback needs a fresh object.
struct Played
{
    WindowPlayback::Figures figures;
    double guiNs = 0;
    double rasteriserNs = 0;
    double otherNs = 0;
    // Counts the llvmpipe threads present when playback ended, including those that used no time.
    int rasteriserThreads = 0;
};

// Splits processor time by comparing two snapshots of the process's threads, one taken as playback
// starts and one as it ends. Window setup before the first snapshot is thereby left out.
Played playInWindow(const QString &path, const MediaProbe &probe, double seconds)
{
    Played played;
    std::map<int, PlayFileThreads::Thread> before;
    WindowPlayback::Setup setup;
    setup.project = QSize(probe.width, probe.height);
    setup.fps = probe.fps;
    setup.seconds = seconds;
    // Both hooks write to locals of this function through references, so they may only be called
    // while play() below is running.
    setup.started = [&] { before = PlayFileThreads::now(); };
    setup.ended = [&] {
        for (const auto &[id, thread] : PlayFileThreads::now()) {
            const auto was = before.find(id);
            // Thread counters run from the thread's birth, so the starting value is taken off: 5 s
            // at the end less 2 s at the start is 3 s. A thread born during playback has no
            // earlier entry and counts in full.
            const double cpu = thread.cpuNs - (was != before.end() ? was->second.cpuNs : 0.0);
            // Tested first, so the GUI thread is counted once whatever its name.
            if (thread.gui) {
                // llvmpipe is Mesa's software rasteriser, whose worker threads carry its name.
                // Their time is drawing done on the processor for want of a GPU.
                played.guiNs += cpu;
            } else if (thread.name.startsWith(QLatin1String("llvmpipe"))) {
                played.rasteriserNs += cpu;
                ++played.rasteriserThreads;
            } else {
                played.otherNs += cpu;
            }
        }
    };
    played.figures = WindowPlayback::play(
        setup,
        [&](MainWindow &window) {
            WindowPlayback::oneClip(window, path, seconds, [&](MediaItem &medium) { probe.applyTo(medium); });
        },
        false);
    return played;
}

// 240 frames in 4e9 ns give 60 a second. A run that took no time, such as one that never happened,
// gives 0 and not a division by zero.
double perSecond(double count, double ns)
{
    return ns > 0 ? count * 1e9 / ns : 0.0;
}

} // namespace

// Returns 0 when the benchmark ran, whether or not its goals were met, and 1 when there is no film
// to play.
int runPlayFileBench(const QStringList &arguments)
{
    if (!qEnvironmentVariableIsSet("KELVANE_HWACCEL"))
        qputenv("KELVANE_HWACCEL", "none");
    QString path;
    int rounds = 1;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--cores"))
            ++i; // taken by pinPlayFileCores before the application started
        else if (arguments[i] == QLatin1String("--rounds"))
            rounds = std::max(1, arguments.value(++i).toInt());
        else
            path = arguments[i];
    }
    // Declared outside the branch so that a generated clip lasts until the function returns, after
    // run().
    QTemporaryDir dir;
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("hevc10-2160p60.mp4"));
        QString error;
        std::fprintf(stderr, "playfile: making a 3840x2160 60 fps HEVC 10-bit clip with libx265...\n");
        if (!dir.isValid() || !makeClip(path, error)) {
            std::fprintf(stderr, "playfile: no clip (%s)\n", qPrintable(error));
            return 1;
        }
    }
    const MediaProbe probe = MediaProbe::probe(path);
    // A still image or a file with sound only has no frame rate to hold playback to, so it is
    // turned away before a window is opened.
    if (!probe.usable || !probe.hasVideo || probe.isImage) {
        std::fprintf(stderr, "playfile: %s is no film\n", qPrintable(path));
        return 1;
    }
    const double seconds = probe.duration;
    const int cores = BusyThreads::allowedCores();
    const QString group = QStringLiteral("%1 %2x%3 %4 fps, %5 core%6")
                              .arg(QFileInfo(path).fileName())
                              .arg(probe.width)
                              .arg(probe.height)
                              .arg(probe.fps, 0, 'f', 2)
                              .arg(cores)
                              .arg(cores > 1 ? "s" : "");

    // Overwritten in each round, so the note describes the last one, while the rows show the
    // median over all rounds. Only droppedByRound collects a value from each.
    auto played = std::make_shared<Played>();
    auto droppedByRound = std::make_shared<QStringList>();
    // Both decoders are given this count, so they do the same work: 4 s at 60 fps is 240 frames.
    const int frames = int(std::lround(seconds * probe.fps));
    auto ours = std::make_shared<DecodeAlone::Figures>();
    auto peer = std::make_shared<DecodeAlone::Figures>();
    BenchRunner runner;
    // Each row: the wall time per frame, shown in the window or decoded.
    runner.addSelfTimed(
        group, QStringLiteral("MainWindow playing, per frame shown"),
        [=](long) {
            *played = playInWindow(path, probe, seconds);
            *droppedByRound << QString::number(played->figures.dropped);
            // With 240 frames expected and 12 dropped, 228 were shown, and 4 s of wall time make
            // about 17.5 ms per frame. Dropping frames thus worsens the row. If none was shown,
            // 1e300 stands for "endlessly slow" and avoids dividing by zero.
            const int shown = played->figures.expected - played->figures.dropped;
            return shown > 0 ? played->figures.wallSeconds * 1e9 / shown : 1e300;
        },
        rounds, BenchRunner::Round::Median);
    runner.addSelfTimed(
        group, QStringLiteral("VideoDecoder alone, per frame"),
        [=](long) {
            *ours = DecodeAlone::decoder(path, seconds, frames);
            // As above, a decode that gave no frames must rank as the slowest result and not as an
            // instant one.
            return ours->frames > 0 ? ours->wallNs / ours->frames : 1e300;
        },
        rounds, BenchRunner::Round::Median);
    runner.addSelfTimed(
        group, QStringLiteral("peer: ffmpeg decoding alone, per frame"),
        [=](long) {
            *peer = DecodeAlone::ffmpeg(path, 0, frames);
            return peer->frames > 0 ? peer->wallNs / peer->frames : 1e300;
        },
        rounds, BenchRunner::Round::Median);
    runner.note([=] {
        const WindowPlayback::Figures &f = played->figures;
        const int shown = f.expected - f.dropped;
        // Divided by the film's length, not by the measured wall time, so 228 frames of a 4 s film
        // count as 57 a second.
        const double shownRate = shown / std::max(1e-9, seconds);
        const double peerRate = perSecond(peer->frames, peer->wallNs);
        // Playback can be no faster than the film, nor be expected to beat ffmpeg. If ffmpeg
        // reaches 90 on a 60 fps film the ceiling is 60, and 57 shown is 0.95 of it, above the
        // goal of 0.9. If ffmpeg manages only 40, then 36 is enough.
        const double ceiling = std::min(peerRate, probe.fps);
        const double cpuSeconds = f.cpuPerSecondNs * seconds / 1e9;
        // The total comes from play() and the parts from the thread snapshots, so the three shares
        // need not add up to exactly 100.
        const auto share = [&](double ns) { return cpuSeconds > 0 ? 100.0 * ns / 1e9 / cpuSeconds : 0.0; };
        // 12 of 240 is 5.0 %. This goal is judged only if ffmpeg keeps up with the film's rate;
        // otherwise the verdict reads "not asked", since drops are then unavoidable.
        const double droppedShare = f.expected ? 100.0 * f.dropped / f.expected : 0.0;
        // arg() fills the lowest number still open, so the calls follow the numbers and not the
        // reading order. The markers %33 to %36 stand early in the text but are filled by the last
        // four calls. A new value needs the next free number and a call at the end.
        return QStringLiteral(
                   "%1 (last round):\n"
                   "  MainWindow: %2 frames shown of %3 in %4 s of playback (%5 frames a second), %6 dropped "
                   "(%7 %)%33 (by round: %34), late on %8 of %9 ticks, ticks every %35 ms (worst %36 ms); start hold "
                   "%10 ms\n"
                   "    processor time %11 s (%12 cores busy): GUI thread %13 s (%14 %), llvmpipe %15 s (%16 %, "
                   "%17 threads), decoding and the rest %18 s (%19 %)\n"
                   "  VideoDecoder alone: %20 frames in %21 s = %22 frames a second, processor time %23 s\n"
                   "  peer ffmpeg decoding alone: %24 frames in %25 s = %26 frames a second, processor time %27 s\n"
                   "  goals: shown %28 frames a second = %29 x min(ffmpeg's rate, the file's) (goal at least 0.9, "
                   "%30); dropped %31 % (goal at most 1 % where ffmpeg decodes faster than the file's rate, %32)")
            .arg(group)
            .arg(shown)
            .arg(f.expected)
            .arg(seconds, 0, 'f', 2)
            .arg(shownRate, 0, 'f', 2)
            .arg(f.dropped)
            .arg(droppedShare, 0, 'f', 1)
            .arg(f.lateTicks)
            .arg(f.ticks)
            .arg(f.holdMs, 0, 'f', 0)
            .arg(cpuSeconds, 0, 'f', 2)
            .arg(cpuSeconds / std::max(1e-9, f.wallSeconds), 0, 'f', 2)
            .arg(played->guiNs / 1e9, 0, 'f', 2)
            .arg(share(played->guiNs), 0, 'f', 0)
            .arg(played->rasteriserNs / 1e9, 0, 'f', 2)
            .arg(share(played->rasteriserNs), 0, 'f', 0)
            .arg(played->rasteriserThreads)
            .arg(played->otherNs / 1e9, 0, 'f', 2)
            .arg(share(played->otherNs), 0, 'f', 0)
            .arg(ours->frames)
            .arg(ours->wallNs / 1e9, 0, 'f', 2)
            .arg(perSecond(ours->frames, ours->wallNs), 0, 'f', 2)
            .arg(ours->cpuNs / 1e9, 0, 'f', 2)
            .arg(peer->frames)
            .arg(peer->wallNs / 1e9, 0, 'f', 2)
            .arg(peerRate, 0, 'f', 2)
            .arg(peer->cpuNs / 1e9, 0, 'f', 2)
            .arg(shownRate, 0, 'f', 2)
            .arg(ceiling > 0 ? shownRate / ceiling : 0.0, 0, 'f', 2)
            .arg(ceiling > 0 && shownRate >= 0.9 * ceiling ? "met" : "missed")
            .arg(droppedShare, 0, 'f', 1)
            .arg(peerRate < probe.fps ? QStringLiteral("not asked") : droppedShare <= 1.0 ? QStringLiteral("met")
                                                                                        : QStringLiteral("missed"))
            .arg(WindowPlayback::droppedFramesText(f))
            .arg(droppedByRound->join(QStringLiteral(", ")))
            .arg(WindowPlayback::medianAndWorst(f.tickGapsMs).first, 0, 'f', 1)
            .arg(WindowPlayback::medianAndWorst(f.tickGapsMs).second, 0, 'f', 1);
    });
    // Runs everything registered above while the temporary folder still exists.
    runner.run();
    return 0;
}
