// The value road of the inspector's number fields: a committed value or a
// scrub reaches every selected clip of the target's kind, each field written
// by the value-write rule at that clip's own local time, and becomes at most
// two undo steps, "Edit Keyframes" (transforms) then "Bulk Edit Properties"
// (masks and effects). Also the keyframe lanes' edits, one step each.

#include "inspector/EffectControlsWidget.h"

#include "inspector/CardBindings.h"
#include "inspector/PropertyEdits.h"
#include "inspector/ScrubbingSpinBox.h"
#include "model/ClipStateCommands.h"
#include "model/TimelineModel.h"
#include "timeline/KeyframeTimelineWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QUndoStack>

namespace {

// Applies the fields of `after` (whose boxes hold the new values) at t,
// measured against the same properties in `before`. True when any wrote.
bool applyFields(const std::vector<FieldBinding> &before, const std::vector<FieldBinding> &after, double t)
{
    bool changed = false;
    for (std::size_t i = 0; i < after.size() && i < before.size(); ++i) {
        const FieldBinding &field = after[i];
        if (!field.box)
            continue;
        const double value = field.box->value() / field.scale;
        changed = PropertyEdits::setPropertyValueAt(t, *before[i].property, *field.property, value) || changed;
    }
    return changed;
}

void setBlocked(ScrubbingSpinBox *box, double value)
{
    const QSignalBlocker blocker(box);
    box->setValue(value);
}

// Gives the partner of a linked pair the magnitude of the sending field.
void linkPair(QObject *source, ScrubbingSpinBox *x, ScrubbingSpinBox *y)
{
    if (!x || !y)
        return;
    if (source == x)
        setBlocked(y, PropertyEdits::linkedMagnitude(x->value(), y->value()));
    else if (source == y)
        setBlocked(x, PropertyEdits::linkedMagnitude(y->value(), x->value()));
}

} // namespace

bool EffectControlsWidget::isReached(const Clip &clip, int trackType) const
{
    return clip.selected && clip.trackType == trackType;
}

void EffectControlsWidget::applyLinkedFields(QObject *source)
{
    if (constrainCheck->isChecked())
        linkPair(source, scaleXBox, scaleYBox);
    for (const MaskCardUi &card : maskCards) {
        if (card.constrainCheck && card.constrainCheck->isChecked())
            linkPair(source, card.sizeXBox, card.sizeYBox);
    }
}

EffectControlsWidget::ClipEdit EffectControlsWidget::collectEdit(const Clip &live,
                                                                 const TransformKeyframeSet &beforeSet,
                                                                 const Clip &beforeClip) const
{
    const double t = playheadTime - live.start;
    ClipEdit edit;
    edit.beforeSet = beforeSet;
    edit.afterSet = beforeSet;
    edit.transformChanged = applyFields(transformFields(edit.beforeSet), transformFields(edit.afterSet), t);

    // The card step's copies carry the new transform, so that undoing it
    // leaves the transform to the "Edit Keyframes" step.
    edit.beforeClip = beforeClip;
    edit.beforeClip.setTransform(edit.afterSet);
    edit.afterClip = edit.beforeClip;
    Clip &before = edit.beforeClip;
    Clip &after = edit.afterClip;

    for (std::size_t i = 0; i < maskCards.size() && i < std::size_t(before.masks.size()); ++i) {
        const qsizetype m = qsizetype(i);
        edit.cardsChanged = applyFields(CardBindings::maskFields(maskCards[i], before.masks[m]),
                                        CardBindings::maskFields(maskCards[i], after.masks[m]), t)
                            || edit.cardsChanged;
    }
    for (std::size_t i = 0; i < effectCards.size() && i < std::size_t(before.effects.size()); ++i) {
        const EffectCardUi &card = effectCards[i];
        const qsizetype e = qsizetype(i);
        // A card built for another kind of effect has not the fields this
        // effect needs: it is left alone.
        if (card.effectType != before.effects[e].type)
            continue;
        CardBindings::addMissingRowProperties(card, before.effects[e]);
        CardBindings::addMissingRowProperties(card, after.effects[e]);
        edit.cardsChanged = applyFields(CardBindings::effectFields(card, before.effects[e]),
                                        CardBindings::effectFields(card, after.effects[e]), t)
                            || edit.cardsChanged;
        if (after.effects[e].type == ClipEffect::Warp && card.choiceCombo
            && card.choiceCombo->currentIndex() != after.effects[e].warpStyle) {
            after.effects[e].warpStyle = card.choiceCombo->currentIndex();
            edit.cardsChanged = true;
        }
    }
    return edit;
}

