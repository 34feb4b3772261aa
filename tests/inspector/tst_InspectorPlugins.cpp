// Parameter cards of custom shaders, native video plug-ins and VST3
// plug-ins, built from real shader files, the native test library and the
// test VST3 module, and the plug-in editor window.

#include "tests/inspector/InspectorTestSupport.h"

#include "inspector/VSTUIWindow.h"
#include "model/ClipSetCommands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

using InspectorTestSupport::Inspector;

namespace {

// The QFile is closed and flushed by its destructor on return, so the whole content is on disk
// before a test hands the path on. The path stays valid only while the caller's QTemporaryDir
// lives, because that object deletes the folder with it.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

// The nested conditional yields the path field itself, so one assignment serves three kinds of
// effect. A type that is neither VST3 nor native falls through to shaderPath; the blur effect used
// further down passes an empty path there.
ClipEffect effectAt(int type, const QString &path)
{
    ClipEffect effect;
    effect.type = type;
    (type == ClipEffect::Vst3Plugin ? effect.vst3Path : type == ClipEffect::NativePlugin ? effect.nativePath
                                                                                          : effect.shaderPath) = path;
    return effect;
}

// The row labels of an effect card's form, in order.
QStringList rowLabels(const EffectCardUi &card)
{
    QStringList labels;
    // findChildren searches the whole widget tree below the card, so forms nested in inner layouts
    // or containers add their labels too.
    for (QFormLayout *form : card.card->findChildren<QFormLayout *>()) {
        for (int r = 0; r < form->rowCount(); ++r) {
            // Rows without a label, or whose label is not a QLabel, are skipped. A position in the
            // returned list is therefore not always a form row number.
            if (QLayoutItem *item = form->itemAt(r, QFormLayout::LabelRole))
                if (auto *label = qobject_cast<QLabel *>(item->widget()))
                    labels << label->text();
        }
    }
    return labels;
}

// Returns the last editor window among the widget's descendants, or null when there is none. A
// window that was closed but not yet deleted still counts, so tests that expect it gone have to
// let the event loop run first.
VSTUIWindow *openWindow(EffectControlsWidget &widget)
{
    const auto windows = widget.findChildren<VSTUIWindow *>();
    return windows.isEmpty() ? nullptr : windows.last();
}

} // namespace

// Each test builds its own Inspector, with its own model, undo stack and widget, so the tests do
// not depend on their order. The only state they have in common is the settings folder. The
// numbers passed to add, target and openVstUI use the clip id 1 and the effect's index in that
// clip.
class tst_InspectorPlugins : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shaderLinesDeclareNumberRows();
    void manifestParametersTakeTheirDefaults();
    void colourTripleBecomesOneRow_data();
    void colourTripleBecomesOneRow();
    void imageRowListsPictureMediaAndStoresTheChoice();
    void keyingAnUnstoredParameterStartsFromZero();
    void editingAnUnstoredParameterStoresTheValue_data();
    void editingAnUnstoredParameterStoresTheValue();
    void nativePluginRowsComeFromTheLibrary();
    void loadingANativePluginStoresItsDefaults();
    void nativePluginOnAnAudioClipOpensNoDialog();

    void vstRowsFollowTheStoredKeys();
    void automatingAParameterAddsItsRowInOneStep();
    void parameterNamesComeFromTheCacheOnly();
    void editorWindowReportsTweaksAndDebouncedState();
    void closingTheEditorWritesOneStep();
    void editorStateLandsInItsOwnEffect();
    void editorStateGoesToItsEffectWhereverItStands();
    void editorFollowsItsEffectThroughEdits_data();
    void editorFollowsItsEffectThroughEdits();
    void editorsCloseWithoutWritingBeforeTheModelIsReplaced();
    void failingModuleOpensNoWindow();

private:
    // A member rather than a local, because the folder is removed with the object and the settings
    // have to stay readable until the last test has run.
    QTemporaryDir settingsDir;
};

// Qt Test runs this once before the first test. It has to come before any QSettings object is
// made, since setPath does not affect objects that already exist.
void tst_InspectorPlugins::initTestCase()
{
    // The native plug-in folder is remembered in a store of this test's own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
}

