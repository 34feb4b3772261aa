#pragma once

// The preview's layer list at the playhead, built from the project model and
// the frame shown for each clip: stacking order, opacity ramps of
// transitions, overlaps and fades, placement, masks moved with their clip,
// and effects. Pure: decodes nothing, draws nothing.

#include "engine/composition/RenderLayer.h"
#include "engine/composition/RenderLayerMapping.h"

#include <QPointF>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QImage;
class TimelineModel;
struct Clip;
struct ClipMask;

class PictureLoader;

namespace PreviewLayers {

// The frame shown for a clip, or null.
using FrameLookup = std::function<VideoFramePtr(int clipId)>;

// One layer per visible video clip under the playhead that has a picture,
// whose medium is not marked as not answering, and that is not transparent,
// bottom first: tracks by index, clips of a track by start.
// Transitions to a touching neighbour widen a clip's range by half their
// length. The layers of one mix follow each other and share a non-zero
// `mixGroup`; a layer outside a mix has group 0 and weight 1.
std::vector<RenderLayer> build(const TimelineModel &model, double playhead, const FrameLookup &frameOf,
                               const RenderLayerMapping::PictureLookup &pictureOf);

// A layer holding the clip's placement at clip-local time t alone: position,
// scale, turn, rounded corners and tracker, as `build` places it; no
// picture, masks or effects (a corner pin among them).
RenderLayer placement(const Clip &clip, double t);

// A crossfade, and the automatic one of two overlapping clips, is a mix:
// the clips joined so, one after the other on a track, share a mix group
// and weigh what the joins give them (LayerMix::weights: 1 - r and r for
// two), summing to 1. A crossfade runs over the shorter of the lengths its
// two sides carry, so one carried by a single side is a cut; beyond its own
// range a clip draws nothing on such a side. Dips to black and the clips'
// own fades stay in their opacity.

// Opacity of the k-th clip of its track's order at clip-local time t, before
// clamping, with every ramp of its own: track and clip opacity, dips to
// black and its own fades. Crossfades and overlaps are left to the mix
// weights. `previous` and `next` are its neighbours in that order (null
// at the ends).
double opacityAt(const TimelineModel &model, const Clip &clip, double t, double trackOpacity, const Clip *previous,
                 const Clip *next);

// Where a clip mask lies at clip-local time t on a canvas of canvasWidth by
// canvasHeight, in canvas pixels: carried along with the clip's placement
// (position, scale, rotation, and the tracked point where the picture shows
// it, scaled and mirrored with the picture). The tracker moves, turns and
// scales it only while the clip's tracking is enabled. The render draws the
// mask here, and the canvas editor puts the mask's handles here.
struct MaskPlacement
{
    QPointF centre;
    double width = 0.1;     // at least 0.1
    double height = 0.1;
    double angle = 0.0;     // degrees clockwise on screen: the clip's turn and the mask's own
    double clipAngle = 0.0; // the clip's turn alone, the tracked one included
    double scaleX = 1.0;    // the clip's scale the mask is carried with; negative mirrors
    double scaleY = 1.0;
    double feather = 0.001; // soft edge width, at least 0.001
};
MaskPlacement maskPlacement(double canvasWidth, double canvasHeight, const Clip &clip, const ClipMask &mask, double t);

// The mask as the compositors take it, from maskPlacement on the project's canvas.
LayerMask maskAt(const TimelineModel &model, const Clip &clip, const ClipMask &mask, double t);

// Levels of the analysed audio clips under the playhead (muted tracks too).
RenderLayerMapping::AudioLevels audioLevelsAt(const TimelineModel &model, double playhead);

// The medium's picture as RGBA 8888 from `cache`; null on a miss, which asks
// `loader` to load it from the medium's file (the caller puts what it reports
// into `cache`), and when the medium does not exist. A picture that does not
// load is asked for again on the next miss.
std::shared_ptr<const QImage> cachedPicture(const std::map<int, std::shared_ptr<QImage>> &cache,
                                            PictureLoader &loader, const TimelineModel &model, int mediaId);

} // namespace PreviewLayers
