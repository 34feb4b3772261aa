// The control handlers of the effect and transition cards: every check box,
// button, combo box, keyframe button and colour dialog changes a copy of the
// target clip and pushes one undo step. A transition edit also reaches the
// clip across the cut, so both halves of the transition stay alike.

#include "inspector/EffectControlsWidget.h"

#include "inspector/PropertyEdits.h"
#include "model/ClipStateCommands.h"
#include "model/TimelineModel.h"
#include "timeline/KeyframeTimelineWidget.h"

#include <QToolButton>
#include <QUndoStack>

#include <cmath>

namespace {

// The clip that shares the cut at the clip's start (in) or end (out) on the
// same track; null when none touches it.
const Clip *transitionPartner(const TimelineModel &model, const Clip &clip, bool isIn)
{
    // The first match in model order wins. The clip itself is skipped, as is anything on another
    // track, so clips stacked above the cut are not taken for neighbours.
    for (const Clip &other : model.clips) {
        if (other.id == clip.id || other.trackType != clip.trackType || other.trackIndex != clip.trackIndex)
            continue;
        // Times are doubles, so edges count as touching within a millisecond: a clip starting at
        // 5.0 pairs with one ending at 5.0004, but not with one ending at 5.04.
        const double gap = isIn ? other.end() - clip.start : other.start - clip.end();
        if (std::abs(gap) < 0.001)
            return &other;
    }
    return nullptr;
}

// Writes the value at exactly t: a key when animated, else the static value.
void setExactlyAt(AnimatableProperty &property, double t, double value)
{
    // An animated property keeps its static value untouched here, and a property that is not
    // animated gains no key, so setting a colour never switches animation on.
    if (property.animated)
        property.keyframes.insert(t, value);
    else
        property.value = value;
}

// One step changing the clip's in- or out-transition and the matching
// transition of the clip across that cut, when one touches it.
bool pushTransitionChange(TimelineModel *model, QUndoStack *stack, const Clip *clip, bool isIn,
                          const std::function<void(ClipTransition &)> &change)
{
    // Checked before anything is allocated. Callers take false to mean that no undo step was made,
    // and then send no update signal.
    if (!model || !stack || !clip)
        return false;
    // The commands created below name this one as parent, which makes it their owner and turns the
    // edits of both clips into a single undo step.
    auto *parent = new QUndoCommand(QStringLiteral("Change Clip State"));
    Clip after = *clip;
    change(isIn ? after.inTransition : after.outTransition);
    new ChangeClipStateCommand(model, clip->id, *clip, after, parent);
    // The partner is looked up and copied before the push, while the model still holds the old
    // state of both clips.
    if (const Clip *partner = transitionPartner(*model, *clip, isIn)) {
        Clip partnerAfter = *partner;
        // The sides swap across a cut: the in-transition of the right-hand clip matches the
        // out-transition of the left-hand one. Removing the first therefore sets type 0 on both.
        change(isIn ? partnerAfter.outTransition : partnerAfter.inTransition);
        new ChangeClipStateCommand(model, partner->id, *partner, partnerAfter, parent);
    }
    // Pushing hands the parent to the stack and runs its redo at once, which applies the child
    // commands in order.
    stack->push(parent);
    return true;
}

} // namespace

// Edits a copy of the target clip and pushes the old and new states as one command, so the model
// is changed through the undo stack and not by the change function. Returns false, with nothing
// pushed or signalled, when there is no clip or stack or the change declines.
bool EffectControlsWidget::pushTargetChange(const std::function<bool(Clip &)> &change, AfterPush after)
{
    const Clip *clip = findTargetClip();
    if (!clip || !undoStack)
        return false;
    Clip copy = *clip;
    if (!change(copy))
        return false;
    // The push applies the new state immediately, so the refresh or repaint below already sees it.
    // The clip pointer is not used after this point, since it was found in the model as it stood
    // before the change.
    undoStack->push(new ChangeClipStateCommand(model, clip->id, *clip, copy));
    if (after == AfterPush::Refresh)
        refresh();
    else if (after == AfterPush::RepaintLanes)
        keyframeLanes->update();
    emit clipUpdated();
    return true;
}

// Narrows pushTargetChange to one effect. The change gets the clip as well as the effect because
// removal works on the list; once a change alters that list, it must not touch its effect
// reference again.
bool EffectControlsWidget::pushEffectChange(int effectIndex, const std::function<void(Clip &, ClipEffect &)> &change,
                                            AfterPush after)
{
    return pushTargetChange(
        [&](Clip &clip) {
            // Cards hold the index they were built with, so it is checked against the clip as it
            // is now. With two effects, index 2 is refused and no undo step appears.
            if (effectIndex < 0 || effectIndex >= clip.effects.size())
                return false;
            change(clip, clip.effects[effectIndex]);
            return true;
        },
        after);
}