void tst_InspectorPlugins::shaderLinesDeclareNumberRows()
{
    QTemporaryDir dir;
    // Of the five declarations only the first gives a row. It is indented and still accepted; the
    // others have too few numbers, a minimum that is not a number, a NaN default, and a name
    // already taken with another range.
    const QString shader = writeFile(dir, QStringLiteral("soft_glow.frag"),
                                     "  // @param float strength 0 2 1\n"
                                     "// @param float short 0 1\n"
                                     "// @param float bad x 1 0.5\n"
                                     "// @param float wild 0 1 nan\n"
                                     "// @param float strength 5 9 7\n"
                                     "void main() {}\n");
    Inspector in;
    in.add(1, 0, 10).effects = {effectAt(ClipEffect::CustomShader, shader)};
    in.target(1, 0);
    const EffectCardUi &card = in.widget.effectCards[0];
    // The card title is the file name without its suffix and with the underscore shown as a space.
    QCOMPARE(card.enabledCheck->text(), QStringLiteral("soft glow"));
    // Values that are not numbers declare nothing; the first of a name wins.
    QCOMPARE(card.paramRows.size(), std::size_t(1));
    QCOMPARE(card.paramRows[0].name, QStringLiteral("strength"));
    ScrubbingSpinBox *box = card.paramRows[0].valueBox;
    QCOMPARE(box->minimum(), 0.0);
    QCOMPARE(box->maximum(), 2.0);
    // The step is a hundredth of the range: (2 - 0) / 100 = 0.02. The manifest test sees 0.01 for
    // a range that ends at 1.
    QCOMPARE(box->singleStep(), 0.02);
    QCOMPARE(box->decimals(), 3);
    QCOMPARE(box->value(), 1.0);
    QCOMPARE(rowLabels(card), QStringList{QStringLiteral("strength:")});

    // A typed value goes to the effect's stored property.
    in.clip(1).effects[0].customProps.insert(QStringLiteral("strength"), AnimatableProperty(1.0));
    // The property was stored with the value the box already shows, so only the typed 1.5 can
    // account for the change checked next.
    Inspector::type(box, 1.5);
    QCOMPARE(in.clip(1).effects[0].customProps.value(QStringLiteral("strength")).value, 1.5);
}

void tst_InspectorPlugins::manifestParametersTakeTheirDefaults()
{
    QTemporaryDir dir;
    // The first parameter gives only a name, to show the fallback values; the second sets its own
    // range and default, including a negative minimum.
    const QString manifest = writeFile(dir, QStringLiteral("manifest.json"),
                                       R"({"parameters": [{"name": "amount"}, {"name": "mix", "min": -1,
                                       "max": 3, "default": 2}], "imageParams": ["overlay"]})");
    Inspector in;
    in.add(1, 0, 10).effects = {effectAt(ClipEffect::CustomShader, manifest)};
    in.target(1, 0);
    const EffectCardUi &card = in.widget.effectCards[0];
    QCOMPARE(card.enabledCheck->text(), QStringLiteral("manifest"));
    QCOMPARE(card.paramRows.size(), std::size_t(2));
    // With nothing but a name in the manifest, the parameter gets a maximum of 1, a step of 0.01
    // and a value of 0.5.
    QCOMPARE(card.paramRows[0].valueBox->maximum(), 1.0);
    QCOMPARE(card.paramRows[0].valueBox->singleStep(), 0.01);
    QCOMPARE(card.paramRows[0].valueBox->value(), 0.5);
    QCOMPARE(card.paramRows[1].valueBox->minimum(), -1.0);
    QCOMPARE(card.paramRows[1].valueBox->value(), 2.0);
    QCOMPARE(card.imageRows.size(), std::size_t(1));
    QCOMPARE(card.imageRows[0].name, QStringLiteral("overlay"));

    // A manifest whose name differs in case is read as a shader file.
    const QString upper = writeFile(dir, QStringLiteral("Manifest.JSON"), "// @param float k 0 1 0\n");
    in.clip(1).effects = {effectAt(ClipEffect::CustomShader, upper)};
    // The effect list was replaced directly in the model, past the undo stack, so the widget has
    // to be told to rebuild. The checks then read effectCards again instead of the reference taken
    // before the refresh.
    in.widget.refresh();
    QCOMPARE(in.widget.effectCards[0].paramRows.size(), std::size_t(1));
    QCOMPARE(in.widget.effectCards[0].paramRows[0].name, QStringLiteral("k"));
}

void tst_InspectorPlugins::colourTripleBecomesOneRow_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QStringList>("numberRows");
    QTest::addColumn<bool>("swatch");
    // Long and short names may be mixed within one triple: colorRed, colorG and colorBlue together
    // form the colour, and only size is left as a number row.
    QTest::newRow("red green blue") << QByteArray("// @param float colorRed 0 1 1\n// @param float colorG 0 1 0.5\n"
                                                  "// @param float colorBlue 0 1 0\n// @param float size 0 10 1\n")
                                    << QStringList{QStringLiteral("size")} << true;
    // Two channels are not enough for a colour, so both stay ordinary number rows and no swatch
    // appears.
    QTest::newRow("no blue") << QByteArray("// @param float colorR 0 1 1\n// @param float colorG 0 1 0.5\n")
                             << QStringList{QStringLiteral("colorR"), QStringLiteral("colorG")} << false;
    // colorR and colorRed both name the red channel. The one declared later joins the colour, and
    // the earlier one stays behind as a number row instead of vanishing.
    QTest::newRow("later alias wins")
        << QByteArray("// @param float colorR 0 1 1\n// @param float colorRed 0 1 0.2\n"
                      "// @param float colorG 0 1 0\n// @param float colorB 0 1 0\n")
        << QStringList{QStringLiteral("colorR")} << true;
}

