// The clip inspector inside the real main window: its place in the "Effect
// Controls" dock, its target on every selection change and project change
// and after every edit, undo and redo, a typed value or a drag in its fields
// taking, its refresh after each step of the undo stack, the playhead
// reaching its fields, its texts on a language switch, an edit in its
// keyframe lanes becoming one step of the window's stack, its colour
// questions going through the window's dialogs, and its form fitting the
// dock of the window's default size with every lane level with its row.

#include "app/shell/Localization.h"
#include "app/MainWindow.h"
#include "app/dialogs/TextEditorDialog.h"
#include "inspector/EffectControlsWidget.h"
#include "inspector/ScrubbingSpinBox.h"
#include "model/ClipSetCommands.h"
#include "model/ClipStateCommands.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/ModalCloser.h"
#include "tests/support/ModelBuilders.h"
#include "timeline/KeyframeTimelineWidget.h"
#include "timeline/TimelineWidget.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QUndoStack>

#include <algorithm>
#include <climits>
#include <cmath>

using ModelBuilders::clip;

namespace {

// Video clip 1 over [0, 10) with Position X keyed 0 -> 100, audio clip 2
// over [0, 10), video clip 3 over [10, 20); nothing selected. Or an empty
// timeline.
struct Window
{
    // Declared before the window, so it is constructed first and destroyed last and the window
    // exists only inside the isolated settings.
    WindowTestSupport::IsolatedSettings settings;
    MainWindow window;
    EffectControlsWidget *inspector = nullptr;

    // Leaves the undo stack empty and nothing selected, so a test can compare the stack's count
    // with the number of its own steps.
    explicit Window(bool withClips = true)
    {
        window.show();
        // Fields take keyboard focus only in an active window, and the tests that type wait for
        // that focus.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The dock may share its place with others as a tab; it has to be in front for the
        // visibility checks to hold and for clicks to land.
        window.effectControlsDock->raise();
        inspector = window.effectControls;
        if (!withClips)
            return;
        window.model.addMedia(QStringLiteral("/media/clip.mp4"), 100.0);
        Clip first = clip(1, 0, 10);
        first.posX.animated = true;
        // The curve rises by 10 per second, so the field's value at a given time is easy to tell:
        // 25 at 2.5 s, 70 at 7 s.
        first.posX.keyframes = {{0, 0}, {10, 100}};
        // The clips go in through a command, so the window reacts as to a real edit; the stack is
        // then cleared so that this step is neither counted nor undone by a test.
        window.undoStack->push(new AddClipsCommand(&window.model, {first, clip(2, 0, 10, 0, 1), clip(3, 10, 10)}));
        window.undoStack->clear();
    }

