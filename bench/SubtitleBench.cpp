/*
 * Makes a 30 s sound file and a tiny model in a temporary folder, then registers two self-timed
 * cases and a closing note. One case goes from the sound file to subtitles through
 * SubtitleGenerator; the other runs whisper alone on samples extracted once, beforehand. Both
 * leave their lowest time in shared records, which the note turns into real-time factors, so the
 * note has to run after the cases. The lambdas share ownership of the folder and the records,
 * which therefore outlive the registering call.
 */
#include "bench/SubtitleBench.h"

#include "bench/BenchMedia.h"
#include "bench/BenchRunner.h"
#include "tests/support/TinyWhisperModel.h"
#include "workers/SubtitleGenerator.h"

#include <whisper.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr double seconds = 30.0;

struct Best
{
    // Starts far above a real time, so the first run replaces it.
    double wallNs = 1e300;
    QString problem;
    // Returns the run's own time unchanged, so the runner still sees each run while the minimum
    // stays here for the note.
    double keep(double ns)
    {
        wallNs = std::min(wallNs, ns);
        return ns;
    }
};

void quiet(ggml_log_level, const char *, void *) {}

// The peer: the recogniser alone, loading the model and running
// whisper_full with the parameters SubtitleGenerator uses.
bool whisperAlone(const QString &modelPath, const std::vector<float> &samples)
{
    // The log callback is global to the library, so it stays set after this call.
    whisper_log_set(quiet, nullptr);
    whisper_context *context = whisper_init_from_file_with_params(QFile::encodeName(modelPath).constData(),
                                                                  whisper_context_default_params());
    if (!context)
        return false;
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    // Between 1 and 4 threads: hardware_concurrency() may answer 0, which becomes 1, and 16
    // becomes 4.
    params.n_threads = int(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
    params.print_special = params.print_progress = params.print_realtime = params.print_timestamps = false;
    // Whisper splits segments by max_len only when token timestamps are on; the 30 below equals
    // the one given to SubtitleGenerator::transcribe.
    params.token_timestamps = true;
    params.max_len = 30;
    params.language = "en";
    const bool ok = whisper_full(context, params, samples.data(), int(samples.size())) == 0;
    whisper_free(context);
    return ok;
}

} // namespace

void addSubtitleBench(BenchRunner &runner)
{
    const auto directory = std::make_shared<QTemporaryDir>();
    const QString source = directory->filePath(QStringLiteral("speech-30s.wav"));
    const QString modelPath = directory->filePath(QStringLiteral("tiny-model.bin"));
    QString error;
    // The bar separates the two channels, about 140 Hz and 150 Hz; the squared sine makes the
    // loudness swell three times a second.
    if (!BenchMedia::runFfmpeg({"-f", "lavfi", "-i",
                                QStringLiteral("aevalsrc='0.6*sin(2*PI*(140+40*sin(2*PI*2*t))*t)*pow(sin(PI*3*t)\\,2)"
                                               "|0.6*sin(2*PI*(150+40*sin(2*PI*2*t))*t)*pow(sin(PI*3*t)\\,2)'"
                                               ":s=44100:d=%1")
                                    .arg(seconds),
                                "-c:a", "pcm_s16le", source},
                               error)
        || !TinyWhisperModel::write(modelPath)) {
        std::fprintf(stderr, "subtitle benchmarks skipped: %s\n", qPrintable(error));
        return;
    }
    const auto never = [] { return false; };
    // Extracted here, outside both timers, so the peer pays nothing for it.
    const auto samples =
        std::make_shared<const std::vector<float>>(SubtitleGenerator::extractAudio(source, 0.0, seconds, never));
    auto ours = std::make_shared<Best>();
    auto peer = std::make_shared<Best>();

    const QString group = QStringLiteral("transcribe %1 s of 44.1 kHz stereo, tiny model").arg(seconds);
    runner.addSelfTimed(group, QStringLiteral("SubtitleGenerator: extract, resample, transcribe"),
                        [=, keep = directory](long) {
                            QElapsedTimer timer;
                            timer.start();
                            QList<SubtitleSegment> segments;
                            const std::vector<float> audio = SubtitleGenerator::extractAudio(source, 0.0, seconds, never);
                            // A failed run still returns its time; the note shows the problem.
                            if (!SubtitleGenerator::transcribe(audio, modelPath, 30, never, segments))
                                ours->problem = QStringLiteral("SubtitleGenerator failed");
                            return ours->keep(double(timer.nsecsElapsed()));
                        });
    runner.addSelfTimed(group, QStringLiteral("peer: whisper_full on the same 16 kHz samples"),
                        [=, keep = directory](long) {
                            QElapsedTimer timer;
                            timer.start();
                            // The model is loaded inside the timed span.
                            if (!whisperAlone(modelPath, *samples))
                                peer->problem = QStringLiteral("whisper_full failed");
                            return peer->keep(double(timer.nsecsElapsed()));
                        });
    runner.note([=] {
        // Processing time over sound length: 1.5e9 ns for 30 s gives 0.05, and lower is faster.
        QString line = QStringLiteral("subtitles: real-time factor ours %1, whisper_full alone %2 (%3 samples)")
                           .arg(ours->wallNs / 1e9 / seconds, 0, 'f', 4)
                           .arg(peer->wallNs / 1e9 / seconds, 0, 'f', 4)
                           .arg(samples->size());
        for (const Best *b : {ours.get(), peer.get()})
            if (!b->problem.isEmpty())
                line += QStringLiteral("\n  problem: ") + b->problem;
        return line;
    });
}
