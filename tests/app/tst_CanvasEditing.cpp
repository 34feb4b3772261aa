// Editing a clip on the preview through the real window, with the preview
// zoomed to 0.5 and panned: every handle and drag, one undo step each with
// its text, an exact undo, the buttons when the handles do not fit, the
// mask cycle of a double-click, the overlays drawn where the handles are,
// and the handles of a tracked mask on the mask as the picture shows it.

#include "app/MainWindow.h"
#include "app/CanvasGeometry.h"
#include "tests/app/CanvasTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/ModelBuilders.h"

#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <cmath>

using namespace CanvasTestSupport;

namespace {

constexpr double clipScale = 0.3;
constexpr double playheadTime = 1.0;

// A selected video clip over [0, 10) of a medium the model does not hold
// (nothing is decoded), scaled to 0.3 about the canvas centre, and a second
// clip of another kind.
Clip editedClip()
{
    Clip c = ModelBuilders::clip(1, 0.0, 10.0);
    c.mediaId = 99;
    c.selected = true;
    c.scaleX.value = c.scaleY.value = clipScale;
    return c;
}

ClipMask mask(bool constrained, bool inverted = false)
{
    ClipMask m;
    m.constrainProportions = constrained;
    m.inverted = inverted;
    m.sizeX.value = 600;
    m.sizeY.value = 400;
    return m;
}

struct Setup
{
    MainWindow window;
    VideoWidget *preview = nullptr;

    explicit Setup(const Clip &clip)
    {
        window.model.clips = {clip};
        window.model.nextClipId = 2;
        window.model.recalculateDuration();
        window.playhead = playheadTime;
        window.show();
        preview = window.videoWidget;
    }
    bool ready()
    {
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        QTest::qWait(50);
        if (!zoomTo(preview, 0.5))
            return false;
        pan(preview, QPoint(23, 17));
        return true;
    }
    Clip &clip() { return window.model.clips.front(); }
    // A canvas point given relative to the canvas centre, on the widget.
    QPoint at(QPointF fromCentre) const
    {
        const QSize canvas = preview->canvasSize();
        return preview->canvasToWidget(QPointF(canvas.width() / 2.0, canvas.height() / 2.0) + fromCentre).toPoint();
    }
    void startEditing(int maskIndex)
    {
        window.canvasEditMode = true;
        window.canvasEditClipId = 1;
        window.canvasEditMaskIndex = maskIndex;
    }
};

// The canvas pixels where the picture is red: a red clip shown through its mask.
QRect redPart(const QImage &canvas)
{
    const QImage image = canvas.convertToFormat(QImage::Format_RGB32);
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qRed(line[x]) > 128 && qGreen(line[x]) < 80 && qBlue(line[x]) < 80)
                bounds |= QRect(x, y, 1, 1);
    }
    return bounds;
}

double read(const MainWindow &window, const Clip &c, const QString &property)
{
    const double t = playheadTime;
    if (property == "posX")
        return c.posX.valueAt(t);
    if (property == "posY")
        return c.posY.valueAt(t);
    if (property == "scaleX")
        return c.scaleX.valueAt(t);
    if (property == "rotation")
        return c.rotation.valueAt(t);
    if (property == "anchorX")
        return window.anchorX;
    if (property == "borderRadius")
        return c.borderRadius.valueAt(t);
    if (property == "trackerOffsetX")
        return c.tracker.offsetX.valueAt(t);
    if (property == "pinTRx") // the corner pin the picture shows
        for (int i = c.effects.size() - 1; i >= 0; --i)
            if (c.effects[i].type == ClipEffect::CornerPin && c.effects[i].enabled)
                return c.effects[i].params[ClipEffect::CornerTRx].valueAt(t);
    if (property == "maskCenterX")
        return c.masks[0].centerX.valueAt(t);
    if (property == "maskRotation")
        return c.masks[0].rotation.valueAt(t);
    if (property == "maskSizeX")
        return c.masks[0].sizeX.valueAt(t);
    if (property == "maskSizeY")
        return c.masks[0].sizeY.valueAt(t);
    return std::nan("");
}

} // namespace