void tst_InspectorPlugins::colourTripleBecomesOneRow()
{
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, numberRows);
    QFETCH(bool, swatch);
    QTemporaryDir dir;
    Inspector in;
    in.add(1, 0, 10).effects = {effectAt(ClipEffect::CustomShader, writeFile(dir, QStringLiteral("c.frag"), lines))};
    in.target(1, 0);
    const EffectCardUi &card = in.widget.effectCards[0];
    QStringList names;
    for (const EffectParamRow &row : card.paramRows)
        names << row.name;
    // Compares names and order at once, so a channel that is swallowed by the swatch and also left
    // as a row would fail here.
    QCOMPARE(names, numberRows);
    QCOMPARE(card.colorButton != nullptr, swatch);
    QCOMPARE(rowLabels(card).contains(QStringLiteral("Color:")), swatch);
    if (swatch) {
        // The declared defaults are stored outside the undo stack.
        QCOMPARE(in.stack.count(), 0);
        // Selecting the clip was enough to store the channels; no edit has been made yet. The
        // empty undo stack above shows that merely looking at a clip leaves nothing to undo.
        const auto &props = in.clip(1).effects[0].customProps;
        QVERIFY(props.contains(QStringLiteral("colorG")));
        QVERIFY(card.colorButton->styleSheet().contains(QStringLiteral("rgb(")));
        // The colour row has a single key button for its channels. One toggle has to be one undo
        // step, and green, which is not the first channel, has to become animated with it.
        card.keyButtons[0]->setChecked(true);
        QCOMPARE(in.stack.count(), 1);
        QVERIFY(in.clip(1).effects[0].customProps.value(QStringLiteral("colorG")).animated);
    }
}

void tst_InspectorPlugins::imageRowListsPictureMediaAndStoresTheChoice()
{
    QTemporaryDir dir;
    Inspector in;
    // addMedia returns the id by which effects refer to a picture. The ids are kept in variables,
    // so the test does not rely on how they are numbered.
    const int still = in.model.addMedia(QStringLiteral("/media/still.png"), 0);
    const int other = in.model.addMedia(QStringLiteral("/media/logo.jpg"), 0);
    ClipEffect effect =
        effectAt(ClipEffect::CustomShader,
                 writeFile(dir, QStringLiteral("i.frag"), "// @param image mask\n// @param image logo\n"));
    effect.imageParams.insert(QStringLiteral("logo"), other);
    effect.imageParams.insert(QStringLiteral("mask"), 999); // no longer a picture
    in.add(1, 0, 10).effects = {effect};
    in.target(1, 0);
    const EffectCardUi &card = in.widget.effectCards[0];
    QCOMPARE(card.imageRows.size(), std::size_t(2));
    QComboBox *mask = card.imageRows[0].mediaCombo;
    QCOMPARE(mask->count(), 3); // "None", still.png, logo.jpg; the video is not listed
    QCOMPARE(mask->itemText(0), QStringLiteral("None"));
    // The item data carries the media id, not the list position, and that id is what gets stored
    // in imageParams.
    QCOMPARE(mask->itemData(1).toInt(), still);
    // The stored id 999 matches no entry, so the row falls back to "None" instead of showing some
    // other picture.
    QCOMPARE(mask->currentIndex(), 0);
    QCOMPARE(card.imageRows[1].mediaCombo->currentData().toInt(), other);
    QCOMPARE(rowLabels(card), (QStringList{QStringLiteral("mask (Image):"), QStringLiteral("logo (Image):")}));

    mask->setCurrentIndex(1);
    QCOMPARE(in.stack.count(), 1);
    QCOMPARE(in.clip(1).effects[0].imageParams.value(QStringLiteral("mask")), still);
    card.imageRows[1].mediaCombo->setCurrentIndex(0);
    QCOMPARE(in.stack.count(), 2);
    // Choosing "None" writes -1 under the key and does not remove it. The fallback of 0 passed to
    // value() keeps the two cases apart: a missing key would give 0 and fail.
    QCOMPARE(in.clip(1).effects[0].imageParams.value(QStringLiteral("logo"), 0), -1);
    // Undo alone has to bring the old choice back into the row; the test calls no refresh. The row
    // is looked up again from effectCards, as the cards may have been rebuilt.
    in.stack.undo();
    QCOMPARE(in.widget.effectCards[0].imageRows[1].mediaCombo->currentData().toInt(), other);
}

