#include "engine/decoding/ClipFrameSource.h"
#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/composition/FrameCompositor.h"
#include "engine/composition/ShaderSource.h"
#include "engine/decoding/VideoDecoder.h"
#include "tests/support/CompositorRig.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/HardwareTransfer.h"
#include "tests/support/TestFrames.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cmath>

namespace {

VideoFramePtr rgbaFrame(int w, int h, const std::function<QColor(int, int)> &colour)
{
    return TestFrames::rgba(w, h, colour);
}

VideoFramePtr solid(int w, int h, QColor c)
{
    return rgbaFrame(w, h, [c](int, int) { return c; });
}

// An empty full-range (JPEG-style) BT.601 4:2:0 frame, strides wider than the picture.
VideoFramePtr planarFrame(int w, int h)
{
    auto f = std::make_shared<VideoFrame>();
    f->isYuv = true;
    f->width = w;
    f->height = h;
    f->yStride = w + 3;
    f->uStride = f->vStride = w / 2 + 5;
    f->valid = true;
    f->yuvRange = YuvRange::Full;
    f->yuvMatrix = YuvMatrix::Bt601;
    f->yPlane = QByteArray(qsizetype(f->yStride) * h, char(0));
    f->uPlane = QByteArray(qsizetype(f->uStride) * (h / 2), char(0));
    f->vPlane = QByteArray(qsizetype(f->vStride) * (h / 2), char(0));
    return f;
}

// A full-range BT.601 frame whose top half has luma `top` and bottom half `bottom`.
VideoFramePtr yuvFrame(int w, int h, int top, int bottom, int u = 128, int v = 128)
{
    auto f = planarFrame(w, h);
    for (int y = 0; y < h; ++y)
        std::memset(f->yPlane.data() + qsizetype(y) * f->yStride, y < h / 2 ? top : bottom, size_t(w));
    f->uPlane.fill(char(u));
    f->vPlane.fill(char(v));
    return f;
}

// Vertical bars 8 pixels wide: luma at and beyond both ends of either
// range with neutral chroma, then saturated colours.
VideoFramePtr barsFrame(YuvRange range, YuvMatrix matrix)
{
    static const int bars[][3] = {{0, 128, 128},   {4, 128, 128},   {16, 128, 128},  {20, 128, 128},
                                  {230, 128, 128}, {235, 128, 128}, {250, 128, 128}, {255, 128, 128},
                                  {81, 90, 240},   {145, 54, 34},   {41, 240, 110},  {210, 16, 146},
                                  {170, 166, 16},  {106, 202, 222}};
    const int count = int(std::size(bars));
    auto f = planarFrame(count * 8, 8);
    f->yuvRange = range;
    f->yuvMatrix = matrix;
    for (int i = 0; i < count; ++i) {
        for (int y = 0; y < f->height; ++y)
            std::memset(f->yPlane.data() + qsizetype(y) * f->yStride + i * 8, bars[i][0], 8);
        for (int y = 0; y < f->height / 2; ++y) {
            std::memset(f->uPlane.data() + qsizetype(y) * f->uStride + i * 4, bars[i][1], 4);
            std::memset(f->vPlane.data() + qsizetype(y) * f->vStride + i * 4, bars[i][2], 4);
        }
    }
    return f;
}

// The first picture the real decoder hands out for a file; with a
// `transfer`, each picture taken as a hardware decoder's.
VideoFramePtr decodedFrame(const QString &path, const VideoDecoder::Transfer &transfer = {})
{
    VideoDecoder decoder;
    decoder.setTransfer(transfer);
    if (!decoder.open(path, false, false, 0))
        return nullptr;
    VideoFramePtr frame;
    QElapsedTimer timer;
    timer.start();
    while (!decoder.getFrame(frame) && timer.elapsed() < 10000)
        QThread::msleep(2);
    return frame;
}

// The planes turned into RGBA by swscale at its most exact, told the range
// and matrix here rather than by the engine.
QImage swscaleRgba(const VideoFrame &f, YuvRange range, YuvMatrix matrix)
{
    ff::Sws sws(sws_getContext(f.width, f.height, AV_PIX_FMT_YUV420P, f.width, f.height, AV_PIX_FMT_RGBA,
                               SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_BITEXACT, nullptr, nullptr,
                               nullptr));
    const int space = matrix == YuvMatrix::Bt709    ? SWS_CS_ITU709
                      : matrix == YuvMatrix::Bt2020 ? SWS_CS_BT2020
                                                    : SWS_CS_ITU601;
    sws_setColorspaceDetails(sws.get(), sws_getCoefficients(space), range == YuvRange::Full ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    QImage out(f.width, f.height, QImage::Format_RGBA8888);
    const uint8_t *src[4] = {reinterpret_cast<const uint8_t *>(f.yPlane.constData()),
                             reinterpret_cast<const uint8_t *>(f.uPlane.constData()),
                             reinterpret_cast<const uint8_t *>(f.vPlane.constData()), nullptr};
    const int srcStride[4] = {f.yStride, f.uStride, f.vStride, 0};
    uint8_t *dst[4] = {out.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(out.bytesPerLine()), 0, 0, 0};
    sws_scale(sws.get(), src, srcStride, 0, f.height, dst, dstStride);
    return out;
}

// Compares two pictures of a 4:2:0 frame within `tolerance` per channel
// where the frame's chroma is flat (both chroma planes equal over 3 x 3
// samples), so that how either side interpolates chroma at an edge does not
// count. Returns the first difference, empty when none; `compared` counts
// the pixels compared.
QString flatAreaMismatch(const QImage &got, const QImage &want, const VideoFrame &planes, int tolerance,
                         int &compared)
{
    auto chroma = [&](const QByteArray &plane, int stride, int x, int y) {
        x = std::clamp(x, 0, planes.width / 2 - 1);
        y = std::clamp(y, 0, planes.height / 2 - 1);
        return plane.at(qsizetype(y) * stride + x);
    };
    compared = 0;
    for (int y = 0; y < planes.height; ++y)
        for (int x = 0; x < planes.width; ++x) {
            bool flat = true;
            for (int dy = -1; dy <= 1 && flat; ++dy)
                for (int dx = -1; dx <= 1 && flat; ++dx)
                    flat = chroma(planes.uPlane, planes.uStride, x / 2 + dx, y / 2 + dy)
                               == chroma(planes.uPlane, planes.uStride, x / 2, y / 2)
                           && chroma(planes.vPlane, planes.vStride, x / 2 + dx, y / 2 + dy)
                                  == chroma(planes.vPlane, planes.vStride, x / 2, y / 2);
            if (!flat)
                continue;
            ++compared;
            const QColor a = got.pixelColor(x, y), b = want.pixelColor(x, y);
            if (!near(a, b, tolerance))
                return QStringLiteral("(%1, %2): (%3, %4, %5) against (%6, %7, %8)")
                    .arg(x).arg(y).arg(a.red()).arg(a.green()).arg(a.blue()).arg(b.red()).arg(b.green()).arg(b.blue());
        }
    return {};
}

} // namespace

class TestFrameCompositor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void canvasAndFit();
    void opacityBlends();
    void yuvConversion();
    void yuvMatchesSwscale_data();
    void yuvMatchesSwscale();
    void hardwarePicturesDrawnAsPlanes_data();
    void hardwarePicturesDrawnAsPlanes();
    void cpuConversionsMatchThePreview_data();
    void cpuConversionsMatchThePreview();
    void exportPicturesMatchThePreview_data();
    void exportPicturesMatchThePreview();
    void orientationThroughPasses_data();
    void orientationThroughPasses();
    void turnedAndShapedPictures_data();
    void turnedAndShapedPictures();
    void chromaKeyAndBlur();
    void masks();
    void cornerPin();
    void passesKeepSoftEdges();
    void canvasRectBeyondTheTarget();
    void customShaderFile();
    void packagePassesAndLut();
    void shaderReloadsWhenChanged();
    void lutsAndManifestsAreReadAgainOnlyWhenChanged();
    void picturesAreSampledUpright();
    void aFrameIsUploadedOnce_data();
    void aFrameIsUploadedOnce();
    void shippedVisualizersFollowTheAudio();

private:
    QImage render(const std::vector<RenderLayer> &layers, QSize canvas, QSize target, QRectF rect = QRectF());