class tst_CanvasEditing : public QObject
{
    Q_OBJECT

private slots:
    void init() { WindowTestSupport::IsolatedSettings::clear(); }
    void handleDrag_data();
    void handleDrag();
    void trackerPointDragKeysTheOffsets();
    void cornerPinDragEditsTheShownPin_data();
    void cornerPinDragEditsTheShownPin();
    void buttonsWhenHandlesDoNotFit();
    void doubleClickCyclesTheMasks();
    void overlaysLieOnTheHandles_data();
    void overlaysLieOnTheHandles();
    void trackedObjectBox();
    void trackedMaskHandlesLieOnTheDrawnMask();

private:
    WindowTestSupport::IsolatedSettings settings;
};

void tst_CanvasEditing::handleDrag_data()
{
    // Preview scale 0.5 and clip scale 0.3: a widget pixel is 2 canvas pixels
    // and 2 / 0.3 clip pixels. The clip box's corners lie at (+-288, +-162)
    // canvas pixels from the centre, its rotate handle 202 above it.
    QTest::addColumn<int>("maskSetup"); // 0 none, 1 a proportional mask, 2 a free one
    QTest::addColumn<QPointF>("press"); // canvas pixels from the centre
    QTest::addColumn<QPoint>("delta");  // widget pixels
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("property");
    QTest::addColumn<double>("expected");

    const int shift = Qt::ShiftModifier;
    const double perPixel = 2.0 / clipScale;
    QTest::newRow("move") << 0 << QPointF(100, 60) << QPoint(20, 10) << 0 << "posX" << 40.0;
    QTest::newRow("move keeps y") << 0 << QPointF(100, 60) << QPoint(20, 10) << 0 << "posY" << 20.0;
    QTest::newRow("move with shift centres") << 0 << QPointF(100, 60) << QPoint(15, 0) << shift << "posX" << 0.0;
    // The picture's left edge (576 canvas pixels wide) lands 22 pixels from the canvas edge.
    QTest::newRow("move with shift snaps the left edge") << 0 << QPointF(100, 60) << QPoint(-325, 0) << shift
                                                         << "posX" << -672.0;
    QTest::newRow("press without motion") << 0 << QPointF(100, 60) << QPoint(0, 0) << 0 << "posX" << 0.0;
    const double grown = std::hypot(288.0 + 48, 162.0) / std::hypot(288.0, 162.0);
    QTest::newRow("corner scales uniformly") << 0 << QPointF(288, 162) << QPoint(24, 0) << 0 << "scaleX"
                                             << clipScale * grown;
    QTest::newRow("corner scale in quarter steps")
        << 0 << QPointF(288, 162) << QPoint(24, 0) << shift << "scaleX" << 0.25;
    QTest::newRow("corner scale keeps the anchor") << 0 << QPointF(288, 162) << QPoint(24, 0) << 0 << "posX" << 0.0;
    const double turned = std::atan2(30.0, 101.0) * 180.0 / M_PI;
    QTest::newRow("rotate") << 0 << QPointF(0, -202) << QPoint(30, 0) << 0 << "rotation" << turned;
    QTest::newRow("rotate with shift") << 0 << QPointF(0, -202) << QPoint(30, 0) << shift << "rotation" << 0.0;
    QTest::newRow("rotate to 45") << 0 << QPointF(0, -202) << QPoint(101, 0) << 0 << "rotation" << 45.0;
    QTest::newRow("anchor") << 0 << QPointF(0, 0) << QPoint(10, 5) << 0 << "anchorX" << 10 * perPixel;
    QTest::newRow("anchor leaves the clip") << 0 << QPointF(0, 0) << QPoint(10, 5) << 0 << "posX" << 0.0;
    QTest::newRow("corner radius") << 0 << QPointF(-253, -127) << QPoint(10, 10) << 0 << "borderRadius"
                                   << 10 * perPixel;
    QTest::newRow("corner radius stops at 0") << 0 << QPointF(-253, -127) << QPoint(-10, -10) << 0
                                              << "borderRadius" << 0.0;
    QTest::newRow("corner radius stops at half the frame")
        << 0 << QPointF(-253, -127) << QPoint(100, 100) << 0 << "borderRadius" << 540.0;
    // The mask: 600x400 about the clip centre, 180x120 canvas pixels.
    QTest::newRow("mask move") << 1 << QPointF(20, 20) << QPoint(5, -5) << 0 << "maskCenterX" << 5 * perPixel;
    QTest::newRow("mask rotate") << 1 << QPointF(0, -100) << QPoint(50, 0) << 0 << "maskRotation" << 45.0;
    QTest::newRow("mask rotate with shift") << 1 << QPointF(0, -100) << QPoint(20, 0) << shift << "maskRotation"
                                            << 0.0;
    QTest::newRow("mask corner keeps proportions") << 1 << QPointF(90, 60) << QPoint(9, 6) << 0 << "maskSizeY"
                                                   << 480.0;
    QTest::newRow("free mask corner") << 2 << QPointF(90, 60) << QPoint(5, 10) << 0 << "maskSizeX"
                                      << 600 + 2 * 5 * perPixel;
    QTest::newRow("free mask corner height") << 2 << QPointF(90, 60) << QPoint(5, 10) << 0 << "maskSizeY"
                                             << 400 + 2 * 10 * perPixel;
    QTest::newRow("free mask corner top-left") << 2 << QPointF(-90, -60) << QPoint(5, 10) << 0 << "maskSizeY"
                                               << 400 - 2 * 10 * perPixel;
    QTest::newRow("mask size floor") << 2 << QPointF(-90, -60) << QPoint(200, 0) << 0 << "maskSizeX" << 0.1;
}

