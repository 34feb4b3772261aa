/*
 * Times whole exports of generated timelines, and single steps of an export, beside ffmpeg, melt,
 * OpenCV and the bare x264 encoder. Export cases write MP4 files in a shared temporary directory
 * and fold their results into shared Runs, which keep the figures of the quickest run; closing
 * notes turn these into frame rates, ratios and time per stage. Some x264-alone cases decode a
 * file an export has written, or only hand back a time taken inside an export case, so the order
 * of cases within a group matters. The conversion, composing and mixing cases work on pictures
 * made in memory.
 */
#include "bench/ExportBench.h"

#include "bench/BenchMedia.h"
#include "bench/BenchRunner.h"
#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/ffmpeg/FfmpegScaling.h"
#include "engine/composition/LayerPlacement.h"
#include "engine/pictures/YuvColour.h"
#include "model/ClipMask.h"
#include "model/TimelineModel.h"
#include "tests/support/DecodeEach.h"
#include "workers/Encoder.h"
#include "workers/Exporter.h"
#include "workers/PlainLayers.h"
#include "workers/RgbaToYuv420.h"
#include "workers/SoftwareCompositor.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSize>
#include <QSizeF>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <utility>

namespace {

using BenchMedia::runFfmpeg;

// Frame counts in the cases below are written out for this rate: 10 s is 300 frames, 16 s is 480
// and 6 s is 180. Changing it means changing those, the r=30 of the generated sources and melt's
// atsc_1080p_30 profile.
constexpr int fps = 30;
constexpr int bitrate = 15000000;

// The export's own encoder settings, for the ffmpeg peers.
const QStringList encoderSettings{"-c:v", "libx264", "-b:v", "15M", "-maxrate", "15M", "-bufsize", "30M",
                                  "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-ar", "48000",
                                  "-ac", "2", "-movflags", "+faststart"};

// What a case gathers over its repeated runs, shared with the note that reads it. For an export,
// wall time, processor time and stages change together when a run beats the best so far, so they
// describe one and the same run; `problem` holds the latest failure and is not cleared by a later
// success.
struct Run
{
    // Higher than real times, so the first run replaces it; a Run whose case has not run keeps
    // this value, and its frame rate prints as 0.0.
    double wallNs = 1e300;
    double cpuNs = 0.0; // the process's processor time during the quickest run
    Exporter::StageTimes stages;
    QString problem;
};

// Registers a source and fills in by hand what it contains, returning its id for the clips. The
// values have to match the generated file: sound present, 30 fps, and 1080p unless `size` says
// otherwise.
int addMedium(TimelineModel &model, const QString &path, double duration, QSize size = {1920, 1080})
{
    const int id = model.addMedia(path, duration);
    MediaItem *item = model.mediaById(id);
    item->hasVideo = true;
    item->hasAudio = true;
    item->fps = fps;
    item->width = size.width();
    item->height = size.height();
    return id;
}

// A video clip with its sound on the audio track below.
void addClipPair(TimelineModel &model, int mediaId, double start, double duration, double sourceIn, int inFade,
                 int outFade)
{
    // Type 0 is the picture clip and type 1 its sound, with the same place and source range; the
    // fades go to the picture clip alone. Each clip draws an id of its own before it is added.
    for (int type : {0, 1}) {
        Clip c;
        model.drawClipId(c.id);
        c.mediaId = mediaId;
        c.trackType = type;
        c.start = start;
        c.duration = duration;
        c.sourceIn = sourceIn;
        if (type == 0) {
            c.inTransition.type = inFade;
            c.outTransition.type = outFade;
        }
        model.addClips({c});
    }
    model.recalculateDuration();
}

// The processor time this process has used so far, in ns, all threads.
double processorNs()
{
    rusage usage{};
    // RUSAGE_SELF leaves out child programs, so ffmpeg and melt add nothing here. User and system
    // time are summed, and 1 s with 500000 us makes 1.5e9 ns.
    getrusage(RUSAGE_SELF, &usage);
    const auto ns = [](const timeval &t) { return double(t.tv_sec) * 1e9 + double(t.tv_usec) * 1e3; };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// Runs one export to its end in this thread's event loop; wall time in ns.
double exportOnce(const TimelineModel &model, const QString &path, bool software, Run &run, bool overlap = true)
{
    QFile::remove(path);
    Exporter exporter(model, path, 1920, 1080, fps, bitrate);
    exporter.setSoftwareCompositing(software);
    exporter.setOverlapDecoding(overlap);
    QEventLoop loop;
    bool success = false;
    // With `loop` as the context, a signal emitted on another thread is queued to this one and
    // handled inside exec(), so quit() cannot come before the loop has started. qOverload picks
    // the signal that carries the success flag.
    QObject::connect(&exporter, qOverload<bool>(&Exporter::finished), &loop, [&](bool ok) {
        success = ok;
        loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = processorNs();
    {
        BenchMedia::QuietStdout quiet;
        exporter.start();
        loop.exec();
        // The signal only reports the outcome; waiting lets the export's thread end before its
        // stage times are read and the Exporter is destroyed.
        exporter.wait();
    }
    const double wall = double(timer.nsecsElapsed());
    if (!success)
        run.problem = QStringLiteral("the export failed");
    if (wall < run.wallNs) {
        run.wallNs = wall;
        run.cpuNs = processorNs() - cpuBefore;
        run.stages = exporter.stageTimes();
    }
    return wall;
}

// Runs a peer program to its end, however long it takes, and returns its wall time, the start of
// the process included. A program that cannot start, or ends with a non-zero code, leaves the tail
// of its error output in `run.problem`. Processor time stays 0, since the work is done in a child
// process.
double toolOnce(const QString &program, const QStringList &arguments, Run &run)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        run.problem = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError().right(300));
    const double wall = double(timer.nsecsElapsed());
    run.wallNs = std::min(run.wallNs, wall);
    return wall;
}

// The pictures of an exported file, decoded back into YUV 4:2:0 pictures of
// the encoder's own making (no picture type or time carried over), all held
// in memory at once.
std::vector<ff::Frame> decodedPictures(const QString &path, Run &run)
{
    // Each 1080p picture takes 1920 x 1080 x 1.5 = 3110400 bytes, so the timeline's 480 pictures
    // hold about 1.5 GB until the caller lets them go.
    std::vector<ff::Frame> pictures;
    // The steps hang on each other: no container gives stream -1, which gives no decoder, so one
    // test of `codec` covers a file that does not open, has no video or cannot be decoded. The
    // result is then empty.
    ff::FormatContext format = ff::openInput(path, ff::StreamKind::Video);
    const int stream = format ? ff::findVideoStream(format.get()) : -1;
    ff::CodecContext codec = stream >= 0 ? ff::openDecoder(format->streams[stream]) : nullptr;
    if (!codec) {
        run.problem = QStringLiteral("cannot decode ") + path;
        return pictures;
    }
    FixtureMedia::decodeEach(format.get(), codec.get(), stream, [&](AVFrame *decoded) {
        // A deep copy, since the decoder's own frame is not ours to keep. One that cannot be
        // allocated or copied is left out, which the caller notices by the count.
        ff::Frame picture = ff::makePicture(decoded->format, decoded->width, decoded->height, 32);
        if (picture && av_frame_copy(picture.get(), decoded) >= 0)
            pictures.push_back(std::move(picture));
    });
    return pictures;
}

// The encoder alone on the pictures an export made, already decoded and in
// memory: the export's own `Encoder` at its settings, fed pictures in its
// format, so what it costs is the H.264 encoding and the writing alone.
double encoderAloneOnce(const QString &exported, const QString &path, int frames, Run &run)
{
    // Decoding is done before the clock and the processor time start, so it counts in neither.
    const std::vector<ff::Frame> pictures = decodedPictures(exported, run);
    if (int(pictures.size()) != frames)
        run.problem = QStringLiteral("%1 pictures decoded from %2, not %3").arg(pictures.size()).arg(exported).arg(frames);
    QFile::remove(path);
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = processorNs();
    {
        BenchMedia::QuietStdout quiet;
        // On a thread of its own, as the export's encoder is opened and fed:
        // its memory comes from such a thread's heap, not from the heap of
        // this one, which other cases may have left larger.
        bool ok = false;
        // `ok` is written in the thread and read only after join(). The encoder is a local of the
        // thread, so its destruction falls inside the measured time as well.
        std::thread([&] {
            Encoder encoder;
            ok = encoder.open(path.toStdString(), 1920, 1080, ExportFrameRate::fromFps(fps), 48000, bitrate);
            for (size_t i = 0; ok && i < pictures.size(); ++i)
                ok = encoder.encodePicture(pictures[i].get(), std::int64_t(i));
            // finish() stands first so that it is called even after a picture failed; with the
            // operands swapped, && would skip it.
            ok = encoder.finish() && ok;
        }).join();
        if (!ok)
            run.problem = QStringLiteral("the encoder alone failed");
    }
    const double wall = double(timer.nsecsElapsed());
    if (wall < run.wallNs) {
        run.wallNs = wall;
        run.cpuNs = processorNs() - cpuBefore;
    }
    return wall;
}

// Processor time a frame of each run, all threads of the process.
QString processorTime(std::initializer_list<std::pair<QString, const Run *>> runs, int frames)
{
    // Each figure is the run's whole processor time spread over `frames`: 4.8 s over 480 frames
    // prints 10.0 ms. With several threads busy it can exceed the wall time a frame.
    QStringList parts;
    for (const auto &[name, run] : runs)
        parts << QStringLiteral("%1 %2 ms").arg(name).arg(run->cpuNs / frames / 1e6, 0, 'f', 1);
    return QStringLiteral("  processor time a frame (quickest run, all threads): ") + parts.join(QStringLiteral(", "))
           + QLatin1Char('\n');
}

// Ratios of runs made in pairs: their median, and the lowest and highest.
// A machine that is slower for a while weighs on both runs of a pair, so the
// median holds steadier than the ratio of two quickest runs.
QString pairedRatios(std::vector<double> ratios)
{
    if (ratios.empty())
        return QStringLiteral("no pairs");
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    // For 1.08, 1.02, 1.05, 1.10 and 1.03 the sorted middle is 1.05, printed as median 1.050x
    // (1.020x to 1.100x over 5 pairs). With an even count the two middle values are averaged: 1.0
    // and 1.2 give 1.100x.
    const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2.0;
    return QStringLiteral("median %1x (%2x to %3x over %4 pairs)")
        .arg(median, 0, 'f', 3)
        .arg(ratios.front(), 0, 'f', 3)
        .arg(ratios.back(), 0, 'f', 3)
        .arg(n);
}

// One line of a run's stage times averaged over its frames: 960 ms of decoding in 480 frames
// prints 2.00 ms. Converting, encoding and sound run beside composing, so the figures overlap and
// do not add up to the wall time a frame.
QString split(const QString &name, const Run &run)
{
    // At least 1, so that a Run without frames does not divide by zero.
    const double frames = std::max<qint64>(1, run.stages.frames);
    return QStringLiteral("  %1 per frame: decode %2 ms, compose %3 ms, then on threads of their own convert %4 ms, "
                          "encode %5 ms and sound %6 ms (composing waited %7 ms for them) (%8 frames, %9 of them "
                          "encoded as decoded, %10 mixed as decoded, %11 drawn as planes)")
        .arg(name)
        .arg(run.stages.decode / frames / 1e6, 0, 'f', 2)
        .arg(run.stages.compose / frames / 1e6, 0, 'f', 2)
        .arg(run.stages.convert / frames / 1e6, 0, 'f', 2)
        .arg(run.stages.encode / frames / 1e6, 0, 'f', 2)
        .arg(run.stages.sound / frames / 1e6, 0, 'f', 2)
        .arg(run.stages.encodeWait / frames / 1e6, 0, 'f', 2)
        .arg(run.stages.frames)
        .arg(run.stages.asDecoded)
        .arg(run.stages.mixedAsDecoded)
        .arg(run.stages.drawnAsPlanes);
}

// Each stage's time working, waiting for its input and waiting for room
// ahead, a frame, and the encoder's waits for its input by the stage they
// were on: the encoder sets the pace, so its waits are what the export
// loses, and the stage named is where a regression is.
QString waits(const QString &name, const Run &run)
{
    const ExportPace::Report &pace = run.stages.pace;
    const double frames = std::max<qint64>(1, run.stages.frames);
    const auto ms = [frames](std::int64_t ns) { return QString::number(double(ns) / frames / 1e6, 'f', 2); };
    // Indexed by ExportPace's stage numbers, so the names have to keep its order. A stage added
    // there without a name here would leave a null entry at the end.
    const char *stageNames[ExportPace::stageCount] = {"decode", "compose", "convert", "encode"};
    QStringList stages;
    for (int s = 0; s < ExportPace::stageCount; ++s)
        stages << QStringLiteral("%1 %2/%3/%4")
                      .arg(QLatin1String(stageNames[s]), ms(pace.ns[s][ExportPace::Working]),
                           ms(pace.ns[s][ExportPace::WaitingInput]), ms(pace.ns[s][ExportPace::WaitingRoom]));
    // The total over the stages the encoder was waiting on. `starvedOpening` is printed beside it
    // and not added.
    std::int64_t starved = 0;
    for (std::int64_t ns : pace.starved)
        starved += ns;
    QStringList on;
    for (int s = ExportPace::Decode; s < ExportPace::Encode; ++s)
        on << QStringLiteral("%1 %2").arg(QLatin1String(stageNames[s]), ms(pace.starved[s]));
    QStringList longest;
    // Single waits, so these are plain milliseconds and not divided by the frame count.
    for (const ExportPace::Wait &w : pace.longest)
        longest << QStringLiteral("frame %1 %2 ms on %3%4")
                       .arg(w.frame)
                       .arg(double(w.ns) / 1e6, 0, 'f', 1)
                       .arg(QLatin1String(stageNames[w.on]))
                       .arg(w.opening ? QStringLiteral(" (opening)") : QString());
    // arg() with several strings fills its places in one pass, taking %1, %2 and %3 together and
    // both uses of %1 at once; the number then takes %4 and the last call %5 to %7. The calls have
    // to keep this order.
    return QStringLiteral("\n  %1 per frame, working/waiting for input/waiting for room (ms): %2\n"
                          "  %1: the encoder waited for its input %3 ms a frame (%4 ms in all), on %5 "
                          "(on sources opening %6); longest: %7")
        .arg(name, stages.join(QStringLiteral(", ")), ms(starved))
        .arg(double(starved) / 1e6, 0, 'f', 0)
        .arg(on.join(QStringLiteral(", ")), ms(pace.starvedOpening),
             longest.isEmpty() ? QStringLiteral("none") : longest.join(QStringLiteral(", ")));
}

// Starts each entry with a line break, so the text can be appended to a note as it is and adds
// nothing when the runs went well.
QString problems(std::initializer_list<const Run *> runs)
{
    QString text;
    for (const Run *r : runs)
        if (!r->problem.isEmpty())
            text += QStringLiteral("\n  problem: ") + r->problem;
    return text;
}

void addSingleClipCases(BenchRunner &runner, const std::shared_ptr<QTemporaryDir> &dir, const QString &source)
{
    auto model = std::make_shared<TimelineModel>();
    const int medium = addMedium(*model, source, 10.0);
    addClipPair(*model, medium, 0.0, 10.0, 0.0, 0, 0);
    // Shared, because the cases fill these in after this function has returned and the note reads
    // them last.
    auto ours = std::make_shared<Run>(), tool = std::make_shared<Run>();
    const QString group = QStringLiteral("export 1080p30 H.264 clip, 10 s");
    runner.addSelfTimed(group, QStringLiteral("Exporter to MP4 (libx264)"), [=](long) {
        return exportOnce(*model, dir->filePath(QStringLiteral("single.mp4")), false, *ours);
    }, 3);
    runner.addSelfTimed(group, QStringLiteral("peer: ffmpeg transcode, same settings"), [=](long) {
        return toolOnce(QStringLiteral("ffmpeg"),
                        QStringList{"-v", "error", "-y", "-i", source} + encoderSettings
                            + QStringList{dir->filePath(QStringLiteral("single_ffmpeg.mp4"))},
                        *tool);
    }, 3);
    // 300 is 10 s at 30 fps, so a best time of 3 s prints 100.0 fps. The ratio is ffmpeg's time
    // over ours: above 1 the Exporter is the faster one, the other way round from the ratios of
    // the scaled cases.
    runner.note([=]() -> QString {
        return QStringLiteral("export of one clip: Exporter %1 fps, ffmpeg %2 fps, speed ratio %3 (goal >= 0.90)\n")
                   .arg(300 / (ours->wallNs / 1e9), 0, 'f', 1)
                   .arg(300 / (tool->wallNs / 1e9), 0, 'f', 1)
                   .arg(tool->wallNs / ours->wallNs, 0, 'f', 2)
               + split(QStringLiteral("GPU path"), *ours) + waits(QStringLiteral("GPU path"), *ours)
               + problems({ours.get(), tool.get()});
    });
}

void addTimelineCases(BenchRunner &runner, const std::shared_ptr<QTemporaryDir> &dir, const QStringList &sources)
{
    // Three clips of which each shows about 6 s, two 1 s crossfades: 16 s.
    auto model = std::make_shared<TimelineModel>();
    // The clips meet at 5.5 s and 11 s and end at 16 s, with no overlap on the track. Starting the
    // later two 0.5 s into their source leaves pictures before the cut for the fade in, and the 7
    // s media leave at least 1 s after each clip for the fade out.
    const double starts[3] = {0.0, 5.5, 11.0}, lengths[3] = {5.5, 5.5, 5.0};
    for (int i = 0; i < 3; ++i) {
        const int medium = addMedium(*model, sources[i], 7.0);
        addClipPair(*model, medium, starts[i], lengths[i], i == 0 ? 0.0 : 0.5, i > 0 ? 1 : 0, i < 2 ? 1 : 0);
    }
    auto gpu = std::make_shared<Run>(), cpu = std::make_shared<Run>(), xfade = std::make_shared<Run>(),
         melt = std::make_shared<Run>(), inTurn = std::make_shared<Run>();
    const QString group = QStringLiteral("export 16 s, 3 x 1080p, 2 crossfades");
    auto warm = std::make_shared<bool>(false);
    auto alone = std::make_shared<Run>();
    // Each export's wall time over that of the x264 run made right after it.
    struct Pairs
    {
        std::vector<double> gpu, software;
    };
    auto pairs = std::make_shared<Pairs>();
    runner.addSelfTimed(group, QStringLiteral("Exporter, GPU compositing"), [=](long) {
        // The first export of these sources runs slower whichever path it
        // takes; one untimed run first keeps that out of the comparison.
        if (!std::exchange(*warm, true)) {
            // exchange() hands back the old flag, so only the first call gets here. Its figures
            // and any problem go to a Run that is thrown away.
            Run ignored;
            exportOnce(*model, dir->filePath(QStringLiteral("timeline_warm.mp4")), false, ignored);
        }
        // x264 alone in turn with each export, so both meet the machine as it
        // is at the time; the fastest run of each counts, and each pair's ratio.
        const double wall = exportOnce(*model, dir->filePath(QStringLiteral("timeline_gpu.mp4")), false, *gpu);
        // Reads the file the export above just wrote, so the two have to stay in this order. An
        // export of 5.2 s over an encoder run of 5.0 s enters 1.04. Only the export's own time is
        // returned to the runner.
        pairs->gpu.push_back(wall
                             / encoderAloneOnce(dir->filePath(QStringLiteral("timeline_gpu.mp4")),
                                                dir->filePath(QStringLiteral("timeline_alone.mp4")), 480, *alone));
        return wall;
    }, 5);
    // Measures nothing itself: it returns the best encoder time gathered inside the GPU case,
    // which therefore has to run first.
    runner.addSelfTimed(group, QStringLiteral("peer: x264 alone, same 480 pictures"), [=](long) {
        return alone->wallNs;
    }, 1);
    // The last argument switches the overlapped decoding off; the rest equals the GPU case, so the
    // difference between the two is what the overlap brings.
    runner.addSelfTimed(group, QStringLiteral("Exporter, GPU, no decode overlap"), [=](long) {
        return exportOnce(*model, dir->filePath(QStringLiteral("timeline_in_turn.mp4")), false, *inTurn, false);
    }, 2);
    auto aloneSoftware = std::make_shared<Run>();
    runner.addSelfTimed(group, QStringLiteral("Exporter, software compositing"), [=](long) {
        // Beside x264 alone of its own, as the GPU runs are.
        const double wall = exportOnce(*model, dir->filePath(QStringLiteral("timeline_cpu.mp4")), true, *cpu);
        pairs->software.push_back(wall
                                  / encoderAloneOnce(dir->filePath(QStringLiteral("timeline_cpu.mp4")),
                                                     dir->filePath(QStringLiteral("timeline_alone_cpu.mp4")), 480,
                                                     *aloneSoftware));
        return wall;
    }, 5);
    runner.addSelfTimed(group, QStringLiteral("peer: ffmpeg xfade"), [=](long) {
        // Each input is cut to 6 s and its picture clock reset. The first fade starts at 6 - 1 = 5
        // s and leaves 11 s, the second at 11 - 1 = 10 s and leaves 16 s; the sound's 1 s
        // crossfades shorten it by the same amounts.
        const QString graph = QStringLiteral(
            "[0:v]trim=0:6,setpts=PTS-STARTPTS[a];[1:v]trim=0:6,setpts=PTS-STARTPTS[b];"
            "[2:v]trim=0:6,setpts=PTS-STARTPTS[c];[a][b]xfade=transition=fade:duration=1:offset=5[ab];"
            "[ab][c]xfade=transition=fade:duration=1:offset=10[v];"
            "[0:a]atrim=0:6[x];[1:a]atrim=0:6[y];[2:a]atrim=0:6[z];"
            "[x][y]acrossfade=d=1[xy];[xy][z]acrossfade=d=1[au]");
        return toolOnce(QStringLiteral("ffmpeg"),
                        QStringList{"-v", "error", "-y", "-i", sources[0], "-i", sources[1], "-i", sources[2],
                                    "-filter_complex", graph, "-map", "[v]", "-map", "[au]"}
                            + encoderSettings + QStringList{dir->filePath(QStringLiteral("timeline_ffmpeg.mp4"))},
                        *xfade);
    }, 2);
    const QString meltProgram = QStandardPaths::findExecutable(QStringLiteral("melt"));
    if (!meltProgram.isEmpty()) {
        // Frames 0 to 179 are 180 frames, or 6 s, and each mix overlaps 30 of them: 180 + 150 +
        // 150 = 480 frames, the same 16 s. real_time=0 keeps melt from dropping frames to hold the
        // pace.
        runner.addSelfTimed(group, QStringLiteral("peer: melt, luma mix"), [=](long) {
            return toolOnce(meltProgram,
                            {"-silent", "-profile", "atsc_1080p_30", sources[0], "in=0", "out=179", sources[1],
                             "in=0", "out=179", "-mix", "30", "-mixer", "luma", sources[2], "in=0", "out=179", "-mix",
                             "30", "-mixer", "luma", "-consumer",
                             QStringLiteral("avformat:") + dir->filePath(QStringLiteral("timeline_melt.mp4")),
                             "vcodec=libx264", "vb=15M", "maxrate=15M", "bufsize=30M", "pix_fmt=yuv420p",
                             "acodec=aac", "ab=192k", "frequency=48000", "channels=2", "movflags=+faststart",
                             "real_time=0"},
                            *melt);
        }, 2);
    }
    runner.note([=]() -> QString {
        QString line = QStringLiteral("export of the timeline: GPU %1 fps, software %2 fps, ffmpeg xfade %3 fps")
                           .arg(480 / (gpu->wallNs / 1e9), 0, 'f', 1)
                           .arg(480 / (cpu->wallNs / 1e9), 0, 'f', 1)
                           .arg(480 / (xfade->wallNs / 1e9), 0, 'f', 1);
        line += meltProgram.isEmpty() ? QStringLiteral(", melt not installed (skipped)")
                                      : QStringLiteral(", melt %1 fps").arg(480 / (melt->wallNs / 1e9), 0, 'f', 1);
        line += QStringLiteral(" (goal: faster than both peers)\n");
        // Each road beside the x264 runs made in turn with its own runs, so
        // that a machine slower for a while weighs on both sides.
        line += QStringLiteral("  beside x264 alone on the same pictures: GPU %1x (x264 %2 ms a frame), software %3x "
                               "(x264 %4 ms a frame) (goal: both <= 1.05x, on all cores and on two)\n")
                    .arg(gpu->wallNs / alone->wallNs, 0, 'f', 2)
                    .arg(alone->wallNs / 480 / 1e6, 0, 'f', 2)
                    .arg(cpu->wallNs / aloneSoftware->wallNs, 0, 'f', 2)
                    .arg(aloneSoftware->wallNs / 480 / 1e6, 0, 'f', 2);
        // The line above divides two quickest runs, which may come from different moments; this
        // one uses the ratios taken pair by pair.
        line += QStringLiteral("  each export over the x264 run made right after it: GPU %1, software %2\n")
                    .arg(pairedRatios(pairs->gpu), pairedRatios(pairs->software));
        line += processorTime({{QStringLiteral("GPU path"), gpu.get()}, {QStringLiteral("software path"), cpu.get()},
                               {QStringLiteral("x264 alone"), alone.get()},
                               {QStringLiteral("x264 alone beside the software runs"), aloneSoftware.get()}},
                              480);
        line += split(QStringLiteral("GPU path"), *gpu) + waits(QStringLiteral("GPU path"), *gpu)
                + QLatin1Char('\n') + split(QStringLiteral("GPU path, no decode overlap"), *inTurn)
                + QLatin1Char('\n') + split(QStringLiteral("software path"), *cpu)
                + waits(QStringLiteral("software path"), *cpu)
                + problems({gpu.get(), cpu.get(), alone.get(), aloneSoftware.get(), xfade.get(), melt.get()});
        return line;
    });
}

// A clip whose pictures the export scales, on both compositing roads, beside
// the ffmpeg program doing the same job with the same encoder settings: a
// 10 s 4K H.264 clip as a phone records it in the 1080p project, and the
// 1080p clip shown at 90 % (its picture scaled, black around it).
void addScaledCases(BenchRunner &runner, const std::shared_ptr<QTemporaryDir> &dir, const QString &hdSource)
{
    // Only these cases need the 4K file, so it is made here. If ffmpeg fails, neither job is
    // added, the 1080p one included.
    const QString uhdSource = dir->filePath(QStringLiteral("phone4k.mp4"));
    QString error;
    if (!runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=3840x2160:r=30:d=10", "-f", "lavfi", "-i",
                    "sine=f=500:r=48000:d=10", "-c:v", "libx264", "-preset", "veryfast", "-b:v", "40M", "-g", "30",
                    "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_range", "tv", "-c:a", "aac", "-ac", "2",
                    "-shortest", uhdSource},
                   error)) {
        std::fprintf(stderr, "scaled export benchmarks skipped: %s\n", qPrintable(error));
        return;
    }
    struct Job
    {
        QString name, file, filter;
        std::shared_ptr<TimelineModel> model;
    };
    std::vector<Job> jobs;
    {
        auto model = std::make_shared<TimelineModel>();
        addClipPair(*model, addMedium(*model, uhdSource, 10.0, {3840, 2160}), 0.0, 10.0, 0.0, 0, 0);
        jobs.push_back({QStringLiteral("export 10 s 4K30 H.264 clip into a 1080p project"), uhdSource,
                        QStringLiteral("scale=1920:1080"), model});
    }
    {
        auto model = std::make_shared<TimelineModel>();
        addClipPair(*model, addMedium(*model, hdSource, 10.0), 0.0, 10.0, 0.0, 0, 0);
        // Only picture clips are scaled. The result is 1728 x 972, centred: (1920 - 1728) / 2 = 96
        // columns and (1080 - 972) / 2 = 54 rows on each side, which are the offsets in the pad
        // filter below.
        for (Clip &c : model->clips)
            if (c.trackType == 0)
                c.scaleX = c.scaleY = 0.9;
        jobs.push_back({QStringLiteral("export 10 s 1080p30 H.264 clip shown at 90 %"), hdSource,
                        QStringLiteral("scale=1728:972,pad=1920:1080:96:54"), model});
    }
    // `job` is a reference, but [=] copies the object it refers to, so the cases do not depend on
    // `jobs`, which ends with this function; the copies share the model.
    for (const Job &job : jobs) {
        auto gpu = std::make_shared<Run>(), cpu = std::make_shared<Run>(), tool = std::make_shared<Run>(),
             alone = std::make_shared<Run>();
        // The position in `jobs` keeps the two jobs' files apart: scaled0 and scaled1. Being a
        // plain string, the stem does not keep the directory alive, which is why the Exporter
        // cases name `dir` to have it captured.
        const QString stem = dir->filePath(QStringLiteral("scaled%1").arg(&job - jobs.data()));
        for (const bool software : {false, true}) {
            // The directory, with the sources, lasts as long as the cases.
            runner.addSelfTimed(job.name, software ? QStringLiteral("Exporter, software compositing")
                                                   : QStringLiteral("Exporter, GPU compositing"), [=](long) {
                (void)dir;
                return exportOnce(*job.model, stem + (software ? "_cpu.mp4" : "_gpu.mp4"), software,
                                  software ? *cpu : *gpu);
            }, 2);
        }
        runner.addSelfTimed(job.name, QStringLiteral("peer: ffmpeg -vf %1, same settings").arg(job.filter), [=](long) {
            return toolOnce(QStringLiteral("ffmpeg"),
                            QStringList{"-v", "error", "-y", "-i", job.file, "-vf", job.filter} + encoderSettings
                                + QStringList{stem + "_ffmpeg.mp4"},
                            *tool);
        }, 2);
        // Decodes the file the GPU case wrote, so it has to run after it. Unlike the timeline's
        // encoder runs, this one is measured on its own and not in turn with the exports.
        runner.addSelfTimed(job.name, QStringLiteral("peer: x264 alone, same 300 pictures"), [=](long) {
            return encoderAloneOnce(stem + "_gpu.mp4", stem + "_alone.mp4", 300, *alone);
        }, 1);
        // Here the ratios are our time over ffmpeg's, so lower is better: 3.3 s against 3.0 s
        // prints 1.10x.
        runner.note([=]() -> QString {
            return job.name
                   + QStringLiteral(": GPU %1 fps, software %2 fps, ffmpeg %3 fps; beside ffmpeg: GPU %4x, software "
                                    "%5x (goal: both <= 1.1x)\n")
                         .arg(300 / (gpu->wallNs / 1e9), 0, 'f', 1)
                         .arg(300 / (cpu->wallNs / 1e9), 0, 'f', 1)
                         .arg(300 / (tool->wallNs / 1e9), 0, 'f', 1)
                         .arg(gpu->wallNs / tool->wallNs, 0, 'f', 2)
                         .arg(cpu->wallNs / tool->wallNs, 0, 'f', 2)
                   + processorTime({{QStringLiteral("GPU path"), gpu.get()},
                                    {QStringLiteral("software path"), cpu.get()},
                                    {QStringLiteral("x264 alone"), alone.get()}},
                                   300)
                   + split(QStringLiteral("GPU path"), *gpu) + waits(QStringLiteral("GPU path"), *gpu)
                   + QLatin1Char('\n') + split(QStringLiteral("software path"), *cpu)
                   + waits(QStringLiteral("software path"), *cpu) + problems({gpu.get(), cpu.get(), tool.get(), alone.get()});
        });
    }
}