    // Replaces the selection. The flags are set directly in the model, so the window's handler is
    // called by hand to pass the change on to the inspector.
    void select(const QList<int> &ids)
    {
        for (Clip &c : window.model.clips)
            c.selected = ids.contains(c.id);
        window.onTimelineSelectionChanged();
    }
    // The name must be a key of the window's action table, as the entry found is used without a
    // check.
    void trigger(const QString &action) { window.actions.value(action)->trigger(); }
    // Finds an entry by the name shown in the menu, which for a language file is its
    // "language_name". Gives null when no entry carries that name.
    QAction *languageEntry(const QString &name) const
    {
        for (QAction *entry : window.languageMenu->actions())
            if (entry->text() == name)
                return entry;
        return nullptr;
    }
};

// Delivers one event synchronously, with the button state spelled out, so a test can look at the
// model between press, move and release. A move passes NoButton as the button and the held one in
// the buttons.
void sendMouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Stands as "language_name" in the zz.json that initTestCase() writes, and is the text by which
// the menu entry is found.
const QString testLanguage = QStringLiteral("Inspector Test Language");

// Index 0 is the form and index 1 the keyframe lanes. The result is null if that pane is no scroll
// area.
QScrollArea *splitterArea(EffectControlsWidget *inspector, int index)
{
    return qobject_cast<QScrollArea *>(inspector->splitter->widget(index));
}

// The steps that change the form's rows: cards added through the panel, a
// language whose texts are longer, cards removed with their own buttons.
enum class FormSteps { None, AddCards, LongTexts, AddAndRemoveCards };

// Leaves clip 1 with one rectangle mask, a chroma key and a blur, in that order of cards. Clip 1
// must already be the inspector's target, because the mask and the chroma key are added through
// the panel.
void addCards(Window &w)
{
    EffectControlsWidget *in = w.inspector;
    // The mask button is found by its English source text, leading space included, so the search
    // works whatever language the button shows. The count below fails if no button matched.
    for (const auto &[widget, english] : in->sectionTexts) {
        if (QByteArray(english) == " Rectangle Mask")
            QTest::mouseClick(static_cast<QPushButton *>(widget), Qt::LeftButton);
    }
    QCOMPARE(w.window.model.clipById(1)->masks.size(), 1);
    in->onAddChromaKey();
    // Copied only now, with the mask and the chroma key already in; a copy taken earlier would
    // make the command remove them again.
    Clip blurred = *w.window.model.clipById(1);
    ClipEffect blur;
    blur.type = ClipEffect::Blur;
    blurred.effects.append(blur);
    w.window.undoStack->push(new ChangeClipStateCommand(&w.window.model, 1, *w.window.model.clipById(1), blurred));
    QCOMPARE(in->effectCards.size(), std::size_t(2));
}

// Selects clip 1 first, as the panel's buttons act on the target. The language is switched after
// the cards are made, so existing cards have to take the longer texts.
void runSteps(Window &w, FormSteps steps)
{
    w.select({1});
    switch (steps) {
    case FormSteps::None:
        break;
    case FormSteps::LongTexts:
        addCards(w);
        w.languageEntry(testLanguage)->trigger();
        QCOMPARE(w.inspector->clearAutoFillButton->text(), QStringLiteral("Automatische Füllung entfernen"));
        break;
    case FormSteps::AddCards:
        addCards(w);
        break;
    case FormSteps::AddAndRemoveCards:
        addCards(w);
        // With a second mask present, removing the first card of each kind leaves the ellipse mask
        // and the blur, so the rows that remain have moved up from where they were first laid out.
        w.inspector->onAddEllipseMask();
        QCOMPARE(w.inspector->maskCards.size(), std::size_t(2));
        QTest::mouseClick(w.inspector->maskCards[0].removeButton, Qt::LeftButton);
        // The card is looked up only after the mask's removal, since an edit may rebuild the cards
        // and leave an earlier pointer stale.
        QTest::mouseClick(w.inspector->effectCards[0].removeButton, Qt::LeftButton);
        QCOMPARE(w.window.model.clipById(1)->masks.size(), 1);
        QCOMPARE(w.window.model.clipById(1)->effects.size(), 1);
        break;
    }
}

// The inspector's texts as the user reads them: labels, buttons and boxes,
// group titles and list items, shown or not.
QStringList inspectorTexts(EffectControlsWidget *inspector)
{
    // Cards replaced by a rebuild may still be waiting for their deferred deletion; without this
    // their old texts would be found among the children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList texts;
    auto add = [&texts](const QString &text) {
        // A doubled ampersand is how a button or label writes a literal one, so it is folded back
        // to match the text as it appears on screen. Empty texts are skipped.
        if (!text.isEmpty())
            texts << QString(text).replace(QStringLiteral("&&"), QStringLiteral("&"));
    };
    // The search goes through nested children and does not ask for visibility, so texts of hidden
    // parts such as the hint are read too.
    for (QWidget *widget : inspector->findChildren<QWidget *>()) {
        if (auto *label = qobject_cast<QLabel *>(widget))
            add(label->text());
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            add(button->text());
        else if (auto *group = qobject_cast<QGroupBox *>(widget))
            add(group->title());
        else if (auto *box = qobject_cast<QComboBox *>(widget))
            for (int i = 0; i < box->count(); ++i)
                add(box->itemText(i));
    }
    return texts;
}

// Marks and axis letters that are no words of any language.
bool isSymbol(const QString &text)
{
    // Texts that stay the same in a translation would otherwise be reported as still being in
    // English.
    static const QSet<QString> symbols{QStringLiteral("X"), QStringLiteral("X:"), QStringLiteral("Y:"),
                                       QStringLiteral("⏱")};
    return symbols.contains(text);
}

// Clip 1 selected with a card of every kind the inspector makes without a
// file: a mask, the built-in effects and both built-in transitions.
void showEveryCard(Window &w)
{
    w.select({1});
    // The additions are collected in one copy and pushed as one command, so the inspector goes
    // from the plain clip to the full set of cards in a single step.
    Clip decorated = *w.window.model.clipById(1);
    for (ClipEffect::Type type :
         {ClipEffect::ChromaKey, ClipEffect::Blur, ClipEffect::Pixelate, ClipEffect::CornerPin, ClipEffect::Warp}) {
        ClipEffect effect;
        effect.type = type;
        decorated.effects.append(effect);
    }
    decorated.masks.append(ClipMask());
    decorated.inTransition.type = 1;
    decorated.outTransition.type = 2;
    w.window.undoStack->push(new ChangeClipStateCommand(&w.window.model, 1, *w.window.model.clipById(1), decorated));
    QCOMPARE(w.inspector->effectCards.size(), std::size_t(5));
    QCOMPARE(w.inspector->maskCards.size(), std::size_t(1));
}

// The "language_name" of the yy.json that textsFollowTheLanguage() builds, and so the text of its
// menu entry.
const QString everyTextLanguage = QStringLiteral("Every Inspector Text");

// Shared by the width test and the lane test, so both go through the same states of the form.
void addFormStepRows()
{
    QTest::addColumn<FormSteps>("steps");
    QTest::newRow("transform rows") << FormSteps::None;
    QTest::newRow("mask and effect cards added") << FormSteps::AddCards;
    QTest::newRow("longer texts") << FormSteps::LongTexts;
    QTest::newRow("cards removed") << FormSteps::AddAndRemoveCards;
}

// Every field of the form that shows a keyframed value, with the lanes
// whose keys it shows (the chroma key's colour swatch shows three).
std::vector<std::pair<QWidget *, int>> keyedRows(EffectControlsWidget *in)
{
    // Lanes 0 to 6 are the transform's. Lanes 7 to 10 have no entry here, and the masks start at
    // 11.
    std::vector<std::pair<QWidget *, int>> rows{{in->posXBox, 0},     {in->posYBox, 1},    {in->scaleXBox, 2},
                                                {in->scaleYBox, 3},   {in->rotationBox, 4}, {in->opacityBox, 5},
                                                {in->radiusBox, 6}};
    // Each mask and each effect takes six lanes, masks first. After addCards() the mask has 11 to
    // 16, the chroma key 17 to 22 (its swatch 17 to 19, its value boxes 20 to 22) and the blur's
    // one value is on 23.
    int lane = 11;
    for (const MaskCardUi &card : in->maskCards) {
        // The order of the boxes is the order of the lanes, as each box simply takes the next
        // number.
        for (QWidget *box : std::initializer_list<QWidget *>{card.centerXBox, card.centerYBox, card.sizeXBox,
                                                             card.sizeYBox, card.rotationBox, card.featherBox})
            rows.push_back({box, lane++});
    }
    for (const EffectCardUi &card : in->effectCards) {
        if (card.effectType == ClipEffect::ChromaKey) {
            for (int k = 0; k < 3; ++k)
                rows.push_back({card.colorButton, lane + k});
            for (int k = 0; k < 3; ++k)
                rows.push_back({card.valueBoxes[std::size_t(k)], lane + 3 + k});
        } else if (card.effectType == ClipEffect::Blur) {
            rows.push_back({card.valueBoxes[0], lane});
        }
        // Advances by six for every effect, however few fields its card has; otherwise the cards
        // after a blur would be matched with the wrong lanes.
        lane += 6;
    }
    return rows;
}

// The centre lines of the key diamonds painted down one column of the lanes.
QList<int> diamondCentres(KeyframeTimelineWidget *lanes, int x)
{
    // Works on a picture of the widget, so it measures where keys are really painted and not where
    // the lane arithmetic says they should be.
    const QImage picture = lanes->grab().toImage();
    QList<int> centres;
    int runStart = -1;
    // Runs one row past the bottom, with a pixel that counts as no key, so that a diamond touching
    // the lower edge is closed as well.
    for (int y = 0; y <= picture.height(); ++y) {
        const QRgb pixel = y < picture.height() ? picture.pixel(x, y) : 0;
        // A key is told from the background by its colour alone: strong blue with little red. A
        // change of the lanes' palette has to be followed here.
        const bool key = qBlue(pixel) > 150 && qRed(pixel) < 120;
        if (key && runStart < 0)
            runStart = y;
        if (!key && runStart >= 0) {
            // The middle of the run. Rows 44 to 52 end at y = 53 and give (44 + 53 - 1) / 2 = 48.
            centres << (runStart + y - 1) / 2;
            runStart = -1;
        }
    }
    return centres;
}

// The clips a test's steps made: those the fixture did not start with.
std::vector<int> madeClips(const TimelineModel &model)
{
    // Relies on the fixture using ids 1 to 3, so any higher id was given out during the test.
    std::vector<int> made;
    for (const Clip &c : model.clips) {
        if (c.id > 3)
            made.push_back(c.id);
    }
    return made;
}

// The fields a test types into or drags: two of the transform and the value
// of a blur and of a pixelate card (clip 3 carries both effects).
enum class Field { PositionX, ScaleX, Opacity, BorderRadius, BlurRadius, PixelSize };

// The effect fields rely on the order set by targetClipWithEffects(), blur first and pixelate
// second. An edit may rebuild the cards, so the box is to be fetched again after one and not kept.
ScrubbingSpinBox *fieldBox(EffectControlsWidget *in, Field field)
{
    switch (field) {
    case Field::PositionX:
        return in->posXBox;
    case Field::ScaleX:
        return in->scaleXBox;
    case Field::Opacity:
        return in->opacityBox;
    case Field::BorderRadius:
        return in->radiusBox;
    case Field::BlurRadius:
        return in->effectCards.at(0).valueBoxes[0];
    case Field::PixelSize:
        return in->effectCards.at(1).valueBoxes[0];
    }
    return nullptr;
}

// Reads the stored base value in the model's own unit, which is not always the field's: an opacity
// shown as 40 percent is 0.4 here. Keyframes are not considered.
double storedValue(const Clip &clip, Field field)
{
    switch (field) {
    case Field::PositionX:
        return clip.posX.value;
    case Field::ScaleX:
        return clip.scaleX.value;
    case Field::Opacity:
        return clip.opacity.value;
    case Field::BorderRadius:
        return clip.borderRadius.value;
    case Field::BlurRadius:
        return clip.effects.at(0).params[ClipEffect::BlurRadius].value;
    case Field::PixelSize:
        return clip.effects.at(1).params[ClipEffect::PixelSize].value;
    }
    return 0.0;
}

// Clip 3, selected, with a blur and a pixelate effect at their defaults.
void targetClipWithEffects(Window &w)
{
    // The effects are added and the stack cleared before the selection, so the cards are made from
    // the finished clip and a test's first edit is step one.
    Clip withEffects = *w.window.model.clipById(3);
    for (const ClipEffect::Type type : {ClipEffect::Blur, ClipEffect::Pixelate}) {
        ClipEffect effect;
        effect.type = type;
        withEffects.effects.append(effect);
    }
    w.window.undoStack->push(new ChangeClipStateCommand(&w.window.model, 3, *w.window.model.clipById(3), withEffects));
    w.window.undoStack->clear();
    w.select({3});
    QCOMPARE(w.inspector->effectCards.size(), std::size_t(2));
}

// How a typed value is committed: a key, or the focus going to another field.
enum class Commit { Return, Enter, ClickElsewhere };

// Types into a field as a user does: a click on its face, the keys, then the
// commit.
void typeInto(ScrubbingSpinBox *box, const QString &text, Commit commit, ScrubbingSpinBox *elsewhere)
{
    // Press and release at the same spot, so the field takes it as a click that starts typing and
    // not as the beginning of a drag.
    QTest::mouseClick(box->editor(), Qt::LeftButton, Qt::NoModifier, box->editor()->rect().center());
    // Focus may arrive only once events have run, and keys sent before that would not reach an
    // editing field.
    QTRY_VERIFY(box->hasFocus());
    QTest::keyClicks(box, text);
    switch (commit) {
    case Commit::Return:
        QTest::keyClick(box, Qt::Key_Return);
        break;
    case Commit::Enter:
        QTest::keyClick(box, Qt::Key_Enter);
        break;
    case Commit::ClickElsewhere:
        // No key commits the value here; it has to be taken because the focus leaves. This is the
        // one case that uses the other field, so callers with a key commit may pass null.
        QTest::mouseClick(elsewhere->editor(), Qt::LeftButton, Qt::NoModifier, elsewhere->editor()->rect().center());
        QTRY_VERIFY(elsewhere->hasFocus());
        break;
    }
}

} // namespace

