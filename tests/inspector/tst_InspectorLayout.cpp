// The inspector's panel: what shows with and without a target, the edit
// button of generated text, its small setters, its texts in the current
// language, and the form and the keyframe lanes scrolling together.

#include "tests/inspector/InspectorTestSupport.h"

#include "model/GeneratedMediaPath.h"
#include "timeline/KeyframeTimelineWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QWheelEvent>

using InspectorTestSupport::Inspector;

namespace {

// Collects the texts for the language test. Labels hidden inside the widget are skipped, but
// buttons are taken whether hidden or not, so the edit button of generated text is included
// without a text clip as target.
QStringList shownTexts(EffectControlsWidget &widget)
{
    QStringList texts;
    for (const QLabel *label : widget.findChildren<QLabel *>())
        if (label->isVisibleTo(&widget))
            texts << label->text();
    // Buttons and group titles show "&&" as one "&".
    for (const QAbstractButton *button : widget.findChildren<QAbstractButton *>())
        texts << QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
    // The group title and the combo box items are neither labels nor buttons, so the two searches
    // above miss them.
    texts << QString(widget.trackingGroup->title()).replace(QStringLiteral("&&"), QStringLiteral("&"))
          << widget.trackingActionCombo->itemText(0)
          << widget.trackingActionCombo->itemText(1);
    return texts;
}

} // namespace

// Each test drives a real inspector and reads the state of its widgets, mostly without going
// through the undo stack. The first tests compare three kinds of target: a clip, none (-1) and an
// id that no clip has. The others cover setters, translation and geometry; where sizes or scroll
// ranges count, pending events are processed first so that the layout is up to date.
class tst_InspectorLayout : public QObject
{
    Q_OBJECT

private slots:
    void withoutTargetOnlyTheHintShows();
    void generatedTextShowsTheEditButton();
    void unknownTargetKeepsTheShownValues();
    void trackingProgressEndsAtHundred();
    void automationIsArmedOnlyForTheTarget();
    void manualTrackModeFollowsOnlyAChange();
    void uniformScaleAndSnapReachTheLanes();
    void textsFollowTheLanguage();
    void formAndLanesScrollTogether();
    void wheelChangesOnlyTheFocusedChoice();
    void yFieldsSitUnderXFields();
};

void tst_InspectorLayout::withoutTargetOnlyTheHintShows()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    c.rotation = 30.0;
    in.target(1, 1.0);
    QVERIFY(in.widget.splitter->isVisible());
    QVERIFY(!in.widget.hintLabel->isVisible());
    // The model now says 60 while the box still shows 30, so a refresh on clearing the target
    // would be noticed below.
    in.clip(1).rotation = 60.0;
    // Created after the first targeting, so it counts only what clearing the target emits.
    QSignalSpy selected(&in.widget, &EffectControlsWidget::maskSelected);
    in.widget.setTargetClip(-1);
    QVERIFY(in.widget.hintLabel->isVisible());
    QVERIFY(!in.widget.splitter->isVisible());
    QVERIFY(!in.widget.editTextButton->isVisible());
    QCOMPARE(selected.count(), 1);
    // An index of -1 tells listeners that no mask is selected any more.
    QCOMPARE(selected.at(0).at(0).toInt(), -1);
    // No refresh: the fields keep what they showed.
    QCOMPARE(in.widget.rotationBox->value(), 30.0);
    QCOMPARE(in.widget.keyframeLanes->targetClip(), -1);
    QCOMPARE(in.widget.hintLabel->text(), QStringLiteral("Select a single clip to edit properties."));
}

void tst_InspectorLayout::generatedTextShowsTheEditButton()
{
    Inspector in;
    // The medium gets both marks of generated text, the path prefix and the isText flag.
    const int textMedia = in.model.addMedia(GeneratedMediaPath::textPrefix + QStringLiteral("e30="), 5.0);
    in.model.mediaById(textMedia)->isText = true;
    in.add(1, 0, 5).mediaId = textMedia;
    // Clip 2 is given no medium, so selecting it has to hide the edit button again.
    in.add(2, 5, 5);
    in.target(1, 0.0);
    QVERIFY(in.widget.editTextButton->isVisible());
    QCOMPARE(in.widget.editTextButton->text(), QStringLiteral("✎ Edit Generated Text"));
    in.widget.setTargetClip(2);
    QVERIFY(!in.widget.editTextButton->isVisible());
    QCOMPARE(in.widget.keyframeLanes->targetClip(), 2);
}

