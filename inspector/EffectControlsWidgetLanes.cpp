// The keyframe lanes beside the form: each lane is centred on the row of
// the form that shows its value, and the lanes are as tall as the form, so
// both scroll areas keep rows and lanes level at every scroll position.

#include "inspector/EffectControlsWidget.h"

#include "inspector/CardBindings.h"
#include "inspector/ScrubbingSpinBox.h"
#include "timeline/KeyframeLanes.h"
#include "timeline/KeyframeTimelineWidget.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int firstTrackerLane = 7;

} // namespace

void EffectControlsWidget::placeLanesBesideForm()
{
    keyframeLanes->laneCenters = [this](const Clip &clip, int lane) { return laneRowCenter(clip, lane); };
    formContainer->installEventFilter(this);
}

bool EffectControlsWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == formContainer && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
        // The form's layout places its rows after this event: the lanes
        // follow on the next pass of the event loop.
        if (!laneFitPending) {
            laneFitPending = true;
            QTimer::singleShot(0, this, &EffectControlsWidget::fitLanesToForm);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EffectControlsWidget::fitLanesToForm()
{
    laneFitPending = false;
    if (keyframeLanes->minimumHeight() != formContainer->height())
        keyframeLanes->setMinimumHeight(formContainer->height());
    keyframeLanes->update();
}

int EffectControlsWidget::laneRowCenter(const Clip &clip, int lane) const
{
    if (lane >= firstTrackerLane && lane < KeyframeLanes::transformLaneCount) {
        // The tracker's values have no fields: their lanes share the
        // tracking group's height, one row pitch apart.
        if (!trackingGroup->isVisibleTo(formContainer))
            return -1;
        const int top = trackingGroup->mapTo(formContainer, QPoint(0, 0)).y();
        return top + KeyframeLanes::rowHeight * (lane - firstTrackerLane) + KeyframeLanes::rowHeight / 2;
    }
    const QWidget *row = laneRow(clip, lane);
    if (!row || !row->isVisibleTo(formContainer))
        return -1;
    return row->mapTo(formContainer, QPoint(0, row->height() / 2)).y();
}

const QWidget *EffectControlsWidget::laneRow(const Clip &clip, int lane) const
{
    if (lane < 0)
        return nullptr;
    if (lane < firstTrackerLane) {
        const ScrubbingSpinBox *boxes[] = {posXBox, posYBox, scaleXBox, scaleYBox, rotationBox, opacityBox, radiusBox};
        return boxes[lane];
    }
    const int rest = lane - KeyframeLanes::transformLaneCount;
    const int group = rest / KeyframeLanes::slotsPerGroup;
    const int slot = rest % KeyframeLanes::slotsPerGroup;
    const int masks = int(clip.masks.size());
    if (group < masks) {
        if (group >= int(maskCards.size()))
            return nullptr;
        const MaskCardUi &card = maskCards[std::size_t(group)];
        const ScrubbingSpinBox *boxes[] = {card.centerXBox, card.centerYBox, card.sizeXBox,
                                           card.sizeYBox,   card.rotationBox, card.featherBox};
        return boxes[slot];
    }
    const int effect = group - masks;
    const AnimatableProperty *property = KeyframeLanes::property(&clip, lane);
    if (!property || effect >= int(effectCards.size()) || effect >= clip.effects.size())
        return nullptr;
    const EffectCardUi &card = effectCards[std::size_t(effect)];
    if (card.effectType != clip.effects[effect].type)
        return nullptr;
    // The row whose keyframe button switches the value; a value without
    // such a row sits on the card's title.
    for (const KeyButtonBinding &binding : CardBindings::effectKeyButtons(card, clip.effects[effect])) {
        const auto &properties = binding.properties;
        if (binding.button && std::find(properties.begin(), properties.end(), property) != properties.end())
            return binding.button;
    }
    return card.enabledCheck;
}
