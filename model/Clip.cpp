#include "model/Clip.h"

#include "model/TransformKeyframeSet.h"

namespace {

// Visits every keyed property of a clip. `navigableOnly` leaves out the
// effect parameters that keyframe navigation never shows.
template<typename ClipT, typename Fn>
void forEachProperty(ClipT &clip, bool navigableOnly, Fn &&fn)
{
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
        if (p.animated)
            for (auto it = p.keyframes.cbegin(); it != p.keyframes.cend(); ++it)
                times.insert(it.key());
    });
    return times;
}

void Clip::shiftKeyframes(double delta)
{
    forEachProperty(*this, false, [&](AnimatableProperty &p) { p.shiftKeyframes(delta); });
}

TransformKeyframeSet Clip::transform() const
{
    return {id, posX, posY, scaleX, scaleY, autoScale, rotation, opacity, borderRadius};
}

void Clip::setTransform(const TransformKeyframeSet &set)
{
    posX = set.posX;
    posY = set.posY;
    scaleX = set.scaleX;
    scaleY = set.scaleY;
    autoScale = set.autoScale;
    rotation = set.rotation;
    opacity = set.opacity;
    borderRadius = set.borderRadius;
}