// The enums travel through the test data as QVariant values, which needs them declared as meta
// types. The macro specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(FormSteps)
Q_DECLARE_METATYPE(Field)
Q_DECLARE_METATYPE(Commit)

class tst_InspectorInWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void sitsInTheEffectControlsDock();
    void targetIsTheFirstSelectedVideoClipElseAudio_data();
    void targetIsTheFirstSelectedVideoClipElseAudio();
    void clickOnTheTimelineTargetsTheClip();
    void newProjectLeavesNoTarget();
    void targetFollowsTheSelectionAfterEveryEdit_data();
    void targetFollowsTheSelectionAfterEveryEdit();
    void undoingEveryStepLeavesNoCard();
    void typedValueTakes_data();
    void typedValueTakes();
    void dragMovesByTheFieldsStep_data();
    void dragMovesByTheFieldsStep();
    void undoStepsRefreshThePanel();
    void seeksReachTheFields();
    void languageSwitchRelabelsThePanel();
    void laneEditIsOneStepOfTheWindow();
    void deleteWithTheLanesFocusedRemovesTheKey();
    void inspectorEditsRepaintThePreview();
    void formFitsTheDock_data();
    void formFitsTheDock();
    void lanesAreLevelWithTheirRows_data();
    void lanesAreLevelWithTheirRows();
    void pickedColourIsOneStep_data();
    void pickedColourIsOneStep();
    void textsFollowTheLanguage_data();
    void textsFollowTheLanguage();
};

// The language files have to be on disk before the first window is made, as the tests look for the
// test language in its menu.
void tst_InspectorInWindow::initTestCase()
{
    writeDefaultLocaleFiles();
    // The capitals are easy to tell from the English they replace. The long German texts are there
    // for their width: they make the form as wide as a real translation might.
    QJsonObject table{{QStringLiteral("language_name"), testLanguage},
                      {QStringLiteral("Select a single clip to edit properties."), QStringLiteral("PICK A CLIP")},
                      {QStringLiteral("Clip Masks"), QStringLiteral("MASKS")},
                      {QStringLiteral("Auto-Fill Black Bars"), QStringLiteral("FILL")},
                      {QStringLiteral("Constrain Proportions"), QStringLiteral("Seitenverhältnis beibehalten")},
                      {QStringLiteral("Clear Auto-Fill"), QStringLiteral("Automatische Füllung entfernen")},
                      {QStringLiteral("Manual Tracking (Pivot Tool)"),
                       QStringLiteral("Manuelle Objektverfolgung (Drehpunkt-Werkzeug)")},
                      {QStringLiteral("Load Native Video Plugin (.dll)..."),
                       QStringLiteral("Natives Video-Plugin laden (.dll)...")}};
    // Goes into the same folder as the default files, so the language is offered like any other.
    QFile file(localeFolder() + QStringLiteral("/zz.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(table).toJson());
}

void tst_InspectorInWindow::cleanupTestCase()
{
    // Both test languages are removed so that later runs do not offer them. Removing yy.json does
    // nothing if the test that writes it was not run.
    QFile::remove(localeFolder() + QStringLiteral("/zz.json"));
    QFile::remove(localeFolder() + QStringLiteral("/yy.json"));
    loadLanguage(currentTranslations(), QStringLiteral("en"));
}

// The loaded translations are shared by the windows of the process, so a language chosen in one
// test would otherwise still apply to the next one's window.
void tst_InspectorInWindow::cleanup()
{
    loadLanguage(currentTranslations(), QStringLiteral("en"));
}

// The inspector must work on the window's own model and undo stack, not on copies, or its edits
// would be missing from the window's undo. A target of -1 stands for none, and then the hint
// shows.
void tst_InspectorInWindow::sitsInTheEffectControlsDock()
{
    Window w;
    QCOMPARE(w.window.effectControlsDock->widget(), static_cast<QWidget *>(w.inspector));
    QCOMPARE(w.inspector->model, &w.window.model);
    QCOMPARE(w.inspector->undoStack, w.window.undoStack);
    QCOMPARE(w.inspector->targetClipId, -1);
    QVERIFY(w.inspector->hintLabel->isVisible());
}

void tst_InspectorInWindow::targetIsTheFirstSelectedVideoClipElseAudio_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("target");
    // The order of ids in the list has no effect: it only decides which flags are set. The target
    // depends on the track type and on the order of the clips in the model.
    QTest::newRow("video and audio") << QList<int>{2, 1} << 1;
    QTest::newRow("audio only") << QList<int>{2} << 2;
    QTest::newRow("two video clips: first in the list") << QList<int>{3, 1} << 1;
    QTest::newRow("nothing") << QList<int>{} << -1;
}

void tst_InspectorInWindow::targetIsTheFirstSelectedVideoClipElseAudio()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, target);
    Window w;
    for (Clip &c : w.window.model.clips)
        c.selected = selected.contains(c.id);
    w.window.onTimelineSelectionChanged();
    QCOMPARE(w.inspector->targetClipId, target);
    // The lanes keep a target of their own, which has to move together with the form's.
    QCOMPARE(w.inspector->keyframeLanes->targetClip(), target);
    QCOMPARE(w.inspector->hintLabel->isVisible(), target == -1);
}

