// The keyframe lanes as a user drives them: a shown KeyframeTimelineWidget on
// a real model, with QTest mouse and wheel events. Clip 1 starts at 10 s and
// lasts 8 s; at 50 px/s a clip-local time t lies at x = 50 t. Position X
// (lane 0, y 48) has keys at 1, 2 and 4 s, Scale X and Scale Y (lanes 2 and
// 3, y 120 and 156) one each at 1 s; Position Y (lane 1, y 84) holds a key at
// 1.5 s but is not animated. Clip 2 starts at 30 s with one Rotation key.

#include "model/ClipStateCommands.h"
#include "model/TimelineModel.h"
#include "tests/support/ModelBuilders.h"
#include "tests/timeline/TimelineTestSupport.h"
#include "timeline/KeyframeTimelineWidget.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QUndoStack>
#include <QWheelEvent>

#include <set>

using KeyframeEdits::KeySelection;
using TimelineTest::drag;
using TimelineTest::hover;
using TimelineTest::move;

namespace {

using Keys = QMap<double, double>;

// Both colours are compared with exact pixels of the grabbed widget, so a change to the painted
// colours has to be made here as well.
const QColor keyBlue(0x2a, 0x82, 0xda);
const QColor playheadRed(0xff, 0x33, 0x33);

void setKeys(AnimatableProperty &p, Keys keys, bool animated = true)
{
    p.animated = animated;
    p.keyframes = std::move(keys);
}

// Each call builds an equal, fresh clip, so the tests also use it as the expected state: comparing
// the model with firstClip() shows that nothing was left changed in it.
Clip firstClip()
{
    Clip c = ModelBuilders::clip(1, 10, 8);
    setKeys(c.posX, {{1, 10}, {2, 20}, {4, 40}});
    setKeys(c.scaleX, {{1, 2}});
    setKeys(c.scaleY, {{1, 3}});
    setKeys(c.posY, {{1.5, 7}}, false);
    return c;
}

// It has no Position X keys, so keys pasted into that lane can only come from the clipboard.
Clip secondClip()
{
    Clip c = ModelBuilders::clip(2, 30, 6);
    setKeys(c.rotation, {{3, 90}});
    return c;
}

constexpr int lane0 = 48;
// Lane 2 is on row 2: 48 + 36 * 2 = 120.
constexpr int scaleXRow = 120;

// The widget on its model, with each reported edit and seek recorded in order. No host applies the
// reports here, so after an edit the model holds the old clip again, while the widget's selection
// already names the new key times. Tests that make several edits in a row depend on this.
struct Lanes
{
    // Declared before the widget and so destroyed after it: the widget's model pointer stays valid
    // for the widget's whole life.
    TimelineModel model;
    KeyframeTimelineWidget widget;
    std::vector<std::pair<Clip, Clip>> reports;
    std::vector<std::pair<double, bool>> seeks;

    Lanes()
    {
        model.addMedia(QStringLiteral("/media/clip.mp4"), 100.0);
        // The clips go straight into the model and keep their ids 1 and 2, which the tests use to
        // find them.
        model.clips = {firstClip(), secondClip()};
        QObject::connect(&widget, &KeyframeTimelineWidget::clipStateModified,
                         [this](const Clip &before, const Clip &after) { reports.emplace_back(before, after); });
        QObject::connect(&widget, &KeyframeTimelineWidget::seekRequested,
                         [this](double t, bool fast) { seeks.emplace_back(t, fast); });
        widget.setModel(&model);
        widget.setTargetClip(1);
        // Eleven lanes end at y 444, so a height of 520 shows them all, and the width of 600 px
        // covers 12 s at the initial zoom.
        widget.resize(600, 520);
        widget.show();
        widget.activateWindow();
        // Focus needs an active window, not just an exposed one; clickSelectsKeys checks the focus
        // widget. QVERIFY leaves by a plain return, which a constructor allows.
        QVERIFY(QTest::qWaitForWindowActive(&widget));
    }

    const Clip &clip(int id) const { return *model.clipById(id); }
    QImage image() { return widget.grab().toImage(); }

