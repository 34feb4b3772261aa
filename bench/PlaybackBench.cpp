/*
 * Registers playback and seek cases with the runner, on two 1080p30 counter files it first makes
 * with ffmpeg. The playback cases build a timeline of one or three layers in a real window, play
 * it and return the CPU time per second of video, leaving the full figures in a map. The seek
 * cases drive a paused window with one clip, or the decoder alone, and return a median time. Notes
 * then read what the cases stored and set it beside the cost of decoding alone. Files and results
 * are held by shared pointers in the lambdas, so they stay alive after the registering function
 * returns.
 */
#include "bench/PlaybackBench.h"

#include "app/MainWindow.h"
#include "bench/BenchMedia.h"
#include "bench/BenchRunner.h"
#include "bench/BusyThreads.h"
#include "bench/DecoderBench.h"
#include "bench/EventLoop.h"
#include "bench/WindowPlayback.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <sys/resource.h>

namespace {

using PlaybackFigures = WindowPlayback::Figures;
using WindowPlayback::medianAndWorst;
using WindowPlayback::processFor;

constexpr double fps = 30.0;
// Must leave room past the in-points: an in-point is below playSeconds, and the longest clip, the
// first on the third track, lasts 2 + 2 x 0.7 = 3.4 s, so a clip may read up to nearly 23.4 s of
// its file.
constexpr double fileSeconds = 24.0;
constexpr double playSeconds = 20.0;
constexpr double cutEvery = 2.0;
constexpr int seekCount = 20;

// For the figures kept in nanoseconds, such as the CPU and seek times. The fields ending in Ms are
// milliseconds already and must not pass through here.
double millis(double ns)
{
    return ns / 1e6;
}

// testsrc2 at 1920x1080 with the counter bands (tests/fixtures/make_media.sh)
// in a strip at the left, counting from `offset`.
bool makeCounterFile(const QString &path, int offset, QString &error)
{
    // The strip has three bands, each one hexadecimal digit of the frame number, lowest at the
    // top, as luma 24 + 13 x digit. Frame 0 of the second file counts 1000 = 0x3E8, so its bands
    // hold 8, 14 and 3: luma 128, 206 and 63. With 720 frames a file the counts are 0-719 and
    // 1000-1719, so a count also tells the file. The commas inside the expression are escaped,
    // because a bare one would end the filter.
    const QString counter = QStringLiteral("color=c=black:s=48x108:r=30:d=%1,format=yuv420p,"
                                           "geq=lum='24+13*mod(floor((N+%2)/pow(16\\,floor(3*Y/H)))\\,16)'"
                                           ":cb=128:cr=128")
                                .arg(fileSeconds)
                                .arg(offset);
    // A keyframe falls on every 60th frame, 2 s apart, and none is added at scene changes. The
    // cost of a precise seek therefore depends on the target's place in its group: frame 117 needs
    // decoding from frame 60. Scaling by nearest neighbour keeps the bands flat, with sharp edges.
    return BenchMedia::runFfmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=s=1920x1080:r=30:d=%1").arg(fileSeconds), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"), counter, QStringLiteral("-filter_complex"),
         QStringLiteral("[1]scale=480:1080:flags=neighbor[c];[0][c]overlay=0:0"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-g"),
         QStringLiteral("60"), QStringLiteral("-keyint_min"), QStringLiteral("60"), QStringLiteral("-sc_threshold"),
         QStringLiteral("0"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path},
        error);
}

struct Media
{
    // Removes the folder and both files when the last holder lets go, so each case that reads them
    // holds the Media.
    std::shared_ptr<QTemporaryDir> dir;
    QString a; // counts from 0
    QString b; // counts from 1000
};

// The properties are set by hand instead of being read from the file, so they must follow what
// makeCounterFile writes: 1920x1080 at 30 fps, without sound.
int addMedium(TimelineModel &model, const QString &path)
{
    const int id = model.addMedia(path, fileSeconds);
    MediaItem *medium = model.mediaById(id);
    medium->fps = fps;
    medium->width = 1920;
    medium->height = 1080;
    medium->hasAudio = false;
    return id;
}

