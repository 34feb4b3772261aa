/*
 * Measures the processor time AudioMixer needs for ten seconds of sound from 1, 8 and 32 clips,
 * beside ClipAudioReader reading the same clips without mixing. All clips come from one generated
 * AAC file, and nothing is registered if it can't be made. The mixing runs keep their lowest time
 * in a shared value, from which the note works out the real-time factor.
 */
#include "bench/MixerBench.h"

#include "bench/BenchMedia.h"
#include "bench/BenchRunner.h"
#include "engine/sound/AudioMixer.h"
#include "engine/sound/ClipAudioReader.h"
#include "model/TimelineModel.h"

#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int mixSeconds = 10;

// `clips` AAC clips on as many tracks (two per track past 16), each with
// fades and, where two share a track, a 0.5 s crossfade.
std::shared_ptr<TimelineModel> project(const QString &file, int clips)
{
    auto model = std::make_shared<TimelineModel>();
    model->audioTracks.resize(32);
    model->media[1] = MediaItem();
    model->media[1].id = 1;
    model->media[1].path = file;
    std::vector<Clip> list;
    for (int i = 0; i < clips; ++i) {
        Clip c;
        c.id = i + 1;
        c.mediaId = 1;
        c.trackType = 1;
        c.trackIndex = i % 16;
        const bool second = i >= 16;
        // Clips 17 to 32 take a second place on tracks 0 to 15. The first clip there ends at 6.0 s
        // and the second starts at 5.5 s, which makes the 0.5 s overlap.
        c.start = second ? 5.5 : 0.0;
        c.duration = second ? 6.0 : 6.0;
        // Each clip starts one second further into the file. The 32nd runs from 32 s to 38 s, well
        // inside the 60 s.
        c.sourceIn = 1.0 + i;
        c.fadeIn = 0.3;
        c.fadeOut = 0.3;
        c.opacity = AnimatableProperty(0.5);
        list.push_back(c);
    }
    model->addClips(list);
    return model;
}

} // namespace

void addMixerBench(BenchRunner &runner)
{
    auto dir = std::make_shared<QTemporaryDir>();
    const QString file = dir->filePath("mix.m4a");
    QString error;
    if (!BenchMedia::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("sine=f=330:r=48000:d=60"), QStringLiteral("-ac"), QStringLiteral("2"),
                                QStringLiteral("-c:a"), QStringLiteral("aac"), file},
                               error)) {
        std::fprintf(stderr, "mixer bench skipped: %s\n", qPrintable(error));
        return;
    }

    for (int clips : {1, 8, 32}) {
        const QString group = QStringLiteral("mix %1 s, %2 AAC clips").arg(mixSeconds).arg(clips);
        auto model = project(file, clips);
        // Larger than any real time, so the first run replaces it.
        auto cpu = std::make_shared<double>(1e300);
        runner.addSelfTimed(group, "AudioMixer::mixBlock", [dir, model, cpu](long) {
            AudioMixer mixer; // fresh readers each round
            mixer.updateTimeline(model.get());
            std::vector<float> mix(AudioMixer::blockFrames * 2);
            // Counts this thread's processor time only; setting up the mixer is left out, and so
            // is time spent waiting.
            const double start = BenchMedia::cpuNs(CLOCK_THREAD_CPUTIME_ID);
            for (std::int64_t p = 0; p < std::int64_t(mixSeconds) * 48000; p += AudioMixer::blockFrames) {
                // Cleared for each block, so that no samples of the block before are left in it.
                std::fill(mix.begin(), mix.end(), 0.0f);
                mixer.mixBlock(p, mix.data(), AudioMixer::blockFrames);
            }
            const double spent = BenchMedia::cpuNs(CLOCK_THREAD_CPUTIME_ID) - start;
            *cpu = std::min(*cpu, spent);
            return spent;
        });
        // The peer: only reading the same clips' samples, no mixing.
        runner.addSelfTimed(group, "peer: ClipAudioReader reads alone", [dir, model, clips](long) {
            std::vector<std::unique_ptr<ClipAudioReader>> readers;
            for (int i = 0; i < clips; ++i) {
                readers.push_back(std::make_unique<ClipAudioReader>());
                readers.back()->open(model->media.at(1).path);
            }
            const double start = BenchMedia::cpuNs(CLOCK_THREAD_CPUTIME_ID);
            // Reads the 6 s of each clip from the clip's own source position, block by block
            // across the clips. Opening the files came before the clock.
            for (std::int64_t p = 0; p < std::int64_t(6) * 48000; p += AudioMixer::blockFrames)
                for (int i = 0; i < clips; ++i)
                    readers[size_t(i)]->readSamples(p + secondsToSamples(1.0 + i), AudioMixer::blockFrames);
            return BenchMedia::cpuNs(CLOCK_THREAD_CPUTIME_ID) - start;
        });
        runner.note([group, cpu, clips] {
            // 50 ms spent on 8 clips gives 10 / 0.05 = 200x real time and 50 / 10 / 8 = 0.625 ms
            // per clip and second.
            const double seconds = *cpu / 1e9;
            return QStringLiteral("%1: %2x real time on one core, %3 ms CPU per clip per second of output")
                .arg(group)
                .arg(mixSeconds / seconds, 0, 'f', 0)
                .arg(seconds * 1000.0 / mixSeconds / clips, 0, 'f', 3);
        });
    }
}
