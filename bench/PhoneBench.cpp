/*
 * Measures the processor time and dropped frames of playing generated phone-style footage in a
 * real main window. addPhoneBench encodes the clips the chosen parts need, then registers
 * self-timed runs and a closing note for each group with the runner. Those callbacks run later, so
 * media and results sit behind shared pointers captured by value: a run stores its figures there
 * and returns one number for its row, and the note reads them all to print details and goal
 * verdicts. The notes must therefore run after the runs of their group. The same constants drive
 * encoding, playback and frame counts, so the three agree.
 */
#include "bench/PhoneBench.h"

#include "app/MainWindow.h"
#include "bench/BenchMedia.h"
#include "bench/BenchRunner.h"
#include "bench/DecodeAlone.h"
#include "bench/DecoderBench.h"
#include "bench/WindowPlayback.h"
#include "engine/decoding/DecodeSlots.h"
#include "engine/decoding/VideoDecoder.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

using WindowPlayback::medianAndWorst;

// Used to generate the files, to describe them to the window and to work out frame counts, so a
// change here moves all three together. The encoders' key frame interval of 30 is written
// separately and equals one second only at this rate.
constexpr double fps = 30.0;
// 20 s x 30 fps gives 600 frames for each 1080p run.
constexpr double hdSeconds = 20.0;
// Shorter than the 1080p clips, since the 4K ones are costlier to encode and play: 6 s x 30 fps
// gives 180 frames.
constexpr double uhdSeconds = 6.0;
constexpr int hdPairs = 3;  // runs of each 1080p case, taken in turns
constexpr int uhdRuns = 3;  // runs of the 4K playback
constexpr double turnGoal = 1.1; // the turned file's CPU over the unturned one's

// Takes nanoseconds, the unit of the processor figures here, so 1.5e9 becomes 1500 ms.
double millis(double ns)
{
    return ns / 1e6;
}

// Paths of the generated files along with the folder that holds them. A path is filled in even
// when its file is not made, so a group may only use the files that makeMedia was asked for.
struct Media
{
    // Owns the files: QTemporaryDir deletes its folder when destroyed, so the paths below are good
    // only while some copy of this pointer lives. The registered runs keep the whole Media alive
    // for that reason.
    std::shared_ptr<QTemporaryDir> dir;
    QString hdStored;  // 1080p H.264 stored 1920x1080, no display matrix
    QString hdRotated; // the same stream, shown 1080x1920
    QString uhdRotated; // 4K HEVC 10-bit stored 3840x2160, shown 2160x3840
    QString uhdStored;  // the same stream without the display matrix, shown 3840x2160
    QString uhdHlg;     // the same stream again, tagged HLG BT.2020 as phones record by default
};

// An upright `shown` picture (testsrc2 with a little moving grain, as a
// sensor gives) stored as a phone held upright stores it: turned a quarter
// clockwise, encoded with `codec` (arguments), then the same stream copied
// with a display matrix that turns it back (the ffmpeg CLI's "rotate" tag
// counts counter-clockwise).
bool makePhoneFile(const QString &stored, const QString &rotated, QSize shown, double seconds,
                   const QStringList &codec, QString &error)
{
    // For the 1080p file this gives "testsrc2=s=1080x1920:r=30:d=20". The source is upright, and
    // the transpose filter below turns it into the 1920x1080 picture that gets stored.
    const QString source = QStringLiteral("testsrc2=s=%1x%2:r=%3:d=%4")
                               .arg(shown.width())
                               .arg(shown.height())
                               .arg(fps)
                               .arg(seconds);
    // The second command reads what the first wrote, so it runs only if the first succeeded. It
    // copies the stream without encoding again, which leaves the display matrix as the difference
    // between the two files and makes their processor times comparable.
    return BenchMedia::runFfmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                             source, QStringLiteral("-vf"),
                                             QStringLiteral("noise=alls=6:allf=t,transpose=clock")}
                                     + codec + QStringList{stored},
                                 error)
           && BenchMedia::runFfmpeg({QStringLiteral("-i"), stored, QStringLiteral("-c"), QStringLiteral("copy"),
                                     QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90"), rotated},
                                    error);
}

