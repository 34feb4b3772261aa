// The inspector's cards on real widgets: mask cards, effect and transition
// cards of each built-in kind with their undo steps, and the tracking
// controls.

#include "tests/inspector/InspectorTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

using InspectorTestSupport::Inspector;

namespace {

// Everything but the type keeps the ClipEffect defaults, so an effect starts out with no animated
// parameters unless a test adds them.
ClipEffect effectOf(int type)
{
    ClipEffect effect;
    effect.type = type;
    return effect;
}

// The label texts of a card's form rows and header, in order.
QStringList cardTexts(QWidget *card)
{
    QStringList texts;
    // The search goes through nested children too and follows the order of the child lists, not
    // the positions on screen. Push buttons and fields are passed over, as they are neither labels
    // nor check boxes.
    for (QWidget *w : card->findChildren<QWidget *>()) {
        if (auto *label = qobject_cast<QLabel *>(w))
            texts << label->text();
        else if (auto *check = qobject_cast<QCheckBox *>(w))
            texts << check->text();
    }
    return texts;
}

// The card widgets of the effect section in layout order.
std::vector<QWidget *> effectSectionCards(EffectControlsWidget &widget)
{
    // Transition cards sit in this layout as well, but not in widget.effectCards, so the two
    // indices can differ: with one transition ahead of it, the first effect is number 1 here and
    // number 0 there.
    std::vector<QWidget *> cards;
    for (int i = 0; i < widget.effectCardsLayout->count(); ++i)
        cards.push_back(widget.effectCardsLayout->itemAt(i)->widget());
    return cards;
}

// Answers the inspector's next colour question with `colour` (invalid: cancel).
void answerColour(EffectControlsWidget &widget, const QColor &colour)
{
    // Replaces the hook that would open a modal dialog and block the test. The answer is captured
    // by value and stays in force until the next call replaces it, so a test can click the colour
    // button more than once.
    widget.askColor = [colour](QWidget *, const QColor &, const QString &) { return colour; };
}

// Clips 1 over [0, 5) and 2 over [5, 10) on one track, with a transition
// of `type` on both sides of their cut.
void cutWithTransition(Inspector &in, int type)
{
    // The types go straight into the model, which does not refresh the panel, so this has to run
    // before target() builds the cards. The durations keep their default of 1 second, which the
    // duration test counts on.
    in.add(1, 0, 5).outTransition.type = type;
    in.add(2, 5, 5).inTransition.type = type;
}

} // namespace

// Each test builds its own Inspector, so undo counts start at 0 and clip ids can be reused. Cards
// are looked up again after a step that may rebuild them, while the model is read back through
// clip(id).
class tst_InspectorCards : public QObject
{
    Q_OBJECT

private slots:
    void addRectangleMaskAppendsDefaultsAndSelectsIt();
    void removingAMaskRenumbersAndUndoesInOneStep();
    void shapeInvertAndConstrainAreOneStepEach_data();
    void shapeInvertAndConstrainAreOneStepEach();
    void typedMaskSizeSelectsTheMaskFirst();
    void constrainedMaskSizeKeepsProportions();

    void transitionAndWarpCardsShowInOrder();
    void effectCardControlsAreOneStepEach_data();
    void effectCardControlsAreOneStepEach();
    void removingTheFirstOfThreeEffectsUndoesInOneStep();
    void cornerPinKeyButtonKeysBothOffsets();
    void chromaKeyColourWritesStaticOrExactKeys();
    void cancelledColourDialogPushesNothing();
    void transitionRemovalReachesBothSidesOfTheCut();
    void transitionDurationArrowIsOneStepForBothSides();
    void transitionDurationFollowsUndo();

    void startTrackingReportsTheChosenComponents();
    void abandonedTrackingGivesTheButtonBack();
    void manualTrackingEnablesTheTrackerInOneStep();
    void manualTrackingWithoutClipPushesNothing();
    void trackingActionAndBoxAreOneStepEach();
};

