// The effect and transition cards: rebuilt when the effects' kinds or
// sources, the clip's transitions, the automated plug-in parameters or the
// target clip change (refresh decides).

#include "inspector/EffectControlsWidget.h"

#include <QVBoxLayout>

void EffectControlsWidget::rebuildEffectsUI()
{
    clearCardLayout(effectCardsLayout);
    effectCards.clear();
    const Clip *clip = findTargetClip();
    if (!clip)
        return;
    // Hook: the in- and out-transition cards, then one card per effect of
    // the clip, in order, each appending its EffectCardUi (effectType and
    // sourcePath as the effect has them) to effectCards.
}