    CompositorRig rig;
};

void TestFrameCompositor::initTestCase()
{
    QVERIFY2(rig.start(), "no OpenGL context: run under Xvfb with Mesa");
}

void TestFrameCompositor::cleanupTestCase()
{
    rig.stop();
}

QImage TestFrameCompositor::render(const std::vector<RenderLayer> &layers, QSize canvas, QSize target, QRectF rect)
{
    return rig.render(layers, canvas, target, rect);
}

void TestFrameCompositor::canvasAndFit()
{
    // Nothing to draw: a black canvas inside the grey.
    const QImage empty = render({}, QSize(8, 8), QSize(12, 8), QRectF(2, 0, 8, 8));
    QVERIFY(near(empty.pixelColor(1, 4), QColor(48, 48, 48)));
    QVERIFY(near(empty.pixelColor(5, 4), Qt::black));

    // A tall frame is fitted to the canvas height and centred.
    RenderLayer tall;
    tall.frame = solid(2, 4, Qt::red);
    const QImage fitted = render({tall}, QSize(8, 8), QSize(8, 8));
    for (int x = 0; x < 8; ++x) {
        const bool inside = x >= 2 && x < 6;
        QVERIFY2(near(fitted.pixelColor(x, 3), inside ? QColor(Qt::red) : QColor(Qt::black)),
                 qPrintable(QString("x %1: %2").arg(x).arg(describe(fitted.pixelColor(x, 3)))));
    }
}

void TestFrameCompositor::opacityBlends()
{
    RenderLayer blue, red;
    blue.frame = solid(8, 8, Qt::blue);
    red.frame = solid(8, 8, Qt::red);
    red.opacity = 0.5f;
    const QImage image = render({blue, red}, QSize(8, 8), QSize(8, 8));
    QVERIFY2(near(image.pixelColor(4, 4), QColor(128, 0, 127)), qPrintable(describe(image.pixelColor(4, 4))));
}

void TestFrameCompositor::yuvConversion()
{
    RenderLayer layer;
    layer.frame = yuvFrame(8, 8, 200, 50, 128 + 40, 128 - 30);
    const QImage image = render({layer}, QSize(8, 8), QSize(8, 8));
    auto expect = [](int yByte) {
        const double y = yByte / 255.0, u = (168 / 255.0) - 0.5, v = (98 / 255.0) - 0.5;
        auto c = [](double x) { return int(std::lround(std::clamp(x, 0.0, 1.0) * 255)); };
        return QColor(c(y + 1.402 * v), c(y - 0.344 * u - 0.714 * v), c(y + 1.772 * u));
    };
    QVERIFY2(near(image.pixelColor(3, 1), expect(200)), qPrintable(describe(image.pixelColor(3, 1))));
    QVERIFY2(near(image.pixelColor(3, 6), expect(50)), qPrintable(describe(image.pixelColor(3, 6))));
}

