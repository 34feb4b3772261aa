#include "playback/PreviewLayers.h"

#include "playback/ClipTiming.h"
#include "model/TimelineModel.h"

#include <QImage>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace PreviewLayers {

namespace {

// Fades of an incoming and an outgoing transition; r runs 0 to 1 over it.
double transitionRamp(int type, double r, bool incoming)
{
    const double in = incoming ? r : 1.0 - r;
    switch (type) {
    case 1: // crossfade
        return in;
    case 2: // dip to black: out over the first half, in over the second
        return std::max(0.0, incoming ? 2 * r - 1 : 1 - 2 * r);
    default: // custom shader transitions draw no blend here
        return 1.0;
    }
}

// Length of a fade: the overlap with a neighbour when it exceeds 0.001 s,
// else the clip's own fade when that does.
std::optional<double> fadeLength(std::optional<double> overlap, double ownFade)
{
    if (overlap && *overlap > 0.001)
        return overlap;
    if (ownFade > 0.001)
        return ownFade;
    return std::nullopt;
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

// The progress (0 to 1) of each mix in which the clip at clip-local time t
// is the lower picture: a crossfade to the clip touching its end, and its
// overlap with `next`. `partnerIsNext` tells whether `next` is the clip
// drawn over it in that mix.
struct MixOut
{
    double r = 0.0;
    bool partnerIsNext = false;
};

std::vector<MixOut> mixesOut(const TimelineModel &model, const Clip &clip, double t, const Clip *next)
{
    std::vector<MixOut> mixes;
    if (clip.outTransition.type == 1 && model.hasTransitionNeighbourAfter(clip)) {
        const double D = clip.outTransition.duration;
        if (t > clip.duration - D / 2)
            mixes.push_back({std::clamp((t - (clip.duration - D / 2)) / D, 0.0, 1.0),
                             next && std::abs(next->start - clip.end()) < 0.001});
    }
    if (const auto S = overlapAfter(clip, next); S && t > clip.duration - *S)
        mixes.push_back({std::clamp(1.0 - (clip.duration - t) / *S, 0.0, 1.0), true});
    return mixes;
}

bool hasCustomShader(const Clip &clip)
{
    return std::any_of(clip.effects.begin(), clip.effects.end(), [](const ClipEffect &e) {
        return e.enabled && e.type == ClipEffect::CustomShader;
    });
}

void place(RenderLayer &layer, const Clip &clip, double t)
{
    layer.posX = float(clip.posX.valueAt(t));
    layer.posY = float(clip.posY.valueAt(t));
    layer.rotation = float(clip.rotation.valueAt(t));
    layer.borderRadius = float(clip.borderRadius.valueAt(t));
    const double autoScale = clip.autoScale.valueAt(t);
    layer.scaleX = float(autoScale * clip.scaleX.valueAt(t));
    layer.scaleY = float(autoScale * clip.scaleY.valueAt(t));
    if (clip.tracker.enabled) {
        const ClipTracker::Pose pose = clip.trackerPoseAt(t);
        layer.trackerX = float(pose.offsetX);
        layer.trackerY = float(pose.offsetY);
        layer.trackerScale = float(pose.scale);
        layer.trackerRotation = float(pose.rotation);
        layer.trackerMode = clip.tracker.action;
    }
}

// The map from the unit square of a layer's picture to canvas pixels, as the
// compositor places it: fitted into the canvas keeping its aspect, then
// moved, scaled and turned (the corner pin left aside).
QTransform canvasPlacement(const RenderLayer &layer, double canvasW, double canvasH)
{
    const VideoFrame &frame = *layer.frame;
    double fitW = canvasW, fitH = canvasH;
    const double a = double(frame.width) / frame.height, c = canvasW / canvasH;
    if (a > c + 0.001)
        fitH = double(int(canvasW / a));
    else if (a < c - 0.001)
        fitW = double(int(canvasH * a));
    const bool centre = layer.trackerMode == 1;
    QTransform m;
    m.translate(canvasW / 2.0 + layer.posX, canvasH / 2.0 + layer.posY);
    if (!centre)
        m.translate(layer.trackerX * layer.scaleX, layer.trackerY * layer.scaleY);
    m.rotate(centre ? layer.rotation - layer.trackerRotation : layer.rotation + layer.trackerRotation);
    m.translate(-layer.trackerX * layer.scaleX, -layer.trackerY * layer.scaleY);
    const double sx = centre ? layer.scaleX / layer.trackerScale : layer.scaleX;
    const double sy = centre ? layer.scaleY / layer.trackerScale : layer.scaleY;
    m.scale(fitW / 2.0 * sx, fitH / 2.0 * sy);
    return m;
}

// The part of a frame that shows: the bounds of its pixels that are not
// wholly transparent (the pictures of an export come letterboxed in
// transparent bars), in the frame's unit square (-1 to 1 across), and
// whether every pixel within them is opaque.
struct Content
{
    QRectF area;
    bool opaque = false;
};

Content contentOf(const VideoFrame &frame)
{
    const QRectF whole(-1, -1, 2, 2);
    if (frame.isYuv)
        return {whole, true};
    const int w = frame.width, h = frame.height;
    const int stride = frame.rgbaStride > 0 ? frame.rgbaStride : w * 4;
    const QByteArray &rgba = frame.rgbaPixels();
    if (rgba.size() < qsizetype(stride) * (h - 1) + qsizetype(w) * 4)
        return {};
    const auto *bytes = reinterpret_cast<const unsigned char *>(rgba.constData());
    const auto alpha = [&](int x, int y) { return bytes[qsizetype(y) * stride + qsizetype(x) * 4 + 3]; };
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (alpha(x, y) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = y;
            }
    if (right < 0)
        return {};
    Content content;
    content.area = QRectF(QPointF(-1.0 + 2.0 * left / w, -1.0 + 2.0 * top / h),
                          QPointF(-1.0 + 2.0 * (right + 1) / w, -1.0 + 2.0 * (bottom + 1) / h));
    content.opaque = true;
    for (int y = top; y <= bottom && content.opaque; ++y)
        for (int x = left; x <= right; ++x)
            if (alpha(x, y) != 255) {
                content.opaque = false;
                break;
            }
    return content;
}

// Whether `upper`, drawn at full opacity, leaves nothing of `lower` to be
// seen on the canvas. Decided conservatively: an upper picture with masks,
// rounded corners, a corner pin, an effect other than blur or pixelate (the
// two that neither move pixels nor lower their alpha) or a pixel that is not
// opaque within its content hides nothing; otherwise the placed rectangle of
// its content must hold the lower one's (or the whole canvas).
bool hides(const RenderLayer &upper, const RenderLayer &lower, double canvasW, double canvasH)
{
    const bool effectsKeepThePicture = std::all_of(upper.effects.begin(), upper.effects.end(), [](const LayerEffect &e) {
        return e.type == LayerEffect::Blur || e.type == LayerEffect::Pixelate;
    });
    if (!upper.masks.empty() || upper.borderRadius > 0.0f || upper.cornerPinEnabled || !effectsKeepThePicture
        || lower.cornerPinEnabled)
        return false;
    if (upper.frame->width <= 0 || upper.frame->height <= 0 || lower.frame->width <= 0 || lower.frame->height <= 0)
        return false;
    bool invertible = false;
    const QTransform toUpper = canvasPlacement(upper, canvasW, canvasH).inverted(&invertible);
    if (!invertible)
        return false;
    const Content over = contentOf(*upper.frame);
    if (!over.opaque)
        return false;
    const Content under = contentOf(*lower.frame);
    if (under.area.isEmpty())
        return false;
    const auto inside = [&](const QPolygonF &corners) {
        constexpr double slack = 1e-4;
        const QRectF area = over.area.adjusted(-slack, -slack, slack, slack);
        return std::all_of(corners.begin(), corners.end(), [&](const QPointF &p) {
            const QPointF u = toUpper.map(p);
            return u.x() >= area.left() && u.x() <= area.right() && u.y() >= area.top() && u.y() <= area.bottom();
        });
    };
    return inside(canvasPlacement(lower, canvasW, canvasH).map(QPolygonF(under.area)))
           || inside(QPolygonF(QRectF(0, 0, canvasW, canvasH)));
}

} // namespace

double opacityAt(const TimelineModel &model, const Clip &clip, double t, double trackOpacity, const Clip *previous,
                 const Clip *next)
{
    double alpha = double(float(trackOpacity) * float(clip.opacity.valueAt(t)));

    if (model.hasTransitionNeighbourBefore(clip)) {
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

    std::optional<double> overlapBefore;
    if (previous && previous->end() > clip.start)
        overlapBefore = std::min(clip.duration, previous->end() - clip.start);
    if (const auto O = fadeLength(overlapBefore, clip.fadeIn); O && t < *O)
        alpha *= t / *O;

    // An overlap with the next clip is a mix (see mixesOut); only the clip's
    // own fade-out fades it here.
    if (!overlapAfter(clip, next) && clip.fadeOut > 0.001 && t > clip.duration - clip.fadeOut)
        alpha *= (clip.duration - t) / clip.fadeOut;
    return alpha;
}

double mixedLowerOpacity(double lower, double r, double upper)
{
    if (upper >= 1.0 - 1e-9)
        return lower; // hidden under the upper clip
    return std::clamp(lower * (1.0 - r) / (1.0 - upper), 0.0, lower);
}

LayerMask maskAt(const TimelineModel &model, const Clip &clip, const ClipMask &mask, double t, const RenderLayer &layer)
{
    // The tracker's scale follows the picture only while tracking is on, as
    // the exporter has it; a disabled tracker leaves the mask alone.
    const double k = clip.tracker.enabled ? clip.tracker.scale.valueAt(t) : 1.0;
    const double autoScale = clip.autoScale.valueAt(t);
    const double sx = autoScale * clip.scaleX.valueAt(t) * k;
    const double sy = autoScale * clip.scaleY.valueAt(t) * k;
    const double degrees = double(layer.trackerRotation) + clip.rotation.valueAt(t);
    const double a = degrees * std::numbers::pi / 180.0;
    const double cx = mask.centerX.valueAt(t);
    const double cy = mask.centerY.valueAt(t);

    LayerMask out;
    out.type = mask.shape != 0 ? 1 : 0;
    out.inverted = mask.inverted;
    // The tracked point where the picture shows it: scaled and mirrored with it.
    const double trackedX = double(layer.trackerX) * layer.scaleX;
    const double trackedY = double(layer.trackerY) * layer.scaleY;
    out.centerX = float(model.settings.width / 2.0 + layer.posX + trackedX + sx * cx * std::cos(a)
                        - sy * cy * std::sin(a));
    out.centerY = float(model.settings.height / 2.0 + layer.posY + trackedY + sx * cx * std::sin(a)
                        + sy * cy * std::cos(a));
    out.sizeX = float(std::max(0.1, mask.sizeX.valueAt(t) * std::abs(sx)));
    out.sizeY = float(std::max(0.1, mask.sizeY.valueAt(t) * std::abs(sy)));
    out.rotation = float(-(degrees + mask.rotation.valueAt(t)) * std::numbers::pi / 180.0);
    out.feather = float(std::max(0.001, (std::abs(sx) + std::abs(sy)) / 2 * mask.feather.valueAt(t)));
    return out;
}

std::vector<RenderLayer> build(const TimelineModel &model, double playhead, const FrameLookup &frameOf,
                               const RenderLayerMapping::PictureLookup &pictureOf)
{
    std::vector<RenderLayer> layers;
    std::optional<RenderLayerMapping::AudioLevels> audio; // read once, for the first shader that wants it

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

        // Own opacities and layers first; then, from the top down, a clip
        // under a crossfade or overlap keeps what the clip drawn over it
        // leaves where that clip hides it wholly, and fades otherwise.
        std::vector<RenderLayer> built(order.size());
        std::vector<double> alphas(order.size(), 0.0);
        for (size_t k = 0; k < order.size(); ++k) {
            const Clip &clip = *order[k];
            const VideoFramePtr frame = frameOf ? frameOf(clip.id) : nullptr;
            if (!frame || !frame->valid || !frame->hasPicture())
                continue;
            const double t = playhead - clip.start;
            alphas[k] = std::clamp(opacityAt(model, clip, t, row.opacity, k > 0 ? order[k - 1] : nullptr,
                                             k + 1 < order.size() ? order[k + 1] : nullptr),
                                   0.0, 1.0);
            if (alphas[k] < 0.001)
                continue;

            RenderLayer &layer = built[k];
            layer.frame = frame;
            place(layer, clip, t);
            for (const ClipMask &mask : clip.masks)
                layer.masks.push_back(maskAt(model, clip, mask, t, layer));
            if (!audio && hasCustomShader(clip))
                audio = audioLevelsAt(model, playhead);
            RenderLayerMapping::applyClipEffects(layer, clip, t, playhead, audio.value_or(RenderLayerMapping::AudioLevels{}),
                                                 pictureOf);
        }
        for (size_t k = order.size(); k-- > 0;) {
            const Clip *next = k + 1 < order.size() ? order[k + 1] : nullptr;
            const std::vector<MixOut> mixes = mixesOut(model, *order[k], playhead - order[k]->start, next);
            if (!built[k].frame || mixes.empty())
                continue;
            const bool hidden = next && built[k + 1].frame
                                && hides(built[k + 1], built[k], model.settings.width, model.settings.height);
            const double upper = hidden ? alphas[k + 1] : 0.0;
            for (const MixOut &mix : mixes)
                alphas[k] = mixedLowerOpacity(alphas[k], mix.r, mix.partnerIsNext ? upper : 0.0);
        }

        for (size_t k = 0; k < order.size(); ++k) {
            if (!built[k].frame || alphas[k] < 0.001)
                continue;
            built[k].opacity = float(alphas[k]);
            layers.push_back(std::move(built[k]));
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

std::shared_ptr<const QImage> cachedPicture(std::map<int, std::shared_ptr<QImage>> &cache,
                                            const TimelineModel &model, int mediaId)
{
    if (const auto it = cache.find(mediaId); it != cache.end())
        return it->second;
    const MediaItem *medium = model.mediaById(mediaId);
    if (!medium)
        return nullptr;
    QImage picture(medium->path);
    if (picture.isNull())
        return nullptr;
    auto shared = std::make_shared<QImage>(picture.convertToFormat(QImage::Format_RGBA8888));
    cache.emplace(mediaId, shared);
    return shared;
}

} // namespace PreviewLayers