// Where the grid's clip i sits: a quarter of the canvas, turned a little.
struct GridCell
{
    double scale, posX, posY, rotation;
};

// For i from 0 to 3, i % 2 picks the column and i / 2 the row. Positions are offsets from the
// canvas centre: cell 0 lies at (-480, -270), cell 3 at (480, 270). A scale of 0.48 gives 921.6 x
// 518.4, a little less than a 960 x 540 quarter, and the rotations are -3, -1, 1 and 3.
GridCell gridCell(int i)
{
    return {0.48, (i % 2 ? 1 : -1) * 480.0, (i / 2 ? 1 : -1) * 270.0, 2.0 * (i - 1.5)};
}

// The feathered ellipse the last of them is seen through, in its picture's pixels.
const QSizeF gridMask(1500.0, 900.0);
constexpr double gridMaskFeather = 60.0;

// Four clips in a 2 x 2 grid over 6 s, each scaled, moved and turned a
// little, one of them seen through a feathered ellipse: every frame is
// really composited, so the two compositors can be told apart.
void addGridCases(BenchRunner &runner, const std::shared_ptr<QTemporaryDir> &dir, const QStringList &sources)
{
    auto model = std::make_shared<TimelineModel>();
    for (int i = 0; i < 4; ++i) {
        // Each clip sits on a track of its own, so all four are on screen at once; the first uses
        // track 0 without adding one.
        if (i > 0)
            model->appendDefaultTrack();
        const int medium = addMedium(*model, sources[i % sources.size()], 7.0);
        Clip c;
        model->drawClipId(c.id);
        c.mediaId = medium;
        c.trackIndex = i;
        c.duration = 6.0;
        const GridCell cell = gridCell(i);
        c.scaleX = c.scaleY = cell.scale;
        c.posX = cell.posX;
        c.posY = cell.posY;
        c.rotation = cell.rotation;
        if (i == 3) {
            ClipMask mask;
            mask.shape = 1;
            // Centre and size are in the source picture's 1920 x 1080 pixels, so the ellipse is
            // centred and its 1500 x 900 fits inside.
            mask.centerX = 960.0;
            mask.centerY = 540.0;
            mask.sizeX = gridMask.width();
            mask.sizeY = gridMask.height();
            mask.feather = gridMaskFeather;
            c.masks.push_back(mask);
        }
        model->addClips({c});
    }
    model->recalculateDuration();
    // `alone` is shared by both roads, so it keeps the fastest encoder run made after either of
    // them.
    auto gpu = std::make_shared<Run>(), cpu = std::make_shared<Run>(), alone = std::make_shared<Run>();
    const QString group = QStringLiteral("export 6 s, 4 x 1080p grid");
    for (const bool software : {false, true}) {
        runner.addSelfTimed(group, software ? QStringLiteral("Exporter, software compositing")
                                            : QStringLiteral("Exporter, GPU compositing"), [=](long) {
            const QString path = dir->filePath(software ? QStringLiteral("grid_cpu.mp4") : QStringLiteral("grid_gpu.mp4"));
            const double wall = exportOnce(*model, path, software, software ? *cpu : *gpu);
            // x264 alone in turn with each export (see the timeline's cases).
            encoderAloneOnce(path, dir->filePath(QStringLiteral("grid_alone.mp4")), 180, *alone);
            return wall;
        }, 3);
    }
    // Returns the time found inside the cases above and does no work, so it has to follow them.
    runner.addSelfTimed(group, QStringLiteral("peer: x264 alone, same 180 pictures"), [=](long) {
        return alone->wallNs;
    }, 1);
    // The first ratio divides software time by GPU time, so above 1 the GPU path is faster; the
    // two beside x264 divide the export's time by the encoder's, so there lower is better.
    runner.note([=]() -> QString {
        return QStringLiteral("export of the grid: GPU %1 fps, software %2 fps: the GPU path (picked here) %3x "
                              "as fast; beside x264 alone on the same pictures: GPU %4x, software %5x (goal: "
                              "both <= 1.5x)\n")
                   .arg(180 / (gpu->wallNs / 1e9), 0, 'f', 1)
                   .arg(180 / (cpu->wallNs / 1e9), 0, 'f', 1)
                   .arg(cpu->wallNs / gpu->wallNs, 0, 'f', 2)
                   .arg(gpu->wallNs / alone->wallNs, 0, 'f', 2)
                   .arg(cpu->wallNs / alone->wallNs, 0, 'f', 2)
               + processorTime({{QStringLiteral("GPU path"), gpu.get()}, {QStringLiteral("software path"), cpu.get()},
                                {QStringLiteral("x264 alone"), alone.get()}}, 180)
               + split(QStringLiteral("GPU path"), *gpu) + waits(QStringLiteral("GPU path"), *gpu) + QLatin1Char('\n')
               + split(QStringLiteral("software path"), *cpu) + waits(QStringLiteral("software path"), *cpu)
               + problems({gpu.get(), cpu.get(), alone.get()});
    });
}