// `layers` video tracks of 2 s clips, cuts staggered by 0.7 s between tracks,
// alternating between the two files at varying in-points. The upper tracks
// are pictures in pictures at half size.
void buildTimeline(MainWindow &window, const Media &media, int layers)
{
    // The window's own model is filled directly. Clip ids run on across the tracks, so that no two
    // clips share one.
    TimelineModel &model = window.model;
    const int files[2] = {addMedium(model, media.a), addMedium(model, media.b)};
    std::vector<Clip> clips;
    int id = 1;
    for (int layer = 0; layer < layers; ++layer) {
        if (layer > 0)
            model.appendDefaultTrack();
        double start = 0;
        // Only the first clip of a track is longer, which shifts all later cuts: track 0 cuts at
        // 2, 4, 6 s, track 1 at 2.7, 4.7 s and track 2 at 3.4, 5.4 s. No two tracks then cut at
        // the same moment.
        double next = cutEvery + 0.7 * layer;
        for (int k = 0; start < playSeconds; ++k) {
            Clip clip;
            clip.id = id++;
            clip.trackIndex = layer;
            // Neighbouring clips of a track come from different files, and at any clip number the
            // track above starts with the other file.
            clip.mediaId = files[(k + layer) % 2];
            clip.start = start;
            // Trims the last clip to the end of playback: on track 1 it runs from 18.7 to 20 s,
            // 1.3 s instead of 2.
            clip.duration = std::min(next, playSeconds) - start;
            // Steps 5 s per clip and 3 s per track, wrapped at 20 s: clip 4 of track 1 gives 20 +
            // 3 = 23, so 3 s. The next clip from the same file starts 10 s away from the last one,
            // so playback cannot simply read on across a cut.
            clip.sourceIn = std::fmod(k * 5.0 + layer * 3.0, playSeconds);
            if (layer > 0) {
                clip.scaleX = 0.5;
                clip.scaleY = 0.5;
                // The offsets are a quarter of 1920 and 1080, in opposite directions for tracks 1
                // and 2, so the two small pictures do not cover each other. A fourth layer would
                // land on the third.
                clip.posX = layer == 1 ? -480.0 : 480.0;
                clip.posY = layer == 1 ? -270.0 : 270.0;
            }
            clips.push_back(clip);
            start = next;
            next += cutEvery;
        }
    }
    model.addClips(clips);
    // The duration and the audio decoder both depend on the clips, so they are brought up to date
    // after the clips are in.
    model.recalculateDuration();
    window.audioDecoder.updateTimeline(&model);
}

// Plays the timeline of `layers` tracks from 0 to its end. The CPU time of
// `others`, when given, is not the program's.
PlaybackFigures play(const Media &media, int layers, bool timeComposition, const BusyThreads *others = nullptr)
{
    WindowPlayback::Setup setup;
    setup.fps = fps;
    setup.seconds = playSeconds;
    return WindowPlayback::play(
        setup, [&](MainWindow &window) { buildTimeline(window, media, layers); }, timeComposition, others);
}

// The CPU time of decoding the played seconds of `layers` streams alone,
// per second of video: the ffmpeg tool, every stream decoded to nothing.
double decodeAloneCpuPerSecond(const Media &media, int layers)
{
    QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error")};
    for (int i = 0; i < layers; ++i)
        arguments << QStringLiteral("-t") << QString::number(playSeconds) << QStringLiteral("-i")
                  << (i % 2 ? media.b : media.a);
    // Without a map for each input ffmpeg would pick a single video stream for the output and
    // leave the other layers undecoded.
    for (int i = 0; i < layers; ++i)
        arguments << QStringLiteral("-map") << QStringLiteral("%1:v").arg(i);
    arguments << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("-");
    // RUSAGE_CHILDREN is a running total over the children that have ended and been waited for. So
    // the second reading must come after waitForFinished, and the difference belongs to this
    // ffmpeg as long as no other child is reaped in between.
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    ffmpeg.waitForFinished(-1);
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    const auto ns = [](const timeval &t) { return double(t.tv_sec) * 1e9 + double(t.tv_usec) * 1e3; };
    // User and system time of all of ffmpeg's threads, so it can exceed the elapsed time. 4 s of
    // CPU for the 20 s played gives 200 ms per second of video.
    const double cpu = ns(after.ru_utime) - ns(before.ru_utime) + ns(after.ru_stime) - ns(before.ru_stime);
    return cpu / playSeconds;
}

// Random frame times, the same in every run because the seed is fixed, so the window and the
// decoder are asked for the same places.
std::vector<double> seekTargets()
{
    std::mt19937 generator(20'250'115);
    std::vector<double> targets;
    // The remainder is a frame number from 0 to 689 (23 s x 30), so each target lies on a frame's
    // own time and the last possible one, 22.97 s, stays a second clear of the file's end.
    for (int i = 0; i < seekCount; ++i)
        targets.push_back(double(generator() % unsigned((fileSeconds - 1) * fps)) / fps);
    return targets;
}

