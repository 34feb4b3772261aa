#include "playback/PreviewLayers.h"

#include "playback/PictureLoader.h"

#include "playback/ClipTiming.h"
#include "engine/composition/LayerMix.h"
#include "model/TimelineModel.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>

namespace PreviewLayers {

namespace {

// The fade of an incoming or outgoing transition that is not a mix; r runs
// 0 to 1 over it.
double transitionRamp(int type, double r, bool incoming)
{
    switch (type) {
    case 2: // dip to black: out over the first half, in over the second
        return std::max(0.0, incoming ? 2 * r - 1 : 1 - 2 * r);
    default: // custom shader transitions draw no blend here
        return 1.0;
    }
}

// How far the overlap of a clip with the previous clip of its track
// reaches, when it exceeds 0.001 s.
std::optional<double> overlapBefore(const Clip &clip, const Clip *previous)
{
    if (!previous || previous->end() <= clip.start)
        return std::nullopt;
    const double overlap = std::min(clip.duration, previous->end() - clip.start);
    return overlap > 0.001 ? std::optional<double>(overlap) : std::nullopt;
}

// How far the overlap of a clip with the next clip of its track reaches,
// when it exceeds 0.001 s.
std::optional<double> overlapAfter(const Clip &clip, const Clip *next)
{
    if (!next || next->start >= clip.end())
        return std::nullopt;
    const double overlap = std::min(clip.duration, clip.end() - next->start);
    return overlap > 0.001 ? std::optional<double>(overlap) : std::nullopt;
}

// The mix between two clips that follow each other in their track's order:
// a crossfade over the cut where they touch (carried by either side or
// both), or their overlap; none otherwise.
std::optional<LayerMix::Join> joinBetween(const Clip &earlier, const Clip &later)
{
    if (std::abs(earlier.end() - later.start) < 0.001) {
        const bool out = earlier.outTransition.type == 1, in = later.inTransition.type == 1;
        if (!out && !in)
            return std::nullopt;
        return LayerMix::crossfade(later.start, out ? earlier.outTransition.duration : 0.0,
                                   in ? later.inTransition.duration : 0.0);
    }
    if (const auto S = overlapBefore(later, &earlier))
        return LayerMix::overlap(later.start, *S);
    return std::nullopt;
}

// Whether the clip shows at `time` beyond its own range on a side whose
// crossfade has no partner to mix with: such a side draws nothing there.
bool pastUnpairedCrossfade(const Clip &clip, double time, bool joinedBefore, bool joinedAfter)
{
    return (time < clip.start && clip.inTransition.type == 1 && !joinedBefore)
           || (time >= clip.end() && clip.outTransition.type == 1 && !joinedAfter);
}

bool hasCustomShader(const Clip &clip)
{
    return std::any_of(clip.effects.begin(), clip.effects.end(), [](const ClipEffect &e) {
        return e.enabled && e.type == ClipEffect::CustomShader;
    });
}

// Each value within RenderLayerMapping::Bounds.
void place(RenderLayer &layer, const Clip &clip, double t)
{
    using RenderLayerMapping::bounded;
    namespace Bounds = RenderLayerMapping::Bounds;
    layer.posX = bounded(clip.posX.valueAt(t), -Bounds::position, Bounds::position);
    layer.posY = bounded(clip.posY.valueAt(t), -Bounds::position, Bounds::position);
    layer.rotation = bounded(clip.rotation.valueAt(t), -Bounds::rotation, Bounds::rotation);
    layer.borderRadius = bounded(clip.borderRadius.valueAt(t), 0.0, Bounds::position);
    const double autoScale = clip.autoScale.valueAt(t);
    layer.scaleX = bounded(autoScale * clip.scaleX.valueAt(t), -Bounds::scale, Bounds::scale);
    layer.scaleY = bounded(autoScale * clip.scaleY.valueAt(t), -Bounds::scale, Bounds::scale);
    if (clip.tracker.enabled) {
        const ClipTracker::Pose pose = clip.trackerPoseAt(t);
        layer.trackerX = bounded(pose.offsetX, -Bounds::position, Bounds::position);
        layer.trackerY = bounded(pose.offsetY, -Bounds::position, Bounds::position);
        layer.trackerScale = bounded(pose.scale, -Bounds::scale, Bounds::scale);
        layer.trackerRotation = bounded(pose.rotation, -Bounds::rotation, Bounds::rotation);
        layer.trackerMode = clip.tracker.action;
    }
}

} // namespace

RenderLayer placement(const Clip &clip, double t)
{
    RenderLayer layer;
    place(layer, clip, t);
    return layer;
}

double opacityAt(const TimelineModel &model, const Clip &clip, double t, double trackOpacity, const Clip *previous,
                 const Clip *next)
{
    using RenderLayerMapping::bounded;
    namespace Bounds = RenderLayerMapping::Bounds;
    double alpha = double(bounded(trackOpacity, -Bounds::gain, Bounds::gain)
                          * bounded(clip.opacity.valueAt(t), -Bounds::gain, Bounds::gain));

    if (model.hasTransitionNeighbourBefore(clip) && clip.inTransition.type != 1) {
        const double D = clip.inTransition.duration;
        if (t < D / 2)
            alpha *= transitionRamp(clip.inTransition.type, std::clamp((t + D / 2) / D, 0.0, 1.0), true);
    }
    if (model.hasTransitionNeighbourAfter(clip) && clip.outTransition.type != 1) {
        const double D = clip.outTransition.duration;
        if (t > clip.duration - D / 2)
            alpha *= transitionRamp(clip.outTransition.type,
                                    std::clamp((t - (clip.duration - D / 2)) / D, 0.0, 1.0), false);
    }

    // An overlap with a neighbour is a mix (the layer's weight); only the clip's own
    // fades fade it here.
    if (!overlapBefore(clip, previous) && clip.fadeIn > 0.001 && t < clip.fadeIn)
        alpha *= t / clip.fadeIn;
    if (!overlapAfter(clip, next) && clip.fadeOut > 0.001 && t > clip.duration - clip.fadeOut)
        alpha *= (clip.duration - t) / clip.fadeOut;
    return alpha;
}

MaskPlacement maskPlacement(double canvasWidth, double canvasHeight, const Clip &clip, const ClipMask &mask, double t)
{
    // The tracker moves, turns and scales the mask only while tracking is
    // on, as it does the picture; a disabled tracker leaves the mask alone.
    const bool tracked = clip.tracker.enabled;
    const ClipTracker::Pose pose = tracked ? clip.trackerPoseAt(t) : ClipTracker::Pose{};
    const double autoScale = clip.autoScale.valueAt(t);
    const double pictureScaleX = autoScale * clip.scaleX.valueAt(t);
    const double pictureScaleY = autoScale * clip.scaleY.valueAt(t);

    MaskPlacement out;
    out.scaleX = pictureScaleX * pose.scale;
    out.scaleY = pictureScaleY * pose.scale;
    out.clipAngle = pose.rotation + clip.rotation.valueAt(t);
    out.angle = out.clipAngle + mask.rotation.valueAt(t);
    const double a = out.clipAngle * std::numbers::pi / 180.0;
    const double cx = mask.centerX.valueAt(t);
    const double cy = mask.centerY.valueAt(t);
    // The tracked point where the picture shows it: scaled and mirrored with it.
    const double trackedX = pose.offsetX * pictureScaleX;
    const double trackedY = pose.offsetY * pictureScaleY;
    out.centre = QPointF(canvasWidth / 2.0 + clip.posX.valueAt(t) + trackedX + out.scaleX * cx * std::cos(a)
                             - out.scaleY * cy * std::sin(a),
                         canvasHeight / 2.0 + clip.posY.valueAt(t) + trackedY + out.scaleX * cx * std::sin(a)
                             + out.scaleY * cy * std::cos(a));
    out.width = std::max(0.1, mask.sizeX.valueAt(t) * std::abs(out.scaleX));
    out.height = std::max(0.1, mask.sizeY.valueAt(t) * std::abs(out.scaleY));
    out.feather = std::max(0.001, (std::abs(out.scaleX) + std::abs(out.scaleY)) / 2 * mask.feather.valueAt(t));
    return out;
}

LayerMask maskAt(const TimelineModel &model, const Clip &clip, const ClipMask &mask, double t)
{
    const MaskPlacement placed = maskPlacement(model.settings.width, model.settings.height, clip, mask, t);
    LayerMask out;
    out.type = mask.shape != 0 ? 1 : 0;
    out.inverted = mask.inverted;
    using RenderLayerMapping::bounded;
    constexpr double far = RenderLayerMapping::Bounds::position;
    constexpr double turn = RenderLayerMapping::Bounds::rotation * std::numbers::pi / 180.0;
    out.centerX = bounded(placed.centre.x(), -far, far);
    out.centerY = bounded(placed.centre.y(), -far, far);
    out.sizeX = bounded(placed.width, 0.1, far);
    out.sizeY = bounded(placed.height, 0.1, far);
    out.rotation = bounded(-placed.angle * std::numbers::pi / 180.0, -turn, turn);
    out.feather = bounded(placed.feather, 0.001, far);
    return out;
}

std::vector<RenderLayer> build(const TimelineModel &model, double playhead, const FrameLookup &frameOf,
                               const RenderLayerMapping::PictureLookup &pictureOf)
{
    std::vector<RenderLayer> layers;
    std::optional<RenderLayerMapping::AudioLevels> audio; // read once, for the first shader that wants it
    int mixGroups = 0;

    // Tracks from the bottom, each track's clips by start.
    std::vector<const Clip *> all = PlaybackClips::wantedVideoClips(model, playhead);
    std::stable_sort(all.begin(), all.end(), [](const Clip *a, const Clip *b) {
        return a->trackIndex != b->trackIndex ? a->trackIndex < b->trackIndex : a->start < b->start;
    });
    for (auto first = all.begin(); first != all.end();) {
        const auto last = std::find_if(first, all.end(), [&](const Clip *c) { return c->trackIndex != (*first)->trackIndex; });
        const std::vector<const Clip *> order(first, last);
        const Track &row = model.videoTracks[size_t((*first)->trackIndex)];
        first = last;

        // Clips joined by crossfades or overlaps, one after the other, are
        // one mix: each weighs what the joins give it.
        std::vector<std::optional<LayerMix::Join>> joins(order.size()); // [k]: between clips k - 1 and k
        for (size_t k = 1; k < order.size(); ++k)
            joins[k] = joinBetween(*order[k - 1], *order[k]);
        std::vector<double> weights(order.size(), 1.0);
        std::vector<int> groups(order.size(), 0);
        for (size_t k = 0; k < order.size();) {
            size_t end = k + 1;
            std::vector<double> progress;
            for (; end < order.size() && joins[end]; ++end)
                progress.push_back(LayerMix::progress(*joins[end], playhead));
            if (end - k > 1) {
                const std::vector<double> shares = LayerMix::weights(progress);
                std::copy(shares.begin(), shares.end(), weights.begin() + std::ptrdiff_t(k));
                std::fill(groups.begin() + std::ptrdiff_t(k), groups.begin() + std::ptrdiff_t(end), ++mixGroups);
            }
            k = end;
        }

        for (size_t k = 0; k < order.size(); ++k) {
            const Clip &clip = *order[k];
            const Clip *previous = k > 0 ? order[k - 1] : nullptr;
            const Clip *next = k + 1 < order.size() ? order[k + 1] : nullptr;
            const double t = playhead - clip.start;
            const bool joinedAfter = k + 1 < order.size() && joins[k + 1];
            const double weight = pastUnpairedCrossfade(clip, playhead, bool(joins[k]), joinedAfter) ? 0.0 : weights[k];

            const VideoFramePtr frame = frameOf ? frameOf(clip.id) : nullptr;
            if (!frame || !frame->valid || !frame->hasPicture())
                continue;
            // A medium that does not answer shows nothing, as a missing one:
            // a picture kept from before is not what its file holds now.
            if (const MediaItem *medium = model.mediaById(clip.mediaId); medium && medium->notAnswering)
                continue;
            const double alpha = std::clamp(opacityAt(model, clip, t, row.opacity, previous, next), 0.0, 1.0);
            if (alpha * weight < 0.001)
                continue;

            RenderLayer layer;
            layer.frame = frame;
            layer.opacity = float(alpha);
            layer.mixGroup = groups[k];
            layer.mixWeight = RenderLayerMapping::bounded(weight, 0.0, 1.0);
            place(layer, clip, t);
            for (const ClipMask &mask : clip.masks)
                layer.masks.push_back(maskAt(model, clip, mask, t));
            if (!audio && hasCustomShader(clip))
                audio = audioLevelsAt(model, playhead);
            RenderLayerMapping::applyClipEffects(layer, clip, t, playhead, audio.value_or(RenderLayerMapping::AudioLevels{}),
                                                 pictureOf);
            if (!RenderLayerMapping::fitsCanvas(layer, model.settings.width, model.settings.height))
                continue;
            layers.push_back(std::move(layer));
        }
    }
    return layers;
}

RenderLayerMapping::AudioLevels audioLevelsAt(const TimelineModel &model, double playhead)
{
    RenderLayerMapping::AudioLevels levels;
    for (const Clip &clip : model.clips) {
        if (clip.trackType != 1 || !PlaybackClips::ownRangeHolds(clip, playhead))
            continue;
        const MediaItem *medium = model.mediaById(clip.mediaId);
        if (!medium || !medium->analysisReady)
            continue;
        const double source = (playhead - clip.start) * std::abs(PlaybackClips::effectiveSpeed(clip.speed)) + clip.sourceIn;
        const double index = std::floor(source * 60.0);
        if (index < 0)
            continue;
        const qsizetype i = qsizetype(index);
        if (i >= medium->energyLow.size() || i >= medium->energyMid.size() || i >= medium->energyHigh.size())
            continue;
        levels.low = std::max(levels.low, medium->energyLow[i]);
        levels.mid = std::max(levels.mid, medium->energyMid[i]);
        levels.high = std::max(levels.high, medium->energyHigh[i]);
        if (i < medium->spectrum.size() && medium->spectrum[i].size() == RenderLayerMapping::SpectrumSize)
            for (int b = 0; b < RenderLayerMapping::SpectrumSize; ++b)
                levels.spectrum[size_t(b)] = std::max(levels.spectrum[size_t(b)], medium->spectrum[i][b]);
    }
    return levels;
}

std::shared_ptr<const QImage> cachedPicture(const std::map<int, std::shared_ptr<QImage>> &cache,
                                            PictureLoader &loader, const TimelineModel &model, int mediaId)
{
    if (const auto it = cache.find(mediaId); it != cache.end())
        return it->second;
    if (const MediaItem *medium = model.mediaById(mediaId))
        loader.request(mediaId, medium->path);
    return nullptr;
}

} // namespace PreviewLayers
