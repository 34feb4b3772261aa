// The inspector's value road: which clips a committed value or a scrub
// reaches, how each is written, and the undo steps it makes ("Edit
// Keyframes" for transforms, then "Bulk Edit Properties" for masks and
// effects), with the multi-selection edge cases.

#include "tests/inspector/InspectorTestSupport.h"

#include "timeline/KeyframeTimelineWidget.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QToolButton>

using InspectorTestSupport::Inspector;

namespace {

ClipMask maskAt(double centerX)
{
    // The other fields keep their defaults, so two masks made here differ in their centre alone
    // and the tests can tell them apart by it.
    ClipMask mask;
    mask.centerX = centerX;
    return mask;
}

// A card for an effect of this type, with its one value field, as the
// effect cards give the value road.
EffectCardUi valueCard(EffectControlsWidget &widget, int type)
{
    EffectCardUi card;
    card.effectType = type;
    // The field is made by the widget's own factory, so a value typed into it takes the same road
    // as in a card the panel has built.
    card.valueBoxes[0] = widget.makeParamSpinBox(0, 1000, 1, 2);
    return card;
}

} // namespace

class tst_InspectorEdits : public QObject
{
    Q_OBJECT

private slots:
    void typedValueIsOneEditKeyframesStep();
    void everySelectedClipTakesEveryPanelValue();
    void onlyTheTargetsKindIsReached_data();
    void onlyTheTargetsKindIsReached();
    void unselectedTargetReceivesNothing();
    void valueIsWrittenAtEachClipsOwnTime();
    void constrainedScaleKeepsTheFlip();
    void maskFieldsReachOnlyMasksWithCards();
    void transformStepComesFirstAndUndoesLast();
    void scrubIsOneStepWrittenLive();
    void scrubEndingWhereItBeganRecordsNothing();
    void scrubOverAKeyedValueAndBackLeavesNoKey();
    void scrubOfAMaskFieldIsOneBulkStep();
    void arrowClickIsOneStep();
    void effectCardSkipsAnotherTypeOfEffect();
    void lanesEditIsOneChangeClipStateStep();
};

void tst_InspectorEdits::typedValueIsOneEditKeyframesStep()
{
    Inspector in;
    in.add(1, 0, 10);
    in.target(1, 1.0);
    QSignalSpy updated(&in.widget, &EffectControlsWidget::clipUpdated);
    Inspector::type(in.widget.rotationBox, 45);
    QCOMPARE(in.clip(1).rotation.value, 45.0);
    QCOMPARE(in.stack.count(), 1);
    QCOMPARE(in.text(0), QStringLiteral("Edit Keyframes"));
    // A single edit is announced once, not once for the field and again for the refresh that
    // follows the push.
    QCOMPARE(updated.count(), 1);
    in.stack.undo();
    QCOMPARE(in.clip(1).rotation.value, 0.0);
    // The field follows the model back because the stack's index change refreshes the panel.
    QCOMPARE(in.widget.rotationBox->value(), 0.0);
}

void tst_InspectorEdits::everySelectedClipTakesEveryPanelValue()
{
    Inspector in;
    Clip &first = in.add(1, 0, 10);
    first.posX = 100.0;
    Clip &second = in.add(2, 20, 10);
    // Clip 2 differs from the panel in position and scale, which are not typed below. A commit
    // writes all the panel's transform values, so these are levelled too: -300 becomes 100 and 2.0
    // becomes 1.0. Clip 2 is also reached although the playhead, at 1, lies before its start at
    // 20.
    second.posX = -300.0;
    second.scaleY = 2.0;
    in.target(1, 1.0);
    Inspector::type(in.widget.opacityBox, 50);
    for (int id : {1, 2}) {
        // The field shows percent and the model stores a fraction: 50 becomes 0.5.
        QCOMPARE(in.clip(id).opacity.value, 0.5);
        QCOMPARE(in.clip(id).posX.value, 100.0);
        QCOMPARE(in.clip(id).scaleY.value, 1.0);
    }
    QCOMPARE(in.stack.count(), 1);
    QCOMPARE(in.text(0), QStringLiteral("Edit Keyframes"));
    in.stack.undo();
    QCOMPARE(in.clip(2).posX.value, -300.0);
    QCOMPARE(in.clip(2).scaleY.value, 2.0);
    QCOMPARE(in.clip(2).opacity.value, 1.0);
}

void tst_InspectorEdits::onlyTheTargetsKindIsReached_data()
{
    QTest::addColumn<int>("targetKind");
    QTest::newRow("video target") << 0;
    QTest::newRow("audio target") << 1;
}

