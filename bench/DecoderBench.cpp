/*
 * Makes a test clip, then registers two comparisons with the runner: playback against the ffmpeg
 * tool, and precise seeks against a bare libavcodec loop. Each round times itself, returns
 * nanoseconds and leaves its best figures and any problem in a Result shared with a note callback.
 * The notes turn those Results into ratios, so they mean something only after rounds have run. The
 * seek timing and the thread count are also open to other benchmarks through two functions outside
 * the anonymous namespace.
 */
#include "bench/DecoderBench.h"

#include "bench/BareDecoder.h"
#include "bench/BenchMedia.h"
#include "bench/BenchRunner.h"
#include "engine/decoding/DecodeSlots.h"
#include "engine/decoding/VideoDecoder.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr double fps = 30.0;
constexpr int frameCount = 600; // 20 s at 30 fps
constexpr double seconds = frameCount / fps;
// This is 15 ms against a frame spacing of 33.3 ms. Staying under half a frame means a time can
// match one frame at most.
constexpr double tolerance = 0.45 / fps; // a frame is "at" a time this close to it
constexpr int seekCount = 20;
// Applies to a whole playback round, but to each seek on its own.
constexpr qint64 waitLimitMs = 120'000;

void shortSleep()
{
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

double millis(double ns)
{
    return ns / 1e6;
}

// A 1920x1080, 30 fps, 20 s H.264 clip with a keyframe every 60 frames.
bool makeClip(const QString &path, QString &error)
{
    return BenchMedia::runFfmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=s=1920x1080:r=30:d=20"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
         QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-g"), QStringLiteral("60"),
         QStringLiteral("-keyint_min"), QStringLiteral("60"), QStringLiteral("-sc_threshold"), QStringLiteral("0"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path},
        error);
}

// Frame indices drawn from a fixed seed, as times on the frame grid.
std::vector<double> seekTargets()
{
    // The standard fixes this generator's output, so each round and machine gets the same targets.
    // The modulo gives indices 0 to 590, the latest at 19.67 s, which leaves frames after the
    // target for settle to wait for. The same index may come up twice.
    std::mt19937 generator(20'240'611);
    std::vector<double> targets;
    for (int i = 0; i < seekCount; ++i)
        targets.push_back(double(generator() % unsigned(frameCount - 9)) / fps);
    return targets;
}

struct SeekTimes
{
    double median = 0;
    double worst = 0;
};

// Needs at least one time, as back() and the median read elements unchecked. It sorts its own
// copy, so the caller's order stays. With 20 times the median is the mean of the sorted entries 9
// and 10.
SeekTimes summarise(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return {n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2, times.back()};
}

// What a case saw in its best round, for the lines below the table.
struct Result
{
    // Starts far above any real time so that the first finished round replaces it. Playback stores
    // a whole round here, seeking the median of one.
    double bestNs = 1e300;
    SeekTimes bestSeeks;
    double worstEver = 0;
    QString problem; // empty when every round delivered what it should
};

