// The export's RGBA to YUV 4:2:0 conversion: limited range with the BT.601
// and BT.709 matrices against the exact formulas (luma per pixel, chroma
// from each 2 x 2 mean) for sizes that use the vector loop, its tail and
// both, padded planes, and the sizes it refuses; and luma against FFmpeg's
// scaler set to the same matrix, which it stands in for.

#include "engine/ffmpeg/FfmpegScaling.h"
#include "workers/RgbaToYuv420.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <vector>

namespace {

// Source pixels of four bytes each. The stride is in bytes, so a row starts at y * stride and not
// at y * width * 4.
struct Picture
{
    int width = 0, height = 0, stride = 0;
    std::vector<std::uint8_t> rgba;
    // The row offset is computed as size_t so that the product cannot overflow an int for large
    // pictures.
    std::uint8_t *at(int x, int y) { return rgba.data() + size_t(y) * stride + size_t(x) * 4; }
};

// Random pixels, or smooth ramps; rows padded beyond the width.
Picture makePicture(int width, int height, bool noise)
{
    Picture p;
    p.width = width;
    p.height = height;
    // Twelve extra bytes per row: a width of 2 gives 8 bytes of pixels in a stride of 20. A
    // conversion that took the rows as contiguous would go wrong from the second row on.
    p.stride = width * 4 + 12;
    // The padding keeps 0xee, so reading it as pixels gives a wrong colour instead of a harmless
    // zero.
    p.rgba.assign(size_t(p.stride) * height, 0xee);
    // The fixed seed gives the same pixels on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t *px = p.at(x, y);
            // Red runs from 0 at the left edge to 255 at x = width - 1. The max() keeps a width of
            // 1 from dividing by zero.
            px[0] = noise ? std::uint8_t(random.bounded(256)) : std::uint8_t(x * 255 / std::max(1, width - 1));
            px[1] = noise ? std::uint8_t(random.bounded(256)) : std::uint8_t(y * 255 / std::max(1, height - 1));
            px[2] = noise ? std::uint8_t(random.bounded(256)) : std::uint8_t((x + y) % 256);
            // Random in the ramps too: the expected values never use alpha, so a conversion that
            // let it affect the colour would miss them.
            px[3] = std::uint8_t(random.bounded(256)); // ignored
        }
    return p;
}

// Owns the output samples, one byte each; both chroma planes share one stride.
struct Planes
{
    std::vector<std::uint8_t> y, u, v;
    int yStride = 0, cStride = 0;
    // The result points into these vectors. It holds only while this object lives and its vectors
    // are not reallocated.
    RgbaToYuv420::Planes view()
    {
        RgbaToYuv420::Planes planes;
        planes.data[0] = y.data();
        planes.data[1] = u.data();
        planes.data[2] = v.data();
        planes.linesize[0] = yStride;
        planes.linesize[1] = planes.linesize[2] = cStride;
        return planes;
    }
};

Planes makePlanes(int width, int height)
{
    Planes p;
    p.yStride = width + 32; // padded like FFmpeg's frames
    p.cStride = width / 2 + 32;
    // Zero marks a byte as unwritten: limited range luma starts at 16, and so does chroma, so no
    // converted sample can be 0.
    p.y.assign(size_t(p.yStride) * height, 0);
    p.u.assign(size_t(p.cStride) * (height / 2), 0);
    p.v.assign(size_t(p.cStride) * (height / 2), 0);
    return p;
}

// Red and blue weights of the luma sum.
struct LumaWeights
{
    double red, blue;
};

// Green takes what is left of 1: 0.7152 for BT.709 and 0.587 for BT.601.
LumaWeights weightsOf(YuvMatrix matrix)
{
    return matrix == YuvMatrix::Bt709 ? LumaWeights{0.2126, 0.0722} : LumaWeights{0.299, 0.114};
}

} // namespace

