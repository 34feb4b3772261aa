#pragma once

// The preview's layer list at the playhead, built from the project model and
// the frame shown for each clip: stacking order, opacity ramps of
// transitions, overlaps and fades, placement, masks moved with their clip,
// and effects. Pure: decodes nothing, draws nothing.

#include "engine/RenderLayer.h"
#include "engine/RenderLayerMapping.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QImage;
class TimelineModel;
struct Clip;
struct ClipMask;

namespace PreviewLayers {

// The frame shown for a clip, or null.
using FrameLookup = std::function<VideoFramePtr(int clipId)>;

// One layer per visible video clip under the playhead that has a picture and
// is not transparent, bottom first: tracks by index, clips of a track by start.
// Transitions to a touching neighbour widen a clip's range by half their length.
std::vector<RenderLayer> build(const TimelineModel &model, double playhead, const FrameLookup &frameOf,
                               const RenderLayerMapping::PictureLookup &pictureOf);

// A crossfade, and the automatic one of two overlapping clips, is a mix:
// the later clip, drawn over the earlier one, comes in at r x its own
// opacity, and the earlier one keeps what gives, with black or the tracks
// below as the ground, (1 - r) x the earlier clip over the ground + r x the
// later clip over it. Two opaque pictures give (1 - r) x A + r x B. That
// holds only where the later picture covers the earlier one: unless it hides
// all of it (same or larger place on the canvas; no mask, rounded corner,
// corner pin or effect but blur and pixelate; every pixel opaque), the
// earlier clip fades by (1 - r) as the later one comes in, so that no part
// of it vanishes at the end.

// Opacity of the k-th clip of its track's order at clip-local time t, before
// clamping, with every ramp of its own: track and clip opacity, fades in of
// crossfades and overlaps, dips to black and its own fades. The outgoing
// side of a crossfade or overlap is left to the mix (build, mixedLowerOpacity).
// `previous` and `next` are its neighbours in that order (null at the ends).
double opacityAt(const TimelineModel &model, const Clip &clip, double t, double trackOpacity, const Clip *previous,
                 const Clip *next);

// The opacity of the earlier clip of a mix at progress r, from its own
// opacity `lower` and the opacity `upper` that the later clip is drawn with
// (0 when it is not drawn or does not cover the earlier one): lower x (1 - r)
// / (1 - upper), and `lower` where the later clip hides it.
double mixedLowerOpacity(double lower, double r, double upper);

// A clip mask at clip-local time t in canvas pixels, carried along with the
// clip's placement in `layer` (position, scale, rotation, and the tracked
// point where the picture shows it, scaled and mirrored with the picture).
// The tracker's scale applies only while the clip's tracking is enabled.
LayerMask maskAt(const TimelineModel &model, const Clip &clip, const ClipMask &mask, double t, const RenderLayer &layer);

// Levels of the analysed audio clips under the playhead (muted tracks too).
RenderLayerMapping::AudioLevels audioLevelsAt(const TimelineModel &model, double playhead);

// The medium's picture as RGBA 8888 from `cache`, loaded from its file on a
// miss; null when the medium does not exist or does not load (tried again
// next time).
std::shared_ptr<const QImage> cachedPicture(std::map<int, std::shared_ptr<QImage>> &cache,
                                            const TimelineModel &model, int mediaId);

} // namespace PreviewLayers
