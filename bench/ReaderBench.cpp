/*
 * Times the program's readers against plain counterparts: audio decoding beside a bare FFmpeg
 * loop, video frames beside the ffmpeg tool, and parallel file reads beside pread. For each part,
 * an add function writes input files to a shared temporary directory and registers lambdas that
 * return their own time in nanoseconds. The audio and video passes also gather figures in a result
 * object shared with a note, which turns them into report text and so is only useful once the
 * rounds have run. A pass that fails returns a huge time and leaves a problem text for the note.
 */
#include "bench/ReaderBench.h"

#include "bench/BenchMedia.h"
#include "bench/BenchRunner.h"
#include "engine/sound/ClipAudioReader.h"
#include "engine/decoding/ClipFrameSource.h"
#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/files/FfmpegInterrupt.h"
#include "engine/files/InputFile.h"
#include "tests/support/DecodeEach.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using BenchMedia::childrenCpuNs;
using BenchMedia::cpuNs;
using BenchMedia::runFfmpeg;

constexpr double audioSeconds = 600.0;
constexpr int blockFrames = 4096;
// Taken from the reader itself, so that the bare loop converts to the same format and both sides
// do comparable work.
constexpr int outRate = ClipAudioReader::sampleRate;
constexpr int outChannels = ClipAudioReader::channels;
constexpr float silenceLevel = 1e-6f; // a block whose samples all stay below this is silent

// Each row shows the median of its rounds.
constexpr int rounds = 5;
constexpr BenchRunner::Round median = BenchRunner::Round::Median;

// A double, so that videoFrames / videoFps and k / videoFps are floating-point divisions: frame 45
// lies at 1.5 s, not at 1 s.
constexpr double videoFps = 30.0;
constexpr int videoFrames = 300; // 10 s at 30 fps
constexpr int videoWidth = 1920;
constexpr int videoHeight = 1080;

// A 10-minute 440 Hz sine, 48 kHz stereo AAC at 128 kbit/s.
bool makeAudio(const QString &path, QString &error)
{
    // The sine source is mono, and "-ac 2" spreads it over two channels.
    return runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("sine=f=440:r=48000:d=%1").arg(audioSeconds), QStringLiteral("-ac"),
                      QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                      QStringLiteral("128k"), path},
                     error);
}

// A 1920x1080, 30 fps, 10 s H.264 clip with a keyframe every 60 frames.
bool makeVideo(const QString &path, QString &error)
{
    // The largest and smallest keyframe distances are equal and scene-cut detection is off, so
    // keyframes fall at exactly 0, 60, 120, 180 and 240. The source's duration is derived as 300 /
    // 30 = 10 s.
    return runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc2=s=%1x%2:r=%3:d=%4")
                          .arg(videoWidth)
                          .arg(videoHeight)
                          .arg(videoFps)
                          .arg(videoFrames / videoFps),
                      QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                      QStringLiteral("veryfast"), QStringLiteral("-g"), QStringLiteral("60"),
                      QStringLiteral("-keyint_min"), QStringLiteral("60"), QStringLiteral("-sc_threshold"),
                      QStringLiteral("0"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path},
                     error);
}

// The length of the file's audio in output samples, from the container.
std::int64_t audioLength(const QString &path)
{
    const ff::FormatContext format = ff::openInput(path);
    // Zero stands for both a file that cannot be opened and one without a duration; addAudioCases
    // then registers nothing.
    if (!format || format->duration == AV_NOPTS_VALUE)
        return 0;
    // The container's duration is in microseconds. At 48 kHz, 600 s become 600,000,000 * 48,000 /
    // 1,000,000 = 28,800,000 frames; av_rescale keeps the intermediate product from overflowing.
    return av_rescale(format->duration, outRate, AV_TIME_BASE);
}

// What an audio case saw: its best round of wall and of thread CPU time, every
// round's wall time, and what its first round delivered. Only the first round
// looks at the samples, so the best round times the reading alone.
struct AudioResult
{
    // Larger than any real time, so the first finished round replaces it. Failing passes return
    // the same value to the runner without calling keepTimes, and so stay out of these figures.
    double bestWallNs = 1e300;
    double bestCpuNs = 1e300;
    std::vector<double> wallNs; // every round's
    std::int64_t frames = 0;      // stereo frames delivered
    double energy = 0.0;          // sum of squares of every sample delivered
    // Stays at -1 until a checking round of readerPass has finished. barePass never sets it, since
    // it has no fixed blocks to judge.
    int silentBlocks = -1;        // ours only
    int firstSilentBlock = -1;    // ours only
    bool checked = false;         // the first round checks the samples, the later ones only read
    QString problem;
};