void tst_InspectorEdits::onlyTheTargetsKindIsReached()
{
    QFETCH(int, targetKind);
    Inspector in;
    in.add(1, 0, 10, targetKind);
    // Both clips are selected and cover the same time, so the kind of track is all that keeps the
    // second one out.
    in.add(2, 0, 10, 1 - targetKind);
    in.target(1, 1.0);
    Inspector::type(in.widget.opacityBox, 30);
    QCOMPARE(in.clip(1).opacity.value, 0.3);
    QCOMPARE(in.clip(2).opacity.value, 1.0);
}

void tst_InspectorEdits::unselectedTargetReceivesNothing()
{
    Inspector in;
    // The target fills the panel, but edits go to the selection. A target outside it is shown and
    // not written, with neither a step nor a signal.
    in.add(1, 0, 10, 0, false);
    in.target(1, 1.0);
    QSignalSpy updated(&in.widget, &EffectControlsWidget::clipUpdated);
    Inspector::type(in.widget.rotationBox, 45);
    QCOMPARE(in.clip(1).rotation.value, 0.0);
    QCOMPARE(in.stack.count(), 0);
    QCOMPARE(updated.count(), 0);
}

void tst_InspectorEdits::valueIsWrittenAtEachClipsOwnTime()
{
    Inspector in;
    Clip &first = in.add(1, 0, 10);
    first.posX.animated = true;
    // The playhead at 2 is time 2 in clip 1, which starts at 0, and time 1 in clip 2, which starts
    // at 1. The nearest keys lie 0.04 and 0.06 away, one on either side of the reuse distance. A
    // reused key keeps its own time and takes the new value.
    first.posX.keyframes = {{1.96, 0.0}, {3.0, 10.0}};
    Clip &second = in.add(2, 1, 10);
    second.posX.animated = true;
    second.posX.keyframes = {{1.06, 0.0}};
    in.target(1, 2.0);
    Inspector::type(in.widget.posXBox, 70);
    // Clip 1 at t = 2: the key at 1.96 is reused. Clip 2 at t = 1: its
    // nearest key is 0.06 away, so a key is added at exactly 1.
    QCOMPARE(in.clip(1).posX.keyframes, (QMap<double, double>{{1.96, 70.0}, {3.0, 10.0}}));
    QCOMPARE(in.clip(2).posX.keyframes, (QMap<double, double>{{1.0, 70.0}, {1.06, 0.0}}));
    QCOMPARE(in.stack.count(), 1);
}

void tst_InspectorEdits::constrainedScaleKeepsTheFlip()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    // A negative scale is a flip. With the constraint on, doubling X must double the size of Y and
    // keep its sign: -1 becomes -2, not 2.
    c.scaleY = -1.0;
    in.target(1, 1.0);
    QVERIFY(in.widget.constrainCheck->isChecked());
    Inspector::type(in.widget.scaleXBox, 2);
    QCOMPARE(in.widget.scaleYBox->value(), -2.0);
    QCOMPARE(in.clip(1).scaleX.value, 2.0);
    QCOMPARE(in.clip(1).scaleY.value, -2.0);
    // X and the Y that follows it are written together, so one undo takes back both.
    QCOMPARE(in.stack.count(), 1);

    in.widget.constrainCheck->setChecked(false);
    Inspector::type(in.widget.scaleYBox, -3);
    QCOMPARE(in.clip(1).scaleX.value, 2.0);
    QCOMPARE(in.clip(1).scaleY.value, -3.0);
}

void tst_InspectorEdits::maskFieldsReachOnlyMasksWithCards()
{
    Inspector in;
    Clip &target = in.add(1, 0, 10);
    target.masks = {maskAt(0)};
    Clip &other = in.add(2, 0, 10);
    // One more mask than the target has. Masks are matched to cards by index, and the panel has
    // just one card, so the mask at 40 has no field to take a value from.
    other.masks = {maskAt(0), maskAt(40)};
    in.target(1, 1.0);
    QCOMPARE(in.widget.maskCards.size(), std::size_t(1));
    QSignalSpy selected(&in.widget, &EffectControlsWidget::maskSelected);
    Inspector::type(in.widget.maskCards[0].centerXBox, 25);
    // The field had the focus when its value was committed.
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toInt(), 0);
    QCOMPARE(in.clip(1).masks[0].centerX.value, 25.0);
    QCOMPARE(in.clip(2).masks[0].centerX.value, 25.0);
    QCOMPARE(in.clip(2).masks[1].centerX.value, 40.0);
    // Both clips have the same transform as the panel, so no "Edit Keyframes" step is made. The
    // bulk step holds one child for each changed clip.
    QCOMPARE(in.stack.count(), 1);
    QCOMPARE(in.text(0), QStringLiteral("Bulk Edit Properties"));
    QCOMPARE(in.stack.command(0)->childCount(), 2);
    in.stack.undo();
    QCOMPARE(in.clip(2).masks[0].centerX.value, 0.0);
}

