/*
 * Drives the audio tools panel as a user would, by clicking its buttons, changing its combo boxes
 * and turning the wheel, and checks what reaches the clip model, the undo stack and the panel's
 * signals. Except for the translation test, each test builds its own model, stack and panel, in
 * that order, so the panel is destroyed while the other two still exist. The tests share two
 * visualizer fixtures written beside the program before the first panel is made, because a panel
 * reads that folder when it is constructed. Clips are passed to the panel by id, video first and
 * audio second, with -1 for none.
 */
#include "panels/AudioToolsWidget.h"
#include "inspector/NoScrollComboBox.h"

#include "engine/sound/AudioMixer.h"
#include "engine/sound/ClipAudioReader.h"
#include "tests/panels/AudioToolsTestSupport.h"
#include "tests/support/VstCallLog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <QWheelEvent>

using namespace AudioToolsTestSupport;

namespace {

// QVERIFY returns from the function it stands in, so this helper must return void, and a failed
// open normally leaves only the helper, not its caller. The text is flushed when `f` goes out of
// scope.
void writeFile(const QString &path, const QByteArray &text)
{
    // Opening a file for writing does not create its folders; mkpath also succeeds when they
    // already exist.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Needs the application object, which QTEST_MAIN creates before any test slot runs.
QString visualizerFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/visualizers");
}

ClipEffect effectOfType(int type, bool enabled = true)
{
    ClipEffect e;
    e.type = type;
    e.enabled = enabled;
    return e;
}

} // namespace

