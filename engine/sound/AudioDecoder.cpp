#include "engine/sound/AudioDecoder.h"

#include "engine/sound/SdlAudio.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace std::chrono_literals;

template<typename F>
void AudioDecoder::signal(F &&change)
{
    {
        std::lock_guard lock(wakeMutex);
        change();
    }
    wakeCondition.notify_all();
}

AudioDecoder::AudioDecoder()
{
    startSdlAudio(); // kept for the process; without a driver the dummy clock runs
    ring.assign(size_t(channels) * ringFrames, 0);

    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = Uint8(channels);
    wanted.samples = 2048;
    wanted.callback = &AudioDecoder::sdlAudioCallback;
    wanted.userdata = this;
    deviceId = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (deviceId != 0) {
        SDL_PauseAudioDevice(deviceId, 1);
    } else {
        std::printf("[AudioDecoder] WARNING: SDL failed to open hardware audio device. Starting Dummy Clock.\n");
        std::fflush(stdout);
        clockThread = std::thread(&AudioDecoder::dummyClockLoop, this);
    }
    transport = 2;
    mixerThread = std::thread(&AudioDecoder::processLoop, this);
}

AudioDecoder::~AudioDecoder()
{
    signal([&] { stopFlag = true; });
    // A block may be waiting for a medium that does not answer: its read ends now.
    mixer.cancelReads();
    if (mixerThread.joinable())
        mixerThread.join();
    if (clockThread.joinable())
        clockThread.join();
    if (deviceId != 0)
        SDL_CloseAudioDevice(deviceId);
}

void AudioDecoder::play()
{
    signal([&] { transport = 1; });
    if (deviceId != 0)
        SDL_PauseAudioDevice(deviceId, 0);
}

void AudioDecoder::pause()
{
    // Set with the consumer locked out: a pass under way ends first and none
    // follows, so the clock and the peaks stand still once this returns (SDL
    // pauses its device the same way).
    {
        std::lock_guard lock(consumerMutex);
        transport = 2;
    }
    if (deviceId != 0)
        SDL_PauseAudioDevice(deviceId, 1);
}

void AudioDecoder::seek(double time)
{
    signal([&] {
        seekTarget = time;
        seekPending = true;
    });
}

double AudioDecoder::getCurrentTime() const
{
    if (seekPending)
        return seekTarget;
    std::int64_t played = playedFrames;
    if (transport == 1)
        played = std::max<std::int64_t>(0, played - 4096);
    return double(played) / sampleRate + baseTime;
}

void AudioDecoder::getPeakLevels(float &left, float &right)
{
    left = peakLeft.exchange(0.0f);
    right = peakRight.exchange(0.0f);
}

AudioDebugStats AudioDecoder::getDebugStats() const
{
    const int buffered = seekPending ? 0 : int(std::int64_t(writeIndex - readIndex));
    return {underruns.load(), buffered, ringFrames, loopsPerSecond.load()};
}

std::uint64_t AudioDecoder::buffered() const
{
    return writeIndex.load() - readIndex.load();
}

int AudioDecoder::consume(std::int16_t *out, int wanted)
{
    const std::uint64_t read = readIndex;
    const int n = int(std::min<std::uint64_t>(writeIndex - read, std::uint64_t(wanted)));
    if (n <= 0)
        return 0;
    float left = 0.0f, right = 0.0f;
    for (int i = 0; i < n; ++i) {
        const size_t slot = size_t((read + std::uint64_t(i)) & (ringFrames - 1)) * 2;
        const std::int16_t l = ring[slot], r = ring[slot + 1];
        left = std::max(left, std::abs(l / 32768.0f));
        right = std::max(right, std::abs(r / 32768.0f));
        if (out) {
            out[i * 2] = l;
            out[i * 2 + 1] = r;
        }
    }
    float stored = peakLeft;
    while (left > stored && !peakLeft.compare_exchange_weak(stored, left)) {}
    stored = peakRight;
    while (right > stored && !peakRight.compare_exchange_weak(stored, right)) {}
    readIndex += std::uint64_t(n);
    return n;
}

void AudioDecoder::sdlAudioCallback(void *user, std::uint8_t *stream, int length)
{
    auto *self = static_cast<AudioDecoder *>(user);
    const int requested = length / (self->channels * 2);
    auto *out = reinterpret_cast<std::int16_t *>(stream);
    const int n = self->consume(out, requested);
    if (self->transport == 1)
        self->playedFrames += requested;
    if (n < requested) {
        ++self->underruns;
        std::memset(out + n * 2, 0, size_t(requested - n) * 2 * sizeof(std::int16_t));
    }
    self->wakeCondition.notify_one();
}

