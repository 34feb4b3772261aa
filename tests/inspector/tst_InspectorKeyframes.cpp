// Keyframe buttons, the refresh that shows the target's values at the
// playhead, and the re-evaluation of the shown numbers as the playhead moves.

#include "tests/inspector/InspectorTestSupport.h"

#include "timeline/KeyframeTimelineWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

using InspectorTestSupport::Inspector;
using Keys = QMap<double, double>;

namespace {

// Sets the flag and the keys but leaves the static value at its default. Comparisons of whole
// properties therefore have to set value themselves where it matters. Key times are seconds from
// the start of the clip.
AnimatableProperty keyed(const Keys &keys)
{
    AnimatableProperty p;
    p.animated = true;
    p.keyframes = keys;
    return p;
}

// A chroma key card's swatch and fields, as the effect cards give them.
EffectCardUi chromaCard(EffectControlsWidget &widget)
{
    // The widgets are children of the inspector, which deletes them with itself. The card member
    // stays null, and rebuilt() relies on that.
    EffectCardUi card;
    card.effectType = ClipEffect::ChromaKey;
    card.colorButton = new QPushButton(&widget);
    for (auto &box : card.valueBoxes)
        box = widget.makeParamSpinBox(0, 1, 0.01, 3);
    return card;
}

// Whether the cards were built by the inspector in place of the injected
// ones, which have no frame.
bool rebuilt(const EffectControlsWidget &widget)
{
    // An empty list counts as not rebuilt, so callers check the number of cards as well.
    return !widget.effectCards.empty() && widget.effectCards[0].card != nullptr;
}

// Injects cards together with the basis of the clip's present state, so that the next refresh
// finds a match and keeps them. Change the clip before calling this: a later change to anything in
// the basis makes the refresh replace the cards.
void useCards(Inspector &in, int clipId, std::vector<EffectCardUi> cards)
{
    in.widget.effectCards = std::move(cards);
    in.widget.effectCardsBasis = EffectControlsWidget::effectCardsBasisOf(in.clip(clipId));
}

} // namespace

// The tests put keys or static values on a clip, make it the target at some playhead and then
// either click a keyframe button or move the playhead. Clicks are checked on the clip and on the
// undo stack, refreshes and playhead moves on the shown fields. Timeline time and clip time differ
// by the clip's start, so several clips start later than 0 to keep the two apart. The effect card
// tests inject bare cards through useCards and look at whether they survive.
class tst_InspectorKeyframes : public QObject
{
    Q_OBJECT

private slots:
    void switchingOnKeysTheShownValue();
    void switchingOffKeepsTheValueAtThePlayhead();
    void switchingOnAStaticPosition();
    void switchLeavesTheOtherPropertiesAndUndoes();
    void switchActsOnTheTargetAlone();
    void maskButtonReportsItsMaskFirst();
    void refreshShowsValuesAtThePlayhead_data();
    void refreshShowsValuesAtThePlayhead();
    void refreshRebuildsMaskCardsOnlyForANewCount();
    void refreshRebuildsEffectCardsForANewBasis();
    void refreshNeverMakesSteps();
    void fieldsFollowThePlayhead();
    void focusedFieldAndScrubAreLeftAlone();
    void swatchFollowsThePlayhead();
};

void tst_InspectorKeyframes::switchingOnKeysTheShownValue()
{
    Inspector in;
    Clip &c = in.add(1, 1, 10);
    c.opacity = 0.8;
    in.target(1, 3.0);
    QSignalSpy updated(&in.widget, &EffectControlsWidget::clipUpdated);
    in.widget.opacityKeyButton->click();
    QVERIFY(in.clip(1).opacity.animated);
    // The clip starts at 1 and the playhead is at 3, so the key lands at clip time 2. The model
    // holds 0.8 while the box shows 80 percent.
    QCOMPARE(in.clip(1).opacity.keyframes, (Keys{{2.0, 0.8}}));
    QCOMPARE(in.stack.count(), 1);
    QCOMPARE(in.text(0), QStringLiteral("Edit Keyframes"));
    QCOMPARE(updated.count(), 1);
    QCOMPARE(in.widget.opacityBox->value(), 80.0);
}

void tst_InspectorKeyframes::switchingOffKeepsTheValueAtThePlayhead()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.posX = keyed({{0, 0}, {2, 100}});
    c.posY = keyed({{0, 0}, {2, 50}});
    in.target(1, 1.0);
    // The click toggles the button, so it must be checked beforehand; otherwise the click would
    // switch keyframes on instead of off.
    QVERIFY(in.widget.posKeyButton->isChecked());
    in.widget.posKeyButton->click();
    // One second is halfway between the keys, so 50 of 100 and 25 of 50 become the static values.
    // The whole property is compared with a plain static one.
    QCOMPARE(in.clip(1).posX, AnimatableProperty(50.0));
    QCOMPARE(in.clip(1).posY, AnimatableProperty(25.0));
    // The one position button covers both axes, yet makes a single step.
    QCOMPARE(in.stack.count(), 1);
}

