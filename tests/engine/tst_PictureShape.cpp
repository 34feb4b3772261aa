#include "engine/pictures/PictureShape.h"

#include "engine/ffmpeg/FfmpegHandles.h"
#include "tests/support/FixtureMedia.h"

#include <QImage>
#include <QTest>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <array>
#include <cmath>

namespace {

// A 6 x 4 picture whose every pixel is its own colour.
QImage numbered()
{
    QImage image(6, 4, QImage::Format_RGBA8888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(40 * x, 60 * y, 200));
    return image;
}

// The picture a display matrix shows, by its definition in FFmpeg: a stored
// pixel (p, q) lands at (a p + c q, b p + d q), moved back into the picture.
QImage shownByDefinition(const QImage &stored, const std::array<std::int32_t, 9> &m)
{
    const auto sign = [](std::int32_t v) { return v > 0x8000 ? 1 : (v < -0x8000 ? -1 : 0); };
    const int a = sign(m[0]), b = sign(m[1]), c = sign(m[3]), d = sign(m[4]);
    const bool swaps = a == 0;
    QImage shown(swaps ? stored.height() : stored.width(), swaps ? stored.width() : stored.height(),
                 QImage::Format_RGBA8888);
    for (int q = 0; q < stored.height(); ++q)
        for (int p = 0; p < stored.width(); ++p) {
            // -p lands at width - 1 - p: counted from the last column.
            const int x = a * p + c * q + (a + c < 0 ? shown.width() - 1 : 0);
            const int y = b * p + d * q + (b + d < 0 ? shown.height() - 1 : 0);
            shown.setPixel(x, y, stored.pixel(p, q));
        }
    return shown;
}

} // namespace

class tst_PictureShape : public QObject
{
    Q_OBJECT

private slots:
    void matricesTurnAsFfmpegMeansThem_data();
    void matricesTurnAsFfmpegMeansThem();
    void sizesAndPoints();
    void streamsOfTheFixtures_data();
    void streamsOfTheFixtures();
};

void tst_PictureShape::matricesTurnAsFfmpegMeansThem_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<bool>("mirrored");
    for (const bool mirror : {false, true})
        for (const double degrees : {0.0, 90.0, 180.0, -90.0}) {
            const QByteArray name = QByteArray::number(degrees) + (mirror ? " mirrored" : "");
            QTest::newRow(name.constData()) << degrees << mirror;
        }
}

void tst_PictureShape::matricesTurnAsFfmpegMeansThem()
{
    QFETCH(double, degrees);
    QFETCH(bool, mirrored);
    std::array<std::int32_t, 9> matrix{};
    av_display_rotation_set(matrix.data(), degrees);
    av_display_matrix_flip(matrix.data(), mirrored ? 1 : 0, 0);
    const PictureShape shape = PictureShape::fromDisplayMatrix(matrix.data(), 1.0);

    const QImage stored = numbered();
    const QImage expected = shownByDefinition(stored, matrix);
    const QImage upright = shape.upright(stored).convertToFormat(QImage::Format_RGBA8888);
    QCOMPARE(upright, expected);
    QCOMPARE(shape.shownSize(stored.size()), expected.size());
    QCOMPARE(shape.upright(), degrees == 0.0 && !mirrored);
    QCOMPARE(PictureShape::ofOrientation(shape.orientation()), shape);

    // Every shown pixel's centre reads the stored pixel the picture shows there.
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QPointF share((x + 0.5) / expected.width(), (y + 0.5) / expected.height());
            const QPointF at = shape.storedPoint(share);
            const QPoint pixel(int(std::floor(at.x() * stored.width())), int(std::floor(at.y() * stored.height())));
            QCOMPARE(stored.pixel(pixel), expected.pixel(x, y));
        }
}

