// The keyframe buttons of the transform rows and of the mask cards: each
// switch acts on the target clip alone and is one undo step.

#include "inspector/EffectControlsWidget.h"

#include "inspector/PropertyEdits.h"
#include "model/ClipStateCommands.h"
#include "timeline/KeyframeTimelineWidget.h"

#include <QToolButton>
#include <QUndoStack>

#include <vector>

// Turns presses on the keyframe buttons of transform rows and mask cards into undoable edits of
// the target clip. Both methods follow one path: the button picks one or two properties in a copy
// of the clip's state, PropertyEdits::toggleKeyframing switches them at the playhead's time within
// the clip, and a command with the states before and after goes onto the undo stack. The mask
// selection is reported before the edit, the lane repaint and clipUpdated come after it.
void EffectControlsWidget::toggleTransformKeyframes(QToolButton *button, bool checked)
{
    const Clip *clip = findTargetClip();
    if (!clip || !undoStack)
        return;
    emit maskSelected(-1);
    const TransformKeyframeSet before = clip->transform();
    TransformKeyframeSet after = before;
    std::vector<AnimatableProperty *> switched;
    if (button == posKeyButton)
        switched = {&after.posX, &after.posY};
    else if (button == scaleKeyButton)
        switched = {&after.scaleX, &after.scaleY};
    else if (button == rotationKeyButton)
        switched = {&after.rotation};
    else if (button == opacityKeyButton)
        switched = {&after.opacity};
    else if (button == radiusKeyButton)
        switched = {&after.borderRadius};
    // Time counts from the clip's start: with the clip at 10 and the playhead at 12.5, t is 2.5.
    const double t = playheadTime - clip->start;
    for (AnimatableProperty *property : switched)
        PropertyEdits::toggleKeyframing(*property, checked, t);
    undoStack->push(new ChangeAnimatablePropertyCommand(model, {before}, {after}));
    keyframeLanes->update();
    emit clipUpdated();
}

void EffectControlsWidget::toggleMaskKeyframes(int maskIndex, QToolButton *button, bool checked)
{
    const Clip *clip = findTargetClip();
    // The index must fit both lists, because the clip's masks can change before the cards are
    // rebuilt to match.
    if (!clip || !undoStack || maskIndex < 0 || maskIndex >= clip->masks.size()
        || std::size_t(maskIndex) >= maskCards.size())
        return;
    emit maskSelected(maskIndex);
    Clip after = *clip;
    ClipMask &mask = after.masks[maskIndex];
    const MaskCardUi &card = maskCards[std::size_t(maskIndex)];
    // These pointers lead into the copy, so *clip still holds the old state when the command is
    // made.
    std::vector<AnimatableProperty *> switched;
    if (button == card.centerKeyButton)
        switched = {&mask.centerX, &mask.centerY};
    else if (button == card.sizeKeyButton)
        switched = {&mask.sizeX, &mask.sizeY};
    else if (button == card.rotationKeyButton)
        switched = {&mask.rotation};
    else if (button == card.featherKeyButton)
        switched = {&mask.feather};
    const double t = playheadTime - clip->start;
    for (AnimatableProperty *property : switched)
        PropertyEdits::toggleKeyframing(*property, checked, t);
    undoStack->push(new ChangeClipStateCommand(model, clip->id, *clip, after));
    keyframeLanes->update();
    emit clipUpdated();
}