// The two minima are kept independently, so the best wall time and the best CPU time may come from
// different rounds.
void keepTimes(AudioResult &result, double wallNs, double cpuNs)
{
    result.bestWallNs = std::min(result.bestWallNs, wallNs);
    result.bestCpuNs = std::min(result.bestCpuNs, cpuNs);
    result.wallNs.push_back(wallNs);
}

// The median of the rounds' wall times (the rows show the same).
double medianWall(AudioResult result)
{
    // The result is taken by value because sorting reorders the list, and the shared one keeps its
    // rounds in the order they ran. Five rounds give index 2, the middle one; an even number would
    // give the upper of the two middle values.
    if (result.wallNs.empty())
        return 0.0;
    std::sort(result.wallNs.begin(), result.wallNs.end());
    return result.wallNs[result.wallNs.size() / 2];
}

// Opens, then reads 4096-frame blocks from 0 to the end of the file.
double readerPass(const QString &path, std::int64_t length, AudioResult &result)
{
    // This clock counts the calling thread only. Work done for the reader on another thread shows
    // in the wall time but not here. Both clocks start before open(), so opening the file is part
    // of the figure.
    const double cpuStart = cpuNs(CLOCK_THREAD_CPUTIME_ID);
    QElapsedTimer timer;
    timer.start();
    ClipAudioReader reader;
    if (!reader.open(path)) {
        result.problem = QStringLiteral("ClipAudioReader could not open the file");
        return 1e300;
    }
    // Only a round that reaches the end sets `checked`, so if the first one fails, the next takes
    // over the check.
    const bool check = !result.checked;
    int silent = 0;
    int firstSilent = -1;
    double energy = 0.0;
    std::int64_t frames = 0;
    // Steps in whole blocks, the last of which may reach past the end. A length of 28,800,000
    // frames takes 7032 blocks, and the last one starts at 28,798,976 with 1024 frames left.
    for (std::int64_t position = 0, block = 0; position < length; position += blockFrames, ++block) {
        const std::vector<float> samples = reader.readSamples(position, blockFrames);
        if (!check)
            continue;
        // Leaves out what lies past the end, so padding there cannot count as silence or as
        // delivered frames. With 1024 frames left this is 2048 samples. The loop below indexes
        // without a check and relies on the returned vector holding at least that many.
        const auto inRange = size_t(std::min<std::int64_t>(blockFrames, length - position)) * outChannels;
        float peak = 0.0f;
        for (size_t i = 0; i < inRange; ++i) {
            peak = std::max(peak, std::abs(samples[i]));
            energy += double(samples[i]) * samples[i];
        }
        // A block of 4096 frames spans about 37 periods of the 440 Hz tone, so a peak this low
        // cannot come from the wave passing through zero; it means that no tone arrived for the
        // block.
        if (peak < silenceLevel) {
            ++silent;
            if (firstSilent < 0)
                firstSilent = int(block);
        }
        // Counts the frames asked for within the file's length, not a number reported by the
        // reader, hence the note's wording "asked for".
        frames += std::int64_t(inRange / outChannels);
    }
    const double wall = double(timer.nsecsElapsed());
    // The checking round is recorded too, with the cost of its sums in it. As one value among five
    // it has little effect on the median, and the later rounds set the minima.
    keepTimes(result, wall, cpuNs(CLOCK_THREAD_CPUTIME_ID) - cpuStart);
    if (check) {
        result.frames = frames;
        result.energy = energy;
        result.silentBlocks = silent;
        result.firstSilentBlock = firstSilent;
        result.checked = true;
    }
    return wall;
}