void TestFrameCompositor::yuvMatchesSwscale_data()
{
    QTest::addColumn<QString>("fixture"); // empty: synthetic bars
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("matrix");
    const struct
    {
        const char *name;
        YuvRange range;
        YuvMatrix matrix;
    } colours[] = {{"limited BT.601", YuvRange::Limited, YuvMatrix::Bt601},
                   {"limited BT.709", YuvRange::Limited, YuvMatrix::Bt709},
                   {"limited BT.2020", YuvRange::Limited, YuvMatrix::Bt2020},
                   {"full BT.601", YuvRange::Full, YuvMatrix::Bt601},
                   {"full BT.709", YuvRange::Full, YuvMatrix::Bt709}};
    for (const auto &c : colours)
        QTest::addRow("bars, %s", c.name) << QString() << int(c.range) << int(c.matrix);
    QTest::newRow("decoded, limited BT.709 at 240 lines")
        << "bars_bt709_240p.mp4" << int(YuvRange::Limited) << int(YuvMatrix::Bt709);
    QTest::newRow("decoded, limited BT.601 at 720 lines")
        << "bars_bt601_720p.mp4" << int(YuvRange::Limited) << int(YuvMatrix::Bt601);
    QTest::newRow("decoded, full-range yuvj BT.601")
        << "bars_full_jpeg.mp4" << int(YuvRange::Full) << int(YuvMatrix::Bt601);
}

void TestFrameCompositor::yuvMatchesSwscale()
{
    QFETCH(QString, fixture);
    QFETCH(int, range);
    QFETCH(int, matrix);
    const auto r = YuvRange(range);
    const auto m = YuvMatrix(matrix);
    const VideoFramePtr frame = fixture.isEmpty() ? barsFrame(r, m) : decodedFrame(FixtureMedia::path(fixture));
    QVERIFY(frame && frame->isYuv);
    QCOMPARE(int(frame->yuvRange), range);
    QCOMPARE(int(frame->yuvMatrix), matrix);

    RenderLayer layer;
    layer.frame = frame;
    const QSize size(frame->width, frame->height);
    const QImage composite = render({layer}, size, size);
    int compared = 0;
    const QString mismatch = flatAreaMismatch(composite, swscaleRgba(*frame, r, m), *frame, 2, compared);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY2(compared > frame->width * frame->height / 2, qPrintable(QString::number(compared)));
}

void TestFrameCompositor::hardwarePicturesDrawnAsPlanes_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("pass"); // converted by a pass (an effect's) rather than as composited
    QTest::newRow("NV12, limited BT.709") << "bars_bt709_240p.mp4" << false;
    QTest::newRow("NV12, limited BT.709, a pass") << "bars_bt709_240p.mp4" << true;
    QTest::newRow("NV12, full-range BT.601") << "bars_full_jpeg.mp4" << false;
    QTest::newRow("P010, limited BT.709, turned") << "patches_hevc10_rotated.mp4" << false;
    QTest::newRow("P010, limited BT.709, turned, a pass") << "patches_hevc10_rotated.mp4" << true;
    QTest::newRow("P010, HLG") << "hdr_hlg.mp4" << false;
}

// A hardware decoder's pictures as its transfer to memory gives them (NV12
// or P010, without colour tags; here the software decoder's own pictures
// in that shape) reach the compositor as planes, not converted on the
// decoder's thread, with their stream's range, matrix and turn, and show
// as the software decoder's pictures of the same frame, each channel of
// every pixel within a level.
void TestFrameCompositor::hardwarePicturesDrawnAsPlanes()
{
    QFETCH(QString, fixture);
    QFETCH(bool, pass);
    const VideoFramePtr software = decodedFrame(FixtureMedia::path(fixture));
    const VideoFramePtr hardware = decodedFrame(FixtureMedia::path(fixture), HardwareTransfer::asTransferred);
    QVERIFY(software && software->isYuv && hardware);
    QVERIFY2(hardware->isYuv, "the transferred picture came converted to RGBA");
    QCOMPARE(int(hardware->yuvRange), int(software->yuvRange));
    QCOMPARE(int(hardware->yuvMatrix), int(software->yuvMatrix));
    QVERIFY(hardware->shape == software->shape);

    const QSize size = shownSize(*software);
    QCOMPARE(shownSize(*hardware), size);
    RenderLayer layer;
    if (pass) {
        LayerEffect warp;
        warp.type = LayerEffect::Warp; // amount 0: the identity
        layer.effects.push_back(warp);
    }
    layer.frame = software;
    const QImage want = render({layer}, size, size);
    layer.frame = hardware;
    const QImage got = render({layer}, size, size);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            QVERIFY2(near(got.pixelColor(x, y), want.pixelColor(x, y), 1),
                     qPrintable(QStringLiteral("(%1, %2): %3 from the transfer, %4 from the software decoder")
                                    .arg(x)
                                    .arg(y)
                                    .arg(describe(got.pixelColor(x, y)), describe(want.pixelColor(x, y)))));
}

void TestFrameCompositor::cpuConversionsMatchThePreview_data()
{
    QTest::addColumn<QString>("reader"); // the CPU conversion under test
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("previewFixture"); // the same bars at 4:2:0, through the compositor
    for (const char *name : {"bars_bt709_240p.mp4", "bars_bt601_720p.mp4", "bars_full_jpeg.mp4"})
        QTest::addRow("off-line frame of %s", name) << "ClipFrameSource" << name << name;
    QTest::newRow("decoder RGBA of 4:2:2 BT.709")
        << "VideoDecoder" << "bars_bt709_422.mp4" << "bars_bt709_240p.mp4";
}

