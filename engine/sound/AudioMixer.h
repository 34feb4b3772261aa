#pragma once

// The mixing half of the audio engine: a private copy of the project's audio
// clips, their readers and plug-in chains, and the mix of one block of
// 48 kHz stereo at a timeline position. Readers and chains are held only for
// the clips under the block being mixed: a clip's are made at the first block
// that reaches it and let go at the first one that does not, and a reader let
// go waits in a small pool for the next clip of its file. The clips and the
// chains are shared through one clip mutex (the GUI thread updates, the
// mixing thread mixes); the readers belong to the mixing thread alone, which
// reads media with the clip mutex released, so an update never waits for a
// medium.
//
// Readers are opened one of two ways. Playback's mixer (`Opens::Aside`)
// never opens a medium on the mixing thread: its opener opens each reader on
// a thread of its own, a clip plays silence until its reader is open, and a
// medium that the process's record of media answers (MediaAnswers) holds
// silent is asked for again only once the record says it may be tried. The
// off-line mix (`Opens::OnMixingThread`, an export's, which waits for every
// sample anyway) opens on the mixing thread, tries every medium, and once a
// medium did not answer opens nothing more: the mix has failed. A medium
// that does not answer within the answer limit is silent, and its record
// learns so. Owns no device and no clock.

#include "engine/files/FfmpegInterrupt.h"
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

class AudioReaderOpener;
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
    // How long a read for playback may wait for a medium: one that answers
    // more slowly cannot be played anyway, and the sound of every other clip
    // waits meanwhile.
    static constexpr std::chrono::milliseconds playbackAnswerLimit{1000};

    // Where readers are opened (see above).
    enum class Opens { OnMixingThread, Aside };

    // `jobCancel` (may be null: the mixer's own) ends the readers' reads when
    // cancelled; it must outlive the mixer.
    explicit AudioMixer(ff::Interrupt *jobCancel = nullptr, Opens opens = Opens::OnMixingThread);
    // No block may be mixing any more: end the reads (cancelReads) and the
    // mixing thread first.
    ~AudioMixer();

    // Copies the audio clips, their tracks' gains and the media paths of the model.
    void updateTimeline(const TimelineModel *model);
    // Forgets every plug-in chain now, and every reader at the next block (a
    // new or opened project).
    void resetSources();
    // Adds one block of `frames` stereo frames at timeline sample
    // `blockStart` into `mix` (frames x 2 floats, not cleared here). Always
    // on the same thread, the mixing thread. With `waitForOpens`, a block
    // one of whose clips still has its reader opening is not mixed (false,
    // `mix` untouched, nothing of any clip consumed): paused, the block ahead
    // is mixed again once the open has finished, so that play starts with
    // every clip's sound; playing, the clip is silent until its reader comes.
    bool mixBlock(std::int64_t blockStart, float *mix, int frames, bool waitForOpens = false);

    // The decode budget of every clip reader's read (ClipAudioReader):
    // the playback budget by default, so a block never waits long for a
    // slow file; ClipAudioReader::noBudget mixes every sample, however long
    // decoding takes.
    void setDecodeBudget(std::chrono::milliseconds budget);
    // How long a read of a medium may wait for it to answer, for the readers
    // opened from then on: playbackAnswerLimit by default.
    void setAnswerLimit(std::chrono::milliseconds limit);
    // Ends every read under way and every later one, for good. Any thread.
    void cancelReads();
    // The file of the first medium a read gave up on because it did not
    // answer; empty while none did. On the mixing thread.
    QString stalledMedium() const;

    void setVstParameter(int clipId, int pluginIndex, std::uint32_t paramId, float value);
    void setVstState(int clipId, int pluginIndex, const QByteArray &state);

    // The output conversion: non-finite samples become 0, then
    // x 0.89, clamped to [-1, 1], x 32767, cut toward zero.
    static void toPcm16(const float *mix, std::int16_t *out, int samples);

    std::vector<MixerClip> clips() const;
    // Readers open at present, those waiting in the pool included (on the
    // mixing thread), and plug-in chains held.
    int openReaders() const;
    // Opens asked of the opener and not yet taken by a block (Opens::Aside).
    int opensPending() const;
    int openChains() const;

private:
    struct ReaderEntry
    {
        int mediaId = -1;
        std::string path;
        std::unique_ptr<ClipAudioReader> reader; // null: it did not open
        bool opening = false; // made for a clip, its medium still to be opened
        std::uint64_t ticket = 0; // its open under way on the opener; 0: none
        std::uint64_t pass = 0; // the last block that reached its clip
    };
    // A clip's part of the block being mixed: where it lies, what its reader
    // gave.
    struct ClipRead
    {
        size_t index = 0; // in the clip list as the block began
        int clipId = -1;
        ReaderEntry *entry = nullptr;
        std::int64_t first = 0; // the first timeline sample the clip covers in the block
        int count = 0;          // the samples it covers
        double from = 0.0;      // the source position of `first`
        double speed = 1.0;
        std::int64_t low = 0;   // the first source sample read
        std::int64_t span = 0;  // the source samples read
        std::vector<float> source;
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

    // With the clip mutex held: the clip's reader entry, made (and given a
    // pooled reader, or left to be opened) when the clip has none for its file.
    ReaderEntry &readerFor(const MixerClip &clip);
    // Without the clip mutex: opens the entry's medium (or asks the opener
    // to) when it is still to be opened and may be tried.
    void openEntry(ReaderEntry &entry, std::chrono::milliseconds answerLimit);
    // Without the clip mutex: hands the opens the opener finished to their
    // clips' entries, or to the pool when their clip has gone.
    void takeOpened();
    // A medium that did not answer: its readers go; it is opened again when
    // the record of media answers allows (aside), or never (on the mixing thread).
    void forgetStalled(const std::string &path);
    std::vector<ChainSlot> &chainFor(const MixerClip &clip);
    void retireReader(ReaderEntry &entry);
    // Lets go of the readers and chains of the clips that [blockStart, blockEnd) does not reach.
    void releaseOutside(std::int64_t blockStart, std::int64_t blockEnd);
    // Adds one clip's read, with its gains and plug-ins, into the block.
    void mixClip(const MixerClip &clip, const ClipRead &read, std::int64_t blockStart, float *mix);

    ff::Interrupt ownCancel;
    ff::Interrupt *readCancel; // the job's, or ownCancel

    mutable std::mutex clipMutex; // guards what follows up to the readers
    std::vector<MixerClip> clipList;
    std::map<int, std::string> mediaPaths;
    std::map<int, Chain> chains;
    std::uint64_t mixPass = 0;
    std::chrono::milliseconds decodeBudget;
    std::chrono::milliseconds answerLimit = playbackAnswerLimit;
    bool sourcesReset = false; // readers go at the next block
    bool mediaChanged = false; // clips without a reader look at their media again at the next block

    // The mixing thread's own: touched only by mixBlock (and the destructor).
    std::map<int, ReaderEntry> readers;
    std::vector<PooledReader> readerPool; // oldest first
    std::string firstStalled;
    std::uint64_t lastTicket = 0;
    // Opens readers for Opens::Aside (null otherwise). Declared last: its
    // opens end, and their threads are joined, before anything they use goes.
    std::unique_ptr<AudioReaderOpener> opener;
    std::vector<ClipRead> clipReads;
    std::vector<float> clipOutput, clipGain;
};
