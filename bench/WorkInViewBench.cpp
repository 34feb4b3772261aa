/*
 * Builds a folder of long sounds and videos and a project file that uses them, then registers two
 * timed cases and a closing note. The media are encoded once, at registration, so that work is in
 * no measured time. Our case loads the project into a new window and runs the event loop until the
 * starting clips have their thumbnails; the peer has ffmpeg extract pictures at the same source
 * times. Both put their best times into one shared Figures, which the note reads, so it must run
 * after them.
 */
#include "bench/WorkInViewBench.h"

#include "app/MainWindow.h"
#include "bench/BenchMedia.h"
#include "bench/BenchRunner.h"
#include "bench/BenchWindow.h"
#include "bench/EventLoop.h"
#include "timeline/TimelineWidget.h"
#include "workers/ThumbnailRequest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using BenchMedia::runFfmpeg;

constexpr int soundMinutes = 20;
constexpr double farOn = 3000.0; // where the clips out of view start
constexpr qint64 roundLimitMs = 600000;

struct Medium
{
    QString name;
    QStringList arguments; // ffmpeg's, before the output name
    // Goes into the project as the medium's length without being read from the file, so it must
    // agree with the -t or d= in the arguments.
    double seconds = 0.0;
    bool video = true;
};

// The shortest video lasts 10 s, which covers the 5 s to 7 s that makeProject's clips take from
// their sources. Key frame intervals of 240 and 250 frames are 8 s and more at 30 fps, so a
// picture past 5 s may need many frames decoded before it.
std::vector<Medium> media()
{
    const QString sound = QStringLiteral("anullsrc=r=48000:cl=stereo");
    auto pictures = [](const QString &size, int seconds) {
        return QStringLiteral("testsrc2=s=%1:r=30:d=%2").arg(size).arg(seconds);
    };
    return {
        {QStringLiteral("long-a.wav"), {"-f", "lavfi", "-i", sound, "-t", QString::number(soundMinutes * 60), "-c:a", "pcm_s16le"},
         soundMinutes * 60.0, false},
        {QStringLiteral("long-b.wav"), {"-f", "lavfi", "-i", sound, "-t", QString::number(soundMinutes * 60), "-c:a", "pcm_s16le"},
         soundMinutes * 60.0, false},
        {QStringLiteral("hevc-2560x1600.mp4"), {"-f", "lavfi", "-i", pictures("2560x1600", 20), "-c:v", "libx265", "-preset",
                                                 "ultrafast", "-x265-params", "log-level=none:keyint=250", "-pix_fmt", "yuv420p"},
         20.0},
        {QStringLiteral("av1-1920x1080.mkv"), {"-f", "lavfi", "-i", pictures("1920x1080", 10), "-c:v", "libsvtav1", "-preset",
                                                "12", "-g", "240", "-pix_fmt", "yuv420p"},
         10.0},
        {QStringLiteral("vp9-1920x1080.webm"), {"-f", "lavfi", "-i", pictures("1920x1080", 10), "-c:v", "libvpx-vp9",
                                                 "-deadline", "realtime", "-cpu-used", "8", "-g", "240", "-pix_fmt", "yuv420p"},
         10.0},
        {QStringLiteral("h264-2560x1600.mp4"), {"-f", "lavfi", "-i", pictures("2560x1600", 20), "-c:v", "libx264", "-preset",
                                                 "ultrafast", "-g", "250", "-pix_fmt", "yuv420p"},
         20.0},
    };
}

struct Setup
{
    QString project;
    QString problem;
    // The clips at the start, which the timeline shows: their ids, their
    // media's paths and the source times of their pictures.
    std::vector<int> shownIds;
    std::vector<std::pair<QString, double>> shown;
};