// The grid's four layers composed on the processors alone, beside OpenCV's
// nearest-pixel affine warp laying the same four pictures (without the
// mask). Sets of fresh pictures take turns, so that, as in an export, the
// pictures read are not already in the caches.
void addSoftwareGridCases(BenchRunner &runner)
{
    // Six sets of four 8294400-byte pictures come to about 199 MB, and a set comes round again
    // only after the five others were read.
    constexpr int width = 1920, height = 1080, sets = 6;
    auto frames = std::make_shared<std::vector<VideoFramePtr>>();
    for (int i = 0; i < sets * 4; ++i) {
        auto f = std::make_shared<VideoFrame>();
        f->valid = true;
        f->width = width;
        f->height = height;
        f->rgbaStride = width * 4;
        f->rgba.resize(qsizetype(width) * height * 4);
        // Noise from a linear congruential generator, seeded by the picture's number, so the runs
        // repeat the same bytes. Unsigned arithmetic wraps by definition, and the top byte is
        // taken because the low bits of such a generator repeat quickly.
        std::uint32_t seed = 2654435761u * std::uint32_t(i + 1);
        for (char &c : f->rgba) {
            seed = seed * 1664525u + 1013904223u;
            c = char(seed >> 24);
        }
        for (qsizetype j = 3; j < f->rgba.size(); j += 4)
            f->rgba[j] = char(255);
        frames->push_back(f);
    }
    // Builds the layers anew for each frame, inside the timed loop of both cases; the pictures
    // themselves are only shared by pointer.
    auto layersOf = [frames](int set) {
        std::vector<ExportLayer> layers;
        for (int i = 0; i < 4; ++i) {
            ExportLayer l;
            l.frame = (*frames)[size_t(set * 4 + i)];
            const GridCell cell = gridCell(i);
            l.scaleX = l.scaleY = float(cell.scale);
            l.posX = float(cell.posX);
            l.posY = float(cell.posY);
            l.rotation = float(cell.rotation);
            if (i == 3) { // the clip's mask, moved and scaled with it
                // Here the mask is in canvas pixels: for cell 3 the centre is 960 + 480 = 1440 and
                // 540 + 270 = 810, the size 720 x 432 and the feather 28.8.
                LayerMask mask;
                mask.type = 1;
                mask.centerX = float(width / 2.0 + cell.posX);
                mask.centerY = float(height / 2.0 + cell.posY);
                mask.sizeX = float(gridMask.width() * cell.scale);
                mask.sizeY = float(gridMask.height() * cell.scale);
                mask.feather = float(gridMaskFeather * cell.scale);
                l.masks.push_back(mask);
            }
            layers.push_back(l);
        }
        return layers;
    };
    auto canvas = std::make_shared<std::vector<std::uint8_t>>(size_t(width) * height * 4);
    auto compositor = std::make_shared<SoftwareCompositor>();
    const QString group = QStringLiteral("compose the 4 x 1080p grid on the processors");
    runner.add(group, QStringLiteral("SoftwareCompositor"), 30, [=](long n) {
        for (long k = 0; k < n; ++k)
            compositor->composite(layersOf(int(k % sets)), canvas->data(), width, height, true);
        // Row 300, byte 2000 is the red of pixel 500, inside the first cell, so the returned value
        // depends on the composed picture.
        return double((*canvas)[size_t(width) * 300 * 4 + 2000]);
    });
    runner.add(group, QStringLiteral("peer: cv::warpAffine, nearest, no mask"), 30, [=](long n) {
        cv::Mat out(height, width, CV_8UC4, canvas->data());
        for (long k = 0; k < n; ++k) {
            out.setTo(cv::Scalar::all(0));
            for (const ExportLayer &l : layersOf(int(k % sets))) {
                // Canvas pixel centres to picture pixels, as the compositor maps them.
                const QTransform q = LayerPlacement::canvasPlacement(l, width, height).inverted();
                const double hw = width / 2.0, hh = height / 2.0;
                // `q` takes canvas positions to picture coordinates from -1 to 1; multiplying by
                // half the size and adding it gives pixels, so the centre, 0, becomes 960 and 540.
                // QTransform stores its matrix transposed to OpenCV's, hence m11 and m21 in one
                // row. The 0.5 terms move from a pixel's corner to its centre.
                cv::Mat m = (cv::Mat_<double>(2, 3) << hw * q.m11(), hw * q.m21(),
                             hw * (q.m11() * 0.5 + q.m21() * 0.5 + q.m31()) + hw, hh * q.m12(), hh * q.m22(),
                             hh * (q.m12() * 0.5 + q.m22() * 0.5 + q.m32()) + hh);
                const cv::Mat src(height, width, CV_8UC4, const_cast<char *>(l.frame->rgbaPixels().constData()));
                // WARP_INVERSE_MAP says that `m` already runs from target to source, so OpenCV
                // does not invert it. BORDER_TRANSPARENT leaves canvas pixels outside the picture
                // as they are, which keeps the layers laid before.
                cv::warpAffine(src, out, m, out.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP,
                               cv::BORDER_TRANSPARENT);
            }
        }
        return double((*canvas)[size_t(width) * 300 * 4 + 2000]);
    });
}