void TestFrameCompositor::cpuConversionsMatchThePreview()
{
    QFETCH(QString, reader);
    QFETCH(QString, fixture);
    QFETCH(QString, previewFixture);
    const VideoFramePtr planar = decodedFrame(FixtureMedia::path(previewFixture));
    QVERIFY(planar && planar->isYuv);
    RenderLayer layer;
    layer.frame = planar;
    const int w = planar->width, h = planar->height;
    const QImage preview = render({layer}, QSize(w, h), QSize(w, h));

    QImage converted;
    if (reader == QLatin1String("ClipFrameSource")) {
        ClipFrameSource source;
        QVERIFY(source.open(FixtureMedia::path(fixture), false, false, 0.2));
        QByteArray pixels;
        int stride = 0;
        QVERIFY(source.getFrame(0.0, pixels, w, h, stride));
        converted = QImage(reinterpret_cast<const uchar *>(pixels.constData()), w, h, stride,
                           QImage::Format_RGBA8888).copy();
    } else {
        const VideoFramePtr rgba = decodedFrame(FixtureMedia::path(fixture));
        QVERIFY(rgba && !rgba->isYuv);
        QCOMPARE(QSize(rgba->width, rgba->height), QSize(w, h));
        converted = QImage(reinterpret_cast<const uchar *>(rgba->rgbaPixels().constData()), w, h, rgba->rgbaStride,
                           QImage::Format_RGBA8888).copy();
    }
    // swscale's fast converters, which the readers keep for speed, round to
    // within 3/255; a wrong range or matrix is off by far more.
    int compared = 0;
    const QString mismatch = flatAreaMismatch(converted, preview, *planar, 3, compared);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY2(compared > w * h / 2, qPrintable(QString::number(compared)));
}

void TestFrameCompositor::exportPicturesMatchThePreview_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("hardware"); // the preview's picture as a hardware decoder's (NV12, P010)
    for (const char *name : {"saturated_8_420.mkv", "saturated_10_420.mkv", "saturated_10_422.mkv",
                             "saturated_12_444.mkv", "saturated_hdv.mkv"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
    QTest::newRow("saturated_8_420.mkv, shown as NV12") << "saturated_8_420.mkv" << true;
    QTest::newRow("saturated_10_420.mkv, shown as P010") << "saturated_10_420.mkv" << true;
}

// Saturated pictures, most of their colours beyond RGB, of several depths
// and chroma layouts (the one with 4:3 pixels scaled on the way), also as a
// hardware decoder hands them to the preview: the export's picture of the
// file (ClipFrameSource) is the preview's (the decoder's picture drawn by
// the compositor), each channel of each pixel within a level, away from the
// patches' edges, where the filters of the two roads differ.
void TestFrameCompositor::exportPicturesMatchThePreview()
{
    QFETCH(QString, fixture);
    QFETCH(bool, hardware);
    constexpr int w = 320, h = 180;
    const VideoFramePtr decoded = decodedFrame(FixtureMedia::path(fixture),
                                               hardware ? HardwareTransfer::asTransferred : VideoDecoder::Transfer());
    QVERIFY(decoded && decoded->hasPicture());
    QCOMPARE(decoded->pairedChroma, hardware);
    RenderLayer layer;
    layer.frame = decoded;
    const QImage preview = render({layer}, QSize(w, h), QSize(w, h));

    ClipFrameSource source;
    QVERIFY(source.open(FixtureMedia::path(fixture), false, false, 0.2));
    QByteArray pixels;
    int stride = 0;
    QVERIFY(source.getFrame(0.0, pixels, w, h, stride));
    const QImage exported(reinterpret_cast<const uchar *>(pixels.constData()), w, h, stride, QImage::Format_RGBA8888);
    int compared = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x % 80 < 8 || x % 80 >= 72 || y % 90 < 8 || y % 90 >= 82)
                continue;
            ++compared;
            const QColor a = exported.pixelColor(x, y), b = preview.pixelColor(x, y);
            QVERIFY2(near(a, b, 1), qPrintable(QStringLiteral("(%1, %2): exported (%3, %4, %5), shown (%6, %7, %8)")
                                                   .arg(x)
                                                   .arg(y)
                                                   .arg(a.red())
                                                   .arg(a.green())
                                                   .arg(a.blue())
                                                   .arg(b.red())
                                                   .arg(b.green())
                                                   .arg(b.blue())));
        }
    QVERIFY2(compared > w * h / 2, qPrintable(QString::number(compared)));
}

void TestFrameCompositor::orientationThroughPasses_data()
{
    QTest::addColumn<bool>("yuv");
    QTest::addColumn<int>("passes");
    QTest::addColumn<bool>("plugin");
    for (bool yuv : {false, true})
        for (int passes : {0, 1, 2}) {
            QTest::addRow("%s, %d passes", yuv ? "yuv" : "rgba", passes) << yuv << passes << false;
            QTest::addRow("%s, %d passes then a plug-in", yuv ? "yuv" : "rgba", passes) << yuv << passes << true;
        }
}

void TestFrameCompositor::orientationThroughPasses()
{
    QFETCH(bool, yuv);
    QFETCH(int, passes);
    QFETCH(bool, plugin);
    RenderLayer layer;
    // Bright at the top, dark at the bottom.
    layer.frame = yuv ? yuvFrame(8, 8, 230, 30) : rgbaFrame(8, 8, [](int, int y) {
        return y < 4 ? QColor(230, 230, 230) : QColor(30, 30, 30);
    });
    for (int i = 0; i < passes; ++i) {
        LayerEffect warp;
        warp.type = LayerEffect::Warp; // amount 0: the identity
        layer.effects.push_back(warp);
    }
    if (plugin) {
        LayerEffect invert;
        invert.type = LayerEffect::NativePlugin;
        invert.pluginPath = NATIVE_INVERT;
        layer.effects.push_back(invert);
    }
    const QImage image = render({layer}, QSize(8, 8), QSize(8, 8));
    const int top = plugin ? 25 : 230, bottom = plugin ? 225 : 30;
    QVERIFY2(near(image.pixelColor(4, 1), QColor(top, top, top), 3), qPrintable(describe(image.pixelColor(4, 1))));
    QVERIFY2(near(image.pixelColor(4, 6), QColor(bottom, bottom, bottom), 3),
             qPrintable(describe(image.pixelColor(4, 6))));
}