void tst_InspectorEdits::transformStepComesFirstAndUndoesLast()
{
    Inspector in;
    Clip &target = in.add(1, 0, 10);
    target.masks = {maskAt(0)};
    Clip &other = in.add(2, 0, 10);
    other.masks = {maskAt(40)};
    other.rotation = 30.0;
    in.target(1, 1.0);
    Inspector::type(in.widget.maskCards[0].featherBox, 5);
    // Clip 2 differs from the panel in rotation and in its mask's centre:
    // both are written, in two steps.
    QCOMPARE(in.stack.count(), 2);
    QCOMPARE(in.text(0), QStringLiteral("Edit Keyframes"));
    QCOMPARE(in.text(1), QStringLiteral("Bulk Edit Properties"));
    QCOMPARE(in.clip(2).rotation.value, 0.0);
    QCOMPARE(in.clip(2).masks[0].centerX.value, 0.0);
    QCOMPARE(in.clip(2).masks[0].feather.value, 5.0);

    // One undo takes back the mask values alone, and the rotation stays at the panel's 0 until the
    // second. The typed feather value therefore needs two undos to restore clip 2 fully.
    in.stack.undo();
    QCOMPARE(in.clip(2).masks[0].centerX.value, 40.0);
    QCOMPARE(in.clip(2).masks[0].feather.value, 0.0);
    QCOMPARE(in.clip(2).rotation.value, 0.0);
    in.stack.undo();
    QCOMPARE(in.clip(2).rotation.value, 30.0);
    QCOMPARE(in.clip(2).masks[0].centerX.value, 40.0);
}

void tst_InspectorEdits::scrubIsOneStepWrittenLive()
{
    Inspector in;
    in.add(1, 0, 10);
    in.add(2, 0, 10);
    in.target(1, 1.0);
    std::vector<double> live;
    connect(&in.widget, &EffectControlsWidget::clipUpdated, &in.widget,
            [&] { live.push_back(in.clip(2).posX.value); });
    InspectorTestSupport::scrub(in.widget.posXBox, {3, 4, 5, 6});
    // A position moves a pixel per pixel; the first event passes the
    // threshold with all of its 3 pixels. The last entry is the scrub's end.
    QCOMPARE(live, (std::vector<double>{3, 4, 5, 6, 6}));
    QCOMPARE(in.clip(1).posX.value, 6.0);
    QCOMPARE(in.stack.count(), 1);
    QCOMPARE(in.text(0), QStringLiteral("Edit Keyframes"));
    // The release must end the scrub state, and the five updates above must leave a single step
    // behind.
    QVERIFY(!in.widget.scrubActive);
    in.stack.undo();
    QCOMPARE(in.clip(1).posX.value, 0.0);
    QCOMPARE(in.clip(2).posX.value, 0.0);
}

void tst_InspectorEdits::scrubEndingWhereItBeganRecordsNothing()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.masks = {maskAt(0)};
    in.target(1, 1.0);
    // Moves away by up to 6 pixels and returns to the press point. The live writes must be taken
    // back to the 200 the mask began with, and a step without effect must not be recorded.
    InspectorTestSupport::scrub(in.widget.maskCards[0].sizeXBox, {3, 6, 3, 0});
    QCOMPARE(in.stack.count(), 0);
    QCOMPARE(in.clip(1).masks[0].sizeX.value, 200.0);
}

void tst_InspectorEdits::scrubOverAKeyedValueAndBackLeavesNoKey()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.posX.animated = true;
    c.posX.keyframes = {{0.0, 0.0}, {4.0, 100.0}};
    in.target(1, 2.0);
    // Halfway between 0 at time 0 and 100 at time 4, so the field shows a value that no key holds.
    QCOMPARE(in.widget.posXBox->value(), 50.0);
    // The live writes need a key at time 2. Back at the start that key would still hold 50 and
    // look harmless, but it would be an extra key on the curve, so it has to be gone.
    InspectorTestSupport::scrub(in.widget.posXBox, {3, 5, 3, 0});
    QCOMPARE(in.stack.count(), 0);
    QCOMPARE(in.clip(1).posX.keyframes, (QMap<double, double>{{0.0, 0.0}, {4.0, 100.0}}));
}

