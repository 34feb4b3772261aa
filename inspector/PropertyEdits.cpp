/*
 * Writes and switches keyframeable values directly on the records passed in. A compared write ends
 * in the same routine as an unconditional one, so both follow one rule for reusing keys.
 */
#include "inspector/PropertyEdits.h"

#include "model/AnimatableProperty.h"
#include "model/ClipEffect.h"

#include <cmath>

namespace PropertyEdits {

bool setPropertyValueAt(double t, const AnimatableProperty &reference, AnimatableProperty &target, double x)
{
    if (std::abs(reference.valueAt(t) - x) <= valueTolerance)
        return false;
    writeValueAt(target, t, x);
    return true;
}

void writeValueAt(AnimatableProperty &target, double t, double x)
{
    if (!target.animated) {
        target.value = x;
        return;
    }
    // The earliest key in the window is taken, not the nearest: at t = 2.0 with keys at 1.97 and
    // 2.01, the one at 1.97 gets the value and keeps its time.
    const auto candidate = target.keyframes.lowerBound(t - keyReuseWindow);
    if (candidate != target.keyframes.end() && candidate.key() <= t + keyReuseWindow)
        candidate.value() = x;
    else
        target.keyframes.insert(t, x);
}

void toggleKeyframing(AnimatableProperty &property, bool on, double t)
{
    if (on) {
        property.animated = true;
        property.keyframes.insert(t, property.valueAt(t));
        return;
    }
    // The value must be read before the flag and the keys are cleared, while the curve still
    // decides it.
    property.value = property.valueAt(t);
    property.animated = false;
    property.keyframes.clear();
}

double linkedMagnitude(double source, double other)
{
    return std::copysign(std::abs(source), other);
}

QString effectIdentityPath(const ClipEffect &effect)
{
    if (effect.type == ClipEffect::Vst3Plugin)
        return effect.vst3Path;
    if (effect.type == ClipEffect::NativePlugin)
        return effect.nativePath;
    return effect.shaderPath;
}

QString colourSwatchStyle(double red, double green, double blue)
{
    return QStringLiteral("border: 1px solid #555; border-radius: 3px; background-color: rgb(%1, %2, %3);")
        .arg(int(red * 255))
        .arg(int(green * 255))
        .arg(int(blue * 255));
}

} // namespace PropertyEdits