void AudioDecoder::dummyClockLoop()
{
    // The frames played follow the monotonic clock from the moment playing
    // began (or the ring was reset), not the passes of this loop: a pass that
    // comes late, on a machine that left this thread waiting, catches up in
    // full, so the master clock keeps to real time.
    using Clock = std::chrono::steady_clock;
    bool running = false;
    Clock::time_point since;
    std::int64_t playedSince = 0;
    while (!stopFlag) {
        bool played = false;
        {
            // The transport is read under the lock pause() sets it under.
            std::lock_guard lock(consumerMutex);
            if (transport == 1) {
                const auto now = Clock::now();
                if (!running || dummyClockRestart) {
                    since = now;
                    playedSince = playedFrames;
                    running = true;
                    dummyClockRestart = false;
                }
                const double elapsed = std::chrono::duration<double>(now - since).count();
                const std::int64_t due = playedSince + std::int64_t(elapsed * sampleRate);
                const std::int64_t frames = due - playedFrames;
                if (frames > 0) {
                    consume(nullptr, int(std::min<std::int64_t>(frames, ringFrames)));
                    playedFrames += frames;
                }
                played = true;
            } else {
                running = false;
            }
        }
        if (played) {
            wakeCondition.notify_one();
            std::this_thread::sleep_for(10ms);
        } else {
            std::this_thread::sleep_for(20ms);
        }
    }
}

void AudioDecoder::resetRing(double target)
{
    // The consumer must not advance the read index in the middle of this.
    if (deviceId != 0)
        SDL_LockAudioDevice(deviceId);
    {
        std::lock_guard lock(consumerMutex);
        writeIndex = 0;
        readIndex = 0;
        playedFrames = 0;
        mixedFrames = 0;
        baseTime = target;
        dummyClockRestart = true;
    }
    if (deviceId != 0)
        SDL_UnlockAudioDevice(deviceId);
}

void AudioDecoder::processLoop()
{
    std::vector<float> mix(size_t(AudioMixer::blockFrames) * 2);
    std::vector<std::int16_t> block(mix.size());
    auto secondStart = std::chrono::steady_clock::now();
    int loops = 0;

    while (!stopFlag) {
        ++loops;
        const auto now = std::chrono::steady_clock::now();
        if (now - secondStart >= 1s) {
            loopsPerSecond = loops;
            loops = 0;
            secondStart = now;
        }

        // The seek stays pending (and the clock reads its target) until the
        // ring and the base time are reset; a newer seek stays pending.
        if (seekPending) {
            const double target = seekTarget;
            resetRing(target);
            std::lock_guard lock(wakeMutex);
            if (seekTarget == target)
                seekPending = false;
        }

        const std::uint64_t queued = buffered();
        if (queued >= 8192) {
            std::unique_lock lock(wakeMutex);
            wakeCondition.wait(lock, [&] { return stopFlag || seekPending || buffered() < 8192; });
            continue;
        }
        if (transport != 1 && queued >= 4096) {
            std::unique_lock lock(wakeMutex);
            wakeCondition.wait_for(lock, 50ms, [&] { return stopFlag || seekPending || transport == 1; });
            continue;
        }

        std::fill(mix.begin(), mix.end(), 0.0f);
        const std::int64_t blockStart = mixedFrames + std::int64_t(baseTime * 48000.0 + 0.5);
        // Paused, the block ahead waits for the readers its clips are still
        // opening (off this thread), so that play starts with their sound.
        if (!mixer.mixBlock(blockStart, mix.data(), AudioMixer::blockFrames, transport != 1)) {
            std::unique_lock lock(wakeMutex);
            wakeCondition.wait_for(lock, 5ms, [&] { return stopFlag || seekPending || transport == 1; });
            continue;
        }
        AudioMixer::toPcm16(mix.data(), block.data(), int(block.size()));

        const std::uint64_t write = writeIndex;
        const size_t slot = size_t(write & (ringFrames - 1));
        const size_t first = std::min<size_t>(AudioMixer::blockFrames, ringFrames - slot);
        std::memcpy(ring.data() + slot * 2, block.data(), first * 2 * sizeof(std::int16_t));
        if (first < size_t(AudioMixer::blockFrames))
            std::memcpy(ring.data(), block.data() + first * 2, (AudioMixer::blockFrames - first) * 2 * sizeof(std::int16_t));
        writeIndex += AudioMixer::blockFrames;
        mixedFrames += AudioMixer::blockFrames;
    }
}
