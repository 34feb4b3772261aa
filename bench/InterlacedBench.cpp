/*
 * Compares interlaced video with a progressive twin, in playback through a real MainWindow and in
 * export by the GPU and the software road. Both files are generated once, at registration, and if
 * that fails no run is added. Interlaced and twin runs alternate, so that a slow drift of the
 * machine's speed touches both alike. Each timed run stores its figures in a map shared with a
 * note, and the note turns them into medians, ratios and a verdict against the goal, so it has to
 * be evaluated after the runs.
 */
#include "bench/InterlacedBench.h"

#include "app/MainWindow.h"
#include "bench/BenchMedia.h"
#include "bench/BenchRunner.h"
#include "bench/WindowPlayback.h"
#include "model/TimelineModel.h"
#include "workers/Exporter.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

using WindowPlayback::medianAndWorst;

constexpr double fps = 25.0;
constexpr double seconds = 10.0;
constexpr int playRuns = 3;   // of each file, taken in turns
constexpr int exportRuns = 5; // of each file and road, taken in turns
// Upper limit for the median ratio of export times: 1.2 lets the interlaced file take a fifth
// longer than its twin.
constexpr double exportGoal = 1.2;

// Owns the folder both files and the exports lie in. QTemporaryDir deletes it when the last shared
// pointer goes, so each closure that opens a file holds the Media.
struct Media
{
    std::shared_ptr<QTemporaryDir> dir;
    QString interlaced; // 1080i25 H.264, top field first
    QString twin;       // the same first fields' pictures, 1080p25
};

// A camera's picture (testsrc2 with moving grain) at 50 pictures a second:
// woven two to a frame for the interlaced file, every other one for its twin,
// both H.264 at about 20 Mbit/s with a key frame a second, as AVCHD writes.
bool makeMedia(Media &media, QString &error)
{
    media.dir = std::make_shared<QTemporaryDir>();
    if (!media.dir->isValid()) {
        error = QStringLiteral("no temporary folder");
        return false;
    }
    media.interlaced = media.dir->filePath(QStringLiteral("camcorder-1080i25.mp4"));
    media.twin = media.dir->filePath(QStringLiteral("camcorder-1080p25-twin.mp4"));
    // 500 pictures for 10 s. Each filter below halves them to 250 frames at 25 a second, so the
    // two files have the same length, rate and frame count.
    const QString source = QStringLiteral("testsrc2=s=1920x1080:r=50:d=%1,noise=alls=6:allf=t").arg(seconds);
    const QStringList h264{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                           QStringLiteral("veryfast"), QStringLiteral("-b:v"), QStringLiteral("20M"),
                           QStringLiteral("-g"), QStringLiteral("25"), QStringLiteral("-pix_fmt"),
                           QStringLiteral("yuv420p")};
    // The filter weaves the fields and marks the top one as first; the ildct and ilme flags make
    // the encoder code the frames as interlaced. The twin is encoded only if this succeeds.
    return BenchMedia::runFfmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
                                             QStringLiteral("-vf"),
                                             QStringLiteral("tinterlace=interleave_top,setfield=tff"),
                                             QStringLiteral("-flags"), QStringLiteral("+ildct+ilme"),
                                             QStringLiteral("-top"), QStringLiteral("1")}
                                     + h264 + QStringList{media.interlaced},
                                 error)
           && BenchMedia::runFfmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                source, QStringLiteral("-vf"), QStringLiteral("framestep=2")}
                                        + h264 + QStringList{media.twin},
                                    error);
}

// Describes the medium by hand, with the same values for both files, and puts its whole length on
// the timeline as one clip. The source filter makes no sound, hence hasAudio is false.
void oneClip(TimelineModel &model, const QString &path)
{
    const int id = model.addMedia(path, seconds);
    MediaItem *medium = model.mediaById(id);
    medium->fps = fps;
    medium->width = 1920;
    medium->height = 1080;
    medium->hasVideo = true;
    medium->hasAudio = false;
    Clip clip;
    clip.id = 1;
    clip.mediaId = id;
    clip.duration = seconds;
    model.addClips({clip});
    model.recalculateDuration();
}