// A crossfade's two 1080p pictures mixed in their planes, as the export
// mixes them: pictures whose colours RGB shows (a smooth gradient) and
// saturated ones (the same with its hue turned by 100 and 200 degrees in
// Y'CbCr, most of it beyond RGB, where each block is mixed from its pixels'
// clipped colours); beside the planes mixed unclipped and beside the
// conversion of the RGBA frame that the RGBA road converts instead.
void addCrossfadeMixCases(BenchRunner &runner)
{
    constexpr int width = 1920, height = 1080;
    std::vector<std::uint8_t> rgba(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t *p = rgba.data() + (size_t(y) * width + x) * 4;
            // Red grows along x, green along y, and blue falls along the diagonal. Dividing by the
            // last index makes the ends exact: x = 1919 gives 255, and x + y = 2998 gives a blue
            // of 0.
            p[0] = std::uint8_t(x * 255 / (width - 1));
            p[1] = std::uint8_t(y * 255 / (height - 1));
            p[2] = std::uint8_t(255 - (x + y) * 255 / (width + height - 2));
            p[3] = 255;
        }
    // The gradient's planes, their colour turned by `degrees`.
    const auto pictureOf = [&rgba](double degrees) {
        auto f = std::make_shared<VideoFrame>();
        f->valid = true;
        f->width = width;
        f->height = height;
        f->yStride = width;
        f->uStride = f->vStride = width / 2;
        f->yPlane.resize(qsizetype(width) * height);
        f->uPlane.resize(qsizetype(width) * height / 4);
        f->vPlane.resize(qsizetype(width) * height / 4);
        // The matrix recorded in the frame is also the one used for the conversion below, so that
        // the mixer is told how the planes were made.
        f->yuvMatrix = YuvColour::untaggedMatrix(height);
        RgbaToYuv420::Planes p;
        p.data[0] = reinterpret_cast<std::uint8_t *>(f->yPlane.data());
        p.data[1] = reinterpret_cast<std::uint8_t *>(f->uPlane.data());
        p.data[2] = reinterpret_cast<std::uint8_t *>(f->vPlane.data());
        p.linesize[0] = width;
        p.linesize[1] = p.linesize[2] = width / 2;
        RgbaToYuv420::convert(rgba.data(), width * 4, width, height, p, f->yuvMatrix);
        const double c = std::cos(degrees * M_PI / 180.0), s = std::sin(degrees * M_PI / 180.0);
        for (qsizetype i = 0; i < f->uPlane.size(); ++i) {
            // char may be signed, so a stored 200 would read as -56; the cast to an unsigned byte
            // comes first and gives 200 - 128 = 72. Both values are read before either is
            // overwritten.
            const double u = std::uint8_t(f->uPlane[i]) - 128.0, v = std::uint8_t(f->vPlane[i]) - 128.0;
            // Results beyond a byte are clamped, not wrapped. With u = 100, v = 0 and 100 degrees
            // the pair becomes -17.4 and 98.5, stored as 111 and 226.
            f->uPlane[i] = char(cv::saturate_cast<std::uint8_t>(128.0 + u * c - v * s));
            f->vPlane[i] = char(cv::saturate_cast<std::uint8_t>(128.0 + u * s + v * c));
        }
        return VideoFramePtr(f);
    };
    using Parts = std::vector<std::pair<SharedVideoFrame, float>>;
    const auto ordinary = std::make_shared<Parts>(Parts{{pictureOf(0.0), 0.4f}, {pictureOf(0.0), 0.6f}});
    const auto saturated = std::make_shared<Parts>(Parts{{pictureOf(100.0), 0.4f}, {pictureOf(200.0), 0.6f}});
    auto yuv = std::make_shared<std::vector<std::uint8_t>>(size_t(width) * height * 3 / 2);
    // The planes follow each other in one buffer: U starts at 2073600 and V at 2073600 + 518400 =
    // 2592000. [=] copies the array of pointers, and the cases also hold `yuv`, which keeps the
    // memory they point into.
    std::uint8_t *const out[3] = {yuv->data(), yuv->data() + width * height, yuv->data() + width * height * 5 / 4};
    const int strides[3] = {width, width / 2, width / 2};
    const QString group = QStringLiteral("mix a crossfade's two 1080p pictures in their planes");
    for (const auto &[name, parts] : {std::pair{QStringLiteral("PlainLayers::mixPlanes, colours within RGB"), ordinary},
                                      std::pair{QStringLiteral("PlainLayers::mixPlanes, saturated"), saturated}}) {
        // `parts` is a structured binding, which [=] cannot capture before C++20, hence the
        // explicit copy of the shared pointer.
        runner.add(group, name, 40, [=, parts = parts](long n) {
            for (long i = 0; i < n; ++i)
                PlainLayers::mixPlanes(*parts, out, strides);
            return double((*yuv)[12345]);
        });
    }
    runner.add(group, QStringLiteral("peer: cv::addWeighted, unclipped, saturated"), 40, [=](long n) {
        for (long i = 0; i < n; ++i)
            for (int p = 0; p < 3; ++p) {
                const auto plane = [p](const VideoFrame &f) {
                    const QByteArray &bytes = p == 0 ? f.yPlane : p == 1 ? f.uPlane : f.vPlane;
                    return cv::Mat(p ? height / 2 : height, p ? width / 2 : width, CV_8UC1,
                                   const_cast<char *>(bytes.constData()));
                };
                // Size and type already match, so addWeighted writes into the output plane and
                // does not allocate a result of its own.
                cv::Mat target(p ? height / 2 : height, p ? width / 2 : width, CV_8UC1, out[p]);
                cv::addWeighted(plane(*(*saturated)[0].first), 0.4, plane(*(*saturated)[1].first), 0.6, 0.0, target);
            }
        return double((*yuv)[12345]);
    });
    // Moves the gradient away, leaving `rgba` empty. pictureOf reads it by reference, so its calls
    // have to come before this line.
    auto frame = std::make_shared<std::vector<std::uint8_t>>(std::move(rgba));
    runner.add(group, QStringLiteral("peer: RgbaToYuv420 of the RGBA frame (the RGBA road's conversion)"), 40,
               [=](long n) {
                   RgbaToYuv420::Planes p;
                   for (int i = 0; i < 3; ++i) {
                       p.data[i] = out[i];
                       p.linesize[i] = strides[i];
                   }
                   for (long i = 0; i < n; ++i)
                       RgbaToYuv420::convert(frame->data(), width * 4, width, height, p, YuvMatrix::Bt709);
                   return double((*yuv)[12345]);
               });
}