void TestFrameCompositor::turnedAndShapedPictures_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("yuv");
    QTest::addColumn<bool>("pass");     // an effect pass, which sees the picture as shown
    QTest::addColumn<double>("aspect"); // of the stored pixels
    for (int orientation = 0; orientation < 8; ++orientation)
        for (const bool yuv : {false, true})
            for (const bool pass : {false, true})
                QTest::addRow("orientation %d, %s%s", orientation, yuv ? "yuv" : "rgba", pass ? ", a pass" : "")
                    << orientation << yuv << pass << 1.0;
    QTest::newRow("wide pixels, rgba") << 0 << false << false << 2.0;
    QTest::newRow("wide pixels, yuv, a pass") << 0 << true << true << 2.0;
    QTest::newRow("wide pixels turned, yuv") << 1 << true << false << 2.0;
    QTest::newRow("wide pixels turned, rgba, a pass") << 3 << false << true << 2.0;
}

void TestFrameCompositor::turnedAndShapedPictures()
{
    // Four quadrants of their own grey, stored 16 x 8, shown as the frame's
    // shape says; the canvas is the shown size, so the picture fills it.
    QFETCH(int, orientation);
    QFETCH(bool, yuv);
    QFETCH(bool, pass);
    QFETCH(double, aspect);
    const int w = 16, h = 8;
    const auto luma = [&](int x, int y) { return (x < w / 2 ? 40 : 110) + (y < h / 2 ? 0 : 100); };
    RenderLayer layer;
    if (yuv) {
        layer.frame = planarFrame(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                layer.frame->yPlane[qsizetype(y) * layer.frame->yStride + x] = char(luma(x, y));
        layer.frame->uPlane.fill(char(128));
        layer.frame->vPlane.fill(char(128));
    } else {
        layer.frame = rgbaFrame(w, h, [&](int x, int y) { return QColor(luma(x, y), luma(x, y), luma(x, y)); });
    }
    PictureShape shape = PictureShape::ofOrientation(orientation);
    shape.pixelAspect = aspect;
    layer.frame->shape = shape;
    if (pass) {
        LayerEffect warp;
        warp.type = LayerEffect::Warp; // amount 0: the identity
        layer.effects.push_back(warp);
    }
    const QSize shown = shape.shownSize(QSize(w, h));
    const QImage image = render({layer}, shown, shown);

    // Each quadrant's centre, as the shown picture has it: the stored
    // picture turned upright, stretched by its pixels' shape.
    QImage stored(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            stored.setPixel(x, y, qRgb(luma(x, y), luma(x, y), luma(x, y)));
    const QImage expected =
        shape.upright(stored.scaled(shape.storedSizeFor(shown), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    QCOMPARE(expected.size(), shown);
    for (const QPointF share : {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)}) {
        const QPoint at(int(share.x() * shown.width()), int(share.y() * shown.height()));
        QVERIFY2(near(image.pixelColor(at), expected.pixelColor(at), 3),
                 qPrintable(QStringLiteral("at %1,%2: %3, expected %4")
                                .arg(at.x())
                                .arg(at.y())
                                .arg(describe(image.pixelColor(at)), describe(expected.pixelColor(at)))));
    }
}

void TestFrameCompositor::chromaKeyAndBlur()
{
    RenderLayer green;
    green.frame = rgbaFrame(8, 8, [](int x, int) { return x < 4 ? QColor(0, 255, 0) : QColor(255, 0, 0); });
    LayerEffect key; // keys green by default
    green.effects.push_back(key);
    const QImage keyed = render({green}, QSize(8, 8), QSize(8, 8));
    QVERIFY2(near(keyed.pixelColor(1, 4), Qt::black), qPrintable(describe(keyed.pixelColor(1, 4))));
    QVERIFY2(near(keyed.pixelColor(6, 4), Qt::red), qPrintable(describe(keyed.pixelColor(6, 4))));

    RenderLayer step;
    step.frame = rgbaFrame(32, 8, [](int x, int) { return x < 16 ? QColor(Qt::white) : QColor(Qt::black); });
    LayerEffect blur;
    blur.type = LayerEffect::Blur;
    blur.blurRadius = 0.06f; // one texel per tap
    step.effects.push_back(blur);
    const QImage blurred = render({step}, QSize(32, 8), QSize(32, 8));
    const int left = blurred.pixelColor(2, 4).red(), edge = blurred.pixelColor(15, 4).red(),
              right = blurred.pixelColor(29, 4).red();
    QVERIFY2(left > 250 && right < 5 && edge > 100 && edge < 250,
             qPrintable(QString("%1 %2 %3").arg(left).arg(edge).arg(right)));

    LayerEffect pixelate;
    pixelate.type = LayerEffect::Pixelate;
    pixelate.pixelSize = 8;
    RenderLayer ramp;
    ramp.frame = rgbaFrame(16, 16, [](int x, int) { return QColor(x * 16, 0, 0); });
    ramp.effects = {pixelate};
    const QImage blocks = render({ramp}, QSize(16, 16), QSize(16, 16));
    QCOMPARE(blocks.pixelColor(1, 3).red(), blocks.pixelColor(6, 3).red());
    QVERIFY(blocks.pixelColor(9, 3).red() > blocks.pixelColor(6, 3).red());
}

void TestFrameCompositor::masks()
{
    RenderLayer white;
    white.frame = solid(40, 40, Qt::white);
    LayerMask rect;
    rect.centerX = 20;
    rect.centerY = 20;
    rect.sizeX = 20;
    rect.sizeY = 20;
    rect.feather = 0.001f;
    white.masks = {rect};
    QImage image = render({white}, QSize(40, 40), QSize(40, 40));
    QVERIFY(near(image.pixelColor(20, 20), Qt::white));
    QVERIFY(near(image.pixelColor(12, 20), Qt::white));
    QVERIFY(near(image.pixelColor(8, 20), Qt::black)); // hard edge at x 10

    white.masks[0].feather = 10; // linear over 10 px outside
    image = render({white}, QSize(40, 40), QSize(40, 40));
    const int at5 = image.pixelColor(4, 20).red(); // 5.5 px outside: about 45 %
    QVERIFY2(std::abs(at5 - 115) <= 8, qPrintable(QString::number(at5)));

    LayerMask ellipse = rect;
    ellipse.type = 1;
    ellipse.feather = 4;
    white.masks = {ellipse};
    image = render({white}, QSize(40, 40), QSize(40, 40));
    QVERIFY2(near(image.pixelColor(20, 20), Qt::white), qPrintable(describe(image.pixelColor(20, 20)))); // finite at the centre

    // Nine masks act as eight: a ninth that would hide everything is ignored.
    white.masks.assign(8, rect);
    LayerMask hideAll = rect;
    hideAll.sizeX = hideAll.sizeY = 0.1f;
    white.masks.push_back(hideAll);
    image = render({white}, QSize(40, 40), QSize(40, 40));
    QVERIFY(near(image.pixelColor(20, 20), Qt::white));
}

void TestFrameCompositor::cornerPin()
{
    RenderLayer layer;
    layer.frame = rgbaFrame(16, 16, [](int x, int y) { return QColor(x * 16, y * 16, 100); });
    const QImage plain = render({layer}, QSize(16, 16), QSize(16, 16));
    layer.cornerPinEnabled = true; // all offsets 0
    QCOMPARE(render({layer}, QSize(16, 16), QSize(16, 16)), plain);

    // Pulling the top corners in narrows the top; masks follow the pinned picture exactly.
    layer.cornerPin = {4, 0, -4, 0, 0, 0, 0, 0};
    const QImage pinned = render({layer}, QSize(16, 16), QSize(16, 16));
    QVERIFY(near(pinned.pixelColor(1, 0), Qt::black));
    QVERIFY(!near(pinned.pixelColor(1, 15), Qt::black));

    // A mask stays where it is on the canvas, whatever the pin does to the picture.
    layer.frame = solid(16, 16, Qt::white);
    layer.cornerPin = {6, 2, -6, 2, 0, 0, 0, 0};
    LayerMask box;
    box.centerX = 8;
    box.centerY = 11;
    box.sizeX = 4;
    box.sizeY = 4;
    box.feather = 0.001f;
    layer.masks = {box};
    const QImage masked = render({layer}, QSize(16, 16), QSize(16, 16));
    QVERIFY2(near(masked.pixelColor(8, 11), Qt::white), qPrintable(describe(masked.pixelColor(8, 11))));
    QVERIFY(near(masked.pixelColor(8, 6), Qt::black));
    QVERIFY(near(masked.pixelColor(3, 11), Qt::black));
}

void TestFrameCompositor::passesKeepSoftEdges()
{
    // A half-transparent picture comes out of an identity pass as it went in.
    RenderLayer layer;
    layer.frame = solid(8, 8, QColor(255, 255, 255, 128));
    const QColor direct = render({layer}, QSize(8, 8), QSize(8, 8)).pixelColor(4, 4);
    LayerEffect warp;
    warp.type = LayerEffect::Warp;
    layer.effects = {warp, warp};
    const QColor passed = render({layer}, QSize(8, 8), QSize(8, 8)).pixelColor(4, 4);
    QVERIFY2(near(passed, direct), qPrintable(describe(passed) + " " + describe(direct)));
    QVERIFY(near(direct, QColor(128, 128, 128)));
}

void TestFrameCompositor::canvasRectBeyondTheTarget()
{
    // A zoomed view: the canvas rectangle is far larger than the target.
    RenderLayer layer;
    layer.frame = rgbaFrame(2, 2, [](int x, int) { return x == 0 ? QColor(Qt::red) : QColor(Qt::green); });
    // The target lies at three quarters of the canvas width: the green half.
    const QImage image = render({layer}, QSize(2, 2), QSize(8, 8), QRectF(-30000, -30000, 40000, 40000));
    QVERIFY2(near(image.pixelColor(2, 4), Qt::green), qPrintable(describe(image.pixelColor(2, 4))));
}

namespace {

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return f.fileName();
}

LayerEffect shader(const QString &path)
{
    LayerEffect e;
    e.type = LayerEffect::CustomShader;
    e.shaderPath = path;
    return e;
}

} // namespace

void TestFrameCompositor::customShaderFile()
{
    QTemporaryDir dir;
    // A leading #version line stays first; the standard inputs are declared after it.
    const QString path = writeFile(dir, "gain.frag", "#version 120\n"
                                                     "// @param float gain 0 2 1\n"
                                                     "uniform float gain;\n"
                                                     "void main() { gl_FragColor = texture2D(texRGB, vTexCoord) * vec4(gain, gain, gain, 1.0); }\n");
    RenderLayer layer;
    layer.frame = solid(8, 8, QColor(200, 100, 50));
    LayerEffect e = shader(path);
    e.params["gain"] = 0.5f;
    layer.effects = {e};
    const QImage image = render({layer}, QSize(8, 8), QSize(8, 8));
    QVERIFY2(near(image.pixelColor(4, 4), QColor(100, 50, 25)), qPrintable(describe(image.pixelColor(4, 4))));

    layer.effects = {shader(dir.filePath("missing.frag"))}; // no pass at all
    QVERIFY(near(render({layer}, QSize(8, 8), QSize(8, 8)).pixelColor(4, 4), QColor(200, 100, 50)));

    // A comment opened on the #version line: the inputs are declared after its end.
    const QString commented = writeFile(dir, "commented.frag", "#version 120 /* halves\n   the picture */\n"
                                        "void main() { gl_FragColor = texture2D(texRGB, vTexCoord) * vec4(0.5, 0.5, 0.5, 1.0); }\n");
    layer.effects = {shader(commented)};
    const QColor halved = render({layer}, QSize(8, 8), QSize(8, 8)).pixelColor(4, 4);
    QVERIFY2(near(halved, QColor(100, 50, 25)), qPrintable(describe(halved)));
}

void TestFrameCompositor::packagePassesAndLut()
{
    QTemporaryDir dir;
    writeFile(dir, "invert.frag", "void main() { vec4 c = texture2D(texRGB, vTexCoord); gl_FragColor = vec4(1.0 - c.rgb, c.a); }\n");
    writeFile(dir, "grade.frag", "uniform sampler3D lut;\n"
                                 "void main() { vec4 c = texture2D(texRGB, vTexCoord); gl_FragColor = vec4(texture3D(lut, c.rgb).rgb, c.a); }\n");
    // A 2-point LUT that swaps red and blue; red runs fastest.
    QByteArray cube = "TITLE \"swap\"\n# comment\nLUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\n";
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                cube += QByteArray::number(b) + ' ' + QByteArray::number(g) + ' ' + QByteArray::number(r) + '\n';
    writeFile(dir, "swap.CUBE", cube);
    const QString manifest = writeFile(dir, "manifest.json",
        R"({"name": "Grade", "passes": ["invert.frag", "grade.frag"], "assets": {"lut": "swap.CUBE"}})");

    RenderLayer layer;
    layer.frame = solid(8, 8, Qt::red);
    layer.effects = {shader(manifest)};
    const QImage image = render({layer}, QSize(8, 8), QSize(8, 8));
    // Red, inverted to cyan by the first pass, then red and blue swapped.
    QVERIFY2(near(image.pixelColor(4, 4), QColor(255, 255, 0)), qPrintable(describe(image.pixelColor(4, 4))));
}

void TestFrameCompositor::shaderReloadsWhenChanged()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "colour.frag", "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n");
    RenderLayer layer;
    layer.frame = solid(8, 8, Qt::white);
    layer.effects = {shader(path)};
    QVERIFY(near(render({layer}, QSize(8, 8), QSize(8, 8)).pixelColor(4, 4), Qt::red));

    writeFile(dir, "colour.frag", "void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n");
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    file.close();
    QVERIFY(near(render({layer}, QSize(8, 8), QSize(8, 8)).pixelColor(4, 4), Qt::red)); // checked once a second
    QTest::qWait(1100);
    QVERIFY(near(render({layer}, QSize(8, 8), QSize(8, 8)).pixelColor(4, 4), Qt::blue));
}