void tst_InspectorInWindow::clickOnTheTimelineTargetsTheClip()
{
    Window w;
    TimelineWidget *timeline = w.window.timelineWidget;
    const TimelineGeometry g = timeline->geometry();
    // 15 s is the middle of clip 3, which covers 10 to 20 s on the first video row; 30 pixels
    // below the row's top lands on the clip's body.
    QTest::mouseClick(timeline, Qt::LeftButton, Qt::NoModifier, QPoint(g.timeToX(15), g.rowTop(0, 0) + 30));
    QCOMPARE(w.inspector->targetClipId, 3);
    QVERIFY(w.inspector->splitter->isVisible());
}

void tst_InspectorInWindow::newProjectLeavesNoTarget()
{
    Window w;
    w.select({1});
    QCOMPARE(w.inspector->targetClipId, 1);
    DialogScript dialogs;
    // Queued in advance, so that a question about unsaved changes raised while the new project is
    // made finds its answer.
    dialogs.answerButton(QMessageBox::Discard);
    w.window.onNewProject();
    QCOMPARE(w.inspector->targetClipId, -1);
    QVERIFY(w.inspector->hintLabel->isVisible());
}

void tst_InspectorInWindow::targetFollowsTheSelectionAfterEveryEdit_data()
{
    // Real clip ids start at 1, which leaves 0 free to mean the clip made by the steps; the test
    // looks up its id once it exists.
    QTest::addColumn<QList<int>>("selected"); // before the steps
    QTest::addColumn<QStringList>("steps");   // the window's actions, in order
    QTest::addColumn<int>("target");          // -1 none, 0 the clip the steps made
    QTest::addColumn<bool>("text");           // the target is a text clip
    const QList<int> first{1};
    QTest::newRow("Add Text") << first << QStringList{"Add Text"} << 0 << true;
    // Undoing the addition leaves no target: the selection does not go back to clip 1, which was
    // selected before it.
    QTest::newRow("Add Text undone") << first << QStringList{"Add Text", "Undo"} << -1 << false;
    QTest::newRow("Add Text redone") << first << QStringList{"Add Text", "Undo", "Redo"} << 0 << true;
    QTest::newRow("paste") << first << QStringList{"Copy", "Paste"} << 0 << false;
    QTest::newRow("paste undone") << first << QStringList{"Copy", "Paste", "Undo"} << -1 << false;
    QTest::newRow("delete") << first << QStringList{"Delete"} << -1 << false;
    QTest::newRow("delete undone") << first << QStringList{"Delete", "Undo"} << 1 << false;
    // The left part keeps id 1 and the right part is the new clip, so the target has to move to
    // the right part although clip 1 still exists.
    QTest::newRow("split: the right part") << first << QStringList{"Split Clip"} << 0 << false;
    QTest::newRow("split undone") << first << QStringList{"Split Clip", "Undo"} << 1 << false;
    // Starts from the audio clip, so the target has to change once video clips are selected with
    // it.
    QTest::newRow("select all: the first video clip") << QList<int>{2} << QStringList{"Select All"} << 1 << false;
    QTest::newRow("deselect all") << first << QStringList{"Deselect All"} << -1 << false;
}

void tst_InspectorInWindow::targetFollowsTheSelectionAfterEveryEdit()
{
    QFETCH(QList<int>, selected);
    QFETCH(QStringList, steps);
    QFETCH(int, target);
    QFETCH(bool, text);
    Window w;
    // Five seconds is inside clip 1, so the split has a place to cut. The seek comes before the
    // selection, so the steps alone decide the final target.
    w.window.onSeek(5.0, false);
    w.select(selected);
    QCOMPARE(w.inspector->targetClipId, selected.first());
    DialogScript dialogs;
    for (const QString &step : steps) {
        // The answer is queued right before the step that opens the editor, as the dialog runs
        // inside the trigger.
        if (step == QLatin1String("Add Text"))
            dialogs.respond(DialogScript::accepting<TextEditorDialog>(
                [](TextEditorDialog &dialog) { dialog.textEdit->setPlainText(QStringLiteral("Title")); }));
        w.trigger(step);
    }
    // Exactly one new clip is required, so a step that made several, or none, fails here and not
    // in a confusing comparison of targets.
    if (target == 0) {
        const std::vector<int> made = madeClips(w.window.model);
        QCOMPARE(made.size(), std::size_t(1));
        target = made.front();
    }
    QCOMPARE(w.inspector->targetClipId, target);
    QCOMPARE(w.inspector->keyframeLanes->targetClip(), target);
    QCOMPARE(w.inspector->hintLabel->isVisible(), target == -1);
    QCOMPARE(w.inspector->splitter->isVisible(), target != -1);
    QCOMPARE(w.inspector->editTextButton->isVisible(), text);
    // With no target the fields are hidden, so there is nothing to type into.
    if (target == -1)
        return;

    // A value typed into the panel reaches the clip it shows; a clip that
    // is not selected keeps its own.
    typeInto(w.inspector->rotationBox, QStringLiteral("45"), Commit::Return, nullptr);
    QCOMPARE(w.window.model.clipById(target)->rotation.value, 45.0);
    for (const Clip &c : w.window.model.clips) {
        if (!c.selected)
            QCOMPARE(c.rotation.value, 0.0);
    }
}

