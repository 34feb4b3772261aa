// The Edit actions on a real model through the window's undo stack, and the
// window's reaction to every step.

#include "app/MainWindow.h"
#include "model/TransformKeyframeSet.h"
#include "preview/VideoWidget.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/ModelBuilders.h"

#include <QAction>
#include <QPainter>
#include <QTest>
#include <QUndoStack>

#include <map>
#include <memory>

using ModelBuilders::clip;

namespace {

// Video 1 (track 0) over [0, 2); video 2 (track 1), video 3 (track 0),
// audio 4 (track 0) over [2, 4); audio 5 (track 1) over [2.5, 4); video 6
// (track 0) over [4, 6). Already in start order.
std::vector<Clip> layeredClips()
{
    // The arguments are id, start, duration, track and type, with 0 for video and 1 for audio.
    // Thus clip(5, 2.5, 1.5, 1, 1) is audio 5 on track 1 over [2.5, 4).
    return {clip(1, 0, 2, 0, 0), clip(2, 2, 2, 1, 0), clip(3, 2, 2, 0, 0),
            clip(4, 2, 2, 0, 1), clip(5, 2.5, 1.5, 1, 1), clip(6, 4, 2, 0, 0)};
}

std::map<int, double> startsById(const std::vector<Clip> &clips)
{
    // Keyed by id, so two states compare as equal even if undo puts the clips back in another
    // order.
    std::map<int, double> out;
    for (const Clip &c : clips)
        out[c.id] = c.start;
    return out;
}

void load(MainWindow &window, const std::vector<Clip> &clips)
{
    // The clips are put straight into the model, so loading leaves no step and the tests can count
    // from 0.
    window.model.clips = clips;
    for (const Clip &c : clips)
        window.model.nextClipId = std::max(window.model.nextClipId, c.id + 1);
    // Several of the loaded clips lie on video track 1, and deletes() sets a flag on it, so at
    // least two tracks must exist.
    while (window.model.videoTrackCount() < 2)
        window.model.appendDefaultTrack();
    // Assigning the list directly bypasses the model's own bookkeeping, so the total length is
    // brought up to date by hand.
    window.model.recalculateDuration();
}

std::vector<double> starts(const TimelineModel &model)
{
    // Kept in model order, so that each start can be read beside the id at the same position.
    std::vector<double> out;
    for (const Clip &c : model.clips)
        out.push_back(c.start);
    return out;
}

void trigger(MainWindow &window, const char *identifier)
{
    QAction *action = window.actions.value(QString::fromUtf8(identifier));
    // An unknown identifier gives a null action. QVERIFY then leaves this helper and marks the
    // test as failed, but the calling test runs on.
    QVERIFY(action);
    // The action's slots run before this returns, so callers can check the model on the next line.
    action->trigger();
}

} // namespace

class tst_ClipEditActions : public QObject
{
    Q_OBJECT

private slots:
    void init() { WindowTestSupport::IsolatedSettings::clear(); }

    void deletes_data();
    void deletes();
    void split_data();
    void split();
    void reverseTwiceRestores();
    void reverseWithoutSelectionDoesNothing();
    void flips_data();
    void flips();
    void flipOfAudioOnlySelectionRecordsNothing();
    void selectAndDeselectAllAreNoSteps();
    void linkThenUnlink();
    void undoRedoThroughActions();
    void stackChangeRoad();
    void selectionChangeLeavesCanvasEdit();

private:
    WindowTestSupport::IsolatedSettings settings;
};

