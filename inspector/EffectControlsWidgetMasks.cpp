// The mask cards: one card per mask of the target clip, built when their
// number no longer matches the clip's masks, and the report of the mask
// whose card holds the keyboard focus.

#include "inspector/EffectControlsWidget.h"

#include "inspector/LabelText.h"
#include "inspector/NoScrollComboBox.h"
#include "inspector/ScrubbingSpinBox.h"
#include "model/ClipStateCommands.h"
#include "model/TimelineModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {

// "X:" or "Y:" before a field, after the value's keyframe button; a row
// without a button keeps its place, so the fields line up.
QWidget *axisRow(QToolButton *button, const QString &axis, QWidget *box)
{
    auto *holder = new QWidget;
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(axis, holder));
    layout->addWidget(box, 1);
    // With a button, makeParamRow sets it in front of the axis label and the field.
    if (button)
        return EffectControlsWidget::makeParamRow(button, holder);
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    // This gap must equal what makeParamRow puts before the holder; otherwise the Y field would
    // shift against the X field above it.
    rowLayout->addSpacing(EffectControlsWidget::cardKeyButtonSize);
    rowLayout->addSpacing(5);
    rowLayout->addWidget(holder);
    return row;
}

} // namespace

// Replaces all cards, so that maskCards[i] stands for clip->masks[i] again; the slots and
// notifyMaskSelection rely on that match. Without a target clip the list stays empty. Combo and
// check boxes take their state from the mask here, while the spin boxes get only their range and
// step.
void EffectControlsWidget::rebuildMasksUI()
{
    clearCardLayout(maskCardsLayout);
    // The entries are plain pointers to the widgets of the old cards, so they have to go together
    // with the layout's contents.
    maskCards.clear();
    const Clip *clip = findTargetClip();
    if (!clip)
        return;
    for (int i = 0; i < clip->masks.size(); ++i) {
        const ClipMask &mask = clip->masks[i];
        MaskCardUi ui;
        ui.card = new QFrame(this);
        ui.card->setStyleSheet(QStringLiteral(
            "QFrame { background-color: #2a2a2a; border: 1px solid #444; border-radius: 4px; margin-top: 5px; }"));
        auto *cardLayout = new QVBoxLayout(ui.card);
        cardLayout->setContentsMargins(5, 5, 5, 5);

        auto *topRow = new QHBoxLayout;
        ui.shapeCombo = new NoScrollComboBox(ui.card);
        ui.shapeCombo->addItems({uiText("Rectangle Mask"), uiText("Ellipse Mask")});
        // Any shape other than 0 is shown as the ellipse. The index is set before the signal is
        // connected further down, so filling the card does not push an undo step; the same holds
        // for the two check boxes.
        ui.shapeCombo->setCurrentIndex(mask.shape != 0 ? 1 : 0);
        ui.shapeCombo->setStyleSheet(QStringLiteral(
            "QComboBox { background-color: #333; color: white; border: 1px solid #555; border-radius: 3px; }"));
        ui.shapeCombo->setFocusPolicy(Qt::NoFocus);
        ui.invertCheck = new QCheckBox(asWritten(uiText("Inverted")), ui.card);
        ui.invertCheck->setChecked(mask.inverted);
        ui.invertCheck->setStyleSheet(QStringLiteral("color: white; border: none;"));
        ui.invertCheck->setFocusPolicy(Qt::NoFocus);
        ui.removeButton = new QPushButton(QStringLiteral("X"), ui.card);
        ui.removeButton->setFixedSize(20, 20);
        ui.removeButton->setStyleSheet(QStringLiteral(
            "QPushButton { background-color: #aa3333; color: white; border: none; border-radius: 2px; "
            "font-weight: bold; padding: 0px; } QPushButton:hover { background-color: #cc4444; }"));
        ui.removeButton->setFocusPolicy(Qt::NoFocus);
        topRow->addWidget(ui.shapeCombo);
        topRow->addWidget(ui.invertCheck);
        topRow->addStretch();
        topRow->addWidget(ui.removeButton);
        cardLayout->addLayout(topRow);

        // A centre may lie on either side of zero, whereas size and feather cannot go below it.
        ui.centerXBox = makeMaskSpinBox(-10000, 10000, pixelStep);
        ui.centerYBox = makeMaskSpinBox(-10000, 10000, pixelStep);
        ui.sizeXBox = makeMaskSpinBox(0, 10000, pixelStep);
        ui.sizeYBox = makeMaskSpinBox(0, 10000, pixelStep);
        ui.rotationBox = makeMaskSpinBox(-3600, 3600, 1);
        ui.featherBox = makeMaskSpinBox(0, 1000, pixelStep);
        ui.centerKeyButton = makeKeyframeButton(ui.card);
        ui.sizeKeyButton = makeKeyframeButton(ui.card);
        ui.rotationKeyButton = makeKeyframeButton(ui.card);
        ui.featherKeyButton = makeKeyframeButton(ui.card);
        ui.constrainCheck = new QCheckBox(asWritten(uiText("Constrain Proportions")), ui.card);
        ui.constrainCheck->setChecked(mask.constrainProportions);
        ui.constrainCheck->setStyleSheet(QStringLiteral("color: #aaaaaa; border: none;"));
        ui.constrainCheck->setFocusPolicy(Qt::NoFocus);

        auto *fields = new QFormLayout;
        fields->setContentsMargins(0, 0, 0, 0);
        // One row per value, as its keyframe lane has.
        fields->addRow(uiText("Center:"), axisRow(ui.centerKeyButton, QStringLiteral("X:"), ui.centerXBox));
        fields->addRow(QString(), axisRow(nullptr, QStringLiteral("Y:"), ui.centerYBox));
        fields->addRow(QString(), ui.constrainCheck);
        fields->addRow(uiText("Size:"), axisRow(ui.sizeKeyButton, QStringLiteral("X:"), ui.sizeXBox));
        fields->addRow(QString(), axisRow(nullptr, QStringLiteral("Y:"), ui.sizeYBox));
        fields->addRow(uiText("Rotation:"),
                       EffectControlsWidget::makeParamRow(ui.rotationKeyButton, ui.rotationBox));
        fields->addRow(uiText("Feather:"), EffectControlsWidget::makeParamRow(ui.featherKeyButton, ui.featherBox));
        cardLayout->addLayout(fields);
        maskCardsLayout->addWidget(ui.card);

        // The button is handed along because one slot serves all four; toggleMaskKeyframes
        // compares it with the card's members to find the properties. The index i is captured by
        // value and stays right only while cards and masks keep the same order.
        for (QToolButton *button : {ui.centerKeyButton, ui.sizeKeyButton, ui.rotationKeyButton, ui.featherKeyButton}) {
            connect(button, &QToolButton::toggled, this,
                    [this, i, button](bool checked) { toggleMaskKeyframes(i, button, checked); });
        }
        connect(ui.constrainCheck, &QCheckBox::toggled, this,
                [this, i](bool checked) { onMaskConstrainToggled(i, checked); });
        connect(ui.removeButton, &QPushButton::clicked, this, [this, i] { removeMask(i); });
        connect(ui.shapeCombo, &QComboBox::currentIndexChanged, this,
                [this, i](int index) { onMaskShapeChanged(i, index); });
        connect(ui.invertCheck, &QCheckBox::toggled, this,
                [this, i](bool checked) { onMaskInvertToggled(i, checked); });
        // ui lives for one pass of the loop, so a copy is stored. The connections above captured
        // the index and widget pointers, not ui itself.
        maskCards.push_back(ui);
    }
}