void tst_InspectorLayout::unknownTargetKeepsTheShownValues()
{
    Inspector in;
    const int textMedia = in.model.addMedia(GeneratedMediaPath::textPrefix + QStringLiteral("e30="), 5.0);
    in.model.mediaById(textMedia)->isText = true;
    Clip &c = in.add(1, 0, 5);
    c.mediaId = textMedia;
    c.posY = 12.0;
    in.target(1, 0.0);
    QSignalSpy manual(&in.widget, &EffectControlsWidget::manualTrackToggled);
    // No clip has id 42. Unlike -1 this leaves the form visible with its old values, but the edit
    // button goes, as there is no text clip to edit.
    in.widget.setTargetClip(42);
    QVERIFY(in.widget.splitter->isVisible());
    QVERIFY(!in.widget.editTextButton->isVisible());
    QCOMPARE(in.widget.posYBox->value(), 12.0);
    QCOMPARE(manual.count(), 0);
    // The lookup gives null for an unknown id and does not fall back to the previous clip.
    QVERIFY(in.widget.findTargetClip() == nullptr);
}

void tst_InspectorLayout::trackingProgressEndsAtHundred()
{
    Inspector in;
    // These three lines put the controls into the state of a run in progress: button disabled and
    // showing an instruction, progress bar visible.
    in.widget.startTrackingButton->setEnabled(false);
    in.widget.startTrackingButton->setText(QStringLiteral("Draw a line on the object..."));
    in.widget.trackingProgress->show();
    in.widget.setTrackingProgress(99);
    QVERIFY(in.widget.trackingProgress->isVisible());
    // 99 is still a running value: the bar shows it and the button stays disabled.
    QCOMPARE(in.widget.trackingProgress->value(), 99);
    QVERIFY(!in.widget.startTrackingButton->isEnabled());
    // 100 ends the run: the bar hides and the button gets back both its enabled state and its
    // usual text.
    in.widget.setTrackingProgress(100);
    QVERIFY(!in.widget.trackingProgress->isVisible());
    QVERIFY(in.widget.startTrackingButton->isEnabled());
    QCOMPARE(in.widget.startTrackingButton->text(), QStringLiteral("Start Object Tracking"));

    in.widget.trackingProgress->show();
    // A negative value ends the run as well. The bar had to be shown again first, since 100 had
    // hidden it.
    in.widget.setTrackingProgress(-1);
    QVERIFY(!in.widget.trackingProgress->isVisible());
}

void tst_InspectorLayout::automationIsArmedOnlyForTheTarget()
{
    Inspector in;
    in.add(1, 0, 10).effects = {ClipEffect(), ClipEffect()};
    in.widget.targetClipId = 1;
    EffectCardUi vst;
    // The card carries the identity of the effect at index 1, the same effect the queries below
    // ask for by index.
    vst.effectId = in.clip(1).effects[1].identity.value;
    vst.effectType = ClipEffect::Vst3Plugin;
    vst.automateCheck = new QCheckBox(&in.widget);
    vst.automateCheck->setChecked(true);
    // The first card is left empty, so effect 0 has a card but no automation box.
    in.widget.effectCards = {EffectCardUi(), vst};
    QVERIFY(in.widget.isAutomationArmed(1, 1));
    // Clip 2 is not the target, so its answer is no, whatever the boxes of the shown cards say.
    // The next two queries use indices just outside the two effects.
    QVERIFY(!in.widget.isAutomationArmed(2, 1));
    QVERIFY(!in.widget.isAutomationArmed(1, -1));
    QVERIFY(!in.widget.isAutomationArmed(1, 2));
    QVERIFY(!in.widget.isAutomationArmed(1, 0)); // a card without the box
    vst.automateCheck->setChecked(false);
    QVERIFY(!in.widget.isAutomationArmed(1, 1));
}