void tst_InspectorPlugins::keyingAnUnstoredParameterStartsFromZero()
{
    QTemporaryDir dir;
    Inspector in;
    in.add(1, 1, 10).effects = {
        effectAt(ClipEffect::CustomShader, writeFile(dir, QStringLiteral("k.frag"), "// @param float gain 0 4 2\n"))};
    in.target(1, 3);
    // Nothing is stored for gain, so there is no value to take over. The key gets 0, not the
    // declared default of 2 that the row displays.
    in.widget.effectCards[0].paramRows[0].keyButton->setChecked(true);
    QCOMPARE(in.stack.count(), 1);
    const AnimatableProperty p = in.clip(1).effects[0].customProps.value(QStringLiteral("gain"));
    QVERIFY(p.animated);
    // Key times count from the start of the clip: the clip begins at 1 and the target time is 3,
    // so the key lies at 3 - 1 = 2.
    QCOMPARE(p.keyframes, (QMap<double, double>{{2.0, 0.0}}));
}

void tst_InspectorPlugins::editingAnUnstoredParameterStoresTheValue_data()
{
    // Both ways of editing run through the same checks, because typing and dragging reach the
    // effect by different user input but must leave the same single undo step.
    QTest::addColumn<bool>("scrubbed");
    QTest::newRow("typed") << false;
    QTest::newRow("scrubbed") << true;
}

void tst_InspectorPlugins::editingAnUnstoredParameterStoresTheValue()
{
    // The row shows the declared default while the effect stores nothing; an
    // edit away from it is stored in one step, the default alone is not.
    QFETCH(bool, scrubbed);
    QTemporaryDir dir;
    Inspector in;
    in.add(1, 0, 10).effects = {
        effectAt(ClipEffect::CustomShader, writeFile(dir, QStringLiteral("g.frag"), "// @param float gain 0 4 2\n"))};
    in.target(1, 0);
    ScrubbingSpinBox *box = in.widget.effectCards[0].paramRows[0].valueBox;
    QCOMPARE(box->value(), 2.0);
    // Typing the value already shown is not an edit. It must neither push a step nor create the
    // stored property.
    Inspector::type(box, 2.0);
    QCOMPARE(in.stack.count(), 0);
    QVERIFY(!in.clip(1).effects[0].customProps.contains(QStringLiteral("gain")));

    if (scrubbed)
        InspectorTestSupport::scrub(box, {10, 20});
    else
        Inspector::type(box, 3.25);
    // The drag passes two positions, 10 and 20, and still has to end as one step, the same as a
    // typed value.
    QCOMPARE(in.stack.count(), 1);
    const double stored = in.clip(1).effects[0].customProps.value(QStringLiteral("gain")).value;
    // The value a drag ends on depends on the box's scrubbing speed, so it is compared with what
    // the box shows. The check against 2.0 then makes sure that the drag moved the value at all.
    QCOMPARE(stored, scrubbed ? box->value() : 3.25);
    QVERIFY(stored != 2.0);
    in.stack.undo();
    // The fallback of 2.0 lets undo either remove the property or put the default back; both read
    // as 2.0.
    QCOMPARE(in.clip(1).effects[0].customProps.value(QStringLiteral("gain"), AnimatableProperty(2.0)).value, 2.0);
    in.stack.redo();
    QCOMPARE(in.clip(1).effects[0].customProps.value(QStringLiteral("gain")).value, stored);
}

void tst_InspectorPlugins::nativePluginRowsComeFromTheLibrary()
{
    Inspector in;
    in.add(1, 0, 10).effects = {effectAt(ClipEffect::NativePlugin, QStringLiteral(NATIVE_INVERT))};
    // Param is stored in advance and Amount is not, so the test covers both sources of a row's
    // value: Amount has to show the library's own default of 1.0.
    in.clip(1).effects[0].customProps.insert(QStringLiteral("Param"), AnimatableProperty(0.0));
    in.target(1, 0);
    const EffectCardUi &card = in.widget.effectCards[0];
    // Unlike a shader's title, the name of a native plug-in keeps its underscore.
    QCOMPARE(card.enabledCheck->text(), QStringLiteral("native_invert"));
    QCOMPARE(card.paramRows.size(), std::size_t(2));
    QCOMPARE(card.paramRows[0].name, QStringLiteral("Amount"));
    QCOMPARE(card.paramRows[0].valueBox->value(), 1.0);
    QCOMPARE(card.paramRows[1].name, QStringLiteral("Param"));
    QCOMPARE(card.paramRows[1].valueBox->minimum(), -5.0);
    Inspector::type(card.paramRows[1].valueBox, 2.5);
    QCOMPARE(in.clip(1).effects[0].customProps.value(QStringLiteral("Param")).value, 2.5);
}