namespace {

// Rewrites a file with `text` and gives it back its modification time.
void rewriteUnseen(const QString &path, const QByteArray &text)
{
    const QDateTime modified = QFileInfo(path).lastModified();
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), text.size());
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QFileInfo(path).lastModified().addSecs(5), QFileDevice::FileModificationTime));
}

} // namespace

// A package's manifest and a LUT that does not load are read once and
// remembered until the file's time or size changes, not on every frame: a
// rewrite that keeps both goes unseen, a touch is seen at once.
void TestFrameCompositor::lutsAndManifestsAreReadAgainOnlyWhenChanged()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("graded") && QDir(dir.path()).mkdir("coloured"));
    writeFile(dir, "coloured/red.frag", "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n");
    writeFile(dir, "coloured/blu.frag", "void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n");
    const QString coloured = writeFile(dir, "coloured/manifest.json", R"({"passes": ["red.frag"]})");
    writeFile(dir, "graded/grade.frag", "uniform sampler3D lut;\n"
                                        "void main() { gl_FragColor = vec4(texture3D(lut, vec3(0.5)).rgb, 1.0); }\n");
    QByteArray greens;
    for (int i = 0; i < 8; ++i)
        greens += "0 1 0\n";
    const QString cube = writeFile(dir, "graded/green.cube", "LUT_3D_SIZE 3\n" + greens); // 8 of 27 entries
    const QString graded = writeFile(dir, "graded/manifest.json",
                                     R"({"passes": ["grade.frag"], "assets": {"lut": "green.cube"}})");

    RenderLayer layer;
    layer.frame = solid(8, 8, Qt::white);
    const auto centre = [&](const QString &manifest) {
        layer.effects = {shader(manifest)};
        return render({layer}, QSize(8, 8), QSize(8, 8)).pixelColor(4, 4);
    };
    // The LUT's green shows only while it is bound; what an unbound sampler
    // gives is up to the GL.
    const auto check = [&](const QString &manifest, QColor expected, bool same = true) {
        const QColor got = centre(manifest);
        QVERIFY2(near(got, expected) == same, qPrintable(QFileInfo(manifest).dir().dirName() + ": " + describe(got)));
    };
    check(graded, Qt::green, false); // the invalid LUT is left unbound
    check(coloured, Qt::red);

    rewriteUnseen(cube, "LUT_3D_SIZE 2\n" + greens); // valid now, same size and time
    rewriteUnseen(coloured, R"({"passes": ["blu.frag"]})");
    check(graded, Qt::green, false);
    check(coloured, Qt::red);

    touch(cube);
    touch(coloured);
    check(graded, Qt::green);
    check(coloured, Qt::blue);
}