// Makes just the files the flags call for and reports failure through `error`. It must finish
// before any run is registered that opens one of the paths.
bool makeMedia(Media &media, bool hd, bool uhd, bool hlg, QString &error)
{
    // Created here and not with the Media object, so an unused Media makes no folder on disk.
    media.dir = std::make_shared<QTemporaryDir>();
    if (!media.dir->isValid()) {
        error = QStringLiteral("no temporary folder");
        return false;
    }
    // filePath only joins names and creates nothing. ffmpeg writes the files further down.
    media.hdStored = media.dir->filePath(QStringLiteral("phone-1080p-stored.mp4"));
    media.hdRotated = media.dir->filePath(QStringLiteral("phone-1080p-rotated.mp4"));
    media.uhdRotated = media.dir->filePath(QStringLiteral("phone-4k-hevc10-rotated.mp4"));
    media.uhdStored = media.dir->filePath(QStringLiteral("phone-4k-hevc10-stored.mp4"));
    media.uhdHlg = media.dir->filePath(QStringLiteral("phone-4k-hevc10-hlg.mp4"));
    // A phone's 1080p30 H.264 (High, about 16 Mbit/s, a key frame a second)
    // and its 4K30 HEVC Main 10 (about 40 Mbit/s, SAO on as phones encode).
    const QStringList h264{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                           QStringLiteral("veryfast"), QStringLiteral("-profile:v"), QStringLiteral("high"),
                           QStringLiteral("-b:v"), QStringLiteral("16M"), QStringLiteral("-g"),
                           QStringLiteral("30"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    // yuv420p10le makes libx265 encode 10-bit, keyint=30 allows at most one second between key
    // frames at 30 fps, and the log level keeps the encoder's chatter out of the benchmark output.
    const QStringList hevc{QStringLiteral("-c:v"), QStringLiteral("libx265"), QStringLiteral("-preset"),
                           QStringLiteral("ultrafast"), QStringLiteral("-b:v"), QStringLiteral("40M"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p10le"), QStringLiteral("-tag:v"),
                           QStringLiteral("hvc1"), QStringLiteral("-x265-params"),
                           QStringLiteral("log-level=error:keyint=30:sao=1")};
    // The HLG file: the 4K stream as it is, its colour tags in the stream
    // (BT.2020 primaries and matrix, HLG transfer) and in the container
    // rewritten, so that it differs from its SDR twin in its tags alone.
    const QStringList hlgTags{QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-bsf:v"),
                              QStringLiteral("hevc_metadata=colour_primaries=9:transfer_characteristics=18:"
                                             "matrix_coefficients=9"),
                              QStringLiteral("-color_primaries"), QStringLiteral("bt2020"),
                              QStringLiteral("-color_trc"), QStringLiteral("arib-std-b67"),
                              QStringLiteral("-colorspace"), QStringLiteral("bt2020nc")};
    // Each line reads "not wanted, or made", and the chain stops at the first failure so `error`
    // describes that one. The HLG file is a copy of uhdStored, so `hlg` alone also triggers the 4K
    // encode, and that step has to stay ahead of the tag rewrite. With hlg set and the others
    // clear, three ffmpeg commands run: encode, rotate, retag.
    return (!hd || makePhoneFile(media.hdStored, media.hdRotated, {1080, 1920}, hdSeconds, h264, error))
           && (!(uhd || hlg) || makePhoneFile(media.uhdStored, media.uhdRotated, {2160, 3840}, uhdSeconds, hevc, error))
           && (!hlg
               || BenchMedia::runFfmpeg(QStringList{QStringLiteral("-i"), media.uhdStored} + hlgTags
                                            + QStringList{media.uhdHlg},
                                        error));
}

// A preview and a project of the footage's shape: a portrait clip fills a
// portrait preview as a landscape one fills a landscape one, so that both
// draw as many pixels.
WindowPlayback::Setup setupFor(QSize project, double seconds)
{
    // Halving the project keeps its shape: 1080x1920 is previewed at 540x960 and 1920x1080 at
    // 960x540, which is 518400 pixels either way.
    WindowPlayback::Setup setup;
    setup.project = project;
    setup.preview = project / 2;
    setup.fps = fps;
    setup.seconds = seconds;
    return setup;
}

// One clip of the whole file on the first track; `shown` is its upright size,
// as the media probe gives it.
void oneClip(MainWindow &window, const QString &path, QSize shown, double seconds)
{
    // The lambda fills in by hand what a probe would have found. The size must be the one after
    // the display matrix is applied, so a file stored 1920x1080 with rotate=90 is passed as
    // 1080x1920.
    WindowPlayback::oneClip(window, path, seconds, [shown](MediaItem &medium) {
        medium.fps = fps;
        medium.width = shown.width();
        medium.height = shown.height();
    });
}

// Plays one file from start to end and returns its figures. `shown` describes the footage and
// `project` the canvas, and they may differ: the 4K cases put a 2160x3840 picture into a 1080x1920
// project. `timed` asks for composition to be timed as well, which the comparison runs leave off.
WindowPlayback::Figures playOne(const QString &path, QSize shown, QSize project, double seconds, bool timed)
{
    return WindowPlayback::play(
        setupFor(project, seconds), [&](MainWindow &window) { oneClip(window, path, shown, seconds); }, timed);
}


using AloneFigures = DecodeAlone::Figures;

// `threads` goes to ffmpeg as its thread count, with 0 leaving the choice to ffmpeg. The frame
// count is rounded, not cut, so a product just below a whole number still gives it: 6 s x 30 fps
// is 180.
AloneFigures ffmpegAlone(const QString &path, int threads, double seconds)
{
    return DecodeAlone::ffmpeg(path, threads, int(std::lround(seconds * fps)));
}

// The counterpart of ffmpegAlone for the program's own decoder, with the same frame count so that
// their lines can be read side by side.
AloneFigures decoderAlone(const QString &path, double seconds)
{
    return DecodeAlone::decoder(path, seconds, int(std::lround(seconds * fps)));
}

// Formats one window run for a note. The figures are per second of playback, so runs of 20 s and
// of 6 s can be compared directly.
QString runLine(const QString &title, const WindowPlayback::Figures &f)
{
    QString line = QStringLiteral("  %1: CPU %2 ms per second of playback; dropped %3 of %4 frames, late frames %5 "
                                  "(on %6 ticks), start hold %7 ms, ticks every %8 ms (worst %9 ms)")
                       .arg(title)
                       .arg(millis(f.cpuPerSecondNs), 0, 'f', 0)
                       .arg(f.dropped)
                       .arg(f.expected)
                       .arg(f.lateFrames)
                       .arg(f.lateTicks)
                       .arg(f.holdMs, 0, 'f', 0)
                       .arg(medianAndWorst(f.tickGapsMs).first, 0, 'f', 1)
                       .arg(medianAndWorst(f.tickGapsMs).second, 0, 'f', 1);
    // The pair from medianAndWorst is read as median first, worst second, here and in the notes'
    // ratios.
    line += WindowPlayback::droppedFramesText(f);
    // Composition times are printed only when there are samples, so a run without them gets a
    // shorter line and no median of an empty list is taken.
    if (!f.composeMs.empty())
        line += QStringLiteral(", composition median %1 ms (worst %2 ms)")
                    .arg(medianAndWorst(f.composeMs).first, 0, 'f', 2)
                    .arg(medianAndWorst(f.composeMs).second, 0, 'f', 2);
    return line;
}

// Formats one decode-only run. `seconds` is the length of the video, not the time the decode took,
// because processor time is given per second of footage.
QString aloneLine(const QString &title, const AloneFigures &f, double seconds)
{
    // A run that failed shows its reason in place of figures that would mean nothing.
    if (!f.problem.isEmpty())
        return QStringLiteral("  %1: %2").arg(title, f.problem);
    // With fpsDone() at 90 the speed is 90 / 30 = 3.00 x real time. With 9e9 ns of processor time
    // over a 6 s clip the last figure is 1500 ms per second of video.
    return QStringLiteral("  %1: %2 frames in %3 s = %4 fps (%5 x real time), CPU %6 ms per second of video")
        .arg(title)
        .arg(f.frames)
        .arg(f.wallNs / 1e9, 0, 'f', 2)
        .arg(f.fpsDone(), 0, 'f', 1)
        .arg(f.fpsDone() / fps, 0, 'f', 2)
        .arg(millis(f.cpuNs / seconds), 0, 'f', 0);
}

using ToolFigures = std::map<int, AloneFigures>; // by ffmpeg's thread count

// ffmpeg decoding the 4K file at `path` alone, peer of the window's runs:
// with the decoder's thread count and with its own choice.
void addFfmpegPeers(BenchRunner &runner, const QString &group, const QString &path,
                    const std::shared_ptr<ToolFigures> &tools)
{
    // The first count is what decoderThreads gives for 4K at this rate, so ffmpeg is measured
    // under the same thread limit. The 0 is ffmpeg's automatic choice and is labelled "auto".
    for (int threads : {decoderThreads(3840, 2160, fps), 0})
        runner.addSelfTimed(
            group, QStringLiteral("peer: ffmpeg -threads %1").arg(threads ? QString::number(threads) : "auto"),
            [path, tools, threads](long) {
                (*tools)[threads] = ffmpegAlone(path, threads, uhdSeconds);
                // Nanoseconds of processor time per second of video, the same unit as
                // cpuPerSecondNs in the window's rows of the group.
                return (*tools)[threads].cpuNs / uhdSeconds;
            },
            1);
}

// The lines of addFfmpegPeers' runs, the file called `file`.
QString ffmpegLines(const ToolFigures &tools, const QString &file)
{
    // The map is ordered by its key, so the automatic run, stored under 0, is listed first even
    // though it is registered last.
    QString text;
    for (const auto &[threads, f] : tools)
        text += QStringLiteral("\n")
                + aloneLine(QStringLiteral("ffmpeg -threads %1 -i %2 -f null -")
                                .arg(threads ? QString::number(threads) : QStringLiteral("0 (auto)"), file),
                            f, uhdSeconds);
    return text;
}

// The first line of a 4K case's note, `file` telling what was played.
QString uhdHeading(const QString &file)
{
    // The thread count is asked for with the same arguments as in addFfmpegPeers, so the heading
    // and the peer's title name the same number.
    return QStringLiteral("%1, %2 s played from the original on %3 cores, %4 decoding threads:")
        .arg(file)
        .arg(uhdSeconds)
        .arg(QThread::idealThreadCount())
        .arg(decoderThreads(3840, 2160, fps));
}

// Registers the 1080p comparison: the rotated file in a portrait project against the same stream
// unrotated in a landscape one. Both draw equally many pixels, so the ratio of their processor
// times is the price of the turn.
void addTurnedHd(BenchRunner &runner, const std::shared_ptr<Media> &media)
{
    const QString group = QStringLiteral("phone 1080p H.264, CPU/s");
    // Results are shared between the runs that fill them and the note that reads them. These
    // callbacks outlive this function, so capturing locals by reference would leave them dangling.
    auto turned = std::make_shared<std::vector<WindowPlayback::Figures>>();
    auto plain = std::make_shared<std::vector<WindowPlayback::Figures>>();
    auto alone = std::make_shared<AloneFigures>();
    // In turns, so that a slower spell of the machine falls on both.
    for (int run = 1; run <= hdPairs; ++run) {
        // Every pass registers two rows with a round count of 1, which keeps each result in its
        // vector under its own run number.
        runner.addSelfTimed(
            group, QStringLiteral("rotate=90, 1080x1920 project, run %1").arg(run),
            [media, turned](long) {
                turned->push_back(playOne(media->hdRotated, {1080, 1920}, {1080, 1920}, hdSeconds, false));
                return turned->back().cpuPerSecondNs;
            },
            1);
        // Reports the same quantity as the row above it. Index i in `plain` belongs with index i
        // in `turned`, and the note relies on this when it pairs them.
        runner.addSelfTimed(
            group, QStringLiteral("peer: unrotated, 1920x1080 project, run %1").arg(run),
            [media, plain](long) {
                plain->push_back(playOne(media->hdStored, {1920, 1080}, {1920, 1080}, hdSeconds, false));
                return plain->back().cpuPerSecondNs;
            },
            1);
    }
    // Decodes the stored file, whose stream is the one inside the rotated file too, so a single
    // decode serves as the floor for both cases.
    runner.addSelfTimed(
        group, QStringLiteral("peer: ffmpeg decoding alone"),
        [media, alone](long) {
            *alone = ffmpegAlone(media->hdStored, 0, hdSeconds);
            return alone->cpuNs / hdSeconds;
        },
        1);
    // Captures only the results, not the media, so the note does not keep the temporary folder
    // alive.
    runner.note([turned, plain, alone]() -> QString {
        QString text = QStringLiteral("phone 1080p H.264 (stored 1920x1080, 16 Mbit/s), %1 s played in a preview of "
                                      "the project's shape:")
                           .arg(hdSeconds);
        std::vector<double> a, b;
        for (size_t i = 0; i < turned->size(); ++i) {
            text += QStringLiteral("\n") + runLine(QStringLiteral("rotate=90, run %1").arg(i + 1), (*turned)[i]);
            a.push_back((*turned)[i].cpuPerSecondNs);
            // Pairs are printed together, and a turned run without a partner is still listed. The
            // medians then use whatever each side has.
            if (i < plain->size()) {
                text += QStringLiteral("\n") + runLine(QStringLiteral("unrotated, run %1").arg(i + 1), (*plain)[i]);
                b.push_back((*plain)[i].cpuPerSecondNs);
            }
        }
        text += QStringLiteral("\n") + aloneLine(QStringLiteral("ffmpeg decoding alone"), *alone, hdSeconds);
        // Without a result on both sides there is no ratio: min_element of an empty range must not
        // be dereferenced.
        if (a.empty() || b.empty())
            return text;
        // The verdict rests on this ratio alone. With medians of 540 and 500 ms it is 1.080 and
        // the goal of 1.1 is met; with 560 and 500 ms it is 1.120 and missed.
        const double medianRatio = medianAndWorst(a).first / medianAndWorst(b).first;
        // The cheapest run of each side is the one least disturbed by other load. It is printed as
        // a cross-check and does not affect the verdict.
        const double bestRatio = *std::min_element(a.begin(), a.end()) / *std::min_element(b.begin(), b.end());
        return text
               + QStringLiteral("\n  turned over unturned CPU: medians %1 / %2 ms = %3 x, best runs %4 x "
                                "(goal at most %5 x, %6)")
                     .arg(millis(medianAndWorst(a).first), 0, 'f', 0)
                     .arg(millis(medianAndWorst(b).first), 0, 'f', 0)
                     .arg(medianRatio, 0, 'f', 3)
                     .arg(bestRatio, 0, 'f', 3)
                     .arg(turnGoal, 0, 'f', 1)
                     .arg(medianRatio <= turnGoal ? "met" : "missed");
    });
}

// Registers the rotated 4K file in three settings: played in the window, decoded by VideoDecoder
// alone, and decoded by ffmpeg. The gap between the first and the others shows what playback adds
// to decoding.
void addTurnedUhd(BenchRunner &runner, const std::shared_ptr<Media> &media)
{
    const QString group = QStringLiteral("phone 4K HEVC 10-bit, CPU/s");
    auto runs = std::make_shared<std::vector<WindowPlayback::Figures>>();
    auto timed = std::make_shared<WindowPlayback::Figures>();
    auto decoder = std::make_shared<AloneFigures>();
    auto tools = std::make_shared<ToolFigures>();
    for (int run = 1; run <= uhdRuns; ++run)
        runner.addSelfTimed(
            group, QStringLiteral("MainWindow, 1080x1920 project, run %1").arg(run),
            [media, runs](long) {
                // The footage is twice the project's size in each direction, so playback decodes
                // all of 2160x3840 and shows it in a 540x960 preview.
                runs->push_back(playOne(media->uhdRotated, {2160, 3840}, {1080, 1920}, uhdSeconds, false));
                return runs->back().cpuPerSecondNs;
            },
            1);
    // A run of its own, because the timing might weigh on the figures. Its drops are printed but
    // stay out of the totals the goal is judged by.
    runner.addSelfTimed(
        group, QStringLiteral("MainWindow, composition timed"),
        [media, timed](long) {
            *timed = playOne(media->uhdRotated, {2160, 3840}, {1080, 1920}, uhdSeconds, true);
            return timed->cpuPerSecondNs;
        },
        1);
    // Unpaced means that frames are decoded as fast as they come, so this row shows how much room
    // the decoder has above real time.
    runner.addSelfTimed(
        group, QStringLiteral("VideoDecoder alone, unpaced"),
        [media, decoder](long) {
            *decoder = decoderAlone(media->uhdRotated, uhdSeconds);
            return decoder->cpuNs / uhdSeconds;
        },
        1);
    addFfmpegPeers(runner, group, media->uhdRotated, tools);
    runner.note([runs, timed, decoder, tools]() -> QString {
        QString text =
            uhdHeading(QStringLiteral("phone 4K HEVC Main 10 (stored 3840x2160 yuv420p10le, 40 Mbit/s, rotate=90)"));
        int dropped = 0, expected = 0;
        for (size_t i = 0; i < runs->size(); ++i) {
            text += QStringLiteral("\n") + runLine(QStringLiteral("MainWindow, run %1").arg(i + 1), (*runs)[i]);
            dropped += (*runs)[i].dropped;
            expected += (*runs)[i].expected;
        }
        // `timed` starts out default-made, and a tick count of zero tells that this run has
        // nothing to report.
        if (timed->ticks > 0)
            text += QStringLiteral("\n") + runLine(QStringLiteral("MainWindow, composition timed"), *timed);
        text += QStringLiteral("\n") + aloneLine(QStringLiteral("VideoDecoder alone, unpaced"), *decoder, uhdSeconds);
        text += ffmpegLines(*tools, QStringLiteral("f"));
        // The goal needs expected > 0 as well as no drops, so a note without any completed run
        // says "missed" and not "met". Three runs of 180 expected frames with one drop between
        // them read "1 of 540" and miss too.
        return text
               + QStringLiteral("\n  dropped over the untimed runs: %1 of %2 frames (goal 0, %3)")
                     .arg(dropped)
                     .arg(expected)
                     .arg(dropped == 0 && expected > 0 ? "met" : "missed");
    });
}

// The 4K HLG file played from its original, its pictures brought to SDR on
// the way (engine/pictures/HdrToSdr), beside its SDR twin (the same stream with other
// tags) and ffmpeg decoding it alone.
void addHlgUhd(BenchRunner &runner, const std::shared_ptr<Media> &media)
{
    // Kept apart from the other 4K group, as these runs play the unrotated files in a landscape
    // project and their rows are not comparable with the portrait ones.
    const QString group = QStringLiteral("phone 4K HLG HEVC 10-bit, CPU/s");
    // The HLG file and its twin carry no display matrix, so the shown size equals the stored one
    // and the project is landscape.
    const QSize shown(3840, 2160), project(1920, 1080);
    // By file: the HLG one (true) and its SDR twin.
    auto runs = std::make_shared<std::map<bool, std::vector<WindowPlayback::Figures>>>();
    // Keyed in the same way as `runs`: true for the HLG file, false for the twin.
    auto decoders = std::make_shared<std::map<bool, AloneFigures>>();
    auto tools = std::make_shared<ToolFigures>();
    // In turns, so that a slower spell of the machine falls on both.
    for (int run = 1; run <= uhdRuns; ++run)
        for (const bool tagged : {true, false})
            runner.addSelfTimed(
                group,
                (tagged ? QStringLiteral("MainWindow, HLG, 1920x1080 project, run %1")
                        : QStringLiteral("peer: MainWindow, the SDR twin, run %1"))
                    .arg(run),
                [media, runs, tagged, shown, project](long) {
                    // operator[] makes the empty list on the first run of each file, so nothing
                    // has to be set up beforehand.
                    std::vector<WindowPlayback::Figures> &mine = (*runs)[tagged];
                    mine.push_back(playOne(tagged ? media->uhdHlg : media->uhdStored, shown, project, uhdSeconds,
                                           false));
                    return mine.back().cpuPerSecondNs;
                },
                1);
    // Decoding alone hardly differs between the two, since the picture data is the same. A gap
    // that appears only in the window's rows therefore comes from what happens after decoding.
    for (const bool tagged : {true, false})
        runner.addSelfTimed(
            group, QStringLiteral("VideoDecoder alone, unpaced, %1").arg(tagged ? "HLG" : "the SDR twin"),
            [media, decoders, tagged](long) {
                (*decoders)[tagged] = decoderAlone(tagged ? media->uhdHlg : media->uhdStored, uhdSeconds);
                return (*decoders)[tagged].cpuNs / uhdSeconds;
            },
            1);
    addFfmpegPeers(runner, group, media->uhdHlg, tools);
    runner.note([runs, decoders, tools]() -> QString {
        // Either lookup may insert an empty list. That is fine for the first reference, because
        // inserting into a std::map leaves references to its other elements intact.
        const std::vector<WindowPlayback::Figures> &hlg = (*runs)[true], &sdr = (*runs)[false];
        QString text =
            uhdHeading(QStringLiteral("phone 4K HLG HEVC Main 10 (3840x2160 yuv420p10le, 40 Mbit/s, BT.2020, HLG)"));
        int dropped = 0, expected = 0;
        std::vector<double> a, b;
        // The HLG runs lead and the twin's are matched by index. Only HLG drops are added up, so a
        // frame dropped by the twin shows in its own line but not in the total.
        for (size_t i = 0; i < hlg.size(); ++i) {
            text += QStringLiteral("\n") + runLine(QStringLiteral("HLG, run %1").arg(i + 1), hlg[i]);
            dropped += hlg[i].dropped;
            expected += hlg[i].expected;
            a.push_back(hlg[i].cpuPerSecondNs);
            if (i < sdr.size()) {
                text += QStringLiteral("\n") + runLine(QStringLiteral("SDR twin, run %1").arg(i + 1), sdr[i]);
                b.push_back(sdr[i].cpuPerSecondNs);
            }
        }
        // false sorts before true, so the twin's line comes ahead of the HLG one.
        for (const auto &[tagged, f] : *decoders)
            text += QStringLiteral("\n")
                    + aloneLine(QStringLiteral("VideoDecoder alone, unpaced, %1").arg(tagged ? "HLG" : "SDR twin"), f,
                                uhdSeconds);
        text += ffmpegLines(*tools, QStringLiteral("hlg"));
        // The ratio is informative and has no goal. Medians of 900 and 600 ms give 1.500 x,
        // meaning that half as much again is spent on the HLG pictures.
        if (!a.empty() && !b.empty())
            text += QStringLiteral("\n  HLG over SDR twin CPU: medians %1 / %2 ms = %3 x")
                        .arg(millis(medianAndWorst(a).first), 0, 'f', 0)
                        .arg(millis(medianAndWorst(b).first), 0, 'f', 0)
                        .arg(medianAndWorst(a).first / medianAndWorst(b).first, 0, 'f', 3);
        return text
               + QStringLiteral("\n  HLG dropped over the runs: %1 of %2 frames (goal 0, %3)")
                     .arg(dropped)
                     .arg(expected)
                     .arg(dropped == 0 && expected > 0 ? "met" : "missed");
    });
}

} // namespace

// Entry point of the group. Media is made first, at once and not inside a run, so that encoding
// time stays out of the measurements.
void addPhoneBench(BenchRunner &runner, const QStringList &parts)
{
    // An empty list selects all three cases. A name that matches none of them is ignored.
    const bool hd = parts.isEmpty() || parts.contains(QStringLiteral("hd"));
    const bool uhd = parts.isEmpty() || parts.contains(QStringLiteral("4k"));
    const bool hlg = parts.isEmpty() || parts.contains(QStringLiteral("hlg"));
    // Sets a default for the whole process, and only if the variable is not there yet, so a value
    // given from outside wins.
    if (!qEnvironmentVariableIsSet("KELVANE_HWACCEL"))
        qputenv("KELVANE_HWACCEL", "none");
    // Shared with each registered run. Once this function returns, the runs' copies are what keeps
    // the temporary folder from being deleted.
    auto media = std::make_shared<Media>();
    QString error;
    // On failure nothing is registered, so no run can open a missing file. The reason goes to
    // stderr and the caller carries on with its other benchmarks.
    if (!makeMedia(*media, hd, uhd, hlg, error)) {
        std::fprintf(stderr, "phone benchmarks skipped: %s\n", qPrintable(error));
        return;
    }
    if (hd)
        addTurnedHd(runner, media);
    if (uhd)
        addTurnedUhd(runner, media);
    if (hlg)
        addHlgUhd(runner, media);
}
