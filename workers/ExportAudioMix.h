#pragma once

// The export's sound: the playback mixer's rules (readers, speed, fades and
// crossfades, volume keys, plug-in chains, track volume and mute, output gain
// and clipping) run off-line on a copy of the project, slice by slice in step
// with the pictures, every sample decoded however long that takes. As in
// playback, only the clips under a slice hold a reader and a plug-in chain.
// Whole encoder frames go to the `Encoder`; the rest waits for the next slice.
// Unlike playback's, its readers are opened in the mix, on the thread that
// mixes (AudioMixer::Opens::OnMixingThread): the export waits for every
// sample anyway. A medium that does not answer ends the mix: the sound would
// not be whole.

#include "engine/sound/AudioMixer.h"
#include "engine/files/FfmpegInterrupt.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <vector>

class Encoder;
namespace ff {
class Interrupt;
}
class TimelineModel;

class ExportAudioMix
{
public:
    static constexpr int sampleRate = 48000;

    // `cancel` (may be null) ends the reads of the media when cancelled; it
    // must outlive this object. `answerLimit`: how long a read may wait for a
    // medium to answer.
    explicit ExportAudioMix(const TimelineModel &model, ff::Interrupt *cancel = nullptr,
                            std::chrono::milliseconds answerLimit = ff::Interrupt::defaultAnswerLimit);
    ~ExportAudioMix();
    ExportAudioMix(const ExportAudioMix &) = delete;
    ExportAudioMix &operator=(const ExportAudioMix &) = delete;

    // Mixes the timeline up to sample `due` (exclusive) and encodes every
    // whole frame of audioFrameSize() samples that is ready. False, with
    // nothing encoded, when a medium did not answer (stalledMedium names it).
    bool mixUntil(std::int64_t due, Encoder &encoder);
    // Pads what is left with silence to one whole frame and encodes it.
    void flush(Encoder &encoder);

    std::int64_t samplesMixed() const { return mixed; }
    // The most readers the mix held open at once so far.
    int readersPeak() const { return mostReaders; }
    // The file of the first medium that did not answer; empty while none.
    // On the thread that mixes, or after it.
    QString stalledMedium() const { return mixer.stalledMedium(); }

private:
    AudioMixer mixer;
    std::int64_t mixed = 0;
    std::int64_t audioPts = 0;
    int mostReaders = 0;
    std::vector<float> slice;
    std::vector<std::int16_t> pending; // interleaved stereo, not yet encoded
    size_t pendingHead = 0;
};
