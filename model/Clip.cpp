/*
 * Holds a clip's operations on its keyed values and its project-file form. Listing, shifting and
 * bounding keys share one walk, forEachProperty, so a property missing there is missed by all
 * three. Re-keying a tracker goes through source time, with rateOf giving the rate on both sides;
 * reversed sets the new speed and in-point first, because trackerFor computes from them. toJson
 * and fromJson must agree on key names, and fromJson also accepts two earlier encodings of the
 * transform.
 */
#include "model/Clip.h"

#include "model/TransformKeyframeSet.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {

// Source seconds per clip second, signed; a speed of (nearly) zero plays at 1.
double rateOf(const Clip &clip)
{
    // Keeps the divisor in trackerFor away from zero. The sign is lost below the limit: -0.00005
    // gives 1.0, not -1.0.
    return std::abs(clip.speed) < 0.0001 ? 1.0 : clip.speed;
}

// Visits every keyed property of a clip. `navigableOnly` leaves out the
// effect parameters that keyframe navigation never shows.
template<typename ClipT, typename Fn>
void forEachProperty(ClipT &clip, bool navigableOnly, Fn &&fn)
{
    // ClipT may be const or not, so the same walk serves reading and changing; the pointers let fn
    // work on the clip's own properties, not on copies.
    for (auto *p : {&clip.posX, &clip.posY, &clip.scaleX, &clip.scaleY, &clip.autoScale,
                    &clip.rotation, &clip.opacity, &clip.borderRadius})
        fn(*p);
    auto &t = clip.tracker;
    for (auto *p : {&t.offsetX, &t.offsetY, &t.scale, &t.rotation})
        fn(*p);
    for (auto &m : clip.masks)
        for (auto *p : {&m.centerX, &m.centerY, &m.sizeX, &m.sizeY, &m.rotation, &m.feather})
            fn(*p);
    for (auto &e : clip.effects) {
        // The filter applies to these numbered parameters alone; warpAmount and customProps are
        // visited either way.
        for (int i = 0; i < ClipEffect::ParamCount; ++i)
            if (!navigableOnly || ClipEffect::isNavigableParam(i))
                fn(e.params[i]);
        fn(e.warpAmount);
        for (auto &p : e.customProps)
            fn(p);
    }
}

} // namespace

std::set<double> Clip::keyframeTimes() const
{
    std::set<double> times;
    forEachProperty(*this, true, [&](const AnimatableProperty &p) {
        // Keys kept by a property that is not animated have no effect on its value, so they are
        // not listed. Times shared by several properties appear once, in ascending order.
        if (p.animated)
            for (auto it = p.keyframes.cbegin(); it != p.keyframes.cend(); ++it)
                times.insert(it.key());
    });
    return times;
}

void Clip::shiftKeyframes(double delta)
{
    // Parameters hidden from navigation move too, or they would fall out of step with the rest.
    // With delta 2, a key at 5 goes to 3 and one at 1 goes to -1; keys before 0 are kept, as they
    // still shape the interpolation after it.
    forEachProperty(*this, false, [&](AnimatableProperty &p) { p.shiftKeyframes(delta); });
}

bool Clip::boundKeyedValues(double valueLimit, double timeLimit)
{
    bool changed = false;
    // bound() stands left of the || so that it runs for every property, even after one has
    // changed.
    forEachProperty(*this, false, [&](AnimatableProperty &p) { changed = p.bound(valueLimit, timeLimit) || changed; });
    return changed;
}

