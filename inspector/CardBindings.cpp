/*
 * Pairs the widgets of a mask or effect card with the properties they show, as tables of pointers
 * built anew on each call. The entries point into the mask or effect passed in and copy no
 * property, so they hold only while that object stays in place and its custom properties are
 * neither added to nor removed. An effect's type picks its entries: fixed slots of params, the
 * warp amount, or the card's parameter rows looked up by name in customProps. A row whose name is
 * not there gets no entry until addMissingRowProperties has stored its default.
 */
#include "inspector/CardBindings.h"

#include "inspector/ScrubbingSpinBox.h"
#include "model/ClipEffect.h"
#include "model/ClipMask.h"

namespace {

bool hasParamRows(int type)
{
    return type == ClipEffect::CustomShader || type == ClipEffect::Vst3Plugin || type == ClipEffect::NativePlugin;
}

// The short name wins when the effect has both; null when it has neither. The result points into
// customProps.
const AnimatableProperty *firstOf(const ClipEffect &effect, const char *shortName, const char *longName)
{
    auto it = effect.customProps.constFind(QString::fromLatin1(shortName));
    if (it == effect.customProps.constEnd())
        it = effect.customProps.constFind(QString::fromLatin1(longName));
    return it == effect.customProps.constEnd() ? nullptr : &it.value();
}

} // namespace

namespace CardBindings {

std::vector<FieldBinding> maskFields(const MaskCardUi &card, ClipMask &mask)
{
    return {{card.centerXBox, &mask.centerX}, {card.centerYBox, &mask.centerY}, {card.sizeXBox, &mask.sizeX},
            {card.sizeYBox, &mask.sizeY},     {card.rotationBox, &mask.rotation}, {card.featherBox, &mask.feather}};
}

// A pair such as centre X and Y shares one button, so its entry lists both properties.
std::vector<KeyButtonBinding> maskKeyButtons(const MaskCardUi &card, const ClipMask &mask)
{
    return {{card.centerKeyButton, {&mask.centerX, &mask.centerY}},
            {card.sizeKeyButton, {&mask.sizeX, &mask.sizeY}},
            {card.rotationKeyButton, {&mask.rotation}},
            {card.featherKeyButton, {&mask.feather}}};
}

std::vector<FieldBinding> effectFields(const EffectCardUi &card, ClipEffect &effect)
{
    auto &p = effect.params;
    switch (effect.type) {
    case ClipEffect::ChromaKey:
        return {{card.valueBoxes[0], &p[ClipEffect::Similarity]},
                {card.valueBoxes[1], &p[ClipEffect::Smoothness]},
                {card.valueBoxes[2], &p[ClipEffect::Spill]}};
    case ClipEffect::Blur:
        return {{card.valueBoxes[0], &p[ClipEffect::BlurRadius]}};
    case ClipEffect::Pixelate:
        return {{card.valueBoxes[0], &p[ClipEffect::PixelSize]}};
    case ClipEffect::CornerPin: {
        std::vector<FieldBinding> fields;
        // The boxes follow the order of the params, x before y for each corner: box 3 is bound to
        // CornerTLx + 3, the y of the second corner.
        for (int i = 0; i < 8; ++i)
            fields.push_back({card.cornerBoxes[std::size_t(i)], &p[std::size_t(ClipEffect::CornerTLx + i)]});
        return fields;
    }
    case ClipEffect::Warp:
        return {{card.valueBoxes[0], &effect.warpAmount}};
    default:
        break;
    }
    std::vector<FieldBinding> fields;
    if (hasParamRows(effect.type)) {
        // Rows are matched by name and not by position, so a row without a stored property is
        // passed over and the others keep their right one.
        for (const EffectParamRow &row : card.paramRows) {
            auto it = effect.customProps.find(row.name);
            if (it != effect.customProps.end())
                fields.push_back({row.valueBox, &it.value()});
        }
    }
    return fields;
}

std::vector<KeyButtonBinding> effectKeyButtons(const EffectCardUi &card, const ClipEffect &effect)
{
    const auto &p = effect.params;
    std::vector<KeyButtonBinding> buttons;
    switch (effect.type) {
    case ClipEffect::ChromaKey:
        buttons = {{card.keyButtons[0], {&p[ClipEffect::KeyRed], &p[ClipEffect::KeyGreen], &p[ClipEffect::KeyBlue]}},
                   {card.keyButtons[1], {&p[ClipEffect::Similarity]}},
                   {card.keyButtons[2], {&p[ClipEffect::Smoothness]}},
                   {card.keyButtons[3], {&p[ClipEffect::Spill]}}};
        break;
    case ClipEffect::Blur:
        buttons = {{card.keyButtons[1], {&p[ClipEffect::BlurRadius]}}};
        break;
    case ClipEffect::Pixelate:
        buttons = {{card.keyButtons[1], {&p[ClipEffect::PixelSize]}}};
        break;
    case ClipEffect::Warp:
        buttons = {{card.keyButtons[1], {&effect.warpAmount}}};
        break;
    case ClipEffect::CornerPin:
        for (int i = 0; i < 4; ++i) {
            // Each corner takes two neighbouring params: for i = 2 these are CornerTLx + 4 and
            // CornerTLx + 5.
            const std::size_t x = std::size_t(ClipEffect::CornerTLx + 2 * i);
            buttons.push_back({card.cornerKeyButtons[std::size_t(i)], {&p[x], &p[x + 1]}});
        }
        break;
    default:
        break;
    }
    // The card must have been built with a swatch and the effect must hold all three channels;
    // otherwise the colour button gets no entry.
    if (effect.type == ClipEffect::CustomShader && card.colorButton) {
        if (const auto colour = swatchColour(effect))
            buttons.push_back({card.keyButtons[0], {(*colour)[0], (*colour)[1], (*colour)[2]}});
    }
    if (hasParamRows(effect.type)) {
        for (const EffectParamRow &row : card.paramRows) {
            auto it = effect.customProps.constFind(row.name);
            if (it != effect.customProps.constEnd())
                buttons.push_back({row.keyButton, {&it.value()}});
        }
    }
    return buttons;
}

std::optional<std::array<const AnimatableProperty *, 3>> swatchColour(const ClipEffect &effect)
{
    const auto &p = effect.params;
    if (effect.type == ClipEffect::ChromaKey)
        return std::array<const AnimatableProperty *, 3>{&p[ClipEffect::KeyRed], &p[ClipEffect::KeyGreen],
                                                         &p[ClipEffect::KeyBlue]};
    if (effect.type != ClipEffect::CustomShader)
        return std::nullopt;
    // Each channel falls back to its long name separately, so "colorR" next to "colorGreen" still
    // makes a triple.
    const AnimatableProperty *red = firstOf(effect, "colorR", "colorRed");
    const AnimatableProperty *green = firstOf(effect, "colorG", "colorGreen");
    const AnimatableProperty *blue = firstOf(effect, "colorB", "colorBlue");
    if (!red || !green || !blue)
        return std::nullopt;
    return std::array<const AnimatableProperty *, 3>{red, green, blue};
}

// Only missing names are inserted: a stored property keeps its value and keyframes. Inserting can
// move the other properties, so bindings taken earlier have to be fetched again.
void addMissingRowProperties(const EffectCardUi &card, ClipEffect &effect)
{
    if (!hasParamRows(effect.type))
        return;
    // The value the row showed: a typed or scrubbed value then differs from it.
    for (const EffectParamRow &row : card.paramRows) {
        if (row.valueBox && !effect.customProps.contains(row.name))
            effect.customProps.insert(row.name, AnimatableProperty(row.defaultValue));
    }
}

} // namespace CardBindings
