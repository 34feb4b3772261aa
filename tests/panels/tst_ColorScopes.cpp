/*
 * Checks the picture the colour scopes draw from a video frame, the widget that switches between
 * two scope modes, and the display that paints the result. The first tests call the static
 * traceImage() on frames of known colours and read back trace pixels, so they need no widget. The
 * later ones build a ColorScopesWidget or a ScopeDisplay and compare what it holds or paints. The
 * helpers bring both sides of a comparison to levels from 0 to 255.
 */
#include "panels/ColorScopesWidget.h"
#include "panels/ScopeDisplay.h"

#include <QComboBox>
#include <QPainter>
#include <QTest>

namespace {

// The eight classic bars, each a quarter of the width / 8: white, yellow,
// cyan, green, magenta, red, blue, black.
const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue, Qt::black};

// The default 1024 pixels make bars of 128 pixels, and four source pixels fall to each of the 256
// trace columns, so a bar covers exactly 32 columns. The width has to be a multiple of 8: the
// image starts uninitialised, and the truncating divisions would otherwise leave strips unpainted.
QImage colourBars(int width = 1024, int height = 576)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int i = 0; i < 8; ++i)
        painter.fillRect(QRect(i * width / 8, 0, width / 8, height), bars[i]);
    return image;
}

int luma(const QColor &c)
{
    // The integer weights add up to 1000, so white gives 255 and grey 128 gives 128. The division
    // truncates: yellow is 886 * 255 / 1000 = 225.93, hence 225.
    return (299 * c.red() + 587 * c.green() + 114 * c.blue()) / 1000;
}

// The levels drawn (opaque) in one trace column, from the top.
QList<int> levelsIn(const QImage &trace, int column)
{
    // Row 0 stands for level 255 and row 255 for level 0, so this fits only traces that are 256
    // rows high.
    QList<int> levels;
    for (int row = 0; row < trace.height(); ++row)
        if (qAlpha(trace.pixel(column, row)) != 0)
            levels.append(255 - row);
    return levels;
}

} // namespace

class ColorScopesTest : public QObject
{
    Q_OBJECT

private slots:
    void blackFrameIsOneLineAtTheBottom()
    {
        QImage black(640, 360, QImage::Format_RGB32);
        black.fill(Qt::black);
        const QImage trace = ColorScopesWidget::traceImage(black, ColorScopesWidget::LumaWaveform);
        QCOMPARE(trace.size(), QSize(256, 256));
        for (int x = 0; x < 256; ++x) {
            QCOMPARE(levelsIn(trace, x), QList<int>{0});
            // Every column counts all 144 rows: the largest count, full intensity.
            QCOMPARE(trace.pixel(x, 255), qRgba(127, 255, 127, 255));
        }
        QCOMPARE(trace.pixel(10, 100), qRgba(0, 0, 0, 0));
    }

    void lumaWaveformOfColourBars()
    {
        const QImage trace = ColorScopesWidget::traceImage(colourBars(), ColorScopesWidget::LumaWaveform);
        // The columns at the bar edges are checked too, and each must hold exactly one level:
        // scaling the frame down must not blend neighbouring bars.
        for (int i = 0; i < 8; ++i)
            for (int x = i * 32; x < (i + 1) * 32; ++x)
                QVERIFY2(levelsIn(trace, x) == QList<int>{luma(bars[i])},
                         qPrintable(QStringLiteral("bar %1, column %2").arg(i).arg(x)));
        QCOMPARE(luma(bars[1]), 225); // yellow, truncated
    }

    void rgbParadeOfColourBars()
    {
        const QImage trace = ColorScopesWidget::traceImage(colourBars(), ColorScopesWidget::RgbParade);
        QCOMPARE(trace.size(), QSize(768, 256));
        for (int i = 0; i < 8; ++i) {
            // The middle column of the bar within one third; the offsets 256 and 512 reach the
            // same bar in the green and blue thirds. Column 16 lies in the white bar, so all three
            // thirds have a point in row 0 there.
            const int x = i * 32 + 16;
            QCOMPARE(levelsIn(trace, x), QList<int>{bars[i].red()});
            QCOMPARE(levelsIn(trace, 256 + x), QList<int>{bars[i].green()});
            QCOMPARE(levelsIn(trace, 512 + x), QList<int>{bars[i].blue()});
        }
        // Each third in its own colour.
        QCOMPARE(trace.pixel(16, 0), qRgba(255, 63, 63, 255));
        QCOMPARE(trace.pixel(256 + 16, 0), qRgba(63, 255, 63, 255));
        QCOMPARE(trace.pixel(512 + 16, 0), qRgba(63, 63, 255, 255));
    }