void tst_CanvasEditing::handleDrag()
{
    QFETCH(int, maskSetup);
    QFETCH(QPointF, press);
    QFETCH(QPoint, delta);
    QFETCH(int, modifiers);
    QFETCH(QString, property);
    QFETCH(double, expected);

    Clip start = editedClip();
    if (maskSetup)
        start.masks.append(mask(maskSetup == 1));
    Setup s(start);
    QVERIFY(s.ready());
    s.startEditing(maskSetup ? 0 : -1);
    const Clip before = s.clip();

    s.window.undoStack->clear();
    QSignalSpy refreshes(&s.window, &MainWindow::canvasClipEdited);
    drag(s.preview, s.at(press), delta, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(refreshes.size(), delta.isNull() ? 0 : 1);
    QCOMPARE(s.window.activeHandle, 0);
    const double got = read(s.window, s.clip(), property);
    QVERIFY2(std::abs(got - expected) < 1e-6, qPrintable(QStringLiteral("%1 is %2").arg(property).arg(got)));
    // A gesture that leaves the clip as it was (a press without motion, a
    // drag against a stop, the anchor) leaves no step to undo.
    const bool changed = !(s.clip() == before);
    QVERIFY(changed || delta.isNull() || got == read(s.window, before, property) || property == "anchorX");
    QCOMPARE(s.window.undoStack->count(), changed ? 1 : 0);
    if (!changed)
        return;
    QCOMPARE(s.window.undoStack->text(0), maskSetup ? QStringLiteral("Transform Mask")
                                                    : QStringLiteral("Change Clip State"));

    s.window.undoStack->undo();
    QVERIFY(s.clip() == before);
    s.window.undoStack->redo();
    QVERIFY2(std::abs(read(s.window, s.clip(), property) - expected) < 1e-6, "redo");
}

void tst_CanvasEditing::trackerPointDragKeysTheOffsets()
{
    Clip start = editedClip();
    start.tracker.enabled = true;
    Setup s(start);
    QVERIFY(s.ready());
    s.startEditing(-1);
    s.window.manualTrackingEnabled = true;
    // The tracker point lies on the anchor and wins.
    drag(s.preview, s.at({0, 0}), QPoint(10, 5));
    const ClipTracker &tracker = s.clip().tracker;
    QVERIFY(tracker.offsetX.animated && tracker.offsetY.animated);
    QCOMPARE(tracker.offsetX.keyframes.keys(), (QList<double>{0.0, playheadTime}));
    QCOMPARE(tracker.offsetX.keyframes.value(0.0), 0.0);
    QVERIFY(std::abs(tracker.offsetX.keyframes.value(playheadTime) - 20 / clipScale) < 1e-6);
    QVERIFY(std::abs(tracker.offsetY.keyframes.value(playheadTime) - 10 / clipScale) < 1e-6);
    QCOMPARE(s.window.anchorX, 0.0);
    QCOMPARE(s.window.undoStack->count(), 1);

    // A drag 0.03 s after a key moves that key instead of adding one.
    s.window.playhead = playheadTime + 0.03;
    drag(s.preview, s.at({20, 10}), QPoint(-10, 0)); // the point now lies there
    QCOMPARE(s.clip().tracker.offsetX.keyframes.size(), 2);
    QVERIFY(std::abs(s.clip().tracker.offsetX.keyframes.value(playheadTime)) < 1e-6);
}

void tst_CanvasEditing::cornerPinDragEditsTheShownPin_data()
{
    QTest::addColumn<QList<bool>>("pins"); // existing corner pins, enabled or not
    QTest::addColumn<int>("edited");       // index of the pin that must change
    QTest::newRow("none: one is added") << QList<bool>{} << 0;
    QTest::newRow("only a disabled one: an enabled one is added") << QList<bool>{false} << 1;
    QTest::newRow("the last enabled one") << QList<bool>{true, true, false} << 1;
}

void tst_CanvasEditing::cornerPinDragEditsTheShownPin()
{
    QFETCH(QList<bool>, pins);
    QFETCH(int, edited);
    Clip start = editedClip();
    for (bool enabled : pins) {
        ClipEffect pin;
        pin.type = ClipEffect::CornerPin;
        pin.enabled = enabled;
        start.effects.append(pin);
    }
    Setup s(start);
    QVERIFY(s.ready());
    s.startEditing(-1);
    drag(s.preview, s.at({288, -162}), QPoint(10, -5), Qt::ControlModifier);
    const Clip &c = s.clip();
    QCOMPARE(c.effects.size(), std::max(int(pins.size()), edited + 1));
    for (int i = 0; i < c.effects.size(); ++i) {
        const double x = c.effects[i].params[ClipEffect::CornerTRx].value;
        const double y = c.effects[i].params[ClipEffect::CornerTRy].value;
        if (i == edited) {
            QVERIFY(c.effects[i].enabled);
            QVERIFY2(std::abs(x - 20 / clipScale) < 1e-6 && std::abs(y + 10 / clipScale) < 1e-6,
                     qPrintable(QString::number(x)));
        } else {
            QCOMPARE(x, 0.0);
        }
    }
    QCOMPARE(s.window.undoStack->count(), 1);
    // The pinned corner moved on the canvas: a second drag from there edits the same pin.
    drag(s.preview, s.at({288 + 20, -162 - 10}), QPoint(-10, 5), Qt::ControlModifier);
    QVERIFY(std::abs(s.clip().effects[edited].params[ClipEffect::CornerTRx].value) < 1e-6);
    QCOMPARE(s.clip().effects.size(), c.effects.size());
}

void tst_CanvasEditing::buttonsWhenHandlesDoNotFit()
{
    Clip start = editedClip();
    start.scaleX.value = start.scaleY.value = 1.0; // the box is larger than the preview
    Setup s(start);
    QVERIFY(s.ready());
    s.startEditing(-1);
    QVERIFY(!s.window.handlesFitInPreview(s.clip()));
    const int w = s.preview->width(), h = s.preview->height();

    // The scale button: 1 % per pixel upwards.
    drag(s.preview, QPoint(w - 50, h - 50), QPoint(0, -20));
    QVERIFY(std::abs(s.clip().scaleX.value - 1.2) < 1e-9);
    QCOMPARE(s.window.undoStack->count(), 1);
    // The rotate button: half a degree per pixel to the right.
    drag(s.preview, QPoint(w / 2, 50), QPoint(30, 0));
    QVERIFY(std::abs(s.clip().rotation.value - 15.0) < 1e-9);
    // The move area reacts, the anchor does not.
    s.window.undoStack->clear();
    const double x = s.clip().posX.value;
    drag(s.preview, s.at({100, 60}), QPoint(10, 0));
    QVERIFY(std::abs(s.clip().posX.value - x - 20.0) < 1e-9);
    QCOMPARE(s.window.undoStack->count(), 1);
    drag(s.preview, s.at({0, 0}), QPoint(10, 0));
    QCOMPARE(s.window.anchorX, 0.0);
    QCOMPARE(s.window.undoStack->count(), 1);
}

void tst_CanvasEditing::doubleClickCyclesTheMasks()
{
    Clip start = editedClip();
    start.masks = {mask(true), mask(true)};
    Setup s(start);
    QVERIFY(s.ready());
    const QPoint outside(5, 5);
    doubleClick(s.preview, outside);
    QVERIFY(s.window.canvasEditMode);
    QCOMPARE(s.window.canvasEditClipId, 1);
    QCOMPARE(s.window.canvasEditMaskIndex, -1);
    QList<int> cycle;
    for (int i = 0; i < 3; ++i) {
        doubleClick(s.preview, outside);
        cycle << s.window.canvasEditMaskIndex;
    }
    QCOMPARE(cycle, (QList<int>{0, 1, -1}));
    QCOMPARE(s.window.undoStack->count(), 0);
}

void tst_CanvasEditing::overlaysLieOnTheHandles_data()
{
    QTest::addColumn<int>("maskIndex");
    QTest::addColumn<QPointF>("probe"); // canvas pixels from the centre
    QTest::addColumn<QString>("colour");
    QTest::newRow("corner handle") << -1 << QPointF(288, 162) << "white";
    QTest::newRow("pinned box edge") << -1 << QPointF(100, -162) << "blue";
    QTest::newRow("rotate handle") << -1 << QPointF(0, -202) << "white";
    QTest::newRow("anchor cross") << -1 << QPointF(14, 0) << "white";
    QTest::newRow("no box handles while a mask is edited") << 0 << QPointF(288, 162) << "none";
    QTest::newRow("edited mask edge") << 0 << QPointF(0, 60) << "blue";
    QTest::newRow("edited mask corner") << 0 << QPointF(90, -60) << "white";
    QTest::newRow("inverted mask edge") << 0 << QPointF(-300, -60) << "amber";
    QTest::newRow("nothing inside the mask") << 0 << QPointF(40, 30) << "none";
}

void tst_CanvasEditing::overlaysLieOnTheHandles()
{
    QFETCH(int, maskIndex);
    QFETCH(QPointF, probe);
    QFETCH(QString, colour);
    Clip start = editedClip();
    start.masks = {mask(true), mask(true, true)};
    start.masks[1].centerX.value = -1000; // 180x120 canvas pixels about (-300, 0)
    Setup s(start);
    QVERIFY(s.ready());
    s.startEditing(maskIndex);
    s.preview->update();
    QTest::qWait(50);
    const QImage grab = s.preview->grabFramebuffer();
    if (qEnvironmentVariableIsSet("KELVANE_DUMP"))
        grab.save(QStringLiteral("/tmp/overlay_%1.png").arg(QTest::currentDataTag()).replace(' ', '_'));
    const QPoint centre = (QPointF(s.at(probe)) * grab.devicePixelRatio()).toPoint();
    const auto matches = [&](const QColor &c) {
        if (colour == "white")
            return std::min({c.red(), c.green(), c.blue()}) > 150;
        if (colour == "blue")
            return c.blue() > c.red() + 30 && c.blue() > c.green();
        if (colour == "amber")
            return c.red() > c.blue() + 30 && c.green() > c.blue() + 10;
        return false;
    };
    // Thin antialiased lines and dashes: some pixel near the probe.
    bool found = false;
    bool anything = false;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const QColor c = grab.pixelColor(centre + QPoint(dx, dy));
            found = found || matches(c);
            anything = anything || std::max({c.red(), c.green(), c.blue()}) > 60;
        }
    }
    if (colour == "none")
        QVERIFY(!anything);
    else
        QVERIFY(found);
}