void EffectControlsWidget::onAddChromaKey()
{
    pushTargetChange(
        [](Clip &clip) {
            // No type is set, so the new effect has whatever kind a default ClipEffect carries;
            // changing that default changes what this button adds.
            clip.effects.append(ClipEffect());
            return true;
        },
        AfterPush::Refresh);
}

void EffectControlsWidget::onAddCustomShader()
{
    pushTargetChange(
        [](Clip &clip) {
            // No shader is chosen here. While shaderPath is empty, the card shows the generic
            // title from effectTitle.
            ClipEffect effect;
            effect.type = ClipEffect::CustomShader;
            clip.effects.append(effect);
            return true;
        },
        AfterPush::Refresh);
}

void EffectControlsWidget::onEffectEnabledToggled(int effectIndex, bool checked)
{
    pushEffectChange(
        effectIndex,
        [&](Clip &clip, ClipEffect &effect) {
            effect.enabled = checked;
        },
        AfterPush::Refresh);
}

void EffectControlsWidget::onRemoveEffect(int effectIndex)
{
    pushEffectChange(
        effectIndex,
        [&](Clip &clip, ClipEffect &effect) {
            // Later effects move down one place: after removing 1 from 0, 1, 2, the old 2 answers
            // to index 1. The card handlers hold indices, so this has to be followed by a refresh.
            clip.effects.removeAt(effectIndex);
        },
        AfterPush::Refresh);
}

// Finds which parameters a chroma key button stands for by comparing it with the card's key button
// slots, then switches them in one undo step. The slot order must match the one rebuildEffectsUI
// fills.
void EffectControlsWidget::toggleEffectParamKeyframes(int effectIndex, QToolButton *button, bool on)
{
    if (effectIndex < 0 || std::size_t(effectIndex) >= effectCards.size())
        return;
    const auto &buttons = effectCards[std::size_t(effectIndex)].keyButtons;
    std::vector<int> params;
    // The colour has one button but three stored channels, which are switched together so that
    // they share their key times.
    if (button == buttons[0])
        params = {ClipEffect::KeyRed, ClipEffect::KeyGreen, ClipEffect::KeyBlue};
    else if (button == buttons[1])
        params = {ClipEffect::Similarity};
    else if (button == buttons[2])
        params = {ClipEffect::Smoothness};
    else if (button == buttons[3])
        params = {ClipEffect::Spill};
    // Keys are stored in clip-local time: with the playhead at 12.5 and the clip starting at 10, t
    // is 2.5. Without a clip the 0.0 does not matter, as pushEffectChange then does nothing.
    const double t = playheadTime - (findTargetClip() ? findTargetClip()->start : 0.0);
    pushEffectChange(
        effectIndex,
        [&](Clip &clip, ClipEffect &effect) {
            for (int p : params)
                PropertyEdits::toggleKeyframing(effect.params[std::size_t(p)], on, t);
        },
        AfterPush::RepaintLanes);
}

void EffectControlsWidget::toggleCornerPinKeyframes(int effectIndex, QToolButton *button, bool on)
{
    if (effectIndex < 0 || std::size_t(effectIndex) >= effectCards.size())
        return;
    const auto &buttons = effectCards[std::size_t(effectIndex)].cornerKeyButtons;
    const auto found = std::find(buttons.begin(), buttons.end(), button);
    if (found == buttons.end())
        return;
    // Needs the corner parameters to lie in sequence as x, y pairs in button order. Button 2 gives
    // CornerTLx + 4 for x, and the next entry is its y.
    const std::size_t x = std::size_t(ClipEffect::CornerTLx) + 2 * std::size_t(found - buttons.begin());
    pushEffectChange(
        effectIndex,
        [&](Clip &clip, ClipEffect &effect) {
            const double t = playheadTime - clip.start;
            PropertyEdits::toggleKeyframing(effect.params[x], on, t);
            PropertyEdits::toggleKeyframing(effect.params[x + 1], on, t);
        },
        AfterPush::RepaintLanes);
}

namespace {

// The keyframe switch of one property of the effect, at the clip-local time.
std::function<void(Clip &, ClipEffect &)> switchKeyframing(AnimatableProperty &(*pick)(ClipEffect &), bool on,
                                                           double playhead)
{
    // Captures by value because the returned function outlives this call's parameters. The
    // property is picked when the function runs, so the one edited belongs to the clip copy.
    return [=](Clip &clip, ClipEffect &effect) {
        PropertyEdits::toggleKeyframing(pick(effect), on, playhead - clip.start);
    };
}

AnimatableProperty &blurRadius(ClipEffect &effect)
{
    return effect.params[ClipEffect::BlurRadius];
}

AnimatableProperty &pixelSize(ClipEffect &effect)
{
    return effect.params[ClipEffect::PixelSize];
}

AnimatableProperty &warpAmount(ClipEffect &effect)
{
    // This amount is a field of its own and not an entry in params, which is why switchKeyframing
    // takes a picking function instead of an index.
    return effect.warpAmount;
}

} // namespace