// Waits until a paused precise seek to `target` has stopped delivering, then
// empties the queue, so no frame of it is taken for the next seek's.
void settle(VideoDecoder &decoder, double target)
{
    QElapsedTimer timer;
    timer.start();
    // Waits for decoding to get three frames past the target, less the tolerance. For a target of
    // 2.0 s the bound is 2.085 s, which the frame at 2.067 s misses and the one at 2.1 s meets.
    while (timer.elapsed() < 5000
           && (decoder.isBusy() || decoder.lastDecodedTime() < target + 0.1 - tolerance))
        shortSleep();
    // No queue holds -1 frames, so the first comparison fails and at least two counts are
    // compared, 20 ms apart. A steady count is taken as the end of delivery. Both waits share one
    // limit of 5 s.
    int queued = -1;
    while (timer.elapsed() < 5000 && queued != decoder.queuedFrameCount()) {
        queued = decoder.queuedFrameCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    VideoFramePtr frame;
    while (decoder.getFrame(frame)) {
    }
}

// Open, precise seek to 0, play, and take frames until all of them arrived.
double decoderPlayback(const QString &path, Result &result)
{
    BenchMedia::QuietStdout quiet;
    // Started before the decoder exists, so opening the file counts, just as process start-up
    // counts for ffmpeg.
    QElapsedTimer timer;
    timer.start();
    VideoDecoder decoder;
    if (!decoder.open(path, false, false, seconds)) {
        result.problem = QStringLiteral("VideoDecoder could not open the clip");
        return 1e300;
    }
    decoder.seek(0.0, true, 1.0);
    decoder.play();
    int arrived = 0;
    int outOfOrder = 0;
    double first = -1;
    double last = -1;
    VideoFramePtr frame;
    while (arrived < frameCount && timer.elapsed() < waitLimitMs) {
        if (!decoder.getFrame(frame)) {
            shortSleep();
            continue;
        }
        // A repeated pts counts as out of order too, since times must strictly rise.
        if (arrived == 0)
            first = frame->pts;
        else if (frame->pts <= last)
            ++outOfOrder;
        last = frame->pts;
        ++arrived;
    }
    const double ns = double(timer.nsecsElapsed());
    // A full round starts at 0 and ends with frame 599 at 19.967 s. Checking both ends as well as
    // the count catches a run that dropped frames at one end and made up the number elsewhere.
    if (arrived < frameCount || outOfOrder > 0 || std::abs(first) > tolerance
        || std::abs(last - (frameCount - 1) / fps) > tolerance)
        result.problem = QStringLiteral("VideoDecoder playback: %1 frames, %2 out of order, pts %3 to %4")
                             .arg(arrived)
                             .arg(outOfOrder)
                             .arg(first, 0, 'f', 3)
                             .arg(last, 0, 'f', 3);
    result.bestNs = std::min(result.bestNs, ns);
    return ns;
}

// Times the whole process, start-up included; the note below the table works out the figure
// without it.
double ffmpegPlayback(const QString &path, int threads, Result &result)
{
    QElapsedTimer timer;
    timer.start();
    QString error;
    const bool decoded = BenchMedia::runFfmpeg({QStringLiteral("-threads"), QString::number(threads),
                                                QStringLiteral("-i"), path, QStringLiteral("-f"),
                                                QStringLiteral("null"), QStringLiteral("-")},
                                               error);
    const double ns = double(timer.nsecsElapsed());
    if (!decoded)
        result.problem = QStringLiteral("ffmpeg failed: ") + error;
    result.bestNs = std::min(result.bestNs, ns);
    return ns;
}

void keepSeekRound(Result &result, const std::vector<double> &times)
{
    const SeekTimes round = summarise(times);
    // Taken from every round, while the best figures change only when a round's median is strictly
    // lower. A slow seek in a losing round therefore still shows.
    result.worstEver = std::max(result.worstEver, round.worst);
    if (round.median < result.bestNs) {
        result.bestNs = round.median;
        result.bestSeeks = round;
    }
}

// Precise seeks on an open, paused decoder, each timed from the call until the
// frame at the target came out of the queue.
double decoderSeeks(const QString &path, const std::vector<double> &targets, Result &result)
{
    int misses = 0;
    const std::vector<double> times = timeDecoderSeeks(path, seconds, targets, misses);
    // The target list is never empty here, so no times can only mean that the open failed.
    // Returning early also keeps an empty list away from summarise.
    if (times.empty()) {
        result.problem = QStringLiteral("VideoDecoder could not open the clip");
        return 1e300;
    }
    if (misses > 0)
        result.problem = QStringLiteral("VideoDecoder missed the target frame on %1 of %2 seeks")
                             .arg(misses)
                             .arg(targets.size());
    keepSeekRound(result, times);
    return summarise(times).median;
}

double bareSeeks(const QString &path, int threads, const std::vector<double> &targets, Result &result)
{
    // The same seeks with libavformat and libavcodec alone: seek backwards to
    // the target, flush, and decode until the frame at the target.
    BareDecoder decoder(tolerance);
    // Opened once for the round and outside the seek timers, as on the VideoDecoder side, so only
    // seeking and decoding are compared.
    if (!decoder.open(path, threads)) {
        result.problem = QStringLiteral("libavcodec could not open the clip");
        return 1e300;
    }
    std::vector<double> times;
    int misses = 0;
    for (double target : targets) {
        QElapsedTimer timer;
        timer.start();
        if (!decoder.seek(target))
            ++misses;
        times.push_back(double(timer.nsecsElapsed()));
    }
    if (misses > 0)
        result.problem = QStringLiteral("libavcodec missed the target frame on %1 of %2 seeks")
                             .arg(misses)
                             .arg(targets.size());
    keepSeekRound(result, times);
    return summarise(times).median;
}

QString problemLine(const Result &result)
{
    return result.problem.isEmpty() ? QString() : QStringLiteral("  problem: ") + result.problem;
}

} // namespace