// Goes all the way back to an empty timeline and forward again. The panel must drop a clip that no
// longer exists, then find it again under the same id with the typed rotation.
void tst_InspectorInWindow::undoingEveryStepLeavesNoCard()
{
    Window w(false);
    DialogScript dialogs;
    dialogs.respond(DialogScript::accepting<TextEditorDialog>(
        [](TextEditorDialog &dialog) { dialog.textEdit->setPlainText(QStringLiteral("Title")); }));
    w.trigger(QStringLiteral("Add Text"));
    QCOMPARE(w.window.model.clips.size(), std::size_t(1));
    const int textClip = w.window.model.clips.front().id;
    QCOMPARE(w.inspector->targetClipId, textClip);
    QVERIFY(w.inspector->editTextButton->isVisible());
    typeInto(w.inspector->rotationBox, QStringLiteral("45"), Commit::Return, nullptr);
    QCOMPARE(w.window.model.clips.front().rotation.value, 45.0);

    // Bounded by the stack itself, so the test does not depend on how many steps adding and
    // turning the text takes.
    while (w.window.undoStack->canUndo())
        w.trigger(QStringLiteral("Undo"));
    QVERIFY(w.window.model.clips.empty());
    QCOMPARE(w.inspector->targetClipId, -1);
    QVERIFY(w.inspector->hintLabel->isVisible());
    QVERIFY(!w.inspector->splitter->isVisible());
    QVERIFY(!w.inspector->editTextButton->isVisible());

    while (w.window.undoStack->canRedo())
        w.trigger(QStringLiteral("Redo"));
    QCOMPARE(w.inspector->targetClipId, textClip);
    QVERIFY(w.inspector->editTextButton->isVisible());
    QCOMPARE(w.inspector->rotationBox->value(), 45.0);
}

void tst_InspectorInWindow::typedValueTakes_data()
{
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Commit>("commit");
    QTest::addColumn<double>("stored");
    QTest::newRow("position, Return") << Field::PositionX << "120" << Commit::Return << 120.0;
    QTest::newRow("position, left for another field") << Field::PositionX << "-35.5" << Commit::ClickElsewhere << -35.5;
    // The field keeps two decimals, and the rounded number is what gets stored: 10.257 becomes
    // 10.26.
    QTest::newRow("position, more decimals than shown") << Field::PositionX << "10.257" << Commit::Return << 10.26;
    // The field shows percent and the model stores a fraction, so 40 has to arrive as 0.4.
    QTest::newRow("opacity in percent, Enter") << Field::Opacity << "40" << Commit::Enter << 0.4;
    QTest::newRow("blur radius, Return") << Field::BlurRadius << "0.5" << Commit::Return << 0.5;
    QTest::newRow("blur radius, left for another field") << Field::BlurRadius << ".25" << Commit::ClickElsewhere
                                                         << 0.25;
    // A number outside the range is not refused but brought to the nearest end: 5 becomes 1 for
    // the blur radius, and 0.5 becomes 1 for the pixel size.
    QTest::newRow("blur radius above its range: the top") << Field::BlurRadius << "5" << Commit::Return << 1.0;
    QTest::newRow("pixel size below its range: the bottom") << Field::PixelSize << "0.5" << Commit::Return << 1.0;
}

void tst_InspectorInWindow::typedValueTakes()
{
    QFETCH(Field, field);
    QFETCH(QString, typed);
    QFETCH(Commit, commit);
    QFETCH(double, stored);
    Window w;
    targetClipWithEffects(w);
    ScrubbingSpinBox *box = fieldBox(w.inspector, field);
    // Another field to leave for: the other card's, or the rotation's.
    ScrubbingSpinBox *elsewhere = field == Field::BlurRadius ? fieldBox(w.inspector, Field::PixelSize)
                                                             : w.inspector->rotationBox;
    const double before = storedValue(*w.window.model.clipById(3), field);
    typeInto(box, typed, commit, elsewhere);
    QCOMPARE(storedValue(*w.window.model.clipById(3), field), stored);
    // Typing several digits and committing them must make one step, not one for each key.
    QCOMPARE(w.window.undoStack->count(), 1);
    // The panel shows what was stored, the cards rebuilt or not.
    QCOMPARE(fieldBox(w.inspector, field)->value(), field == Field::Opacity ? stored * 100 : stored);
    w.trigger(QStringLiteral("Undo"));
    QCOMPARE(storedValue(*w.window.model.clipById(3), field), before);
}

void tst_InspectorInWindow::dragMovesByTheFieldsStep_data()
{
    QTest::addColumn<Field>("field");
    QTest::addColumn<double>("stored"); // after 30 pixels to the right
    // Values in pixels move a pixel per pixel; others a hundredth of their
    // range, or of the 0..1 a scale is mostly used in.
    QTest::newRow("position") << Field::PositionX << 30.0;
    QTest::newRow("border radius") << Field::BorderRadius << 30.0;
    // A hundredth per pixel from the starting scale of 1: 1 + 30 * 0.01 = 1.3. The blur radius
    // starts at 0 and ends at 0.3 in the same way.
    QTest::newRow("scale") << Field::ScaleX << 1.3;
    QTest::newRow("opacity") << Field::Opacity << 1.0; // already at its top
    QTest::newRow("blur radius") << Field::BlurRadius << 0.3;
}

