/*
 * Shows a VideoWidget on a real screen, drives it with synthetic wheel and mouse events and
 * compares the pixels it draws with colours worked out from the geometry. The tests feed it solid
 * or four-coloured layers, then read the result in three ways: the widget's framebuffer, the
 * canvas image it can render at any size, and a grab of the screen. Each test starts with a widget
 * or window of its own, since zoom, pan and tracking state live in the widget. An exposed window
 * and a valid OpenGL context are needed before any check makes sense.
 */
#include "preview/VideoWidget.h"
#include "tests/support/TestFonts.h"
#include "tests/support/TestFrames.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// The colour the widget shows wherever the canvas does not reach.
const QColor grey(48, 48, 48); // 0.188 of full scale
const QColor red(255, 0, 0);
const QColor green(0, 255, 0);
const QColor blue(0, 0, 255);
const QColor white(255, 255, 255);

// Opaque, whatever alpha the colour carries.
VideoFramePtr rgbaFrame(int w, int h, const std::function<QColor(int, int)> &colour)
{
    return TestFrames::rgba(w, h, [&colour](int x, int y) {
        QColor c = colour(x, y);
        c.setAlpha(255);
        return c;
    });
}

// Red, green, blue and white quarters: top left, top right, bottom left,
// bottom right. Each point of the canvas says where it is.
QColor quadrantColour(double x, double y, double w, double h)
{
    // A point exactly on a border belongs to the lower or right quarter, because the comparisons
    // are strict.
    if (y < h / 2)
        return x < w / 2 ? red : green;
    return x < w / 2 ? blue : white;
}

std::vector<RenderLayer> quadrantLayers(int w, int h)
{
    RenderLayer layer;
    // Colours are taken at pixel centres. With a width of 320, pixel 159 is judged at 159.5 and is
    // red, pixel 160 at 160.5 and is green, so the border falls exactly between them.
    layer.frame = rgbaFrame(w, h, [w, h](int x, int y) { return quadrantColour(x + 0.5, y + 0.5, w, h); });
    return {layer};
}

// The frame may be smaller than the canvas it is shown on: the tests use 192 x 108 for a canvas of
// 1920 x 1080 and expect it to fill the whole of it.
std::vector<RenderLayer> solidLayers(QSize size, QColor colour)
{
    RenderLayer layer;
    layer.frame = rgbaFrame(size.width(), size.height(), [colour](int, int) { return colour; });
    return {layer};
}

