/*
 * Times precise seeks to the same drawn frame times in VideoDecoder and in a bare libavcodec loop,
 * over test files that ffmpeg encodes into a temporary folder. addSeekBench registers a pair of
 * self-timed runs for each size and kind of file, and each run returns the median of its seeks.
 * The rounds also gather per-seek times in a Side and a Peer, which shared pointers keep alive for
 * the closing note. describe pairs the two by index, so both must seek to the same targets in the
 * same order.
 */
#include "bench/SeekBench.h"

#include "bench/BareDecoder.h"
#include "bench/BenchMedia.h"
#include "bench/BenchRunner.h"
#include "bench/DecoderBench.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace {

constexpr double fps = 30.0;
constexpr double seconds = 12.0;
// That is 15 ms at 30 fps, under half the 33.3 ms between frames, so no time can match two
// neighbouring frames.
constexpr double tolerance = 0.45 / fps; // a frame is "at" a time this close to it
constexpr int seekCount = 8;
constexpr int rounds = 3;
constexpr double goal = 1.2; // our seek's time over the peer's

struct Kind
{
    const char *name;
    const char *file;
    QStringList encoding; // the x264 settings that make it so
};

// Scene-cut detection is off in each entry, so x264 adds no key frames at picture changes and the
// spacing stays fixed: at 30 fps, 300 frames make 10 s and 120 make 4 s.
const Kind kinds[] = {
    // x264's recovery points every 4 s; its first whole picture after one
    // comes some seconds later.
    {"periodic intra refresh", "intra-refresh.mp4",
     {QStringLiteral("-x264-params"), QStringLiteral("intra-refresh=1:keyint=120:scenecut=0")}},
    {"10 s GOP", "gop-10s.mkv",
     {QStringLiteral("-g"), QStringLiteral("300"), QStringLiteral("-keyint_min"), QStringLiteral("300"),
      QStringLiteral("-sc_threshold"), QStringLiteral("0")}},
    {"open GOP", "open-gop.mp4",
     {QStringLiteral("-g"), QStringLiteral("120"), QStringLiteral("-keyint_min"), QStringLiteral("120"),
      QStringLiteral("-sc_threshold"), QStringLiteral("0"), QStringLiteral("-x264-params"),
      QStringLiteral("open-gop=1")}},
};

double millis(double ns)
{
    return ns / 1e6;
}

// Takes a copy, as sorting the caller's list would lose the order that pairs seeks by index. An
// even count averages the middle two, so 1, 2, 3, 4 gives 2.5.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Frame times drawn from a fixed seed over the file, after its first half second.
std::vector<double> seekTargets()
{
    std::mt19937 generator(20'250'314);
    std::vector<double> targets;
    // With 12 s at 30 fps this is 345, so the draws run from frame 15 to 344, or 0.5 s to about
    // 11.47 s, inside the file's 360 frames. A plain modulo, unlike a standard distribution, gives
    // the same targets with every standard library.
    const unsigned frames = unsigned((seconds - 0.5) * fps);
    for (int i = 0; i < seekCount; ++i)
        targets.push_back(double(15 + generator() % (frames - 15)) / fps);
    return targets;
}

// Each seek's time, the best of the rounds, per side; what went wrong.
struct Side
{
    std::vector<double> best;
    std::vector<double> worst;
    QString problem;
    // Folds one round into the per-seek extremes. A seek timed at 40, 30 and 35 ms over three
    // rounds ends with best 30 and worst 40. Position i must mean the same target in each round.
    void keep(const std::vector<double> &times)
    {
        if (best.empty()) {
            best = worst = times;
            return;
        }
        for (size_t i = 0; i < times.size() && i < best.size(); ++i) {
            best[i] = std::min(best[i], times[i]);
            worst[i] = std::max(worst[i], times[i]);
        }
    }
};

// The peer: the starting points found once, before the timed rounds.
struct Peer
{
    Side side;
    std::vector<double> starts;
};

double oursRound(const QString &path, const std::vector<double> &targets, Side &side)
{
    int misses = 0;
    const std::vector<double> times = timeDecoderSeeks(path, seconds, targets, misses);
    // The huge time returned for a failure keeps a file that would not open from passing for a
    // fast run; nothing is kept in the side then.
    if (times.empty()) {
        side.problem = QStringLiteral("VideoDecoder could not open the file");
        return 1e300;
    }
    // Missed seeks are only reported: their times still count in the median and in the side.
    if (misses > 0)
        side.problem = QStringLiteral("VideoDecoder missed the target frame on %1 of %2 seeks")
                           .arg(misses)
                           .arg(targets.size());
    side.keep(times);
    return median(times);
}

double peerRound(const QString &path, int threads, const std::vector<double> &targets, Peer &peer)
{
    BareDecoder decoder(tolerance);
    if (!decoder.open(path, threads)) {
        peer.side.problem = QStringLiteral("libavcodec could not open the file");
        return 1e300;
    }
    // Finding a start is work the timed part must not include, so it runs ahead of the timers and
    // only while the list is empty; later rounds reuse the result.
    if (peer.starts.empty())
        for (double target : targets)
            peer.starts.push_back(decoder.startFor(target));
    std::vector<double> times;
    int misses = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        QElapsedTimer timer;
        timer.start();
        // A start below -0.5 counts as a miss without decoding; the margin lets a start slightly
        // before zero through. The time is stored either way, to keep the list in step with
        // targets.
        if (peer.starts[i] < -0.5 || !decoder.decodeFrom(peer.starts[i], targets[i]))
            ++misses;
        times.push_back(double(timer.nsecsElapsed()));
    }
    if (misses > 0)
        peer.side.problem = QStringLiteral("libavcodec missed the target frame on %1 of %2 seeks")
                                .arg(misses)
                                .arg(targets.size());
    peer.side.keep(times);
    return median(times);
}