ClipTracker Clip::trackerFor(const Clip &piece) const
{
    // Local time t here shows source sourceIn + t * r; the piece shows that
    // source at (sourceIn + t * r - piece.sourceIn) / v.
    const double r = rateOf(*this);
    const double v = rateOf(piece);
    const double factor = r / v;
    // Example: in-point 10 at speed 1, piece in-point 12 at speed 2, gives factor 0.5 and offset
    // -1. A key at 4 (source 14) lands at 1, where the piece shows 12 + 1 * 2 = 14.
    const double offset = (sourceIn - piece.sourceIn) / v;
    ClipTracker out = tracker;
    for (AnimatableProperty *p : {&out.offsetX, &out.offsetY, &out.scale, &out.rotation}) {
        // Built as a new map because the times are keys, and a negative factor reverses their
        // order. Values stay as they are.
        QMap<double, double> keys;
        for (auto it = p->keyframes.cbegin(); it != p->keyframes.cend(); ++it)
            keys.insert(it.key() * factor + offset, it.value());
        p->keyframes = std::move(keys);
    }
    return out;
}

Clip Clip::reversed() const
{
    Clip out = *this;
    out.speed = -speed;
    const double span = std::abs(speed) * duration;
    // In-point 10, speed 2 and duration 3 cover source 10 to 16, so the reversed clip starts at 16
    // with speed -2. Reversing again takes the other branch and returns to 10.
    out.sourceIn = out.speed < 0 ? sourceIn + span : sourceIn - span;
    out.tracker = trackerFor(out);
    return out;
}

bool Clip::placedOnPicture() const
{
    const ClipTracker untracked;
    // Compared as whole properties against a default tracker, so leftover keys count even when the
    // offset is not animated. The tracker's scale and rotation are not considered.
    const bool tracked = !(tracker.offsetX == untracked.offsetX) || !(tracker.offsetY == untracked.offsetY);
    const bool pinned = std::any_of(effects.begin(), effects.end(),
                                    [](const ClipEffect &e) { return e.type == ClipEffect::CornerPin; });
    return tracked || !masks.isEmpty() || pinned;
}

ClipTracker::Pose Clip::trackerPoseAt(double t) const
{
    // The product is negative when exactly one axis is mirrored: -1 * 1 turns the pose the other
    // way, while -1 * -1 is a plain half turn and does not.
    return tracker.poseAt(t, scaleX.valueAt(t) * scaleY.valueAt(t) < 0.0);
}

TransformKeyframeSet Clip::transform() const
{
    // The order must match the one in which TransformKeyframeSet takes its values.
    return {id, posX, posY, scaleX, scaleY, autoScale, rotation, opacity, borderRadius};
}

void Clip::setTransform(const TransformKeyframeSet &set)
{
    // The clip id that transform() puts first is not taken back, so a set can be applied to
    // another clip without changing which clip it is.
    posX = set.posX;
    posY = set.posY;
    scaleX = set.scaleX;
    scaleY = set.scaleY;
    autoScale = set.autoScale;
    rotation = set.rotation;
    opacity = set.opacity;
    borderRadius = set.borderRadius;
}

QJsonObject Clip::toJson() const
{
    QJsonArray maskArray;
    for (const ClipMask &m : masks)
        maskArray.append(m.toJson());
    QJsonArray effectArray;
    for (const ClipEffect &e : effects)
        effectArray.append(e.toJson());

    // Selection and thumbnail are left out: they are not part of the saved clip, and fromJson
    // leaves them untouched.
    return {{"id", id},
            {"mid", mediaId},
            {"lid", linkId},
            {"type", trackType},
            {"trk", trackIndex},
            {"in", start},
            {"srcIn", sourceIn},
            {"dur", duration},
            {"rate", speed},
            {"fadeIn", fadeIn},
            {"fadeOut", fadeOut},
            {"tracker", tracker.toJson()},
            {"inTrans", inTransition.toJson()},
            {"outTrans", outTransition.toJson()},
            {"posX", posX.toJson()},
            {"posY", posY.toJson()},
            {"scX", scaleX.toJson()},
            {"scY", scaleY.toJson()},
            {"autoSc", autoScale.toJson()},
            {"rot", rotation.toJson()},
            {"opac", opacity.toJson()},
            {"bRad", borderRadius.toJson()},
            {"masks", maskArray},
            {"effects", effectArray},
            {"isImg", isImage},
            {"isGif", isGif},
            {"interp", interpolation},
            {"ofPath", opticalFlowPath},
            {"ofReady", opticalFlowReady}};
}

