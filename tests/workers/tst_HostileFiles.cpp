// Hostile files and projects through every road they take, those roads
// built with UndefinedBehaviorSanitizer (see CMakeLists.txt), so that a
// conversion out of range ends the test: pixels of shapes no camera makes,
// a VP9 file whose alpha data is damaged, and a clip whose corner pin shows
// its picture up to a horizon within the canvas. Each gives a sane picture
// of a bounded size, wherever it is drawn: probed, decoded, as a thumbnail,
// in the preview's compositor and exported on both compositing roads.

#include "engine/composition/LayerPlacement.h"
#include "engine/system/LogLine.h"
#include "engine/decoding/MediaProbe.h"
#include "engine/decoding/VideoDecoder.h"
#include "playback/PreviewLayers.h"
#include "tests/support/CompositorRig.h"
#include "tests/support/PictureSpots.h"
#include "tests/workers/ExportTestSupport.h"
#include "workers/SoftwareCompositor.h"
#include "workers/ThumbnailGenerator.h"

#include <QJsonDocument>
#include <QOpenGLFunctions>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <vector>

using namespace ExportTestSupport;

namespace {

constexpr int W = 320, H = 180;

using PictureSpots::misplaced;
using PictureSpots::near;
using PictureSpots::Spots;

const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255), grey = qRgb(128, 128, 128);

// The marker files: 160 x 120 stored, grey with 40 px squares, red at the
// top-left, green at the top-right and blue at the bottom-left, whatever the
// shape of their pixels.
const Spots markers{{{20.0 / 160, 20.0 / 120}, red},
                    {{140.0 / 160, 20.0 / 120}, green},
                    {{20.0 / 160, 100.0 / 120}, blue},
                    {{0.5, 0.5}, grey}};

// Where a picture of `shown` size lies fitted into the W x H canvas.
QRectF fittedArea(QSize shown)
{
    return PictureSpots::fittedArea(shown, QSize(W, H));
}

// An opaque RGBA frame of width x height, each pixel `colour(x, y)`.
VideoFramePtr rgbaFrame(int width, int height, const std::function<QRgb(int x, int y)> &colour)
{
    auto frame = std::make_shared<VideoFrame>();
    frame->rgba = QByteArray(qsizetype(width) * height * 4, Qt::Uninitialized);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            char *p = frame->rgba.data() + (qsizetype(y) * width + x) * 4;
            const QRgb c = colour(x, y);
            p[0] = char(qRed(c));
            p[1] = char(qGreen(c));
            p[2] = char(qBlue(c));
            p[3] = char(255);
        }
    frame->width = width;
    frame->height = height;
    frame->rgbaStride = width * 4;
    frame->valid = true;
    frame->opaque = true;
    return frame;
}

// The first frame the decoder gives for `path`, or null within 20 s.
VideoFramePtr firstFrame(VideoDecoder &decoder, const QString &path)
{
    if (!decoder.open(path, false, false, 0.0))
        return nullptr;
    QElapsedTimer waited;
    waited.start();
    VideoFramePtr frame;
    while (!decoder.getFrame(frame) && waited.elapsed() < 20000)
        QTest::qWait(5);
    return frame;
}

// The clip on the preview's compositor, fitted into a W x H canvas on the
// preview's grey.
QImage previewed(CompositorRig &rig, const VideoFramePtr &frame, const std::vector<LayerEffect> &effects = {})
{
    RenderLayer layer;
    layer.frame = frame;
    layer.effects = effects;
    return rig.render({layer}, QSize(W, H), QSize(W, H));
}

// `model` exported on the GPU or the processors to a file in `dir`: its
// picture at frame `index`, RGB; null when the export failed.
QImage exported(const TimelineModel &model, bool software, const QTemporaryDir &dir, int index)
{
    const QString path = dir.filePath(software ? QStringLiteral("software.mkv") : QStringLiteral("gpu.mkv"));
    Exporter exporter(model, path, W, H, 30.0, 20000000);
    exporter.setSoftwareCompositing(software);
    if (!run(exporter) || exporter.usedGpu() == software)
        return QImage();
    return filteredRgbPicture(path, W, H, QStringLiteral("select=eq(n\\,%1)").arg(index));
}