void tst_InspectorCards::addRectangleMaskAppendsDefaultsAndSelectsIt()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.masks = {ClipMask(), ClipMask()};
    // An ellipse among the existing masks, so a new mask that took over a neighbour's shape would
    // not equal a default one.
    c.masks[0].shape = 1;
    in.target(1, 0);
    QCOMPARE(in.widget.maskCards.size(), std::size_t(2));

    // Attached after target(), so that reports made while the panel was being filled do not count.
    QSignalSpy selected(&in.widget, &EffectControlsWidget::maskSelected);
    in.widget.onAddRectMask();
    QCOMPARE(in.stack.count(), 1);
    QCOMPARE(in.text(0), QStringLiteral("Change Clip State"));
    const Clip &after = in.clip(1);
    QCOMPARE(after.masks.size(), 3);
    QCOMPARE(after.masks[2], ClipMask());
    // The whole-mask comparison above would hold whatever the defaults were. These two lines pin
    // them: 200 wide and constrained.
    QCOMPARE(after.masks[2].sizeX.value, 200.0);
    QVERIFY(after.masks[2].constrainProportions);
    QCOMPARE(in.widget.maskCards.size(), std::size_t(3)); // cards rebuilt before the report
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.last().at(0).toInt(), 2);

    in.widget.onAddEllipseMask();
    // Shape 1 is the ellipse. It lands at index 3, behind the two original masks and the rectangle
    // added above.
    QCOMPARE(in.clip(1).masks[3].shape, 1);
}

void tst_InspectorCards::removingAMaskRenumbersAndUndoesInOneStep()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    // The centres serve as names for the masks: after the first is removed, 20 and 30 must have
    // moved up to indices 0 and 1.
    for (double x : {10.0, 20.0, 30.0}) {
        ClipMask m;
        m.centerX = x;
        c.masks.append(m);
    }
    in.target(1, 0);
    QSignalSpy selected(&in.widget, &EffectControlsWidget::maskSelected);
    QTest::mouseClick(in.widget.maskCards[0].removeButton, Qt::LeftButton);
    QCOMPARE(in.stack.count(), 1);
    QCOMPARE(in.clip(1).masks.size(), 2);
    QCOMPARE(in.clip(1).masks[0].centerX.value, 20.0);
    QCOMPARE(in.clip(1).masks[1].centerX.value, 30.0);
    // The old index would now point at another mask, so the last report has to be -1, which is no
    // mask's index. Earlier reports caused by the click are left open.
    QCOMPARE(selected.last().at(0).toInt(), -1);
    QCOMPARE(in.widget.maskCards.size(), std::size_t(2));
    in.stack.undo();
    QCOMPARE(in.clip(1).masks.size(), 3);
    // The removed mask must come back at its old place in front, not at the end of the list.
    QCOMPARE(in.clip(1).masks[0].centerX.value, 10.0);
}

void tst_InspectorCards::shapeInvertAndConstrainAreOneStepEach_data()
{
    QTest::addColumn<int>("control"); // 0 shape, 1 invert, 2 constrain
    QTest::newRow("shape") << 0;
    QTest::newRow("invert") << 1;
    QTest::newRow("constrain") << 2;
}

void tst_InspectorCards::shapeInvertAndConstrainAreOneStepEach()
{
    QFETCH(int, control);
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.masks = {ClipMask(), ClipMask()};
    in.target(1, 0);
    QSignalSpy selected(&in.widget, &EffectControlsWidget::maskSelected);
    // The second of two masks, so that an edit which went to index 0 by mistake would show up in
    // the comparison of masks[0] below.
    const MaskCardUi &card = in.widget.maskCards[1];
    if (control == 0)
        card.shapeCombo->setCurrentIndex(1);
    else if (control == 1)
        card.invertCheck->setChecked(true);
    else
        card.constrainCheck->setChecked(false);
    QCOMPARE(in.stack.count(), 1);
    const ClipMask &m = in.clip(1).masks[1];
    // Each row expects just its own field to leave the default. For "invert" that means shape 0,
    // inverted true and constrained true.
    QCOMPARE(m.shape, control == 0 ? 1 : 0);
    QCOMPARE(m.inverted, control == 1);
    QCOMPARE(m.constrainProportions, control != 2);
    QCOMPARE(in.clip(1).masks[0], ClipMask());
    QCOMPARE(selected.first().at(0).toInt(), 1);
    in.stack.undo();
    QCOMPARE(in.clip(1).masks[1], ClipMask());
    if (control == 0) {
        // Back to "Rectangle Mask" after the refresh showed "Ellipse Mask".
        in.stack.redo();
        // setCurrentIndex() emits nothing when the index is already current. If the refresh after
        // redo() had left the combo at 0, this call would do nothing and the mask would stay an
        // ellipse, so the next check also proves that the refresh reached the combo.
        in.widget.maskCards[1].shapeCombo->setCurrentIndex(0);
        QCOMPARE(in.clip(1).masks[1].shape, 0);
    }
}

