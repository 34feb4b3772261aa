// A film's picture shown small takes one of two roads through the export:
// converted at a whole fraction of the output size (ExportLayers' own road)
// or at the output size and shrunk by the compositor, as the preview shows
// it. The same frame composed both ways, by the software compositor and by
// the GPU one, differs by a level or two: the smaller picture is the same
// picture at the same place and size, whatever its shape (bars beside it),
// the output's or the medium's odd size, the layer's turn or the medium's.
// A picture whose bars a fraction of the output cannot hold to the pixel
// takes the output size.
//
// The pictures are smooth waves of luma and colour, on which a picture half
// a pixel of its own off, a pixel narrower or with its colour samples a
// pixel off changes nearly every pixel. Each composition is averaged over
// 3 x 3 pixels first, and the edges of the picture are left out: what each
// road's sampling rounds to pixels, one way here and the other there, then
// cancels, and what is left is where the picture lies, how large and in
// which colours. The GPU blends the texels around each pixel: a sound
// smaller picture stays within 2.5 levels on average, and within 8 at all
// but 0.5 % of the pixels (measured: 1.9 levels and none; half a pixel of
// its own off, 2.9 and 4 % or more). The software compositor reads the
// nearest pixel: the output's picture shown at half its size shows every
// other pixel, half a pixel of its own off the middle of the two that its
// smaller picture blends, and turned, the pixels it picks stray further.
// Its bound is looser, and only the GPU's tells a picture half a pixel off.

#include "tests/workers/ExportTestSupport.h"
#include "workers/ExportLayers.h"
#include "workers/GpuExportCompositor.h"
#include "workers/SoftwareCompositor.h"

#include <QOffscreenSurface>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace ExportTestSupport;

namespace {

using Picture = std::vector<std::uint8_t>; // RGBA, rows top first

// How two compositions of one frame differ, averaged over 3 x 3 pixels,
// over the pixels both draw on whose neighbours both draw on too.
struct Difference
{
    static constexpr int farLevels = 8;
    double mean = 0.0; // of every colour channel, in levels
    double far = 0.0;  // share of the pixels off by more than farLevels in a channel
    int largest = 0;

    QString text() const
    {
        return QStringLiteral("mean %1 levels, %2 % of pixels off by more than %3, largest %4")
            .arg(mean, 0, 'f', 2)
            .arg(far * 100.0, 0, 'f', 2)
            .arg(farLevels)
            .arg(largest);
    }
};

Difference differenceOf(const Picture &a, const Picture &b, int width, int height)
{
    // Every picture here lies over black and is nowhere black itself.
    const auto drawn = [&](int x, int y) {
        const size_t i = (size_t(y) * width + x) * 4;
        return (a[i] | a[i + 1] | a[i + 2]) && (b[i] | b[i + 1] | b[i + 2]);
    };
    const auto average = [width](const Picture &p, int x, int y, size_t c) {
        int sum = 0;
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
                sum += p[(size_t(y + j) * width + x + i) * 4 + c];
        return sum / 9.0;
    };
    Difference d;
    long inside = 0, far = 0;
    double sum = 0.0;
    for (int y = 2; y + 2 < height; ++y)
        for (int x = 2; x + 2 < width; ++x) {
            bool all = true;
            for (int j = -2; j <= 2 && all; ++j)
                for (int i = -2; i <= 2 && all; ++i)
                    all = drawn(x + i, y + j);
            if (!all)
                continue;
            ++inside;
            double worst = 0.0;
            for (size_t c = 0; c < 3; ++c) {
                const double off = std::abs(average(a, x, y, c) - average(b, x, y, c));
                sum += off;
                worst = std::max(worst, off);
            }
            d.largest = std::max(d.largest, int(std::lround(worst)));
            far += worst > Difference::farLevels;
        }
    if (inside > 0) {
        d.mean = sum / (3.0 * inside);
        d.far = double(far) / inside;
    }
    return d;
}

} // namespace

class TestExportSmallPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void smallPicturesMatchThoseShrunkByTheCompositor_data();
    void smallPicturesMatchThoseShrunkByTheCompositor();

private:
    QOffscreenSurface surface;
    bool gl = false;
};

void TestExportSmallPictures::initTestCase()
{
    surface.create();
    GpuExportCompositor probe;
    gl = probe.initialize(&surface, 64, 36);
    if (!gl)
        qWarning("No OpenGL context: the GPU compositor's road is not compared");
}

