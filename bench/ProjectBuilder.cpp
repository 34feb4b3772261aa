/*
 * Fills a model with a synthetic project in which everything but the clip ids follows from the
 * clip's index. The clips are built in a local vector and handed over in one addClips call.
 */
#include "bench/ProjectBuilder.h"

#include "model/TimelineModel.h"

namespace ProjectBuilder {

void fill(TimelineModel &model, int clipCount)
{
    model.clear();
    model.videoTracks.resize(4);
    model.audioTracks.resize(2);
    const int mediaCount = 50;
    for (int i = 0; i < mediaCount; ++i)
        model.addMedia(QStringLiteral("/media/take_%1.mp4").arg(i), 600.0);

    std::vector<Clip> clips;
    clips.reserve(clipCount);
    const int rows = 6;
    for (int i = 0; i < clipCount; ++i) {
        Clip c;
        // Ids are counted on from nextClipId here, because the model receives the clips only after
        // the loop.
        c.id = model.nextClipId + i;
        c.mediaId = 1 + i % mediaCount;
        c.trackType = (i % rows) < 4 ? 0 : 1;
        // Remainders 0 to 3 are video tracks, 4 and 5 audio tracks 0 and 1. Clip 11 has remainder
        // 5: audio track 1, starting at 4 s.
        c.trackIndex = c.trackType == 0 ? i % rows : i % rows - 4;
        c.start = (i / rows) * 4.0;
        c.sourceIn = (i % 17) * 1.5;
        // Shorter than the 4 s spacing, so clips on one row never overlap.
        c.duration = 3.5;
        c.linkId = (i % rows == 0) ? 1 + i / rows : 0;
        c.posX.animated = true;
        c.posX.keyframes = {{0.0, 0.0}, {1.0, 100.0}, {3.0, -50.0}};
        c.opacity.animated = true;
        c.opacity.keyframes = {{0.0, 0.0}, {0.5, 1.0}};
        ClipMask mask;
        mask.feather.animated = true;
        mask.feather.keyframes = {{0.0, 5.0}, {2.0, 30.0}};
        c.masks.append(mask);
        ClipEffect blur;
        blur.type = ClipEffect::Blur;
        blur.params[ClipEffect::BlurRadius] = AnimatableProperty(4.0);
        ClipEffect shader;
        shader.type = ClipEffect::CustomShader;
        shader.shaderPath = QStringLiteral("/effects/glow/manifest.json");
        shader.customProps.insert(QStringLiteral("intensity"), AnimatableProperty(0.7));
        c.effects = {blur, shader};
        clips.push_back(std::move(c));
    }
    model.addClips(clips);
}

} // namespace ProjectBuilder
