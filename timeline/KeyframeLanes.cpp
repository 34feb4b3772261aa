/*
 * Translates a flat lane index into a place within a clip, and from there into a value, a label or
 * a row. property and name both go through locate, so a label and its value cannot drift apart as
 * long as the tables keep one order. row does its own arithmetic on the same index, because rows
 * have gaps that lanes do not. A lane's meaning shifts when masks or effects are added or removed
 * before it, so an index holds only for the clip state it was taken from.
 */
#include "timeline/KeyframeLanes.h"

#include "model/Clip.h"

#include <QStringList>

#include <array>

namespace KeyframeLanes {

namespace {

// Must keep the order of the pointer array in propertyOf, and agree with scaleXLane, scaleYLane
// and opacityLane in the header.
const std::array<const char *, transformLaneCount> fixedNames{
    "Position X", "Position Y", "Scale X", "Scale Y", "Rotation", "Opacity", "Border Radius",
    "Track X", "Track Y", "Track Scale", "Track Rotation"};
const std::array<const char *, slotsPerGroup> maskNames{
    "Center X", "Center Y", "Size X", "Size Y", "Rotation", "Feather"};
const std::array<const char *, slotsPerGroup> chromaNames{
    "Chroma R", "Chroma G", "Chroma B", "Similarity", "Smoothness", "Spill"};

// Where a lane index points: a fixed lane, a mask slot or an effect slot.
struct LaneSlot
{
    enum Kind { None, Fixed, Mask, Effect } kind = None;
    int group = 0; // mask or effect index
    int slot = 0;  // fixed lane index, or k within the group
};

// With two masks, lane 25 gives rest 14; the masks take 12, so it is slot 2 of effect 0. A group
// other than None is within the clip's lists, which lets the callers index without checking again.
LaneSlot locate(const Clip &clip, int lane)
{
    if (lane < 0)
        return {};
    if (lane < transformLaneCount)
        return {LaneSlot::Fixed, 0, lane};
    const int rest = lane - transformLaneCount;
    const int maskLanes = int(clip.masks.size()) * slotsPerGroup;
    if (rest < maskLanes)
        return {LaneSlot::Mask, rest / slotsPerGroup, rest % slotsPerGroup};
    const int effect = (rest - maskLanes) / slotsPerGroup;
    if (effect >= clip.effects.size())
        return {};
    return {LaneSlot::Effect, effect, (rest - maskLanes) % slotsPerGroup};
}

// The effect parameter index shown in slot k, or -1 for a slot of custom
// properties or an empty one.
int effectParamIndex(int type, int slot)
{
    // A chroma key fills all six slots, and the slot is the parameter index itself, so chromaNames
    // has to follow the parameter order.
    if (type == ClipEffect::ChromaKey)
        return slot;
    if (type == ClipEffect::Blur && slot == 0)
        return ClipEffect::BlurRadius;
    if (type == ClipEffect::Pixelate && slot == 0)
        return ClipEffect::PixelSize;
    return -1;
}

// Any type numbered from CustomShader upwards counts, so a new type placed there gets custom lanes
// too.
bool usesCustomProps(int type) { return type >= ClipEffect::CustomShader; }

// One body serves both the const and the mutable lookup. The pointer goes into the clip itself, so
// it must not outlive the clip or a change to its masks, effects or custom properties.
template<typename ClipT, typename PropT>
PropT *propertyOf(ClipT &clip, int lane)
{
    const LaneSlot at = locate(clip, lane);
    switch (at.kind) {
    case LaneSlot::None:
        return nullptr;
    case LaneSlot::Fixed: {
        const std::array<PropT *, transformLaneCount> fixed{
            &clip.posX, &clip.posY, &clip.scaleX, &clip.scaleY, &clip.rotation, &clip.opacity,
            &clip.borderRadius, &clip.tracker.offsetX, &clip.tracker.offsetY, &clip.tracker.scale,
            &clip.tracker.rotation};
        return fixed[at.slot];
    }
    case LaneSlot::Mask: {
        auto &m = clip.masks[at.group];
        const std::array<PropT *, slotsPerGroup> props{&m.centerX, &m.centerY, &m.sizeX,
                                                       &m.sizeY,   &m.rotation, &m.feather};
        return props[at.slot];
    }
    case LaneSlot::Effect: {
        auto &e = clip.effects[at.group];
        const int param = effectParamIndex(e.type, at.slot);
        if (param >= 0)
            return &e.params[param];
        if (!usesCustomProps(e.type) || at.slot >= e.customProps.size())
            return nullptr;
        // The slot counts entries in the container's own order, which name walks as well. Slots
        // end at 5, so a seventh custom property has no lane.
        return &*std::next(e.customProps.begin(), at.slot);
    }
    }
    return nullptr;
}

} // namespace

int count(const Clip *clip)
{
    if (!clip)
        return transformLaneCount;
    // Empty slots are counted too, which keeps the numbering independent of the effect types: one
    // mask and two effects give 11 + 18 = 29.
    return transformLaneCount + slotsPerGroup * int(clip->masks.size() + clip->effects.size());
}

AnimatableProperty *property(Clip *clip, int lane)
{
    return clip ? propertyOf<Clip, AnimatableProperty>(*clip, lane) : nullptr;
}

const AnimatableProperty *property(const Clip *clip, int lane)
{
    return clip ? propertyOf<const Clip, const AnimatableProperty>(*clip, lane) : nullptr;
}

QString customPropertyName(const QString &key)
{
    if (!key.startsWith(QLatin1String("VST_")))
        return key;
    const QStringList parts = key.split(QLatin1Char('_'));
    // "VST_12_Low_Cut" splits into four parts and yields "Low_Cut", while "VST_12" has no title
    // part and is shown whole.
    if (parts.size() < 3)
        return key;
    return parts.mid(2).join(QLatin1Char('_'));
}

QString name(const Clip *clip, int lane)
{
    if (!clip)
        return {};
    const LaneSlot at = locate(*clip, lane);
    switch (at.kind) {
    case LaneSlot::None:
        return {};
    case LaneSlot::Fixed:
        return QString::fromLatin1(fixedNames[at.slot]);
    case LaneSlot::Mask:
        return QStringLiteral("Mask %1 ").arg(at.group + 1) + QString::fromLatin1(maskNames[at.slot]);
    case LaneSlot::Effect:
        break;
    }
    const ClipEffect &e = clip->effects[at.group];
    QString label;
    if (e.type == ClipEffect::ChromaKey)
        label = QString::fromLatin1(chromaNames[at.slot]);
    else if (e.type == ClipEffect::Blur && at.slot == 0)
        label = QStringLiteral("Blur Radius");
    else if (e.type == ClipEffect::Pixelate && at.slot == 0)
        label = QStringLiteral("Pixel Size");
    else if (usesCustomProps(e.type) && at.slot < e.customProps.size())
        label = customPropertyName(std::next(e.customProps.begin(), at.slot).key());
    // Besides unused slots this catches a custom key with an empty title, such as "VST_12_", which
    // would otherwise show a bare effect number.
    if (label.isEmpty())
        return {};
    return QStringLiteral("Effect %1 ").arg(at.group + 1) + label;
}

int row(int maskCount, int lane)
{
    if (lane < 4)
        return lane;
    // Skips row 4, so lanes 4 to 10 land on rows 5 to 11.
    if (lane < transformLaneCount)
        return lane + 1;
    const int rest = lane - transformLaneCount;
    const int maskLanes = maskCount * slotsPerGroup;
    // Each mask takes seven rows, six lanes and a gap: lanes 11 to 16 lie on rows 14 to 19, and
    // lane 17 starts the second mask on row 21.
    if (rest < maskLanes)
        return 14 + 7 * (rest / slotsPerGroup) + rest % slotsPerGroup;
    const int effectRest = rest - maskLanes;
    return 13 + 7 * maskCount + 7 * (effectRest / slotsPerGroup) + effectRest % slotsPerGroup;
}

int centerY(const Clip *clip, int lane)
{
    // Without a clip the layout is that of a clip with no masks. Lane 4 is on row 5, so its centre
    // is 48 + 36 * 5 = 228.
    return firstRowCenter + rowHeight * row(clip ? int(clip->masks.size()) : 0, lane);
}

} // namespace KeyframeLanes