    void click(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) { TimelineTest::click(&widget, at, mods); }
    // Leaves the button held, so a test can look at the state in mid-drag. A matching release has
    // to follow.
    void press(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        hover(&widget, at);
        QTest::mousePress(&widget, Qt::LeftButton, mods, at);
    }
    void release(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mouseRelease(&widget, Qt::LeftButton, mods, at);
    }
    void wheel(QPoint at, QPoint angle, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // The pixel delta is left empty, so the widget has only the angle to go by; 120 is one
        // notch of an ordinary mouse wheel.
        QWheelEvent e(QPointF(at), QPointF(widget.mapToGlobal(at)), QPoint(), angle, Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(&widget, &e);
    }
};

} // namespace

// Each test builds its own Lanes, so selection, clipboard, zoom and scroll start afresh. Most
// edits are checked from three sides: the before and after clips of the report, the model, which
// must hold the old clip again, and the selection.
class KeyframeLanesTest : public QObject
{
    Q_OBJECT

private slots:
    void paintsLanesKeysAndPlayhead();
    void paintsNothingButTheRulerWithoutAClip();
    void clickSelectsKeys();
    void pressWithoutMovingReportsNothing();
    void rubberBandSelectsAnimatedKeys();
    void dragMovesOneKey();
    void dragMovesKeysOntoEachOthersTimes();
    void dragMovesScaleKeysTogether_data();
    void dragMovesScaleKeysTogether();
    void playheadDragSnapsToKeys_data();
    void playheadDragSnapsToKeys();
    void copyAndPaste();
    void pasteClampsToTheClipEnd();
    void cutAndDelete();
    void clipboardSurvivesTargetChange();
    void targetChangeEndsKeyDrag();
    void secondButtonDuringDragStartsNothing();
    void clipChangedUnderKeyDragIsLeftAlone_data();
    void clipChangedUnderKeyDragIsLeftAlone();
    void thumbnailDuringKeyDragIsNoChange();
    void wheelZoomsAroundCursorAndScrolls();
    void hoverShowsKeyValue();
};

void KeyframeLanesTest::paintsLanesKeysAndPlayhead()
{
    Lanes f;
    // 17 s is 7 s into the clip that starts at 10 s, and 7 * 50 = 350.
    f.widget.setPlayheadTime(17.0); // x 350
    QImage img = f.image();
    QCOMPARE(img.pixelColor(300, 5), QColor(0x11, 0x11, 0x11));  // ruler band
    QCOMPARE(img.pixelColor(50, 22), QColor(0x77, 0x77, 0x77));   // the 1 s tick
    QCOMPARE(img.pixelColor(96, 22), QColor(0x11, 0x11, 0x11));   // none before the next
    QCOMPARE(img.pixelColor(300, 300), QColor(0x2a, 0x2a, 0x2a)); // inside the clip's span
    QCOMPARE(img.pixelColor(500, 300), QColor(0x1e, 0x1e, 0x1e)); // past its end
    QCOMPARE(img.pixelColor(500, 30), QColor(0x33, 0x33, 0x33));  // separator above lane 0
    QCOMPARE(img.pixelColor(50, lane0), keyBlue);
    QCOMPARE(img.pixelColor(200, lane0), keyBlue);
    QCOMPARE(img.pixelColor(50, 156), keyBlue);                   // Scale Y
    // Position Y's key at 1.5 s would be drawn at x 75.
    QCOMPARE(img.pixelColor(75, 84), QColor(0x2a, 0x2a, 0x2a));   // keys of a static value stay hidden
    QCOMPARE(img.pixelColor(350, 300), playheadRed);
    QCOMPARE(img.pixelColor(350, 3), playheadRed);                // its head

    // Selecting a key turns it white, while the unselected key at 2 s stays blue.
    f.click({50, lane0});
    img = f.image();
    QCOMPARE(img.pixelColor(50, lane0), QColor(Qt::white));
    QCOMPARE(img.pixelColor(100, lane0), keyBlue);

    // A widget lower than the last lane (centred at 444) plus 30 asks for more.
    QCOMPARE(f.widget.minimumHeight(), 0);
    f.widget.resize(600, 300);
    // The grab makes the widget lay itself out and paint at the new size before its minimum height
    // is read: 444 + 30 = 474.
    f.image();
    QCOMPARE(f.widget.minimumHeight(), 474);
}

void KeyframeLanesTest::paintsNothingButTheRulerWithoutAClip()
{
    Lanes f;
    // No clip has the id 99. The places where a key and the clip's span were painted before must
    // now show the bare background.
    f.widget.setTargetClip(99);
    const QImage img = f.image();
    QCOMPARE(img.pixelColor(300, 5), QColor(0x11, 0x11, 0x11));
    QCOMPARE(img.pixelColor(50, lane0), QColor(0x1e, 0x1e, 0x1e));
    QCOMPARE(img.pixelColor(300, 300), QColor(0x1e, 0x1e, 0x1e));
}

void KeyframeLanesTest::clickSelectsKeys()
{
    Lanes f;
    // Focus is taken away first, so the check below shows that the click brings it back.
    f.widget.clearFocus();
    // The key is centred at (50, 48); a click 2 px to the right and 4 px below still hits it.
    f.click({52, lane0 + 4});
    QCOMPARE(f.widget.selection(), (KeySelection{{0, 1.0}}));
    QCOMPARE(QApplication::focusWidget(), &f.widget);
    f.click({100, lane0});
    QCOMPARE(f.widget.selection(), (KeySelection{{0, 2.0}}));
    // Shift adds to the selection; the plain click before it replaced it.
    f.click({50, lane0}, Qt::ShiftModifier);
    QCOMPARE(f.widget.selection(), (KeySelection{{0, 1.0}, {0, 2.0}}));
    // Only Scale X is selected although uniform scale is on by default. The partner key comes
    // along when keys are moved, not when they are selected.
    f.click({50, scaleXRow});
    QCOMPARE(f.widget.selection(), (KeySelection{{2, 1.0}}));
    f.click({75, 84}); // a key of a static value is not hit
    QVERIFY(f.widget.selection().empty());
    f.click({50, lane0});
    // Shift on empty space keeps the selection, while the same click without Shift clears it.
    f.click({300, 300}, Qt::ShiftModifier);
    QCOMPARE(f.widget.selection(), (KeySelection{{0, 1.0}}));
    f.click({300, 300});
    QVERIFY(f.widget.selection().empty());
}

void KeyframeLanesTest::pressWithoutMovingReportsNothing()
{
    Lanes f;
    f.click({100, lane0});
    QVERIFY(!f.widget.isDraggingKeys());
    QVERIFY(f.reports.empty());
    // The press alone must not touch the model, or a plain click would become an undo step.
    QCOMPARE(f.clip(1), firstClip());
}

void KeyframeLanesTest::rubberBandSelectsAnimatedKeys()
{
    Lanes f;
    // The Scale X key is centred at y 120, below the band's edge at 116, so touching the square is
    // enough. Position Y's key at (75, 84) lies well inside the band and is left out because that
    // value is not animated.
    drag(&f.widget, {30, 35}, {106, 116}); // reaches the Scale X key's square (y 115..125)
    QVERIFY(!f.widget.isRubberBandActive());
    QCOMPARE(f.widget.selection(), (KeySelection{{0, 1.0}, {0, 2.0}, {2, 1.0}}));
    QVERIFY(f.reports.empty());

    // While it runs the band is drawn translucent over the clip's span.
    f.press({300, 300});
    move(&f.widget, {360, 360});
    const QColor band = f.image().pixelColor(330, 330);
    // The background is grey, with red equal to blue, so a clear lead of blue shows the band
    // without fixing its exact blend.
    QVERIFY(band.blue() > band.red() + 20);
    f.release({360, 360});
    QCOMPARE(f.image().pixelColor(330, 330), QColor(0x2a, 0x2a, 0x2a));

    f.click({50, lane0});
    f.click({100, lane0}, Qt::ShiftModifier);
    f.click({50, scaleXRow}, Qt::ShiftModifier);
    // The band covers only the key at x 200. With Shift it adds to the three keys already selected
    // instead of replacing them.
    drag(&f.widget, {190, 40}, {210, 60}, Qt::ShiftModifier); // adds the 4 s key
    QCOMPARE(f.widget.selection(), (KeySelection{{0, 1.0}, {0, 2.0}, {0, 4.0}, {2, 1.0}}));
    // A band without Shift that meets no key leaves the selection empty.
    drag(&f.widget, {300, 300}, {310, 310});
    QVERIFY(f.widget.selection().empty());
}

void KeyframeLanesTest::dragMovesOneKey()
{
    Lanes f;
    f.press({100, lane0});
    // 50 px at 50 px/s is one second, so the key goes from 2 to 3 s. The map comparison is exact,
    // so the drag positions are best chosen to give times a double holds exactly.
    move(&f.widget, {150, lane0});
    QVERIFY(f.widget.isDraggingKeys());
    QCOMPARE(f.clip(1).posX.keyframes, (Keys{{1, 10}, {3, 20}, {4, 40}})); // live in the model
    // The shift counts from the press, not from the last move: 25 px from x 100 gives 2.5 s. The
    // 20 px downwards do not take the key to another lane.
    move(&f.widget, {125, lane0 + 20}); // only time counts
    f.release({125, lane0 + 20});

    QCOMPARE(int(f.reports.size()), 1);
    Clip after = firstClip();
    after.posX.keyframes = {{1, 10}, {2.5, 20}, {4, 40}};
    QCOMPARE(f.reports[0].first, firstClip());
    QCOMPARE(f.reports[0].second, after);
    QCOMPARE(f.clip(1), firstClip()); // put back for the host's undo step
    // The selection follows the reported state, so the same key is still selected once the host
    // has applied the edit.
    QCOMPARE(f.widget.selection(), (KeySelection{{0, 2.5}}));
}

void KeyframeLanesTest::dragMovesKeysOntoEachOthersTimes()
{
    Lanes f;
    f.click({50, lane0});
    f.click({100, lane0}, Qt::ShiftModifier);
    f.reports.clear();
    // The press lands on a key that is already selected, so both stay selected and move together.
    drag(&f.widget, {50, lane0}, {100, lane0}); // +1 s: 1 -> 2 and 2 -> 3

    QCOMPARE(int(f.reports.size()), 1);
    QCOMPARE(f.reports[0].second.posX.keyframes, (Keys{{2, 10}, {3, 20}, {4, 40}}));
    QCOMPARE(f.widget.selection(), (KeySelection{{0, 2.0}, {0, 3.0}}));

    // Past the end both land on 8 s; the later key keeps its value.
    f.reports.clear();
    // The first result was put back, so the model has keys at 1, 2 and 4 s again while the
    // selection names 2 and 3 s. Only 2 s holds a key: its value 20 moves by 9 s and is clamped to
    // 8 s. The two selected times merge into one.
    drag(&f.widget, {100, lane0}, {550, lane0});
    QCOMPARE(f.reports[0].second.posX.keyframes, (Keys{{1, 10}, {4, 40}, {8, 20}}));
    QCOMPARE(f.widget.selection(), (KeySelection{{0, 8.0}}));
}

void KeyframeLanesTest::dragMovesScaleKeysTogether_data()
{
    QTest::addColumn<bool>("uniform");
    QTest::addColumn<Keys>("scaleY");
    // Scale Y's key goes along from 1 to 2 s with its own value 3; in the other row it stays at 1
    // s.
    QTest::newRow("uniform") << true << Keys{{2, 3}};
    QTest::newRow("independent") << false << Keys{{1, 3}};
}

void KeyframeLanesTest::dragMovesScaleKeysTogether()
{
    QFETCH(bool, uniform);
    QFETCH(Keys, scaleY);
    Lanes f;
    // Uniform scale is on in a new widget, which the other drag tests rely on.
    QVERIFY(f.widget.isUniformScale());
    f.widget.setUniformScale(uniform);
    drag(&f.widget, {50, scaleXRow}, {100, scaleXRow});
    QCOMPARE(int(f.reports.size()), 1);
    QCOMPARE(f.reports[0].second.scaleX.keyframes, (Keys{{2, 2}}));
    QCOMPARE(f.reports[0].second.scaleY.keyframes, scaleY);
    QCOMPARE(f.clip(1), firstClip());
}

void KeyframeLanesTest::playheadDragSnapsToKeys_data()
{
    QTest::addColumn<bool>("snap");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<double>("moved");
    QTest::addColumn<double>("released");
    // The move ends 5 px and the release 10 px from the key at 2 s (x 100).
    QTest::newRow("snapping") << true << Qt::KeyboardModifiers() << 12.0 << 12.0;
    // Shift inverts the setting for the moment. Unsnapped, the move to x 105 gives 10 + 105 / 50 =
    // 12.1 s and the release at x 110 gives 12.2 s.
    QTest::newRow("Shift turns it off") << true << Qt::KeyboardModifiers(Qt::ShiftModifier) << 12.1 << 12.2;
    QTest::newRow("off") << false << Qt::KeyboardModifiers() << 12.1 << 12.2;
    QTest::newRow("Shift turns it on") << false << Qt::KeyboardModifiers(Qt::ShiftModifier) << 12.0 << 12.0;
}

void KeyframeLanesTest::playheadDragSnapsToKeys()
{
    QFETCH(bool, snap);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(double, moved);
    QFETCH(double, released);
    Lanes f;
    f.widget.snapEnabled = snap;
    // y 10 lies in the ruler band, where a press takes hold of the playhead instead of starting a
    // rubber band.
    f.press({103, 10}, mods);
    QVERIFY(f.widget.isDraggingPlayhead());
    move(&f.widget, {105, 10}, Qt::LeftButton, mods);
    f.release({110, 10}, mods);
    QVERIFY(!f.widget.isDraggingPlayhead());

    QCOMPARE(int(f.seeks.size()), 3);
    QCOMPARE(f.seeks[0].first, 10 + 103 / 50.0); // the press never snaps
    // The flag is true for the press and the moves and false for the release, so the last seek of
    // a drag can be told from those on the way.
    QVERIFY(f.seeks[0].second);
    QCOMPARE(f.seeks[1].first, moved);
    QVERIFY(f.seeks[1].second);
    QCOMPARE(f.seeks[2].first, released);
    QVERIFY(!f.seeks[2].second);
    QVERIFY(f.reports.empty());
    QVERIFY(f.widget.selection().empty());
}

void KeyframeLanesTest::copyAndPaste()
{
    Lanes f;
    f.click({50, lane0});
    f.click({100, lane0}, Qt::ShiftModifier);
    f.reports.clear();
    f.widget.copySelectedKeyframes();
    // Copying changes no clip, so there must be nothing to undo.
    QVERIFY(f.reports.empty());
    QCOMPARE(int(f.widget.clipboard().size()), 2);

    f.widget.setPlayheadTime(15.0); // 5 s into the clip
    f.widget.pasteKeyframes();
    QCOMPARE(int(f.reports.size()), 1);
    QCOMPARE(f.reports[0].first, firstClip());
    // The keys at 1 and 2 s keep their distance: the first goes to the playhead at 5 s and the
    // second to 6 s.
    QCOMPARE(f.reports[0].second.posX.keyframes, (Keys{{1, 10}, {2, 20}, {4, 40}, {5, 10}, {6, 20}}));
    QCOMPARE(f.clip(1), firstClip());
    QCOMPARE(f.widget.selection(), (KeySelection{{0, 5.0}, {0, 6.0}}));
}

void KeyframeLanesTest::pasteClampsToTheClipEnd()
{
    Lanes f;
    f.click({50, lane0});
    f.click({200, lane0}, Qt::ShiftModifier);
    f.widget.copySelectedKeyframes(); // 0 s and 3 s after the first
    f.reports.clear();
    f.widget.setPlayheadTime(16.5);
    f.widget.pasteKeyframes();
    // The base is 6.5 s. The second key would lie at 6.5 + 3 = 9.5 s and is clamped to the end at
    // 8 s.
    QCOMPARE(f.reports[0].second.posX.keyframes, (Keys{{1, 10}, {2, 20}, {4, 40}, {6.5, 10}, {8, 40}}));
    f.reports.clear();
    f.widget.setPlayheadTime(40.0); // past the end: the base is the clip's end
    f.widget.pasteKeyframes();
    // With the base at 8 s both keys land there and the later one's value 40 stays. The keys of
    // the paste before are absent, because that report was never applied.
    QCOMPARE(f.reports[0].second.posX.keyframes, (Keys{{1, 10}, {2, 20}, {4, 40}, {8, 40}}));
}

void KeyframeLanesTest::cutAndDelete()
{
    Lanes f;
    f.click({50, lane0});
    f.click({50, scaleXRow}, Qt::ShiftModifier);
    f.reports.clear();
    f.widget.cutSelectedKeyframes();
    QCOMPARE(int(f.reports.size()), 1);
    QCOMPARE(f.reports[0].second.posX.keyframes, (Keys{{2, 20}, {4, 40}}));
    QVERIFY(f.reports[0].second.scaleX.keyframes.isEmpty());
    QVERIFY(f.reports[0].second.scaleX.animated); // left animated without keys
    // Uniform scale ties the two scale values together for moves only: cutting Scale X's key
    // leaves Scale Y's in place.
    QCOMPARE(f.reports[0].second.scaleY, firstClip().scaleY);
    QCOMPARE(int(f.widget.clipboard().size()), 2);
    QVERIFY(f.widget.selection().empty());
    QCOMPARE(f.clip(1), firstClip());

    f.reports.clear();
    f.widget.deleteSelectedKeyframes(); // nothing selected: nothing reported
    QVERIFY(f.reports.empty());
    // The cut was only reported, so this key is still in the model, and so is the one at 1 s that
    // the result below contains.
    f.click({200, lane0});
    f.reports.clear();
    f.widget.deleteSelectedKeyframes();
    QCOMPARE(int(f.reports.size()), 1);
    QCOMPARE(f.reports[0].second.posX.keyframes, (Keys{{1, 10}, {2, 20}}));
    QCOMPARE(int(f.widget.clipboard().size()), 2); // delete leaves the clipboard alone
}

void KeyframeLanesTest::clipboardSurvivesTargetChange()
{
    Lanes f;
    f.click({100, lane0});
    f.widget.copySelectedKeyframes();
    f.widget.setTargetClip(2);
    QVERIFY(f.widget.selection().empty());
    f.reports.clear();
    // Clip 2 starts at 30 s, so the playhead stands 1 s into it and the copied value 20 lands
    // there.
    f.widget.setPlayheadTime(31.0);
    f.widget.pasteKeyframes();
    QCOMPARE(int(f.reports.size()), 1);
    QCOMPARE(f.reports[0].first, secondClip());
    QVERIFY(f.reports[0].second.posX.animated);
    QCOMPARE(f.reports[0].second.posX.keyframes, (Keys{{1, 20}}));
    QCOMPARE(f.reports[0].second.rotation, secondClip().rotation);
}

void KeyframeLanesTest::targetChangeEndsKeyDrag()
{
    Lanes f;
    f.press({50, lane0});
    move(&f.widget, {100, lane0});
    // The key from 1 s has replaced the one at 2 s in the model, so putting the clip back must
    // also restore a key that was not dragged.
    QCOMPARE(f.clip(1).posX.keyframes, (Keys{{2, 10}, {4, 40}}));

    // The selection changes under the held button (Ctrl+A, say).
    f.widget.setTargetClip(2);
    move(&f.widget, {150, lane0});
    // A multiset keeps duplicates. If the drag wrote its clip over the new target, the ids would
    // be 1 and 1.
    std::multiset<int> ids;
    for (const Clip &c : f.model.clips)
        ids.insert(c.id);
    QCOMPARE(ids, (std::multiset<int>{1, 2}));
    QCOMPARE(f.clip(2), secondClip());
    QCOMPARE(f.clip(1), firstClip()); // the dragged clip is put back
    QVERIFY(!f.widget.isDraggingKeys());

    f.release({150, lane0});
    QVERIFY(f.reports.empty());
    QCOMPARE(f.clip(1), firstClip());
    QCOMPARE(f.clip(2), secondClip());
}

void KeyframeLanesTest::secondButtonDuringDragStartsNothing()
{
    Lanes f;
    f.press({50, lane0});
    move(&f.widget, {150, lane0}); // the key now lies at 3 s
    QTest::mousePress(&f.widget, Qt::RightButton, Qt::NoModifier, {150, lane0});
    QTest::mouseRelease(&f.widget, Qt::RightButton, Qt::NoModifier, {150, lane0});
    // The other button ends the drag as a release would: one report with the key at its last
    // place, and the model put back.
    QVERIFY(!f.widget.isDraggingKeys());
    QCOMPARE(int(f.reports.size()), 1);
    QCOMPARE(f.reports[0].first, firstClip());
    QCOMPARE(f.reports[0].second.posX.keyframes, (Keys{{2, 20}, {3, 10}, {4, 40}}));
    QCOMPARE(f.clip(1), firstClip()); // nothing stays behind outside the report
    f.release({150, lane0});
    // The left button comes up after the drag has ended and must not report it a second time.
    QCOMPARE(int(f.reports.size()), 1);
}

void KeyframeLanesTest::clipChangedUnderKeyDragIsLeftAlone_data()
{
    QTest::addColumn<bool>("movedBefore");
    QTest::addColumn<bool>("movedAfter");
    QTest::addColumn<bool>("retargeted");
    // Here the undo comes before the drag has written anything, so the widget must notice the
    // change by the clip's state and not by a lost edit of its own.
    QTest::newRow("right after the press") << false << false << false;
    QTest::newRow("then a move") << true << true << false;
    QTest::newRow("then the release") << true << false << false;
    QTest::newRow("then another target") << true << false << true;
}

// The host's undo stack steps back over the dragged clip by a road of its own
// while the button is held: the drag writes nothing more, the release reports
// nothing, and the clip and the stack stay as the undo left them.
void KeyframeLanesTest::clipChangedUnderKeyDragIsLeftAlone()
{
    QFETCH(bool, movedBefore);
    QFETCH(bool, movedAfter);
    QFETCH(bool, retargeted);
    Lanes f;
    QUndoStack stack;
    // This is the host's part: each report becomes an undo step. With the stack as context the
    // connection ends when the stack is destroyed, which happens before the widget goes.
    QObject::connect(&f.widget, &KeyframeTimelineWidget::clipStateModified, &stack,
                     [&](const Clip &before, const Clip &after) {
                         stack.push(new ChangeClipStateCommand(&f.model, before.id, before, after));
                     });
    Clip turned = firstClip();
    turned.rotation.value = 45;
    // push() takes ownership of the command and runs it at once, so the model now holds the turned
    // clip and the drag starts from that.
    stack.push(new ChangeClipStateCommand(&f.model, 1, firstClip(), turned));
    QSignalSpy drags(&f.widget, &KeyframeTimelineWidget::dragInProgressChanged);

    f.press({50, lane0});
    QCOMPARE(drags.count(), 1);
    if (movedBefore)
        move(&f.widget, {100, lane0});
    // The undo writes the whole first state back and so also drops the keys the drag had moved.
    stack.undo();
    if (movedAfter)
        move(&f.widget, {150, lane0});
    QCOMPARE(f.clip(1), firstClip());
    if (retargeted)
        f.widget.setTargetClip(2);
    f.release({150, lane0});

    QVERIFY(!f.widget.isDraggingKeys());
    // One signal for the start and one for the end: the host must learn that the drag is over even
    // though nothing was reported.
    QCOMPARE(drags.count(), 2);
    QCOMPARE(drags.at(1).at(0).toBool(), false);
    QVERIFY(f.reports.empty());
    QCOMPARE(f.clip(1), firstClip());
    QCOMPARE(f.clip(2), secondClip());
    // A command pushed now would have discarded the step that can still be redone. Count 1 and
    // index 0 show that it is there, and redo() then brings the turned clip back.
    QCOMPARE(stack.count(), 1);
    QCOMPARE(stack.index(), 0);
    stack.redo();
    QCOMPARE(f.clip(1), turned);
}

void KeyframeLanesTest::thumbnailDuringKeyDragIsNoChange()
{
    Lanes f;
    f.press({50, lane0});
    move(&f.widget, {100, lane0});
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The thumbnail arrives in the model's clip in mid-drag, as it would from a loader. If the
    // widget took it for a foreign change, it would give the drag up as in the test above.
    f.model.clipById(1)->thumbnail = picture;
    f.model.clipById(1)->thumbnailLoaded = true;
    move(&f.widget, {150, lane0});
    QVERIFY(f.widget.isDraggingKeys());
    f.release({150, lane0});
    QCOMPARE(int(f.reports.size()), 1);
    // The whole way counts, 100 px or 2 s from the press, so the key at 1 s ends at 3 s.
    QCOMPARE(f.reports[0].second.posX.keyframes, (Keys{{2, 20}, {3, 10}, {4, 40}}));
}

void KeyframeLanesTest::wheelZoomsAroundCursorAndScrolls()
{
    Lanes f;
    f.wheel({100, 200}, {0, 120}, Qt::ControlModifier);
    // One notch multiplies the zoom by 1.12. At 56 px/s a time of 2 s lies 112 px into the clip,
    // so the view also has to scroll by 12 px to keep it at x 100.
    QCOMPARE(f.widget.zoom(), 56.0);
    QCOMPARE(f.widget.xToTime(100), 2.0); // the time under the cursor stays
    for (int i = 0; i < 200; ++i)
        f.wheel({100, 200}, {0, 120}, Qt::ControlModifier);
    // 200 notches are far more than needed, so the zoom must stop at its limit of 1000 px/s, and
    // at 5 px/s on the way back.
    QCOMPARE(f.widget.zoom(), 1000.0);
    for (int i = 0; i < 200; ++i)
        f.wheel({100, 200}, {0, -120}, Qt::ControlModifier);
    QCOMPARE(f.widget.zoom(), 5.0);

    Lanes g;
    g.wheel({100, 200}, {0, -120});
    // Wheel down scrolls to later times, so the sign turns: -120 gives +120.
    QCOMPARE(g.widget.scroll(), 120.0);
    g.wheel({100, 200}, {-40, 120}); // the horizontal delta wins
    // -40 adds 40 to 120. The vertical 120 would have taken the view back to 0.
    QCOMPARE(g.widget.scroll(), 160.0);
    for (int i = 0; i < 10; ++i)
        g.wheel({100, 200}, {0, 120});
    // Ten notches from 160 would reach -1040. The limit is minus half the width of 600 px, so the
    // clip cannot be scrolled out of sight to the right.
    QCOMPARE(g.widget.scroll(), -300.0); // the clip start half a width in
}

void KeyframeLanesTest::hoverShowsKeyValue()
{
    Lanes f;
    Clip c = f.clip(1);
    // The fixture's clips have no Opacity key, so one is added before hovering.
    setKeys(c.opacity, {{3, 0.25}});
    *f.model.clipById(1) = c;
    hover(&f.widget, {100, lane0 + 3});
    // The tooltip is awaited with QTRY because it need not appear or vanish within the mouse event
    // itself.
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Position X\nVal: 20.00"));
    // Opacity is lane 5 but sits on row 6, since row 4 holds no lane. The key at 3 s lies at x
    // 150.
    hover(&f.widget, {150, 48 + 36 * 6}); // Opacity shows percent
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Opacity\nVal: 25.00"));
    hover(&f.widget, {300, 300});
    QTRY_VERIFY(!QToolTip::isVisible());
}

// The tests need widgets, focus and tooltips, so they run under a full QApplication.
QTEST_MAIN(KeyframeLanesTest)
#include "tst_KeyframeLanes.moc"
