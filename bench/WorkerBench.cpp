/*
 * Generates one video and one audio file in a shared temporary folder and registers timed cases on
 * them, with a note per group that turns the best rounds into rates. A case measures wall and CPU
 * time around one call and hands both to its Timing, which the note reads, so the notes must run
 * after the cases. The CPU clock differs: the whole process for our proxy, child processes for
 * ffmpeg, the calling thread for the audio readers. If a source file cannot be made, its group is
 * left out and the other can still run.
 */
#include "bench/WorkerBench.h"

#include "bench/BenchMedia.h"
#include "bench/BenchRunner.h"
#include "engine/ffmpeg/FfmpegHandles.h"
#include "workers/AudioAnalyzer.h"
#include "workers/ProxyGenerator.h"
#include "workers/WaveformGenerator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using BenchMedia::childrenCpuNs;
using BenchMedia::cpuNs;
using BenchMedia::runFfmpeg;

// Must stay a multiple of 30: the clip is made videoFrames / 30 whole seconds long, so 310 would
// still give 300 frames while the speeds were reckoned from 310.
constexpr int videoFrames = 300; // 10 s at 30 fps
constexpr double audioSeconds = 600.0;

// Best round of a case: wall time, and the CPU time of that round.
struct Timing
{
    double wallNs = 1e300;
    double cpuNs = 0.0;
    QString problem;

    // Chosen by wall time alone; the CPU time goes with it, even when another round used less.
    // Rounds of (100, 300) and (90, 320) ms leave 90 and 320. Returns this round's wall time, not
    // the best.
    double keep(double wall, double cpu)
    {
        if (wall < wallNs) {
            wallNs = wall;
            cpuNs = cpu;
        }
        return wall;
    }
};

// Frames and key frames of the first video stream, from its packets.
std::pair<int, int> countFrames(const QString &path)
{
    const ff::FormatContext format = ff::openInput(path);
    // Searched only when the file opened; otherwise -1, which ends in {0, 0} just as a file
    // without video does.
    const int index = format ? ff::findVideoStream(format.get()) : -1;
    int frames = 0, keys = 0;
    if (index < 0)
        return {0, 0};
    const ff::Packet packet = ff::makePacket();
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) {
            ++frames;
            keys += (packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
        }
        av_packet_unref(packet.get());
    }
    return {frames, keys};
}