// The media in the folder, and a project of 6 video clips at the start and 6
// far on, each long sound file under one group.
Setup makeProject(const QString &folder)
{
    Setup setup;
    TimelineModel model;
    model.appendDefaultTrack();
    std::vector<int> videos, sounds;
    for (const Medium &medium : media()) {
        const QString path = QDir(folder).filePath(medium.name);
        QString error;
        // One failed encode, for instance by an ffmpeg built without libsvtav1, ends the setup,
        // and the whole benchmark is skipped.
        if (!runFfmpeg(QStringList(medium.arguments) << path, error)) {
            setup.problem = medium.name + QStringLiteral(": ") + error;
            return setup;
        }
        (medium.video ? videos : sounds).push_back(model.addMedia(path, medium.seconds));
    }
    std::vector<Clip> clips;
    int id = 1;
    // Ids run on over both places: videos 1 to 6 and sound 7 at the start, videos 8 to 13 and
    // sound 14 far on. With four video files for six clips, the fifth and sixth use the first two
    // again.
    for (const double from : {0.0, farOn}) {
        for (int i = 0; i < 6; ++i) {
            Clip clip;
            clip.id = id++;
            clip.mediaId = videos[std::size_t(i) % videos.size()];
            clip.trackType = 0;
            clip.trackIndex = 0;
            clip.start = from + 2.0 * i;
            clip.duration = 2.0;
            clip.sourceIn = 5.0;
            clips.push_back(clip);
            if (from == 0.0) {
                setup.shownIds.push_back(clip.id);
                setup.shown.emplace_back(model.mediaById(clip.mediaId)->path, clipThumbnailTime(clip));
            }
        }
        Clip sound;
        sound.id = id++;
        sound.mediaId = sounds[from == 0.0 ? 0 : 1];
        sound.trackType = 1;
        sound.trackIndex = 0;
        sound.start = from;
        sound.duration = 60.0;
        clips.push_back(sound);
    }
    model.addClips(clips);
    setup.project = QDir(folder).filePath(QStringLiteral("busy.kvproj"));
    QFile file(setup.project);
    // write gives -1 on failure, which counts as a problem just as zero bytes do. The file closes
    // as it goes out of scope, before a round loads it.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(model.toJson()).toJson()) <= 0)
        setup.problem = QStringLiteral("the project could not be written");
    return setup;
}

// The two times keep the best round, with 0 meaning none yet. The counts are overwritten by each
// round that opens the project, so they describe the latest one.
struct Figures
{
    double oursNs = 0.0, toolNs = 0.0;
    int shown = 0;
    // Of the long jobs (the sound files' waveforms and analyses, the
    // proxies), how many had finished when the last picture in view came.
    int longDone = 0, longJobs = 0;
    QString problem;
};

// Opens the project in a new window and waits for every clip thumbnail in
// view; the window goes afterwards, ending the work still under way.
double openUntilShown(const Setup &setup, Figures &figures)
{
    BenchWindow::answerEverything();
    MainWindow window;
    window.resize(1600, 1000);
    BenchWindow::showIfPossible(window);
    // The condition never holds, so this runs the event loop for the full 200 ms and the window
    // settles before the clock starts.
    processUntil(200, [] { return false; });
    // The zoom the window gives its timeline once settled, now.
    window.timelineWidget->setZoomLevel(125);

    QElapsedTimer timer;
    timer.start();
    if (!window.loadProjectFile(setup.project)) {
        figures.problem = QStringLiteral("the project did not open");
        return 0.0;
    }
    const std::vector<int> &shown = setup.shownIds;
    // The ids were saved in the project file and must come back unchanged, as each is looked up in
    // the loaded model. The check stops at the first clip without its thumbnail.
    const bool drawn = processUntil(roundLimitMs, [&] {
        for (int clipId : shown)
            if (!window.model.clipById(clipId)->thumbnailLoaded)
                return false;
        return true;
    });
    const double ns = double(timer.nsecsElapsed());
    if (!drawn)
        figures.problem = QStringLiteral("thumbnails in view still missing after %1 s").arg(roundLimitMs / 1000);
    figures.shown = int(shown.size());
    figures.longDone = 0;
    figures.longJobs = 0;
    for (const auto &[id, item] : window.model.media) {
        const bool sound = !item.hasVideo;
        // A sound has two jobs, a video one: two sounds and four videos give 2 * 2 + 4 = 8.
        figures.longJobs += sound ? 2 : 1;
        // noProxy counts as done as well, so a video that gets no proxy is not reported as still
        // waiting.
        figures.longDone += sound ? int(item.waveformReady) + int(item.analysisReady)
                                  : int(item.proxyReady || item.noProxy);
    }
    return ns;
}

} // namespace