void tst_InspectorCards::typedMaskSizeSelectsTheMaskFirst()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.masks = {ClipMask(), ClipMask()};
    // Unconstrained, so that the typed width does not bring a height change with it.
    c.masks[1].constrainProportions = false;
    in.target(1, 0);
    QList<int> order; // mask reports, then -100 when the value landed
    connect(&in.widget, &EffectControlsWidget::maskSelected, &in.widget, [&](int i) { order << i; });
    connect(&in.stack, &QUndoStack::indexChanged, &in.widget, [&] { order << -100; });
    // type() gives the field the focus before it enters anything, and that is what reports the
    // mask. Return then commits the value and moves the stack index.
    Inspector::type(in.widget.maskCards[1].sizeXBox, 350);
    QCOMPARE(in.clip(1).masks[1].sizeX.value, 350.0);
    QVERIFY(!order.isEmpty());
    QCOMPARE(order.first(), 1);
    // Greater than 0 covers two failures at once: -1 would mean that no step was pushed, 0 that
    // the value landed before the mask was reported.
    QVERIFY(order.indexOf(-100) > 0);
}

void tst_InspectorCards::constrainedMaskSizeKeepsProportions()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.masks = {ClipMask()};
    in.target(1, 0);
    // With the constraint on, which is a new mask's default, a typed width of 300 takes the height
    // along to 300.
    Inspector::type(in.widget.maskCards[0].sizeXBox, 300);
    QCOMPARE(in.clip(1).masks[0].sizeX.value, 300.0);
    QCOMPARE(in.clip(1).masks[0].sizeY.value, 300.0);
    // Once the box is cleared, a width of 120 leaves the height at the 300 it had reached.
    in.widget.maskCards[0].constrainCheck->setChecked(false);
    Inspector::type(in.widget.maskCards[0].sizeXBox, 120);
    QCOMPARE(in.clip(1).masks[0].sizeX.value, 120.0);
    QCOMPARE(in.clip(1).masks[0].sizeY.value, 300.0);
}

void tst_InspectorCards::transitionAndWarpCardsShowInOrder()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.inTransition.type = 1;
    c.effects = {effectOf(ClipEffect::Warp)};
    in.target(1, 0);
    const auto cards = effectSectionCards(in.widget);
    QCOMPARE(cards.size(), std::size_t(2));
    // The transition comes first in the layout and the effect follows, whatever the order in which
    // the clip's fields were set.
    const QStringList transitionTexts = cardTexts(cards[0]);
    QVERIFY2(transitionTexts.contains(QStringLiteral("In Transition: Crossfade")), qPrintable(transitionTexts.join('|')));
    QVERIFY(transitionTexts.contains(QStringLiteral("Duration (s):")));
    const QStringList warpTexts = cardTexts(cards[1]);
    QCOMPARE(warpTexts.first(), QStringLiteral("Effect"));
    QVERIFY(warpTexts.contains(QStringLiteral("Warp Style:")));
    QVERIFY(warpTexts.contains(QStringLiteral("Amount:")));
    // Index 0 although the card is second in the layout, as effectCards counts effects alone. Item
    // 3, "Arc", is the style that the "warp style" row of the next test picks.
    QComboBox *style = in.widget.effectCards[0].choiceCombo;
    QCOMPARE(style->count(), 4);
    QCOMPARE(style->itemText(3), QStringLiteral("Arc"));
}

