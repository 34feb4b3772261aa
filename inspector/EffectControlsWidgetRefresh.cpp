// Bringing the inspector in line with its target clip: the full refresh
// after edits and undo steps (rebuilding cards only when their structure no
// longer matches), and the light re-evaluation of the shown numbers when the
// playhead moves.

#include "inspector/EffectControlsWidget.h"

#include "inspector/CardBindings.h"
#include "inspector/PropertyEdits.h"
#include "inspector/ScrubbingSpinBox.h"
#include "model/TimelineModel.h"
#include "timeline/KeyframeTimelineWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QToolButton>

namespace {

// Signals are blocked while the number is set, so that showing the model's value is not heard as
// an edit by whatever listens to the box. A null box is skipped, as in the two helpers below.
void showValue(ScrubbingSpinBox *box, double value)
{
    if (!box)
        return;
    const QSignalBlocker blocker(box);
    box->setValue(value);
}

void showChecked(QAbstractButton *button, bool checked)
{
    if (!button)
        return;
    const QSignalBlocker blocker(button);
    button->setChecked(checked);
}

void showIndex(QComboBox *combo, int index)
{
    if (!combo)
        return;
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
}

// One button may stand for several properties, and it shows as on as soon as one of them is
// animated: posX animated with posY static still checks the position button. A binding without
// properties shows as off.
void showKeyButtons(const std::vector<KeyButtonBinding> &bindings)
{
    for (const KeyButtonBinding &binding : bindings) {
        bool animated = false;
        for (const AnimatableProperty *property : binding.properties)
            animated = animated || property->animated;
        showChecked(binding.button, animated);
    }
}

// The swatch's style only when it changes: a style sheet re-polishes the button.
void showSwatch(QPushButton *swatch, const ClipEffect &effect, double t)
{
    if (!swatch)
        return;
    const auto colour = CardBindings::swatchColour(effect);
    if (!colour)
        return;
    const QString style =
        PropertyEdits::colourSwatchStyle((*colour)[0]->valueAt(t), (*colour)[1]->valueAt(t), (*colour)[2]->valueAt(t));
    if (swatch->styleSheet() != style)
        swatch->setStyleSheet(style);
}

} // namespace

// Pairs each box with its property and a display factor; the 100 on opacity shows a stored 0.5 as
// 50. The bindings point into `set`, so it must outlive the returned list.
std::vector<FieldBinding> EffectControlsWidget::transformFields(TransformKeyframeSet &set) const
{
    return {{posXBox, &set.posX},         {posYBox, &set.posY},         {scaleXBox, &set.scaleX},
            {scaleYBox, &set.scaleY},     {rotationBox, &set.rotation}, {opacityBox, &set.opacity, 100.0},
            {radiusBox, &set.borderRadius}};
}

// With respectFocus, a box that has the focus keeps its number, and while scrubActive is set no
// box is touched, so a moving playhead does not overwrite what the user is entering. Without it,
// each box present is overwritten.
void EffectControlsWidget::showFields(const std::vector<FieldBinding> &fields, double t, bool respectFocus) const
{
    for (const FieldBinding &field : fields) {
        if (!field.box || (respectFocus && (scrubActive || field.box->hasFocus())))
            continue;
        showValue(field.box, field.property->valueAt(t) * field.scale);
    }
}

// Takes down what the cards depend on besides type and path. Effect types other than Vst3Plugin
// add an empty list, which keeps automatedParams in step with effectIds, index for index.
EffectControlsWidget::EffectCardsBasis EffectControlsWidget::effectCardsBasisOf(const Clip &clip)
{
    EffectCardsBasis basis;
    basis.clipId = clip.id;
    basis.inTransitionType = clip.inTransition.type;
    basis.outTransitionType = clip.outTransition.type;
    for (const ClipEffect &effect : clip.effects) {
        basis.effectIds.push_back(effect.identity.value);
        basis.automatedParams.push_back(effect.type == ClipEffect::Vst3Plugin ? effect.customProps.keys()
                                                                              : QStringList());
    }
    return basis;
}

// The counts are compared first because the loop indexes clip.effects by card position. The basis
// then catches what type and path miss, such as two effects of the same kind having changed
// places.
bool EffectControlsWidget::effectCardsMatch(const Clip &clip) const
{
    if (effectCards.size() != std::size_t(clip.effects.size()))
        return false;
    for (std::size_t i = 0; i < effectCards.size(); ++i) {
        const ClipEffect &effect = clip.effects[qsizetype(i)];
        if (effect.type != effectCards[i].effectType
            || PropertyEdits::effectIdentityPath(effect) != effectCards[i].sourcePath)
            return false;
    }
    return effectCardsBasis == effectCardsBasisOf(clip);
}