// A shown window whose timeline is the whole first file as one clip. showsFrameNear compares a
// frame's pts with timeline time directly, so the clip's start and in-point must stay at their
// defaults, with no shift between the two.
std::unique_ptr<MainWindow> oneClipWindow(const Media &media)
{
    auto window = WindowPlayback::shownWindow({});
    const int medium = addMedium(window->model, media.a);
    Clip clip;
    clip.id = 1;
    clip.mediaId = medium;
    clip.duration = fileSeconds;
    window->model.addClips({clip});
    window->model.recalculateDuration();
    return window;
}

// True once the frame held lies near `time` and the window has rendered at its present playhead.
// The second condition matters because a frame left from an earlier seek may already be within the
// tolerance. No frame at all counts as not shown.
bool showsFrameNear(MainWindow &window, double time, double tolerance)
{
    const VideoFramePtr frame = window.currentFrames[1];
    return frame && std::abs(frame->pts - time) <= tolerance && window.lastRenderedPlayhead == window.playhead;
}

// Precise seeks of the paused window, each timed until the preview was
// given the frame at the target (ticks of 16 ms included).
std::vector<double> windowSeeks(const Media &media, const std::vector<double> &targets, int &misses)
{
    BenchMedia::QuietStdout quiet;
    auto window = oneClipWindow(media);
    // A first seek and 300 ms of events, untimed, keep the window's start-up out of the first
    // measurement.
    window->onSeek(0.0, false);
    processFor(300);
    std::vector<double> times;
    for (double target : targets) {
        QElapsedTimer timer;
        timer.start();
        window->onSeek(target, false);
        // The tolerance of 0.45 of a frame is 15 ms, while the neighbouring frames are 33 ms away,
        // so only the target's own frame passes. A seek that runs out of its 5 s is counted as
        // missed, yet its time still goes into the list and so weighs on the median and the worst.
        if (!processUntil(5000, [&] { return showsFrameNear(*window, target, 0.45 / fps); }))
            ++misses;
        times.push_back(double(timer.nsecsElapsed()));
        // Lets work left over from this seek finish before the next one is timed.
        processFor(150);
    }
    return times;
}

// A fast seek is either in `reachedNs` or counted in `missed`, so the median of the times speaks
// only for those shown in time.
struct ScrubFigures
{
    std::vector<double> reachedNs; // fast seeks whose place was shown before the next one
    int missed = 0;
    double releaseNs = 0; // the precise seek on release
};

// A drag at twice the playing speed: a fast seek every 50 ms, 3 frames on.
// Each is timed until the preview shows a frame within 0.1 s of its place.
ScrubFigures windowScrub(const Media &media)
{
    BenchMedia::QuietStdout quiet;
    ScrubFigures figures;
    auto window = oneClipWindow(media);
    window->onSeek(2.0, false);
    processFor(300);
    double t = 2.0;
    for (int i = 0; i < 60; ++i) {
        // 0.1 s of timeline per 50 ms of real time is the double speed; the 60 steps go from 2.1 s
        // to 8 s.
        t += 0.1;
        QElapsedTimer timer;
        timer.start();
        window->onSeek(t, true);
        if (processUntil(50, [&] { return showsFrameNear(*window, t, 0.1); }))
            figures.reachedNs.push_back(double(timer.nsecsElapsed()));
        else
            ++figures.missed;
        // Spends the rest of the 50 ms with the event loop running, so the seeks keep their pace
        // however soon the frame came: one shown after 18 ms leaves 32 ms to wait.
        processUntil(50 - int(timer.elapsed()), [] { return false; });
    }
    // The last fast seek may have left a frame up to 0.1 s off. The same place is now asked for
    // precisely and must be met within 15 ms; if the wait runs out, the figure is about 5000 ms.
    QElapsedTimer release;
    release.start();
    window->onSeek(t, false);
    processUntil(5000, [&] { return showsFrameNear(*window, t, 0.45 / fps); });
    figures.releaseNs = double(release.nsecsElapsed());
    return figures;
}

// The case of the cores shared with other programs: as many busy threads at
// normal priority as the cores the process may use.
QString sharedName()
{
    const int cores = BusyThreads::allowedCores();
    return QStringLiteral("MainWindow, %1 core%2 shared with %1 busy thread%2").arg(cores).arg(cores > 1 ? "s" : "");
}