// The same file read with libavformat's own file access and decoded with
// libavcodec and libswresample alone into 48 kHz stereo float, drained at the
// end.
double barePass(const QString &path, AudioResult &result)
{
    const double cpuStart = cpuNs(CLOCK_THREAD_CPUTIME_ID);
    QElapsedTimer timer;
    timer.start();
    // libavformat's own file protocol: no file access of the program's.
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        raw = nullptr;
    // The handle takes ownership from here on, so each early return below closes the file. If
    // opening failed it is empty, the stream search is skipped and the pass ends with "no audio
    // stream".
    const ff::FormatContext format(raw);
    if (format && avformat_find_stream_info(format.get(), nullptr) < 0) {
        result.problem = QStringLiteral("libavformat could not read the file");
        return 1e300;
    }
    const int streamIndex = format ? av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
    if (streamIndex < 0) {
        result.problem = QStringLiteral("libavformat found no audio stream");
        return 1e300;
    }
    const AVStream *stream = format->streams[streamIndex];
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    // A missing decoder gives an empty context, so one test below covers both the unknown codec
    // and the failed allocation.
    ff::CodecContext codecContext(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!codecContext || avcodec_parameters_to_context(codecContext.get(), stream->codecpar) < 0) {
        result.problem = QStringLiteral("libavcodec could not open the audio");
        return 1e300;
    }
    // The codec parameters do not carry the time base, so the decoder has to be told the unit of
    // the packet timestamps separately, before it is opened.
    codecContext->pkt_timebase = stream->time_base;
    if (avcodec_open2(codecContext.get(), codec, nullptr) < 0) {
        result.problem = QStringLiteral("libavcodec could not open the audio");
        return 1e300;
    }

    const ff::Swr resampler = ff::makeFloatResampler(codecContext.get(), outChannels, outRate);
    SwrContext *swr = resampler.get();
    if (!swr) {
        result.problem = QStringLiteral("libswresample could not be set up");
        return 1e300;
    }

    const bool check = !result.checked;
    std::vector<float> out;
    double energy = 0.0;
    std::int64_t frames = 0;
    // Converts one decoded frame and returns the number of frames written. Called with null input
    // and zero frames, it makes the resampler give up what it still holds.
    auto take = [&](const uint8_t **input, int inputFrames, int inRate) {
        // An upper bound for the output: the frames still held in the resampler plus the new ones,
        // scaled to the output rate and rounded up. With 16 held and 1024 new at 44.1 kHz, 1040 *
        // 48000 / 44100 gives 1132.
        const int capacity = int(av_rescale_rnd(swr_get_delay(swr, inRate) + inputFrames, outRate, inRate,
                                                AV_ROUND_UP));
        if (capacity <= 0)
            return 0;
        // The buffer only grows, so after the first few frames the loop hardly allocates. The
        // pointer below must be taken after this, because a resize can move the data.
        if (out.size() < size_t(capacity) * outChannels)
            out.resize(size_t(capacity) * outChannels);
        uint8_t *dst = reinterpret_cast<uint8_t *>(out.data());
        // One destination pointer is enough because the output is interleaved. A negative result
        // is an error: the energy loop then runs zero times, `frames` stays as it was and the
        // drain loop ends.
        const int n = swr_convert(swr, &dst, capacity, input, inputFrames);
        if (check)
            for (int i = 0; i < n * outChannels; ++i)
                energy += double(out[size_t(i)]) * out[size_t(i)];
        frames += std::max(n, 0);
        return n;
    };
    FixtureMedia::decodeEach(format.get(), codecContext.get(), streamIndex, [&](AVFrame *frame) {
        // A frame's own rate wins, and the codec's is the fallback for frames that carry none. It
        // only affects the capacity estimate, as the resampler was already set up from the codec
        // context.
        const int inRate = frame->sample_rate > 0 ? frame->sample_rate : codecContext->sample_rate;
        take(const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples, inRate);
    });
    // Without this the samples held back inside the resampler would be missing from the frame
    // count and the energy. It ends on zero as well as on an error.
    while (take(nullptr, 0, codecContext->sample_rate) > 0) {
    }

    const double wall = double(timer.nsecsElapsed());
    keepTimes(result, wall, cpuNs(CLOCK_THREAD_CPUTIME_ID) - cpuStart);
    if (check) {
        result.frames = frames;
        result.energy = energy;
        result.checked = true;
    }
    return wall;
}