void tst_CanvasEditing::trackedObjectBox()
{
    Clip start = editedClip();
    start.tracker.enabled = true;
    start.tracker.showBox = true;
    start.tracker.scale.value = 0.5; // a 40-pixel box whatever the zoom
    start.tracker.offsetX.value = 300;
    Setup s(start);
    QVERIFY(s.ready());
    // The box is centred on the offset scaled by the clip's scale.
    const QPoint centre = s.at({300 * clipScale, 0});
    const auto whiteBetween = [&](int from, int to) {
        s.preview->update();
        QTest::qWait(50);
        const QImage grab = s.preview->grabFramebuffer();
        for (int x = from; x <= to; ++x) {
            if (qGray(grab.pixel((centre + QPoint(x, 10)) * grab.devicePixelRatio())) > 200)
                return true;
        }
        return false;
    };
    QVERIFY(whiteBetween(17, 22));   // the right edge, 20 pixels out
    QVERIFY(!whiteBetween(3, 14));   // inside
    QVERIFY(!whiteBetween(25, 40));  // outside
    QVERIFY(whiteBetween(-22, -17)); // the left edge

    // A hidden track draws no box.
    s.window.model.videoTracks.front().hidden = true;
    QVERIFY(!whiteBetween(17, 22));
}

// A mask on a tracked clip follows the tracked point in the picture; its
// handles are drawn and found there, not where the untracked mask would be.
void tst_CanvasEditing::trackedMaskHandlesLieOnTheDrawnMask()
{
    Clip start = editedClip();
    start.mediaId = 1;
    start.scaleX.value = start.scaleY.value = 0.8;
    start.tracker.enabled = true;
    // The tracked object goes from the picture's centre to (300, 150) in two
    // seconds: (150, 75) at the playhead, (120, 60) on the canvas.
    for (auto [offset, last] : {std::pair{&start.tracker.offsetX, 300.0}, std::pair{&start.tracker.offsetY, 150.0}}) {
        offset->animated = true;
        offset->keyframes = {{0.0, 0.0}, {2.0, last}};
    }
    ClipMask m = mask(true);
    m.sizeY.value = 300;
    start.masks = {m};
    Setup s(start);
    QCOMPARE(s.window.model.addMedia(QStringLiteral("vorlix://color/#ffff0000"), 10.0), 1);
    QVERIFY(s.ready());
    s.window.onSeek(playheadTime, false);

    // The mask as the picture shows it: 480 x 240 canvas pixels about
    // (1080, 600) on the 1920 x 1080 canvas.
    QRect drawn;
    QTRY_VERIFY_WITH_TIMEOUT((drawn = redPart(s.preview->grabCanvasImage())).isValid(), 30000);
    QCOMPARE(s.preview->canvasSize(), QSize(1920, 1080));
    QVERIFY2(std::abs(drawn.center().x() - 1080) <= 2 && std::abs(drawn.center().y() - 600) <= 2
                 && std::abs(drawn.width() - 480) <= 2 && std::abs(drawn.height() - 240) <= 2,
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height())));

    // The overlay's handles lie on the drawn corners.
    s.startEditing(0);
    const CanvasGeometry g(s.clip(), s.window.model.settings, playheadTime - s.clip().start);
    const CanvasGeometry::MaskPlace place = g.mask(s.clip().masks[0]);
    const QRectF shown = QRectF(drawn).adjusted(0, 0, 1, 1); // pixel edges, not centres
    const CanvasGeometry::Corners drawnCorners{shown.topLeft(), shown.topRight(), shown.bottomLeft(),
                                               shown.bottomRight()};
    for (size_t corner = 0; corner < 4; ++corner)
        QVERIFY2(lengthOf(place.corners[corner] - drawnCorners[corner]) < 2.0,
                 qPrintable(QStringLiteral("corner %1 at (%2, %3)")
                                .arg(corner)
                                .arg(place.corners[corner].x())
                                .arg(place.corners[corner].y())));
    // The overlay draws a white handle there, once the preview has painted.
    s.preview->update();
    const auto handleIsWhite = [&] {
        const QImage overlay = s.preview->grabFramebuffer();
        const QPoint handle = (s.preview->canvasToWidget(drawnCorners[CanvasGeometry::BottomRight])
                               * overlay.devicePixelRatio())
                                  .toPoint();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (qGray(overlay.pixel(handle + QPoint(dx, dy))) > 200)
                    return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(handleIsWhite(), 10000);

    // A press on the drawn corner grabs it: the drag scales the mask.
    const QPoint corner = s.preview->canvasToWidget(drawnCorners[CanvasGeometry::BottomRight]).toPoint();
    s.window.undoStack->clear();
    mouse(s.preview, QEvent::MouseButtonPress, corner, Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(s.window.activeHandle, 3 + int(CanvasGeometry::BottomRight));
    mouse(s.preview, QEvent::MouseMove, corner + QPoint(20, 10), Qt::NoButton, Qt::LeftButton);
    mouse(s.preview, QEvent::MouseButtonRelease, corner + QPoint(20, 10), Qt::LeftButton, Qt::NoButton);
    QVERIFY(s.clip().masks[0].sizeX.valueAt(playheadTime) > 600.0);
    QCOMPARE(s.window.undoStack->count(), 1);
    QCOMPARE(s.window.undoStack->text(0), QStringLiteral("Transform Mask"));
}

QTEST_MAIN(tst_CanvasEditing)
#include "tst_CanvasEditing.moc"