void TestFrameCompositor::picturesAreSampledUpright()
{
    QTemporaryDir dir;
    QImage picture(4, 4, QImage::Format_RGBA8888);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            picture.setPixelColor(x, y, y < 2 ? QColor(Qt::red) : QColor(Qt::blue));
    picture.save(dir.filePath("asset.png"));
    writeFile(dir, "image.frag", "uniform sampler2D picture;\n"
                                 "void main() { gl_FragColor = texture2D(picture, vTexCoord); }\n");
    writeFile(dir, "asset.frag", "uniform sampler2D asset;\n"
                                 "void main() { gl_FragColor = texture2D(asset, vTexCoord); }\n");
    const QString manifest = writeFile(dir, "manifest.json",
        R"({"name": "Asset", "passes": ["asset.frag"], "assets": {"asset": "asset.png"}})");

    RenderLayer layer;
    layer.frame = solid(8, 8, Qt::white);
    LayerEffect image = shader(dir.filePath("image.frag"));
    image.images["picture"] = std::make_shared<const QImage>(picture);
    for (const LayerEffect &e : {image, shader(manifest)}) {
        layer.effects = {e};
        const QImage out = render({layer}, QSize(8, 8), QSize(8, 8));
        QVERIFY2(near(out.pixelColor(4, 1), Qt::red) && near(out.pixelColor(4, 6), Qt::blue),
                 qPrintable(e.shaderPath));
    }
}