// What a picture case saw: its best round, the CPU time of that round (of the
// whole process for ours, of the child for the tool) and what went wrong.
struct VideoResult
{
    double bestWallNs = 1e300;
    double cpuNsOfBest = 0.0;
    int failures = 0; // getFrame calls that returned false
    int repeats = 0;  // pictures equal to the one before, on a sparse grid of pixels
    QString problem;
};

// Unlike keepTimes, this keeps the CPU time that belongs to the fastest round, so the note's wall
// and CPU figures describe the same run. On a tie the earlier round stays.
void keepVideoRound(VideoResult &result, double wallNs, double cpuNs)
{
    if (wallNs < result.bestWallNs) {
        result.bestWallNs = wallNs;
        result.cpuNsOfBest = cpuNs;
    }
}

// Every frame of the file in order, as RGBA at its own size.
double frameSourcePass(const QString &path, VideoResult &result)
{
    // The whole process is measured because libavcodec decodes on threads of its own, which a
    // clock for the calling thread would miss.
    const double cpuStart = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer timer;
    timer.start();
    ClipFrameSource source;
    if (!source.open(path, false, false, videoFrames / videoFps)) {
        result.problem = QStringLiteral("ClipFrameSource could not open the clip");
        return 1e300;
    }
    QByteArray buffer;
    int stride = 0;
    int failures = 0;
    int repeats = 0;
    std::vector<unsigned char> previous, current;
    for (int k = 0; k < videoFrames; ++k) {
        if (!source.getFrame(k / videoFps, buffer, videoWidth, videoHeight, stride)) {
            // A failed call delivers no picture to compare, so `previous` remains the last one
            // that did arrive.
            ++failures;
            continue;
        }
        current.clear();
        // Takes the first byte of every 13th pixel in every 7th row: 155 rows of 148 pixels,
        // 22,940 bytes instead of about 8 million. Rows are found through the stride, since they
        // may be padded. This runs in every round and inside the timed span, so it is kept small.
        for (int y = 0; y < videoHeight; y += 7)
            for (int x = 0; x < videoWidth; x += 13)
                current.push_back(static_cast<unsigned char>(buffer[qsizetype(y) * stride + qsizetype(x) * 4]));
        // For the first picture `previous` is empty, so it can never count as a repeat.
        if (current == previous)
            ++repeats;
        // Swapping hands the old storage back to `current`, which clear() then empties without
        // freeing, so later pictures need no new allocation.
        std::swap(current, previous);
    }
    const double wall = double(timer.nsecsElapsed());
    keepVideoRound(result, wall, cpuNs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart);
    // These are replaced, not added up, so the note shows the last round that got this far.
    result.failures = failures;
    result.repeats = repeats;
    return wall;
}

// Decodes the whole clip in a child process and throws the pictures away. "-threads 1" stands
// before "-i" and so applies to the decoder.
double ffmpegPass(const QString &path, VideoResult &result)
{
    const double childrenStart = childrenCpuNs();
    QElapsedTimer timer;
    timer.start();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-i"), path, QStringLiteral("-f"),
                  QStringLiteral("null"), QStringLiteral("-")});
    // Waits without a limit, as the default would give up after 30 seconds. It also has to come
    // before the second childrenCpuNs() call: the system adds a child's CPU time to its parent's
    // account only once the child has been waited for.
    ffmpeg.waitForFinished(-1);
    const double wall = double(timer.nsecsElapsed());
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        result.problem = QStringLiteral("ffmpeg failed: ") + QString::fromLocal8Bit(ffmpeg.readAllStandardError());
    keepVideoRound(result, wall, childrenCpuNs() - childrenStart);
    return wall;
}

