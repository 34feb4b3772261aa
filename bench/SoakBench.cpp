/*
 * Runs the real main window over generated media for a long stretch and prints its memory use and,
 * for exports, its open file handles to standard error. runSoakBench plays a timeline through once
 * and samples resident memory on the way, while runExportSoakBench exports one timeline again and
 * again and compares the memory after each export with that after the first. Both make the media
 * with ffmpeg first, lay the clips with buildTimeline and run the event loop between steps. Limits
 * and goals are printed for reading; missing one does not change the return value.
 */
#include "bench/SoakBench.h"

#include "app/MainWindow.h"
#include "app/dialogs/ExportDialog.h"
#include "app/shell/DialogSeam.h"
#include "bench/BenchMedia.h"
#include "bench/EventLoop.h"
#include "bench/WindowPlayback.h"
#include "model/ClipSetCommands.h"
#include "preview/VideoWidget.h"
#include "tests/support/FileOpens.h"
#include "workers/Exporter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

constexpr double fps = 30.0;
constexpr double fileSeconds = 36.0;
constexpr double clipSeconds = 6.0;
// Raising this needs as many sources in makeMedium, whose array would otherwise be filled up with
// empty names.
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
    // The second field of statm counts resident pages: 25600 pages of 4096 bytes are 100 MB. An
    // unreadable file gives 0.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0.0;
}

// The highest resident memory of this process so far (VmHWM), in bytes.
double peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    // The line gives kB after its label and padding, so 204800 becomes 209715200 bytes, or 200 MB.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024.0;
    return 0.0;
}

bool makeMedium(const QString &path, int index, QString &error)
{
    // Three looks, so that the three media differ in content as in name,
    // each with its sound, as a phone's or camera's film has.
    const QString sources[mediaCount] = {QStringLiteral("testsrc2"), QStringLiteral("testsrc"),
                                         QStringLiteral("gradients")};
    // The rate and size are spelled out here and set again in buildTimeline, so a change to fps
    // must be made here too.
    const QString source = QStringLiteral("%1=s=1920x1080:r=30:d=%2").arg(sources[index]).arg(fileSeconds);
    const QString sound = QStringLiteral("sine=f=%1:sample_rate=48000:d=%2").arg(220 * (index + 1)).arg(fileSeconds);
    return BenchMedia::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
                                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), sound,
                                  QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                  QStringLiteral("veryfast"), QStringLiteral("-g"), QStringLiteral("60"),
                                  QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
                                  QStringLiteral("aac"), QStringLiteral("-shortest"), path},
                                 error);
}

// `imported`: the media were imported through the window (with their
// background work: thumbnails, waveforms, proxies); else they are put into
// the model as they are.
void buildTimeline(MainWindow &window, const std::vector<QString> &paths, int clipCount,
                   double clipLength = clipSeconds, const QList<int> &imported = {})
{
    TimelineModel &model = window.model;
    const bool withSound = !imported.isEmpty();
    std::vector<int> media(imported.begin(), imported.end());
    // The loop has nothing to go over when ids were imported. Otherwise no import fills in the
    // item, so its rate and size are set by hand, and hasAudio is false although the files carry
    // sound: this timeline is picture only.
    for (const QString &path : imported.isEmpty() ? paths : std::vector<QString>()) {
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
        // Neighbouring clips come from different media, so each cut switches files; media must
        // hold at least mediaCount ids.
        clip.mediaId = media[size_t(k % mediaCount)];
        clip.start = k * clipLength;
        clip.duration = clipLength;
        // Steps 7 s through the source and wraps so that the clip ends inside the file. With 6 s
        // clips the wrap is at 30 s, so for k = 4 it is 28 s and for k = 5 it is 5 s instead of 35
        // s.
        clip.sourceIn = std::fmod(k * 7.0, fileSeconds - clipLength);
        clips.push_back(clip);
        if (withSound) {
            // Its sound on the audio track, linked, as an import lays it.
            Clip sound = clip;
            // Sound ids follow all picture ids: with 30 clips the first pair is 1 and 31, both
            // with linkId 1.
            sound.id = clipCount + k + 1;
            sound.trackType = 1;
            sound.trackIndex = 0;
            sound.linkId = k + 1;
            // back() is still the picture clip here, so it has to be linked before the sound is
            // pushed.
            clips.back().linkId = k + 1;
            clips.push_back(sound);
        }
    }
    model.addClips(clips);
    model.recalculateDuration();
    // The audio decoder gets the model once the clips and the duration are in place.
    window.audioDecoder.updateTimeline(&model);
}

bool makeMedia(QTemporaryDir &dir, std::vector<QString> &paths)
{
    for (int i = 0; i < mediaCount; ++i) {
        paths.push_back(dir.filePath(QStringLiteral("soak-%1-1080p30.mp4").arg(i)));
        QString error;
        if (!dir.isValid() || !makeMedium(paths.back(), i, error)) {
            std::fprintf(stderr, "soak: no media (%s)\n", qPrintable(error));
            return false;
        }
    }
    return true;
}