void tst_InspectorPlugins::loadingANativePluginStoresItsDefaults()
{
    Inspector in;
    in.add(1, 0, 10);
    in.target(1, 0);
    QString caption;
    // Stands in for the file dialog, which would otherwise block the test run. Capturing caption
    // by reference is fine because the handler is called while onAddNativeVideoPlugin is still
    // running.
    in.widget.askOpenFile = [&](QWidget *, const QString &title, const QString &, const QString &) {
        caption = title;
        return QStringLiteral(NATIVE_INVERT);
    };
    in.widget.onAddNativeVideoPlugin();
    QCOMPARE(caption, QStringLiteral("Select Native Video Plugin"));
    // Adding the effect and filling in its defaults form one step, so a single undo takes back
    // both.
    QCOMPARE(in.stack.count(), 1);
    const ClipEffect &e = in.clip(1).effects.at(0);
    QCOMPARE(e.type, int(ClipEffect::NativePlugin));
    QCOMPARE(e.nativePath, QStringLiteral(NATIVE_INVERT));
    QCOMPARE(e.customProps.value(QStringLiteral("Amount")).value, 1.0);
    QVERIFY(!e.customProps.value(QStringLiteral("Amount")).animated);
    QCOMPARE(e.customProps.value(QStringLiteral("Param")).value, 0.0);
    QCOMPARE(in.widget.effectCards[0].paramRows.size(), std::size_t(2));
    // Opens the same store that the widget writes to, redirected by initTestCase. What is
    // remembered is the folder of the chosen file, not the file itself.
    const QSettings settings(QStringLiteral("Kelvane"), QStringLiteral("Kelvane"));
    QCOMPARE(settings.value(QStringLiteral("Paths/LastNativePluginDir")).toString(),
             QFileInfo(QStringLiteral(NATIVE_INVERT)).absolutePath());
}

void tst_InspectorPlugins::nativePluginOnAnAudioClipOpensNoDialog()
{
    Inspector in;
    // The fourth argument makes this an audio clip; the VST3 tests below create their clips the
    // same way.
    in.add(1, 0, 10, 1);
    in.target(1, 0);
    bool asked = false;
    // The handler returns a valid library on purpose. If the clip type were checked only after the
    // dialog, or not at all, the flag or the undo count would give it away.
    in.widget.askOpenFile = [&](QWidget *, const QString &, const QString &, const QString &) {
        asked = true;
        return QStringLiteral(NATIVE_INVERT);
    };
    in.widget.onAddNativeVideoPlugin();
    QVERIFY(!asked);
    QCOMPARE(in.stack.count(), 0);
}

void tst_InspectorPlugins::vstRowsFollowTheStoredKeys()
{
    Inspector in;
    ClipEffect effect = effectAt(ClipEffect::Vst3Plugin, QStringLiteral(VST_GAIN));
    // Keys have the form VST_, the parameter id, an underscore and the name. Only the first
    // underscore after the id separates, so VST_12_Cutoff_Freq is labelled Cutoff_Freq. VST_7 has
    // no name part and gets no row.
    effect.customProps.insert(QStringLiteral("VST_3_Gain"), AnimatableProperty(0.7));
    effect.customProps.insert(QStringLiteral("VST_12_Cutoff_Freq"), AnimatableProperty(0.2));
    effect.customProps.insert(QStringLiteral("VST_7"), AnimatableProperty(0.1));
    in.add(1, 0, 10, 1).effects = {effect};
    in.target(1, 0);
    const EffectCardUi &card = in.widget.effectCards[0];
    QCOMPARE(card.enabledCheck->text(), QStringLiteral("vst_gain"));
    QVERIFY(card.automateCheck && !card.automateCheck->isChecked());
    // The rows follow neither insertion order nor the numeric ids: 12 comes before 3, as it does
    // when the keys are compared as text. Only the first two labels are compared, since the card
    // may hold further labelled rows.
    QCOMPARE(rowLabels(card).mid(0, 2), (QStringList{QStringLiteral("Cutoff_Freq:"), QStringLiteral("Gain:")}));
    QCOMPARE(card.paramRows.size(), std::size_t(2));
    QCOMPARE(card.paramRows[0].valueBox->maximum(), 1.0);
    QCOMPARE(card.paramRows[0].valueBox->singleStep(), 0.01);
    QCOMPARE(card.paramRows[1].valueBox->value(), 0.7);
    // The module's automatable parameters, "Hidden" excluded.
    QStringList offered;
    for (int i = 0; i < card.choiceCombo->count(); ++i)
        offered << card.choiceCombo->itemText(i);
    // Gain is still on offer although a row of that name exists, because the stored key carries id
    // 3 while the module's own Gain has id 1. On failure the joined list shows what was offered.
    QVERIFY2(offered.contains(QStringLiteral("Gain")), qPrintable(offered.join('|')));
    QVERIFY(!offered.contains(QStringLiteral("Hidden")));
}