// Compares channel by channel and ignores alpha. The default of 3 levels leaves room for rounding
// on the way through the graphics pipeline.
bool near(QColor a, QColor b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

QString describe(QColor c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Compares every pixel with `expected` (given the pixel's position); returns
// an empty string, or where the first difference is.
QString firstMismatch(const QImage &image, const std::function<QColor(QPoint)> &expected)
{
    // RGB32 drops alpha, so a transparent and an opaque pixel of the same colour compare equal.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QColor want = expected(QPoint(x, y));
            const QColor got = rgb.pixelColor(x, y);
            if (!near(got, want))
                return QStringLiteral("pixel (%1, %2) is %3, expected %4")
                    .arg(x).arg(y).arg(describe(got), describe(want));
        }
    return QString();
}

// The on-screen picture, one image pixel per widget pixel.
QImage screen(VideoWidget &widget)
{
    QImage image = widget.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // The framebuffer is in device pixels. On a scaled display it is larger than the widget, and
    // the positions used by the tests would miss without this.
    return image.scaled(widget.size());
}

// The widget's video rect as a rectangle with y down.
QRect shownRect(const VideoWidget &widget)
{
    const VideoWidget::VideoRect r = widget.videoRect();
    // videoRect() counts y from the bottom, as OpenGL does, and QRect from the top. In a widget
    // 600 high, a rect of height 225 at y = 187 starts 600 - 225 - 187 = 188 from the top.
    return QRect(r.x, widget.height() - r.height - r.y, r.width, r.height);
}

// A delta of 120 is one notch of an ordinary wheel. sendEvent delivers at once, so the new scale
// can be read as soon as this returns.
void wheel(VideoWidget &widget, QPointF position, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWheelEvent event(position, widget.mapToGlobal(position), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

// Moves in two stages, so a pan that applied the whole distance from the press point on top of
// earlier moves would end up too far.
void middleDrag(VideoWidget &widget, QPoint from, QPoint to)
{
    QTest::mousePress(&widget, Qt::MiddleButton, Qt::NoModifier, from);
    QTest::mouseMove(&widget, (from + to) / 2);
    QTest::mouseMove(&widget, to);
    QTest::mouseRelease(&widget, Qt::MiddleButton, Qt::NoModifier, to);
}

// The extra release makes sure that the button is up afterwards and no pan is left running.
void backToFit(VideoWidget &widget)
{
    QTest::mouseDClick(&widget, Qt::MiddleButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(&widget, Qt::MiddleButton, Qt::NoModifier, QPoint(10, 10));
}

} // namespace

// Slots ending in _data supply the rows for the test named before the suffix; the other tests run
// once.
class TestVideoWidget : public QObject
{
    Q_OBJECT

private slots:
    void backgroundThenBlackCanvas();
    void layerFillsTheFittedRect_data();
    void layerFillsTheFittedRect();
    void wheelKeepsTheCanvasPointUnderTheCursor_data();
    void wheelKeepsTheCanvasPointUnderTheCursor();
    void shiftWheelStepsAndLimits();
    void middleDragPans_data();
    void middleDragPans();
    void trackingLine_data();
    void trackingLine();
    void grabIsTheCanvasWhateverTheView_data();
    void grabIsTheCanvasWhateverTheView();
    void canvasSizeDefaults_data();
    void canvasSizeDefaults();
    void survivesAMoveToAnotherWindow();
    void presentsOnScreenInARasterWindow();
    void textOverThePreviewReads_data();
    void textOverThePreviewReads();

private:
    // Returns null when no usable widget could be shown. Callers must check that first, because
    // everything after it dereferences the result.
    std::unique_ptr<VideoWidget> shownWidget(QSize size = QSize(800, 600));
};

std::unique_ptr<VideoWidget> TestVideoWidget::shownWidget(QSize size)
{
    auto widget = std::make_unique<VideoWidget>();
    widget->resize(size);
    widget->show();
    // The size is checked as well because a window manager may choose another one, and the
    // expected rectangles are exact for the requested size. isValid() tells that the OpenGL
    // context exists.
    if (!QTest::qWaitForWindowExposed(widget.get()) || widget->size() != size || !widget->isValid())
        return nullptr;
    return widget;
}

void TestVideoWidget::backgroundThenBlackCanvas()
{
    auto widget = shownWidget();
    QVERIFY2(widget, "no exposed 800x600 OpenGL widget: run under Xvfb with Mesa");

    // Before the first setLayers there is no canvas: the widget is all background and a canvas
    // grab is a null image.
    QString mismatch = firstMismatch(screen(*widget), [](QPoint) { return grey; });
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY(widget->grabCanvasImage().isNull());

    // No layers but a canvas size gives a black canvas. It is scaled by 800 / 1920, so its height
    // is 1080 x 800 / 1920 = 450, and the remaining 150 pixels split into bars of 75.
    widget->setLayers({}, 1920, 1080);
    const QRect canvas(0, 75, 800, 450);
    QCOMPARE(shownRect(*widget), canvas);
    mismatch = firstMismatch(screen(*widget), [&](QPoint p) { return canvas.contains(p) ? Qt::black : grey; });
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    const QImage grabbed = widget->grabCanvasImage();
    // The grab has the size of the canvas, not of the widget, and contains no grey bars.
    QCOMPARE(grabbed.size(), QSize(1920, 1080));
    mismatch = firstMismatch(grabbed, [](QPoint) { return Qt::black; });
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestVideoWidget::layerFillsTheFittedRect_data()
{
    QTest::addColumn<QSize>("widgetSize");
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QRect>("expected"); // widget pixels, y down

    QTest::newRow("wide canvas, bars above and below")
        << QSize(800, 600) << QSize(1920, 1080) << QRect(0, 75, 800, 450);
    // Height limits here: the scale is 600 / 1920 = 0.3125, the width 1080 x 0.3125 = 337.5 is cut
    // to 337, and the left bar is (800 - 337) / 2 = 231.5, cut to 231.
    QTest::newRow("tall canvas, bars left and right")
        << QSize(800, 600) << QSize(1080, 1920) << QRect(231, 0, 337, 600);
    // The scale is 400 / 1000, and (800 - 400) / 2 = 200 is left on either side.
    QTest::newRow("square canvas in a wide widget") << QSize(800, 400) << QSize(1000, 1000) << QRect(200, 0, 400, 400);
}

void TestVideoWidget::layerFillsTheFittedRect()
{
    QFETCH(QSize, widgetSize);
    QFETCH(QSize, canvas);
    QFETCH(QRect, expected);
    auto widget = shownWidget(widgetSize);
    QVERIFY2(widget, "no exposed OpenGL widget: run under Xvfb with Mesa");

    // A frame of a tenth of the canvas size has to be stretched over the whole canvas, so a layer
    // drawn at its own pixel size would fail.
    widget->setLayers(solidLayers(canvas / 10, red), canvas.width(), canvas.height());
    QCOMPARE(shownRect(*widget), expected);
    // Despite the name, the point is compared with a top-left corner whose y runs downwards.
    QCOMPARE(widget->videoOriginGL(), QPointF(expected.topLeft()));
    QCOMPARE(widget->widgetToCanvas(widget->videoOriginGL()), QPointF(0, 0));
    // The far corner must map to the full canvas size even where the rect's width was cut to a
    // whole pixel, as with 337 instead of 337.5.
    QCOMPARE(widget->widgetToCanvas(QPointF(expected.x() + expected.width(), expected.y() + expected.height())),
             QPointF(canvas.width(), canvas.height()));

    const QString mismatch =
        firstMismatch(screen(*widget), [&](QPoint p) { return expected.contains(p) ? red : grey; });
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestVideoWidget::wheelKeepsTheCanvasPointUnderTheCursor_data()
{
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QList<int>>("deltas");

    QTest::newRow("in near the centre") << QPoint(410, 290) << QList<int>{120};
    QTest::newRow("in three times off centre") << QPoint(120, 500) << QList<int>{120, 120, 120};
    QTest::newRow("in, in, out near a corner") << QPoint(700, 100) << QList<int>{120, 120, -120};
    QTest::newRow("out from fit") << QPoint(200, 200) << QList<int>{-120, -120};
    // The cursor lies outside the canvas, and its canvas point has a negative y: (30 - 75) x 2.4 =
    // -108. That point has to stay put as well.
    QTest::newRow("in over the bar above the picture") << QPoint(400, 30) << QList<int>{120, 120};
}

void TestVideoWidget::wheelKeepsTheCanvasPointUnderTheCursor()
{
    QFETCH(QPoint, cursor);
    QFETCH(QList<int>, deltas);
    auto widget = shownWidget();
    QVERIFY2(widget, "no exposed 800x600 OpenGL widget: run under Xvfb with Mesa");
    const QSize canvas(1920, 1080);
    widget->setLayers(quadrantLayers(canvas.width(), canvas.height()), canvas.width(), canvas.height());

    for (int delta : deltas) {
        // Both values are taken anew before each notch, so an error is judged per step and does
        // not add up over the list.
        const QPointF before = widget->widgetToCanvas(cursor);
        const double scale = widget->displayScale();
        wheel(*widget, cursor, delta);
        // One notch multiplies or divides the scale by 1.1: from the fitted 0.4167 to about
        // 0.4583. The check allows for a rect width that is off by one widget pixel, which changes
        // the scale by 1 / 1920.
        const double expectedScale = delta > 0 ? scale * 1.1 : scale / 1.1;
        // The rect's size and place are whole widget pixels.
        QVERIFY2(std::abs(widget->displayScale() - expectedScale) <= 1.0 / canvas.width(),
                 qPrintable(QStringLiteral("scale %1, expected %2").arg(widget->displayScale()).arg(expectedScale)));
        const QPointF after = widget->widgetToCanvas(cursor);
        // The limit is 1.5 widget pixels, converted to canvas pixels: at a scale of 0.5 the point
        // may move by 3.
        QVERIFY2(QLineF(before, after).length() <= 1.5 / widget->displayScale(),
                 qPrintable(QStringLiteral("(%1, %2) moved to (%3, %4)")
                                .arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));
    }

    // The picture agrees with the helpers: what is under the cursor is the
    // colour of the canvas point the helpers name (the cursors keep clear of
    // the quarters' borders).
    const QPointF point = widget->widgetToCanvas(cursor);
    const QImage shown = screen(*widget);
    const QColor got = shown.pixelColor(cursor);
    // After zooming, the cursor may be over the background, where no quarter colour applies.
    if (point.x() < 0 || point.y() < 0 || point.x() > canvas.width() || point.y() > canvas.height())
        QVERIFY2(near(got, grey), qPrintable(describe(got)));
    else
        QVERIFY2(near(got, quadrantColour(point.x(), point.y(), canvas.width(), canvas.height())),
                 qPrintable(describe(got)));
}

void TestVideoWidget::shiftWheelStepsAndLimits()
{
    auto widget = shownWidget();
    QVERIFY2(widget, "no exposed 800x600 OpenGL widget: run under Xvfb with Mesa");
    widget->setLayers({}, 1920, 1080);
    const QRect fit(0, 75, 800, 450);
    // Fit mode reports the scale that results from the widget's size, here limited by the width.
    QCOMPARE(widget->displayScale(), 800.0 / 1920.0);

    // With Shift the scale goes to the next fixed step, 0.5 and then 0.75, wherever the cursor is.
    // The canvas is then 960 x 540, so its corner lies at (800 - 960) / 2 = -80 and (600 - 540) /
    // 2 = 30.
    wheel(*widget, QPointF(100, 100), 120, Qt::ShiftModifier);
    QCOMPARE(widget->displayScale(), 0.5);
    QCOMPARE(shownRect(*widget), QRect(-80, 30, 960, 540)); // centred: the pan is reset
    wheel(*widget, QPointF(100, 100), 120, Qt::ShiftModifier);
    QCOMPARE(widget->displayScale(), 0.75);
    wheel(*widget, QPointF(100, 100), -120, Qt::ShiftModifier);
    QCOMPARE(widget->displayScale(), 0.5);
    // Below 0.5 the next step down is fit mode itself, not a fixed scale that merely looks the
    // same; the resize that follows tells them apart.
    wheel(*widget, QPointF(100, 100), -120, Qt::ShiftModifier);
    QCOMPARE(shownRect(*widget), fit);
    // Back in fit mode, the picture follows the widget's size; the bar below
    // (y counts from the bottom) takes the odd pixel's half.
    widget->resize(400, 600);
    // The scale is 400 / 1920, which makes the height 225. Of the 375 pixels left, 187 go below
    // and 188 above.
    QCOMPARE(shownRect(*widget), QRect(0, 188, 400, 225));
    widget->resize(800, 600);

    // Far more notches than needed: from 0.4167 about 38 steps of 1.1 reach the upper limit of 15,
    // and about 60 lead from there down to 0.05. The rest must leave the scale exactly on the
    // limit.
    for (int i = 0; i < 60; ++i)
        wheel(*widget, QPointF(400, 300), 120);
    QCOMPARE(widget->displayScale(), 15.0);
    for (int i = 0; i < 120; ++i)
        wheel(*widget, QPointF(400, 300), -120);
    QCOMPARE(widget->displayScale(), 0.05);

    // A double click with the middle button returns to fit mode even from the smallest scale.
    backToFit(*widget);
    QCOMPARE(shownRect(*widget), fit);
}

void TestVideoWidget::middleDragPans_data()
{
    QTest::addColumn<int>("shiftSteps");
    QTest::addColumn<QPoint>("drag");
    QTest::addColumn<QPointF>("origin");
    QTest::addColumn<double>("scale");

    // Fit mode turns into the same explicit scale: the picture does not jump.
    QTest::newRow("from fit") << 0 << QPoint(50, 40) << QPointF(50, 115) << 800.0 / 1920.0;
    // At 0.5 the centred corner is (-80, 30), and adding the drag gives (-110, 50). In the row
    // above, the fitted corner (0, 75) plus (50, 40) gives (50, 115).
    QTest::newRow("zoomed to 0.5") << 1 << QPoint(-30, 20) << QPointF(-110, 50) << 0.5;
}

void TestVideoWidget::middleDragPans()
{
    QFETCH(int, shiftSteps);
    QFETCH(QPoint, drag);
    QFETCH(QPointF, origin);
    QFETCH(double, scale);
    auto widget = shownWidget();
    QVERIFY2(widget, "no exposed 800x600 OpenGL widget: run under Xvfb with Mesa");
    widget->setLayers(solidLayers(QSize(192, 108), red), 1920, 1080);
    // Each Shift notch recentres the picture, so the drag starts from a known corner.
    for (int i = 0; i < shiftSteps; ++i)
        wheel(*widget, QPointF(400, 300), 120, Qt::ShiftModifier);

    middleDrag(*widget, QPoint(400, 300), QPoint(400, 300) + drag);
    QCOMPARE(widget->videoOriginGL(), origin);
    QCOMPARE(widget->displayScale(), scale);
    const QRect picture = shownRect(*widget);
    // The origin and the rect are two readings of the same place and must agree before the pixels
    // are compared with either.
    QCOMPARE(picture.topLeft(), origin.toPoint());
    QString mismatch = firstMismatch(screen(*widget), [&](QPoint p) { return picture.contains(p) ? red : grey; });
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    backToFit(*widget);
    QCOMPARE(shownRect(*widget), QRect(0, 75, 800, 450));
}

void TestVideoWidget::trackingLine_data()
{
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<int>("shiftSteps");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<QLineF>("line");

    // An 800x600 canvas fits an 800x600 widget at 1:1.
    QTest::newRow("4 px is discarded") << QSize(800, 600) << 0 << QPoint(100, 100) << QPoint(104, 100) << false
                                       << QLineF();
    // The distance is the root of 9 + 16, exactly 5: a line has to be longer than 5 to be
    // reported.
    QTest::newRow("exactly 5 px is discarded") << QSize(800, 600) << 0 << QPoint(100, 100) << QPoint(103, 104)
                                               << false << QLineF();
    QTest::newRow("6 px is reported") << QSize(800, 600) << 0 << QPoint(100, 100) << QPoint(106, 100) << true
                                      << QLineF(100, 100, 106, 100);
    // One widget pixel is 1920 / 800 = 2.4 canvas pixels. The press gives 400 x 2.4 = 960 and (300
    // - 75) x 2.4 = 540, the release 984 and (280 - 75) x 2.4 = 492.
    QTest::newRow("fitted canvas, canvas pixels") << QSize(1920, 1080) << 0 << QPoint(400, 300) << QPoint(410, 280)
                                                  << true << QLineF(960, 540, 984, 492);
    // The length is measured on the canvas, not on the screen: 3 widget pixels would be too short,
    // but 7.2 canvas pixels are enough.
    QTest::newRow("3 widget px are 7.2 canvas px") << QSize(1920, 1080) << 0 << QPoint(400, 300) << QPoint(403, 300)
                                                   << true << QLineF(960, 540, 967.2, 540);
    // Three Shift steps from 1 go to 2: 8 widget pixels are 4 canvas pixels.
    QTest::newRow("8 widget px at zoom 2 are discarded") << QSize(800, 600) << 3 << QPoint(400, 300)
                                                         << QPoint(408, 300) << false << QLineF();
}

void TestVideoWidget::trackingLine()
{
    QFETCH(QSize, canvas);
    QFETCH(int, shiftSteps);
    QFETCH(QPoint, press);
    QFETCH(QPoint, release);
    QFETCH(bool, reported);
    QFETCH(QLineF, line);
    auto widget = shownWidget();
    QVERIFY2(widget, "no exposed 800x600 OpenGL widget: run under Xvfb with Mesa");
    widget->setLayers({}, canvas.width(), canvas.height());
    for (int i = 0; i < shiftSteps; ++i)
        wheel(*widget, QPointF(400, 300), 120, Qt::ShiftModifier);
    // The spy must exist before the release, because it records only signals sent after its
    // creation.
    QSignalSpy spy(widget.get(), &VideoWidget::trackingLineComplete);

    // How the main window starts it.
    widget->manualTrackMode = true;
    widget->trackClipId = 7;
    widget->trackLineStart = widget->trackLineEnd = QPointF();
    widget->update();

    QTest::mousePress(widget.get(), Qt::LeftButton, Qt::NoModifier, press);
    QVERIFY(widget->trackLineDragging);
    QTest::mouseMove(widget.get(), release);
    // The line is kept in canvas coordinates, so it stays on the same picture content whatever the
    // zoom.
    QCOMPARE(widget->trackLineStart, widget->widgetToCanvas(press));
    QCOMPARE(widget->trackLineEnd, widget->widgetToCanvas(release));
    // While dragged, the yellow line lies under the mouse, and the hint is
    // written in white at the top.
    const QImage shown = screen(*widget);
    // Looks at the midpoint of the drag. The wide limits accept a yellow that smoothing has mixed
    // with the black canvas beneath.
    const QColor middle = shown.pixelColor((press + release) / 2);
    QVERIFY2(middle.red() > 200 && middle.green() > 200 && middle.blue() < 80, qPrintable(describe(middle)));
    // One nearly white pixel in the top 20 rows is enough. The canvas has no layers, so apart from
    // the text there is only black, grey and the yellow line; the tolerance of 30 allows for
    // smoothed glyph edges.
    bool hint = false;
    for (int y = 0; y < 20 && !hint; ++y)
        for (int x = 0; x < shown.width() && !hint; ++x)
            hint = near(shown.pixelColor(x, y), white, 30);
    QVERIFY(hint);

    QTest::mouseRelease(widget.get(), Qt::LeftButton, Qt::NoModifier, release);
    QVERIFY(!widget->trackLineDragging);
    // A line that is too short sends no signal and leaves tracking mode on, so the user can try
    // again at once. Both ends go back to the null point, which removes the rejected line.
    if (!reported) {
        QCOMPARE(spy.count(), 0);
        QVERIFY(widget->manualTrackMode);
        QCOMPARE(widget->trackLineStart, QPointF());
        QCOMPARE(widget->trackLineEnd, QPointF());
        return;
    }
    QCOMPARE(spy.count(), 1);
    // The signal carries the clip id that was set when tracking began, followed by the line in
    // canvas pixels.
    QCOMPARE(spy.at(0).at(0).toInt(), 7);
    const QLineF got = spy.at(0).at(1).value<QLineF>();
    // Ends such as 967.2 come out of floating-point scaling, so they are compared by distance and
    // not for equality.
    QVERIFY2(QLineF(got.p1(), line.p1()).length() < 1e-6 && QLineF(got.p2(), line.p2()).length() < 1e-6,
             qPrintable(QStringLiteral("(%1, %2) - (%3, %4)").arg(got.x1()).arg(got.y1()).arg(got.x2()).arg(got.y2())));
    // A reported line ends tracking mode; another one needs a new start.
    QVERIFY(!widget->manualTrackMode);
}

void TestVideoWidget::grabIsTheCanvasWhateverTheView_data()
{
    QTest::addColumn<int>("wheelSteps"); // plain wheel steps in at (700, 100)
    QTest::addColumn<QPoint>("drag");
    QTest::addColumn<bool>("partlyOutside");

    QTest::newRow("fitted") << 0 << QPoint() << false;
    // A canvas of 320 x 180 fits at 2.5. Twelve notches multiply that by 1.1 to the 12th, about
    // 3.14, so the picture is some 2500 pixels wide and cannot fit into the widget.
    QTest::newRow("zoomed in and panned partly out") << 12 << QPoint(-300, 200) << true;
    // Eight notches out leave a picture of about 373 x 210, which the drag moves to the lower left
    // without crossing the widget's edge.
    QTest::newRow("zoomed out and panned to a corner") << -8 << QPoint(-330, 250) << false;
}

void TestVideoWidget::grabIsTheCanvasWhateverTheView()
{
    QFETCH(int, wheelSteps);
    QFETCH(QPoint, drag);
    QFETCH(bool, partlyOutside);
    auto widget = shownWidget();
    QVERIFY2(widget, "no exposed 800x600 OpenGL widget: run under Xvfb with Mesa");
    const QSize canvas(320, 180);
    widget->setLayers(quadrantLayers(canvas.width(), canvas.height()), canvas.width(), canvas.height());
    int overlayCalls = 0;
    // The painter works in widget pixels: the magenta square sits in the bottom left corner of the
    // widget, whatever the zoom and pan are.
    widget->setOverlayPainter([&overlayCalls](QPainter &painter) {
        ++overlayCalls;
        painter.fillRect(QRect(0, 560, 40, 40), Qt::magenta);
    });
    widget->manualTrackMode = true; // the hint is an overlay as well
    for (int i = 0; i < std::abs(wheelSteps); ++i)
        wheel(*widget, QPointF(700, 100), wheelSteps > 0 ? 120 : -120);
    if (!drag.isNull())
        middleDrag(*widget, QPoint(400, 300), QPoint(400, 300) + drag);

    const QRect picture = shownRect(*widget);
    // contains() asks for the whole rect, so a picture that sticks out on one side already counts
    // as partly outside. This confirms that the row sets up the view its name promises.
    QCOMPARE(!QRect(0, 0, 800, 600).contains(picture), partlyOutside);
    const QImage shown = screen(*widget);
    QVERIFY(overlayCalls > 0);
    // Proves that the overlay really is on the screen; otherwise its absence from the grab below
    // would mean nothing.
    QVERIFY2(near(shown.pixelColor(20, 580), Qt::magenta), qPrintable(describe(shown.pixelColor(20, 580))));

    const QImage grabbed = widget->grabCanvasImage();
    QCOMPARE(grabbed.size(), canvas);
    // Every canvas pixel must have its quarter's colour, including those outside the widget or
    // covered by the overlay on screen.
    const QString mismatch = firstMismatch(grabbed, [&](QPoint p) {
        return quadrantColour(p.x() + 0.5, p.y() + 0.5, canvas.width(), canvas.height());
    });
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    // Drawn at another size, the same picture scaled (the quadrants' edges
    // may blend by a pixel).
    const QSize small(64, 36);
    const QImage scaled = widget->grabCanvasImage(small);
    QCOMPARE(scaled.size(), small);
    // One point in each quarter, well away from the borders at x = 32 and y = 18 where colours may
    // blend.
    for (const QPoint p : {QPoint(8, 6), QPoint(56, 6), QPoint(8, 30), QPoint(56, 30)}) {
        // Maps the centre of the small pixel back to the canvas: 8.5 x 320 / 64 = 42.5, inside the
        // left half.
        const QColor want = quadrantColour((p.x() + 0.5) * canvas.width() / small.width(),
                                           (p.y() + 0.5) * canvas.height() / small.height(), canvas.width(),
                                           canvas.height());
        QVERIFY2(near(scaled.pixelColor(p), want), qPrintable(describe(scaled.pixelColor(p))));
    }

    // The grabs leave the view as it was.
    QCOMPARE(shownRect(*widget), picture);
    // An exact comparison without tolerance: rendering into another target must not disturb size,
    // zoom or overlay of the next on-screen picture.
    QCOMPARE(screen(*widget), shown);
}

void TestVideoWidget::canvasSizeDefaults_data()
{
    QTest::addColumn<QSize>("given");
    QTest::addColumn<QSize>("stored");

    QTest::newRow("0 x 0") << QSize(0, 0) << QSize(1920, 1080);
    // Each side falls back by itself: -5 is replaced by 1920 while the valid height of 720 is
    // kept.
    QTest::newRow("negative width") << QSize(-5, 720) << QSize(1920, 720);
    QTest::newRow("zero height") << QSize(1280, 0) << QSize(1280, 1080);
    QTest::newRow("valid size") << QSize(640, 360) << QSize(640, 360);
}

void TestVideoWidget::canvasSizeDefaults()
{
    QFETCH(QSize, given);
    QFETCH(QSize, stored);
    auto widget = shownWidget();
    QVERIFY2(widget, "no exposed 800x600 OpenGL widget: run under Xvfb with Mesa");
    widget->setLayers({}, given.width(), given.height());
    QCOMPARE(widget->canvasSize(), stored);
    // The grab is made in the stored size, so the fallback reaches the renderer too and is not
    // just reported.
    QCOMPARE(widget->grabCanvasImage().size(), stored);
}

void TestVideoWidget::survivesAMoveToAnotherWindow()
{
    auto widget = shownWidget();
    QVERIFY2(widget, "no exposed 800x600 OpenGL widget: run under Xvfb with Mesa");
    widget->setLayers(solidLayers(QSize(192, 108), red), 1920, 1080);
    // Drawing once before the move makes sure that there are resources in the old context to be
    // released.
    QVERIFY(near(screen(*widget).pixelColor(400, 300), red));

    // A new top-level window gives the widget a new context: the compositor
    // is released with the old one and built again in the new one.
    QWidget window;
    window.resize(800, 600);
    widget->setParent(&window);
    widget->move(0, 0);
    // Changing the parent hides a widget, so it has to be shown again explicitly.
    widget->show();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(widget->isValid());
    // No setLayers call comes in between: the widget must have kept its layers and drawn them with
    // the rebuilt compositor.
    const QColor shown = screen(*widget).pixelColor(400, 300);
    QVERIFY2(near(shown, red), qPrintable(describe(shown)));
    // The off-screen path has to work in the new context as well; (960, 540) is the centre of the
    // canvas.
    QVERIFY(near(widget->grabCanvasImage().pixelColor(960, 540), red));
    widget.reset(); // before the window, which would delete it too
}

void TestVideoWidget::presentsOnScreenInARasterWindow()
{
    // The preview presents through a native window of its own: the window
    // around it stays raster, and what the screen shows is the picture.
    QWidget window;
    window.resize(600, 400);
    // Belongs to the window, which deletes it at the end of the test together with the label.
    auto *widget = new VideoWidget(&window);
    widget->setGeometry(0, 0, 400, 300);
    auto *label = new QLabel(QStringLiteral("beside the preview"), &window);
    label->setGeometry(420, 10, 160, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(widget->isValid());
    // An OpenGL child must not switch the surrounding window to OpenGL composition, or its raster
    // widgets would have to be composed along with each video frame.
    QCOMPARE(window.windowHandle()->surfaceType(), QSurface::RasterSurface);

    widget->setLayers(solidLayers(QSize(192, 108), red), 1920, 1080);
    // Reads the actual screen rather than the widget's framebuffer, so it also covers
    // presentation. The position is multiplied because the shot is in device pixels.
    const auto onScreen = [&](QPoint at) {
        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        return shot.pixelColor(at * shot.devicePixelRatio());
    };
    // The canvas fills the widget's width; grey above and below it.
    QTRY_VERIFY2(near(onScreen(QPoint(200, 150)), red), qPrintable(describe(onScreen(QPoint(200, 150)))));
    // The canvas takes 400 x 225 of the 400 x 300 widget, which leaves bars of about 37 pixels,
    // and y = 10 lies in the upper one.
    QVERIFY2(near(onScreen(QPoint(200, 10)), grey), qPrintable(describe(onScreen(QPoint(200, 10)))));
    widget->setLayers(solidLayers(QSize(192, 108), blue), 1920, 1080);
    // Presentation takes its own time, so the check is repeated until the new picture arrives.
    // This also shows that a second setLayers call reaches the screen without further help.
    QTRY_VERIFY2(near(onScreen(QPoint(200, 150)), blue), qPrintable(describe(onScreen(QPoint(200, 150)))));
    // Raster widgets beside it repaint without it.
    label->setText(QStringLiteral("changed"));
    // Gives the label time to repaint; if that erased the preview, the next check would find
    // another colour.
    QTest::qWait(50);
    QVERIFY(near(onScreen(QPoint(200, 150)), blue));
}

void TestVideoWidget::textOverThePreviewReads_data()
{
    QTest::addColumn<bool>("hint");     // the tracking hint, else a label of the overlay painter
    QTest::addColumn<int>("effects");   // blur passes on the picture under the text
    QTest::addColumn<QColor>("under");  // the colour the text is written on
    // The hint is written at the top, over the 75-pixel bar and not the canvas, so its ground is
    // grey although the picture is blue.
    QTest::newRow("tracking hint over the background") << true << 0 << grey;
    QTest::newRow("tracking hint, picture with effects") << true << 2 << grey;
    QTest::newRow("label over the picture") << false << 0 << blue;
    QTest::newRow("label over a picture with effects") << false << 2 << blue;
}

void TestVideoWidget::textOverThePreviewReads()
{
    QFETCH(bool, hint);
    QFETCH(int, effects);
    QFETCH(QColor, under);
    // The preview in a window of its own, grabbed from the screen: the text
    // as the user sees it.
    QWidget window;
    window.resize(800, 600);
    auto *widget = new VideoWidget(&window);
    widget->setGeometry(0, 0, 800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(widget->isValid());

    std::vector<RenderLayer> layers = solidLayers(QSize(192, 108), blue);
    // The effect runs its passes with radius 0 on a plain blue picture. The ground under the text
    // therefore stays exactly blue and can be compared with a filled image.
    LayerEffect blur;
    blur.type = LayerEffect::Blur;
    blur.blurRadius = 0.0f;
    layers[0].effects.assign(size_t(effects), blur);
    // The hint's wording must be the same as what the widget paints, because it is drawn again
    // below for comparison. Whoever changes one has to change the other.
    const QString text = hint ? QStringLiteral("Click and drag a line between two high-contrast feature points to "
                                               "anchor rotation.")
                              : QStringLiteral("TRACKED OBJECT 0123 gjpqy");
    // The tests' own font: where glyphs fall on pixels differs from font to
    // font (fractional advances), and no machine's fonts decide the result.
    QFont pinned(TestFonts::textFamily());
    // An empty family would let Qt pick a font of the machine, and the comparison would then
    // depend on where it runs.
    QVERIFY(!pinned.family().isEmpty());
    pinned.setPixelSize(12);
    widget->setFont(pinned);
    // For the hint this is the widget's own font at 12 pixels; the label uses the same family at
    // 17.
    QFont font = widget->font();
    const QPointF at(120.5, 300.0); // a baseline start inside the canvas, with a half pixel
    if (hint) {
        widget->manualTrackMode = true;
    } else {
        font.setPixelSize(17);
        widget->setOverlayPainter([&](QPainter &painter) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(at, text);
        });
    }
    // Comes after font, mode and painter are set, so the picture that is waited for below already
    // contains the text.
    widget->setLayers(layers, 1920, 1080);

    // The same text drawn by a painter into a picture of the colour under it.
    QImage expected(800, 600, QImage::Format_RGB32);
    // Filled with the ground colour alone, as only the region around the text is compared later.
    expected.fill(under);
    {
        // The painter lives in a block of its own, so it has finished with the image before its
        // pixels are read.
        QPainter painter(&expected);
        // Hints, font and pen have to match those of the overlay; any difference would show up as
        // differing glyph edges.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(font);
        painter.setPen(Qt::white);
        if (hint)
            painter.drawText(expected.rect(), Qt::AlignHCenter | Qt::AlignTop, text);
        else
            painter.drawText(at, text);
    }
    const QFontMetrics metrics(font);
    // Limits the comparison to the text, since a large plain area would pull the mean towards zero
    // and hide bad glyphs. The label's bounds are relative to its baseline start and are moved
    // there; 3 pixels of margin take in smoothed edges and the rounding of 120.5.
    const QRect region = (hint ? metrics.boundingRect(QRect(0, 0, 800, 600), Qt::AlignHCenter | Qt::AlignTop, text)
                               : metrics.boundingRect(text).translated(at.toPoint()))
                             .adjusted(-3, -3, 3, 3)
                             .intersected(expected.rect());

    QImage shot;
    // Grabs again and again until the centre of the picture is blue, for at most 5 seconds. The
    // last shot stays in the variable and is the one compared below.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            shot = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
            shot = shot.scaled(window.size());
            return near(shot.pixelColor(400, 300), blue);
        }(),
        5000);
    // Glyph by glyph: every pixel within a few levels, and on the whole
    // hardly any difference.
    int worst = 0;
    double sum = 0;
    QPoint worstAt;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor a = shot.pixelColor(x, y), b = expected.pixelColor(x, y);
            // The difference of a pixel is that of its worst channel, so an error in one colour is
            // not averaged away.
            const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                    std::abs(a.blue() - b.blue())});
            sum += d;
            // Strictly greater, so the first of several equally bad pixels is reported.
            if (d > worst) {
                worst = d;
                worstAt = QPoint(x, y);
            }
        }
    // Two measures complement each other: the worst pixel reveals a single broken spot, the mean a
    // slight but general change such as text that is a little too thin.
    const double mean = sum / double(region.width() * region.height());
    // The exact opposite of the condition checked next, so the pictures are saved just when the
    // test is about to fail. A later failing row overwrites them.
    if (worst > 24 || mean > 1.0) {
        shot.copy(region).save(QDir::temp().filePath(QStringLiteral("kelvane_text_shown.png")));
        expected.copy(region).save(QDir::temp().filePath(QStringLiteral("kelvane_text_expected.png")));
    }
    QVERIFY2(worst <= 24 && mean <= 1.0,
             qPrintable(QStringLiteral("worst %1 at (%2, %3), mean %4 over %5x%6")
                            .arg(worst)
                            .arg(worstAt.x())
                            .arg(worstAt.y())
                            .arg(mean)
                            .arg(region.width())
                            .arg(region.height())));
}

// Creates a full QApplication, which widgets need; the variant without a GUI would not do here.
QTEST_MAIN(TestVideoWidget)
#include "tst_VideoWidget.moc"