// Registers both audio passes in one group over the same file. If the file cannot be made or has
// no duration, it prints the reason and registers nothing, and the other parts still go ahead.
void addAudioCases(BenchRunner &runner, const std::shared_ptr<QTemporaryDir> &directory)
{
    const QString path = directory->filePath(QStringLiteral("sine-10min.m4a"));
    QString error;
    if (!makeAudio(path, error)) {
        std::fprintf(stderr, "audio reader benchmarks skipped: %s\n", qPrintable(error));
        return;
    }
    const std::int64_t length = audioLength(path);
    if (length <= 0) {
        std::fprintf(stderr, "audio reader benchmarks skipped: the file has no duration\n");
        return;
    }

    const QString group = QStringLiteral("read 10 min AAC to 48k stereo float");
    auto ours = std::make_shared<AudioResult>();
    auto bare = std::make_shared<AudioResult>();
    // The lambda holds `directory` without using it otherwise: QTemporaryDir deletes its files
    // when the last owner goes, and the pass needs them for as long as it can be called.
    runner.addSelfTimed(
        group, QStringLiteral("ClipAudioReader, 10 min AAC"),
        [directory, path, length, ours](long) { return readerPass(path, length, *ours); }, rounds, median);
    runner.addSelfTimed(
        group, QStringLiteral("peer: bare libavcodec + swresample"),
        [directory, path, bare](long) { return barePass(path, *bare); }, rounds, median);
    runner.note([ours, bare, length] {
        // Seconds of audio per second of CPU time: 28,800,000 frames are 600 s, which read in 0.5
        // s of CPU time gives 1200.
        auto rate = [](const AudioResult &r) { return (double(r.frames) / outRate) / (r.bestCpuNs / 1e9); };
        // The energy sums both channels, so the divisor is two samples per frame and has to follow
        // outChannels if that changes.
        auto rms = [](const AudioResult &r) { return r.frames > 0 ? std::sqrt(r.energy / (2.0 * r.frames)) : 0.0; };
        QString line = QStringLiteral("audio read, %1 blocks of %2 frames, thread CPU time of the best round:\n"
                                      "  ClipAudioReader %3 s audio per CPU s (CPU %4 ms, wall %5 ms)\n"
                                      "  bare loop       %6 s audio per CPU s (CPU %7 ms, wall %8 ms)\n"
                                      "  ratio ours/peer %9 (goal >= 0.90)")
                           .arg((length + blockFrames - 1) / blockFrames)
                           .arg(blockFrames)
                           .arg(rate(*ours), 0, 'f', 0)
                           .arg(ours->bestCpuNs / 1e6, 0, 'f', 1)
                           .arg(ours->bestWallNs / 1e6, 0, 'f', 1)
                           .arg(rate(*bare), 0, 'f', 0)
                           .arg(bare->bestCpuNs / 1e6, 0, 'f', 1)
                           .arg(bare->bestWallNs / 1e6, 0, 'f', 1)
                           .arg(rate(*ours) / rate(*bare), 0, 'f', 2);
        // This ratio compares times, so lower is better, while the one above compares rates, where
        // higher is better. That is why one goal is a ceiling and the other a floor.
        line += QStringLiteral("\n  median wall of %1 rounds: ClipAudioReader %2 ms, bare loop %3 ms,"
                               " ratio ours/peer %4 (goal <= 1.05)")
                    .arg(ours->wallNs.size())
                    .arg(medianWall(*ours) / 1e6, 0, 'f', 1)
                    .arg(medianWall(*bare) / 1e6, 0, 'f', 1)
                    .arg(medianWall(*bare) > 0 ? medianWall(*ours) / medianWall(*bare) : 0.0, 0, 'f', 3);
        line += QStringLiteral("\n  silent blocks in ClipAudioReader's read: %1%2")
                    .arg(ours->silentBlocks)
                    .arg(ours->firstSilentBlock >= 0
                             ? QStringLiteral(" (first at block %1)").arg(ours->firstSilentBlock)
                             : QString());
        // Similar frame counts and RMS values show that both sides delivered the same sound,
        // without which their times could not be compared.
        line += QStringLiteral("\n  first round: container length %1 frames, ClipAudioReader asked for %2,"
                               " bare loop decoded %3; RMS ours %4, bare %5")
                    .arg(length)
                    .arg(ours->frames)
                    .arg(bare->frames)
                    .arg(rms(*ours), 0, 'f', 6)
                    .arg(rms(*bare), 0, 'f', 6);
        for (const AudioResult *r : {ours.get(), bare.get()})
            if (!r->problem.isEmpty())
                line += QStringLiteral("\n  problem: ") + r->problem;
        return line;
    });
}