// The load is given in pixels per second: 1920 x 1080 at 30 fps is 62,208,000. Width becomes a
// double first, so large frame sizes cannot overflow an int.
int decoderThreads(int width, int height, double rate)
{
    return DecodeSlots::codecThreadsFor(QThread::idealThreadCount(), double(width) * height * rate);
}

// Returns one time per target in the same order, or nothing when the open fails. It only adds to
// misses, so the caller must set it to zero first.
std::vector<double> timeDecoderSeeks(const QString &path, double duration, const std::vector<double> &targets,
                                     int &misses)
{
    BenchMedia::QuietStdout quiet;
    VideoDecoder decoder;
    if (!decoder.open(path, false, false, duration))
        return {};
    // Drains what opening left in the queue, which could otherwise be taken for the first seek's
    // frame.
    settle(decoder, 0.0);
    std::vector<double> times;
    for (double target : targets) {
        QElapsedTimer timer;
        timer.start();
        decoder.seek(target, true, 1.0);
        bool hit = false;
        VideoFramePtr frame;
        while (timer.elapsed() < waitLimitMs) {
            if (!decoder.getFrame(frame)) {
                shortSleep();
                continue;
            }
            // Frames before the target are passed over. For a target of 2.0 s, 1.967 is skipped,
            // 2.0 is a hit, and 2.033 ends the wait as a miss because the target can no longer
            // come.
            if (std::abs(frame->pts - target) <= tolerance) {
                hit = true;
                break;
            }
            if (frame->pts > target + tolerance)
                break;
        }
        // A miss keeps its time too, so it still weighs on the median and the worst.
        times.push_back(double(timer.nsecsElapsed()));
        if (!hit)
            ++misses;
        // Runs after the time is stored, so the waiting is not charged to any seek.
        settle(decoder, target);
    }
    return times;
}