void tst_ClipEditActions::deletes_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<std::vector<int>>("selected");
    QTest::addColumn<double>("playhead");
    QTest::addColumn<bool>("hideTopTrack");
    QTest::addColumn<bool>("muteFirstAudioTrack");
    // The ids that are left, in model order; startsAfter lists their start times in the same
    // order.
    QTest::addColumn<std::vector<int>>("remaining");
    QTest::addColumn<std::vector<double>>("startsAfter");
    QTest::addColumn<QString>("step"); // empty: no step

    using V = std::vector<int>;
    using D = std::vector<double>;
    // The action and step names are crossed: the action "Delete" closes the gap and records
    // "Ripple Delete", while the action "Ripple Delete" leaves it and records "Delete". Here clip
    // 1 frees [0, 2), so everything later moves by 2 s and clip 6 goes from 4 to 2.
    QTest::newRow("Delete: the one clip under the playhead, gap closed")
        << "Delete" << V{} << 1.0 << false << false << V{2, 3, 4, 5, 6} << D{0, 0, 0, 0.5, 2} << "Ripple Delete";
    QTest::newRow("Ripple Delete: the same clip, gap left open")
        << "Ripple Delete" << V{} << 1.0 << false << false << V{2, 3, 4, 5, 6} << D{2, 2, 2, 2.5, 4} << "Delete";
    // Video 2 and audio 4 go, yet nothing moves: video 3 still covers [2, 4), so no stretch of the
    // timeline has become empty.
    QTest::newRow("Delete: topmost video and first audio under the playhead")
        << "Delete" << V{} << 3.0 << false << false << V{1, 3, 5, 6} << D{0, 2, 2.5, 4} << "Ripple Delete";
    QTest::newRow("Ripple Delete: topmost video and first audio under the playhead")
        << "Ripple Delete" << V{} << 3.0 << false << false << V{1, 3, 5, 6} << D{0, 2, 2.5, 4} << "Delete";
    // A hidden track is passed over when the clip is picked, so video 3 goes in place of video 2.
    // The hidden clip still fills its span, and clip 6 stays at 4.
    QTest::newRow("Delete: top track hidden, the video clip below goes")
        << "Delete" << V{} << 3.0 << true << false << V{1, 2, 5, 6} << D{0, 2, 2.5, 4} << "Ripple Delete";
    // Muting works the same way for audio: clip 4 is passed over and clip 5 goes. The video choice
    // is unaffected, so clip 2 goes too.
    QTest::newRow("Delete: first audio track muted, the audible audio clip goes")
        << "Delete" << V{} << 3.0 << false << true << V{1, 3, 4, 6} << D{0, 2, 2, 4} << "Ripple Delete";
    // Once something is selected, the playhead no longer matters. Clip 6 is the last one, so no
    // clip has to move up.
    QTest::newRow("Delete: the selection, not the clips under the playhead")
        << "Delete" << V{6} << 3.0 << false << false << V{1, 2, 3, 4, 5} << D{0, 2, 2, 2, 2.5} << "Ripple Delete";
    // All four clips over [2, 4) go, which empties that span, and clip 6 moves from 4 to 2. The
    // next row leaves it at 4.
    QTest::newRow("Delete: a selection that frees a span closes it")
        << "Delete" << V{2, 3, 4, 5} << 0.0 << false << false << V{1, 6} << D{0, 2} << "Ripple Delete";
    QTest::newRow("Ripple Delete: a selection that frees a span leaves it")
        << "Ripple Delete" << V{2, 3, 4, 5} << 0.0 << false << false << V{1, 6} << D{0, 4} << "Delete";
    // Clip 6 ends at 6, so the playhead is strictly inside it but too near the end to count. The
    // row holds a small tolerance at clip ends in place.
    QTest::newRow("Delete: a clip ending 0.00005 s after the playhead is not under it")
        << "Delete" << V{} << 5.99995 << false << false << V{1, 2, 3, 4, 5, 6} << D{0, 2, 2, 2, 2.5, 4} << "";
    QTest::newRow("Delete: nothing under the playhead, nothing happens")
        << "Delete" << V{} << 7.0 << false << false << V{1, 2, 3, 4, 5, 6} << D{0, 2, 2, 2, 2.5, 4} << "";
}

void tst_ClipEditActions::deletes()
{
    QFETCH(QString, action);
    QFETCH(std::vector<int>, selected);
    QFETCH(double, playhead);
    QFETCH(bool, hideTopTrack);
    QFETCH(bool, muteFirstAudioTrack);
    QFETCH(std::vector<int>, remaining);
    QFETCH(std::vector<double>, startsAfter);
    QFETCH(QString, step);

    MainWindow window;
    load(window, layeredClips());
    // The higher index is the upper track, so this flag hides video 2 and leaves video 3 visible.
    window.model.videoTracks[1].hidden = hideTopTrack;
    window.model.audioTracks[0].muted = muteFirstAudioTrack;
    // The selection is set on the clips themselves and is no undo step, so the count below covers
    // the action alone.
    for (Clip &c : window.model.clips)
        c.selected = std::find(selected.begin(), selected.end(), c.id) != selected.end();
    window.playhead = playhead;
    const std::vector<Clip> before = window.model.clips;

    trigger(window, action.toUtf8().constData());
    QCOMPARE(ModelBuilders::ids(window.model), remaining);
    QCOMPARE(starts(window.model), startsAfter);
    // An action with nothing to do must leave the stack empty, so the user never has an undo that
    // changes nothing.
    if (step.isEmpty()) {
        QCOMPARE(window.undoStack->count(), 0);
        return;
    }
    QCOMPARE(window.undoStack->count(), 1);
    QCOMPARE(window.undoStack->text(0), step);

    window.undoStack->undo();
    QCOMPARE(startsById(window.model.clips), startsById(before));
}