// The encoder's picture conversion beside FFmpeg's scaler doing the same.
void addConversionCases(BenchRunner &runner)
{
    constexpr int width = 1920, height = 1080;
    auto rgba = std::make_shared<std::vector<std::uint8_t>>(size_t(width) * height * 4);
    // A cheap scatter of byte values, the same in each run: bytes 0, 1 and 2 come out as 0, 158
    // and 60. The alpha bytes vary with the rest.
    for (size_t i = 0; i < rgba->size(); ++i)
        (*rgba)[i] = std::uint8_t((i * 2654435761u) >> 24);
    auto yuv = std::make_shared<std::vector<std::uint8_t>>(size_t(width) * height * 3 / 2);
    // Holds `yuv` by copy and returns fresh views into it: luma, then U a full picture on, then V
    // a quarter of a picture after that. The cases of this group overwrite the same buffer.
    auto planes = [yuv] {
        RgbaToYuv420::Planes p;
        p.data[0] = yuv->data();
        p.data[1] = p.data[0] + width * height;
        p.data[2] = p.data[1] + width * height / 4;
        p.linesize[0] = width;
        p.linesize[1] = p.linesize[2] = width / 2;
        return p;
    };
    const QString group = QStringLiteral("RGBA to YUV 4:2:0, 1080p");
    runner.add(group, QStringLiteral("RgbaToYuv420 (one thread)"), 40, [=](long n) {
        const RgbaToYuv420::Planes p = planes();
        for (long i = 0; i < n; ++i)
            RgbaToYuv420::convert(rgba->data(), width * 4, width, height, p);
        return double((*yuv)[12345]);
    });
    runner.add(group, QStringLiteral("RgbaToYuv420, BT.709 (one thread)"), 40, [=](long n) {
        const RgbaToYuv420::Planes p = planes();
        for (long i = 0; i < n; ++i)
            RgbaToYuv420::convert(rgba->data(), width * 4, width, height, p, YuvMatrix::Bt709);
        return double((*yuv)[12345]);
    });
    for (int threads : {1, 0}) {
        // Made once outside the timed function, so setting up the scaler is not in its time.
        auto scaler = std::make_shared<ff::Sws>(
            ff::makeScaler(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, threads));
        runner.add(group,
                   threads ? QStringLiteral("peer: FFmpeg scaler, one thread")
                           : QStringLiteral("peer: FFmpeg scaler, a thread per core"),
                   40, [=](long n) {
                       const RgbaToYuv420::Planes p = planes();
                       ff::Picture source, target;
                       source.data[0] = rgba->data();
                       source.linesize[0] = width * 4;
                       source.width = target.width = width;
                       source.height = target.height = height;
                       source.format = AV_PIX_FMT_RGBA;
                       target.format = AV_PIX_FMT_YUV420P;
                       for (int i = 0; i < 3; ++i) {
                           target.data[i] = p.data[i];
                           target.linesize[i] = p.linesize[i];
                       }
                       for (long i = 0; i < n; ++i)
                           ff::scalePicture(scaler->get(), source, target);
                       return double((*yuv)[12345]);
                   });
    }
}

} // namespace