void tst_InspectorCards::effectCardControlsAreOneStepEach_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("control"); // 0 enable box, 1 value key button, 2 warp style
    QTest::newRow("blur enabled") << int(ClipEffect::Blur) << 0;
    QTest::newRow("blur key") << int(ClipEffect::Blur) << 1;
    QTest::newRow("pixelate key") << int(ClipEffect::Pixelate) << 1;
    QTest::newRow("warp key") << int(ClipEffect::Warp) << 1;
    QTest::newRow("warp style") << int(ClipEffect::Warp) << 2;
    QTest::newRow("chroma similarity key") << int(ClipEffect::ChromaKey) << 1;
    // The corner pin has no key row here because its buttons are in cornerKeyButtons, one for each
    // corner. cornerPinKeyButtonKeysBothOffsets() covers them.
    QTest::newRow("corner pin enabled") << int(ClipEffect::CornerPin) << 0;
}

void tst_InspectorCards::effectCardControlsAreOneStepEach()
{
    QFETCH(int, type);
    QFETCH(int, control);
    Inspector in;
    // The clip starts at 2 and the playhead is at 5, so a key belongs at 5 - 2 = 3. With a start
    // of 0, timeline time and clip time would be equal and a mix-up would go unseen.
    Clip &c = in.add(1, 2, 10);
    // The edited effect is second, behind a blur. In the blur rows both effects have the same
    // type, so the edit has to be matched by index and not by type.
    c.effects = {effectOf(ClipEffect::Blur), effectOf(type)};
    in.target(1, 5);
    // A copy and not a reference, since the clip in the model is about to change.
    const Clip before = in.clip(1);
    const EffectCardUi &card = in.widget.effectCards[1];
    QSignalSpy updated(&in.widget, &EffectControlsWidget::clipUpdated);
    if (control == 0)
        card.enabledCheck->setChecked(false);
    else if (control == 1)
        card.keyButtons[1]->setChecked(true);
    else
        card.choiceCombo->setCurrentIndex(3);
    QCOMPARE(in.stack.count(), 1);
    QCOMPARE(in.text(0), QStringLiteral("Change Clip State"));
    QCOMPARE(updated.count(), 1);
    const ClipEffect &e = in.clip(1).effects[1];
    QCOMPARE(in.clip(1).effects[0], before.effects[0]);
    if (control == 0) {
        QVERIFY(!e.enabled);
        QCOMPARE(in.widget.effectCards.size(), std::size_t(2)); // the card stays
    } else if (control == 2) {
        QCOMPARE(e.warpStyle, 3);
    } else {
        // The value under the key button is stored in different places: warp has its own
        // warpAmount, the other types use a slot of params. The last branch is chroma key.
        const AnimatableProperty &p = type == ClipEffect::Blur       ? e.params[ClipEffect::BlurRadius]
                                      : type == ClipEffect::Pixelate ? e.params[ClipEffect::PixelSize]
                                      : type == ClipEffect::Warp     ? e.warpAmount
                                                                     : e.params[ClipEffect::Similarity];
        QVERIFY(p.animated);
        QCOMPARE(p.keyframes.keys(), QList<double>{3.0}); // clip-local time
    }
    in.stack.undo();
    // Comparing the whole clip also catches changes to fields that the checks above do not look
    // at.
    QCOMPARE(in.clip(1), before);
}

void tst_InspectorCards::removingTheFirstOfThreeEffectsUndoesInOneStep()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.effects = {effectOf(ClipEffect::Blur), effectOf(ClipEffect::Pixelate), effectOf(ClipEffect::Warp)};
    in.target(1, 0);
    QTest::mouseClick(in.widget.effectCards[0].removeButton, Qt::LeftButton);
    QCOMPARE(in.stack.count(), 1);
    QCOMPARE(in.clip(1).effects.size(), 2);
    QCOMPARE(in.clip(1).effects[0].type, int(ClipEffect::Pixelate));
    QCOMPARE(in.clip(1).effects[1].type, int(ClipEffect::Warp));
    QCOMPARE(in.widget.effectCards.size(), std::size_t(2));
    // The remaining cards must be renumbered with the effects: card 0 now has to stand for the
    // pixelate effect, or its fields would be tied to the wrong type.
    QCOMPARE(in.widget.effectCards[0].effectType, int(ClipEffect::Pixelate));
    in.stack.undo();
    QCOMPARE(in.clip(1).effects.size(), 3);
    QCOMPARE(in.widget.effectCards.size(), std::size_t(3));
}

