// Object tracking through the real window: a line drawn on the preview over
// a moving textured square becomes tracker keys that follow the square, on
// any canvas, for a transformed, auto-scaled or reversed clip, as one
// "Transform Mask" step; a job of a replaced project lands nowhere; a line
// asked for and given up gives the inspector's button back; manual tracking
// starts canvas editing.

#include "app/MainWindow.h"
#include "app/CanvasGeometry.h"
#include "inspector/EffectControlsWidget.h"
#include "model/ClipSetCommands.h"
#include "tests/app/CanvasTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/ModelBuilders.h"
#include "tests/support/MovingSquare.h"
#include "workers/ObjectTracker.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <cmath>

using namespace CanvasTestSupport;

// Drives MainWindow's tracking handlers and checks what they leave in the model, the preview and
// the undo stack. Apart from the abandoned-line test, which pushes its clip as a command, clips go
// straight into the model, so the undo count starts at zero and shows whether a tracking job
// landed. A request puts the preview into manualTrackMode, a drawn line ends that mode and starts
// a background job, and the keys arrive later through the event loop, so the tests wait before
// they look. The expected key positions are computed here from MovingSquare's motion.
class tst_TrackingInWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so settings stored by one
    // window do not reach the next.
    void init() { WindowTestSupport::IsolatedSettings::clear(); }
    void keysFollowTheSquare_data();
    void keysFollowTheSquare();
    void jobOfAReplacedProjectLandsNowhere();
    void abandonedLineGivesTheButtonBack_data();
    void abandonedLineGivesTheButtonBack();
    void manualTrackingStartsCanvasEditing();

private:
    WindowTestSupport::IsolatedSettings settings;
};

void tst_TrackingInWindow::keysFollowTheSquare_data()
{
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<double>("speed");
    // Source second shown at the clip's start. With speed 1.0 and 0.5 here, the one-second clip
    // plays source 0.5 to 1.5.
    QTest::addColumn<double>("sourceIn");
    QTest::addColumn<double>("playheadInClip");
    QTest::addColumn<double>("posX");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("autoScale");
    QTest::addColumn<double>("rotation");
    // The file stored on its side, shown upright by its display matrix.
    QTest::addColumn<bool>("phone");
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 1.0 << 0.5 << 0.5 << 0.0 << 1.0 << 1.0 << 0.0 << false;
    QTest::newRow("1280x720") << QSize(1280, 720) << 1.0 << 0.5 << 0.5 << 0.0 << 1.0 << 1.0 << 0.0 << false;
    // The line is drawn later in the clip here: source second 0.5 + 0.8 = 1.3.
    QTest::newRow("portrait") << QSize(1080, 1920) << 1.0 << 0.5 << 0.8 << 0.0 << 1.0 << 1.0 << 0.0 << false;
    QTest::newRow("moved, scaled, turned") << QSize(1920, 1080) << 1.0 << 0.5 << 0.5 << 100.0 << 0.8 << 1.0 << 10.0
                                           << false;
    QTest::newRow("auto-scaled") << QSize(1920, 1080) << 1.0 << 0.5 << 0.5 << 0.0 << 1.0 << 0.7 << 0.0 << false;
    // Plays the source from 3.0 back to 2.0.
    QTest::newRow("reversed") << QSize(1920, 1080) << -1.0 << 3.0 << 0.5 << 0.0 << 1.0 << 1.0 << 0.0 << false;
    QTest::newRow("phone file, 1920x1080") << QSize(1920, 1080) << 1.0 << 0.5 << 0.5 << 0.0 << 1.0 << 1.0 << 0.0
                                           << true;
    QTest::newRow("phone file, portrait") << QSize(1080, 1920) << 1.0 << 0.5 << 0.5 << 50.0 << 0.9 << 1.0 << 0.0
                                          << true;
}

