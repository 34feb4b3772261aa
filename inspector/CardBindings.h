#pragma once

// Which field of an inspector card shows which property of a mask or an
// effect, and which keyframe button follows which properties. Refresh,
// playhead re-evaluation and the value road all read the same tables, so a
// field is shown from the property it writes.

#include "inspector/EffectCardUi.h"
#include "inspector/MaskCardUi.h"

#include <array>
#include <optional>
#include <vector>

class AnimatableProperty;
struct ClipEffect;
struct ClipMask;

struct FieldBinding
{
    ScrubbingSpinBox *box = nullptr;
    AnimatableProperty *property = nullptr;
    double scale = 1.0; // the field shows property x scale
};

struct KeyButtonBinding
{
    QToolButton *button = nullptr;
    std::vector<const AnimatableProperty *> properties; // checked when any is animated
};

namespace CardBindings {

std::vector<FieldBinding> maskFields(const MaskCardUi &card, ClipMask &mask);
std::vector<KeyButtonBinding> maskKeyButtons(const MaskCardUi &card, const ClipMask &mask);

// The fields the effect's own type selects; a parameter row binds only when
// its name is one of the effect's custom properties.
std::vector<FieldBinding> effectFields(const EffectCardUi &card, ClipEffect &effect);
std::vector<KeyButtonBinding> effectKeyButtons(const EffectCardUi &card, const ClipEffect &effect);

// The red, green and blue properties a card's swatch shows: the key colour
// of a chroma key, the "colorR"/"colorRed", ... triple of a custom shader
// when all three exist; none otherwise.
std::optional<std::array<const AnimatableProperty *, 3>> swatchColour(const ClipEffect &effect);

// Adds every parameter row missing from the effect's custom properties as a
// static property holding the value the row shows while none is stored, its
// default (custom shader, VST3 and native plug-in cards).
void addMissingRowProperties(const EffectCardUi &card, ClipEffect &effect);

} // namespace CardBindings