double megabytes(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

// What the allocator has handed out and not had back (its blocks in use,
// mapped ones included), and what it holds from the system for them: growth
// in the first is a leak, growth of the second alone is room kept.
std::pair<double, double> heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    // hblkhd, the mapped blocks, counts in both figures, so it cancels out in the difference
    // between them.
    return {double(info.uordblks + info.hblkhd), double(info.arena + info.hblkhd)};
}

// The handles open on each medium now, as "a/b/c".
QString handlesText(const std::vector<QString> &paths, std::vector<int> *counts = nullptr)
{
    QStringList text;
    for (const QString &path : paths) {
        const int held = FileOpens::heldNow(path);
        text << QString::number(held);
        // The list is appended to, not reset, so a caller that reuses one clears it first.
        if (counts)
            counts->push_back(held);
    }
    return text.join(QLatin1Char('/'));
}

} // namespace

int runExportSoakBench(int count)
{
    if (!qEnvironmentVariableIsSet("KELVANE_HWACCEL"))
        qputenv("KELVANE_HWACCEL", "none");
    // Growth is measured against the first export, so at least two are needed.
    count = std::max(2, count);
    constexpr int clipCount = 30;
    constexpr double clipLength = 2.0;
    QTemporaryDir dir;
    std::vector<QString> paths;
    if (!makeMedia(dir, paths))
        return 1;
    const QString output = dir.filePath(QStringLiteral("export.mp4"));

    // File > Export Video as a user answers it: the dialog's proposal (the
    // project's format) to `output`, Yes to replacing it, the messages closed.
    int finished = 0;
    bool failed = false;
    // Answers the dialogs raised during the run. An information or warning message raises
    // finished, which the export loop waits on to know that an export has ended; a warning also
    // sets failed, which ends the loop. Questions get Yes only for replacing a file, which can
    // come up from the second export on because all of them write to the same output.
    Dialogs::setHook([&](const Dialogs::Request &request) {
        Dialogs::Answer answer;
        if (request.kind == Dialogs::Kind::Exec) {
            if (auto *dialog = qobject_cast<ExportDialog *>(request.dialog)) {
                dialog->pathEdit->setText(output);
                answer.result = QDialog::Accepted;
            }
        } else if (request.kind == Dialogs::Kind::Question) {
            answer.button = request.text.contains(QLatin1String("already exists")) ? QMessageBox::Yes : QMessageBox::No;
        } else if (request.kind == Dialogs::Kind::Information || request.kind == Dialogs::Kind::Warning) {
            failed = failed || request.kind == Dialogs::Kind::Warning;
            ++finished;
        }
        return answer;
    });

    BenchMedia::QuietStdout quiet;
    WindowPlayback::Setup setup;
    setup.fps = fps;
    auto window = WindowPlayback::shownWindow(setup);
    const QList<int> imported = window->importFiles(QStringList(paths.begin(), paths.end()));
    if (imported.size() != mediaCount) {
        std::fprintf(stderr, "soak: the media were not imported\n");
        return 1;
    }
    buildTimeline(*window, paths, clipCount, clipLength, imported);
    window->onSeek(0.0, false);
    processUntil(2000, [] { return false; });
    // The edit: a cut through the middle of a clip, made and kept.
    window->undoStack->push(new SplitCommand(&window->model, clipLength * 10.5));
    window->onSeek(clipLength * 10.5, false);
    processUntil(2000, [] { return false; });

    std::fprintf(stderr, "soak: %d exports of %d clips of %.0f s over %d media at 1920x1080 %.0f fps\n", count,
                 clipCount, clipLength, mediaCount, fps);
    std::fprintf(stderr, "soak: %-14s %10s %13s %16s %11s %18s %14s %9s\n", "", "resident", "vs 1st export",
                 "heap used/held", "open files", "handles per medium", "most in export", "time");
    std::fprintf(stderr, "soak: %-14s %7.0f MB %13s %7.0f/%5.0f MB %11d %18s\n", "before", megabytes(residentBytes()),
                 "", megabytes(heapBytes().first), megabytes(heapBytes().second), FileOpens::heldNow(),
                 qPrintable(handlesText(paths)));
    double afterFirst = 0;
    double afterLast = 0;
    int worstHandles = 0;
    std::vector<int> lastHandles;
    for (int run = 1; run <= count && !failed; ++run) {
        const int before = finished;
        QElapsedTimer timer;
        timer.start();
        window->onExport();
        int most = 0;
        // Waits in short turns so that the handles are counted repeatedly while the export runs; a
        // brief peak between two counts goes unseen. The wait for one export is bounded at 30
        // minutes.
        while (finished == before && timer.elapsed() < 1'800'000) {
            processUntil(500, [&] { return finished != before; });
            std::vector<int> now;
            handlesText(paths, &now);
            most = std::max(most, *std::max_element(now.begin(), now.end()));
        }
        // The exporter and its progress window go at the next turns of the loop.
        processUntil(30000, [&] { return !window->findChild<Exporter *>(); });
        processUntil(1000, [] { return false; });
        const double rss = residentBytes();
        // The first row shows a change of 0, as this run is its own baseline.
        if (run == 1)
            afterFirst = rss;
        afterLast = rss;
        worstHandles = std::max(worstHandles, most);
        lastHandles.clear();
        std::fprintf(stderr, "soak: %-14s %7.0f MB %+10.0f MB %7.0f/%5.0f MB %11d %18s %14d %7.1f s%s\n",
                     qPrintable(QStringLiteral("after export %1").arg(run)), megabytes(rss),
                     megabytes(rss - afterFirst), megabytes(heapBytes().first), megabytes(heapBytes().second),
                     FileOpens::heldNow(), qPrintable(handlesText(paths, &lastHandles)),
                     most, double(timer.elapsed()) / 1000.0, failed ? " (failed)" : "");
    }
    Dialogs::setHook({});
    const int heldAfter = *std::max_element(lastHandles.begin(), lastHandles.end());
    // The memory goal works both ways: with 900 MB after the first export, anything from 850 to
    // 950 MB after the last meets it. Handles are judged by the medium with the most.
    std::fprintf(stderr,
                 "soak: after export %d %+.0f MB beside after the first (goal within 50 MB, %s); most handles of one "
                 "medium during an export %d (the preview's, the export's picture and sound readers, background work), after "
                 "it %d (goal one per medium in use, %s); peak resident %.0f MB\n",
                 count, megabytes(afterLast - afterFirst), std::abs(afterLast - afterFirst) <= 50.0 * 1024 * 1024 ? "met" : "missed",
                 worstHandles, heldAfter, heldAfter <= 1 ? "met" : "missed",
                 megabytes(peakResidentBytes()));
    return failed ? 1 : 0;
}