void tst_InspectorPlugins::automatingAParameterAddsItsRowInOneStep()
{
    Inspector in;
    in.add(1, 0, 10, 1).effects = {effectAt(ClipEffect::Vst3Plugin, QStringLiteral(VST_GAIN))};
    in.target(1, 0);
    QComboBox *picker = in.widget.effectCards[0].choiceCombo;
    const int gain = picker->findText(QStringLiteral("Gain"));
    QVERIFY(gain >= 0);
    picker->setCurrentIndex(gain);
    // On a VST3 card colorButton is not a swatch: clicking it adds the parameter selected in
    // choiceCombo.
    QTest::mouseClick(in.widget.effectCards[0].colorButton, Qt::LeftButton);
    QCOMPARE(in.stack.count(), 1);
    // The key is built from the module's id 1 and its name. It starts as a plain value, not
    // animated, until the user sets a key on it.
    const AnimatableProperty p = in.clip(1).effects[0].customProps.value(QStringLiteral("VST_1_Gain"));
    QCOMPARE(p.value, 0.5); // the plug-in's default
    QVERIFY(!p.animated);
    const EffectCardUi &card = in.widget.effectCards[0];
    QCOMPARE(card.paramRows.size(), std::size_t(1));
    QCOMPARE(card.paramRows[0].name, QStringLiteral("VST_1_Gain"));
    // A parameter that has a row is taken out of the picker, so it cannot be added twice.
    QCOMPARE(card.choiceCombo->findText(QStringLiteral("Gain")), -1);

    // An emptied picker does nothing.
    while (card.choiceCombo->count() > 0)
        card.choiceCombo->removeItem(0);
    // With no entries left the combo box has no current item, and the click must not push a step
    // or store a property for it.
    QTest::mouseClick(card.colorButton, Qt::LeftButton);
    QCOMPARE(in.stack.count(), 1);
}

void tst_InspectorPlugins::parameterNamesComeFromTheCacheOnly()
{
    Inspector in;
    const QString module = QStringLiteral(VST_GAIN);
    // Asking for a name before any card was built gives an empty string instead of loading the
    // module, which keeps the lookup cheap for its callers.
    QCOMPARE(in.widget.vstParamName(module, 1), QString());
    QVERIFY(in.widget.vstParamCache.isEmpty()); // never loads by itself
    in.add(1, 0, 10, 1).effects = {effectAt(ClipEffect::Vst3Plugin, module)};
    // Showing the clip builds the card, and that is what loads the module's parameters into the
    // cache.
    in.target(1, 0);
    QCOMPARE(in.widget.vstParamName(module, 1), QStringLiteral("Gain"));
    QCOMPARE(in.widget.vstParamName(module, 99), QString());

    // A module that failed once keeps its empty entry.
    in.clip(1).effects.append(effectAt(ClipEffect::Vst3Plugin, QStringLiteral("/nowhere/missing.vst3")));
    in.widget.refresh();
    // Both checks are needed: value() also returns an empty list for a key that is absent, so only
    // contains() proves that the failure was remembered.
    QVERIFY(in.widget.vstParamCache.contains(QStringLiteral("/nowhere/missing.vst3")));
    QVERIFY(in.widget.vstParamCache.value(QStringLiteral("/nowhere/missing.vst3")).empty());
}

void tst_InspectorPlugins::editorWindowReportsTweaksAndDebouncedState()
{
    Inspector in;
    in.add(1, 0, 10, 1).effects = {effectAt(ClipEffect::Vst3Plugin, QStringLiteral(VST_GAIN))};
    in.target(1, 0);
    in.widget.openVstUI(1, 0);
    VSTUIWindow *window = openWindow(in.widget);
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("VST3 Plugin Editor"));

    QSignalSpy tweaks(&in.widget, &EffectControlsWidget::vstParamTweaked);
    QSignalSpy states(&in.widget, &EffectControlsWidget::liveVstStateChanged);
    // Sends 0.1, 0.2 and so on up to 0.5 for parameter 1, as the plug-in does when a knob is
    // turned. Each tweak has to be reported, while the state may follow only once.
    for (int i = 0; i < 5; ++i)
        window->onParamChanged(1, 0.1 * (i + 1));
    QCOMPARE(tweaks.count(), 0); // reported through the event loop
    QTRY_COMPARE(tweaks.count(), 5);
    // The arguments are the clip id, the effect's index, the parameter id and the value. The value
    // arrives as a float; 0.5 is exact in that type, so plain comparison works.
    QCOMPARE(tweaks.last(), (QVariantList{1, 0, QVariant::fromValue<std::uint32_t>(1), 0.5f}));
    QCOMPARE(states.count(), 0);
    QVERIFY(states.wait(2000));
    QCOMPARE(states.count(), 1);
    QCOMPARE(states.first().at(0).toInt(), 1);
    QVERIFY(!states.first().at(2).toByteArray().isEmpty());
    // Waits on after the first report, so that a second one, for example one timer per tweak,
    // would be noticed.
    QTest::qWait(300);
    QCOMPARE(states.count(), 1);
    window->close();
}