void Clip::fromJson(const QJsonObject &json)
{
    // A missing id reads as 0, not as the -1 of a default clip.
    id = json.value("id").toInt(0);
    mediaId = json.value("mid").toInt(0);
    linkId = json.value("lid").toInt(0);
    trackType = json.value("type").toInt(0);
    trackIndex = json.value("trk").toInt(0);
    start = json.value("in").toDouble(0.0);
    sourceIn = json.value("srcIn").toDouble(0.0);
    duration = json.value("dur").toDouble(0.0);
    speed = json.value("rate").toDouble(1.0);
    fadeIn = json.value("fadeIn").toDouble(0.0);
    fadeOut = json.value("fadeOut").toDouble(0.0);
    // Without its key, the tracker or a transition keeps what the clip already held, which is why
    // reading expects a default clip.
    if (json.contains("tracker"))
        tracker.fromJson(json.value("tracker").toObject());
    if (json.contains("inTrans"))
        inTransition.fromJson(json.value("inTrans").toObject());
    if (json.contains("outTrans"))
        outTransition.fromJson(json.value("outTrans").toObject());

    // The form of "scX" selects the encoding for the whole transform: an object is the keyed form,
    // any other value present (0.5, or even null) the plain-number form, and no entry the mirror
    // flags.
    const QJsonValue scX = json.value("scX");
    if (scX.isObject()) {
        posX = AnimatableProperty::read(json.value("posX"), 0.0);
        posY = AnimatableProperty::read(json.value("posY"), 0.0);
        scaleX = AnimatableProperty::read(scX, 1.0);
        scaleY = AnimatableProperty::read(json.value("scY"), 1.0);
        autoScale = AnimatableProperty::read(json.value("autoSc"), 1.0);
        rotation = AnimatableProperty::read(json.value("rot"), 0.0);
        opacity = AnimatableProperty::read(json.value("opac"), 1.0);
        borderRadius = AnimatableProperty::read(json.value("bRad"), 0.0);
    } else if (!scX.isUndefined()) {
        // Older files: plain numbers, no keys.
        posX = AnimatableProperty(json.value("posX").toDouble(0.0));
        posY = AnimatableProperty(json.value("posY").toDouble(0.0));
        scaleX = AnimatableProperty(scX.toDouble(1.0));
        scaleY = AnimatableProperty(json.value("scY").toDouble(1.0));
        rotation = AnimatableProperty(json.value("rot").toDouble(0.0));
        // This form takes no opacity or auto scale from the file; both are set to 1.
        opacity = autoScale = AnimatableProperty(1.0);
        borderRadius = AnimatableProperty(0.0);
    } else {
        // The oldest files only knew mirroring.
        scaleX = AnimatableProperty(json.value("flipH").toBool(false) ? -1.0 : 1.0);
        scaleY = AnimatableProperty(json.value("flipV").toBool(false) ? -1.0 : 1.0);
        posX = posY = rotation = borderRadius = AnimatableProperty(0.0);
        autoScale = opacity = AnimatableProperty(1.0);
    }

    // Emptied first because the loop appends; a missing or non-array entry then leaves the list
    // empty.
    masks.clear();
    for (const QJsonValue &m : json.value("masks").toArray()) {
        ClipMask mask;
        mask.fromJson(m.toObject());
        masks.append(mask);
    }
    effects.clear();
    for (const QJsonValue &e : json.value("effects").toArray()) {
        ClipEffect effect;
        effect.fromJson(e.toObject());
        effects.append(effect);
    }
    isImage = json.value("isImg").toBool(false);
    isGif = json.value("isGif").toBool(false);
    interpolation = json.value("interp").toInt(0);
    opticalFlowPath = json.value("ofPath").toString();
    opticalFlowReady = json.value("ofReady").toBool(false);
}