namespace {

// The three 1080p30 H.264 sources with sound the export cases read, made in
// `dir`; empty when ffmpeg fails.
QStringList makeSources(const QTemporaryDir &dir)
{
    QStringList sources;
    const char *patterns[3] = {"testsrc2", "testsrc", "smptehdbars"};
    for (int i = 0; i < 3; ++i) {
        const QString path = dir.filePath(QStringLiteral("source%1.mp4").arg(i));
        // The first file is 10 s because the one-clip and 90 % cases use its whole length; the
        // others need 7 s at most.
        const double length = i == 0 ? 10.0 : 7.0;
        QString error;
        if (!runFfmpeg({"-f", "lavfi", "-i", QStringLiteral("%1=s=1920x1080:r=30:d=%2").arg(patterns[i]).arg(length),
                        "-f", "lavfi", "-i", QStringLiteral("sine=f=%1:r=48000:d=%2").arg(300 + 200 * i).arg(length),
                        "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt", "yuv420p", "-c:a", "aac",
                        "-ac", "2", "-shortest", path},
                       error)) {
            // One failure gives an empty list, so the callers get three files or none and can
            // index without checking.
            std::fprintf(stderr, "export benchmarks skipped: %s\n", qPrintable(error));
            return {};
        }
        sources << path;
    }
    return sources;
}

// A 10-minute timeline of 6 s clips taking turns over the three sources,
// each crossfading into the next for 1 s, exported once on the GPU path:
// the process's peak resident memory shows what a long export holds.
void addLongTimelineCase(BenchRunner &runner, const std::shared_ptr<QTemporaryDir> &dir, const QStringList &sources)
{
    auto model = std::make_shared<TimelineModel>();
    int media[3];
    for (int i = 0; i < 3; ++i)
        media[i] = addMedium(*model, sources[i], i == 0 ? 10.0 : 7.0);
    constexpr int clips = 120;
    // Clip k starts at 5k s and lasts 6 s, overlapping the next by 1 s; the last ends at 119 x 5 +
    // 6 = 601 s. The source range 0.5 to 6.5 s fits the 7 s files, and the outer ends get no fade.
    for (int k = 0; k < clips; ++k)
        addClipPair(*model, media[k % 3], k * 5.0, 6.0, 0.5, k > 0 ? 1 : 0, k + 1 < clips ? 1 : 0);
    auto run = std::make_shared<Run>();
    const QString group = QStringLiteral("export 10 min, 120 crossfading clips");
    runner.addSelfTimed(group, QStringLiteral("Exporter, GPU compositing"), [=](long) {
        return exportOnce(*model, dir->filePath(QStringLiteral("long.mp4")), false, *run);
    }, 1);
    runner.note([=]() -> QString {
        // On Linux ru_maxrss is in kilobytes, hence the division by 1024. It is the peak over the
        // process's life, so cases run earlier count too.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return QStringLiteral("long export: %1 fps, peak resident memory of the process %2 MB\n")
                   .arg(double(run->stages.frames) / (run->wallNs / 1e9), 0, 'f', 1)
                   .arg(double(usage.ru_maxrss) / 1024.0, 0, 'f', 0)
               + split(QStringLiteral("GPU path"), *run) + waits(QStringLiteral("GPU path"), *run)
               + problems({run.get()});
    });
}

} // namespace

