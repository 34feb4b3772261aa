#pragma once

// The mixing half of the audio engine: a private copy of the project's audio
// clips, their readers and plug-in chains, and the mix of one block of
// 48 kHz stereo at a timeline position. Thread-safe through one clip mutex:
// the GUI thread updates, the mixer thread mixes. Owns no device and no clock.

#include "model/AnimatableProperty.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ClipAudioReader;
class TimelineModel;
class VSTHost;

struct MixerClip
{
    int clipId = -1;
    int mediaId = -1;
    double start = 0.0;
    double sourceIn = 0.0;
    double duration = 0.0;
    AnimatableProperty volume{1.0};
    int trackIndex = 0;
    double fadeIn = 0.0;
    double fadeOut = 0.0;
    double crossfadeIn = 0.0;
    double crossfadeOut = 0.0;
    double speed = 1.0;
    std::vector<std::string> vstPaths;
    std::vector<QByteArray> vstStates;
    std::vector<QMap<QString, AnimatableProperty>> vstAutomation;
    std::int64_t startSample = 0;
    std::int64_t endSample = 0;
    std::int64_t sourceInSample = 0;
};

class AudioMixer
{
public:
    static constexpr int blockFrames = 4096;
    static constexpr int trackCount = 32;

    AudioMixer();
    ~AudioMixer();

    // Copies the audio clips, track gains and media paths of the model.
    void updateTimeline(const TimelineModel *model);
    // Forgets every reader and plug-in chain (a new or opened project).
    void resetSources();
    // Adds one block of `frames` stereo frames at timeline sample
    // `blockStart` into `mix` (frames x 2 floats, not cleared here).
    void mixBlock(std::int64_t blockStart, float *mix, int frames);

    // The decode budget of every clip reader's read (ClipAudioReader):
    // the playback budget by default, so a block never waits long for a
    // slow file; ClipAudioReader::noBudget mixes every sample, however long
    // decoding takes.
    void setDecodeBudget(std::chrono::milliseconds budget);

    void setVstParameter(int clipId, int pluginIndex, std::uint32_t paramId, float value);
    void setVstState(int clipId, int pluginIndex, const QByteArray &state);

    // The output conversion: non-finite samples become 0, then
    // x 0.89, clamped to [-1, 1], x 32767, cut toward zero.
    static void toPcm16(const float *mix, std::int16_t *out, int samples);

    std::vector<MixerClip> clips() const;

private:
    struct ReaderEntry
    {
        int mediaId = -1;
        std::string path;
        std::unique_ptr<ClipAudioReader> reader; // null: it did not open
    };
    struct ChainSlot
    {
        std::string path;
        std::unique_ptr<VSTHost> host; // null: did not load, passes audio through
    };

    ClipAudioReader *readerFor(const MixerClip &clip);
    std::vector<ChainSlot> &chainFor(const MixerClip &clip);
    void retireReader(ReaderEntry &entry);

    mutable std::mutex clipMutex;
    std::vector<MixerClip> clipList;
    std::map<int, std::string> mediaPaths;
    std::map<int, ReaderEntry> readers;
    std::map<std::string, std::vector<std::unique_ptr<ClipAudioReader>>> readerPool; // by media path
    std::map<int, std::vector<ChainSlot>> chains;
    std::chrono::milliseconds decodeBudget;
    std::array<std::atomic<float>, trackCount> trackGains;
    std::vector<float> clipOutput, clipGain;
};
