// The audio tools inside the real main window: the panel in the "Audio Tools"
// dock, its targets following the timeline's selection, the playhead it reads,
// a project reset clearing its targets, and its edits taking the window's road;
// the pieces its cuts make keep a tracked clip's picture on the object.

#include "app/MainWindow.h"
#include "inspector/EffectControlsWidget.h"
#include "playback/PreviewLayers.h"
#include "model/ClipSetCommands.h"
#include "panels/AudioToolsWidget.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/panels/AudioToolsTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/ModelBuilders.h"
#include "tests/support/TestFrames.h"
#include "timeline/TimelineWidget.h"

#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <optional>

using ModelBuilders::clip;

namespace {

// A small frame whose pts names its clip.
VideoFramePtr frameFor(int clipId)
{
    VideoFramePtr f = TestFrames::rgba(2, 2, [](int, int) { return QColor(Qt::white); });
    f->pts = clipId;
    return f;
}

// The layer the render path makes for a clip at a timeline time, if any.
std::optional<RenderLayer> layerOf(const TimelineModel &model, int clipId, double time)
{
    for (RenderLayer &layer : PreviewLayers::build(model, time, frameFor, {}))
        if (int(layer.frame->pts) == clipId)
            return layer;
    return std::nullopt;
}

double rateOf(const Clip &clip)
{
    return std::abs(clip.speed) < 0.0001 ? 1.0 : clip.speed;
}

// Tracking results as the tracker leaves them: a key every 0.2 s of source
// over the clip's material, each value a function of its source time; and a
// mask, which the tracker carries along.
void track(Clip &clip)
{
    clip.tracker.enabled = true;
    clip.tracker.action = 1;
    ClipTracker &t = clip.tracker;
    for (AnimatableProperty *p : {&t.offsetX, &t.offsetY, &t.scale, &t.rotation})
        p->animated = true;
    const double r = rateOf(clip);
    const double first = std::min(clip.sourceIn, clip.sourceIn + r * clip.duration);
    const double last = std::max(clip.sourceIn, clip.sourceIn + r * clip.duration);
    for (double x = first; x <= last + 1e-9; x += 0.2) {
        const double local = (x - clip.sourceIn) / r;
        t.offsetX.keyframes.insert(local, 60.0 * std::sin(1.3 * x));
        t.offsetY.keyframes.insert(local, 25.0 * std::cos(0.7 * x) + 4.0 * x);
        t.scale.keyframes.insert(local, 1.0 + 0.2 * std::sin(x));
        t.rotation.keyframes.insert(local, 12.0 * std::sin(0.9 * x));
    }
    ClipMask mask;
    mask.centerX = 30.0;
    mask.centerY = -20.0;
    mask.sizeX = 120.0;
    mask.sizeY = 80.0;
    clip.masks.append(mask);
}

bool same(float a, float b)
{
    return std::abs(a - b) <= 1e-3f * std::max(1.0f, std::abs(b));
}

} // namespace

class tst_AudioToolsInWindow : public QObject
{
    Q_OBJECT

private slots:
    void panelFollowsTheWindow()
    {
        WindowTestSupport::IsolatedSettings settings;
        MainWindow window;
        auto *scroll = qobject_cast<QScrollArea *>(window.audioToolsDock->widget());
        QVERIFY(scroll);
        auto *panel = qobject_cast<AudioToolsWidget *>(scroll->widget());
        QVERIFY(panel);
        QCOMPARE(panel, window.audioToolsWidget);
        QCOMPARE(panel->model, &window.model);
        QCOMPARE(panel->undoStack, window.undoStack);

        window.model.addMedia(QStringLiteral("/media/clip.mp4"), 100.0);
        std::vector<Clip> clips{clip(1, 0, 4), clip(2, 0, 4, 0, 1), clip(3, 5, 4), clip(4, 5, 4, 0, 1)};
        for (Clip &c : clips)
            c.selected = c.id >= 2;
        window.undoStack->push(new AddClipsCommand(&window.model, clips));
        window.onTimelineSelectionChanged();
        QCOMPARE(panel->videoClipId, 3);
        QCOMPARE(panel->audioClipId, 2);
        QVERIFY(panel->loadVstButton->isEnabled());

        window.onSeek(2.5, false);
        QCOMPARE(panel->playheadTime, 2.5);

        // The VST3 question goes through the window's dialog seam, and so
        // does the warning that a missing module is refused.
        DialogScript dialogs;
        dialogs.answerFile(QStringLiteral("/nowhere/at_missing.vst3"));
        QTest::mouseClick(panel->loadVstButton, Qt::LeftButton);
        QCOMPARE(dialogs.asked.size(), size_t(2));
        QCOMPARE(dialogs.asked[0].title, QStringLiteral("Select VST3 Plugin"));
        QCOMPARE(dialogs.asked[1].kind, Dialogs::Kind::Warning);
        QCOMPARE(window.model.clipById(2)->effects.size(), 0);

        // A visualizer change is an undo step; the panel's selection signal
        // re-targets the panel through the window.
        const int before = window.undoStack->count();
        panel->onVisualizerChanged(0);
        QCOMPARE(window.undoStack->count(), before + 1);
        window.model.clipById(3)->selected = false;
        emit panel->selectionChanged();
        QCOMPARE(panel->videoClipId, -1);

        dialogs.answerButton(QMessageBox::Discard);
        window.onNewProject();
        QCOMPARE(panel->videoClipId, -1);
        QCOMPARE(panel->audioClipId, -1);
        QVERIFY(!panel->analyzeButton->isEnabled());
    }