void tst_InspectorCards::cornerPinKeyButtonKeysBothOffsets()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.effects = {effectOf(ClipEffect::CornerPin)};
    in.target(1, 4);
    // One button stands for both coordinates of its corner. Button 0 is the top left, so the top
    // right must stay as it was.
    in.widget.effectCards[0].cornerKeyButtons[0]->setChecked(true);
    QCOMPARE(in.stack.count(), 1);
    const auto &p = in.clip(1).effects[0].params;
    QVERIFY(p[ClipEffect::CornerTLx].animated && p[ClipEffect::CornerTLy].animated);
    QVERIFY(!p[ClipEffect::CornerTRx].animated);
    // Releasing the button switches the animation off again, as a second step of its own.
    in.widget.effectCards[0].cornerKeyButtons[0]->setChecked(false);
    QCOMPARE(in.stack.count(), 2);
    QVERIFY(!in.clip(1).effects[0].params[ClipEffect::CornerTLy].animated);
}

void tst_InspectorCards::chromaKeyColourWritesStaticOrExactKeys()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.effects = {effectOf(ClipEffect::ChromaKey)};
    // Another parameter of the same effect is animated on purpose: whether the colour is written
    // as static values or as keys must depend on the colour channels alone.
    c.effects[0].params[ClipEffect::Similarity].animated = true;
    c.effects[0].params[ClipEffect::Similarity].keyframes = {{1.0, 0.4}};
    in.target(1, 2);
    answerColour(in.widget, QColor(255, 0, 0));
    QTest::mouseClick(in.widget.effectCards[0].colorButton, Qt::LeftButton);
    QCOMPARE(in.stack.count(), 1);
    const auto &p = in.clip(1).effects[0].params;
    // Channels are stored from 0 to 1, so 255 becomes 1.0.
    QCOMPARE(p[ClipEffect::KeyRed].value, 1.0);
    QCOMPARE(p[ClipEffect::KeyGreen].value, 0.0);
    QVERIFY(!p[ClipEffect::KeyRed].animated);
    QVERIFY(in.widget.effectCards[0].colorButton->styleSheet().contains(QStringLiteral("rgb(255, 0, 0)")));

    // Animated key colour: keys at exactly the playhead, beside one 0.01 s away.
    Clip keyed = in.clip(1);
    // These indices are the three channels of the key colour.
    for (int k : {0, 1, 2}) {
        keyed.effects[0].params[std::size_t(k)].animated = true;
        // The playhead is at 2. A value typed into a field reuses a key this close, but a picked
        // colour must not: the result is two keys, at 2.0 and at 2.01.
        keyed.effects[0].params[std::size_t(k)].keyframes = {{2.01, 0.5}};
    }
    in.clip(1) = keyed;
    // The clip was written behind the undo stack, so no index change has refreshed the panel.
    in.widget.refresh();
    answerColour(in.widget, QColor(0, 0, 255));
    QTest::mouseClick(in.widget.effectCards[0].colorButton, Qt::LeftButton);
    const auto &q = in.clip(1).effects[0].params;
    QCOMPARE(q[ClipEffect::KeyBlue].keyframes.size(), 2);
    QCOMPARE(q[ClipEffect::KeyBlue].keyframes.value(2.0), 1.0);
    QCOMPARE(q[ClipEffect::KeyRed].keyframes.value(2.0), 0.0);
}

void tst_InspectorCards::cancelledColourDialogPushesNothing()
{
    Inspector in;
    in.add(1, 0, 10).effects = {effectOf(ClipEffect::ChromaKey)};
    in.target(1, 0);
    // QColor() is invalid, which stands for a cancelled dialog: the clip keeps its colour and no
    // step is recorded.
    answerColour(in.widget, QColor());
    QTest::mouseClick(in.widget.effectCards[0].colorButton, Qt::LeftButton);
    QCOMPARE(in.stack.count(), 0);
}

