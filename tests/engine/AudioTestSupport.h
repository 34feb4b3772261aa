#pragma once

// Shared by the audio engine tests: a project with one medium per file and
// audio clips on it, and the expected samples of a clip read straight from
// its file.

#include "engine/sound/ClipAudioReader.h"
#include "model/TimelineModel.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/ModelBuilders.h"

#include <vector>

namespace AudioTestSupport {

inline Clip audioClip(int id, int mediaId, double start, double duration, double sourceIn = 0.0, int track = 0)
{
    Clip c = ModelBuilders::clip(id, start, duration, track, 1);
    c.mediaId = mediaId;
    c.sourceIn = sourceIn;
    return c;
}

// The whole of a file as 48 kHz stereo float, through a fresh reader that
// decodes every sample however long it takes.
inline std::vector<float> fileSamples(const QString &path, std::int64_t frames)
{
    ClipAudioReader reader;
    reader.setDecodeBudget(ClipAudioReader::noBudget);
    reader.open(path);
    std::vector<float> all;
    for (std::int64_t p = 0; p < frames; p += 4096) {
        const std::vector<float> block = reader.readSamples(p, 4096);
        all.insert(all.end(), block.begin(), block.end());
    }
    all.resize(size_t(frames) * 2);
    return all;
}

// The number of leading stereo frames of `got` that equal `truth`, when
// every frame after them is silent; -1 when a later frame is not.
inline int exactThenSilent(const std::vector<float> &got, const std::vector<float> &truth)
{
    size_t i = 0;
    while (i < got.size() && i < truth.size() && got[i] == truth[i])
        ++i;
    const size_t exact = i / 2;
    for (i = exact * 2; i < got.size(); ++i) {
        if (got[i] != 0.0f)
            return -1;
    }
    return int(exact);
}

} // namespace AudioTestSupport