void tst_InspectorInWindow::dragMovesByTheFieldsStep()
{
    QFETCH(Field, field);
    QFETCH(double, stored);
    Window w;
    targetClipWithEffects(w);
    ScrubbingSpinBox *box = fieldBox(w.inspector, field);
    QLineEdit *face = box->editor();
    const QPoint from = face->rect().center();
    // The events are sent to the line edit inside the box, since that is the part under the user's
    // pointer.
    sendMouse(face, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Ten moves of 3 pixels add up to 30. Small moves show that the distance is summed correctly
    // and does not depend on one large jump.
    for (int dx = 3; dx <= 30; dx += 3)
        sendMouse(face, QEvent::MouseMove, from + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
    sendMouse(face, QEvent::MouseButtonRelease, from + QPoint(30, 0), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(storedValue(*w.window.model.clipById(3), field), stored);
    // The whole drag is one step, however many moves it had. Opacity already stands at its top, so
    // nothing changes and no step may be recorded.
    QCOMPARE(w.window.undoStack->count(), field == Field::Opacity ? 0 : 1);
}

void tst_InspectorInWindow::undoStepsRefreshThePanel()
{
    Window w;
    w.select({3});
    Clip turned = *w.window.model.clipById(3);
    turned.rotation = 30.0;
    // Pushed past the panel, straight onto the stack, so the field can show 30 only if the
    // inspector refreshes after a step it did not make itself.
    w.window.undoStack->push(new ChangeClipStateCommand(&w.window.model, 3, *w.window.model.clipById(3), turned));
    QCOMPARE(w.inspector->rotationBox->value(), 30.0);
    w.window.onUndo();
    QCOMPARE(w.inspector->rotationBox->value(), 0.0);
    w.window.onRedo();
    QCOMPARE(w.inspector->rotationBox->value(), 30.0);
}

void tst_InspectorInWindow::seeksReachTheFields()
{
    Window w;
    w.select({1});
    w.window.onSeek(2.5, false);
    // Clip 1 starts at 0 s and its position rises by 10 per second, so 2.5 s reads 25 and 7 s
    // reads 70. The two seeks use different values of the flag, and the fields must follow both.
    QCOMPARE(w.inspector->posXBox->value(), 25.0);
    QCOMPARE(w.inspector->keyframeLanes->playhead(), 2.5);
    w.window.onSeek(7.0, true);
    QCOMPARE(w.inspector->posXBox->value(), 70.0);
    // Writing the animated value into a field on a seek must not count as an edit by the user.
    QCOMPARE(w.window.undoStack->count(), 0);
}

void tst_InspectorInWindow::languageSwitchRelabelsThePanel()
{
    Window w;
    QAction *test = w.languageEntry(testLanguage);
    QVERIFY(test);
    test->trigger();
    QCOMPARE(w.inspector->hintLabel->text(), QStringLiteral("PICK A CLIP"));
    QCOMPARE(w.inspector->autoFillButton->text(), QStringLiteral("FILL"));
    QList<QString> labels;
    // The section title has no member of its own to ask, so it is searched for among the labels of
    // the whole panel.
    for (const QLabel *label : w.inspector->findChildren<QLabel *>())
        labels << label->text();
    QVERIFY(labels.contains(QStringLiteral("MASKS")));

    // Switching back shows that the panel looks texts up from their English source and not from
    // what it currently displays.
    w.languageEntry(QStringLiteral("English"))->trigger();
    QCOMPARE(w.inspector->hintLabel->text(), QStringLiteral("Select a single clip to edit properties."));
    QCOMPARE(w.inspector->autoFillButton->text(), QStringLiteral("Auto-Fill Black Bars"));
    labels.clear();
    for (const QLabel *label : w.inspector->findChildren<QLabel *>())
        labels << label->text();
    QVERIFY(labels.contains(QStringLiteral("Clip Masks")));
    // The other language's title must be gone, not merely joined by the English one.
    QVERIFY(!labels.contains(QStringLiteral("MASKS")));
}

void tst_InspectorInWindow::laneEditIsOneStepOfTheWindow()
{
    Window w;
    w.select({1});
    // With the playhead at 4 s the field reads 40 on the old curve, which makes the effect of
    // moving the key visible below.
    w.window.onSeek(4.0, false);
    KeyframeTimelineWidget *lanes = w.inspector->keyframeLanes;
    QTRY_VERIFY(lanes->isVisible());
    // The key at 10 s (x = 500 at 50 px/s) of the Position X lane (y 48)
    // dragged to 6 s.
    const int y = KeyframeTimelineWidget::laneY(w.window.model.clipById(1), 0);
    sendMouse(lanes, QEvent::MouseButtonPress, {500, y}, Qt::LeftButton, Qt::LeftButton);
    sendMouse(lanes, QEvent::MouseMove, {400, y}, Qt::NoButton, Qt::LeftButton);
    sendMouse(lanes, QEvent::MouseMove, {300, y}, Qt::NoButton, Qt::LeftButton);
    // While the button is held the drag is only a preview; the step is recorded on release.
    QCOMPARE(w.window.undoStack->count(), 0);
    sendMouse(lanes, QEvent::MouseButtonRelease, {300, y}, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(w.window.undoStack->count(), 1);
    QCOMPARE(w.window.undoStack->text(0), QStringLiteral("Change Clip State"));
    QCOMPARE(w.window.model.clipById(1)->posX.keyframes, (QMap<double, double>{{0, 0}, {6, 100}}));
    // The panel shows the new curve at the playhead: 4 s of 6 s.
    QCOMPARE(w.inspector->posXBox->value(), 66.67);
    w.window.onUndo();
    QCOMPARE(w.window.model.clipById(1)->posX.keyframes, (QMap<double, double>{{0, 0}, {10, 100}}));
    QCOMPARE(w.inspector->posXBox->value(), 40.0);
}

// Clip 1 is selected in the timeline throughout, so the window's Delete action has to choose by
// focus: with the lanes focused it removes the key, and the three clips stay.
void tst_InspectorInWindow::deleteWithTheLanesFocusedRemovesTheKey()
{
    Window w;
    w.select({1});
    KeyframeTimelineWidget *lanes = w.inspector->keyframeLanes;
    QTRY_VERIFY(lanes->isVisible());
    const int y = KeyframeTimelineWidget::laneY(w.window.model.clipById(1), 0);
    // A click on the key at 10 s selects it and takes the focus; it changes
    // nothing, so it records no step.
    QTest::mouseClick(lanes, Qt::LeftButton, Qt::NoModifier, {500, y});
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(lanes));
    QCOMPARE(w.window.undoStack->count(), 0);

    w.window.actions.value(QStringLiteral("Delete"))->trigger();
    // The clip count is what tells the two meanings of the action apart; the remaining key at 0 s
    // shows that only the clicked one went.
    QCOMPARE(w.window.model.clips.size(), std::size_t(3));
    QCOMPARE(w.window.model.clipById(1)->posX.keyframes, (QMap<double, double>{{0, 0}}));
    QCOMPARE(w.window.undoStack->count(), 1);
    QCOMPARE(w.window.undoStack->text(0), QStringLiteral("Change Clip State"));
    w.window.onUndo();
    QCOMPARE(w.window.model.clipById(1)->posX.keyframes, (QMap<double, double>{{0, 0}, {10, 100}}));
}

void tst_InspectorInWindow::inspectorEditsRepaintThePreview()
{
    Window w;
    w.select({1, 3});
    // Reset after the selection, so that only the edit can set it again.
    w.window.previewDirty = false;
    w.inspector->rotationBox->setFocus();
    // The old value is selected so that the typed digits replace it.
    w.inspector->rotationBox->selectAll();
    QTest::keyClicks(w.inspector->rotationBox, QStringLiteral("90"));
    QTest::keyClick(w.inspector->rotationBox, Qt::Key_Return);
    QVERIFY(w.window.previewDirty);
    QCOMPARE(w.window.model.clipById(1)->rotation.value, 90.0);
    // The panel shows clip 1 but the edit applies to both selected clips, in one step that a
    // single undo takes back.
    QCOMPARE(w.window.model.clipById(3)->rotation.value, 90.0);
    QCOMPARE(w.window.undoStack->count(), 1);
    w.window.onUndo();
    QCOMPARE(w.window.model.clipById(3)->rotation.value, 0.0);
}

void tst_InspectorInWindow::formFitsTheDock_data()
{
    addFormStepRows();
}

void tst_InspectorInWindow::formFitsTheDock()
{
    QFETCH(FormSteps, steps);
    Window w;
    // The width check below is about the window's default size, so it is confirmed first.
    QCOMPARE(w.window.size(), QSize(1400, 900));
    runSteps(w, steps);
    QScrollArea *form = splitterArea(w.inspector, 0);
    QTRY_VERIFY(w.inspector->keyframeLanes->isVisible());
    QWidget *formContainer = w.inspector->formContainer;
    // A rebuilt form gets its final height only after events have run; measuring earlier would
    // check a layout that is still changing.
    QTRY_VERIFY(formContainer->height() >= formContainer->minimumSizeHint().height());
    QTest::qWait(50); // the rebuilt cards are laid out
    QVERIFY(!form->horizontalScrollBar()->isVisible());
    // No control of the form reaches past the visible width.
    const int visibleWidth = form->viewport()->width();
    for (QWidget *control : w.inspector->formContainer->findChildren<QWidget *>()) {
        // Only the parts a user reads or operates count. Plain containers are left out, as their
        // own width says nothing about whether a control is cut off.
        const bool isControl = qobject_cast<QAbstractButton *>(control) || qobject_cast<QAbstractSpinBox *>(control)
                               || qobject_cast<QComboBox *>(control) || qobject_cast<QLabel *>(control);
        if (!isControl || !control->isVisible())
            continue;
        // Positions are taken relative to the viewport, as the controls sit at different depths
        // inside the cards.
        const QRect shown(control->mapTo(form->viewport(), QPoint(0, 0)), control->size());
        // QRect::right() is the last pixel inside the rectangle. In a viewport of 300, a control
        // from x 200 that is 100 wide ends at 299 and still fits.
        QVERIFY2(shown.left() >= 0 && shown.right() < visibleWidth,
                 qPrintable(QStringLiteral("%1 \"%2\" spans x %3..%4 of %5")
                                .arg(QString::fromLatin1(control->metaObject()->className()),
                                     control->property("text").toString())
                                .arg(shown.left())
                                .arg(shown.right())
                                .arg(visibleWidth)));
    }
}

void tst_InspectorInWindow::lanesAreLevelWithTheirRows_data()
{
    addFormStepRows();
}

void tst_InspectorInWindow::lanesAreLevelWithTheirRows()
{
    QFETCH(FormSteps, steps);
    Window w;
    runSteps(w, steps);
    // A key at 1 s on every lane that a field shows.
    EffectControlsWidget *in = w.inspector;
    // Collected before the keys are added, as the list of lanes depends on the cards and not on
    // their keys.
    const std::vector<std::pair<QWidget *, int>> rows = keyedRows(in);
    Clip keyed = *w.window.model.clipById(1);
    for (const auto &[field, lane] : rows) {
        // The pointer leads into the local copy, so the keys are gathered there and reach the
        // model in one command. A null would mean that the lane numbers of keyedRows() no longer
        // match the widget's.
        AnimatableProperty *property = KeyframeTimelineWidget::propertyForLane(&keyed, lane);
        QVERIFY(property);
        property->animated = true;
        // Only the presence of a key at 1 s matters here, so each one simply takes the property's
        // stored value.
        property->keyframes.insert(1.0, property->value);
    }
    w.window.undoStack->push(new ChangeClipStateCommand(&w.window.model, 1, *w.window.model.clipById(1), keyed));
    KeyframeTimelineWidget *lanes = in->keyframeLanes;
    QTRY_VERIFY(lanes->isVisible());
    QWidget *formContainer = in->formContainer;
    QTRY_VERIFY(formContainer->height() >= formContainer->minimumSizeHint().height());
    QTest::qWait(50);

    QScrollBar *formScroll = splitterArea(in, 0)->verticalScrollBar();
    QScrollBar *laneScroll = splitterArea(in, 1)->verticalScrollBar();
    // If the form fitted, both passes of the loop would run at scroll 0 and the coupling of the
    // two scroll bars would go untested.
    QVERIFY2(formScroll->maximum() > 0, "the form is taller than the dock");
    for (const int scroll : {0, formScroll->maximum()}) {
        formScroll->setValue(scroll);
        QApplication::processEvents();
        // Only the form is scrolled; the lanes have to follow to the same value by themselves.
        QCOMPARE(laneScroll->value(), formScroll->value());
        // One diamond per row of the form, level with its field on screen.
        const int x = int(lanes->timeToX(1.0));
        const QList<int> centres = diamondCentres(lanes, x);
        // Collects distinct heights and not fields, because the chroma key's swatch stands for
        // three lanes on one row. After addCards() the 20 entries therefore give at most 18
        // heights.
        QSet<int> rowsSeen;
        for (const auto &[field, lane] : rows) {
            const int rowY = field->mapToGlobal(QPoint(0, field->height() / 2)).y();
            rowsSeen.insert(rowY);
            // Keeps the signed distance, so the message tells whether the key sits above or below.
            // If no diamond was found the value stays huge and the check fails.
            int nearest = INT_MAX;
            for (const int centre : centres) {
                // Both sides are compared in screen coordinates, since the form and the lanes
                // scroll in separate areas.
                const int y = lanes->mapToGlobal(QPoint(x, centre)).y();
                if (std::abs(y - rowY) < std::abs(nearest))
                    nearest = y - rowY;
            }
            QVERIFY2(std::abs(nearest) <= 2, qPrintable(QStringLiteral("lane %1 (%2) sits %3 px from its row at scroll %4")
                                                            .arg(lane)
                                                            .arg(KeyframeTimelineWidget::laneName(
                                                                w.window.model.clipById(1), lane))
                                                            .arg(nearest)
                                                            .arg(scroll)));
        }
        // The loop above accepts a diamond used twice; equal counts also rule out keys painted
        // where the form has no row.
        QCOMPARE(centres.size(), rowsSeen.size());
    }
}

void tst_InspectorInWindow::pickedColourIsOneStep_data()
{
    QTest::addColumn<bool>("shader"); // a shader's colour triple, else a chroma key's key colour
    QTest::newRow("chroma key colour") << false;
    QTest::newRow("shader colour") << true;
}

void tst_InspectorInWindow::pickedColourIsOneStep()
{
    QFETCH(bool, shader);
    Window w;
    QTemporaryDir dir;
    ClipEffect effect;
    if (shader) {
        // The file object ends with this block, which closes it and writes its contents out before
        // the inspector reads the shader from disk.
        QFile file(dir.filePath(QStringLiteral("tint.frag")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The last number of each parameter line is its starting value: 0, 1 and 0 make the green
        // that the colour question is expected to open with, the same as the chroma key's.
        file.write("// @param float colorR 0 1 0\n// @param float colorG 0 1 1\n// @param float colorB 0 1 0\n"
                   "void main() { gl_FragColor = vec4(colorR, colorG, colorB, 1.0); }\n");
        effect.type = ClipEffect::CustomShader;
        effect.shaderPath = file.fileName();
    }
    Clip keyed = *w.window.model.clipById(1);
    // The clip gets this one effect and no other, so its card is at index 0.
    keyed.effects = {effect};
    w.window.undoStack->push(new ChangeClipStateCommand(&w.window.model, 1, *w.window.model.clipById(1), keyed));
    w.window.undoStack->clear();
    w.select({1});
    QCOMPARE(w.inspector->effectCards.size(), std::size_t(1));
    QPushButton *swatch = w.inspector->effectCards[0].colorButton;
    QVERIFY(swatch);

    ModalCloser closer;
    DialogScript script;
    // Chosen for fractions that are easy to check: 255, 102 and 0 become 1, 0.4 and 0.
    Dialogs::Answer orange;
    orange.color = QColor(255, 102, 0);
    script.answer(orange);
    QTest::mouseClick(swatch, Qt::LeftButton);
    QCOMPARE(script.asked.size(), size_t(1));
    QCOMPARE(script.asked[0].kind, Dialogs::Kind::Color);
    QCOMPARE(script.asked[0].title, shader ? QStringLiteral("Select Color") : QStringLiteral("Select Chroma Key Color"));
    QCOMPARE(script.asked[0].color, QColor(0, 255, 0)); // the colour the card shows

    // A colour is three separate values in the model, yet picking one must be undone in one go.
    QCOMPARE(w.window.undoStack->count(), 1);
    const ClipEffect &picked = w.window.model.clipById(1)->effects.at(0);
    // The same three numbers live in different places: a shader keeps them by name, the chroma key
    // by parameter index.
    auto value = [&](int param, const char *name) {
        return shader ? picked.customProps.value(QString::fromLatin1(name)).value
                      : picked.params[std::size_t(param)].value;
    };
    // Stored as the picker's single-precision fractions.
    QVERIFY(std::abs(value(ClipEffect::KeyRed, "colorR") - 1.0) < 1e-6);
    QVERIFY(std::abs(value(ClipEffect::KeyGreen, "colorG") - 0.4) < 1e-6);
    QVERIFY(std::abs(value(ClipEffect::KeyBlue, "colorB")) < 1e-6);
    // The card is looked up again, as the edit may have rebuilt it and the button clicked above
    // may be gone.
    QVERIFY(w.inspector->effectCards[0].colorButton->styleSheet().contains(QStringLiteral("rgb(255, 102, 0)")));
}

void tst_InspectorInWindow::textsFollowTheLanguage_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("atStart");
    QTest::newRow("Georgian, switched to") << QStringLiteral("ka") << false;
    QTest::newRow("Georgian, at start") << QStringLiteral("ka") << true;
    QTest::newRow("a table of every text, switched to") << QStringLiteral("yy") << false;
    QTest::newRow("a table of every text, at start") << QStringLiteral("yy") << true;
}

// Every text of the inspector, the cards' included, that the language's
// file covers reads in that language: in a window started in it, and after
// a switch to it from English. The "yy" table covers every text the
// inspector shows in English.
void tst_InspectorInWindow::textsFollowTheLanguage()
{
    // Collects the English texts from a first window, loads the expected translations into a table
    // of its own, then reads a second window in that language. What the table translates must be
    // shown translated, and its English form must be gone.
    QFETCH(QString, code);
    QFETCH(bool, atStart);
    QStringList english;
    {
        // The window lives only in this block, so it is destroyed before the translations are
        // changed for the second one.
        Window w;
        showEveryCard(w);
        english = inspectorTexts(w.inspector);
    }
    // The transition cards' titles are made of a fixed start and the
    // transition's name, each looked up on its own.
    const QString separator = QStringLiteral(": ");
    const QStringList composedStarts{QStringLiteral("In Transition"), QStringLiteral("Out Transition")};
    // True for a title such as "In Transition: Name" whose start is one of the two above and whose
    // name is not empty.
    const auto composed = [&](const QString &text) {
        return composedStarts.contains(text.section(separator, 0, 0)) && !text.endsWith(separator);
    };
    // The table is made from the texts just read, so a text added to the inspector later is
    // covered without touching the test.
    QJsonObject every{{QStringLiteral("language_name"), everyTextLanguage}};
    for (const QString &text : std::as_const(english)) {
        QStringList keys{text};
        // A composed title is entered as a whole and in its two parts, so the test does not depend
        // on which of them the inspector looks up.
        if (composed(text))
            keys << text.section(separator, 0, 0) << text.section(separator, 1);
        // The marks make each translation differ from its English text and leave the original
        // recognisable in a failure message.
        for (const QString &key : std::as_const(keys))
            every.insert(key, QString(QStringLiteral("«") + key + QStringLiteral("»")));
    }
    // Written before the second window is made, so its language menu can offer the entry.
    QFile file(localeFolder() + QStringLiteral("/yy.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(every).toJson());
    // Closed before the load below, which would otherwise read a file whose contents may still be
    // buffered.
    file.close();
    // Kept apart from the application's own translations, so that reading the expected texts does
    // not switch the language.
    QJsonObject table;
    loadLanguage(table, code);

    // The language is set before the window exists, so the texts are made in it from the
    // beginning.
    if (atStart)
        loadLanguage(currentTranslations(), code);
    Window w;
    // The cards are made before the switch, so in that case existing cards have to be relabelled
    // and are not simply built in the new language.
    showEveryCard(w);
    // The Georgian entry is found by the name its own file gives; the other name is a constant of
    // this test.
    if (!atStart)
        w.languageEntry(code == QLatin1String("ka") ? translate(table, QStringLiteral("language_name"))
                                                    : everyTextLanguage)
            ->trigger();
    const QStringList shown = inspectorTexts(w.inspector);
    QStringList left;
    int covered = 0;
    for (const QString &text : std::as_const(english)) {
        if (isSymbol(text))
            continue;
        // A text the table does not know comes back unchanged and is dropped below, so texts that
        // the language does not cover are not counted as failures.
        QStringList translations{translate(table, text)};
        // A composed title may also appear as its two parts translated separately and joined
        // again; either form is accepted.
        if (composed(text))
            translations << translate(table, text.section(separator, 0, 0)) + separator
                                + translate(table, text.section(separator, 1));
        translations.removeAll(text);
        if (translations.isEmpty())
            continue;
        ++covered;
        const bool translated =
            std::any_of(translations.begin(), translations.end(), [&](const QString &t) { return shown.contains(t); });
        // Finding the translation is not enough: if the English text is shown as well, one of the
        // places using it was missed.
        if (!translated || shown.contains(text))
            left << text;
    }
    // Guards against passing with nothing checked, for example when a language file failed to
    // load. Georgian covers only part of the inspector, so its bound is much lower.
    QVERIFY(covered >= (code == QLatin1String("ka") ? 5 : 40));
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("still in English: ") + left.join(QStringLiteral("; "))));
}

QTEST_MAIN(tst_InspectorInWindow)
#include "tst_InspectorInWindow.moc"
