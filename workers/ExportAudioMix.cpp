/*
 * Mixes the timeline slice by slice, turns each slice into 16-bit samples and hands them to the
 * encoder in whole frames. What does not fill a frame stays pending for the next call, so the
 * encoder's timestamp trails the count of mixed samples. Call flush last, since its padding
 * silence would otherwise land inside the sound.
 */
#include "workers/ExportAudioMix.h"

#include "engine/sound/ClipAudioReader.h"
#include "workers/Encoder.h"

#include <algorithm>

ExportAudioMix::ExportAudioMix(const TimelineModel &model, ff::Interrupt *cancel, std::chrono::milliseconds answerLimit)
    : mixer(cancel)
{
    mixer.setDecodeBudget(ClipAudioReader::noBudget);
    mixer.setAnswerLimit(answerLimit);
    mixer.updateTimeline(&model);
}

ExportAudioMix::~ExportAudioMix() = default;

bool ExportAudioMix::mixUntil(std::int64_t due, Encoder &encoder)
{
    const std::int64_t n = due - mixed;
    if (n < 1)
        return true;
    slice.assign(size_t(n) * 2, 0.0f);
    mixer.mixBlock(mixed, slice.data(), int(n));
    mostReaders = std::max(mostReaders, mixer.openReaders());
    if (!mixer.stalledMedium().isEmpty())
        return false;
    const size_t old = pending.size();
    pending.resize(old + slice.size());
    AudioMixer::toPcm16(slice.data(), pending.data() + old, int(slice.size()));
    mixed = due;

    // Counted in single values, two to a stereo sample: frames of 1024 samples take 2048 values,
    // so of 1600 pending samples one frame goes out and 576 wait.
    const size_t frame = size_t(encoder.audioFrameSize()) * 2;
    while (pending.size() - pendingHead >= frame) {
        encoder.encodeAudio(pending.data() + pendingHead, audioPts);
        audioPts += encoder.audioFrameSize();
        pendingHead += frame;
    }
    if (pendingHead > 0) {
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(pendingHead));
        pendingHead = 0;
    }
    return true;
}

void ExportAudioMix::flush(Encoder &encoder)
{
    if (pending.empty())
        return;
    pending.resize(size_t(encoder.audioFrameSize()) * 2, 0);
    encoder.encodeAudio(pending.data(), audioPts);
    audioPts += encoder.audioFrameSize();
    pending.clear();
}
