/*
 * Turns beats into keyframes on selected clips and packs the result into a single undo step.
 * makeBeatAnimationCommand picks clips and beats, then copies each target, has
 * beatTargetProperties resolve the key to properties of that copy and applyBeatPulses rewrite
 * their keys. The old and the changed clip then go into a child command. The property pointers
 * lead into the copy, so it must stay alive and its effect list unaltered until the pulses are
 * written.
 */
#include "panels/BeatAnimation.h"

#include "model/ClipStateCommands.h"
#include "model/TimelineModel.h"
#include "panels/AudioBeats.h"
#include "panels/ShaderParameters.h"

#include <QUndoCommand>

#include <algorithm>
#include <cmath>

namespace {

// "fx_<index>_<kind>[_<name>]" on the clip's own effect list.
std::vector<AnimatableProperty *> effectParameter(Clip &clip, const QString &key, double &base)
{
    // For "fx_2_cp_glow_size" the rest is "2_cp_glow_size": index 2, kind "cp_glow_size" and,
    // without "cp_", the name "glow_size". Just the first underscore splits, so a name may contain
    // more of them.
    const QString rest = key.mid(3);
    const int split = rest.indexOf(QLatin1Char('_'));
    if (split <= 0)
        return {};
    bool ok = false;
    const int index = rest.left(split).toInt(&ok);
    // toInt() accepts a leading plus, so "+1" would be a second spelling of index 1; it is
    // refused.
    if (!ok || index < 0 || index >= clip.effects.size() || rest.left(split).startsWith(QLatin1Char('+')))
        return {};
    ClipEffect &effect = clip.effects[index];
    const QString kind = rest.mid(split + 1);
    if (kind == QLatin1String("radius")) {
        base = 0.0;
        return {&effect.params[ClipEffect::BlurRadius]};
    }
    if (kind == QLatin1String("pixelSize")) {
        base = 1.0;
        return {&effect.params[ClipEffect::PixelSize]};
    }
    if (!kind.startsWith(QLatin1String("cp_")))
        return {};
    // Looked up with find(), because operator[] would insert a property under an unknown name.
    auto found = effect.customProps.find(kind.mid(3));
    if (found == effect.customProps.end())
        return {};
    found->value = 0.0;
    base = 0.0;
    return {&found.value()};
}

// True when a key lies within 5 ms of `t`. applyBeatPulses asks this before adding a base key, so
// that a peak is neither overwritten nor crowded by it.
bool keyNear(const AnimatableProperty &property, double t)
{
    for (auto it = property.keyframes.cbegin(); it != property.keyframes.cend(); ++it)
        if (std::abs(it.key() - t) <= 0.005)
            return true;
    return false;
}

bool onClip(double beat, const Clip &clip)
{
    // With a clip starting at 10.0, a beat at 9.995 still counts; applyBeatPulses clamps it to
    // local time 0.
    return beat >= clip.start - 0.01 && beat <= clip.start + clip.duration + 0.01;
}

} // namespace

std::vector<AnimatableProperty *> beatTargetProperties(Clip &clip, const QString &key, double &base)
{
    if (key == QLatin1String("scale")) {
        base = 1.0;
        return {&clip.scaleX, &clip.scaleY};
    }
    if (key == QLatin1String("opacity")) {
        base = 1.0;
        return {&clip.opacity};
    }
    if (key == QLatin1String("rotation")) {
        base = 0.0;
        return {&clip.rotation};
    }
    if (key == QLatin1String("pos_y")) {
        base = 0.0;
        return {&clip.posY};
    }
    if (key.startsWith(QLatin1String("fx_")))
        return effectParameter(clip, key, base);

    // The remaining keys add an effect. It is filled in completely here and appended by copy, so
    // the pointer returned must be taken from the list's last element, not from this local.
    ClipEffect effect;
    effect.enabled = true;
    int param = -1;
    if (key == QLatin1String("add_blur")) {
        effect.type = ClipEffect::Blur;
        effect.params[ClipEffect::BlurRadius].value = 0.0;
        param = ClipEffect::BlurRadius;
        base = 0.0;
    } else if (key == QLatin1String("add_pixelate")) {
        effect.type = ClipEffect::Pixelate;
        effect.params[ClipEffect::PixelSize].value = 1.0;
        param = ClipEffect::PixelSize;
        base = 1.0;
    } else if (key.startsWith(QLatin1String("add_shader:"))) {
        effect.type = ClipEffect::CustomShader;
        effect.shaderPath = key.mid(11);
        const auto declared = declaredShaderParameters(effect.shaderPath, ShaderParameterValue::Minimum);
        // Returning before the append leaves the clip unchanged when the shader declares no
        // parameters.
        if (declared.empty())
            return {};
        for (const auto &[name, minimum] : declared)
            effect.customProps.insert(name, AnimatableProperty(minimum));
        clip.effects.append(effect);
        base = 0.0;
        // The first declared parameter is the one that pulses; the others stay at their declared
        // minimum.
        return {&clip.effects.last().customProps[declared.front().first]};
    } else {
        return {};
    }
    clip.effects.append(effect);
    return {&clip.effects.last().params[param]};
}