bool EffectControlsWidget::pushEdits(const std::vector<ClipEdit> &edits)
{
    std::vector<TransformKeyframeSet> beforeSets;
    std::vector<TransformKeyframeSet> afterSets;
    auto *parent = new QUndoCommand(QStringLiteral("Bulk Edit Properties"));
    for (const ClipEdit &edit : edits) {
        if (edit.transformChanged) {
            beforeSets.push_back(edit.beforeSet);
            afterSets.push_back(edit.afterSet);
        }
        if (edit.cardsChanged)
            new ChangeClipStateCommand(model, edit.beforeClip.id, edit.beforeClip, edit.afterClip, parent);
    }
    const bool any = !beforeSets.empty() || parent->childCount() > 0;
    if (!beforeSets.empty())
        undoStack->push(new ChangeAnimatablePropertyCommand(model, beforeSets, afterSets));
    if (parent->childCount() > 0)
        undoStack->push(parent);
    else
        delete parent;
    return any;
}

void EffectControlsWidget::onValueChanged()
{
    const Clip *target = findTargetClip();
    if (!target)
        return;
    const int kind = target->trackType;
    notifyMaskSelection();
    applyLinkedFields(sender());

    std::vector<ClipEdit> edits;
    for (int index : model->selectedClipIndices()) {
        Clip &clip = model->clips[std::size_t(index)];
        if (clip.trackType != kind)
            continue;
        ClipEdit edit = collectEdit(clip, clip.transform(), clip);
        if (!edit.transformChanged && !edit.cardsChanged)
            continue;
        if (scrubActive) {
            // Live while the mouse is down; the step is recorded at scrub end.
            if (edit.transformChanged)
                clip.setTransform(edit.afterSet);
            if (edit.cardsChanged) {
                clip.masks = edit.afterClip.masks;
                clip.effects = edit.afterClip.effects;
            }
        }
        edits.push_back(std::move(edit));
    }
    if (edits.empty())
        return;
    if (!scrubActive && undoStack)
        pushEdits(edits);
    keyframeLanes->update();
    emit clipUpdated();
}

void EffectControlsWidget::onScrubStarted()
{
    if (!findTargetClip())
        return;
    const int kind = findTargetClip()->trackType;
    notifyMaskSelection();
    scrubTransformSnapshots.clear();
    scrubClipSnapshots.clear();
    for (const Clip &clip : model->clips) {
        if (!isReached(clip, kind))
            continue;
        scrubTransformSnapshots.push_back(clip.transform());
        scrubClipSnapshots.push_back(clip);
    }
    scrubActive = true;
}

void EffectControlsWidget::onScrubEnded()
{
    scrubActive = false;
    if (!findTargetClip() || !undoStack)
        return;
    std::vector<ClipEdit> edits;
    bool restored = false;
    for (std::size_t j = 0; j < scrubClipSnapshots.size(); ++j) {
        const Clip &snapshot = scrubClipSnapshots[j];
        Clip *live = model->clipById(snapshot.id);
        if (!live)
            continue;
        // The live writes are put back first: a value dragged away and back
        // may have left a key behind that no step would record.
        if (live->transform() != scrubTransformSnapshots[j] || live->masks != snapshot.masks
            || live->effects != snapshot.effects) {
            live->setTransform(scrubTransformSnapshots[j]);
            live->masks = snapshot.masks;
            live->effects = snapshot.effects;
            restored = true;
        }
        ClipEdit edit = collectEdit(*live, scrubTransformSnapshots[j], snapshot);
        if (edit.transformChanged || edit.cardsChanged)
            edits.push_back(std::move(edit));
    }
    if (edits.empty() && !restored)
        return;
    if (!edits.empty())
        pushEdits(edits);
    keyframeLanes->update();
    emit clipUpdated();
}

void EffectControlsWidget::onTimelineKeyframesModified(const Clip &before, const Clip &after)
{
    if (!undoStack)
        return;
    undoStack->push(new ChangeClipStateCommand(model, before.id, before, after));
    emit clipUpdated();
    refresh();
}