void tst_InspectorPlugins::closingTheEditorWritesOneStep()
{
    Inspector in;
    in.add(1, 0, 10, 1).effects = {effectAt(ClipEffect::Vst3Plugin, QStringLiteral(VST_GAIN))};
    in.target(1, 0);
    in.widget.openVstUI(1, 0);
    // A QPointer, because the window deletes itself after closing and a plain pointer would dangle
    // by the time the test checks for that.
    QPointer<VSTUIWindow> window = openWindow(in.widget);
    QVERIFY(window);
    QSignalSpy states(&in.widget, &EffectControlsWidget::liveVstStateChanged);
    window->close();
    // No event loop runs between close() and this check, so closing has to report the state at
    // once instead of leaving it to the debounce timer.
    QCOMPARE(states.count(), 1);
    QCOMPARE(in.stack.count(), 1);
    QCOMPARE(in.text(0), QStringLiteral("Change Clip State"));
    const QByteArray written = in.clip(1).effects[0].vst3State;
    // The bytes stored in the clip must be the very ones announced by the signal, so listeners and
    // model agree on the final state.
    QCOMPARE(written, states.first().at(2).toByteArray());
    QVERIFY(!written.isEmpty());
    QTRY_VERIFY(window.isNull());
    in.stack.undo();
    QVERIFY(in.clip(1).effects[0].vst3State.isEmpty());

    // Reopening restores the state; closing after the clip is gone pushes nothing.
    in.stack.redo();
    in.widget.openVstUI(1, 0);
    window = openWindow(in.widget);
    // Empties the model directly, without a command, so the editor is still open when its clip no
    // longer exists. The count stays at 1, the step from the first close.
    in.model.clips.clear();
    window->close();
    QCOMPARE(in.stack.count(), 1);
}

void tst_InspectorPlugins::editorStateLandsInItsOwnEffect()
{
    Inspector in;
    in.add(1, 0, 10, 1).effects = {effectAt(ClipEffect::Vst3Plugin, QStringLiteral(VST_MERGED)),
                                   effectAt(ClipEffect::Vst3Plugin, QStringLiteral(VST_GAIN))};
    in.target(1, 0);
    in.widget.openVstUI(1, 1);
    VSTUIWindow *window = openWindow(in.widget);
    QVERIFY(window);
    // The effect before it goes while the editor is open: the editor's index
    // now names nothing, and its effect moved to index 0.
    QTest::mouseClick(in.widget.effectCards[0].removeButton, Qt::LeftButton);
    QCOMPARE(in.clip(1).effects.size(), 1);
    window->close();
    // One step for removing the first effect and one for the state written on closing.
    QCOMPARE(in.stack.count(), 2);
    QCOMPARE(in.clip(1).effects[0].vst3Path, QStringLiteral(VST_GAIN));
    QVERIFY(!in.clip(1).effects[0].vst3State.isEmpty());
}

void tst_InspectorPlugins::editorStateGoesToItsEffectWhereverItStands()
{
    Inspector in;
    // Both effects use the same module, so neither the path nor the index is enough to find the
    // edited one.
    in.add(1, 0, 10, 1).effects = {effectAt(ClipEffect::Vst3Plugin, QStringLiteral(VST_GAIN)),
                                   effectAt(ClipEffect::Vst3Plugin, QStringLiteral(VST_GAIN))};
    in.target(1, 0);
    in.widget.openVstUI(1, 1);
    VSTUIWindow *window = openWindow(in.widget);
    QVERIFY(window);
    // A blur now stands at the index the editor was opened for, and two
    // effects of the module remain: the state goes to the edited one.
    in.clip(1).effects.insert(1, effectAt(ClipEffect::Blur, QString()));
    window->close();
    QCOMPARE(in.stack.count(), 1);
    const QList<ClipEffect> &effects = in.clip(1).effects;
    // The list is now gain, blur, gain. The edited effect moved from index 1 to 2, and it alone
    // may carry a state.
    for (int i = 0; i < effects.size(); ++i)
        QCOMPARE(effects[i].vst3State.isEmpty(), i != 2);
}

void tst_InspectorPlugins::editorFollowsItsEffectThroughEdits_data()
{
    // Edits of effects A, B, C while B's editor is open; where B then stands,
    // -1 when it is gone.
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<int>("expected");
    QTest::newRow("A removed") << QStringList{"remove 0"} << 0;
    QTest::newRow("A removed, undone") << QStringList{"remove 0", "undo"} << 1;
    QTest::newRow("A removed, undone, redone") << QStringList{"remove 0", "undo", "redo"} << 0;
    QTest::newRow("one appended") << QStringList{"add"} << 1;
    QTest::newRow("B removed") << QStringList{"remove 1"} << -1;
    // The second "remove 0" hits B, which moved to index 0 when A went.
    QTest::newRow("A and then B removed") << QStringList{"remove 0", "remove 0"} << -1;
    QTest::newRow("the clip deleted") << QStringList{"delete clip"} << -1;
}