// The window gets its project in the callback, and the audio decoder is told of the timeline after
// the clip is in the model.
WindowPlayback::Figures playOne(const QString &path)
{
    WindowPlayback::Setup setup;
    setup.project = QSize(1920, 1080);
    setup.preview = QSize(960, 540);
    setup.fps = fps;
    setup.seconds = seconds;
    return WindowPlayback::play(
        setup,
        [&](MainWindow &window) {
            oneClip(window.model, path);
            window.audioDecoder.updateTimeline(&window.model);
        },
        false);
}

// One export of the file's clip at 1920x1080, 25 fps; its wall time in ns,
// or a negative one when it failed.
double exportOne(const QString &path, const QString &output, bool software)
{
    TimelineModel model;
    model.settings = {1920, 1080, fps};
    oneClip(model, path);
    // The GPU and the software runs use the same output names, so a file from an earlier run is
    // cleared away before the exporter starts.
    QFile::remove(output);
    Exporter exporter(model, output, 1920, 1080, fps, 15000000);
    exporter.setSoftwareCompositing(software);
    bool success = false;
    const double wall = BenchMedia::runExport(exporter, success);
    return success ? wall : -1.0;
}

QString runLine(const QString &name, const WindowPlayback::Figures &f)
{
    // CPU time arrives in ns per second of playback: 850 000 000 is shown as 850 ms/s, which is 85
    // % of one core.
    return QStringLiteral("  %1: dropped %2 of %3, late ticks %4, CPU %5 ms/s")
        .arg(name)
        .arg(f.dropped)
        .arg(f.expected)
        .arg(f.lateTicks)
        .arg(f.cpuPerSecondNs / 1e6, 0, 'f', 0);
}

void addPlayback(BenchRunner &runner, const std::shared_ptr<Media> &media)
{
    const QString group = QStringLiteral("1080i25 played, CPU/s");
    auto runs = std::make_shared<std::map<bool, std::vector<WindowPlayback::Figures>>>();
    for (int run = 1; run <= playRuns; ++run)
        for (const bool interlaced : {true, false})
            runner.addSelfTimed(
                group,
                (interlaced ? QStringLiteral("MainWindow, 1080i25 deinterlaced, run %1")
                            : QStringLiteral("peer: MainWindow, its 1080p25 twin, run %1"))
                    .arg(run),
                [media, runs, interlaced](long) {
                    std::vector<WindowPlayback::Figures> &mine = (*runs)[interlaced];
                    // Only the processor time goes back to the runner; the dropped frames and late
                    // ticks reach the report through the shared map.
                    mine.push_back(playOne(interlaced ? media->interlaced : media->twin));
                    return mine.back().cpuPerSecondNs;
                },
                1);
    runner.note([runs]() -> QString {
        QString text = QStringLiteral("1080i25 H.264 (tff, 20 Mbit/s) played 10 s in the main window, beside its "
                                      "progressive twin:");
        int dropped = 0, expected = 0;
        std::vector<double> a, b;
        // std::map orders false before true, so the twin's runs are listed first.
        for (const auto &[interlaced, figures] : *runs)
            for (std::size_t i = 0; i < figures.size(); ++i) {
                text += QStringLiteral("\n")
                        + runLine(QStringLiteral("%1, run %2").arg(interlaced ? "1080i25" : "1080p25 twin").arg(i + 1),
                                  figures[i]);
                (interlaced ? a : b).push_back(figures[i].cpuPerSecondNs);
                // The goal of no dropped frames applies to the interlaced file alone, so the
                // twin's drops show in its lines but not in the sum.
                if (interlaced) {
                    dropped += figures[i].dropped;
                    expected += figures[i].expected;
                }
            }
        if (!a.empty() && !b.empty())
            text += QStringLiteral("\n  1080i25 over twin CPU: medians %1 / %2 ms = %3 x")
                        .arg(medianAndWorst(a).first / 1e6, 0, 'f', 0)
                        .arg(medianAndWorst(b).first / 1e6, 0, 'f', 0)
                        .arg(medianAndWorst(a).first / medianAndWorst(b).first, 0, 'f', 3);
        // A total of zero expected frames counts as missed, so that a report without runs can't
        // pass.
        return text
               + QStringLiteral("\n  1080i25 dropped over the runs: %1 of %2 frames (goal 0, %3)")
                     .arg(dropped)
                     .arg(expected)
                     .arg(dropped == 0 && expected > 0 ? "met" : "missed");
    });
}