void tst_InspectorEdits::scrubOfAMaskFieldIsOneBulkStep()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.masks = {maskAt(0)};
    in.target(1, 1.0);
    InspectorTestSupport::scrub(in.widget.maskCards[0].rotationBox, {3, 4, 5});
    // One unit for each pixel of the drag, as for a position.
    QCOMPARE(in.clip(1).masks[0].rotation.value, 5.0);
    QCOMPARE(in.stack.count(), 1);
    QCOMPARE(in.text(0), QStringLiteral("Bulk Edit Properties"));
    in.stack.undo();
    QCOMPARE(in.clip(1).masks[0].rotation.value, 0.0);
}

void tst_InspectorEdits::arrowClickIsOneStep()
{
    Inspector in;
    in.add(1, 0, 10);
    in.target(1, 1.0);
    InspectorTestSupport::clickArrow(in.widget.rotationBox, +1);
    QCOMPARE(in.clip(1).rotation.value, 1.0);
    QCOMPARE(in.stack.count(), 1);
    QCOMPARE(in.text(0), QStringLiteral("Edit Keyframes"));
    InspectorTestSupport::clickArrow(in.widget.rotationBox, -1);
    QCOMPARE(in.clip(1).rotation.value, 0.0);
    // The second click returns to the starting value and is recorded all the same. A scrub that
    // comes back to its start, in contrast, leaves no step.
    QCOMPARE(in.stack.count(), 2);
}

void tst_InspectorEdits::effectCardSkipsAnotherTypeOfEffect()
{
    Inspector in;
    Clip &target = in.add(1, 0, 10);
    target.effects = {ClipEffect()};
    target.effects[0].type = ClipEffect::Blur;
    Clip &other = in.add(2, 0, 10);
    other.effects = {ClipEffect()};
    other.effects[0].type = ClipEffect::Pixelate;
    Clip &third = in.add(3, 0, 10);
    third.effects = {ClipEffect()};
    third.effects[0].type = ClipEffect::Blur;
    // Differs from the panel's value, so clip 3 shows that an effect of the same type at the same
    // index is overwritten.
    third.effects[0].params[ClipEffect::BlurRadius] = 9.0;
    in.widget.setPlayheadTime(1.0);
    // Target id, card and basis are put in place by hand, all describing clip 1, before
    // setTargetClip() runs. The basis has to be taken from the clip as it is now, after its
    // effects were set.
    in.widget.targetClipId = 1;
    in.widget.effectCards = {valueCard(in.widget, ClipEffect::Blur)};
    in.widget.effectCardsBasis = EffectControlsWidget::effectCardsBasisOf(in.clip(1));
    in.widget.setTargetClip(1);
    QCOMPARE(in.widget.effectCards.size(), std::size_t(1));

    Inspector::type(in.widget.effectCards[0].valueBoxes[0], 5);
    QCOMPARE(in.clip(1).effects[0].params[ClipEffect::BlurRadius].value, 5.0);
    QCOMPARE(in.clip(3).effects[0].params[ClipEffect::BlurRadius].value, 5.0);
    // The pixelate effect keeps its pixel size: the card has no field for it.
    ClipEffect untouched;
    untouched.type = ClipEffect::Pixelate;
    QCOMPARE(in.clip(2).effects[0], untouched);
    QCOMPARE(in.stack.count(), 1);
    // One child each for clips 1 and 3. Clip 2 is selected as well, but nothing in it changed, so
    // it adds none.
    QCOMPARE(in.stack.command(0)->childCount(), 2);
}

void tst_InspectorEdits::lanesEditIsOneChangeClipStateStep()
{
    Inspector in;
    in.add(1, 0, 10);
    in.target(1, 1.0);
    const Clip before = in.clip(1);
    Clip after = before;
    after.rotation.animated = true;
    after.rotation.keyframes = {{0.0, 0.0}, {2.0, 90.0}};
    QSignalSpy updated(&in.widget, &EffectControlsWidget::clipUpdated);
    // Emitted on behalf of the lanes, which hand over the whole clip before and after an edit. The
    // inspector turns the pair into the undo step.
    emit in.widget.keyframeLanes->clipStateModified(before, after);
    QCOMPARE(in.stack.count(), 1);
    QCOMPARE(in.text(0), QStringLiteral("Change Clip State"));
    QCOMPARE(in.clip(1).rotation.keyframes, after.rotation.keyframes);
    QCOMPARE(updated.count(), 1);
    // The panel shows the edited curve at the playhead.
    QCOMPARE(in.widget.rotationBox->value(), 45.0);
    QVERIFY(in.widget.rotationKeyButton->isChecked());
    // Equal states are recorded all the same.
    emit in.widget.keyframeLanes->clipStateModified(after, after);
    QCOMPARE(in.stack.count(), 2);
}

QTEST_MAIN(tst_InspectorEdits)
#include "tst_InspectorEdits.moc"