    // The tools that need a clip are disabled until one is selected. The
    // property chosen to animate stays with its clip through other
    // selections, an audio clip alone among them; a clip on a header row has
    // no choice, and its Apply button is disabled and changes nothing.
    void beatTargetStaysWithItsClip()
    {
        using namespace AudioToolsTestSupport;
        WindowTestSupport::IsolatedSettings settings;
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        AudioToolsWidget *panel = window.audioToolsWidget;
        window.audioToolsDock->show();
        window.audioToolsDock->raise();
        TimelineModel &model = window.model;
        const int video = addAnalysedMedia(model, QStringLiteral("at_silences_av.mkv"), 9.0, true);
        const int clicks = addAnalysedMedia(model, QStringLiteral("at_clicks_100bpm.wav"), 10.0, false);
        Clip blurred = makeClip(3, video, 0, 5.0, 0.0, 4.0);
        ClipEffect blur;
        blur.type = ClipEffect::Blur;
        blurred.effects = {blur};
        window.undoStack->push(new AddClipsCommand(
            &model, {makeClip(1, clicks, 1, 0.0, 0.0, 10.0), makeClip(2, video, 0, 0.0, 0.0, 4.0), blurred,
                     makeClip(4, video, 1, 0.0, 0.0, 4.0)}));
        const auto select = [&](int id) {
            for (Clip &c : model.clips)
                c.selected = c.id == id;
            window.onTimelineSelectionChanged();
        };
        const auto choose = [&](const QString &key) {
            const int row = panel->beatTargetCombo->findData(key);
            QVERIFY(row > 0);
            panel->beatTargetCombo->setCurrentIndex(row);
        };
        const auto chosen = [&] { return panel->beatTargetCombo->currentData().toString(); };

        // Nothing selected yet: the tools that need a clip wait for one.
        for (QPushButton *tool : {panel->applyBeatButton, panel->velocitySyncButton, panel->loadVstButton})
            QVERIFY2(!tool->isEnabled(), qPrintable(tool->text()));

        select(2);
        QCOMPARE(panel->videoClipId, 2);
        QCOMPARE(panel->beatTargetCombo->currentIndex(), 0); // the header
        QVERIFY(!panel->applyBeatButton->isEnabled());
        QTest::mouseClick(panel->applyBeatButton, Qt::LeftButton);
        QCOMPARE(window.undoStack->count(), 1);
        choose(QStringLiteral("opacity"));
        QVERIFY(panel->applyBeatButton->isEnabled());
        select(3);
        choose(QStringLiteral("fx_0_radius"));
        select(4); // audio alone: no video clip, no list
        QCOMPARE(panel->videoClipId, -1);
        select(2);
        QCOMPARE(chosen(), QStringLiteral("opacity"));
        QVERIFY(panel->applyBeatButton->isEnabled());
        select(3);
        QCOMPARE(chosen(), QStringLiteral("fx_0_radius"));
        select(2);
        QCOMPARE(chosen(), QStringLiteral("opacity"));

        // Applied, the keys land on the clip whose choice it was.
        QTest::mouseClick(panel->applyBeatButton, Qt::LeftButton);
        QCOMPARE(window.undoStack->count(), 2);
        QVERIFY(model.clipById(2)->opacity.animated);
    }