    void smallCountsFadeWithTheirShare()
    {
        // One row of 144 is grey 128, the rest black: the grey counts 1 of a
        // largest 143 per column, v = 255 * (1 / (0.4 * 143 + 1))^0.6.
        QImage image(256, 144, QImage::Format_RGB32);
        image.fill(Qt::black);
        for (int x = 0; x < 256; ++x)
            image.setPixel(x, 70, qRgb(128, 128, 128));
        const QImage trace = ColorScopesWidget::traceImage(image, ColorScopesWidget::LumaWaveform);
        // The share is 1 / 58.2, which gives v = 22 and the pixel (11, 22, 11). For the 143 black
        // counts the same formula would go above 255, so the full intensity expected below also
        // needs a cap.
        const int v = int(255.0f * std::pow(1.0f / (0.4f * 143.0f + 1.0f), 0.6f));
        QCOMPARE(trace.pixel(3, 255 - 128), qRgba(v / 2, v, v / 2, 255));
        QCOMPARE(trace.pixel(3, 255), qRgba(127, 255, 127, 255));
    }

    void modeChangeRedrawsTheLastFrame()
    {
        ColorScopesWidget scopes;
        QCOMPARE(scopes.modeBox()->itemText(0), QStringLiteral("Luma Waveform"));
        QCOMPARE(scopes.modeBox()->itemText(1), QStringLiteral("RGB Parade"));
        scopes.updateFrame(QImage());
        QVERIFY(scopes.display()->trace().isNull());
        // Without a frame there is nothing to redraw.
        scopes.modeBox()->setCurrentIndex(1);
        QVERIFY(scopes.display()->trace().isNull());
        scopes.modeBox()->setCurrentIndex(0);

        const QImage bars = colourBars();
        scopes.updateFrame(bars);
        QCOMPARE(scopes.display()->trace(), ColorScopesWidget::traceImage(bars, ColorScopesWidget::LumaWaveform));
        // No new frame: the mode change alone redraws from the last one.
        scopes.modeBox()->setCurrentIndex(1);
        QCOMPARE(scopes.display()->trace(), ColorScopesWidget::traceImage(bars, ColorScopesWidget::RgbParade));
        scopes.modeBox()->setCurrentIndex(0);
        QCOMPARE(scopes.display()->trace(), ColorScopesWidget::traceImage(bars, ColorScopesWidget::LumaWaveform));
        // A null frame keeps the last picture.
        scopes.updateFrame(QImage());
        scopes.modeBox()->setCurrentIndex(1);
        QCOMPARE(scopes.display()->trace(), ColorScopesWidget::traceImage(bars, ColorScopesWidget::RgbParade));
    }

    void retranslationKeepsTheMode()
    {
        ColorScopesWidget scopes;
        // A combo box that is emptied and refilled falls back to its first entry, so the test
        // picks the second one to notice a lost choice.
        scopes.modeBox()->setCurrentIndex(1);
        scopes.translateText = [](const QString &text) { return QStringLiteral("<%1>").arg(text); };
        scopes.retranslateUI();
        QCOMPARE(scopes.modeBox()->itemText(0), QStringLiteral("<Luma Waveform>"));
        QCOMPARE(scopes.modeBox()->currentIndex(), 1);
    }

    void graticuleOnlyWithATrace()
    {
        ScopeDisplay display;
        display.resize(200, 100);
        const QImage before = display.grab().toImage();
        QCOMPARE(before.pixelColor(1, 50), QColor(20, 20, 20));
        QCOMPARE(before.pixelColor(100, 50), QColor(20, 20, 20));

        // The trace is fully transparent, so lighter pixels can only come from the graticule and
        // not from the picture.
        QImage empty(256, 256, QImage::Format_ARGB32);
        empty.fill(Qt::transparent);
        display.setTrace(empty);
        const QImage after = display.grab().toImage();
        // A dashed line: some pixels of the middle row are lighter.
        int lighter = 0;
        for (int x = 0; x < 200; ++x)
            lighter += after.pixelColor(x, 50).red() > 20 ? 1 : 0;
        QVERIFY2(lighter > 20, qPrintable(QString::number(lighter)));
        QCOMPARE(after.pixelColor(100, 40), QColor(20, 20, 20));
    }
};

QTEST_MAIN(ColorScopesTest)
#include "tst_ColorScopes.moc"