void tst_ClipEditActions::split_data()
{
    QTest::addColumn<double>("playhead");
    QTest::addColumn<std::vector<double>>("durations");
    // The clip covers [0, 4): a cut at 1.5 leaves 1.5 s before it and 2.5 s after it.
    QTest::newRow("at the playhead") << 1.5 << std::vector<double>{1.5, 2.5};
    // The playhead lies behind the clip, which stays whole. Unlike a delete with nothing to
    // delete, the split is recorded all the same.
    QTest::newRow("over no clip: still a step") << 5.0 << std::vector<double>{4.0};
}

void tst_ClipEditActions::split()
{
    QFETCH(double, playhead);
    QFETCH(std::vector<double>, durations);
    MainWindow window;
    load(window, {clip(1, 0, 4, 0, 0)});
    window.playhead = playhead;
    trigger(window, "Split Clip");
    QCOMPARE(window.undoStack->count(), 1);
    QCOMPARE(window.undoStack->text(0), QStringLiteral("Split Clip"));
    std::vector<double> after;
    for (const Clip &c : window.model.clips)
        after.push_back(c.duration);
    QCOMPARE(after, durations);
    // Together with the durations this shows that the second part begins at the cut and the
    // original end has not moved.
    QCOMPARE(window.model.clips.back().end(), 4.0);
}

void tst_ClipEditActions::reverseTwiceRestores()
{
    MainWindow window;
    Clip c = clip(1, 1, 3, 0, 0);
    // Starting at source 2 s for 3 s, the clip plays source [2, 5).
    c.sourceIn = 2.0;
    c.selected = true;
    // The tracked object at source 2.5 s, 3.0 s and 4.5 s.
    c.tracker.enabled = true;
    c.tracker.offsetX.animated = true;
    // Key times count from the start of the clip: 0.5 with a source start of 2 s is source 2.5 s.
    c.tracker.offsetX.keyframes = {{0.5, -200.0}, {1.0, -50.0}, {2.5, 300.0}};
    Clip other = clip(2, 0, 1, 0, 1);
    // The other clip goes first because it starts earlier, which keeps the list in start order.
    load(window, {other, c});

    trigger(window, "Reverse Clip");
    QCOMPARE(window.undoStack->text(0), QStringLiteral("Reverse Clip"));
    const Clip *reversed = window.model.clipById(1);
    QCOMPARE(reversed->speed, -1.0);
    // A reversed clip begins at the far end of its source range, 2 + 3 = 5, and runs back to 2.
    // Its place and length on the timeline stay as they were.
    QCOMPARE(reversed->sourceIn, 5.0);
    QCOMPARE(reversed->start, 1.0);
    QCOMPARE(reversed->duration, 3.0);
    // The second clip was not selected and must keep its speed.
    QCOMPARE(window.model.clipById(2)->speed, 1.0);
    // The tracker stays on the picture: source 2.5 s now plays 2.5 s into the clip.
    const QMap<double, double> keysOnTheSource{{0.5, 300.0}, {2.0, -50.0}, {2.5, -200.0}};
    // Each key moves from t to 3 - t, the clip's length less its old time: 0.5 becomes 2.5, 1.0
    // becomes 2.0 and 2.5 becomes 0.5.
    QCOMPARE(reversed->tracker.offsetX.keyframes, keysOnTheSource);

    trigger(window, "Reverse Clip");
    // The second reversal is a step of its own and is not merged with the first or taken as its
    // undo.
    QCOMPARE(window.undoStack->count(), 2);
    QCOMPARE(window.model.clipById(1)->speed, 1.0);
    QCOMPARE(window.model.clipById(1)->sourceIn, 2.0);
    // Mirroring the times twice gives back the same values, so the tracker must equal the original
    // exactly.
    QCOMPARE(window.model.clipById(1)->tracker, c.tracker);
}

void tst_ClipEditActions::reverseWithoutSelectionDoesNothing()
{
    MainWindow window;
    load(window, {clip(1, 0, 3, 0, 0)});
    trigger(window, "Reverse Clip");
    QCOMPARE(window.undoStack->count(), 0);
    QCOMPARE(window.model.clips[0].speed, 1.0);
}

void tst_ClipEditActions::flips_data()
{
    QTest::addColumn<bool>("horizontal");
    QTest::newRow("horizontal") << true;
    QTest::newRow("vertical") << false;
}