// Follows the pattern of addAudioCases, except that the frame count is the constant the clip was
// made from, so no length has to be read back.
void addVideoCases(BenchRunner &runner, const std::shared_ptr<QTemporaryDir> &directory)
{
    const QString path = directory->filePath(QStringLiteral("testsrc2-1080p30-10s.mp4"));
    QString error;
    if (!makeVideo(path, error)) {
        std::fprintf(stderr, "frame source benchmarks skipped: %s\n", qPrintable(error));
        return;
    }

    const QString group = QStringLiteral("1080p30 H.264 to RGBA, %1 frames").arg(videoFrames);
    auto ours = std::make_shared<VideoResult>();
    auto tool = std::make_shared<VideoResult>();
    runner.addSelfTimed(
        group, QStringLiteral("ClipFrameSource 1920x1080 out"),
        [directory, path, ours](long) { return frameSourcePass(path, *ours); }, rounds, median);
    runner.addSelfTimed(
        group, QStringLiteral("peer: ffmpeg -threads 1 -f null"),
        [directory, path, tool](long) { return ffmpegPass(path, *tool); }, rounds, median);
    runner.note([ours, tool] {
        const double oursFps = videoFrames / (ours->bestWallNs / 1e9);
        const double toolFps = videoFrames / (tool->bestWallNs / 1e9);
        const unsigned cores = std::thread::hardware_concurrency();
        QString line = QStringLiteral("frame source: ClipFrameSource %1 fps, ffmpeg %2 fps, ratio %3 (goal >= 3)")
                           .arg(oursFps, 0, 'f', 1)
                           .arg(toolFps, 0, 'f', 1)
                           .arg(oursFps / toolFps, 0, 'f', 2);
        // The tool's time includes starting a process, which ClipFrameSource does not have to do,
        // so the next line shows the comparison without it. With 1.0 s for the tool, 0.1 s of
        // start-up and 0.3 s for ours, the tool reaches 333 fps and the ratio is 0.9 / 0.3 = 3.
        const double startup = BenchMedia::ffmpegStartup();
        line += QStringLiteral("\n  ffmpeg start-up alone (-version) %1 ms; without it ffmpeg %2 fps, ratio %3")
                    .arg(startup / 1e6, 0, 'f', 1)
                    .arg(videoFrames / ((tool->bestWallNs - startup) / 1e9), 0, 'f', 1)
                    .arg(tool->bestWallNs > startup ? (tool->bestWallNs - startup) / ours->bestWallNs : 0.0, 0, 'f',
                         2);
        line += QStringLiteral("\n  threads: ClipFrameSource lets libavcodec choose (thread_count 0, frame threading,"
                               " %1 cores); ffmpeg decodes with 1 thread and converts no pixels")
                    .arg(cores);
        // Our figure covers all threads of this process and the tool's covers the child, so this
        // compares the work spent, whatever the number of threads.
        line += QStringLiteral("\n  CPU time of the best round: ClipFrameSource (whole process) %1 ms,"
                               " ffmpeg (child) %2 ms; frames per CPU s %3 vs %4")
                    .arg(ours->cpuNsOfBest / 1e6, 0, 'f', 0)
                    .arg(tool->cpuNsOfBest / 1e6, 0, 'f', 0)
                    .arg(ours->cpuNsOfBest > 0 ? videoFrames / (ours->cpuNsOfBest / 1e9) : 0.0, 0, 'f', 1)
                    .arg(tool->cpuNsOfBest > 0 ? videoFrames / (tool->cpuNsOfBest / 1e9) : 0.0, 0, 'f', 1);
        line += QStringLiteral("\n  ClipFrameSource: %1 failed calls, %2 pictures equal to the one before")
                    .arg(ours->failures)
                    .arg(ours->repeats);
        for (const VideoResult *r : {ours.get(), tool.get()})
            if (!r->problem.isEmpty())
                line += QStringLiteral("\n  problem: ") + r->problem;
        return line;
    });
}

// Readers side by side on one file system: more than the file-call pool's
// threads for one device, each reading a file of its own from the page cache.
constexpr int sideBySide = 8;
constexpr int readSize = 32 * 1024;
// The cast comes before the shift, so the arithmetic is 64-bit. This is 33,554,432 bytes, a whole
// multiple of readSize: 1024 reads per file.
constexpr qint64 sideBySideBytes = qint64(32) << 20;