    // A disabled button is drawn in grey with dim text, not in the colour it
    // has while enabled, wherever its colour comes from.
    void disabledButtonsLookDisabled_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Apply Beat Keyframes") << "apply";
        QTest::newRow("Slice & Sync to Beats") << "sync";
        QTest::newRow("Remove Selected Silences") << "remove";
        QTest::newRow("Export Video") << "export";
        QTest::newRow("Start Tracking") << "tracking";
    }
    void disabledButtonsLookDisabled()
    {
        QFETCH(QString, button);
        WindowTestSupport::IsolatedSettings settings;
        MainWindow window;
        window.resize(1400, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        AudioToolsWidget *panel = window.audioToolsWidget;
        QPushButton *shown = button == QLatin1String("apply")    ? panel->applyBeatButton
                             : button == QLatin1String("sync")   ? panel->velocitySyncButton
                             : button == QLatin1String("remove") ? panel->removeSilencesButton
                             : button == QLatin1String("export") ? window.exportButton
                                                                 : window.effectControls->startTrackingButton;
        shown->resize(std::max(shown->width(), 120), std::max(shown->height(), 30));
        // The face beside the text, and the text's brightest pixel.
        const auto look = [&](bool enabled) {
            shown->setEnabled(enabled);
            const QImage picture = shown->grab().toImage();
            const QColor face = picture.pixelColor(6, picture.height() / 2);
            int brightest = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    brightest = std::max(brightest, qGray(picture.pixel(x, y)));
            return std::pair<QColor, int>(face, brightest);
        };
        const auto [enabledFace, enabledText] = look(true);
        const auto [disabledFace, disabledText] = look(false);
        QVERIFY2(enabledFace != disabledFace, qPrintable(disabledFace.name()));
        // Grey: no channel stands out.
        const int spread = std::max({disabledFace.red(), disabledFace.green(), disabledFace.blue()})
                           - std::min({disabledFace.red(), disabledFace.green(), disabledFace.blue()});
        QVERIFY2(spread <= 8, qPrintable(disabledFace.name()));
        QVERIFY2(disabledFace.lightness() < 60, qPrintable(disabledFace.name()));
        QVERIFY2(disabledText < enabledText - 60, qPrintable(QStringLiteral("%1 %2").arg(disabledText).arg(enabledText)));
    }

    // Slice & Sync with a cycle too long for the beats changes no speed: it
    // says so and why, and slices nothing.
    void velocitySyncThatFitsNoBeatSaysSo()
    {
        using namespace AudioToolsTestSupport;
        WindowTestSupport::IsolatedSettings settings;
        MainWindow window;
        AudioToolsWidget *panel = window.audioToolsWidget;
        TimelineModel &model = window.model;
        const int video = addAnalysedMedia(model, QStringLiteral("at_silences_av.mkv"), 9.0, true);
        const int clicks = addAnalysedMedia(model, QStringLiteral("at_clicks_100bpm.wav"), 10.0, false);
        window.undoStack->push(new AddClipsCommand(
            &model, {makeClip(2, video, 0, 0.0, 0.0, 8.0, 1.0, true), makeClip(1, clicks, 1, 0.0, 0.0, 10.0)}));
        window.onTimelineSelectionChanged();
        QCOMPARE(panel->videoClipId, 2);
        const std::vector<Clip> before = model.clips;
        const int steps = window.undoStack->count();

        // 3 s of source between clicks 0.6 s apart would need 5x.
        window.onSeek(1.0, false);
        QTest::mouseClick(panel->setInButton, Qt::LeftButton);
        window.onSeek(4.0, false);
        QTest::mouseClick(panel->setOutButton, Qt::LeftButton);
        QTest::mouseClick(panel->velocitySyncButton, Qt::LeftButton);
        const QString said = panel->cycleLabel->text();
        QVERIFY2(said.startsWith(QStringLiteral("Not synced: the 3.00s cycle would play faster than 4x between beats")),
                 qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("no clip was changed")), qPrintable(said));
        QCOMPARE(window.undoStack->count(), steps);
        QCOMPARE(model.clips, before);
        QVERIFY(window.statusBar()->currentMessage().startsWith(QStringLiteral("Not synced:")));

        // A cycle that fits is applied and says so.
        window.onSeek(1.5, false);
        QTest::mouseClick(panel->setOutButton, Qt::LeftButton);
        QTest::mouseClick(panel->velocitySyncButton, Qt::LeftButton);
        QCOMPARE(panel->cycleLabel->text(), QStringLiteral("Velocity Sync Applied!"));
        QCOMPARE(window.undoStack->count(), steps + 1);
    }

    // What Slice & Sync said about one clip stays while that clip, or a piece
    // the sync made of it, is selected on the timeline, and gives way to the
    // cycle once another clip is.
    void syncMessageGoesWithItsClip_data()
    {
        QTest::addColumn<double>("out"); // the cycle runs from 1 s of source
        QTest::addColumn<QString>("said");
        QTest::newRow("not synced") << 4.0 << "Not synced: the 3.00s cycle";
        QTest::newRow("applied") << 1.5 << "Velocity Sync Applied!";
    }
    void syncMessageGoesWithItsClip()
    {
        QFETCH(double, out);
        QFETCH(QString, said);
        using namespace AudioToolsTestSupport;
        WindowTestSupport::IsolatedSettings settings;
        MainWindow window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.audioToolsDock->raise();
        AudioToolsWidget *panel = window.audioToolsWidget;
        TimelineModel &model = window.model;
        const int video = addAnalysedMedia(model, QStringLiteral("at_silences_av.mkv"), 9.0, true);
        const int clicks = addAnalysedMedia(model, QStringLiteral("at_clicks_100bpm.wav"), 10.0, false);
        window.undoStack->push(new AddClipsCommand(&model, {makeClip(2, video, 0, 0.0, 0.0, 8.0, 1.0, true),
                                                            makeClip(1, clicks, 1, 0.0, 0.0, 10.0),
                                                            makeClip(5, video, 0, 12.0, 0.0, 4.0)}));
        window.onTimelineSelectionChanged();
        QCOMPARE(panel->videoClipId, 2);

        window.onSeek(1.0, false);
        QTest::mouseClick(panel->setInButton, Qt::LeftButton);
        window.onSeek(out, false);
        QTest::mouseClick(panel->setOutButton, Qt::LeftButton);
        const QString cycle = panel->cycleLabel->text();
        QVERIFY2(cycle.startsWith(QStringLiteral("Cycle: ")), qPrintable(cycle));
        QTest::mouseClick(panel->velocitySyncButton, Qt::LeftButton);
        QVERIFY2(panel->cycleLabel->text().startsWith(said), qPrintable(panel->cycleLabel->text()));
        const QString message = panel->cycleLabel->text();

        // A click on the timeline selects the clip under it alone: first the
        // one the message is about (a later piece, after a sync), then another.
        TimelineWidget *timeline = window.timelineWidget;
        const auto clickAt = [&](double time) {
            const QPoint at(timeline->geometry().timeToX(time), timeline->geometry().rowTop(0, 0) + 30);
            QVERIFY(timeline->rect().contains(at));
            QTest::mouseClick(timeline, Qt::LeftButton, Qt::NoModifier, at);
        };
        clickAt(6.25); // between two beats, clear of the pieces' edges
        QVERIFY(panel->videoClipId != -1 && panel->videoClipId != 5);
        QCOMPARE(panel->cycleLabel->text(), message);
        clickAt(13.0);
        QCOMPARE(panel->videoClipId, 5);
        QCOMPARE(panel->cycleLabel->text(), cycle);
        QVERIFY(panel->velocitySyncButton->isEnabled());
    }

    // Slicing a tracked video clip to the clicks of a 100 bpm track, or cutting
    // the silences out of it: every piece, at every source time it shows,
    // places the picture and its mask as the whole clip did at that time.
    void piecesKeepTheTracking_data()
    {
        QTest::addColumn<bool>("slice"); // else remove the silences
        QTest::addColumn<double>("sourceIn");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("duration");
        QTest::newRow("slice") << true << 0.0 << 1.0 << 4.0;
        QTest::newRow("slice, fast, in at 0.5 s") << true << 0.5 << 2.0 << 4.0;
        QTest::newRow("slice, slow, in at 1 s") << true << 1.0 << 0.5 << 4.0;
        QTest::newRow("silences, fast, in at 0.5 s") << false << 0.5 << 1.5 << 5.0;
        QTest::newRow("silences, reversed") << false << 9.0 << -1.0 << 8.0;
    }
    void piecesKeepTheTracking()
    {
        QFETCH(bool, slice);
        QFETCH(double, sourceIn);
        QFETCH(double, speed);
        QFETCH(double, duration);
        using namespace AudioToolsTestSupport;
        WindowTestSupport::IsolatedSettings settings;
        MainWindow window;
        AudioToolsWidget *panel = window.audioToolsWidget;
        TimelineModel &model = window.model;

        // at_silences_av.mkv: 9 s of counter video over a tone that is silent
        // 2.0-3.5 s and 6.0-7.0 s.
        const int video = addAnalysedMedia(model, QStringLiteral("at_silences_av.mkv"), 9.0, true);
        std::vector<Clip> clips{makeClip(2, video, 0, 0.0, sourceIn, duration, speed, true)};
        track(clips[0]);
        if (slice) {
            const int clicks = addAnalysedMedia(model, QStringLiteral("at_clicks_100bpm.wav"), 10.0, false);
            clips.push_back(makeClip(1, clicks, 1, 0.0, 0.0, 10.0));
        }
        window.undoStack->push(new AddClipsCommand(&model, clips));
        window.onTimelineSelectionChanged();
        QCOMPARE(panel->videoClipId, 2);
        const Clip original = *model.clipById(2);
        const TimelineModel before = model;

        if (slice) {
            window.onSeek(1.0, false);
            QTest::mouseClick(panel->setInButton, Qt::LeftButton);
            window.onSeek(1.5, false);
            QTest::mouseClick(panel->setOutButton, Qt::LeftButton);
            QTest::mouseClick(panel->velocitySyncButton, Qt::LeftButton);
            QCOMPARE(panel->cycleLabel->text(), QStringLiteral("Velocity Sync Applied!"));
        } else {
            QTest::mouseClick(panel->analyzeButton, Qt::LeftButton);
            QVERIFY(panel->removeSilencesButton->isEnabled());
            QTest::mouseClick(panel->removeSilencesButton, Qt::LeftButton);
        }
        QVERIFY(!model.clipById(2));

        const double r = rateOf(original);
        const double low = std::min(original.sourceIn, original.sourceIn + r * original.duration);
        const double high = std::max(original.sourceIn, original.sourceIn + r * original.duration);
        int pieces = 0;
        int compared = 0;
        for (const Clip &piece : model.clips) {
            if (piece.trackType != 0)
                continue;
            ++pieces;
            for (double f : {0.1, 0.3, 0.5, 0.7, 0.9}) {
                const double local = f * piece.duration;
                const double source = piece.sourceIn + local * rateOf(piece);
                if (source <= low + 0.01 || source >= high - 0.01)
                    continue; // material the whole clip never showed
                const std::optional<RenderLayer> now = layerOf(model, piece.id, piece.start + local);
                const std::optional<RenderLayer> then =
                    layerOf(before, original.id, original.start + (source - original.sourceIn) / r);
                QVERIFY(now && then);
                const QString where = QStringLiteral("piece %1 at source %2").arg(piece.id).arg(source);
                QVERIFY2(same(now->trackerX, then->trackerX), qPrintable(where));
                QVERIFY2(same(now->trackerY, then->trackerY), qPrintable(where));
                QVERIFY2(same(now->trackerScale, then->trackerScale), qPrintable(where));
                QVERIFY2(same(now->trackerRotation, then->trackerRotation), qPrintable(where));
                QCOMPARE(now->trackerMode, 1);
                QCOMPARE(now->masks.size(), size_t(1));
                const LayerMask &m = now->masks[0], &n = then->masks[0];
                QVERIFY2(same(m.centerX, n.centerX) && same(m.centerY, n.centerY), qPrintable(where));
                QVERIFY2(same(m.sizeX, n.sizeX) && same(m.sizeY, n.sizeY), qPrintable(where));
                QVERIFY2(same(m.rotation, n.rotation), qPrintable(where));
                ++compared;
            }
        }
        QVERIFY(pieces >= 3);
        QVERIFY2(compared >= 10, qPrintable(QString::number(compared)));

        // Undone, the step is no longer reported as applied.
        window.onUndo();
        QVERIFY(model.clipById(2));
        if (slice)
            QVERIFY2(panel->cycleLabel->text().startsWith(QStringLiteral("Cycle: ")),
                     qPrintable(panel->cycleLabel->text()));
    }
};

QTEST_MAIN(tst_AudioToolsInWindow)
#include "tst_AudioToolsInWindow.moc"