void addProxyCases(BenchRunner &runner, const std::shared_ptr<QTemporaryDir> &directory)
{
    const QString source = directory->filePath(QStringLiteral("testsrc2-1080p30.mp4"));
    QString error;
    if (!runFfmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=s=1920x1080:r=30:d=%1").arg(videoFrames / 30),
                    "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt", "yuv420p", source},
                   error)) {
        std::fprintf(stderr, "proxy benchmarks skipped: %s\n", qPrintable(error));
        return;
    }
    const QString ourOutput = directory->filePath(QStringLiteral("ours.mov"));
    const QString toolOutput = directory->filePath(QStringLiteral("tool.mov"));
    auto ours = std::make_shared<Timing>();
    auto tool = std::make_shared<Timing>();
    auto worker = std::make_shared<ProxyGenerator>();

    const QString group = QStringLiteral("proxy of 1080p30 H.264, %1 frames").arg(videoFrames);
    // Every case holds the folder, which lives until the last one has run.
    runner.addSelfTimed(group, QStringLiteral("ProxyGenerator to 1280x720"), [=, keep = directory](long) {
        // Done before the clock starts. If the round then writes no file, the note counts 0 frames
        // and not those of an earlier round.
        QFile::remove(ourOutput);
        // The process clock takes in any threads the encoder starts, which the calling thread's
        // clock would miss.
        const double cpuStart = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
        QElapsedTimer timer;
        timer.start();
        if (!worker->writeProxy(source, ourOutput))
            ours->problem = QStringLiteral("ProxyGenerator made no proxy");
        return ours->keep(double(timer.nsecsElapsed()), cpuNs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart);
    });
    runner.addSelfTimed(group, QStringLiteral("peer: ffmpeg, same encoder settings"), [=, keep = directory](long) {
        const double cpuStart = childrenCpuNs();
        QElapsedTimer timer;
        timer.start();
        QString failure;
        // -g 1 makes every frame a key frame, so the note should list 300 (300) for a full output.
        if (!runFfmpeg({"-i", source, "-an", "-sws_flags", "fast_bilinear", "-vf", "scale=1280:720", "-c:v",
                        "libx264", "-preset", "superfast", "-tune", "fastdecode", "-g", "1", "-keyint_min", "1",
                        "-b:v", "5M", "-pix_fmt", "yuv420p", "-f", "mov", toolOutput},
                       failure))
            tool->problem = QStringLiteral("ffmpeg failed: ") + failure;
        return tool->keep(double(timer.nsecsElapsed()), childrenCpuNs() - cpuStart);
    });
    // 300 frames in a best round of 1.5 s are 200 fps; against 250 fps from ffmpeg the ratio is
    // 0.80. The outputs are counted here, outside the timed rounds.
    runner.note([=, keep = directory] {
        const double oursFps = videoFrames / (ours->wallNs / 1e9);
        const double toolFps = videoFrames / (tool->wallNs / 1e9);
        const auto [ourFrames, ourKeys] = countFrames(ourOutput);
        const auto [toolFrames, toolKeys] = countFrames(toolOutput);
        QString line = QStringLiteral("proxy: ProxyGenerator %1 fps, ffmpeg %2 fps, speed ratio %3 (goal >= 0.90)")
                           .arg(oursFps, 0, 'f', 1)
                           .arg(toolFps, 0, 'f', 1)
                           .arg(oursFps / toolFps, 0, 'f', 2);
        line += QStringLiteral("\n  CPU time of the best round: ours (whole process) %1 ms, ffmpeg (child) %2 ms;"
                               " %3 cores")
                    .arg(ours->cpuNs / 1e6, 0, 'f', 0)
                    .arg(tool->cpuNs / 1e6, 0, 'f', 0)
                    .arg(std::thread::hardware_concurrency());
        line += QStringLiteral("\n  frames (key frames): ours %1 (%2), ffmpeg %3 (%4); sizes %5 kB, %6 kB")
                    .arg(ourFrames)
                    .arg(ourKeys)
                    .arg(toolFrames)
                    .arg(toolKeys)
                    .arg(QFileInfo(ourOutput).size() / 1024)
                    .arg(QFileInfo(toolOutput).size() / 1024);
        for (const Timing *t : {ours.get(), tool.get()})
            if (!t->problem.isEmpty())
                line += QStringLiteral("\n  problem: ") + t->problem;
        return line;
    });
}

} // namespace

double decodeAudioOnly(const QString &path)
{
    const ff::FormatContext format = ff::openInput(path, ff::StreamKind::Audio);
    const int index = format ? ff::findAudioStream(format.get()) : -1;
    const ff::CodecContext codec = index >= 0 ? ff::openDecoder(format->streams[index]) : nullptr;
    // Opening the file, finding the stream and opening the decoder can each fail; a null codec
    // stands for all three, and the result is 0.
    if (!codec)
        return 0.0;
    const ff::Packet packet = ff::makePacket();
    const ff::Frame frame = ff::makeFrame();
    double samples = 0.0;
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(codec.get(), packet.get()) >= 0) {
            // One packet may give several frames or none; taking them until the decoder wants more
            // input makes room for the next packet.
            while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
                // nb_samples counts per channel, so stereo is not doubled: 600 s at 48 kHz come to
                // about 28.8 million.
                samples += frame->nb_samples;
                av_frame_unref(frame.get());
            }
        }
        av_packet_unref(packet.get());
    }
    return samples;
}