QString roadName(bool software)
{
    return software ? QStringLiteral("software export: ") : QStringLiteral("GPU export: ");
}

// The lines logged while it lives.
class LogLines
{
public:
    LogLines()
    {
        setLogObserver([this](const std::string &tag, const std::string &message) {
            const std::lock_guard lock(mutex);
            lines << QString::fromStdString(tag + ": " + message);
        });
    }
    ~LogLines() { setLogObserver({}); }

    // The lines that name `word`.
    QStringList naming(const QString &word)
    {
        const std::lock_guard lock(mutex);
        return lines.filter(word);
    }

private:
    std::mutex mutex;
    QStringList lines;
};

} // namespace

class tst_HostileFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(rig.start()); }
    void cleanupTestCase() { rig.stop(); }
    void pixelShapes_data();
    void pixelShapes();
    void sizesMadeFromTheShownSizeAreBounded();
    void damagedAlphaShowsTheColourPicture();
    void cornerPinPastTheHorizon();

private:
    CompositorRig rig;
};

void tst_HostileFiles::pixelShapes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QSize>("thumbnail");
    const QSize square(160, 120), tile(120, 90);
    QTest::newRow("0:1, not known") << "sar_0_1.mkv" << square << tile;
    QTest::newRow("1:0") << "sar_1_0.mkv" << square << tile;
    QTest::newRow("1:1000") << "sar_1_1000.mkv" << square << tile;
    QTest::newRow("1000:1") << "sar_1000_1.mkv" << square << tile;
    QTest::newRow("65535:1") << "sar_65535_1.mkv" << square << tile;
    QTest::newRow("32:1") << "sar_32_1.mkv" << square << tile;
    // The widest pixels shown as such; the thumbnail no wider than 16 times its height.
    QTest::newRow("16:1") << "sar_16_1.mkv" << QSize(2560, 120) << QSize(1440, 67);
}

// A pixel shape beyond 1:16 to 16:1, or one FFmpeg refuses for the picture,
// is taken as square; every size made from the shown one is bounded.
void tst_HostileFiles::pixelShapes()
{
    QFETCH(QString, file);
    QFETCH(QSize, shown);
    QFETCH(QSize, thumbnail);
    const QString path = FixtureMedia::path(file);

    const MediaProbe probe = MediaProbe::probe(path);
    QVERIFY(probe.usable);
    QCOMPARE(QSize(probe.width, probe.height), shown);

    VideoDecoder decoder;
    const VideoFramePtr frame = firstFrame(decoder, path);
    QVERIFY(frame);
    QCOMPARE(shownSize(*frame), shown);
    // In the preview, through an effect that draws the picture at its shown size first.
    LayerEffect blur;
    blur.type = LayerEffect::Blur;
    blur.blurRadius = 0.01f;
    const QString preview = misplaced(previewed(rig, frame, {blur}), fittedArea(shown), markers);
    QVERIFY2(preview.isEmpty(), qPrintable(QStringLiteral("preview: ") + preview));

    const QImage tilePicture = ThumbnailGenerator::generateThumbnail(path, 0.0);
    QCOMPARE(tilePicture.size(), thumbnail);
    const QString tileWrong = misplaced(tilePicture, QRectF(QPointF(0, 0), QSizeF(thumbnail)), markers);
    QVERIFY2(tileWrong.isEmpty(), qPrintable(QStringLiteral("thumbnail: ") + tileWrong));

    TimelineModel model = smallProject(QSize(W, H));
    const int medium = addMedia(model, path, probe.duration, true, false);
    model.mediaById(medium)->width = probe.width;
    model.mediaById(medium)->height = probe.height;
    addClip(model, medium, 0, 0, 0.0, 0.2);
    QTemporaryDir dir;
    for (const bool software : {false, true}) {
        const QImage picture = exported(model, software, dir, 3);
        QVERIFY2(!picture.isNull(), qPrintable(roadName(software) + QStringLiteral("no picture")));
        const QString wrong = misplaced(picture, fittedArea(shown), markers);
        QVERIFY2(wrong.isEmpty(), qPrintable(roadName(software) + wrong));
    }
}