void tst_TrackingInWindow::keysFollowTheSquare()
{
    QFETCH(QSize, canvas);
    QFETCH(double, speed);
    QFETCH(double, sourceIn);
    QFETCH(double, playheadInClip);
    QFETCH(double, posX);
    QFETCH(double, scale);
    QFETCH(double, autoScale);
    QFETCH(double, rotation);
    QFETCH(bool, phone);

    MainWindow window;
    DialogScript dialogs;
    window.model.settings.width = canvas.width();
    window.model.settings.height = canvas.height();
    const QString file = phone ? QStringLiteral("tr_square_turned.mp4") : QStringLiteral("tr_square.mp4");
    QCOMPARE(window.importFiles({FixtureMedia::path(file)}), QList<int>{1});
    const MediaItem *media = window.model.mediaById(1);
    QCOMPARE(QSize(media->width, media->height), phone ? QSize(360, 640) : QSize(640, 360));
    // The square's motion in the picture as shown: the phone file's stored
    // picture turned a quarter counter-clockwise.
    const auto upright = [phone](QPointF stored) { return phone ? QPointF(stored.y(), 640.0 - stored.x()) : stored; };
    Clip clip;
    clip.id = 1;
    clip.mediaId = 1;
    // A start other than zero keeps clip time and timeline time apart: key times count from the
    // clip's start, while the playhead below is 2.0 + 0.5 = 2.5 in most rows.
    clip.start = 2.0;
    clip.duration = 1.0;
    clip.sourceIn = sourceIn;
    clip.speed = speed;
    clip.selected = true;
    clip.posX.value = posX;
    clip.scaleX.value = clip.scaleY.value = scale;
    clip.autoScale.value = autoScale;
    clip.rotation.value = rotation;
    // Untracked channels lose their keys.
    clip.tracker.rotation.animated = true;
    clip.tracker.rotation.keyframes.insert(0.2, 30.0);
    // Assigned without a command, so the tracking step is the first on the undo stack; the next id
    // is then moved past the one used by hand.
    window.model.clips = {clip};
    window.model.nextClipId = 2;
    window.model.recalculateDuration();
    window.playhead = clip.start + playheadInClip;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    VideoWidget *preview = window.videoWidget;
    // The line's end points are mapped through the preview, so it must have taken the new canvas
    // size first.
    QTRY_COMPARE(preview->canvasSize(), canvas);

    // Where the picture lies untransformed, and where the square is shown.
    const double W = canvas.width(), H = canvas.height();
    const QSizeF fitted = CanvasGeometry::fittedFrame(media, W, H);
    const QPointF pictureTopLeft((W - fitted.width()) / 2.0, (H - fitted.height()) / 2.0);
    // Canvas pixels per source pixel: a 640 wide picture fitted to a width of 1920 gives 3.
    const double k = fitted.width() / media->width;
    const auto untransformed = [&](QPointF source) { return pictureTopLeft + source * k; };
    const QPointF centre(W / 2.0 + posX, H / 2.0);
    // Scales and turns a point about the canvas middle, then moves it by posX. In the "moved,
    // scaled, turned" row on the 1920 wide canvas, a point 300 px right of the middle lands 300 *
    // 0.8 = 240 px from (1060, 540), turned by 10 degrees.
    const auto shown = [&](QPointF source) {
        return centre + rotatedBy((untransformed(source) - QPointF(W / 2.0, H / 2.0)) * scale * autoScale, rotation);
    };
    // A reversed clip counts down: 3.0 - 1.0 * 0.5 = 2.5.
    const double refSource = sourceIn + speed * playheadInClip;
    const QPointF ref = upright(MovingSquare::centre(refSource));

    // Only the first of the three flags is set; the checks below accordingly want offset keys and
    // none for scale or rotation.
    window.onStartTrackingRequested(1, true, false, false);
    QVERIFY(preview->manualTrackMode);
    // The line runs 40 source pixels to either side of the square's centre at the playhead. It is
    // drawn where the transformed clip shows the square, as a user would see it.
    const QPoint from = preview->canvasToWidget(shown(ref - QPointF(40, 0))).toPoint();
    const QPoint to = preview->canvasToWidget(shown(ref + QPointF(40, 0))).toPoint();
    const Clip before = window.model.clips.front();
    drag(preview, from, to - from);
    // The mode ends with the drawn line, before the job has delivered anything.
    QVERIFY(!preview->manualTrackMode);
    // Waiting here keeps the event loop running, which the job's result needs to reach the window.
    QTRY_COMPARE_WITH_TIMEOUT(window.undoStack->count(), 1, 60000);
    QCOMPARE(window.undoStack->text(0), QStringLiteral("Transform Mask"));

    const ClipTracker &tracker = window.model.clips.front().tracker;
    QVERIFY(tracker.enabled);
    QVERIFY(tracker.offsetX.keyframes.size() >= 2);
    QVERIFY(tracker.scale.keyframes.isEmpty() && tracker.rotation.keyframes.isEmpty());
    QVERIFY(tracker.rotation.animated);
    // The key of 30 planted at 0.2 is gone, so the channel gives 0 there although it still counts
    // as animated.
    QCOMPARE(tracker.rotation.valueAt(0.2), 0.0);
    // The line was drawn partway into the clip, yet the keys must reach both of its ends, so
    // tracking has to run backwards as well as forwards from the playhead.
    QVERIFY(tracker.offsetX.keyframes.firstKey() < 0.01);
    QVERIFY(tracker.offsetX.keyframes.lastKey() > 1.0 - 0.05);
    // Widget pixels are rounded where the line is drawn.
    const double tolerance = 1.5 * k + 1.0 / (preview->displayScale() * scale * autoScale);
    // Ordered with min and max because a negative speed puts the clip's end before sourceIn: the
    // reversed row gives 2.0 to 3.0.
    const double rangeStart = std::min(sourceIn, sourceIn + speed), rangeEnd = std::max(sourceIn, sourceIn + speed);
    for (auto it = tracker.offsetX.keyframes.cbegin(); it != tracker.offsetX.keyframes.cend(); ++it) {
        const double f = it.key();
        const QPointF expected =
            untransformed(upright(MovingSquare::smoothedCentre(sourceIn + speed * f, rangeStart, rangeEnd)));
        // Keys are offsets from the canvas middle in the untransformed picture. The clip's
        // position, scale and rotation must not be in them, hence the comparison with
        // untransformed() and not shown().
        const QPointF got(W / 2.0 + it.value(), H / 2.0 + tracker.offsetY.keyframes.value(f));
        QVERIFY2(QLineF(got, expected).length() < tolerance,
                 qPrintable(QStringLiteral("at %1: (%2, %3) against (%4, %5)")
                                .arg(f)
                                .arg(got.x())
                                .arg(got.y())
                                .arg(expected.x())
                                .arg(expected.y())));
    }
    // Undo restores the tracker exactly, its enabled flag included (the
    // clip's thumbnail may have arrived meanwhile).
    window.undoStack->undo();
    QVERIFY(window.model.clips.front().tracker == before.tracker);
    dialogs.answerButton(QMessageBox::Discard);
}