// `peerCpu` is in nanoseconds per second of video, as is the CPU figure in `f`. Each arg() fills
// the lowest number still open, so the chain must keep the order of the numbers in the text.
QString playbackLine(const QString &title, const PlaybackFigures &f, double peerCpu)
{
    const auto gaps = medianAndWorst(f.tickGapsMs);
    const auto render = medianAndWorst(f.renderMs);
    QString line = QStringLiteral("%1: %2 ticks, late frames %3 (on %4 ticks), dropped %5 of %6 frames "
                                  "(limit 0); start hold %7 ms\n    ticks every %8 ms (worst %9 ms), render loop "
                                  "%10 ms (worst %11 ms); CPU %12 ms per second of playback, decoding alone %13 ms\n"
                                  "    GUI thread between ticks outside the preview's paints: median %14 ms (goal < 2 ms), "
                                  "worst %15 ms")
                       .arg(title)
                       .arg(f.ticks)
                       .arg(f.lateFrames)
                       .arg(f.lateTicks)
                       .arg(f.dropped)
                       .arg(f.expected)
                       .arg(f.holdMs, 0, 'f', 0)
                       .arg(gaps.first, 0, 'f', 1)
                       .arg(gaps.second, 0, 'f', 1)
                       .arg(render.first, 0, 'f', 2)
                       .arg(render.second, 0, 'f', 2)
                       .arg(millis(f.cpuPerSecondNs), 0, 'f', 0)
                       .arg(millis(peerCpu), 0, 'f', 0)
                       .arg(medianAndWorst(f.otherGuiMs).first, 0, 'f', 2)
                       .arg(medianAndWorst(f.otherGuiMs).second, 0, 'f', 2);
    // Only a run with the composition timed has these. The 16.7 ms is half of the 33.3 ms a frame
    // lasts at 30 fps.
    if (!f.composeMs.empty()) {
        const auto compose = medianAndWorst(f.composeMs);
        const long slow = std::count_if(f.composeMs.begin(), f.composeMs.end(), [](double ms) { return ms > 1000.0 / 60; });
        line += QStringLiteral("\n    composition at 960x540: median %1 ms, worst %2 ms, %3 paints over 16.7 ms; "
                               "ticks that skipped frames %4, after a paint over 16.7 ms %5")
                    .arg(compose.first, 0, 'f', 2)
                    .arg(compose.second, 0, 'f', 2)
                    .arg(slow)
                    .arg(f.longGaps)
                    .arg(f.longGapsAfterSlowPaint);
    }
    return line;
}

// Each figure beside its floor and goal. The floor of the CPU is decoding
// alone plus 30 compositions a second at the timed run's median.
QString goalsLine(int layers, const std::map<QString, PlaybackFigures> &results, const QString &group, double peerCpu)
{
    // at() throws when the timed run has no result, so the caller checks for it first.
    const PlaybackFigures &timed = results.at(group + QStringLiteral("MainWindow, composition timed"));
    const double composeMs = medianAndWorst(timed.composeMs).first;
    // With 120 ms for decoding and a median composition of 2 ms the floor is 120 + 30 x 2 = 180
    // ms, and the goal, three times that, 540 ms.
    const double floorMs = millis(peerCpu) + fps * composeMs;
    const double droppedLimit = layers == 1 ? 0.0 : 0.005;
    QString text = QStringLiteral("    goals, %1 layer%2: floor %3 ms of CPU per second (decoding alone %4 + 30 x "
                                  "composition median %5 ms), goal at most %6 ms")
                       .arg(layers)
                       .arg(layers > 1 ? "s" : "")
                       .arg(floorMs, 0, 'f', 0)
                       .arg(millis(peerCpu), 0, 'f', 0)
                       .arg(composeMs, 0, 'f', 2)
                       .arg(3 * floorMs, 0, 'f', 0);
    for (const QString &name : {QStringLiteral("MainWindow"), QStringLiteral("MainWindow, composition timed"), sharedName()}) {
        // A case that was not run has no entry and gets no line.
        if (!results.count(group + name))
            continue;
        const bool shared = name == sharedName();
        const PlaybackFigures &f = results.at(group + name);
        const double cpu = millis(f.cpuPerSecondNs);
        const double gui = medianAndWorst(f.otherGuiMs).first;
        // With the cores shared, some frames may go: at most 1 % of one layer, 5 % of three.
        const double limit = shared ? (layers == 1 ? 0.01 : 0.05) : droppedLimit;
        // For 600 frames expected, one layer may drop none and three layers 3; with the cores
        // shared the limits are 6 and 30.
        const bool droppedOk = f.dropped <= limit * f.expected;
        text += QStringLiteral("\n      %1: CPU %2 ms = %3 x floor (%4); dropped %5 of %6 = %7 % (goal %8, %9); "
                               "GUI thread outside render loop and composition %10 ms (goal < 2, %11)")
                    .arg(name)
                    .arg(cpu, 0, 'f', 0)
                    .arg(floorMs > 0 ? cpu / floorMs : 0.0, 0, 'f', 2)
                    .arg(cpu <= 3 * floorMs ? "met" : "missed")
                    .arg(f.dropped)
                    .arg(f.expected)
                    .arg(f.expected ? 100.0 * f.dropped / f.expected : 0.0, 0, 'f', 1)
                    .arg(limit == 0.0 ? QStringLiteral("0") : QStringLiteral("at most %1 %").arg(100 * limit))
                    .arg(droppedOk ? "met" : "missed")
                    .arg(gui, 0, 'f', 2)
                    .arg(gui < 2.0 ? "met" : "missed");
    }
    return text;
}

} // namespace

