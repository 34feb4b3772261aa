/*
 * Makes a ten-minute test file and a small project around it, then registers three timed cases
 * with the runner: silence detection, beat keyframes, and plain decoding of the same file as their
 * peer. File and project are made at once, while the bodies and the closing note run later. They
 * therefore share the model, the workers and two result counters through shared pointers. When the
 * file cannot be made, a message goes to stderr and no case is added.
 */
#include "bench/AudioToolsBench.h"

#include "bench/BenchMedia.h"
#include "bench/BenchRunner.h"
#include "bench/WorkerBench.h"
#include "model/TimelineModel.h"
#include "panels/BeatAnimation.h"
#include "panels/SilenceRemoval.h"
#include "workers/AudioAnalyzer.h"
#include "workers/WaveformGenerator.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUndoCommand>

#include <cstdio>
#include <memory>

namespace {

constexpr double seconds = 600.0;

// The project the tools work on: the file as one audio clip under one
// selected video clip of the same length.
std::shared_ptr<TimelineModel> makeProject(const QString &path)
{
    // Both clips carry the same media id, so the bodies reach the file's media through clips[0]
    // whichever clip that is. The video clip starts as a copy of the audio clip, which gives it
    // the same length.
    auto model = std::make_shared<TimelineModel>();
    const int media = model->addMedia(path, seconds);
    Clip audio;
    audio.id = 1;
    audio.mediaId = media;
    audio.trackType = 1;
    audio.duration = seconds;
    Clip video = audio;
    video.id = 2;
    video.trackType = 0;
    video.selected = true;
    model->addClips({audio, video});
    return model;
}

} // namespace

void addAudioToolsBench(BenchRunner &runner)
{
    // QTemporaryDir deletes its directory when destroyed, and the bodies read the file long after
    // this function has returned.
    auto directory = std::make_shared<QTemporaryDir>();
    const QString path = directory->filePath(QStringLiteral("clicks-silences-10min.m4a"));
    QString error;
    // A tone with a kick every half second, silent for 1.5 s of every 10 s.
    if (!directory->isValid()
        || !BenchMedia::runFfmpeg(
            {"-f", "lavfi", "-i",
             QStringLiteral("aevalsrc='lt(mod(t,10),8.5)*(0.3*sin(2*PI*220*t)"
                            "+0.5*sin(2*PI*60*mod(t,0.5))*exp(-12*mod(t,0.5)))':s=48000:d=%1")
                 .arg(seconds),
             "-ac", "2", "-c:a", "aac", "-b:a", "128k", path},
            error)) {
        std::fprintf(stderr, "audio tools benchmarks skipped: %s\n", qPrintable(error));
        return;
    }
    auto model = makeProject(path);
    auto waveform = std::make_shared<WaveformGenerator>();
    auto analyzer = std::make_shared<AudioAnalyzer>();
    auto found = std::make_shared<size_t>(0);
    auto keys = std::make_shared<int>(0);

    const QString group = QStringLiteral("audio tools, 10 min stereo AAC");
    auto timed = [](const std::function<void()> &body) {
        QElapsedTimer timer;
        timer.start();
        body();
        return double(timer.nsecsElapsed());
    };
    runner.addSelfTimed(group, QStringLiteral("silence detection: waveform + scan"), [=](long) {
        return timed([&] {
            MediaItem &media = *model->mediaById(model->clips[0].mediaId);
            const std::vector<std::uint8_t> peaks = waveform->computePeaks(path);
            // The peaks must be in the media item before the scan, which is handed that item and
            // not the peaks.
            media.waveform = QVector<std::uint8_t>(peaks.begin(), peaks.end());
            *found = detectSilences(media, model->clips[0], SilenceCriteria()).size();
        });
    });
    runner.addSelfTimed(group, QStringLiteral("beat sync: analysis + keyframes"), [=](long) {
        return timed([&] {
            MediaItem &media = *model->mediaById(model->clips[0].mediaId);
            const AnalysisResult r = analyzer->analyzeFile(path);
            media.beatMarkers = QVector<double>(r.beatMarkers.begin(), r.beatMarkers.end());
            media.analysisReady = true;
            const auto command = makeBeatAnimationCommand(model.get(), QStringLiteral("scale"), 1, BeatPulse());
            if (command) {
                // The keys are counted between redo and undo, while they exist on clip 2, the
                // video clip. The undo takes them off again, so the next round starts from an
                // unanimated clip.
                command->redo();
                *keys = int(model->clipById(2)->scaleX.keyframes.size());
                command->undo();
            }
        });
    });
    // The body uses only the path, so [=] alone would not capture the directory. Naming it here
    // keeps the file on disk for as long as the runner holds this case.
    runner.addSelfTimed(group, QStringLiteral("peer: decoding alone"), [=, keep = directory](long) {
        return timed([&] { decodeAudioOnly(path); });
    });
    // The counters are read through their pointers when the note is made, after the rounds have
    // filled them. The 60 is 600 s divided by the 10 s pattern.
    runner.note([=] {
        return QStringLiteral("audio tools: %1 silences found (60 in the file), %2 scale keys written")
            .arg(*found)
            .arg(*keys);
    });
}