void tst_InspectorCards::transitionRemovalReachesBothSidesOfTheCut()
{
    Inspector in;
    cutWithTransition(in, 1);
    // It starts at 10, exactly where clip 2 ends, so it is clip 2's neighbour too, but on the side
    // that is not being removed.
    in.add(3, 10, 5).inTransition.type = 1; // on the same track, not at this cut
    in.target(2, 6);
    // Clip 2 has neither effects nor an out transition, so its in transition's card is the first
    // in the section.
    QPushButton *remove = effectSectionCards(in.widget)[0]->findChild<QPushButton *>();
    QVERIFY(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(in.stack.count(), 1);
    QCOMPARE(in.clip(2).inTransition.type, 0);
    // The panel shows clip 2, yet the matching side on clip 1 has to go in the same step.
    // Otherwise half a transition would be left at the cut.
    QCOMPARE(in.clip(1).outTransition.type, 0);
    QCOMPARE(in.clip(3).inTransition.type, 1);
    QVERIFY(effectSectionCards(in.widget).empty());
    in.stack.undo();
    QCOMPARE(in.clip(2).inTransition.type, 1);
    QCOMPARE(in.clip(1).outTransition.type, 1);
}

void tst_InspectorCards::transitionDurationArrowIsOneStepForBothSides()
{
    Inspector in;
    cutWithTransition(in, 2);
    // Started from the outgoing side this time, while the removal test starts from the incoming
    // one.
    in.target(1, 1);
    auto *duration = effectSectionCards(in.widget)[0]->findChild<ScrubbingSpinBox *>();
    QVERIFY(duration);
    InspectorTestSupport::clickArrow(duration, +1);
    QCOMPARE(in.stack.count(), 1);
    // One arrow click adds 0.1 to the default duration of 1.0, on both clips at once.
    QCOMPARE(in.clip(1).outTransition.duration, 1.1);
    QCOMPARE(in.clip(2).inTransition.duration, 1.1);

    // The offsets are distances from the press point and not increments, so the drag covers 100
    // pixels in total. The field is used again after a step, so a change of duration must not
    // rebuild its card.
    InspectorTestSupport::scrub(duration, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
    QVERIFY(in.stack.count() > 2); // each scrub step is a step of its own
    QCOMPARE(in.clip(2).inTransition.duration, in.clip(1).outTransition.duration);
    // Goes back to the state right after the arrow click, undoing every scrub step. Both sides
    // must return together to 1.1.
    in.stack.setIndex(1);
    QCOMPARE(in.clip(1).outTransition.duration, 1.1);
    QCOMPARE(in.clip(2).inTransition.duration, 1.1);
}

void tst_InspectorCards::transitionDurationFollowsUndo()
{
    Inspector in;
    in.add(1, 0, 5).inTransition.type = 1;
    in.target(1, 1);
    auto *duration = effectSectionCards(in.widget)[0]->findChild<ScrubbingSpinBox *>();
    InspectorTestSupport::clickArrow(duration, +1);
    QCOMPARE(duration->value(), 1.1);
    in.stack.undo();
    // The undo moves the stack index, which refreshes the panel, and the same field must then show
    // the default of 1.0 again.
    QCOMPARE(duration->value(), 1.0);
    QCOMPARE(in.stack.count(), 1); // showing the undone value pushed nothing
}

void tst_InspectorCards::startTrackingReportsTheChosenComponents()
{
    Inspector in;
    // An id of 7 differs from the clip's position 0 in the model, so the request below must carry
    // the id and not the index.
    in.add(7, 0, 10);
    in.target(7, 0);
    in.widget.trackScaleCheck->setChecked(true);
    QSignalSpy requested(&in.widget, &EffectControlsWidget::startTrackingRequested);
    QTest::mouseClick(in.widget.startTrackingButton, Qt::LeftButton);
    QCOMPARE(requested.count(), 1);
    // The clip id comes first, followed by one flag for each component. The test ticks scale
    // itself and leaves the other boxes in their initial state.
    QCOMPARE(requested.first(), (QVariantList{7, true, false, true}));
    QVERIFY(!in.widget.startTrackingButton->isEnabled());
    QCOMPARE(in.widget.startTrackingButton->text(), QStringLiteral("Draw a line on the object..."));
    // isVisible() is true just when all parents are shown as well, which the Inspector constructor
    // has seen to.
    QVERIFY(in.widget.trackingProgress->isVisible());
    QCOMPARE(in.widget.trackingProgress->value(), 0);
}

void tst_InspectorCards::abandonedTrackingGivesTheButtonBack()
{
    Inspector in;
    in.add(7, 0, 10);
    in.target(7, 0);
    // Tracking has to be requested first, so that the button is disabled and the progress bar is
    // up before both are given back.
    QTest::mouseClick(in.widget.startTrackingButton, Qt::LeftButton);
    in.widget.onTrackingAbandoned();
    QVERIFY(in.widget.startTrackingButton->isEnabled());
    QCOMPARE(in.widget.startTrackingButton->text(), QStringLiteral("Start Object Tracking"));
    QVERIFY(!in.widget.trackingProgress->isVisible());
}

void tst_InspectorCards::manualTrackingEnablesTheTrackerInOneStep()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    // Set by hand, so that the check on scale further down does not depend on the tracker's
    // default.
    c.tracker.scale.animated = false;
    in.target(1, 0);
    QSignalSpy toggled(&in.widget, &EffectControlsWidget::manualTrackToggled);
    QSignalSpy updated(&in.widget, &EffectControlsWidget::clipUpdated);
    in.widget.manualTrackButton->setChecked(true);
    QCOMPARE(in.stack.count(), 1);
    QCOMPARE(updated.count(), 1);
    const ClipTracker &on = in.clip(1).tracker;
    QVERIFY(on.enabled);
    // Manual tracking records positions, so just the two offsets become animated. Scale and
    // rotation keep the state they had.
    QVERIFY(on.offsetX.animated && on.offsetY.animated);
    QVERIFY(!on.scale.animated && !on.rotation.animated);
    QCOMPARE(toggled.last().at(0).toBool(), true);

    in.widget.manualTrackButton->setChecked(false);
    QCOMPARE(in.stack.count(), 2);
    QVERIFY(!in.clip(1).tracker.enabled);
    // Switching off clears the enabled flag but leaves the offsets animated, so a tracked path is
    // not lost with the button.
    QVERIFY(in.clip(1).tracker.offsetX.animated);
    QCOMPARE(toggled.last().at(0).toBool(), false);
}

void tst_InspectorCards::manualTrackingWithoutClipPushesNothing()
{
    Inspector in;
    in.add(1, 0, 10);
    in.target(1, 0);
    // The panel still has clip 1 as its target, but the model no longer holds it: the lookup has
    // to fail without a step being pushed.
    in.model.clips.clear();
    QSignalSpy toggled(&in.widget, &EffectControlsWidget::manualTrackToggled);
    in.widget.manualTrackButton->setChecked(true);
    QCOMPARE(in.stack.count(), 0);
    QCOMPARE(toggled.count(), 1);
    // Listeners are told false, although the button was switched on, so they do not go into manual
    // tracking without a clip.
    QCOMPARE(toggled.first().at(0).toBool(), false);
}

void tst_InspectorCards::trackingActionAndBoxAreOneStepEach()
{
    Inspector in;
    in.add(1, 0, 10);
    in.target(1, 0);
    in.widget.trackingActionCombo->setCurrentIndex(1);
    QCOMPARE(in.stack.count(), 1);
    QCOMPARE(in.clip(1).tracker.action, 1);
    in.widget.showTrackingBoxCheck->setChecked(true);
    QCOMPARE(in.stack.count(), 2);
    QVERIFY(in.clip(1).tracker.showBox);
    in.stack.undo();
    in.stack.undo();
    // Two undos, one for each control, have to give back a tracker equal to a new one. The combo
    // then follows through the refresh.
    QCOMPARE(in.clip(1).tracker, ClipTracker());
    QCOMPARE(in.widget.trackingActionCombo->currentIndex(), 0);
}

QTEST_MAIN(tst_InspectorCards)
#include "tst_InspectorCards.moc"