void EffectControlsWidget::onBlurRadiusKeyframeToggled(int effectIndex, bool on)
{
    pushEffectChange(effectIndex, switchKeyframing(blurRadius, on, playheadTime), AfterPush::RepaintLanes);
}

void EffectControlsWidget::onPixelSizeKeyframeToggled(int effectIndex, bool on)
{
    pushEffectChange(effectIndex, switchKeyframing(pixelSize, on, playheadTime), AfterPush::RepaintLanes);
}

void EffectControlsWidget::onWarpAmountKeyframeToggled(int effectIndex, bool on)
{
    pushEffectChange(effectIndex, switchKeyframing(warpAmount, on, playheadTime), AfterPush::RepaintLanes);
}

void EffectControlsWidget::onWarpStyleChanged(int effectIndex, int index)
{
    pushEffectChange(
        effectIndex,
        [&](Clip &clip, ClipEffect &effect) {
            // The combo row is stored as it is, so the order of the items added in
            // rebuildEffectsUI defines what each style number means.
            effect.warpStyle = index;
        },
        AfterPush::Refresh);
}

void EffectControlsWidget::pickChromaKeyColor(int effectIndex)
{
    const Clip *clip = findTargetClip();
    if (!clip || effectIndex < 0 || effectIndex >= clip->effects.size())
        return;
    // Taken once, before the dialog, so the colour is written at the same time it was sampled,
    // even if the playhead has moved meanwhile.
    const double t = playheadTime - clip->start;
    const auto &p = clip->effects[effectIndex].params;
    // The conversion truncates: a channel of 0.5 becomes 127, not 128.
    const QColor start(int(p[ClipEffect::KeyRed].valueAt(t) * 255), int(p[ClipEffect::KeyGreen].valueAt(t) * 255),
                       int(p[ClipEffect::KeyBlue].valueAt(t) * 255), 255);
    // Without an askColor function the default QColor is invalid, so this ends the same way as an
    // invalid answer: nothing is changed.
    const QColor chosen = askColor ? askColor(this, start, QStringLiteral("Select Chroma Key Color")) : QColor();
    if (!chosen.isValid())
        return;
    pushEffectChange(
        effectIndex,
        [&](Clip &copy, ClipEffect &effect) {
            auto &params = effect.params;
            setExactlyAt(params[ClipEffect::KeyRed], t, chosen.redF());
            setExactlyAt(params[ClipEffect::KeyGreen], t, chosen.greenF());
            setExactlyAt(params[ClipEffect::KeyBlue], t, chosen.blueF());
        },
        AfterPush::Refresh);
}

void EffectControlsWidget::pickShaderColor(int effectIndex, const QString &red, const QString &green,
                                           const QString &blue)
{
    const Clip *clip = findTargetClip();
    if (!clip || effectIndex < 0 || effectIndex >= clip->effects.size())
        return;
    const double t = playheadTime - clip->start;
    const auto &props = clip->effects[effectIndex].customProps;
    // A name with no entry in customProps reads as a default property instead of adding one, so
    // opening the dialog leaves the clip as it was.
    auto component = [&](const QString &name) { return int(props.value(name).valueAt(t) * 255); };
    const QColor start(component(red), component(green), component(blue), 255);
    const QColor chosen = askColor ? askColor(this, start, QStringLiteral("Select Color")) : QColor();
    if (!chosen.isValid())
        return;
    pushEffectChange(
        effectIndex,
        [&](Clip &copy, ClipEffect &effect) {
            auto &custom = effect.customProps;
            const std::pair<const QString *, double> parts[] = {
                {&red, chosen.redF()}, {&green, chosen.greenF()}, {&blue, chosen.blueF()}};
            for (const auto &[name, value] : parts) {
                // A parameter that was never set gets an entry first, so that setExactlyAt has a
                // property to write to. The 0.0 is overwritten straight away.
                if (!custom.contains(*name))
                    custom.insert(*name, AnimatableProperty(0.0));
                setExactlyAt(custom[*name], t, value);
            }
        },
        AfterPush::Refresh);
}

void EffectControlsWidget::onRemoveTransition(bool isIn)
{
    // Type 0 means no transition, and buildTransitionCard draws no card for it. The refresh that
    // follows lets the card disappear.
    if (!pushTransitionChange(model, undoStack, findTargetClip(), isIn, [](ClipTransition &t) { t.type = 0; }))
        return;
    refresh();
    emit clipUpdated();
}

void EffectControlsWidget::onTransitionDurationChanged(bool isIn, double seconds)
{
    // No refresh is needed, unlike after a removal: the box already shows the new value and the
    // card's title does not depend on the duration.
    if (pushTransitionChange(model, undoStack, findTargetClip(), isIn,
                             [seconds](ClipTransition &t) { t.duration = seconds; }))
        emit clipUpdated();
}
