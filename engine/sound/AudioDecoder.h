#pragma once

// The project's one audio engine and the program's master clock: a mixer
// thread fills a ring of 16-bit stereo at 48 kHz, which the SDL output
// callback (or, without a device, a dummy clock thread consuming at the pace
// of the monotonic clock, however late its passes come) drains. The clock is
// the frames played since the last seek.
//
// Threads: public functions run on the GUI thread. The ring has one writer
// (the mixer) and one reader (the consumer) with atomic indices and no lock;
// a seek's reset of the ring happens while the consumer is locked out. No
// public function waits for a medium: the mixer reads without the lock the
// GUI thread takes, and destruction ends the reads under way. The mixer
// thread opens no medium itself: its readers are opened aside (AudioMixer).

#include "engine/sound/AudioMixer.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class TimelineModel;

struct AudioDebugStats
{
    int underruns = 0;
    // Mixed for the position asked and not yet played: none while a seek
    // waits to empty the ring.
    int bufferedFrames = 0;
    int capacity = 0;
    int mixerLoopsPerSecond = 0;
};

class AudioDecoder
{
public:
    static constexpr int ringFrames = 65536;

    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder &) = delete;
    AudioDecoder &operator=(const AudioDecoder &) = delete;

    void play();
    // Once it returns, nothing more is played: the clock and the peaks stand still.
    void pause();
    void seek(double time);
    double getCurrentTime() const;
    void getPeakLevels(float &left, float &right);
    AudioDebugStats getDebugStats() const;
    bool hasDevice() const { return deviceId != 0; }
    bool isPlaying() const { return transport.load() == 1; }

    void updateTimeline(const TimelineModel *model) { mixer.updateTimeline(model); }
    // The mixer's copy of the audio clips, as the last update left it.
    std::vector<MixerClip> timelineClips() const { return mixer.clips(); }
    // Forgets readers and plug-in chains; for a new or opened project.
    void resetSources() { mixer.resetSources(); }
    // The mixer's read budget (AudioMixer::setDecodeBudget); playback keeps
    // the default.
    void setDecodeBudget(std::chrono::milliseconds budget) { mixer.setDecodeBudget(budget); }
    // How long a read may wait for a medium (AudioMixer::setAnswerLimit);
    // playback keeps the default.
    void setAnswerLimit(std::chrono::milliseconds limit) { mixer.setAnswerLimit(limit); }
    void setVstParameter(int clipId, int pluginIndex, std::uint32_t paramId, float value)
    {
        mixer.setVstParameter(clipId, pluginIndex, paramId, value);
    }
    void setVstState(int clipId, int pluginIndex, const QByteArray &state)
    {
        mixer.setVstState(clipId, pluginIndex, state);
    }

private:
    static void sdlAudioCallback(void *user, std::uint8_t *stream, int length);
    // Takes up to `wanted` frames from the ring into `out` (may be null),
    // scanning their peaks; returns how many it took.
    int consume(std::int16_t *out, int wanted);
    void dummyClockLoop();
    void processLoop();
    std::uint64_t buffered() const;
    void resetRing(double baseTime);
    template<typename F>
    void signal(F &&change);

    std::atomic<int> transport{0};
    std::atomic<bool> stopFlag{false};
    std::mutex wakeMutex;
    std::condition_variable wakeCondition;
    std::mutex consumerMutex; // the dummy clock holds it for each pass
    // Set by a ring reset: the dummy clock counts again from there (guarded
    // by consumerMutex).
    bool dummyClockRestart = false;
    AudioMixer mixer{nullptr, AudioMixer::Opens::Aside}; // never opens a medium on the mixer thread
    std::vector<std::int16_t> ring;
    std::atomic<std::uint64_t> writeIndex{0};
    std::atomic<std::uint64_t> readIndex{0};
    std::atomic<std::int64_t> playedFrames{0};
    std::atomic<std::int64_t> mixedFrames{0};
    std::atomic<double> baseTime{0.0};
    std::atomic<bool> seekPending{false};
    std::atomic<double> seekTarget{0.0};
    std::atomic<float> peakLeft{0.0f};
    std::atomic<float> peakRight{0.0f};
    std::atomic<int> underruns{0};
    std::atomic<int> loopsPerSecond{0};
    std::uint32_t deviceId = 0;
    const int sampleRate = 48000;
    const int channels = 2;
    std::thread mixerThread;
    std::thread clockThread;
};