// Every reader's whole file, `read` being one reader's loop; the wall time
// of one read of `readSize`, the slowest reader's.
template<typename Read>
double sideBySidePass(const std::vector<QString> &paths, Read read)
{
    std::vector<std::thread> readers;
    // Sized before any thread starts and never resized, so each reader writes its own element
    // without a lock.
    std::vector<qint64> got(paths.size(), 0);
    QElapsedTimer timer;
    timer.start();
    for (std::size_t i = 0; i < paths.size(); ++i)
        readers.emplace_back([&, i] { got[i] = read(paths[i]); });
    // All readers must be joined before `got` is read, and the clock is stopped only after that,
    // which makes the slowest reader decide the time.
    for (std::thread &reader : readers)
        reader.join();
    const double wall = double(timer.nsecsElapsed());
    // A reader that came up short is reported on stderr, since its time would cover less work than
    // the others'.
    for (qint64 bytes : got)
        if (bytes != sideBySideBytes)
            std::fprintf(stderr, "side by side reads: %lld bytes read of %lld\n", qint64(bytes), sideBySideBytes);
    // Divides by the 1024 reads of one file, not of all eight, because the readers run at the same
    // time: 102.4 ms of wall time make 100 microseconds per read. Starting the threads and opening
    // the files is included.
    return wall / double(sideBySideBytes / readSize);
}

// Writes one 32 MB file per reader, then registers both ways of reading them. The files were
// written just before, which is what normally leaves them in the page cache.
void addSideBySideCases(BenchRunner &runner, const std::shared_ptr<QTemporaryDir> &directory)
{
    std::vector<QString> paths;
    const QByteArray block(1 << 20, 'k');
    for (int i = 0; i < sideBySide; ++i) {
        paths.push_back(directory->filePath(QStringLiteral("side-%1.bin").arg(i)));
        QFile file(paths.back());
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "side by side read benchmarks skipped: cannot write %s\n", qPrintable(paths.back()));
            return;
        }
        // 32 writes of 1 MiB. The QFile closes at the end of each turn of the outer loop, so its
        // buffered data is flushed before a reader opens the file.
        for (qint64 written = 0; written < sideBySideBytes; written += block.size())
            file.write(block);
    }
    const QString group =
        QStringLiteral("%1 readers side by side, 32 MB each from the page cache, per 32 KB read").arg(sideBySide);
    runner.addSelfTimed(group, QStringLiteral("ff::InputFile"), [directory, paths](long) {
        return sideBySidePass(paths, [](const QString &path) {
            // Declared before the file that is given it, so it is destroyed after that file.
            ff::Interrupt interrupt;
            ff::InputFile file(path, interrupt);
            std::vector<std::uint8_t> buffer(readSize);
            qint64 total = 0;
            // Stops at the end of the file or on an error, both of which end in a value that is
            // not positive. A read that stopped early shows up in the byte count checked by
            // sideBySidePass.
            for (int got; (got = file.read(buffer.data(), readSize)) > 0;)
                total += got;
            return total;
        });
    }, rounds, median);
    runner.addSelfTimed(group, QStringLiteral("peer: pread on the reader's thread"), [directory, paths](long) {
        return sideBySidePass(paths, [](const QString &path) {
            // If opening fails, the loop is skipped and the total of 0 is reported by
            // sideBySidePass. Reading at offset `total` carries on correctly after a short read.
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            std::vector<std::uint8_t> buffer(readSize);
            qint64 total = 0;
            for (ssize_t got; fd >= 0 && (got = ::pread(fd, buffer.data(), readSize, off_t(total))) > 0;)
                total += got;
            if (fd >= 0)
                ::close(fd);
            return total;
        });
    }, rounds, median);
}

} // namespace

// Registers the parts named in `parts`, which may be "audio", "video" and "cache"; an empty list
// means all three. A name that matches none of them has no effect.
void addReaderBench(BenchRunner &runner, const QStringList &parts)
{
    // Shared because the registered lambdas may run after this function has returned; the
    // directory is removed when the last of them is gone.
    auto directory = std::make_shared<QTemporaryDir>();
    if (!directory->isValid()) {
        std::fprintf(stderr, "reader benchmarks skipped: no temporary directory\n");
        return;
    }
    const auto wanted = [&parts](const char *part) { return parts.isEmpty() || parts.contains(QLatin1String(part)); };
    if (wanted("audio"))
        addAudioCases(runner, directory);
    if (wanted("video"))
        addVideoCases(runner, directory);
    if (wanted("cache"))
        addSideBySideCases(runner, directory);
}