void addPlaybackBench(BenchRunner &runner)
{
    // Set before the cases build their windows, and only when the environment has no value, so
    // that a run can choose its own.
    if (!qEnvironmentVariableIsSet("KELVANE_HWACCEL"))
        qputenv("KELVANE_HWACCEL", "none");
    auto media = std::make_shared<Media>();
    media->dir = std::make_shared<QTemporaryDir>();
    media->a = media->dir->filePath(QStringLiteral("counter-a-1080p30.mp4"));
    media->b = media->dir->filePath(QStringLiteral("counter-b-1080p30.mp4"));
    QString error;
    // The checks stop at the first failure, and then no playback or seek case is registered at
    // all.
    if (!media->dir->isValid() || !makeCounterFile(media->a, 0, error) || !makeCounterFile(media->b, 1000, error)) {
        std::fprintf(stderr, "playback benchmarks skipped: %s\n", qPrintable(error));
        return;
    }

    // Keyed by group and case name together, since the names repeat in both groups; the decoding
    // cost is keyed by the number of layers.
    auto results = std::make_shared<std::map<QString, PlaybackFigures>>();
    auto peers = std::make_shared<std::map<int, double>>();
    for (int layers : {1, 3}) {
        const QString group = QStringLiteral("playback 1080p30, %1 layer%2, CPU/s").arg(layers).arg(layers > 1 ? "s" : "");
        for (bool timed : {false, true}) {
            const QString name = timed ? QStringLiteral("MainWindow, composition timed") : QStringLiteral("MainWindow");
            runner.addSelfTimed(
                group, name,
                [media, results, layers, timed, group, name](long) {
                    // The runner gets only the CPU figure; the rest is kept for the note.
                    const PlaybackFigures f = play(*media, layers, timed);
                    (*results)[group + name] = f;
                    return f.cpuPerSecondNs;
                },
                1);
        }
        runner.addSelfTimed(
            group, sharedName(),
            [media, results, layers, group](long) {
                // Lives until the case returns, so the load lasts for the whole playback. Passing
                // it to play() keeps its CPU time out of the program's.
                BusyThreads others;
                const PlaybackFigures f = play(*media, layers, false, &others);
                (*results)[group + sharedName()] = f;
                return f.cpuPerSecondNs;
            },
            1);
        runner.addSelfTimed(
            group, QStringLiteral("peer: ffmpeg decoding alone"),
            [media, peers, layers](long) { return (*peers)[layers] = decodeAloneCpuPerSecond(*media, layers); }, 1);
        // Lines appear only for cases with a stored result. A missing decoding cost reads as 0,
        // because operator[] creates it so.
        runner.note([results, peers, layers, group] {
            QString text;
            for (bool timed : {false, true}) {
                const QString name = timed ? QStringLiteral("MainWindow, composition timed") : QStringLiteral("MainWindow");
                // Keeps the first two parts of the group's name: "playback 1080p30, 3 layers,
                // CPU/s" becomes "playback 1080p30, 3 layers".
                if (results->count(group + name))
                    text += (text.isEmpty() ? QString() : QStringLiteral("\n"))
                            + playbackLine(group.section(QLatin1Char(','), 0, 1) + QStringLiteral(", ") + name,
                                           results->at(group + name), (*peers)[layers]);
            }
            if (results->count(group + sharedName()))
                text += QStringLiteral("\n")
                        + playbackLine(group.section(QLatin1Char(','), 0, 1) + QStringLiteral(", ") + sharedName(),
                                       results->at(group + sharedName()), (*peers)[layers]);
            const QString timed = group + QStringLiteral("MainWindow, composition timed");
            if (results->count(timed))
                text += QStringLiteral("\n") + goalsLine(layers, *results, group, (*peers)[layers]);
            return text;
        });
    }

    const std::vector<double> targets = seekTargets();
    auto windowTimes = std::make_shared<std::vector<double>>();
    auto decoderTimes = std::make_shared<std::vector<double>>();
    // Seeks that ran out of time: `first` for the window, `second` for the decoder alone. Both
    // start at 0 and are only added to.
    auto misses = std::make_shared<std::pair<int, int>>();
    auto scrub = std::make_shared<ScrubFigures>();
    const QString seeking = QStringLiteral("seek 1080p H.264 (GOP 60), median");
    runner.addSelfTimed(
        seeking, QStringLiteral("MainWindow precise seek to the screen"),
        [media, targets, windowTimes, misses](long) {
            *windowTimes = windowSeeks(*media, targets, misses->first);
            return medianAndWorst(*windowTimes).first;
        },
        1);
    auto sharedTimes = std::make_shared<std::vector<double>>();
    auto sharedMisses = std::make_shared<int>(0);
    runner.addSelfTimed(
        seeking, QStringLiteral("MainWindow precise seek, ") + sharedName(),
        [media, targets, sharedTimes, sharedMisses](long) {
            // Started before windowSeeks, so the window is built under the same load as the seeks.
            BusyThreads others;
            *sharedTimes = windowSeeks(*media, targets, *sharedMisses);
            return medianAndWorst(*sharedTimes).first;
        },
        1);
    runner.addSelfTimed(
        seeking, QStringLiteral("MainWindow scrub, fast seek shown"),
        [media, scrub](long) {
            *scrub = windowScrub(*media);
            return medianAndWorst(scrub->reachedNs).first;
        },
        1);
    runner.addSelfTimed(
        seeking, QStringLiteral("peer: VideoDecoder precise seek"),
        [media, targets, decoderTimes, misses](long) {
            *decoderTimes = timeDecoderSeeks(media->a, fileSeconds, targets, misses->second);
            return medianAndWorst(*decoderTimes).first;
        },
        1);
    // The last ratio compares the medians with and without the busy threads: 70 ms against 40 ms
    // is 1.75 and meets the goal of 2. Without a median for the window alone the ratio is shown as
    // 0 and the goal as missed.
    runner.note([windowTimes, decoderTimes, misses, scrub, sharedTimes, sharedMisses] {
        const auto w = medianAndWorst(*windowTimes);
        const auto shared = medianAndWorst(*sharedTimes);
        const auto d = medianAndWorst(*decoderTimes);
        const auto s = medianAndWorst(scrub->reachedNs);
        return QStringLiteral("seek, %1 random targets: window precise median %2 ms, worst %3 ms (%4 missed); "
                              "decoder alone median %5 ms, worst %6 ms (%7 missed)\n"
                              "scrub at 2x: %8 of %9 fast seeks shown within their 50 ms, median %10 ms, worst %11 ms; "
                              "precise frame after release %12 ms\n"
                              "seek with the cores shared: window precise median %13 ms, worst %14 ms (%15 missed) "
                              "= %16 x the median alone (goal at most 2, %17)")
            .arg(seekCount)
            .arg(millis(w.first), 0, 'f', 1)
            .arg(millis(w.second), 0, 'f', 1)
            .arg(misses->first)
            .arg(millis(d.first), 0, 'f', 1)
            .arg(millis(d.second), 0, 'f', 1)
            .arg(misses->second)
            .arg(scrub->reachedNs.size())
            .arg(scrub->reachedNs.size() + size_t(scrub->missed))
            .arg(millis(s.first), 0, 'f', 1)
            .arg(millis(s.second), 0, 'f', 1)
            .arg(millis(scrub->releaseNs), 0, 'f', 1)
            .arg(millis(shared.first), 0, 'f', 1)
            .arg(millis(shared.second), 0, 'f', 1)
            .arg(*sharedMisses)
            .arg(w.first > 0 ? shared.first / w.first : 0.0, 0, 'f', 2)
            .arg(w.first > 0 && shared.first <= 2 * w.first ? "met" : "missed");
    });
}