namespace {

// The test sound's kick fades as exp(-12 * time), down to about 0.0025 at the end of its half
// second, so the beats stay apart.
void addAudioCases(BenchRunner &runner, const std::shared_ptr<QTemporaryDir> &directory)
{
    const QString path = directory->filePath(QStringLiteral("music-10min.m4a"));
    QString error;
    // A chord with a kick every half second, so that beats and bands have work.
    if (!runFfmpeg({"-f", "lavfi", "-i",
                    QStringLiteral("aevalsrc='0.3*sin(2*PI*220*t)+0.2*sin(2*PI*3300*t)"
                                   "+0.5*sin(2*PI*60*mod(t,0.5))*exp(-12*mod(t,0.5))':s=48000:d=%1")
                        .arg(audioSeconds),
                    "-ac", "2", "-c:a", "aac", "-b:a", "128k", path},
                   error)) {
        std::fprintf(stderr, "audio worker benchmarks skipped: %s\n", qPrintable(error));
        return;
    }
    struct Case
    {
        QString name;
        std::function<double()> body; // returns a checksum
        // Behind a pointer, so copies of a Case share one Timing and a const Case can still record
        // a round; each Case listed below gets its own.
        std::shared_ptr<Timing> timing = std::make_shared<Timing>();
    };
    auto waveform = std::make_shared<WaveformGenerator>();
    auto analyzer = std::make_shared<AudioAnalyzer>();
    auto cases = std::make_shared<std::vector<Case>>(std::vector<Case>{
        {QStringLiteral("WaveformGenerator::computePeaks"), [=] { return double(waveform->computePeaks(path).size()); }},
        {QStringLiteral("AudioAnalyzer::analyzeFile"), [=] { return double(analyzer->analyzeFile(path).eLow.size()); }},
        {QStringLiteral("peer: decoding alone"), [=] { return decodeAudioOnly(path); }},
    });
    auto checksums = std::make_shared<std::vector<double>>(cases->size(), 0.0);
    const QString group = QStringLiteral("10 min stereo AAC");
    for (size_t i = 0; i < cases->size(); ++i) {
        // The index is copied and the vector shared, so the lookup still works after this function
        // returns; the vector must keep its order and size.
        runner.addSelfTimed(group, (*cases)[i].name, [=, keep = directory](long) {
            const Case &c = (*cases)[i];
            // Only the calling thread is counted, so a reader that moved work to other threads
            // would look cheaper than it is.
            const double cpuStart = cpuNs(CLOCK_THREAD_CPUTIME_ID);
            QElapsedTimer timer;
            timer.start();
            (*checksums)[i] = c.body();
            return c.timing->keep(double(timer.nsecsElapsed()), cpuNs(CLOCK_THREAD_CPUTIME_ID) - cpuStart);
        });
    }
    // Higher is better: 1500 ms of CPU for the 600 s file prints 400. The CPU time is that of the
    // round with the shortest wall time. No file is read here, so the folder need not be held.
    runner.note([=] {
        QString line = QStringLiteral("audio workers, seconds of audio per CPU second (thread CPU time, best round):");
        for (size_t i = 0; i < cases->size(); ++i) {
            const Case &c = (*cases)[i];
            line += QStringLiteral("\n  %1 %2 (CPU %3 ms; result size %4)")
                        .arg(c.name, -34)
                        .arg(audioSeconds / (c.timing->cpuNs / 1e9), 0, 'f', 0)
                        .arg(c.timing->cpuNs / 1e6, 0, 'f', 0)
                        .arg((*checksums)[i], 0, 'f', 0);
        }
        return line;
    });
}

} // namespace

// Both groups share the folder, which is removed when the last lambda holding it goes.
void addWorkerBench(BenchRunner &runner)
{
    auto directory = std::make_shared<QTemporaryDir>();
    if (!directory->isValid()) {
        std::fprintf(stderr, "worker benchmarks skipped: no temporary directory\n");
        return;
    }
    addProxyCases(runner, directory);
    addAudioCases(runner, directory);
}