// Looks through the cards for the control that has the keyboard focus and reports its card's
// index. It stops at the first hit, as only one widget can have the focus. If the focus is
// elsewhere nothing is emitted, so the last reported selection stands.
void EffectControlsWidget::notifyMaskSelection()
{
    for (std::size_t i = 0; i < maskCards.size(); ++i) {
        const MaskCardUi &card = maskCards[i];
        const QWidget *controls[] = {card.centerXBox, card.centerYBox, card.sizeXBox, card.sizeYBox,
                                     card.rotationBox, card.featherBox, card.shapeCombo, card.invertCheck};
        for (const QWidget *control : controls) {
            if (control && control->hasFocus()) {
                emit maskSelected(int(i));
                return;
            }
        }
    }
}

namespace {

ClipMask newMask(int shape)
{
    ClipMask mask; // centre (0, 0), 200 x 200, proportions constrained, static
    // 0 is a rectangle and 1 an ellipse, in the order of the entries in the card's combo box.
    mask.shape = shape;
    return mask;
}

} // namespace

void EffectControlsWidget::onAddRectMask()
{
    addMask(0);
}

void EffectControlsWidget::onAddEllipseMask()
{
    addMask(1);
}

// Appends the mask through pushTargetChange and selects it if the change was pushed. The new index
// comes from the size of the clip that was edited: with two masks before, count becomes 3 and mask
// 2 is selected.
void EffectControlsWidget::addMask(int shape)
{
    int count = 0;
    const bool pushed = pushTargetChange(
        [&](Clip &clip) {
            clip.masks.append(newMask(shape));
            count = int(clip.masks.size());
            return true;
        },
        AfterPush::Refresh);
    if (pushed)
        emit maskSelected(count - 1);
}

// The common path of the shape, invert, constrain and remove slots: it edits a copy of the clip,
// pushes old and new state as one undo step and then reports the selection. The index is checked
// before the callback runs, so callbacks may use it on the masks directly. Returns false, with
// nothing emitted, when there is no clip, no undo stack or no such mask.
bool EffectControlsWidget::changeMask(int maskIndex, int selectedAfter, const std::function<void(Clip &)> &change)
{
    const Clip *clip = findTargetClip();
    if (!clip || !undoStack || maskIndex < 0 || maskIndex >= clip->masks.size())
        return false;
    Clip copy = *clip;
    change(copy);
    // QUndoStack::push runs the command's redo at once, so the selection signal and the refresh
    // have to follow it to meet the new state.
    undoStack->push(new ChangeClipStateCommand(model, clip->id, *clip, copy));
    emit maskSelected(selectedAfter);
    refresh();
    emit clipUpdated();
    return true;
}

// Stores 0 or 1, the same two-way reading of the shape that rebuildMasksUI uses, and keeps the
// mask selected.
void EffectControlsWidget::onMaskShapeChanged(int maskIndex, int index)
{
    changeMask(maskIndex, maskIndex, [&](Clip &clip) { clip.masks[maskIndex].shape = index != 0 ? 1 : 0; });
}

void EffectControlsWidget::onMaskInvertToggled(int maskIndex, bool checked)
{
    changeMask(maskIndex, maskIndex, [&](Clip &clip) { clip.masks[maskIndex].inverted = checked; });
}

// Sets only the flag; the mask's present width and height are left as they are.
void EffectControlsWidget::onMaskConstrainToggled(int maskIndex, bool checked)
{
    changeMask(maskIndex, maskIndex, [&](Clip &clip) { clip.masks[maskIndex].constrainProportions = checked; });
}

// Selects nothing afterwards, since later masks move down: after removing mask 1 of three, index 1
// would mean the former mask 2. The command keeps the whole earlier clip, so undo has the removed
// mask with its keyframes.
void EffectControlsWidget::removeMask(int maskIndex)
{
    changeMask(maskIndex, -1, [&](Clip &clip) { clip.masks.removeAt(maskIndex); });
}
