#include "bench/SoakBench.h"

#include "app/MainWindow.h"
#include "bench/BenchMedia.h"
#include "bench/EventLoop.h"
#include "preview/VideoWidget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

constexpr double fps = 30.0;
constexpr double fileSeconds = 36.0;
constexpr double clipSeconds = 6.0;
constexpr int mediaCount = 3;
constexpr int sampleEverySeconds = 30;

double gigabytes(double bytes)
{
    return bytes / (1024.0 * 1024.0 * 1024.0);
}

// Resident memory of this process in bytes.
double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0.0;
}

// The highest resident memory of this process so far (VmHWM), in bytes.
double peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024.0;
    return 0.0;
}

bool makeMedium(const QString &path, int index, QString &error)
{
    // Three looks, so that the three media differ in content as in name.
    const QString sources[mediaCount] = {QStringLiteral("testsrc2"), QStringLiteral("testsrc"),
                                         QStringLiteral("gradients")};
    const QString source = QStringLiteral("%1=s=1920x1080:r=30:d=%2").arg(sources[index]).arg(fileSeconds);
    return BenchMedia::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
                                  QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                  QStringLiteral("veryfast"), QStringLiteral("-g"), QStringLiteral("60"),
                                  QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path},
                                 error);
}

void buildTimeline(MainWindow &window, const std::vector<QString> &paths, int clipCount)
{
    TimelineModel &model = window.model;
    std::vector<int> media;
    for (const QString &path : paths) {
        const int id = model.addMedia(path, fileSeconds);
        MediaItem *medium = model.mediaById(id);
        medium->fps = fps;
        medium->width = 1920;
        medium->height = 1080;
        medium->hasAudio = false;
        media.push_back(id);
    }
    std::vector<Clip> clips;
    for (int k = 0; k < clipCount; ++k) {
        Clip clip;
        clip.id = k + 1;
        clip.mediaId = media[size_t(k % mediaCount)];
        clip.start = k * clipSeconds;
        clip.duration = clipSeconds;
        clip.sourceIn = std::fmod(k * 7.0, fileSeconds - clipSeconds);
        clips.push_back(clip);
    }
    model.addClips(clips);
    model.recalculateDuration();
    window.audioDecoder.updateTimeline(&model);
}

} // namespace

int runSoakBench(int minutes)
{
    if (!qEnvironmentVariableIsSet("KELVANE_HWACCEL"))
        qputenv("KELVANE_HWACCEL", "none");
    minutes = std::max(1, minutes);
    const int clipCount = int(minutes * 60 / clipSeconds);
    QTemporaryDir dir;
    std::vector<QString> paths;
    for (int i = 0; i < mediaCount; ++i) {
        paths.push_back(dir.filePath(QStringLiteral("soak-%1-1080p30.mp4").arg(i)));
        QString error;
        if (!dir.isValid() || !makeMedium(paths.back(), i, error)) {
            std::fprintf(stderr, "soak: no media (%s)\n", qPrintable(error));
            return 1;
        }
    }

    // Decoders and the window trace every frame to standard output.
    BenchMedia::QuietStdout quiet;
    auto window = std::make_unique<MainWindow>();
    window->videoWidget->setFixedSize(960, 540);
    window->show();
    processUntil(10000, [&] { return window->videoWidget->isValid(); });
    window->model.settings = {1920, 1080, fps};
    buildTimeline(*window, paths, clipCount);
    window->onSeek(0.0, false);
    processUntil(1000, [] { return false; });

    std::fprintf(stderr, "soak: %d clips of %.0f s over %d media at 1920x1080, %d min; resident memory every %d s\n",
                 clipCount, clipSeconds, mediaCount, minutes, sampleEverySeconds);
    std::fprintf(stderr, "soak: before play  %.3f GB\n", gigabytes(residentBytes()));
    const double playSeconds = clipCount * clipSeconds;
    double atOneMinute = 0.0;
    double highestAfter = 0.0;
    double lowestAfter = 1e300;
    int samples = 0;
    QElapsedTimer wall;
    wall.start();
    window->togglePlayPause();
    while (window->isPlaying && wall.elapsed() < qint64(playSeconds * 1500)) {
        processUntil(1000, [&] { return !window->isPlaying; });
        const double seconds = double(wall.elapsed()) / 1000.0;
        const double rss = residentBytes();
        if (seconds >= 60.0) {
            if (atOneMinute == 0.0)
                atOneMinute = rss;
            highestAfter = std::max(highestAfter, rss);
            lowestAfter = std::min(lowestAfter, rss);
        }
        if (int(seconds) / sampleEverySeconds > samples) {
            samples = int(seconds) / sampleEverySeconds;
            std::fprintf(stderr, "soak: %4d s  playhead %6.1f s  resident %.3f GB  peak %.3f GB\n",
                         samples * sampleEverySeconds, window->playhead, gigabytes(rss),
                         gigabytes(peakResidentBytes()));
        }
    }
    const bool finished = !window->isPlaying;
    window->setPlaying(false);
    std::fprintf(stderr, "soak: played to %.1f s of %.1f s in %.1f s%s\n", window->playhead, playSeconds,
                 double(wall.elapsed()) / 1000.0, finished ? "" : " (stopped: too slow)");
    if (atOneMinute > 0.0)
        std::fprintf(stderr,
                     "soak: after the first minute resident %.3f GB at 1 min, %.3f..%.3f GB later "
                     "(%+.1f%% highest, limit +5%%)\n",
                     gigabytes(atOneMinute), gigabytes(lowestAfter), gigabytes(highestAfter),
                     100.0 * (highestAfter / atOneMinute - 1.0));
    std::fprintf(stderr, "soak: peak resident %.3f GB (limit 1.5 GB)\n", gigabytes(peakResidentBytes()));
    return 0;
}
