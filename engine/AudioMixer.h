#pragma once

// The mixing half of the audio engine: a private copy of the project's audio
// clips, their readers and plug-in chains, and the mix of one block of
// 48 kHz stereo at a timeline position. Readers and chains are held only for
// the clips under the block being mixed: a clip's are made at the first block
// that reaches it and let go at the first one that does not, and a reader let
// go waits in a small pool for the next clip of its file. Thread-safe through
// one clip mutex: the GUI thread updates, the mixer thread mixes. Owns no
// device and no clock.

#include "model/AnimatableProperty.h"

#include <QByteArray>
#include <QMap>
#include <QString>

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
    float trackGain = 1.0f; // the track's volume; 0 when it is muted or not in the project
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
    // Readers kept in the pool, the most recently let go.
    static constexpr size_t poolLimit = 8;

    AudioMixer();
    ~AudioMixer();

    // Copies the audio clips, their tracks' gains and the media paths of the model.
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
    // Readers open at present, those waiting in the pool included, and
    // plug-in chains held.
    int openReaders() const;
    int openChains() const;

private:
    struct ReaderEntry
    {
        int mediaId = -1;
        std::string path;
        std::unique_ptr<ClipAudioReader> reader; // null: it did not open
        std::uint64_t pass = 0; // the last block that reached its clip
    };
    struct PooledReader
    {
        std::string path;
        std::unique_ptr<ClipAudioReader> reader;
    };
    struct ChainSlot
    {
        std::string path;
        std::unique_ptr<VSTHost> host; // null: did not load, passes audio through
    };
    struct Chain
    {
        std::vector<ChainSlot> plugins;
        std::uint64_t pass = 0;
    };

    ClipAudioReader *readerFor(const MixerClip &clip);
    std::vector<ChainSlot> &chainFor(const MixerClip &clip);
    void retireReader(ReaderEntry &entry);
    // Lets go of the readers and chains of the clips that [blockStart, blockEnd) does not reach.
    void releaseOutside(std::int64_t blockStart, std::int64_t blockEnd);

    mutable std::mutex clipMutex;
    std::vector<MixerClip> clipList;
    std::map<int, std::string> mediaPaths;
    std::map<int, ReaderEntry> readers;
    std::vector<PooledReader> readerPool; // oldest first
    std::map<int, Chain> chains;
    std::uint64_t mixPass = 0;
    std::chrono::milliseconds decodeBudget;
    std::vector<float> clipOutput, clipGain;
};