void tst_InspectorPlugins::editorFollowsItsEffectThroughEdits()
{
    QFETCH(QStringList, edits);
    QFETCH(int, expected);
    Inspector in;
    // Three effects of one module, alike in every value.
    const auto gain = [] { return effectAt(ClipEffect::Vst3Plugin, QStringLiteral(VST_GAIN)); };
    in.add(1, 0, 10, 1).effects = {gain(), gain(), gain()};
    in.target(1, 0);
    in.widget.openVstUI(1, 1);
    QPointer<VSTUIWindow> window = openWindow(in.widget);
    QVERIFY(window);
    QSignalSpy tweaks(&in.widget, &EffectControlsWidget::vstParamTweaked);
    QSignalSpy states(&in.widget, &EffectControlsWidget::liveVstStateChanged);
    // Runs the edits in order. The digit after "remove " picks the card, looked up anew each time
    // because earlier edits shift the indices.
    for (const QString &edit : edits) {
        if (edit.startsWith(QLatin1String("remove ")))
            QTest::mouseClick(in.widget.effectCards[std::size_t(edit.mid(7).toInt())].removeButton, Qt::LeftButton);
        else if (edit == QLatin1String("undo"))
            in.stack.undo();
        else if (edit == QLatin1String("redo"))
            in.stack.redo();
        else if (edit == QLatin1String("add"))
            in.widget.onAddChromaKey();
        else if (edit == QLatin1String("delete clip"))
            in.stack.push(new DeleteCommand(&in.model, {0}, false));
    }
    // The index, not the count, is kept: after an undo the count still includes the undone
    // command.
    const int steps = in.stack.index();

    if (expected < 0) {
        // Gone: the window closes and writes nothing.
        QTRY_VERIFY(window.isNull());
        QCOMPARE(in.stack.index(), steps);
        QCOMPARE(in.stack.count(), steps);
        QCOMPARE(states.count(), 0);
        // Loops over whatever clips remain instead of asking for clip 1, which no longer exists in
        // the case where the clip was deleted.
        for (const Clip &clip : in.model.clips) {
            for (const ClipEffect &effect : clip.effects)
                QVERIFY(effect.vst3State.isEmpty());
        }
        return;
    }
    QVERIFY(window);
    window->onParamChanged(1, 0.25);
    QTRY_COMPARE(tweaks.count(), 1);
    // Tweaks have to carry the index where the effect stands now, not the 1 it was opened with.
    QCOMPARE(tweaks.first().at(1).toInt(), expected);
    // Lets the debounced report arrive before closing, so the first entry in the spy comes from
    // the tweak and not from close().
    QTRY_COMPARE(states.count(), 1);
    QCOMPARE(states.first().at(1).toInt(), expected);
    window->close();
    // Pushing drops any undone commands. In the "undone" case the index is 0 and the count 1;
    // after closing the count is 0 + 1 = 1, so steps + 1 holds there too.
    QCOMPARE(in.stack.count(), steps + 1);
    const QList<ClipEffect> &effects = in.clip(1).effects;
    for (int i = 0; i < effects.size(); ++i)
        QCOMPARE(effects[i].vst3State.isEmpty(), i != expected);
}

void tst_InspectorPlugins::editorsCloseWithoutWritingBeforeTheModelIsReplaced()
{
    Inspector in;
    in.add(1, 0, 10, 1).effects = {effectAt(ClipEffect::Vst3Plugin, QStringLiteral(VST_GAIN))};
    in.target(1, 0);
    in.widget.openVstUI(1, 0);
    // Opening the same effect again gives a second window and does not reuse the first. Both have
    // to be closed by the one call below.
    in.widget.openVstUI(1, 0);
    QCOMPARE(in.widget.findChildren<VSTUIWindow *>().size(), 2);
    QSignalSpy states(&in.widget, &EffectControlsWidget::liveVstStateChanged);
    in.widget.closeVstEditorsWithoutWriting();
    // The windows are deleted through the event loop, so the count is polled until both are gone.
    QTRY_COMPARE(in.widget.findChildren<VSTUIWindow *>().size(), 0);
    QCOMPARE(in.stack.count(), 0);
    QCOMPARE(states.count(), 0);
    QVERIFY(in.clip(1).effects[0].vst3State.isEmpty());
}

void tst_InspectorPlugins::failingModuleOpensNoWindow()
{
    Inspector in;
    in.add(1, 0, 10, 1).effects = {effectAt(ClipEffect::Vst3Plugin, QStringLiteral(VST_INITFALSE))};
    in.target(1, 0);
    in.widget.openVstUI(1, 0);
    // Index 5 lies beyond the clip's single effect and has to be ignored, just like the module
    // that fails to start.
    in.widget.openVstUI(1, 5);
    // The search also finds hidden windows, so this shows that none was left behind half built,
    // not merely that none is visible.
    QVERIFY(!openWindow(in.widget));
    QCOMPARE(in.stack.count(), 0);
}

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_InspectorPlugins)
#include "tst_InspectorPlugins.moc"