void tst_InspectorLayout::manualTrackModeFollowsOnlyAChange()
{
    Inspector in;
    // toggled is emitted only when the checked state changes, so repeating the same mode must
    // leave the count alone.
    QSignalSpy toggled(in.widget.manualTrackButton, &QPushButton::toggled);
    in.widget.setManualTrackMode(true);
    QCOMPARE(toggled.count(), 1);
    in.widget.setManualTrackMode(true);
    QCOMPARE(toggled.count(), 1);
    // The mode belongs to the panel and not to the clip, so switching it adds no undo step.
    QCOMPARE(in.stack.count(), 0);
    in.widget.setManualTrackMode(false);
    QCOMPARE(toggled.count(), 2);
}

void tst_InspectorLayout::uniformScaleAndSnapReachTheLanes()
{
    Inspector in;
    // The lanes start with uniform scale, and the first click on the check box turns it off.
    QVERIFY(in.widget.keyframeLanes->isUniformScale());
    in.widget.constrainCheck->click();
    QVERIFY(!in.widget.keyframeLanes->isUniformScale());
    in.widget.setSnapByDefault(false);
    QVERIFY(!in.widget.keyframeLanes->snapEnabled);
    in.widget.setSnapByDefault(true);
    QVERIFY(in.widget.keyframeLanes->snapEnabled);
}

void tst_InspectorLayout::textsFollowTheLanguage()
{
    Inspector in;
    // Taken before the translation hook is replaced, as the reference for the final comparison.
    const QStringList english = shownTexts(in.widget);
    bool upper = true;
    // Upper case plays the part of another language. The flag is captured by reference, so
    // clearing it later turns the same hook into one that returns its text unchanged.
    in.widget.translateText = [&upper](const QString &text) { return upper ? text.toUpper() : text; };
    in.widget.retranslateUI();
    // The texts are listed with a single &, because shownTexts turns the doubled form back before
    // they are compared.
    for (const char *text : {"Select a single clip to edit properties.", "Constrain Proportions",
                             "Auto-Fill Black Bars", "Clear Auto-Fill", "Object Tracking & Auto-Framing",
                             "Show Tracking Box Overlay", "Action: None", "Action: Center Object",
                             "Start Object Tracking", "Manual Tracking (Pivot Tool)", "Clip Masks",
                             "Applied Effects and Transitions", " Rectangle Mask", " Ellipse Mask",
                             "Load Native Video Plugin (.dll)...", "✎ Edit Generated Text"})
        QVERIFY2(shownTexts(in.widget).contains(QString::fromUtf8(text).toUpper()), text);
    // The form's row labels and the tracking channels follow too.
    for (const char *text : {"Position:", "Scale:", "Rotation:", "Opacity:", "Border Radius:", "Pos", "Rot", "Scale"})
        QVERIFY2(shownTexts(in.widget).contains(QString::fromUtf8(text).toUpper()), text);

    // A tracking run waiting for its line keeps its instruction.
    in.widget.startTrackingButton->setText(QStringLiteral("Draw a line on the object..."));
    upper = false;
    // Only the usual button text is translated; replacing the instruction would leave the user
    // without the hint on what to do next.
    in.widget.retranslateUI();
    QCOMPARE(in.widget.startTrackingButton->text(), QStringLiteral("Draw a line on the object..."));
    // The instruction was kept, so the usual text is put back by hand before the comparison. That
    // comparison also shows that texts are translated from their English source: translating what
    // is on display would stay in upper case.
    in.widget.startTrackingButton->setText(QStringLiteral("Start Object Tracking"));
    // Back in English, every text is the English one again.
    QCOMPARE(shownTexts(in.widget), english);
}