void addExport(BenchRunner &runner, const std::shared_ptr<Media> &media, bool software)
{
    const QString road = software ? QStringLiteral("software") : QStringLiteral("GPU");
    const QString group = QStringLiteral("1080i25 exported, %1 road").arg(road);
    auto walls = std::make_shared<std::map<bool, std::vector<double>>>();
    for (int run = 1; run <= exportRuns; ++run)
        for (const bool interlaced : {true, false})
            runner.addSelfTimed(
                group,
                (interlaced ? QStringLiteral("Exporter, 1080i25 deinterlaced, run %1")
                            : QStringLiteral("peer: Exporter, its 1080p25 twin, run %1"))
                    .arg(run),
                [media, walls, interlaced, software](long) {
                    // The flag becomes part of the file name, giving export-1.mp4 for the
                    // interlaced file and export-0.mp4 for the twin.
                    const double wall =
                        exportOne(interlaced ? media->interlaced : media->twin,
                                  media->dir->filePath(QStringLiteral("export-%1.mp4").arg(interlaced)), software);
                    (*walls)[interlaced].push_back(wall);
                    return wall;
                },
                1);
    runner.note([walls, road]() -> QString {
        // Indexing adds an empty vector for a missing key, and std::map keeps earlier references
        // valid when it does, so a survives the lookup of b.
        const std::vector<double> &a = (*walls)[true], &b = (*walls)[false];
        if (a.empty() || b.empty())
            return QStringLiteral("1080i25 export, %1 road: no runs").arg(road);
        for (const double w : a)
            if (w < 0)
                return QStringLiteral("1080i25 export, %1 road: an export failed").arg(road);
        // Each run beside its twin's, taken in turns: the median of the pairs' ratios.
        std::vector<double> ratios;
        // Ratios of 1.0, 1.3 and 1.1 give a median of 1.1, so one disturbed pair can't decide the
        // result.
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            ratios.push_back(a[i] / b[i]);
        const double ratio = medianAndWorst(ratios).first;
        return QStringLiteral("1080i25 export of 10 s, %1 road: median %2 s beside its twin's %3 s, median of the "
                              "pairs' ratios %4 x (goal <= %5, %6)")
            .arg(road)
            .arg(medianAndWorst(a).first / 1e9, 0, 'f', 2)
            .arg(medianAndWorst(b).first / 1e9, 0, 'f', 2)
            .arg(ratio, 0, 'f', 3)
            .arg(exportGoal, 0, 'f', 1)
            .arg(ratio <= exportGoal ? "met" : "missed");
    });
}

} // namespace

void addInterlacedBench(BenchRunner &runner)
{
    // A value set from outside wins. The variable belongs to the whole process, so code that reads
    // it after this call sees the same setting.
    if (!qEnvironmentVariableIsSet("KELVANE_HWACCEL"))
        qputenv("KELVANE_HWACCEL", "none");
    auto media = std::make_shared<Media>();
    QString error;
    // Encoding takes place here, outside every timed run.
    if (!makeMedia(*media, error)) {
        std::fprintf(stderr, "interlaced benchmarks skipped: %s\n", qPrintable(error));
        return;
    }
    addPlayback(runner, media);
    addExport(runner, media, false);
    addExport(runner, media, true);
}