int runSoakBench(int minutes)
{
    if (!qEnvironmentVariableIsSet("KELVANE_HWACCEL"))
        qputenv("KELVANE_HWACCEL", "none");
    minutes = std::max(1, minutes);
    // Ten clips of 6 s make a minute, so 10 minutes give 100 clips and 600 s of play.
    const int clipCount = int(minutes * 60 / clipSeconds);
    QTemporaryDir dir;
    std::vector<QString> paths;
    if (!makeMedia(dir, paths))
        return 1;

    // Decoders and the window trace every frame to standard output.
    BenchMedia::QuietStdout quiet;
    WindowPlayback::Setup setup;
    setup.fps = fps;
    auto window = WindowPlayback::shownWindow(setup);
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
    // Allows 1500 ms of wall time per second of timeline, one and a half times real time: 600 s of
    // clips may take 900 s before the loop gives up.
    while (window->isPlaying && wall.elapsed() < qint64(playSeconds * 1500)) {
        processUntil(1000, [&] { return !window->isPlaying; });
        const double seconds = double(wall.elapsed()) / 1000.0;
        const double rss = residentBytes();
        // The first sample at or past 60 s becomes the baseline, with 0 meaning none yet. It also
        // enters the highest and lowest, so the growth printed later is never below zero.
        if (seconds >= 60.0) {
            if (atOneMinute == 0.0)
                atOneMinute = rss;
            highestAfter = std::max(highestAfter, rss);
            lowestAfter = std::min(lowestAfter, rss);
        }
        // Counts whole 30 s periods, so a late turn prints one row for the newest: a jump from 29
        // s to 95 s prints only 90 s.
        if (int(seconds) / sampleEverySeconds > samples) {
            samples = int(seconds) / sampleEverySeconds;
            std::fprintf(stderr, "soak: %4d s  playhead %6.1f s  resident %.3f GB  peak %.3f GB\n",
                         samples * sampleEverySeconds, window->playhead, gigabytes(rss),
                         gigabytes(peakResidentBytes()));
        }
    }
    // Read before setPlaying(false), after which isPlaying could no longer tell a finished run
    // from a stopped one.
    const bool finished = !window->isPlaying;
    window->setPlaying(false);
    std::fprintf(stderr, "soak: played to %.1f s of %.1f s in %.1f s%s\n", window->playhead, playSeconds,
                 double(wall.elapsed()) / 1000.0, finished ? "" : " (stopped: too slow)");
    // A run that ends before 60 s of wall time has no baseline, so the line is left out. A highest
    // of 1.04 GB over 1.00 GB at one minute prints +4.0%.
    if (atOneMinute > 0.0)
        std::fprintf(stderr,
                     "soak: after the first minute resident %.3f GB at 1 min, %.3f..%.3f GB later "
                     "(%+.1f%% highest, limit +5%%)\n",
                     gigabytes(atOneMinute), gigabytes(lowestAfter), gigabytes(highestAfter),
                     100.0 * (highestAfter / atOneMinute - 1.0));
    std::fprintf(stderr, "soak: peak resident %.3f GB (limit 1.5 GB)\n", gigabytes(peakResidentBytes()));
    return 0;
}