// Lets the test tables carry the matrix as a column; it has to stand outside the anonymous
// namespace.
Q_DECLARE_METATYPE(YuvMatrix)

class tst_RgbaToYuv420 : public QObject
{
    Q_OBJECT

private slots:
    void matchesFormulas_data();
    void matchesFormulas();
    void refusesOddSizes();
    void lumaMatchesFfmpegScaler_data();
    void lumaMatchesFfmpegScaler();
};

void tst_RgbaToYuv420::matchesFormulas_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("noise");
    QTest::addColumn<YuvMatrix>("matrix");
    using M = YuvMatrix;
    for (M matrix : {M::Bt601, M::Bt709}) {
        const char *name = matrix == M::Bt709 ? "BT.709" : "BT.601";
        QTest::addRow("%s 2x2, tail only", name) << 2 << 2 << true << matrix;
        QTest::addRow("%s 14x4, tail only", name) << 14 << 4 << true << matrix;
        QTest::addRow("%s 66x6, vectors and tail", name) << 66 << 6 << true << matrix;
        QTest::addRow("%s 64x8, vectors only", name) << 64 << 8 << true << matrix;
        QTest::addRow("%s 1920x1080 noise", name) << 1920 << 1080 << true << matrix;
        QTest::addRow("%s 1920x1080 ramps", name) << 1920 << 1080 << false << matrix;
    }
}

void tst_RgbaToYuv420::matchesFormulas()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, noise);
    QFETCH(YuvMatrix, matrix);
    Picture picture = makePicture(width, height, noise);
    Planes out = makePlanes(width, height);
    QVERIFY(RgbaToYuv420::convert(picture.rgba.data(), picture.stride, width, height, out.view(), matrix));
    const LumaWeights k = weightsOf(matrix);
    auto lumaOf = [&](const double *rgb) { return k.red * rgb[0] + (1.0 - k.red - k.blue) * rgb[1] + k.blue * rgb[2]; };

    int worst = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t *px = picture.at(x, y);
            const double rgb[3] = {double(px[0]), double(px[1]), double(px[2])};
            // Black gives 16 and white 16 + 219 = 235, the ends of limited range luma.
            const double want = 16.0 + 219.0 * lumaOf(rgb) / 255.0;
            // Adding 0.49 before rounding makes this nearly a round up: a difference of 0.5 counts
            // as 1, one of 1.0 still as 1, and one of 1.02 as 2. The check below therefore accepts
            // about one level of error against the unrounded value.
            worst = std::max(worst, int(std::lround(std::abs(out.y[size_t(y) * out.yStride + x] - want) + 0.49)));
        }
    QVERIFY2(worst <= 1, qPrintable(QStringLiteral("luma off by %1").arg(worst)));

    worst = 0;
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            double mean[3] = {0, 0, 0};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    for (int c = 0; c < 3; ++c)
                        mean[c] += picture.at(2 * x + dx, 2 * y + dy)[c] / 4.0;
            // Dividing by 2 * (1 - blue weight) scales the difference to half the range either
            // way. Pure blue gives 255 / 2, so u = 128 + 112 = 240; pure yellow gives 16.
            const double u = 128.0 + 224.0 * (mean[2] - lumaOf(mean)) / (2.0 * (1.0 - k.blue)) / 255.0;
            const double v = 128.0 + 224.0 * (mean[0] - lumaOf(mean)) / (2.0 * (1.0 - k.red)) / 255.0;
            const size_t at = size_t(y) * out.cStride + x;
            worst = std::max({worst, int(std::lround(std::abs(out.u[at] - u) + 0.49)),
                              int(std::lround(std::abs(out.v[at] - v) + 0.49))});
        }
    QVERIFY2(worst <= 1, qPrintable(QStringLiteral("chroma off by %1").arg(worst)));
    // Nothing written beyond the width.
    QCOMPARE(int(out.y[size_t(out.yStride) - 1]), 0);
    // The last byte of the first chroma row lies in the padding and must still hold the zero from
    // makePlanes.
    QCOMPARE(int(out.u[size_t(out.cStride) - 1]), 0);
}