void tst_TrackingInWindow::jobOfAReplacedProjectLandsNowhere()
{
    MainWindow window;
    DialogScript dialogs;
    window.importFiles({FixtureMedia::path(QStringLiteral("tr_square.mp4"))});
    Clip clip;
    clip.id = 1;
    clip.mediaId = 1;
    clip.duration = 1.0;
    window.model.clips = {clip};
    window.playhead = 0.5;
    // Hands the line over directly, so this test needs neither a shown window nor a drag.
    window.onTrackingLineSelected(1, QLineF(QPointF(700, 630), QPointF(900, 630)));
    // The project has to be replaced while the job is under way, or the test would prove nothing.
    QVERIFY(window.objectTracker->isRunning());

    dialogs.answerButton(QMessageBox::Discard);
    window.onNewProject();
    // The new project has a clip of the same id.
    QCOMPARE(window.importFiles({FixtureMedia::path(QStringLiteral("tr_square.mp4"))}), QList<int>{1});
    window.model.clips = {clip};
    // Waiting on the thread does not deliver queued signals; the qWait after it runs the event
    // loop, so that a late result would get its chance to land on the new clip.
    QVERIFY(window.objectTracker->wait(60000));
    QTest::qWait(100);
    QVERIFY(!window.model.clips.front().tracker.enabled);
    QCOMPARE(window.undoStack->count(), 0);
    dialogs.answerButton(QMessageBox::Discard);
}

void tst_TrackingInWindow::abandonedLineGivesTheButtonBack_data()
{
    // Except for "Escape", which is a key press, each value is also the key of the window action
    // to trigger.
    QTest::addColumn<QString>("how");
    QTest::newRow("new") << QStringLiteral("New Project");
    QTest::newRow("open") << QStringLiteral("Open Project");
    QTest::newRow("clip deleted") << QStringLiteral("Delete");
    QTest::newRow("escape on the preview") << QStringLiteral("Escape");
}