void addDecoderBench(BenchRunner &runner)
{
    // The peers decode in software, so ours does too unless asked otherwise.
    if (!qEnvironmentVariableIsSet("KELVANE_HWACCEL"))
        qputenv("KELVANE_HWACCEL", "none");

    // The directory is deleted with its last owner. The benchmark callbacks hold copies of this
    // pointer to keep the clip on disk until they are gone.
    auto directory = std::make_shared<QTemporaryDir>();
    const QString path = directory->filePath(QStringLiteral("testsrc2-1080p30.mp4"));
    QString error;
    if (!directory->isValid() || !makeClip(path, error)) {
        std::fprintf(stderr, "decoder benchmarks skipped: %s\n", qPrintable(error));
        return;
    }
    const int threads = decoderThreads(1920, 1080, fps);
    const std::vector<double> targets = seekTargets();

    const QString playback = QStringLiteral("decode 1080p30 H.264, %1 frames").arg(frameCount);
    auto ours = std::make_shared<Result>();
    auto tool = std::make_shared<Result>();
    runner.addSelfTimed(playback, QStringLiteral("VideoDecoder playback"), [directory, path, ours](long) {
        return decoderPlayback(path, *ours);
    });
    runner.addSelfTimed(playback, QStringLiteral("peer: ffmpeg -threads %1 -f null").arg(threads),
                        [directory, path, threads, tool](long) { return ffmpegPlayback(path, threads, *tool); });
    // The figures are worked out inside the callback because the Results are still unfilled at
    // registration.
    runner.note([ours, tool, threads] {
        const double oursFps = frameCount / (ours->bestNs / 1e9);
        const double toolFps = frameCount / (tool->bestNs / 1e9);
        QString line = QStringLiteral("playback, %1 decode threads: VideoDecoder %2 fps, ffmpeg %3 fps, "
                                      "ratio %4 (goal >= 0.90)")
                           .arg(threads)
                           .arg(oursFps, 0, 'f', 1)
                           .arg(toolFps, 0, 'f', 1)
                           .arg(oursFps / toolFps, 0, 'f', 2);
        // Start-up is taken off ffmpeg's best time only. With ffmpeg at 2.1 s, start-up at 0.1 s
        // and VideoDecoder at 2.5 s, the ratio is 2.0 / 2.5 = 0.80. It divides times the other way
        // round from the rates above, so higher still favours VideoDecoder.
        const double startup = BenchMedia::ffmpegStartup();
        line += QStringLiteral("\n  ffmpeg start-up alone (-version) %1 ms; without it ffmpeg %2 fps, ratio %3")
                    .arg(millis(startup), 0, 'f', 1)
                    .arg(frameCount / ((tool->bestNs - startup) / 1e9), 0, 'f', 1)
                    .arg(tool->bestNs > startup ? (tool->bestNs - startup) / ours->bestNs : 0.0, 0, 'f', 2);
        for (const Result *r : {ours.get(), tool.get()})
            if (!r->problem.isEmpty())
                line += QLatin1Char('\n') + problemLine(*r);
        return line;
    });

    const QString seeking = QStringLiteral("precise seek, 1080p H.264 (GOP 60)");
    auto oursSeek = std::make_shared<Result>();
    auto bareSeek = std::make_shared<Result>();
    runner.addSelfTimed(seeking, QStringLiteral("VideoDecoder precise seek"),
                        [directory, path, targets, oursSeek](long) { return decoderSeeks(path, targets, *oursSeek); });
    runner.addSelfTimed(seeking, QStringLiteral("peer: bare libavcodec seek + decode"),
                        [directory, path, threads, targets, bareSeek](long) {
                            return bareSeeks(path, threads, targets, *bareSeek);
                        });
    runner.note([oursSeek, bareSeek] {
        auto describe = [](const Result &r) {
            return QStringLiteral("median %1 ms, worst %2 ms (worst of all rounds %3 ms)")
                .arg(millis(r.bestSeeks.median), 0, 'f', 1)
                .arg(millis(r.bestSeeks.worst), 0, 'f', 1)
                .arg(millis(r.worstEver), 0, 'f', 1);
        };
        // This ratio divides times, so lower is better here: 60 ms against 50 ms gives 1.20. The
        // playback ratio runs the other way.
        QString line = QStringLiteral("precise seek, %1 seeks per round, best round by median:\n"
                                      "  VideoDecoder  %2\n  bare loop     %3\n"
                                      "  ratio of medians %4 (goal < 1.20)")
                           .arg(seekCount)
                           .arg(describe(*oursSeek), describe(*bareSeek))
                           .arg(oursSeek->bestSeeks.median / bareSeek->bestSeeks.median, 0, 'f', 2);
        for (const Result *r : {oursSeek.get(), bareSeek.get()})
            if (!r->problem.isEmpty())
                line += QLatin1Char('\n') + problemLine(*r);
        return line;
    });
}