// Structure comes before values: cards are rebuilt where needed, and only then are fields bound to
// them by index and filled. Without a target clip the inspector is left as it stands.
void EffectControlsWidget::refresh()
{
    Clip *clip = findTargetClip();
    if (!clip)
        return;
    // Masks are compared by count alone; a different mask at the same index only needs its values
    // shown again, which the loop below does.
    if (maskCards.size() != std::size_t(clip->masks.size()))
        rebuildMasksUI();
    // The basis is recorded along with the rebuild, so the next refresh of an unchanged structure
    // keeps the cards.
    if (!effectCardsMatch(*clip)) {
        rebuildEffectsUI();
        effectCardsBasis = effectCardsBasisOf(*clip);
    }

    // Properties are evaluated in clip-local time: a playhead at 12 s over a clip that starts at
    // 10 s gives t = 2. It is not clamped, so it is negative while the playhead is before the
    // clip.
    const double t = playheadTime - clip->start;
    // Held in a named local because the bindings point into it while showFields reads them.
    TransformKeyframeSet transform = clip->transform();
    showFields(transformFields(transform), t, false);

    showIndex(trackingActionCombo, clip->tracker.action);
    showChecked(showTrackingBoxCheck, clip->tracker.showBox);
    showChecked(manualTrackButton, clip->tracker.enabled);
    // showChecked kept the button silent, so the tracker's state is announced by hand, on each
    // refresh that finds a clip.
    emit manualTrackToggled(clip->tracker.enabled);

    showKeyButtons({{posKeyButton, {&clip->posX, &clip->posY}},
                    {scaleKeyButton, {&clip->scaleX, &clip->scaleY}},
                    {rotationKeyButton, {&clip->rotation}},
                    {opacityKeyButton, {&clip->opacity}},
                    {radiusKeyButton, {&clip->borderRadius}}});

    // Bounded by both lists, so a card without a mask, or a mask without a card, is passed over.
    for (std::size_t i = 0; i < maskCards.size() && i < std::size_t(clip->masks.size()); ++i) {
        const MaskCardUi &card = maskCards[i];
        ClipMask &mask = clip->masks[qsizetype(i)];
        showFields(CardBindings::maskFields(card, mask), t, false);
        showIndex(card.shapeCombo, mask.shape == 0 ? 0 : 1);
        showChecked(card.invertCheck, mask.inverted);
        showChecked(card.constrainCheck, mask.constrainProportions);
        showKeyButtons(CardBindings::maskKeyButtons(card, mask));
    }

    for (std::size_t i = 0; i < effectCards.size() && i < std::size_t(clip->effects.size()); ++i) {
        const EffectCardUi &card = effectCards[i];
        ClipEffect &effect = clip->effects[qsizetype(i)];
        showChecked(card.enabledCheck, effect.enabled);
        showFields(CardBindings::effectFields(card, effect), t, false);
        showSwatch(card.colorButton, effect, t);
        if (effect.type == ClipEffect::Warp)
            showIndex(card.choiceCombo, effect.warpStyle);
        showKeyButtons(CardBindings::effectKeyButtons(card, effect));
        for (const EffectImageRow &row : card.imageRows) {
            // A name without a stored value is looked up as -1; when no entry carries the id, the
            // first one is shown.
            const int found = row.mediaCombo->findData(effect.imageParams.value(row.name, -1));
            showIndex(row.mediaCombo, found >= 0 ? found : 0);
        }
    }
    // Unlike the fields above, a duration box that is being scrubbed or typed in keeps its number
    // even in a full refresh.
    const std::pair<ScrubbingSpinBox *, const ClipTransition *> durations[] = {
        {inTransitionDurationBox, &clip->inTransition}, {outTransitionDurationBox, &clip->outTransition}};
    for (const auto &[box, transition] : durations) {
        if (box && !box->isScrubbing() && !box->hasFocus())
            showValue(box, transition->duration);
    }

    keyframeLanes->update();
}

// The light path: no cards are rebuilt and no combos, check boxes or key buttons are touched. The
// lanes get the time before the clip is looked up, so they follow the playhead even without a
// target.
void EffectControlsWidget::setPlayheadTime(double seconds)
{
    playheadTime = seconds;
    keyframeLanes->setPlayheadTime(seconds);
    Clip *clip = findTargetClip();
    if (!clip)
        return;
    const double t = playheadTime - clip->start;
    TransformKeyframeSet transform = clip->transform();
    showFields(transformFields(transform), t, true);
    for (std::size_t i = 0; i < maskCards.size() && i < std::size_t(clip->masks.size()); ++i)
        showFields(CardBindings::maskFields(maskCards[i], clip->masks[qsizetype(i)]), t, true);
    for (std::size_t i = 0; i < effectCards.size() && i < std::size_t(clip->effects.size()); ++i) {
        ClipEffect &effect = clip->effects[qsizetype(i)];
        showFields(CardBindings::effectFields(effectCards[i], effect), t, true);
        if (effect.type == ClipEffect::ChromaKey || effect.type == ClipEffect::CustomShader)
            showSwatch(effectCards[i].colorButton, effect, t);
    }
}
