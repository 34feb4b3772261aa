// Plug-in parameter automation from the real main window: a parameter moved
// in the plug-in's editor is recorded into the effect's automation key
// (when armed, or when the key exists), outside the undo stack but marking
// the project modified, and the audio engine plays the recorded keys back
// through the test VST3 module (its call log). An open editor and a card's
// "Automate" tick follow their effect when another effect of the clip goes,
// through undo and redo, and a ticked card removed comes back ticked on undo; the editor closes without writing when its own goes. A New while an editor is open closes it without writing.
// Plug-in files are chosen through the window's dialogs; a file that is no
// plug-in of the kind asked for is refused with a warning naming it.

#include "app/MainWindow.h"
#include "app/shell/DialogSeam.h"
#include "engine/sound/AudioMixer.h"
#include "engine/sound/ClipAudioReader.h"
#include "inspector/EffectControlsWidget.h"
#include "inspector/VSTUIWindow.h"
#include "model/ClipSetCommands.h"
#include "panels/AudioToolsWidget.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/ModalCloser.h"
#include "tests/support/ModelBuilders.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

namespace {

const QString nativeButtonText = QStringLiteral("Load Native Video Plugin (.dll)...");

QPushButton *buttonWithText(QWidget *parent, const QString &text)
{
    for (QPushButton *button : parent->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

class CallLog
{
public:
    CallLog() { qputenv("KELVANE_TEST_VST_LOG", dir.filePath("log").toUtf8()); }
    ~CallLog() { qunsetenv("KELVANE_TEST_VST_LOG"); }
    QStringList lines() const
    {
        QFile f(dir.filePath("log"));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir dir;
};

// A new effect of the gain module: an effect of its own, however alike.
ClipEffect gainEffect()
{
    ClipEffect gain;
    gain.type = ClipEffect::Vst3Plugin;
    gain.vst3Path = QStringLiteral(VST_GAIN);
    return gain;
}

// Audio clip 1 over [2, 6) on the sawtooth fixture, with the gain module as
// effect 1 behind a blur, selected and shown in the inspector.
struct Window
{
    WindowTestSupport::IsolatedSettings settings;
    QTemporaryDir folder;
    MainWindow window;
    EffectControlsWidget *inspector = nullptr;

    Window()
    {
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        inspector = window.effectControls;
        const int media = window.model.addMedia(FixtureMedia::path("sawtooth_48k_stereo.wav"), 10.0);
        Clip c = ModelBuilders::clip(1, 2, 4, 0, 1);
        c.mediaId = media;
        ClipEffect blur;
        blur.type = ClipEffect::Blur;
        c.effects = {blur, gainEffect()};
        c.selected = true;
        window.undoStack->push(new AddClipsCommand(&window.model, {c}));
        window.undoStack->clear();
        // A titled project: unsaved only through its changes.
        window.currentProjectPath = folder.filePath(QStringLiteral("automation.kvproj"));
        window.onTimelineSelectionChanged();
        QCOMPARE(inspector->targetClipId, 1);
        QCOMPARE(inspector->effectCards.size(), std::size_t(2));
    }
    ClipEffect &gain() { return window.model.clipById(1)->effects[1]; }

    // Video clip 2 over [0, 4) beside the audio clip, both selected: the
    // inspector shows the video clip, the audio tools target both.
    void addSelectedVideoClip()
    {
        const int media = window.model.addMedia(QStringLiteral("/media/clip.mp4"), 10.0);
        Clip c = ModelBuilders::clip(2, 0, 4);
        c.mediaId = media;
        c.selected = true;
        window.undoStack->push(new AddClipsCommand(&window.model, {c}));
        window.undoStack->clear();
        window.onTimelineSelectionChanged();
        QCOMPARE(inspector->targetClipId, 2);
        QCOMPARE(window.audioToolsWidget->audioClipId, 1);
    }
};

} // namespace

class tst_PluginAutomation : public QObject
{
    Q_OBJECT

private slots:
    void armedCardRecordsKeysOutsideTheStack();
    void unarmedMovesUpdateOnlyExistingKeys();
    void recordedKeysPlayBackThroughTheEngine();
    void editorFollowsItsEffectAsOthersGo_data();
    void editorFollowsItsEffectAsOthersGo();
    void tickAndEditorStayWithTheirEffect_data();
    void tickAndEditorStayWithTheirEffect();
    void removedCardComesBackTicked();
    void newProjectClosesOpenEditorsWithoutWriting();
    void choosingANativePluginAddsItsCard();
    void filesThatAreNoPluginsAreRefused_data();
    void filesThatAreNoPluginsAreRefused();
};

void tst_PluginAutomation::armedCardRecordsKeysOutsideTheStack()
{
    Window w;
    QVERIFY(!w.window.isUnsaved());
    w.inspector->effectCards[1].automateCheck->setChecked(true);
    w.window.onSeek(3.0, false);
    w.window.onVstParamTweaked(1, 1, 1, 0.8f);
    w.window.onSeek(5.0, false);
    w.window.onVstParamTweaked(1, 1, 1, 0.2f);

    const AnimatableProperty gain = w.gain().customProps.value(QStringLiteral("VST_1_Gain"));
    QVERIFY(gain.animated);
    QCOMPARE(gain.keyframes.size(), 2);
    QCOMPARE(gain.keyframes.value(1.0), double(0.8f));
    QCOMPARE(gain.keyframes.value(3.0), double(0.2f));
    QCOMPARE(w.window.undoStack->count(), 0);
    QVERIFY(w.window.isUnsaved());
    QVERIFY(w.window.windowTitle().endsWith(QLatin1Char('*')));
    // The card shows the new row and stays armed.
    QCOMPARE(w.inspector->effectCards[1].paramRows.size(), std::size_t(1));
    QVERIFY(w.inspector->effectCards[1].automateCheck->isChecked());
    // The mixer holds the new keys.
    const std::vector<MixerClip> clips = w.window.audioDecoder.timelineClips();
    QCOMPARE(clips.size(), std::size_t(1));
    QCOMPARE(clips[0].vstAutomation.at(0).value(QStringLiteral("VST_1_Gain")).keyframes.size(), 2);
}

void tst_PluginAutomation::unarmedMovesUpdateOnlyExistingKeys()
{
    Window w;
    w.window.onSeek(3.0, false);
    w.window.onVstParamTweaked(1, 1, 1, 0.8f);
    QVERIFY(w.gain().customProps.isEmpty());
    QVERIFY(!w.window.isUnsaved());

    w.gain().customProps.insert(QStringLiteral("VST_1_Gain"), AnimatableProperty(0.5));
    w.window.onVstParamTweaked(1, 1, 1, 0.3f);
    QCOMPARE(w.gain().customProps.value(QStringLiteral("VST_1_Gain")).value, double(0.3f));
    QVERIFY(!w.gain().customProps.value(QStringLiteral("VST_1_Gain")).animated);
    QVERIFY(w.window.isUnsaved());
    // A parameter the module does not have is not recorded.
    w.window.onVstParamTweaked(1, 1, 77, 0.3f);
    QCOMPARE(w.gain().customProps.size(), 1);
}

void tst_PluginAutomation::recordedKeysPlayBackThroughTheEngine()
{
    CallLog log;
    Window w;
    w.inspector->effectCards[1].automateCheck->setChecked(true);
    w.window.onSeek(2.0, false);
    w.window.onVstParamTweaked(1, 1, 1, 0.75f);

    AudioMixer mixer;
    mixer.setDecodeBudget(ClipAudioReader::noBudget);
    mixer.updateTimeline(&w.window.model);
    std::vector<float> block(std::size_t(AudioMixer::blockFrames) * 2, 0.0f);
    mixer.mixBlock(2 * 48000, block.data(), AudioMixer::blockFrames);
    const QStringList played = log.lines().filter(QStringLiteral("component process"));
    QVERIFY2(!played.isEmpty(), qPrintable(log.lines().join('\n')));
    QVERIFY2(played.last().contains(QStringLiteral("1=0.750000")), qPrintable(played.last()));
}

void tst_PluginAutomation::editorFollowsItsEffectAsOthersGo_data()
{
    QTest::addColumn<bool>("firstIsBlur");
    QTest::addColumn<bool>("undoAndRedo");
    // Three effects of one module, alike in every value.
    QTest::newRow("same module") << false << false;
    QTest::newRow("same module, removal undone and redone") << false << true;
    QTest::newRow("blur first, removal undone and redone") << true << true;
}

void tst_PluginAutomation::editorFollowsItsEffectAsOthersGo()
{
    QFETCH(bool, firstIsBlur);
    QFETCH(bool, undoAndRedo);
    Window w;
    // Effects A, B, C; B and C are of one module and both record the gain.
    Clip &clip = *w.window.model.clipById(1);
    const ClipEffect blur = clip.effects[0];
    clip.effects.clear();
    for (int i = 0; i < 3; ++i) {
        ClipEffect gain = gainEffect();
        gain.customProps.insert(QStringLiteral("VST_1_Gain"), AnimatableProperty(0.5));
        clip.effects.append(i == 0 && firstIsBlur ? blur : gain);
    }
    w.inspector->refresh();
    w.inspector->openVstUI(1, 1);
    QPointer<VSTUIWindow> editor = w.inspector->findChildren<VSTUIWindow *>().value(0);
    QVERIFY(editor);

    QTest::mouseClick(w.inspector->effectCards[0].removeButton, Qt::LeftButton);
    QCOMPARE(w.window.model.clipById(1)->effects.size(), 2);
    if (undoAndRedo) {
        w.window.undoStack->undo();
        QCOMPARE(w.window.model.clipById(1)->effects.size(), 3);
        w.window.undoStack->redo();
    }
    QCOMPARE(w.window.undoStack->count(), 1);
    QVERIFY(editor);

    // A knob moved in the editor reaches B, now first, and not C.
    QSignalSpy states(w.inspector, &EffectControlsWidget::liveVstStateChanged);
    w.window.onSeek(3.0, false);
    editor->onParamChanged(1, 0.8);
    const auto recorded = [&](int index) {
        return w.window.model.clipById(1)->effects[index].customProps.value(QStringLiteral("VST_1_Gain")).value;
    };
    QTRY_COMPARE(recorded(0), double(0.8f));
    QCOMPARE(recorded(1), 0.5);
    QTRY_COMPARE(states.size(), 1);
    QCOMPARE(states.first().at(1).toInt(), 0);

    // B goes: the editor closes and writes nothing, not even into C.
    QTest::mouseClick(w.inspector->effectCards[0].removeButton, Qt::LeftButton);
    QCOMPARE(w.window.undoStack->count(), 2);
    QTRY_VERIFY(editor.isNull());
    QCOMPARE(w.window.undoStack->count(), 2);
    const Clip &left = *w.window.model.clipById(1);
    QCOMPARE(left.effects.size(), 1);
    QVERIFY(left.effects[0].vst3State.isEmpty());
    QCOMPARE(left.effects[0].customProps.value(QStringLiteral("VST_1_Gain")).value, 0.5);
}

void tst_PluginAutomation::tickAndEditorStayWithTheirEffect_data()
{
    QTest::addColumn<bool>("openedBeforeRemoval");
    QTest::addColumn<bool>("armed"); // B's card ticked, else only B's stored value follows the editor
    QTest::newRow("armed, editor opened before the removal") << true << true;
    QTest::newRow("armed, editor opened after the removal") << false << true;
    QTest::newRow("not armed, editor opened after the removal") << false << false;
}

void tst_PluginAutomation::tickAndEditorStayWithTheirEffect()
{
    QFETCH(bool, openedBeforeRemoval);
    QFETCH(bool, armed);
    Window w;
    // Two cards of the gain module, A and B; B stores the gain.
    const QString key = QStringLiteral("VST_1_Gain");
    ClipEffect b = gainEffect();
    b.customProps.insert(key, AnimatableProperty(0.5));
    w.window.model.clipById(1)->effects = {gainEffect(), b};
    w.inspector->refresh();
    QCOMPARE(w.inspector->effectCards.size(), std::size_t(2));
    w.inspector->effectCards[1].automateCheck->setChecked(armed);
    if (openedBeforeRemoval)
        w.inspector->openVstUI(1, 1);
    QTest::mouseClick(w.inspector->effectCards[0].removeButton, Qt::LeftButton);
    QCOMPARE(w.window.model.clipById(1)->effects.size(), 1);
    if (!openedBeforeRemoval)
        w.inspector->openVstUI(1, 0);
    const QList<VSTUIWindow *> editors = w.inspector->findChildren<VSTUIWindow *>();
    QCOMPARE(editors.size(), 1);
    QPointer<VSTUIWindow> editor = editors.first();

    // B at `index`: only its card may be ticked, and a knob moved in the
    // editor at `playhead` reaches B alone (a key when armed, else its value).
    const auto staysWithB = [&](int index, double playhead, double value) {
        const int effects = int(w.window.model.clipById(1)->effects.size());
        QCOMPARE(int(w.inspector->effectCards.size()), effects);
        for (int i = 0; i < effects; ++i) {
            QCOMPARE(w.inspector->effectCards[std::size_t(i)].automateCheck->isChecked(), armed && i == index);
            QCOMPARE(w.inspector->isAutomationArmed(1, i), armed && i == index);
        }
        w.window.onSeek(playhead, false);
        QVERIFY(editor);
        QCOMPARE(editor->effectIndex(), index);
        editor->onParamChanged(1, value);
        const auto recorded = [&] {
            const AnimatableProperty gain = w.window.model.clipById(1)->effects[index].customProps.value(key);
            return armed ? gain.keyframes.value(playhead - 2.0, -1.0) : gain.value;
        };
        QTRY_COMPARE(recorded(), double(float(value)));
        for (int i = 0; i < effects; ++i) {
            if (i != index)
                QVERIFY(!w.window.model.clipById(1)->effects[i].customProps.contains(key));
        }
    };
    staysWithB(0, 3.0, 0.8);
    if (QTest::currentTestFailed())
        return;
    w.window.onUndo();
    staysWithB(1, 4.0, 0.6);
    if (QTest::currentTestFailed())
        return;
    w.window.onRedo();
    staysWithB(0, 5.0, 0.4);
    if (QTest::currentTestFailed())
        return;

    // Closed with A back in front, the editor writes its state into B.
    w.window.onUndo();
    QVERIFY(editor);
    editor->close();
    QTRY_VERIFY(editor.isNull());
    const Clip &clip = *w.window.model.clipById(1);
    QVERIFY(clip.effects[0].vst3State.isEmpty());
    QVERIFY(!clip.effects[1].vst3State.isEmpty());
}

void tst_PluginAutomation::removedCardComesBackTicked()
{
    Window w;
    // Two cards of the gain module, A and B; B ticked.
    const QString key = QStringLiteral("VST_1_Gain");
    w.window.model.clipById(1)->effects = {gainEffect(), gainEffect()};
    w.inspector->refresh();
    QCOMPARE(w.inspector->effectCards.size(), std::size_t(2));
    QTest::mouseClick(w.inspector->effectCards[1].automateCheck, Qt::LeftButton,
                      {}, QPoint(8, w.inspector->effectCards[1].automateCheck->height() / 2));
    QVERIFY(w.inspector->effectCards[1].automateCheck->isChecked());

    const auto ticks = [&] {
        QList<bool> ticked;
        for (const EffectCardUi &card : w.inspector->effectCards)
            ticked.append(card.automateCheck->isChecked());
        return ticked;
    };
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(w.inspector->effectCards[1].removeButton, Qt::LeftButton);
        QCOMPARE(w.window.model.clipById(1)->effects.size(), 1);
        QCOMPARE(ticks(), QList<bool>({false}));
        w.window.onUndo();
        QCOMPARE(w.window.model.clipById(1)->effects.size(), 2);
        QCOMPARE(ticks(), QList<bool>({false, true}));
        QVERIFY(w.inspector->isAutomationArmed(1, 1));
        w.window.onRedo();
        QCOMPARE(ticks(), QList<bool>({false}));
        w.window.onUndo();
        QCOMPARE(ticks(), QList<bool>({false, true}));
    }
    // The card back records as before: a knob moved keys B alone.
    w.window.onSeek(3.0, false);
    w.window.onVstParamTweaked(1, 1, 1, 0.8f);
    QCOMPARE(w.window.model.clipById(1)->effects[1].customProps.value(key).keyframes.value(1.0, -1.0), double(0.8f));
    QVERIFY(!w.window.model.clipById(1)->effects[0].customProps.contains(key));

    // Unticked and removed, it comes back unticked.
    QTest::mouseClick(w.inspector->effectCards[1].automateCheck, Qt::LeftButton,
                      {}, QPoint(8, w.inspector->effectCards[1].automateCheck->height() / 2));
    QCOMPARE(ticks(), QList<bool>({false, false}));
    QTest::mouseClick(w.inspector->effectCards[1].removeButton, Qt::LeftButton);
    w.window.onUndo();
    QCOMPARE(ticks(), QList<bool>({false, false}));
}

void tst_PluginAutomation::newProjectClosesOpenEditorsWithoutWriting()
{
    Window w;
    w.inspector->openVstUI(1, 1);
    QCOMPARE(w.inspector->findChildren<VSTUIWindow *>().size(), 1);
    DialogScript script;
    script.answerButton(QMessageBox::Discard);
    w.window.onNewProject();
    QTRY_COMPARE(w.inspector->findChildren<VSTUIWindow *>().size(), 0);
    QCOMPARE(w.window.undoStack->count(), 0);
    // The next project's clip of the same id is left alone.
    Clip c = ModelBuilders::clip(1, 0, 4, 0, 1);
    ClipEffect gain;
    gain.type = ClipEffect::Vst3Plugin;
    gain.vst3Path = QStringLiteral(VST_GAIN);
    c.effects = {gain};
    w.window.model.clips.push_back(c);
    QCoreApplication::processEvents();
    QVERIFY(w.window.model.clips[0].effects[0].vst3State.isEmpty());
}

void tst_PluginAutomation::choosingANativePluginAddsItsCard()
{
    Window w;
    w.addSelectedVideoClip();
    ModalCloser closer;
    DialogScript script;
    script.answerFile(QStringLiteral(NATIVE_INVERT));
    QPushButton *load = buttonWithText(w.inspector, nativeButtonText);
    QVERIFY(load);
    QTest::mouseClick(load, Qt::LeftButton);
    QCOMPARE(script.asked.size(), size_t(1));
    QCOMPARE(script.asked[0].kind, Dialogs::Kind::OpenFile);
    QCOMPARE(script.asked[0].title, QStringLiteral("Select Native Video Plugin"));
    QCOMPARE(w.window.undoStack->count(), 1);
    const ClipEffect &effect = w.window.model.clipById(2)->effects.at(0);
    QCOMPARE(effect.type, int(ClipEffect::NativePlugin));
    QCOMPARE(effect.nativePath, QStringLiteral(NATIVE_INVERT));
    QCOMPARE(effect.customProps.value(QStringLiteral("Amount")).value, 1.0);
    QCOMPARE(w.inspector->effectCards.size(), std::size_t(1));
    QCOMPARE(w.inspector->effectCards[0].effectType, int(ClipEffect::NativePlugin));
}

void tst_PluginAutomation::filesThatAreNoPluginsAreRefused_data()
{
    QTest::addColumn<bool>("native"); // the inspector's native plug-in button, else the audio tools' VST3 button
    QTest::addColumn<QString>("file"); // a bare name: a text file of that name
    QTest::newRow("VST3: a text file") << false << QStringLiteral("notes.vst3");
    QTest::newRow("VST3: a native video plug-in") << false << QStringLiteral(NATIVE_INVERT);
    QTest::newRow("VST3: a missing file") << false << QStringLiteral("/nowhere/missing.vst3");
    QTest::newRow("native: a text file") << true << QStringLiteral("notes.so");
    QTest::newRow("native: a VST3 module") << true << QStringLiteral(VST_GAIN);
}

void tst_PluginAutomation::filesThatAreNoPluginsAreRefused()
{
    QFETCH(bool, native);
    QFETCH(QString, file);
    Window w;
    w.addSelectedVideoClip();
    if (!file.contains(QLatin1Char('/'))) {
        QFile text(w.folder.filePath(file));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("Not a plug-in, only words.\n");
        file = text.fileName();
    }
    const QList<ClipEffect> audioBefore = w.window.model.clipById(1)->effects;
    const QList<ClipEffect> videoBefore = w.window.model.clipById(2)->effects;

    ModalCloser closer;
    DialogScript script;
    script.answerFile(file);
    QPushButton *load = native ? buttonWithText(w.inspector, nativeButtonText) : w.window.audioToolsWidget->loadVstButton;
    QVERIFY(load);
    QTest::mouseClick(load, Qt::LeftButton);

    QCOMPARE(script.asked.size(), size_t(2));
    QCOMPARE(script.asked[1].kind, Dialogs::Kind::Warning);
    QVERIFY2(script.asked[1].text.contains(QFileInfo(file).fileName()), qPrintable(script.asked[1].text));
    QCOMPARE(w.window.undoStack->count(), 0);
    QCOMPARE(w.window.model.clipById(1)->effects.size(), audioBefore.size());
    QCOMPARE(w.window.model.clipById(2)->effects.size(), videoBefore.size());
    QCOMPARE(w.inspector->effectCards.size(), std::size_t(videoBefore.size()));
    QCoreApplication::processEvents();
    QCOMPARE(w.inspector->findChildren<VSTUIWindow *>().size(), 0);
}

QTEST_MAIN(tst_PluginAutomation)
#include "tst_PluginAutomation.moc"