void tst_InspectorKeyframes::switchingOnAStaticPosition()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.posX = 120.0;
    c.posY = -40.0;
    in.target(1, 3.0);
    in.widget.posKeyButton->click();
    // A clip starting at 0 has its key at the playhead time itself, and each axis keeps its own
    // static value.
    QCOMPARE(in.clip(1).posX.keyframes, (Keys{{3.0, 120.0}}));
    QCOMPARE(in.clip(1).posY.keyframes, (Keys{{3.0, -40.0}}));
    QVERIFY(in.clip(1).posX.animated && in.clip(1).posY.animated);
}

void tst_InspectorKeyframes::switchLeavesTheOtherPropertiesAndUndoes()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.borderRadius = keyed({{1, 10}, {5, 20}});
    c.autoScale = keyed({{0, 1}, {4, 2}});
    c.rotation = 15.0;
    // Taken by value, so it still holds the state before the click when it is compared again after
    // the undo.
    const TransformKeyframeSet before = c.transform();
    in.target(1, 2.0);
    in.widget.scaleKeyButton->click();
    TransformKeyframeSet expected = before;
    // Scale had no keys, so its static 1 becomes one key at clip time 2, on X and Y alike. The
    // keyed border radius and auto scale must come through untouched, which comparing the complete
    // set shows.
    expected.scaleX = keyed({{2, 1}});
    expected.scaleX.value = 1.0;
    expected.scaleY = expected.scaleX;
    QCOMPARE(in.clip(1).transform(), expected);
    in.stack.undo();
    QCOMPARE(in.clip(1).transform(), before);
    // The button follows the model after an undo, without the test asking for a refresh.
    QVERIFY(!in.widget.scaleKeyButton->isChecked());
}

void tst_InspectorKeyframes::switchActsOnTheTargetAlone()
{
    Inspector in;
    for (int id : {1, 2, 3})
        in.add(id, 0, 10);
    // The target is the middle one of three clips with equal times, so picking the first or last
    // clip under the playhead by mistake would fail here.
    in.target(2, 1.0);
    in.widget.rotationKeyButton->click();
    QVERIFY(in.clip(2).rotation.animated);
    QVERIFY(!in.clip(1).rotation.animated);
    QVERIFY(!in.clip(3).rotation.animated);
}

void tst_InspectorKeyframes::maskButtonReportsItsMaskFirst()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.masks = {ClipMask(), ClipMask()};
    c.masks[1].centerX = 30.0;
    in.target(1, 2.0);
    QCOMPARE(in.widget.maskCards.size(), std::size_t(2));
    std::vector<std::pair<int, int>> reports; // mask index, steps at that moment
    // Recording the step count inside the handler reveals the order of events, which a plain
    // signal count could not.
    connect(&in.widget, &EffectControlsWidget::maskSelected, &in.widget,
            [&](int index) { reports.push_back({index, in.stack.count()}); });
    in.widget.maskCards[1].centerKeyButton->click();
    // The pair {1, 0} means that mask 1 was reported while the stack was still empty, so the
    // selection is announced before the clip changes.
    QCOMPARE(reports, (std::vector<std::pair<int, int>>{{1, 0}}));
    QCOMPARE(in.clip(1).masks[1].centerX.keyframes, (Keys{{2.0, 30.0}}));
    // Center X and Y are keyed together; Y was left at its default and gets a key of 0.
    QCOMPARE(in.clip(1).masks[1].centerY.keyframes, (Keys{{2.0, 0.0}}));
    QVERIFY(!in.clip(1).masks[0].centerX.animated);
    QCOMPARE(in.stack.count(), 1);
    // Mask keys are undone as a change of clip state, so the step text differs from the one for
    // transform properties.
    QCOMPARE(in.text(0), QStringLiteral("Change Clip State"));

    // A mask index that no longer exists does nothing.
    in.widget.toggleMaskKeyframes(2, in.widget.maskCards[1].centerKeyButton, true);
    QCOMPARE(in.stack.count(), 1);
}

void tst_InspectorKeyframes::refreshShowsValuesAtThePlayhead_data()
{
    QTest::addColumn<double>("playhead");
    QTest::addColumn<double>("opacity");
    // The clip starts at 1 with opacity keys 0 at 0 s and 1 at 4 s. Playhead 3 is clip time 2,
    // half of the ramp, shown as 50. Outside the clip the nearest key's value is shown.
    QTest::newRow("halfway") << 3.0 << 50.0;
    QTest::newRow("before the clip: first key") << 0.0 << 0.0;
    QTest::newRow("after the clip: last key") << 20.0 << 100.0;
}