void tst_TrackingInWindow::abandonedLineGivesTheButtonBack()
{
    QFETCH(QString, how);
    QTemporaryDir folder;
    const QString saved = folder.filePath(QStringLiteral("saved.kvproj"));
    MainWindow window;
    DialogScript dialogs;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    Clip clip = ModelBuilders::clip(1, 0.0, 2.0);
    clip.mediaId = window.model.addMedia(QStringLiteral("vorlix://color/#ff0000ff"), 5.0);
    clip.selected = true;
    window.undoStack->push(new AddClipsCommand(&window.model, {clip}));
    // The path is set before saving so that saveProject() writes to this file, which the "open"
    // row loads again.
    window.currentProjectPath = saved;
    window.saveProject();
    QVERIFY(QFile::exists(saved));
    // The selected flag was set on the clip itself, so the window is told to pass the selection on
    // to the inspector.
    window.onTimelineSelectionChanged();
    EffectControlsWidget *inspector = window.effectControls;
    QCOMPARE(inspector->targetClipId, 1);

    QPushButton *button = inspector->startTrackingButton;
    QTest::mouseClick(button, Qt::LeftButton);
    VideoWidget *preview = window.videoWidget;
    QVERIFY(!button->isEnabled());
    QVERIFY(preview->manualTrackMode);
    QCOMPARE(preview->trackClipId, 1);

    if (how == QLatin1String("Escape")) {
        QTest::keyClick(preview, Qt::Key_Escape);
    } else {
        // The file is lined up before the trigger, since a modal dialog would hold that call until
        // answered.
        if (how == QLatin1String("Open Project"))
            dialogs.answerFile(saved);
        window.actions.value(how)->trigger();
    }
    QVERIFY(!preview->manualTrackMode);
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Start Object Tracking"));
    if (how == QLatin1String("Delete")) {
        // One step added the clip and one deleted it; giving up the line records none of its own.
        QCOMPARE(window.undoStack->count(), 2);
        QVERIFY(!window.model.clipById(1));
    }
    if (how == QLatin1String("Open Project"))
        QCOMPARE(window.model.clips.size(), std::size_t(1));
    // The next request works as the first did.
    if (Clip *again = window.model.clipById(1)) {
        again->selected = true; // an opened project starts with nothing selected
        window.onTimelineSelectionChanged();
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!button->isEnabled());
        QVERIFY(preview->manualTrackMode);
    }
    dialogs.answerButton(QMessageBox::Discard);
}

void tst_TrackingInWindow::manualTrackingStartsCanvasEditing()
{
    MainWindow window;
    window.model.clips = {ModelBuilders::clip(4, 0.0, 2.0)};
    window.model.clips.front().selected = true;
    // The inspector's part: the button follows the request and reports back.
    QList<bool> requests;
    // The connection is direct, so the request has been answered and the state set by the time
    // trigger() returns.
    connect(&window, &MainWindow::manualTrackModeRequested, &window, [&](bool enabled) {
        requests << enabled;
        window.onManualTrackToggled(enabled);
    });
    window.actions.value(QStringLiteral("Toggle Manual Track"))->trigger();
    QCOMPARE(requests, QList<bool>{true});
    QVERIFY(window.manualTrackingEnabled);
    QVERIFY(window.canvasEditMode);
    QCOMPARE(window.canvasEditClipId, 4);

    // Once a clip was edited on the preview, switching on again does not start editing.
    window.canvasEditMode = false;
    window.onManualTrackToggled(false);
    window.onManualTrackToggled(true);
    QVERIFY(!window.canvasEditMode);

    // Without a selected clip nothing is asked.
    window.model.clips.front().selected = false;
    window.actions.value(QStringLiteral("Toggle Manual Track"))->trigger();
    // Still the one request from the first trigger: the direct onManualTrackToggled() calls above
    // bypass the signal and are not counted.
    QCOMPARE(requests.size(), 1);
}

QTEST_MAIN(tst_TrackingInWindow)
#include "tst_TrackingInWindow.moc"