void tst_PictureShape::sizesAndPoints()
{
    // 16:9 PAL: 720 x 576 of pixels 64:45 wide shows 1024 x 576.
    PictureShape pal;
    pal.pixelAspect = 64.0 / 45.0;
    QCOMPARE(pal.shownSize(QSize(720, 576)), QSize(1024, 576));
    QVERIFY(!pal.plain());
    QVERIFY(pal.upright());
    QCOMPARE(pal.storedSizeFor(QSize(1920, 1080)), QSize(1920, 1080));

    // Turned, the pixels' shape still widens the stored width, which now runs down.
    PictureShape turned = PictureShape::ofOrientation(1);
    turned.pixelAspect = 64.0 / 45.0;
    QCOMPARE(turned.shownSize(QSize(720, 576)), QSize(576, 1024));
    QCOMPARE(turned.storedSizeFor(QSize(576, 1024)), QSize(1024, 576));

    // No matrix, or one that leaves no picture, and odd aspects: shown as stored.
    QVERIFY(PictureShape::fromDisplayMatrix(nullptr, 0.0).plain());
    const std::array<std::int32_t, 9> empty{};
    QVERIFY(PictureShape::fromDisplayMatrix(empty.data(), std::nan("")).plain());
    QCOMPARE(PictureShape::fromDisplayMatrix(nullptr, -2.0).shownSize(QSize(8, 6)), QSize(8, 6));

    // Pixels up to 16 times as wide as high, or as narrow, are shown so;
    // beyond, they are a damaged file's, and shown square.
    QCOMPARE(PictureShape::fromDisplayMatrix(nullptr, 16.0).shownSize(QSize(8, 6)), QSize(128, 6));
    QCOMPARE(PictureShape::fromDisplayMatrix(nullptr, 1.0 / 16).shownSize(QSize(32, 6)), QSize(2, 6));
    QCOMPARE(PictureShape::fromDisplayMatrix(nullptr, 17.0).shownSize(QSize(8, 6)), QSize(8, 6));
    QCOMPARE(PictureShape::fromDisplayMatrix(nullptr, 1.0 / 17).shownSize(QSize(8, 6)), QSize(8, 6));
    PictureShape far;
    far.pixelAspect = 65535.0;
    QVERIFY(far.plain());
    QCOMPARE(far.shownSize(QSize(1920, 1080)), QSize(1920, 1080));

    // Within a bound, a picture keeps its proportions, a pixel at least.
    QCOMPARE(pal.shownSizeWithin(QSize(720, 576), 512), QSize(512, 288));
    QCOMPARE(turned.shownSizeWithin(QSize(720, 576), 512), QSize(288, 512));
    QCOMPARE(pal.shownSizeWithin(QSize(720, 576), 4096), QSize(1024, 576));
    QCOMPARE(PictureShape().shownSizeWithin(QSize(4000, 2), 1000), QSize(1000, 1));
}

void tst_PictureShape::streamsOfTheFixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<bool>("swaps");
    QTest::newRow("turned 90") << "rotated_90.mp4" << QSize(180, 320) << true;
    QTest::newRow("turned 270") << "rotated_270.mp4" << QSize(180, 320) << true;
    QTest::newRow("anamorphic") << "anamorphic_pal.mp4" << QSize(1024, 576) << false;
    QTest::newRow("plain") << "counter_h264_aac.mp4" << QSize(320, 240) << false;
}

void tst_PictureShape::streamsOfTheFixtures()
{
    QFETCH(QString, file);
    QFETCH(QSize, shown);
    QFETCH(bool, swaps);
    const ff::FormatContext format = ff::openInput(FixtureMedia::path(file), ff::StreamKind::Video);
    QVERIFY(format);
    const int index = ff::findVideoStream(format.get());
    QVERIFY(index >= 0);
    AVStream *stream = format->streams[index];
    const PictureShape shape = PictureShape::ofStream(format.get(), stream);
    QCOMPARE(shape.swapsSides(), swaps);
    QCOMPARE(shape.shownSize(QSize(stream->codecpar->width, stream->codecpar->height)), shown);
}

QTEST_GUILESS_MAIN(tst_PictureShape)
#include "tst_PictureShape.moc"