void TestExportSmallPictures::smallPicturesMatchThoseShrunkByTheCompositor_data()
{
    QTest::addColumn<QString>("medium");
    QTest::addColumn<QSize>("output");
    QTest::addColumn<double>("scaleX");
    QTest::addColumn<double>("scaleY");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<int>("divisor"); // of the output size, for the smaller picture

    const QString wide = QStringLiteral("ex_waves_320x180.mkv"), fourThree = QStringLiteral("ex_waves_320x240.mkv"),
                  portrait = QStringLiteral("ex_waves_180x320.mkv"), turned = QStringLiteral("ex_waves_turned.mp4"),
                  odd = QStringLiteral("ex_waves_333x187.mkv");
    const QSize hd(320, 180);
    QTest::newRow("16:9, half") << wide << hd << 0.5 << 0.5 << 0.0 << 2;
    QTest::newRow("16:9, 0.3") << wide << hd << 0.3 << 0.3 << 0.0 << 2;
    QTest::newRow("16:9, half, mirrored") << wide << hd << -0.5 << 0.5 << 0.0 << 2;
    QTest::newRow("16:9, 0.3, turned") << wide << hd << 0.3 << 0.3 << 30.0 << 2;
    QTest::newRow("16:9, a fifth, turned") << wide << hd << 0.2 << 0.2 << -70.0 << 5;
    // Bars beside the picture, which the fraction holds to the pixel.
    QTest::newRow("4:3, 0.3") << fourThree << hd << 0.3 << 0.3 << 0.0 << 2;
    QTest::newRow("4:3, a fifth, turned") << fourThree << hd << 0.2 << 0.2 << 15.0 << 5;
    QTest::newRow("9:16, half") << portrait << hd << 0.5 << 0.5 << 0.0 << 2;
    QTest::newRow("9:16, a fifth") << portrait << hd << 0.2 << 0.2 << 0.0 << 5;
    // Stored on its side, turned upright by its display matrix.
    QTest::newRow("9:16 stored turned, half, turned") << turned << hd << 0.5 << 0.5 << 40.0 << 2;
    QTest::newRow("9:16 stored turned, a fifth") << turned << hd << 0.2 << 0.2 << 0.0 << 5;
    // Bars a half of the output could not hold: the picture 202 wide at
    // 219 in 640 x 360 would be 101 at 109.5.
    QTest::newRow("9:16 in 640 x 360, half") << portrait << QSize(640, 360) << 0.5 << 0.5 << 0.0 << 1;
    // An odd half of the output: a third of it, with and without bars.
    QTest::newRow("330 x 186, 0.3") << QStringLiteral("ex_waves_330x186.mkv") << QSize(330, 186) << 0.3 << 0.3 << 0.0
                                    << 3;
    QTest::newRow("4:3 in 330 x 186, 0.3") << fourThree << QSize(330, 186) << 0.3 << 0.3 << 0.0 << 1;
    // A medium of odd sizes, a little wider than 16:9: it fills 320 x 180,
    // and lies between bars of a row each in 322 x 182.
    QTest::newRow("333 x 187, 0.3") << odd << hd << 0.3 << 0.3 << 0.0 << 2;
    QTest::newRow("333 x 187 in 322 x 182, 0.14") << odd << QSize(322, 182) << 0.14 << 0.14 << 0.0 << 1;
}

void TestExportSmallPictures::smallPicturesMatchThoseShrunkByTheCompositor()
{
    QFETCH(QString, medium);
    QFETCH(QSize, output);
    QFETCH(double, scaleX);
    QFETCH(double, scaleY);
    QFETCH(double, rotation);
    QFETCH(int, divisor);
    TimelineModel model = smallProject(output);
    const int media = addMedia(model, FixtureMedia::path(medium), 0.2, true, false);
    Clip &clip = addClip(model, media, 0, 0, 0.0, 0.2);
    clip.scaleX = scaleX;
    clip.scaleY = scaleY;
    clip.rotation = rotation;
    model.recalculateDuration();

    ExportLayers fraction(model), whole(model);
    whole.convertAtOutputSize(true);
    SoftwareCompositor software(2);
    GpuExportCompositor gpu;
    QVERIFY(!gl || gpu.initialize(&surface, output.width(), output.height()));
    const size_t bytes = size_t(output.width()) * output.height() * 4;
    // The GPU's picture comes bottom row first: turned over, as the encoder takes it.
    const auto gpuPicture = [&](const std::vector<ExportLayer> &layers) {
        Picture read(bytes), rows(bytes);
        gpu.composite(layers, read.data());
        const size_t row = size_t(output.width()) * 4;
        for (int y = 0; y < output.height(); ++y)
            std::copy_n(read.data() + (size_t(output.height()) - 1 - y) * row, row, rows.data() + y * row);
        return rows;
    };
    for (const int frame : {1, 4}) {
        const double t = frame / 30.0;
        fraction.refresh(t);
        whole.refresh(t);
        const std::vector<ExportLayer> small = fraction.build(t), large = whole.build(t);
        QCOMPARE(small.size(), size_t(1));
        QCOMPARE(large.size(), size_t(1));
        QVERIFY(small.front().frame && large.front().frame);
        QCOMPARE(QSize(large.front().frame->width, large.front().frame->height), output);

        for (const bool onGpu : {true, false}) {
            if (onGpu && !gl)
                continue;
            Picture a(bytes), b(bytes);
            if (onGpu) {
                a = gpuPicture(small);
                b = gpuPicture(large);
            } else {
                software.composite(small, a.data(), output.width(), output.height(), true);
                software.composite(large, b.data(), output.width(), output.height(), true);
            }
            const Difference d = differenceOf(a, b, output.width(), output.height());
            const QString what =
                QStringLiteral("%1, frame %2: %3").arg(onGpu ? "GPU" : "software").arg(frame).arg(d.text());
            qInfo("%s", qPrintable(what));
            QVERIFY2(onGpu ? d.mean <= 2.5 && d.far <= 0.005 : d.mean <= 3.5 && d.far <= 0.2, qPrintable(what));
        }
        QCOMPARE(QSize(small.front().frame->width, small.front().frame->height), output / divisor);
    }
}

QTEST_MAIN(TestExportSmallPictures)
#include "tst_ExportSmallPictures.moc"