void tst_InspectorKeyframes::refreshShowsValuesAtThePlayhead()
{
    QFETCH(double, playhead);
    QFETCH(double, opacity);
    Inspector in;
    Clip &c = in.add(1, 1, 10);
    c.opacity = keyed({{0, 0}, {4, 1}});
    c.tracker.action = 1;
    c.tracker.showBox = true;
    in.target(1, playhead);
    QCOMPARE(in.widget.opacityBox->value(), opacity);
    QVERIFY(in.widget.opacityKeyButton->isChecked());
    QVERIFY(!in.widget.posKeyButton->isChecked());
    QCOMPARE(in.widget.trackingActionCombo->currentIndex(), 1);
    QVERIFY(in.widget.showTrackingBoxCheck->isChecked());
}

void tst_InspectorKeyframes::refreshRebuildsMaskCardsOnlyForANewCount()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.masks = {ClipMask()};
    in.target(1, 1.0);
    // The pointer serves as a mark of the card: the same combo box after a refresh means the card
    // was updated in place.
    QComboBox *combo = in.widget.maskCards[0].shapeCombo;
    Clip ellipse = in.clip(1);
    ellipse.masks[0].shape = 1;
    // The clip is replaced as a whole behind the widget's back, so only the refresh can carry the
    // new shape to the combo box.
    in.clip(1) = ellipse;
    in.widget.refresh();
    QCOMPARE(in.widget.maskCards[0].shapeCombo, combo);
    QCOMPARE(combo->currentIndex(), 1);

    in.clip(1).masks.append(ClipMask());
    in.widget.refresh();
    QCOMPARE(in.widget.maskCards.size(), std::size_t(2));
    QVERIFY(in.widget.maskCards[0].shapeCombo != combo);
    // A second mask forces new cards, and the first one must still show the shape set earlier.
    QCOMPARE(in.widget.maskCards[0].shapeCombo->currentIndex(), 1);
}

void tst_InspectorKeyframes::refreshRebuildsEffectCardsForANewBasis()
{
    // The cards are kept while type, source, transitions, automated
    // parameters and the clip stay; any difference rebuilds them.
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.effects = {ClipEffect()};
    in.add(2, 0, 10).effects = {ClipEffect()};
    // The target id is set directly, without setTargetClip, so that the injected cards are in
    // place before the first refresh.
    in.widget.targetClipId = 1;
    useCards(in, 1, {chromaCard(in.widget)});
    in.target(1, 1.0);
    QCOMPARE(in.widget.effectCards.size(), std::size_t(1));
    QVERIFY(!rebuilt(in.widget)); // the injected card is kept

    // A plain parameter value is not part of the basis: the card stays and just its box takes the
    // new value.
    in.clip(1).effects[0].params[ClipEffect::Spill] = 0.5;
    in.widget.refresh();
    QCOMPARE(in.widget.effectCards.size(), std::size_t(1));
    QCOMPARE(in.widget.effectCards[0].valueBoxes[2]->value(), 0.5);

    in.clip(1).inTransition.type = 2;
    in.widget.refresh();
    QVERIFY(rebuilt(in.widget));

    // Clip 1's cards and basis are put back, so that moving to clip 2 is what has to replace them.
    useCards(in, 1, {chromaCard(in.widget)});
    in.widget.setTargetClip(2);
    QVERIFY(rebuilt(in.widget));

    // The type changes before the cards are injected, so the recorded basis already has it.
    // Returning to clip 1 then matches and keeps the card, although clip 2 was the target in
    // between.
    in.clip(1).effects[0].type = ClipEffect::Vst3Plugin;
    useCards(in, 1, {chromaCard(in.widget)});
    // chromaCard marks its card as a chroma key, so the type is adjusted to that of the effect.
    in.widget.effectCards[0].effectType = ClipEffect::Vst3Plugin;
    in.widget.setTargetClip(1);
    QCOMPARE(in.widget.effectCards.size(), std::size_t(1));
    QVERIFY(!rebuilt(in.widget));
    // A newly automated plugin parameter is a difference in the basis, so the refresh must build
    // new cards.
    in.clip(1).effects[0].customProps.insert(QStringLiteral("VST_3_Gain"), AnimatableProperty(0.5));
    in.widget.refresh();
    QVERIFY(rebuilt(in.widget));
}