// Adds the cases named in `parts`, or with an empty list all but the long one, which has to be
// asked for by name. The in-memory cases come first and need no files.
void addExportBench(BenchRunner &runner, const QStringList &parts)
{
    const auto wants = [&parts](const char *part) { return parts.isEmpty() || parts.contains(QLatin1String(part)); };
    if (wants("conversion"))
        addConversionCases(runner);
    if (wants("compose"))
        addSoftwareGridCases(runner);
    if (wants("mix"))
        addCrossfadeMixCases(runner);
    // Leaves before the sources are made when no case would read them, since encoding them takes
    // time even before anything is measured.
    if (!wants("clip") && !wants("timeline") && !wants("grid") && !wants("scaled")
        && !parts.contains(QLatin1String("long")))
        return;
    // The cases hold copies of this pointer, so the directory is removed only once the last of
    // them is gone.
    auto dir = std::make_shared<QTemporaryDir>();
    const QStringList sources = makeSources(*dir);
    if (sources.isEmpty())
        return;
    if (wants("clip"))
        addSingleClipCases(runner, dir, sources[0]);
    if (wants("timeline"))
        addTimelineCases(runner, dir, sources);
    if (wants("grid"))
        addGridCases(runner, dir, sources);
    if (wants("scaled"))
        addScaledCases(runner, dir, sources[0]);
    if (parts.contains(QLatin1String("long")))
        addLongTimelineCase(runner, dir, sources);
}