class AudioToolsWidgetTest : public QObject
{
    Q_OBJECT

private:
    // Deleted together with the test object, so remembered settings stored here do not carry over
    // to the next run.
    QTemporaryDir settingsDir;
    QString waveFile;
    QString packageManifest;

private slots:
    // Runs once, before the tests. The settings path has to be set first because setPath does not
    // affect QSettings objects that already exist.
    void initTestCase()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        // The visualizer list is read from beside the program when a panel is made.
        waveFile = visualizerFolder() + QStringLiteral("/at_test_wave.v1.frag");
        // In the first declaration the third number is the default, so "speed 0 10 2" gives a
        // property of 2.0. The second has only two numbers and yields no property, which
        // visualizers() checks by expecting "speed" as the sole key.
        writeFile(waveFile, "// @param float speed 0 10 2\n  // @param float short 1 2\nvoid main() {}\n");
        packageManifest = visualizerFolder() + QStringLiteral("/at_test_pkg/manifest.json");
        // One parameter has a default and one has none: visualizers() expects 0.7 for "gain" and
        // 0.0 for "nodefault". The list names the package after its folder, "at test pkg", and not
        // after the "Pkg" given here.
        writeFile(packageManifest, R"({"name": "Pkg", "parameters": [{"name": "gain", "default": 0.7}, {"name": "nodefault"}]})");
    }

    // Qt Test calls this after the last test even when some failed. The fixtures lie outside the
    // temporary folder, so they have to be removed by hand or later panels would still list them.
    void cleanupTestCase()
    {
        QFile::remove(waveFile);
        QDir(visualizerFolder() + QStringLiteral("/at_test_pkg")).removeRecursively();
    }

    void targetsEnableControls()
    {
        TimelineModel model;
        QUndoStack stack;
        AudioToolsWidget panel;
        panel.setModel(&model, &stack);
        // With neither a video nor an audio target the beat list is empty, without even its header
        // rows.
        panel.setTargetClips(-1, -1);
        QCOMPARE(panel.beatTargetCombo->count(), 0);
        for (QWidget *w : std::initializer_list<QWidget *>{panel.applyBeatButton, panel.velocitySyncButton,
                                                          panel.setInButton, panel.setOutButton, panel.visualizerCombo,
                                                          panel.analyzeButton, panel.loadVstButton,
                                                          panel.autoSubtitleButton})
            QVERIFY(!w->isEnabled());

        // The model holds no clips at all, so these buttons follow the target ids alone. An audio
        // target is enough for loading a plugin and analysing, but not for beat keyframes.
        panel.setTargetClips(-1, 4);
        QVERIFY(panel.loadVstButton->isEnabled());
        QVERIFY(panel.analyzeButton->isEnabled());
        QVERIFY(!panel.applyBeatButton->isEnabled());

        // Both targets are set with different ids, so the 4 in the signal shows that subtitles are
        // requested for the audio clip and not for video clip 3.
        QSignalSpy subtitles(&panel, &AudioToolsWidget::autoSubtitleRequested);
        panel.setTargetClips(3, 4);
        QTest::mouseClick(panel.autoSubtitleButton, Qt::LeftButton);
        QCOMPARE(subtitles.count(), 1);
        QCOMPARE(subtitles.at(0).at(0).toInt(), 4);
    }

    // Disabled effects give no row but count in the numbering.
    void beatTargetRows()
    {
        TimelineModel model;
        QUndoStack stack;
        Clip clip = makeClip(1, 1, 0, 0.0, 0.0, 5.0);
        // The disabled Blur takes index 1, so the next one is index 2. Its label counts from one,
        // "Effect 3", while its key counts from zero, "fx_2_radius".
        clip.effects << effectOfType(ClipEffect::Pixelate) << effectOfType(ClipEffect::Blur, false)
                     << effectOfType(ClipEffect::Blur);
        ClipEffect shader = effectOfType(ClipEffect::CustomShader);
        // The row label comes from the file name without its extension and with underscores as
        // spaces, so my_glow.frag reads "my glow". The key keeps the property name unchanged after
        // "fx_3_cp_".
        shader.shaderPath = QStringLiteral("/x/my_glow.frag");
        shader.customProps.insert(QStringLiteral("glow_amount"), AnimatableProperty(1.0));
        // The last shader has no custom properties and so gives no row: the library header follows
        // directly after "my glow: glow_amount".
        clip.effects << shader << effectOfType(ClipEffect::CustomShader);
        model.addClips({clip});
        AudioToolsWidget panel;
        panel.setModel(&model, &stack);
        panel.setTargetClips(1, -1);

        QStringList texts;
        QStringList keys;
        for (int i = 0; i < panel.beatTargetCombo->count(); ++i) {
            texts << panel.beatTargetCombo->itemText(i);
            keys << panel.beatTargetCombo->itemData(i).toString();
        }
        const QStringList expectedTexts{
            "--- Base Transforms ---", "Scale (Bounce)", "Opacity (Flash)", "Rotation (Shake)", "Position Y (Jump)",
            "--- Currently Applied Effects ---", "Effect 1 (Pixel Size)", "Effect 3 (Blur Radius)",
            "my glow: glow_amount", "--- Add New Effect From Library ---", "Add: Blur", "Add: Pixelate"};
        // Only the first twelve rows are compared, so effects listed later in the library can
        // change without breaking this test.
        QCOMPARE(texts.mid(0, expectedTexts.size()), expectedTexts);
        // Row 5 is a header, which carries no key and therefore reads as an empty string.
        QCOMPARE(keys.mid(5, 4), (QStringList{"", "fx_0_pixelSize", "fx_2_radius", "fx_3_cp_glow_amount"}));
        QCOMPARE(panel.beatTargetCombo->currentIndex(), 0);
    }

    // Choosing a visualizer adds it with its declared defaults, another one
    // replaces it in place, "None" removes it; each is one undo step.
    void visualizers()
    {
        TimelineModel model;
        QUndoStack stack;
        Clip clip = makeClip(1, 1, 0, 0.0, 0.0, 5.0);
        clip.effects << effectOfType(ClipEffect::Blur) << effectOfType(ClipEffect::Pixelate);
        model.addClips({clip});
        AudioToolsWidget panel;
        panel.setModel(&model, &stack);
        panel.setTargetClips(1, -1);

        // A plain shader is listed by its file name up to the first dot with underscores kept,
        // unlike the package folder, whose underscores become spaces.
        const int waveRow = panel.visualizerCombo->findText(QStringLiteral("at_test_wave"));
        const int packageRow = panel.visualizerCombo->findText(QStringLiteral("at test pkg"));
        // findText gives -1 for a missing entry and row 0 is "None", so a real visualizer must be
        // above 0.
        QVERIFY(waveRow > 0);
        QVERIFY(packageRow > 0);
        QCOMPARE(panel.visualizerCombo->itemText(0), QStringLiteral("None"));

        QSignalSpy edits(&panel, &AudioToolsWidget::editCompleted);
        // Setting the index from code emits the same change signal as a user's choice, so this
        // line performs the edit.
        panel.visualizerCombo->setCurrentIndex(waveRow);
        QCOMPARE(stack.count(), 1);
        QCOMPARE(stack.text(0), QStringLiteral("Change Audio Visualizer"));
        QCOMPARE(edits.count(), 1);
        const Clip &withWave = *model.clipById(1);
        QCOMPARE(withWave.effects.size(), 3);
        QCOMPARE(withWave.effects[2].type, int(ClipEffect::CustomShader));
        QCOMPARE(withWave.effects[2].shaderPath, QFileInfo(waveFile).absoluteFilePath());
        QCOMPARE(withWave.effects[2].customProps.keys(), QStringList{QStringLiteral("speed")});
        QCOMPARE(withWave.effects[2].customProps.value(QStringLiteral("speed")).value, 2.0);

        // Moved to another clip and back: the list shows the clip's visualizer, no step.
        model.addClips({makeClip(2, 1, 0, 6.0, 0.0, 5.0)});
        panel.setTargetClips(2, -1);
        QCOMPARE(panel.visualizerCombo->currentIndex(), 0);
        panel.setTargetClips(1, -1);
        // Selecting a clip also moves the combo box, but this must not count as a choice: the undo
        // count below stays at 1.
        QCOMPARE(panel.visualizerCombo->currentIndex(), waveRow);
        QCOMPARE(stack.count(), 1);

        panel.visualizerCombo->setCurrentIndex(packageRow);
        const Clip &withPackage = *model.clipById(1);
        // Still three effects: the package took the wave's place at index 2 instead of being
        // appended as a fourth.
        QCOMPARE(withPackage.effects.size(), 3);
        QCOMPARE(withPackage.effects[2].customProps.value(QStringLiteral("gain")).value, 0.7);
        QCOMPARE(withPackage.effects[2].customProps.value(QStringLiteral("nodefault")).value, 0.0);

        panel.visualizerCombo->setCurrentIndex(0);
        QCOMPARE(model.clipById(1)->effects.size(), 2);
        QCOMPARE(model.clipById(1)->effects[1].type, int(ClipEffect::Pixelate));
        stack.undo();
        QCOMPARE(*model.clipById(1), withPackage);
        // The three steps are add, replace and remove. QUndoStack::count() includes undone
        // commands, so the undo above does not lower it.
        QCOMPARE(stack.count(), 3);
    }

    // "Load VST3 Plugin..." appends the module to the audio clip, asks the
    // inspector to open it, and the audio engine runs it.
    void loadVst3()
    {
        VstCallLog log;
        TimelineModel model;
        QUndoStack stack;
        const int media = model.addMedia(FixtureMedia::path(QStringLiteral("at_silences.wav")), 9.0);
        Clip clip = makeClip(1, media, 1, 0.0, 0.0, 9.0);
        // Two disabled plugins come first, so the loaded one lands at index 2. That is the index
        // the signal must report, counting disabled effects too.
        clip.effects << effectOfType(ClipEffect::Vst3Plugin) << effectOfType(ClipEffect::Vst3Plugin);
        clip.effects[0].enabled = false;
        clip.effects[1].enabled = false;
        model.addClips({clip});
        AudioToolsWidget panel;
        panel.setModel(&model, &stack);
        panel.setTargetClips(-1, 1);

        QString askedFolder;
        QString answer;
        // The chooser stands in for the file dialog. It captures by reference, so the test can
        // change `answer` between clicks and read back the folder it was offered.
        panel.setFileChooser([&](QWidget *, const QString &caption, const QString &folder, const QString &filter) {
            askedFolder = folder;
            // QCOMPARE leaves its function with a bare return, which would not compile in a lambda
            // returning QString, so the checks sit in an inner void lambda.
            [&] {
                QCOMPARE(caption, QStringLiteral("Select VST3 Plugin"));
                QCOMPARE(filter, QStringLiteral("VST3 Plugins (*.vst3)"));
            }();
            return answer;
        });
        QSignalSpy loaded(&panel, &AudioToolsWidget::vstPluginLoaded);

        QTest::mouseClick(panel.loadVstButton, Qt::LeftButton); // cancelled
        // No plugin folder has been remembered yet, so the dialog starts in the default one.
        QCOMPARE(askedFolder, QStringLiteral("C:/Program Files/Common Files/VST3"));
        QCOMPARE(stack.count(), 0);
        QCOMPARE(loaded.count(), 0);

        answer = QStringLiteral(VST_GAIN);
        QTest::mouseClick(panel.loadVstButton, Qt::LeftButton);
        QCOMPARE(stack.count(), 1);
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(loaded.at(0).at(0).toInt(), 1);
        QCOMPARE(loaded.at(0).at(1).toInt(), 2);
        const ClipEffect &effect = model.clipById(1)->effects[2];
        QCOMPARE(effect.type, int(ClipEffect::Vst3Plugin));
        QCOMPARE(effect.vst3Path, answer);
        QVERIFY(effect.enabled);
        // What is remembered is the folder of the chosen module, not the module's own path.
        QCOMPARE(QSettings(QStringLiteral("Kelvane"), QStringLiteral("Kelvane")).value("Paths/LastVst3Dir").toString(),
                 QFileInfo(answer).absolutePath());

        AudioMixer mixer;
        mixer.setDecodeBudget(ClipAudioReader::noBudget);
        mixer.updateTimeline(&model);
        // Two floats per frame, one for each stereo channel.
        std::vector<float> mix(size_t(AudioMixer::blockFrames) * 2, 0.0f);
        mixer.mixBlock(48000, mix.data(), AudioMixer::blockFrames);
        QVERIFY(log.lines().filter(QStringLiteral("component process 4096")).size() >= 1);
    }

    // Scrolling the panel passes over its choices; a focused one takes the wheel.
    void wheelChangesOnlyTheFocusedChoice()
    {
        TimelineModel model;
        QUndoStack stack;
        model.addClips({makeClip(1, 1, 0, 0.0, 0.0, 5.0)});
        AudioToolsWidget panel;
        panel.setModel(&model, &stack);
        panel.setTargetClips(1, -1);
        panel.show();
        panel.activateWindow();
        // A widget reports focus only while its window is active, so the hasFocus() check below
        // depends on this wait.
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        auto wheel = [](QComboBox *combo) {
            // An angle delta of -120 is one wheel notch downwards, which moves a combo box to the
            // next row, here from 0 to 1.
            QWheelEvent event(QPointF(5, 5), combo->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(combo, &event);
        };
        for (QComboBox *combo : {static_cast<QComboBox *>(panel.visualizerCombo), panel.beatTargetCombo}) {
            // A second row must exist, or an ignored wheel and an obeyed one would look the same.
            QVERIFY(combo->count() > 1);
            combo->setCurrentIndex(0);
            wheel(combo);
            QCOMPARE(combo->currentIndex(), 0);
            combo->setFocus();
            QVERIFY(combo->hasFocus());
            wheel(combo);
            QCOMPARE(combo->currentIndex(), 1);
            combo->clearFocus();
        }
    }

    // The property chosen to animate stays chosen when another clip is
    // selected, and each clip keeps its own; a header row is no choice, and
    // Apply waits for one.
    void beatTargetSurvivesSelection()
    {
        TimelineModel model;
        QUndoStack stack;
        Clip blurred = makeClip(2, 1, 0, 6.0, 0.0, 5.0);
        blurred.effects << effectOfType(ClipEffect::Blur);
        model.addClips({makeClip(1, 1, 0, 0.0, 0.0, 5.0), blurred});
        AudioToolsWidget panel;
        panel.setModel(&model, &stack);
        panel.setTargetClips(1, -1);
        QVERIFY(!panel.applyBeatButton->isEnabled()); // on the header row
        panel.beatTargetCombo->setCurrentIndex(panel.beatTargetCombo->findData(QStringLiteral("opacity")));
        panel.peakValueSpin->setValue(0.25);
        QVERIFY(panel.applyBeatButton->isEnabled());

        // Clip 2 has no choice of its own yet, so it takes over both the property and the peak
        // value set while clip 1 was selected.
        panel.setTargetClips(2, -1);
        QCOMPARE(panel.beatTargetCombo->currentData().toString(), QStringLiteral("opacity"));
        QCOMPARE(panel.peakValueSpin->value(), 0.25);
        QVERIFY(panel.applyBeatButton->isEnabled());

        // A row only the second clip has: the first keeps its own choice, a
        // third without one shows the header.
        panel.beatTargetCombo->setCurrentIndex(panel.beatTargetCombo->findData(QStringLiteral("fx_0_radius")));
        panel.setTargetClips(1, -1);
        QCOMPARE(panel.beatTargetCombo->currentData().toString(), QStringLiteral("opacity"));
        model.addClips({makeClip(3, 1, 0, 12.0, 0.0, 5.0)});
        panel.setTargetClips(2, -1);
        QCOMPARE(panel.beatTargetCombo->currentData().toString(), QStringLiteral("fx_0_radius"));
        // The latest choice, fx_0_radius, has no row here. The earlier "opacity" would have one,
        // but it is not brought back.
        panel.setTargetClips(3, -1);
        QCOMPARE(panel.beatTargetCombo->currentIndex(), 0);
        QVERIFY(!panel.applyBeatButton->isEnabled());
    }

    void retranslation()
    {
        // The translator marks its output with angle brackets, so a text that was never
        // translated, or was translated twice, can be recognised.
        AudioToolsWidget panel(nullptr, [](const QString &text) -> QString { return QStringLiteral("<") + text + QStringLiteral(">"); });
        QCOMPARE(panel.applyBeatButton->text(), QStringLiteral("<Apply Beat Keyframes>"));
        QStringList titles;
        for (QGroupBox *g : panel.findChildren<QGroupBox *>())
            titles << g->title();
        // Guards the loop below, which would pass without checking anything if no group boxes were
        // found.
        QCOMPARE(titles.size(), 5);
        panel.retranslateUI();
        // A title starting with "<<" would mean that the displayed text had been translated again
        // instead of the source text.
        for (QGroupBox *g : panel.findChildren<QGroupBox *>())
            QVERIFY2(g->title().startsWith(QStringLiteral("<")) && !g->title().startsWith(QStringLiteral("<<")),
                     qPrintable(g->title()));
    }
};

// Creates the application and runs the private slots in the order they are declared. The class is
// defined in a .cpp file, so its generated moc code has to be included after it.
QTEST_MAIN(AudioToolsWidgetTest)
#include "tst_AudioToolsWidget.moc"