// A picture far wider than high, of the widest pixels: what is recorded of
// it is within what a project holds, its thumbnail within 16 times its
// height, and an effect in the preview draws it within the largest texture
// the GL makes.
void tst_HostileFiles::sizesMadeFromTheShownSizeAreBounded()
{
    const QString path = FixtureMedia::path(QStringLiteral("sar_16_1_4200x16.mkv"));
    const MediaProbe probe = MediaProbe::probe(path);
    QVERIFY(probe.usable);
    QCOMPARE(QSize(probe.width, probe.height), QSize(65536, 15)); // 67200 x 16 within ProjectLimits::maxMediaSide
    const QImage tile = ThumbnailGenerator::generateThumbnail(path, 0.0);
    QCOMPARE(tile.size(), QSize(1440, 1));
    QVERIFY(near(tile.pixel(300, 0), red) && near(tile.pixel(1100, 0), blue));

    // Red on its left half, blue on its right, stored square and shown
    // twice as wide as the largest texture.
    GLint largest = 0;
    QOpenGLContext::currentContext()->functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    QVERIFY(largest >= 1024);
    const int side = largest / 8;
    const VideoFramePtr frame = rgbaFrame(side, side, [side](int x, int) { return x < side / 2 ? red : blue; });
    frame->shape.pixelAspect = 16.0;
    QCOMPARE(shownSize(*frame), QSize(2 * largest, side));
    LayerEffect blur;
    blur.type = LayerEffect::Blur;
    blur.blurRadius = 0.01f;
    const QString wrong = misplaced(previewed(rig, frame, {blur}), fittedArea(shownSize(*frame)),
                                    {{{0.25, 0.5}, red}, {{0.75, 0.5}, blue}});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// libvpx reads the alpha of a VP9 file and refuses every frame of one whose
// alpha data is damaged: its colour pictures show, opaque, and the log says
// so once.
void tst_HostileFiles::damagedAlphaShowsTheColourPicture()
{
    LogLines log;
    const QString path = FixtureMedia::path(QStringLiteral("alpha_vp9_damaged.webm"));
    // Blue everywhere but a green square in the middle, over the red below.
    const Spots colourPicture{{{0.5, 0.5}, green}, {{0.1, 0.1}, blue}, {{0.9, 0.85}, blue}};

    VideoDecoder decoder;
    const VideoFramePtr frame = firstFrame(decoder, path);
    QVERIFY(frame);
    QCOMPARE(shownSize(*frame), QSize(320, 240));
    RenderLayer under;
    under.frame = rgbaFrame(W, H, [](int, int) { return red; });
    RenderLayer clip;
    clip.frame = frame;
    const QString preview = misplaced(rig.render({under, clip}, QSize(W, H), QSize(W, H)),
                                      fittedArea(QSize(320, 240)), colourPicture);
    QVERIFY2(preview.isEmpty(), qPrintable(QStringLiteral("preview: ") + preview));

    TimelineModel model = smallProject(QSize(W, H));
    const int colour = addMedia(model, GeneratedMediaPath::forColor(QColor(Qt::red)), 5.0, true, false);
    addClip(model, colour, 0, 0, 0.0, 1.0);
    model.videoTracks.push_back(Track());
    const int clear = addMedia(model, path, 2.0, true, false);
    addClip(model, clear, 0, 1, 0.0, 1.0);
    QTemporaryDir dir;
    for (const bool software : {false, true}) {
        const QImage picture = exported(model, software, dir, 15);
        QVERIFY2(!picture.isNull(), qPrintable(roadName(software) + QStringLiteral("no picture")));
        const QString wrong = misplaced(picture, fittedArea(QSize(320, 240)), colourPicture);
        QVERIFY2(wrong.isEmpty(), qPrintable(roadName(software) + wrong));
    }
    QCOMPARE(log.naming(QStringLiteral("alpha_vp9_damaged.webm")).size(), 1);
}

// A clip of an ordinary project, read from its file: a wide thin canvas, the
// clip scaled, turned, corner-pinned into a perspective whose horizon lies
// within the canvas, blurred and cut by two masks. Both compositors draw
// it, every pixel the picture's colour over what lies below, in a share.
void tst_HostileFiles::cornerPinPastTheHorizon()
{
    constexpr int canvasW = 8192, canvasH = 100;
    TimelineModel model = smallProject(QSize(canvasW, canvasH));
    const int medium = addMedia(model, GeneratedMediaPath::forColor(QColor(200, 40, 40)), 5.0, true, false);
    Clip &clip = addClip(model, medium, 0, 0, 0.0, 4.0);
    clip.scaleX = AnimatableProperty(2.3);
    clip.scaleY = AnimatableProperty(0.12);
    clip.rotation = AnimatableProperty(158.6);
    ClipEffect pin;
    pin.type = ClipEffect::CornerPin;
    // The top corners drawn in and down a little: the picture narrows to its
    // top edge, beyond which its horizon crosses the canvas.
    pin.params[ClipEffect::CornerTLx] = AnimatableProperty(20.48);
    pin.params[ClipEffect::CornerTRx] = AnimatableProperty(-20.48);
    pin.params[ClipEffect::CornerTLy] = AnimatableProperty(75.0);
    pin.params[ClipEffect::CornerTRy] = AnimatableProperty(75.0);
    ClipEffect blur;
    blur.type = ClipEffect::Blur;
    blur.params[ClipEffect::BlurRadius] = AnimatableProperty(0.2);
    clip.effects = {pin, blur};
    ClipMask box, ellipse;
    box.sizeX = AnimatableProperty(canvasW * 2.0);
    box.sizeY = AnimatableProperty(canvasH * 4.0);
    ellipse.shape = 1;
    ellipse.sizeX = AnimatableProperty(canvasW * 0.8);
    ellipse.sizeY = AnimatableProperty(canvasH * 8.0);
    ellipse.feather = AnimatableProperty(20.0);
    clip.masks = {box, ellipse};

    TimelineModel read;
    QVERIFY(read.fromJson(QJsonDocument::fromJson(QJsonDocument(model.toJson()).toJson()).object()));
    const VideoFramePtr frame = rgbaFrame(canvasW, canvasH, [](int, int) { return qRgb(200, 40, 40); });
    const std::vector<RenderLayer> layers = PreviewLayers::build(
        read, 1.0, [&](int) { return frame; }, {});
    QCOMPARE(layers.size(), std::size_t(1));
    const QTransform placement = LayerPlacement::canvasPlacement(layers[0], canvasW, canvasH);
    QVERIFY(!placement.isAffine());

    // The picture's colour over black, or over the preview's grey, in a
    // share: every pixel's green and blue alike, and its red not below them.
    const auto drawn = [](const QImage &picture) {
        int shown = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb c = picture.pixel(x, y);
                if (std::abs(qGreen(c) - qBlue(c)) > 2 || qRed(c) < qGreen(c) - 2)
                    return -1;
                shown += qRed(c) > 100 ? 1 : 0;
            }
        return shown;
    };
    std::vector<std::uint8_t> rgba(std::size_t(canvasW) * canvasH * 4);
    SoftwareCompositor(2).composite(layers, rgba.data(), canvasW, canvasH, true);
    const int software = drawn(QImage(rgba.data(), canvasW, canvasH, QImage::Format_RGBA8888));
    QVERIFY2(software > 0, qPrintable(QStringLiteral("software: %1").arg(software)));
    const int gpu = drawn(rig.render(layers, QSize(canvasW, canvasH), QSize(canvasW, canvasH)));
    QVERIFY2(gpu > 0, qPrintable(QStringLiteral("GPU: %1").arg(gpu)));
}

QTEST_MAIN(tst_HostileFiles)
#include "tst_HostileFiles.moc"