void tst_InspectorLayout::formAndLanesScrollTogether()
{
    Inspector in;
    in.add(1, 0, 10);
    in.target(1, 0.0);
    // Both contents are made 3000 px high in a window of 400, so both sides can scroll far enough.
    in.widget.formContainer->setMinimumHeight(3000);
    in.widget.keyframeLanes->setMinimumHeight(3000);
    in.widget.resize(900, 400);
    QApplication::processEvents();
    // The splitter holds the form's scroll area first and the lanes' second; a cast gives null if
    // either is something else.
    const std::array<QScrollArea *, 2> areas{qobject_cast<QScrollArea *>(in.widget.splitter->widget(0)),
                                           qobject_cast<QScrollArea *>(in.widget.splitter->widget(1))};
    QVERIFY(areas[0] && areas[1]);
    QScrollBar *form = areas[0]->verticalScrollBar();
    QScrollBar *lanes = areas[1]->verticalScrollBar();
    QCOMPARE(areas[0]->widget(), in.widget.formContainer);
    QCOMPARE(areas[1]->widget(), static_cast<QWidget *>(in.widget.keyframeLanes));
    // A scroll bar clamps its value to its range, so the test waits until 300 is reachable on both
    // sides.
    QTRY_VERIFY(form->maximum() > 500 && lanes->maximum() > 500);
    form->setValue(300);
    QCOMPARE(lanes->value(), 300);
    // The second move starts from the lanes, since the link has to work in both directions.
    lanes->setValue(120);
    QCOMPARE(form->value(), 120);
}

// Scrolling the form with the wheel passes over its choices without changing
// them; a choice the user clicked (so focused) takes the wheel.
void tst_InspectorLayout::wheelChangesOnlyTheFocusedChoice()
{
    Inspector in;
    Clip &c = in.add(1, 0, 10);
    // The mask and the warp effect each bring a card with a choice of its own, so more than the
    // tracking action is tested.
    c.masks.push_back(ClipMask());
    ClipEffect warp;
    warp.type = ClipEffect::Warp;
    c.effects.push_back(warp);
    in.target(1, 0.0);
    QApplication::processEvents();

    auto wheelOver = [](QComboBox *combo) {
        const QPointF at(combo->width() / 2.0, combo->height() / 2.0);
        // The angle of -120 is one wheel notch towards the user, which moves an ordinary combo box
        // to its next item. The event is sent directly to the box and handled before the call
        // returns.
        QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo, &wheel);
    };
    QList<QComboBox *> combos;
    for (QComboBox *combo : in.widget.findChildren<QComboBox *>())
        if (combo->isVisibleTo(&in.widget))
            combos << combo;
    QVERIFY(combos.contains(in.widget.trackingActionCombo));
    QVERIFY(combos.size() >= 3); // tracking action, mask shape, warp style
    for (QComboBox *combo : combos) {
        const int before = combo->currentIndex();
        // Focus is the condition under test, so each box must be without it before the wheel
        // turns.
        QVERIFY(!combo->hasFocus());
        wheelOver(combo);
        QVERIFY2(combo->currentIndex() == before, qPrintable(combo->itemText(0)));
    }
    QCOMPARE(in.widget.trackingActionCombo->currentIndex(), 0); // still "None"

    // Setting focus stands in for the user's click. The same notch that had no effect before now
    // moves the choice from 0 to 1.
    in.widget.trackingActionCombo->setFocus();
    QVERIFY(in.widget.trackingActionCombo->hasFocus());
    wheelOver(in.widget.trackingActionCombo);
    QCOMPARE(in.widget.trackingActionCombo->currentIndex(), 1);
}

// Position and Scale show X with its key button and Y on the row below: the
// Y box starts where the X box above it starts, and is as wide.
void tst_InspectorLayout::yFieldsSitUnderXFields()
{
    Inspector in;
    in.add(1, 0, 10);
    in.target(1, 0.0);
    QApplication::processEvents();
    // Positions are mapped into the inspector's coordinates, so boxes can be compared even if
    // their direct parents differ.
    const auto placed = [&in](QWidget *box) { return QRect(box->mapTo(&in.widget, QPoint()), box->size()); };
    for (const auto &[x, y] : {std::pair{in.widget.posXBox, in.widget.posYBox},
                               std::pair{in.widget.scaleXBox, in.widget.scaleYBox}}) {
        QVERIFY(x->isVisible() && y->isVisible());
        QCOMPARE(placed(y).left(), placed(x).left());
        QCOMPARE(placed(y).width(), placed(x).width());
        // QRect::bottom() is the last row inside the box, so rows that touch also pass: an X box
        // at top 10 with height 24 ends at 33, and Y may start at 34.
        QVERIFY(placed(y).top() > placed(x).bottom());
    }
}

QTEST_MAIN(tst_InspectorLayout)
#include "tst_InspectorLayout.moc"
