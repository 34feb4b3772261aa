#pragma once

// Random access to the audio of one media file as 48 kHz stereo float
// samples, whatever rate, channel layout and sample format its stream has,
// also where the stream changes them midway. Keeps a window of decoded samples, seeks only for backward reads
// and for reads far ahead, and decodes within a time budget per call so a
// real-time caller is never blocked for long; an off-line caller reads without
// a budget and gets every sample. A repositioned read decodes from
// a little before the wanted sample (from the first packet near the start)
// and drops that pre-roll; the end of the file drains the decoder and the
// resampler. Not thread-safe: one user at a time. Sample position 0 is the
// start of the file. Every open and read of the file can be ended: by the
// job's cancel, from any thread, and by the answer limit when the medium does
// not answer, which `stalled` then tells; what was not read is silence, and a
// medium that did not answer is not read again until the next open.

#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/files/FfmpegInterrupt.h"
#include "engine/sound/SampleRing.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <vector>


class ClipAudioReader
{
public:
    // `answerLimit`: how long one read may wait for the medium to answer.
    explicit ClipAudioReader(std::chrono::milliseconds answerLimit = ff::Interrupt::defaultAnswerLimit);
    ~ClipAudioReader();
    ClipAudioReader(const ClipAudioReader &) = delete;
    ClipAudioReader &operator=(const ClipAudioReader &) = delete;

    bool open(const QString &path);
    void close();
    bool isOpen() const { return bool(codecContext); }

    // The job whose cancel ends this reader's reads (null: none); it must
    // outlive the reader or be replaced first. On the owner's thread, before
    // a read.
    void setReadCancel(const ff::Interrupt *cancel);
    // The last open or read gave up because the medium did not answer in
    // time (not because it is missing, unreadable or the job was cancelled).
    bool stalled() const { return interrupt.stalled(); }

    // Exactly frames x 2 floats from `startSample` on; what is not decoded in
    // time, lies before the start or after the end reads as silence.
    std::vector<float> readSamples(std::int64_t startSample, int frames);
    // Decodes until samples were appended (true) or it gives up (false).
    bool decodeMore();

    std::int64_t bufferStart() const { return bufferStartSample; }

    // How long one readSamples call may go on decoding, tested after each
    // decodeMore (so a budget of 0 decodes once). A negative budget is none:
    // the call decodes all it was asked for.
    static constexpr std::chrono::milliseconds playbackBudget{51};
    static constexpr std::chrono::milliseconds noBudget{-1};
    void setDecodeBudget(std::chrono::milliseconds budget) { decodeBudget = budget; }

    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;

private:
    // The medium did not answer or the job was cancelled: nothing more is read.
    bool readsEnded() const { return interrupt.stalled() || interrupt.stopped(); }
    void reposition(std::int64_t target);
    bool takeFrames();
    bool follow();
    void resync(int inRate);
    bool convert(const std::uint8_t **input, int count, int inRate);

    // Before the context, which reads through it until it goes.
    ff::Interrupt interrupt;
    QString filePath;
    ff::FormatContext formatContext;
    ff::CodecContext codecContext;
    ff::Swr resampler;
    int resamplerRate = 0; // the rate of the sound the resampler takes
    ff::Frame frame;
    ff::Packet packet;
    int audioStreamIndex = -1;
    std::chrono::milliseconds decodeBudget = playbackBudget;
    std::int64_t fileStart = 0; // the container's start time, in microseconds
    std::int64_t preRollSamples = 0; // decoded and dropped before a repositioned read

    std::int64_t bufferStartSample = -1;
    std::int64_t lastRepositionTarget = -1;
    std::int64_t dropBefore = -1; // decoded samples before this position are pre-roll
    bool resyncPending = false;
    std::int64_t inputToSkip = 0; // decoded input samples still to skip after a resync
    bool atFileStart = false; // the demuxer has read nothing since the open or a seek to the start
    bool drained = false;     // the end of the file was reached and the decoder and resampler emptied
    // What a read keeps before the position it asked for, for the reads
    // after it and short jumps back.
    static constexpr std::int64_t keptFrames = 5LL * sampleRate;
    // Buffered samples from `bufferStartSample` on, room made for what is
    // kept plus a read's block and a packet.
    SampleRing samples{channels, keptFrames + sampleRate};
    std::int64_t buffered() const { return samples.frames(); }
};

// seconds x 48000 + 0.5, truncated.
std::int64_t secondsToSamples(double seconds);