void addWorkInViewBench(BenchRunner &runner)
{
    auto folder = std::make_shared<QTemporaryDir>();
    const Setup setup = makeProject(folder->path());
    if (!setup.problem.isEmpty()) {
        std::fprintf(stderr, "work-in-view benchmark skipped: %s\n", qPrintable(setup.problem));
        return;
    }
    auto figures = std::make_shared<Figures>();
    const QString group = QStringLiteral("open a busy project until the 6 clip thumbnails in view are drawn");
    runner.addSelfTimed(
        group, QStringLiteral("MainWindow, with the background work"),
        [=](long) {
            // Proxies go to the benchmark's folder, made again each round.
            const QByteArray temporary = qgetenv("TMPDIR");
            const QString proxies = folder->filePath(QStringLiteral("proxies"));
            // Proxies left by the round before could spare the workers their job, so they go
            // before the clock starts.
            QDir(proxies).removeRecursively();
            QDir().mkpath(proxies);
            // Set before the window exists; openUntilShown destroys the window before it returns,
            // so the old value comes back only after that.
            qputenv("TMPDIR", QFile::encodeName(proxies));
            BenchMedia::QuietStdout quiet;
            const double ns = openUntilShown(setup, *figures);
            qputenv("TMPDIR", temporary);
            // The first round finds 0 and is kept; rounds of 900, 700 and 800 ms leave 700.
            figures->oursNs = figures->oursNs > 0 ? std::min(figures->oursNs, ns) : ns;
            return ns;
        },
        3);
    runner.addSelfTimed(
        group, QStringLiteral("peer: ffmpeg extracting the same pictures, nothing else running"),
        [=](long) {
            QElapsedTimer timer;
            timer.start();
            for (std::size_t i = 0; i < setup.shown.size(); ++i) {
                const auto &[path, time] = setup.shown[i];
                QString error;
                // -ss before -i seeks in the input instead of decoding from its start. The height
                // is 90 and the width follows as an even number: 1920x1080 gives 160x90.
                if (!runFfmpeg({"-ss", QString::number(time, 'f', 3), "-i", path, "-frames:v", "1", "-vf", "scale=-2:90",
                                folder->filePath(QStringLiteral("picture-%1.png").arg(i))},
                               error))
                    figures->problem = QStringLiteral("ffmpeg failed: ") + error;
            }
            const double ns = double(timer.nsecsElapsed());
            figures->toolNs = figures->toolNs > 0 ? std::min(figures->toolNs, ns) : ns;
            return ns;
        },
        3);
    // The ratio is ours over ffmpeg's, so above 1 the window took longer: 900 ms against 600 ms
    // prints 1.50. Without a time from the peer it prints 0.00 instead of dividing by zero.
    runner.note([figures, keep = folder] {
        QString line = QStringLiteral("thumbnails in view: %1 of them in %2 ms (ffmpeg alone: %3 ms, ratio %4); "
                                      "%5 of %6 long jobs done by then; %7 cores")
                           .arg(figures->shown)
                           .arg(figures->oursNs / 1e6, 0, 'f', 0)
                           .arg(figures->toolNs / 1e6, 0, 'f', 0)
                           .arg(figures->toolNs > 0 ? figures->oursNs / figures->toolNs : 0.0, 0, 'f', 2)
                           .arg(figures->longDone)
                           .arg(figures->longJobs)
                           .arg(std::thread::hardware_concurrency());
        if (!figures->problem.isEmpty())
            line += QStringLiteral("\n  problem: ") + figures->problem;
        return line;
    });
}