void tst_InspectorKeyframes::refreshNeverMakesSteps()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.rotation = keyed({{0, 0}, {2, 90}});
    c.masks = {ClipMask()};
    c.masks[0].feather = keyed({{0, 1}});
    c.tracker.enabled = true;
    QSignalSpy updated(&in.widget, &EffectControlsWidget::clipUpdated);
    QSignalSpy manual(&in.widget, &EffectControlsWidget::manualTrackToggled);
    in.target(1, 1.0);
    in.widget.refresh();
    // Filling the fields must not be taken for user input, or merely showing a clip would add undo
    // steps.
    QCOMPARE(in.stack.count(), 0);
    QCOMPARE(updated.count(), 0);
    // Targeting the clip and the explicit refresh each report the tracker's state once.
    QCOMPARE(manual.count(), 2);
    QCOMPARE(manual.at(0).at(0).toBool(), true);
    QVERIFY(in.widget.maskCards[0].featherKeyButton->isChecked());

    // Without a target nothing is shown or emitted.
    in.widget.setTargetClip(-1);
    in.widget.refresh();
    in.widget.setTargetClip(99);
    QCOMPARE(manual.count(), 2);
    // The box keeps 45, halfway to 90 degrees at 1 s, since neither a cleared nor an unknown
    // target fills the fields.
    QCOMPARE(in.widget.rotationBox->value(), 45.0);
}

void tst_InspectorKeyframes::fieldsFollowThePlayhead()
{
    Inspector in;
    Clip &c = in.add(1, 2, 10);
    c.posX = keyed({{0, 0}, {4, 400}});
    c.opacity = 0.25;
    c.masks = {ClipMask()};
    c.masks[0].sizeX = keyed({{0, 100}, {2, 300}});
    in.target(1, 2.0);
    QSignalSpy updated(&in.widget, &EffectControlsWidget::clipUpdated);
    // Steps of 0.5 are exact in binary, so the loop does reach 6.0. At playhead 3.5, for example,
    // clip time is 1.5, position X is 150 and mask width 250; from clip time 2 on the width holds
    // its last key of 300.
    for (double playhead = 2.0; playhead <= 6.0; playhead += 0.5) {
        in.widget.setPlayheadTime(playhead);
        const double t = playhead - 2.0;
        QCOMPARE(in.widget.posXBox->value(), 100.0 * t);
        QCOMPARE(in.widget.maskCards[0].sizeXBox->value(), t < 2 ? 100 + 100 * t : 300.0);
        QCOMPARE(in.widget.opacityBox->value(), 25.0);
        // The lanes receive the timeline time, not the clip time used for the values.
        QCOMPARE(in.widget.keyframeLanes->playhead(), playhead);
    }
    QCOMPARE(in.stack.count(), 0);
    QCOMPARE(updated.count(), 0);
}

void tst_InspectorKeyframes::focusedFieldAndScrubAreLeftAlone()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.posX = keyed({{0, 0}, {4, 400}});
    c.rotation = keyed({{0, 0}, {4, 40}});
    in.target(1, 1.0);
    in.widget.rotationBox->setFocus();
    // Focus can arrive through the event loop, so the check waits for it.
    QTRY_VERIFY(in.widget.rotationBox->hasFocus());
    in.widget.setPlayheadTime(2.0);
    // Rotation would be 20 degrees at this time, but the focused box keeps the 10 it had at 1 s,
    // so a number being typed is not overwritten. Position X has no focus and moves on.
    QCOMPARE(in.widget.rotationBox->value(), 10.0);
    QCOMPARE(in.widget.posXBox->value(), 200.0);
    in.widget.rotationBox->clearFocus();

    // Focus is gone by now, so only the scrub flag can hold the values: without it position X
    // would become 300 and rotation 30.
    in.widget.scrubActive = true;
    in.widget.setPlayheadTime(3.0);
    QCOMPARE(in.widget.posXBox->value(), 200.0);
    QCOMPARE(in.widget.rotationBox->value(), 10.0);
    in.widget.scrubActive = false;
}

void tst_InspectorKeyframes::swatchFollowsThePlayhead()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.effects = {ClipEffect()};
    c.effects[0].params[ClipEffect::KeyRed] = keyed({{0, 0}, {2, 1}});
    in.widget.targetClipId = 1;
    useCards(in, 1, {chromaCard(in.widget)});
    in.target(1, 0.0);
    QPushButton *swatch = in.widget.effectCards[0].colorButton;
    QVERIFY(swatch->styleSheet().endsWith(QStringLiteral("rgb(0, 255, 0);")));
    in.widget.setPlayheadTime(1.0);
    // Red is halfway at 1 s: 0.5 * 255 = 127.5, cut down to 127. Green and blue have no keys and
    // stay as they were.
    QVERIFY(swatch->styleSheet().endsWith(QStringLiteral("rgb(127, 255, 0);")));
    QCOMPARE(in.widget.effectCards[0].valueBoxes[0]->value(), 0.4);
}

QTEST_MAIN(tst_InspectorKeyframes)
#include "tst_InspectorKeyframes.moc"