void TestFrameCompositor::aFrameIsUploadedOnce_data()
{
    QTest::addColumn<bool>("yuv");
    QTest::newRow("planes") << true;
    QTest::newRow("rgba") << false;
}

void TestFrameCompositor::aFrameIsUploadedOnce()
{
    // The preview's paint and the scopes' grab draw the same decoded frame at
    // two sizes, and the paints between two frames draw it again: one upload.
    QFETCH(bool, yuv);
    const auto make = [yuv] { return yuv ? yuvFrame(16, 16, 200, 50) : solid(16, 16, QColor(200, 60, 20)); };
    RenderLayer layer;
    layer.frame = make();
    const int before = rig.uploads();
    const QImage first = render({layer}, QSize(16, 16), QSize(16, 16));
    QCOMPARE(rig.uploads(), before + 1);
    QCOMPARE(render({layer}, QSize(16, 16), QSize(16, 16)), first);
    render({layer}, QSize(16, 16), QSize(4, 4));
    QCOMPARE(rig.uploads(), before + 1);

    // Another frame, even with the same pixels, is uploaded; so is a frame
    // that comes back after another one took its slot.
    const VideoFramePtr kept = layer.frame;
    layer.frame = make();
    QCOMPARE(render({layer}, QSize(16, 16), QSize(16, 16)), first);
    QCOMPARE(rig.uploads(), before + 2);
    layer.frame = kept;
    render({layer}, QSize(16, 16), QSize(16, 16));
    QCOMPARE(rig.uploads(), before + 3);
}

// The visualizer packages the build puts beside the program: each one reads,
// compiles, leaves the picture alone in silence and draws over it when the
// audio is loud.
void TestFrameCompositor::shippedVisualizersFollowTheAudio()
{
    const QDir folder(QStringLiteral(KELVANE_VISUALIZER_DIR));
    const QFileInfoList packages = folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QVERIFY2(!packages.isEmpty(), qPrintable(folder.path()));
    const QColor grey(90, 110, 130);
    for (const QFileInfo &package : packages) {
        const QString manifest = package.absoluteFilePath() + QStringLiteral("/manifest.json");
        const ShaderSource::ShaderPackage read = ShaderSource::readPackage(manifest);
        QVERIFY2(read.valid && !read.passes.isEmpty() && !read.name.isEmpty(), qPrintable(manifest));
        for (const QString &pass : read.passes)
            QVERIFY2(QFileInfo::exists(pass), qPrintable(pass));

        LayerEffect effect = shader(manifest);
        for (const ShaderSource::ShaderParam &param : read.parameters)
            effect.params[param.name] = float(param.clipDefault());
        RenderLayer layer;
        layer.frame = solid(64, 64, grey);

        effect.spectrum.assign(64, 0.0f);
        layer.effects = {effect};
        const QImage silent = render({layer}, QSize(64, 64), QSize(64, 64));
        effect.audioLow = effect.audioMid = effect.audioHigh = 1.0f;
        effect.spectrum.assign(64, 1.0f);
        layer.effects = {effect};
        const QImage loud = render({layer}, QSize(64, 64), QSize(64, 64));

        int changed = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                QVERIFY2(near(silent.pixelColor(x, y), grey),
                         qPrintable(QStringLiteral("%1 silent at %2,%3: %4")
                                        .arg(read.name).arg(x).arg(y).arg(describe(silent.pixelColor(x, y)))));
                if (!near(loud.pixelColor(x, y), grey))
                    ++changed;
            }
        // A visible part of the picture, not a stray edge.
        QVERIFY2(changed >= 64 * 64 / 10, qPrintable(QStringLiteral("%1: %2 pixels").arg(read.name).arg(changed)));
    }
}

QTEST_MAIN(TestFrameCompositor)

#include "tst_FrameCompositor.moc"