void tst_ClipEditActions::flips()
{
    QFETCH(bool, horizontal);
    MainWindow window;
    Clip animated = clip(1, 0, 4, 0, 0);
    // The row decides which axis is tested; the other one serves as the check that a flip leaves
    // it alone.
    AnimatableProperty &scale = horizontal ? animated.scaleX : animated.scaleY;
    scale.value = 1.5;
    scale.animated = true;
    // The keys differ from the plain value, so a flip that changed only one of the two would be
    // caught.
    scale.keyframes = {{0.0, 1.0}, {2.0, 2.0}};
    animated.selected = true;
    Clip audio = clip(2, 0, 4, 0, 1);
    // The audio clip is selected too, which shows that the flip skips it and still handles the
    // video clip beside it.
    audio.selected = true;
    Clip unselected = clip(3, 4, 1, 0, 0);
    load(window, {animated, audio, unselected});

    trigger(window, horizontal ? "Flip H" : "Flip V");
    QCOMPARE(window.undoStack->count(), 1);
    QCOMPARE(window.undoStack->text(0), QStringLiteral("Transform Clip"));
    const Clip *flipped = window.model.clipById(1);
    const AnimatableProperty &after = horizontal ? flipped->scaleX : flipped->scaleY;
    const AnimatableProperty &untouched = horizontal ? flipped->scaleY : flipped->scaleX;
    QCOMPARE(after.value, -1.5);
    QVERIFY(after.animated);
    // The times stay and the values change sign, so the clip is mirrored throughout its animation.
    QCOMPARE(after.keyframes, (QMap<double, double>{{0.0, -1.0}, {2.0, -2.0}}));
    QCOMPARE(untouched.value, 1.0);
    QCOMPARE(window.model.clipById(2)->scaleX.value, 1.0); // audio is skipped
    QCOMPARE(window.model.clipById(2)->scaleY.value, 1.0);
    QCOMPARE(window.model.clipById(3)->transform(), unselected.transform());

    window.undoStack->undo();
    QCOMPARE(window.model.clipById(1)->transform(), animated.transform());
}

void tst_ClipEditActions::flipOfAudioOnlySelectionRecordsNothing()
{
    MainWindow window;
    Clip audio = clip(1, 0, 4, 0, 1);
    audio.selected = true;
    load(window, {audio});
    window.onFlipHorizontal();
    window.onFlipVertical();
    // A selection with nothing to flip must not leave an empty step behind. The slots are called
    // directly here, without going through the actions.
    QCOMPARE(window.undoStack->count(), 0);
}

void tst_ClipEditActions::selectAndDeselectAllAreNoSteps()
{
    MainWindow window;
    load(window, layeredClips());
    trigger(window, "Select All");
    QCOMPARE(window.model.selectedClipIndices().size(), std::size_t(6));
    // The selection lives outside the undo history, so changing it does not count as an edit to
    // the project.
    QCOMPARE(window.undoStack->count(), 0);
    trigger(window, "Deselect All");
    QVERIFY(window.model.selectedClipIndices().empty());
    QCOMPARE(window.undoStack->count(), 0);
}

void tst_ClipEditActions::linkThenUnlink()
{
    MainWindow window;
    load(window, layeredClips());
    window.model.clipById(1)->selected = true;
    window.model.clipById(4)->selected = true;

    trigger(window, "Link/Unlink Audio/Video");
    QCOMPARE(window.undoStack->count(), 1);
    QCOMPARE(window.undoStack->text(0), QStringLiteral("Link/Unlink"));
    const int link = window.model.clipById(1)->linkId;
    // A link id of 0 means not linked, so the shared id has to be something else.
    QVERIFY(link != 0);
    QCOMPARE(window.model.clipById(4)->linkId, link);
    QCOMPARE(window.model.clipById(2)->linkId, 0);
    QVERIFY(window.model.selectedClipIndices().empty()); // the selection is cleared

    // With nothing selected the action does nothing.
    trigger(window, "Link/Unlink Audio/Video");
    QCOMPARE(window.undoStack->count(), 1);

    // Linking cleared the selection, so the same two clips are selected again before the action
    // can take the link apart.
    window.model.clipById(1)->selected = true;
    window.model.clipById(4)->selected = true;
    trigger(window, "Link/Unlink Audio/Video");
    QCOMPARE(window.undoStack->count(), 2);
    QCOMPARE(window.model.clipById(1)->linkId, 0);
    QCOMPARE(window.model.clipById(4)->linkId, 0);
}