QString describe(const Side &ours, const Side &peer)
{
    // The ratio is taken seek by seek before the median, so a slow seek of ours can't hide behind
    // a slow one of the peer's elsewhere: 36 ms against 30 ms gives 1.2, just at the goal.
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.best.size() && i < peer.best.size(); ++i)
        ratios.push_back(ours.best[i] / peer.best[i]);
    const double worstRatio = ratios.empty() ? 0.0 : *std::max_element(ratios.begin(), ratios.end());
    // Worst here is the slowest seek by its best round, while the slowest round figure takes the
    // largest time of any round.
    QString line = QStringLiteral("  VideoDecoder median %1 ms, worst %2 ms (slowest round %3 ms); "
                                  "peer median %4 ms, worst %5 ms\n"
                                  "  per seek, ours over the peer's: median %6, worst %7 (goal <= %8)")
                       .arg(millis(median(ours.best)), 0, 'f', 1)
                       .arg(millis(ours.best.empty() ? 0 : *std::max_element(ours.best.begin(), ours.best.end())),
                            0, 'f', 1)
                       .arg(millis(ours.worst.empty() ? 0 : *std::max_element(ours.worst.begin(), ours.worst.end())),
                            0, 'f', 1)
                       .arg(millis(median(peer.best)), 0, 'f', 1)
                       .arg(millis(peer.best.empty() ? 0 : *std::max_element(peer.best.begin(), peer.best.end())),
                            0, 'f', 1)
                       .arg(median(ratios), 0, 'f', 2)
                       .arg(worstRatio, 0, 'f', 2)
                       .arg(goal, 0, 'f', 2);
    // The first seek in a file may first learn how late its pictures come.
    if (!ours.worst.empty() && !peer.best.empty())
        line += QStringLiteral("\n  the file's first seek, its slowest round: %1 ms (peer %2 ms)")
                    .arg(millis(ours.worst.front()), 0, 'f', 1)
                    .arg(millis(peer.best.front()), 0, 'f', 1);
    for (const Side *side : {&ours, &peer})
        if (!side->problem.isEmpty())
            line += QStringLiteral("\n  problem: ") + side->problem;
    return line;
}

} // namespace

void addSeekBench(BenchRunner &runner, const QStringList &parts)
{
    // The peer decodes in software, so ours does too unless asked otherwise.
    if (!qEnvironmentVariableIsSet("KELVANE_HWACCEL"))
        qputenv("KELVANE_HWACCEL", "none");
    // Shared by the timed lambdas, so the folder and its files stay until the last of them is
    // destroyed, after this function has returned.
    auto directory = std::make_shared<QTemporaryDir>();
    if (!directory->isValid()) {
        std::fprintf(stderr, "seek benchmarks skipped: no temporary folder\n");
        return;
    }
    const std::vector<double> targets = seekTargets();
    const std::tuple<const char *, const char *, int, int> sizes[] = {{"1080p", "1920x1080", 1920, 1080},
                                                                      {"4k", "3840x2160", 3840, 2160}};
    for (const auto &[size, dimensions, width, height] : sizes) {
        if (!parts.isEmpty() && !parts.contains(QLatin1String(size)))
            continue;
        const int threads = decoderThreads(width, height, fps);
        for (const Kind &kind : kinds) {
            const QString path = directory->filePath(QStringLiteral("%1-%2").arg(size, kind.file));
            QString error;
            // The encoding options follow the input, so ffmpeg applies them to the output, whose
            // path comes last.
            const QStringList arguments =
                QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("testsrc2=s=%1:r=%2:d=%3").arg(dimensions).arg(fps).arg(seconds),
                            QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                            QStringLiteral("superfast")}
                + kind.encoding + QStringList{QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path};
            if (!BenchMedia::runFfmpeg(arguments, error)) {
                std::fprintf(stderr, "seek benchmark %s %s skipped: %s\n", size, kind.name, qPrintable(error));
                continue;
            }
            const QString group = QStringLiteral("precise seek, %1 %2").arg(size, kind.name);
            auto ours = std::make_shared<Side>();
            auto peer = std::make_shared<Peer>();
            runner.addSelfTimed(
                group, QStringLiteral("VideoDecoder, median of %1 seeks").arg(seekCount),
                [directory, path, targets, ours](long) { return oursRound(path, targets, *ours); }, rounds,
                BenchRunner::Round::Median);
            runner.addSelfTimed(
                group, QStringLiteral("peer: libavcodec from its nearest start, %1 threads").arg(threads),
                [directory, path, threads, targets, peer](long) { return peerRound(path, threads, targets, *peer); },
                rounds, BenchRunner::Round::Median);
            runner.note([group, ours, peer]() -> QString {
                return group + QStringLiteral(":\n") + describe(*ours, peer->side);
            });
        }
    }
}