void applyBeatPulses(AnimatableProperty &property, const std::set<double> &beats, const Clip &clip, double base,
                     const BeatPulse &pulse)
{
    const double duration = clip.duration;
    property.animated = true;
    property.keyframes.clear();
    // Base keys at both ends hold the property at rest outside the pulses. A beat exactly on an
    // end replaces the base key there with a peak.
    property.keyframes.insert(0.0, base);
    property.keyframes.insert(duration, base);

    std::vector<double> local;
    for (double beat : beats)
        if (onClip(beat, clip))
            local.push_back(std::clamp(beat - clip.start, 0.0, duration));
    // The peaks of all beats go in before the first rise or fall, so that keyNear also sees the
    // peaks of later beats.
    for (double t : local)
        property.keyframes.insert(t, pulse.peak);
    for (double t : local) {
        // Beats at 1.0 and 1.2 with attack 0.05 and decay 0.2 give base keys at 0.95, 1.15 and
        // 1.4. The fall of the first beat would land on the peak at 1.2 and is left out.
        const double rise = std::max(t - pulse.attack, 0.0);
        if (!keyNear(property, rise))
            property.keyframes.insert(rise, base);
        const double fall = std::min(t + pulse.decay, duration);
        if (!keyNear(property, fall))
            property.keyframes.insert(fall, base);
    }
}

std::pair<double, double> defaultPeakForKey(const QString &key)
{
    if (key == QLatin1String("scale"))
        return {1.15, 0.05};
    // The peak lies below the base of 1.0, so a beat makes the clip dip to transparent instead of
    // rising.
    if (key == QLatin1String("opacity"))
        return {0.0, 0.1};
    if (key == QLatin1String("rotation"))
        return {15.0, 1.0};
    if (key == QLatin1String("pos_y"))
        return {-50.0, 10.0};
    if (key == QLatin1String("add_blur"))
        return {1.0, 0.05};
    if (key == QLatin1String("add_pixelate"))
        return {50.0, 1.0};
    return {1.0, 0.1};
}

std::unique_ptr<QUndoCommand> makeBeatAnimationCommand(TimelineModel *model, const QString &key, int everyN,
                                                       const BeatPulse &pulse)
{
    if (!model || key.isEmpty())
        return nullptr;
    // These point into the model's clip list, which must not change while they are in use.
    std::vector<const Clip *> targets;
    for (const Clip &clip : model->clips)
        if (clip.selected && clip.trackType == 0)
            targets.push_back(&clip);
    if (targets.empty())
        return nullptr;

    // Thinned before the clip filter, so beats are counted over the whole list from playedBeats
    // and not afresh for each clip.
    const std::vector<double> kept = everyNthBeat(playedBeats(*model), everyN);
    std::set<double> beats;
    for (double beat : kept)
        if (std::any_of(targets.begin(), targets.end(), [beat](const Clip *c) { return onClip(beat, *c); }))
            beats.insert(beat);
    // Without this check the targets would lose their keys to a flat line at the base value.
    if (beats.empty())
        return nullptr;

    auto parent = std::make_unique<QUndoCommand>(QStringLiteral("Auto-Animate to Beats"));
    for (const Clip *target : targets) {
        Clip changed = *target;
        double base = 0.0;
        const std::vector<AnimatableProperty *> properties = beatTargetProperties(changed, key, base);
        if (properties.empty())
            continue;
        for (AnimatableProperty *property : properties)
            applyBeatPulses(*property, beats, changed, base, pulse);
        // Not a leak: a QUndoCommand given a parent is owned by it and is undone and redone with
        // it.
        new ChangeClipStateCommand(model, target->id, *target, changed, parent.get());
    }
    if (parent->childCount() == 0)
        return nullptr;
    return parent;
}