void tst_ClipEditActions::undoRedoThroughActions()
{
    MainWindow window;
    load(window, layeredClips());
    window.playhead = 3.0;
    trigger(window, "Delete");
    // The playhead is still at 3.0, inside video 3, which the delete has left in place. The split
    // therefore has a clip to cut.
    trigger(window, "Split Clip");
    QCOMPARE(window.undoStack->count(), 2);

    trigger(window, "Undo");
    // The index is the number of steps in effect: the split has been taken back and the delete
    // still holds. The expected map is the state without clips 2 and 4.
    QCOMPARE(window.undoStack->index(), 1);
    QCOMPARE(startsById(window.model.clips), (std::map<int, double>{{1, 0}, {3, 2}, {5, 2.5}, {6, 4}}));
    trigger(window, "Undo");
    QCOMPARE(window.undoStack->index(), 0);
    QCOMPARE(window.model.clips.size(), std::size_t(6));
    // The audio engine must follow undo as well: clips 4 and 5 are back. After the redo, clip 5
    // alone is left.
    QCOMPARE(window.audioDecoder.timelineClips().size(), std::size_t(2));
    trigger(window, "Redo");
    QCOMPARE(startsById(window.model.clips), (std::map<int, double>{{1, 0}, {3, 2}, {5, 2.5}, {6, 4}}));
    QCOMPARE(window.audioDecoder.timelineClips().size(), std::size_t(1));
}

void tst_ClipEditActions::stackChangeRoad()
{
    // A project with a file and a clean stack: the title gains "*" with the
    // step and loses it with the undo, and by then the preview is marked
    // dirty and the audio engine holds the edited clip list.
    MainWindow window;
    load(window, layeredClips());
    window.currentProjectPath = QStringLiteral("/projects/cut.kvproj");
    window.updateWindowTitle(true);
    QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane - cut.kvproj"));
    // The audio engine is given the two loaded clips first, because load() fills the model alone.
    // A later count of 1 then comes from the edit.
    window.audioDecoder.updateTimeline(&window.model);
    // The flag is cleared so that a true value seen later must have been set by the step under
    // test.
    window.previewDirty = false;

    struct Seen
    {
        QString title;
        bool previewDirty = false;
        std::size_t audioClips = 0;
    };
    // Shared with the lambda below, which keeps its own reference. The list thus outlives this
    // local variable if the window changes its title while being destroyed.
    auto seen = std::make_shared<std::vector<Seen>>();
    // The state is recorded at the moment the title changes and not after the action. This pins
    // down the order: the preview flag and the audio clips must already be current by then.
    connect(&window, &QWidget::windowTitleChanged, &window, [&window, seen](const QString &title) {
        seen->push_back({title, window.previewDirty.load(), window.audioDecoder.timelineClips().size()});
    });

    window.playhead = 3.0;
    trigger(window, "Delete");
    QVERIFY(!seen->empty());
    // The last entry is checked, so it does no harm if one step sets the title more than once.
    QCOMPARE(seen->back().title, QStringLiteral("Kelvane - cut.kvproj*"));
    QVERIFY(seen->back().previewDirty);
    QCOMPARE(seen->back().audioClips, std::size_t(1));

    // Both the flag and the record are reset, so that the undo has to produce its own evidence.
    window.previewDirty = false;
    seen->clear();
    window.undoStack->undo();
    QVERIFY(!seen->empty());
    QCOMPARE(seen->back().title, QStringLiteral("Kelvane - cut.kvproj"));
    QVERIFY(seen->back().previewDirty);
    QCOMPARE(seen->back().audioClips, std::size_t(2));
}

void tst_ClipEditActions::selectionChangeLeavesCanvasEdit()
{
    MainWindow window;
    load(window, layeredClips());
    window.show();
    // A window that is not on screen is not painted, and the repaint counted at the end would
    // never come.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto paints = std::make_shared<int>(0);
    // The overlay painter does nothing but count its calls. The shared counter stays valid for as
    // long as the widget keeps the function.
    window.videoWidget->setOverlayPainter([paints](QPainter &) { ++*paints; });

    window.model.clipById(2)->selected = true;
    window.canvasEditMode = true;
    window.canvasEditClipId = 2;
    window.onTimelineSelectionChanged();
    QVERIFY(window.canvasEditMode); // the edited clip is still selected

    window.model.clipById(2)->selected = false;
    window.model.clipById(1)->selected = true;
    window.onTimelineSelectionChanged();
    // Clip 2, the one being edited, is no longer selected. That another clip is selected does not
    // keep the mode alive.
    QVERIFY(!window.canvasEditMode);
    // Painting happens later, from the event loop, so the count is waited for.
    QTRY_VERIFY(*paints > 0);
}

QTEST_MAIN(tst_ClipEditActions)
#include "tst_ClipEditActions.moc"