void tst_RgbaToYuv420::refusesOddSizes()
{
    Picture picture = makePicture(4, 4, true);
    Planes out = makePlanes(4, 4);
    // The buffers are made for 4 x 4, so each size asked here fits them even if the conversion
    // were to run. The cases are an odd width, an odd height, an empty picture and a null source.
    QVERIFY(!RgbaToYuv420::convert(picture.rgba.data(), picture.stride, 3, 4, out.view()));
    QVERIFY(!RgbaToYuv420::convert(picture.rgba.data(), picture.stride, 4, 3, out.view()));
    QVERIFY(!RgbaToYuv420::convert(picture.rgba.data(), picture.stride, 0, 0, out.view()));
    QVERIFY(!RgbaToYuv420::convert(nullptr, picture.stride, 4, 4, out.view()));
    // A refusal has to come before the first luma sample is written, not midway.
    QVERIFY(std::all_of(out.y.begin(), out.y.end(), [](std::uint8_t b) { return b == 0; }));
}

void tst_RgbaToYuv420::lumaMatchesFfmpegScaler_data()
{
    // Each row pairs our matrix with swscale's constant for the same one; a mismatched pair would
    // compare two different conversions.
    QTest::addColumn<YuvMatrix>("matrix");
    QTest::addColumn<int>("colourspace");
    QTest::newRow("BT.601") << YuvMatrix::Bt601 << SWS_CS_ITU601;
    QTest::newRow("BT.709") << YuvMatrix::Bt709 << SWS_CS_ITU709;
}

void tst_RgbaToYuv420::lumaMatchesFfmpegScaler()
{
    QFETCH(YuvMatrix, matrix);
    QFETCH(int, colourspace);
    const int width = 640, height = 360;
    Picture picture = makePicture(width, height, true);
    Planes ours = makePlanes(width, height);
    QVERIFY(RgbaToYuv420::convert(picture.rgba.data(), picture.stride, width, height, ours.view(), matrix));
    Planes theirs = makePlanes(width, height);
    // Source and target have the same size, so the scaler only converts colours and each luma
    // sample has its counterpart at the same place.
    const ff::Sws scaler = ff::makeScaler(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P,
                                          SWS_BILINEAR, 1);
    QVERIFY(scaler);
    const int *coefficients = sws_getCoefficients(colourspace);
    // Full range in (1), limited range out (0), brightness 0, and contrast and saturation of 1.0
    // in 16.16 fixed point. Without this call the scaler would use its default matrix for both
    // rows.
    QVERIFY(sws_setColorspaceDetails(scaler.get(), coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16) >= 0);
    ff::Picture source;
    source.data[0] = picture.rgba.data();
    source.linesize[0] = picture.stride;
    source.width = width;
    source.height = height;
    source.format = AV_PIX_FMT_RGBA;
    ff::Picture target;
    const RgbaToYuv420::Planes view = theirs.view();
    for (int i = 0; i < 3; ++i) {
        // The scaler writes straight into the vectors of `theirs`, which the loop below reads.
        target.data[i] = view.data[i];
        target.linesize[i] = view.linesize[i];
    }
    target.width = width;
    target.height = height;
    target.format = AV_PIX_FMT_YUV420P;
    QVERIFY(ff::scalePicture(scaler.get(), source, target));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // One index serves both pictures, as makePlanes gave them the same stride. One level
            // of difference is allowed for rounding.
            const size_t at = size_t(y) * ours.yStride + x;
            QVERIFY2(std::abs(int(ours.y[at]) - int(theirs.y[at])) <= 1, qPrintable(QStringLiteral("at %1,%2").arg(x).arg(y)));
        }
}

QTEST_APPLESS_MAIN(tst_RgbaToYuv420)
#include "tst_RgbaToYuv420.moc"
