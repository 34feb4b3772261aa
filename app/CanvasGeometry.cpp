/*
 * Turns a clip's animated values at one time into canvas positions. The constructor samples
 * position, rotation and scale once; place() then carries a clip-local point through scale, turn
 * and shift, in that order. The boxes and handles use it or repeat its steps with a fixed pixel
 * margin. Mask places come from PreviewLayers, with corners and a handle added here. The object
 * keeps a reference to the clip, which must outlive it.
 */
#include "app/CanvasGeometry.h"

#include "model/Clip.h"
#include "model/MediaItem.h"
#include "model/ProjectSettings.h"
#include "playback/PreviewLayers.h"

#include <cmath>

namespace {

// Signs of the corners in handle order.
constexpr std::array<QPointF, 4> cornerSigns{QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1)};

// Zero counts as positive, so an inset multiplied by this never vanishes.
double signOf(double v)
{
    return v < 0.0 ? -1.0 : 1.0;
}

} // namespace

QPointF rotatedBy(QPointF v, double degrees)
{
    const double a = degrees * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    return {v.x() * c - v.y() * s, v.x() * s + v.y() * c};
}

double lengthOf(QPointF v)
{
    return std::hypot(v.x(), v.y());
}

// C reads W and H, so those must stay declared before it in the class. Scales multiply: scaleX 2,
// autoScale 1.5 and tracker scale 0.5 give sx 1.5.
CanvasGeometry::CanvasGeometry(const Clip &clip, const ProjectSettings &settings, double t)
    : clip(clip)
    , t(t)
    , W(settings.width)
    , H(settings.height)
    , C(W / 2.0 + clip.posX.valueAt(t), H / 2.0 + clip.posY.valueAt(t))
    , theta(clip.rotation.valueAt(t) + clip.trackerPoseAt(t).rotation)
    , sx(clip.scaleX.valueAt(t) * clip.autoScale.valueAt(t) * clip.tracker.scale.valueAt(t))
    , sy(clip.scaleY.valueAt(t) * clip.autoScale.valueAt(t) * clip.tracker.scale.valueAt(t))
{
}

QPointF CanvasGeometry::place(QPointF local) const
{
    return C + rotatedBy({local.x() * sx, local.y() * sy}, theta);
}

QPointF CanvasGeometry::trackerPoint() const
{
    if (clip.tracker.action == 1)
        return C;
    return C + QPointF(clip.tracker.offsetX.valueAt(t) * sx, clip.tracker.offsetY.valueAt(t) * sy);
}

QPointF CanvasGeometry::rotateHandle() const
{
    // The 40 pixels are added after scaling and so do not shrink with the clip: H 1080 and sy 0.5
    // give 270 + 40 = 310 above the centre, before the turn.
    return C + rotatedBy({0.0, -(H / 2.0) * sy - 40.0}, theta);
}

CanvasGeometry::Corners CanvasGeometry::boxCorners() const
{
    Corners out;
    for (size_t i = 0; i < 4; ++i)
        out[i] = place({cornerSigns[i].x() * W / 2.0, cornerSigns[i].y() * H / 2.0});
    return out;
}

CanvasGeometry::Corners CanvasGeometry::pinnedCorners() const
{
    const int pin = shownCornerPin(clip);
    Corners out;
    for (size_t i = 0; i < 4; ++i) {
        QPointF local(cornerSigns[i].x() * W / 2.0, cornerSigns[i].y() * H / 2.0);
        if (pin >= 0) {
            const ClipEffect &effect = clip.effects[pin];
            // Each corner's params sit two after the previous corner's, in handle order:
            // bottom-left (i = 2) reads CornerTLx + 4. Added before place(), the offsets scale and
            // turn with the clip.
            local += QPointF(effect.params[ClipEffect::CornerTLx + 2 * i].valueAt(t),
                             effect.params[ClipEffect::CornerTLy + 2 * i].valueAt(t));
        }
        out[i] = place(local);
    }
    return out;
}

QPointF CanvasGeometry::radiusHandle(Corner corner) const
{
    const QPointF sign = cornerSigns[size_t(corner)];
    // signOf keeps the inset pointing inwards on a mirrored clip: W 1920 and sx -0.5 give -480 +
    // 35 = -445.
    const QPointF local(sign.x() * ((W / 2.0) * sx - 35.0 * signOf(sx)),
                        sign.y() * ((H / 2.0) * sy - 35.0 * signOf(sy)));
    return C + rotatedBy(local, theta);
}

CanvasGeometry::MaskPlace CanvasGeometry::mask(const ClipMask &m) const
{
    const PreviewLayers::MaskPlacement drawn = PreviewLayers::maskPlacement(W, H, clip, m, t);
    MaskPlace out;
    out.centre = drawn.centre;
    out.angle = drawn.angle;
    out.clipAngle = drawn.clipAngle;
    out.scaleX = drawn.scaleX;
    out.scaleY = drawn.scaleY;
    out.width = drawn.width;
    out.height = drawn.height;
    for (size_t i = 0; i < 4; ++i)
        out.corners[i] = out.centre
                         + rotatedBy({cornerSigns[i].x() * out.width / 2.0, cornerSigns[i].y() * out.height / 2.0},
                                     out.angle);
    out.rotateHandle = out.centre + rotatedBy({0.0, -out.height / 2.0 - 40.0}, out.angle);
    return out;
}

int CanvasGeometry::shownCornerPin(const Clip &clip)
{
    for (int i = int(clip.effects.size()) - 1; i >= 0; --i) {
        if (clip.effects[i].type == ClipEffect::CornerPin && clip.effects[i].enabled)
            return i;
    }
    return -1;
}

QSizeF CanvasGeometry::fittedFrame(const MediaItem *media, double W, double H)
{
    const double canvasAspect = W / H;
    // Without a known size the canvas aspect stands in, which returns the whole canvas. A
    // 1000x1000 medium on a 1920x1080 canvas has a = 1 and becomes 1080x1080.
    const double a = (media && media->width > 0 && media->height > 0) ? double(media->width) / media->height
                                                                       : canvasAspect;
    if (a > canvasAspect + 0.001)
        return {W, W / a};
    if (a < canvasAspect - 0.001)
        return {H * a, H};
    return {W, H};
}
