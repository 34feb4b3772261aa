// The export's planes road beside its RGBA road, one frame at a time at the
// compositors, per pixel and without the encoder. A crossfade's two
// pictures mixed in their planes, and layers moved, scaled, turned, masked
// with a feather or laid at an opacity drawn from their planes into the
// encoder's, make the frame that the software compositor makes of the same
// pictures converted to RGBA, converted as the encoder converts it, within
// a level or two at every pixel; and the GPU compositor, the preview's,
// makes that frame of the same RGBA pictures. On saturated pictures, whose
// colours lie far beyond what RGB shows (the conversion to RGBA clips them
// before anything is mixed or laid), as on ordinary ones. And the file
// exported of saturated pictures, decoded again, holds the software
// compositor's frames within the encoder's noise at every pixel.

#include "tests/workers/ExportTestSupport.h"
#include "engine/composition/LayerMix.h"
#include "engine/pictures/YuvColour.h"
#include "workers/ExportLayers.h"
#include "workers/GpuExportCompositor.h"
#include "workers/PlainLayers.h"
#include "workers/SoftwareCompositor.h"

#include <QOffscreenSurface>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace ExportTestSupport;

namespace {

constexpr int W = 320, H = 180;
using Rgba = std::vector<std::uint8_t>; // W x H, rows top first

// How two pictures differ, byte by byte over a span of them.
struct Difference
{
    int largest = 0;
    double mean = 0.0;
    QString text() const { return QStringLiteral("largest %1, mean %2").arg(largest).arg(mean, 0, 'f', 3); }
};

Difference differenceOf(const std::uint8_t *a, const std::uint8_t *b, std::size_t count, std::size_t step = 1)
{
    Difference d;
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; i += step, ++n) {
        const int off = std::abs(int(a[i]) - int(b[i]));
        d.largest = std::max(d.largest, off);
        sum += off;
    }
    d.mean = n ? sum / double(n) : 0.0;
    return d;
}

// An RGBA frame as the encoder converts it: 4:2:0 planes, Y then U then V.
QByteArray yuvOf(const Rgba &rgba)
{
    return encodersPlanes(rgba.data(), W, H);
}

// The roads of a frame of two layers through the export.
enum class Road { Mixed, Drawn, Rgba };

// The frame the export makes of two layers from their planes, as it does
// without a GPU, into 4:2:0 planes; the road it took (Rgba, and nothing
// made, where the frame is composed in RGBA).
QByteArray planesFrame(const std::vector<ExportLayer> &layers, SoftwareCompositor &compositor, Road &road)
{
    QByteArray yuv(qsizetype(W) * H * 3 / 2, char(0));
    std::uint8_t *planes[3] = {reinterpret_cast<std::uint8_t *>(yuv.data()), nullptr, nullptr};
    planes[1] = planes[0] + W * H;
    planes[2] = planes[1] + W * H / 4;
    const int strides[3] = {W, W / 2, W / 2};
    if (PlainLayers::isDirectMix(layers, W, H)) {
        road = Road::Mixed;
        std::vector<std::pair<SharedVideoFrame, float>> parts;
        for (const ExportLayer &layer : layers)
            parts.emplace_back(layer.frame, LayerMix::strength(layer));
        PlainLayers::mixPlanes(parts, planes, strides);
    } else if (SoftwareCompositor::takesPlanes(layers, W, H, YuvColour::untaggedMatrix(H))) {
        road = Road::Drawn;
        compositor.composePlanes(layers, planes, strides, W, H);
    } else {
        road = Road::Rgba;
        return {};
    }
    return yuv;
}

// Clip `b` of the scene over (or crossfading from) clip `a`.
enum class Scene { Crossfade, MaskedOver, FadedOver, TurnedOver, SmallOver };

// The scene's timeline and the time of its frame.
TimelineModel sceneOf(Scene scene, const QString &a, const QString &b, double &t)
{
    TimelineModel model = smallProject();
    const int under = addMedia(model, FixtureMedia::path(a), 2.0, true, false);
    const int over = addMedia(model, FixtureMedia::path(b), 2.0, true, false);
    if (scene == Scene::Crossfade) {
        const int first = addClip(model, under, 0, 0, 0.0, 1.0, 0.0).id;
        const int second = addClip(model, over, 0, 0, 1.0, 1.0, 0.5).id;
        crossfade(model, first, second, 0.6);
        t = 0.9; // a third of the way through the fade
        model.recalculateDuration();
        return model;
    }
    t = 0.5;
    addClip(model, under, 0, 0, 0.0, 1.0, 0.2);
    model.appendDefaultTrack();
    Clip &c = addClip(model, over, 0, 1, 0.0, 1.0, 0.7);
    switch (scene) {
    case Scene::MaskedOver: {
        c.scaleX = c.scaleY = 0.7;
        c.posX = 40.0;
        c.posY = -20.0;
        ClipMask mask;
        mask.shape = 1;
        mask.centerX = 160.0;
        mask.centerY = 90.0;
        mask.sizeX = 220.0;
        mask.sizeY = 120.0;
        mask.feather = 18.0;
        c.masks.push_back(mask);
        break;
    }
    case Scene::FadedOver:
        c.opacity = 0.6;
        break;
    case Scene::TurnedOver:
        c.scaleX = c.scaleY = 0.8;
        c.rotation = 17.0;
        break;
    case Scene::SmallOver: // converted at a third of the output size
        c.scaleX = c.scaleY = 0.3;
        c.rotation = -25.0;
        c.posX = -60.0;
        break;
    case Scene::Crossfade:
        break;
    }
    model.recalculateDuration();
    return model;
}

} // namespace

class tst_ExportPlanes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void planesMakeTheComposedFrame_data();
    void planesMakeTheComposedFrame();
    void fileHoldsTheComposedPictures_data();
    void fileHoldsTheComposedPictures();

private:
    QOffscreenSurface surface;
    bool gl = false;
};

void tst_ExportPlanes::initTestCase()
{
    surface.create();
    GpuExportCompositor probe;
    gl = probe.initialize(&surface, 64, 36);
    if (!gl)
        qWarning("No OpenGL context: the GPU compositor is not compared");
}

void tst_ExportPlanes::planesMakeTheComposedFrame_data()
{
    QTest::addColumn<int>("scene");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("road");
    // Every picture lies at its own pixels: none is drawn moved, scaled or turned.
    QTest::addColumn<bool>("inPlace");

    const QString saturated[2] = {QStringLiteral("ex_saturated_100.mp4"), QStringLiteral("ex_saturated_200.mp4")};
    // The test pattern as it is (a few of its colours a little beyond RGB)
    // and a grey counter.
    const QString ordinary[2] = {QStringLiteral("sk_texture.mp4"), QStringLiteral("ex_counter_a.mp4")};
    const struct
    {
        Scene scene;
        const char *name;
        Road road;
        bool inPlace;
    } scenes[] = {
        {Scene::Crossfade, "a crossfade", Road::Mixed, true},
        {Scene::MaskedOver, "scaled through a feathered mask, over another", Road::Drawn, false},
        {Scene::FadedOver, "at 60 % over another", Road::Drawn, true},
        {Scene::TurnedOver, "turned over another", Road::Drawn, false},
        {Scene::SmallOver, "shown at a third, turned, over another", Road::Drawn, false},
    };
    for (const auto &s : scenes) {
        QTest::addRow("%s, saturated", s.name) << int(s.scene) << saturated[0] << saturated[1] << int(s.road)
                                               << s.inPlace;
        QTest::addRow("%s, ordinary", s.name) << int(s.scene) << ordinary[0] << ordinary[1] << int(s.road)
                                              << s.inPlace;
    }
}

// The planes road's frame is the RGBA road's at every pixel, within the
// two roads' rounding (the RGBA road rounds each picture's RGB and each
// layer's laying to whole levels, and the encoder's conversion weighs
// luma in 8 bits): largest 2 levels, measured; before the planes' pixels
// beyond RGB were clipped, up to 35 on saturated pictures and 30 on the
// plain test pattern, 17 on average on saturated ones. The GPU compositor
// lays the same RGBA pictures within a level of the software one where
// they lie at their own pixels; drawn moved, scaled or turned it blends the
// texels around each pixel where the software compositor takes the nearest
// (over a hundred levels apart at a sharp edge), and only their means are
// compared. The preview itself gives the GPU compositor a film's planes,
// which it converts with each pixel's colour blended from the samples
// around it, where the export's conversion takes its block's: where every
// picture's colour is flat around a pixel, that is the same colour, and
// the planes road's frame is the preview's within a level.
void tst_ExportPlanes::planesMakeTheComposedFrame()
{
    QFETCH(int, scene);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, road);
    QFETCH(bool, inPlace);
    double t = 0.0;
    const TimelineModel model = sceneOf(Scene(scene), a, b, t);

    // The RGBA road: every picture converted to RGBA, as without the planes.
    ExportLayers rgbaLayers(model), planesLayers(model);
    planesLayers.handPlanes(YuvColour::untaggedMatrix(H));
    planesLayers.composesPlanes(true);
    rgbaLayers.refresh(t);
    planesLayers.refresh(t);
    const std::vector<ExportLayer> rgba = rgbaLayers.build(t), planes = planesLayers.build(t);
    QCOMPARE(planes.size(), size_t(2));
    QCOMPARE(rgba.size(), size_t(2));

    SoftwareCompositor software(2);
    Road taken = Road::Rgba;
    const QByteArray drawn = planesFrame(planes, software, taken);
    QCOMPARE(int(taken), road);
    Rgba composed(size_t(W) * H * 4);
    software.composite(rgba, composed.data(), W, H, true);
    const QByteArray reference = yuvOf(composed);
    const auto *got = reinterpret_cast<const std::uint8_t *>(drawn.constData());
    const auto *want = reinterpret_cast<const std::uint8_t *>(reference.constData());
    const Difference light = differenceOf(got, want, size_t(W) * H);
    const Difference colour = differenceOf(got + W * H, want + W * H, size_t(W) * H / 2);
    const QString planesText =
        QStringLiteral("planes beside RGBA: light %1; colour %2").arg(light.text(), colour.text());
    qInfo("%s", qPrintable(planesText));
    QVERIFY2(light.largest <= 2 && light.mean <= 0.8 && colour.largest <= 2 && colour.mean <= 0.8,
             qPrintable(planesText));

    if (!gl)
        return;
    GpuExportCompositor gpu;
    QVERIFY(gpu.initialize(&surface, W, H));
    // GL reads its framebuffer bottom row first: turned over.
    const auto onGpu = [&](const std::vector<ExportLayer> &layers) {
        Rgba read(composed.size()), rows(composed.size());
        gpu.composite(layers, read.data());
        const size_t row = size_t(W) * 4;
        for (int y = 0; y < H; ++y)
            std::copy_n(read.data() + size_t(H - 1 - y) * row, row, rows.data() + size_t(y) * row);
        return rows;
    };
    const Difference rgb = differenceOf(onGpu(rgba).data(), composed.data(), composed.size());
    const QString gpuText = QStringLiteral("GPU beside software on the RGBA pictures: %1").arg(rgb.text());
    qInfo("%s", qPrintable(gpuText));
    QVERIFY2(inPlace ? rgb.largest <= 1 : rgb.mean <= 1.0, qPrintable(gpuText));
    if (!inPlace)
        return;

    // Whether the colour of every picture is flat (within a level) over
    // the 3 x 3 colour samples around a pixel's.
    const auto flat = [&planes](int x, int y) {
        for (const ExportLayer &layer : planes) {
            const VideoFrame &f = *layer.frame;
            for (const QByteArray *plane : {&f.uPlane, &f.vPlane}) {
                const auto at = [&](int i, int j) {
                    i = std::clamp(i, 0, W / 2 - 1);
                    j = std::clamp(j, 0, H / 2 - 1);
                    return int(std::uint8_t((*plane)[qsizetype(j) * f.uStride + i]));
                };
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i)
                        if (std::abs(at(x / 2 + i, y / 2 + j) - at(x / 2, y / 2)) > 1)
                            return false;
            }
        }
        return true;
    };
    const QByteArray preview = yuvOf(onGpu(planes));
    const auto *shown = reinterpret_cast<const std::uint8_t *>(preview.constData());
    int pixels = 0, lightOff = 0, colourOff = 0; // the largest differences
    for (int y = 0; y < H; y += 2)
        for (int x = 0; x < W; x += 2) {
            if (!flat(x, y)) // the block's colour sample and those around it
                continue;
            pixels += 4;
            for (int j = 0; j < 4; ++j) {
                const int i = (y + j / 2) * W + x + j % 2;
                lightOff = std::max(lightOff, std::abs(int(shown[i]) - int(got[i])));
            }
            for (int plane = 0; plane < 2; ++plane) {
                const int i = W * H + plane * W * H / 4 + (y / 2) * (W / 2) + x / 2;
                colourOff = std::max(colourOff, std::abs(int(shown[i]) - int(got[i])));
            }
        }
    const QString previewText = QStringLiteral("the preview's picture beside the planes' where the colour is flat "
                                               "(%1 pixels): light largest %2, colour largest %3")
                                    .arg(pixels)
                                    .arg(lightOff)
                                    .arg(colourOff);
    qInfo("%s", qPrintable(previewText));
    QVERIFY2(pixels >= W * H / 4 && lightOff <= 1 && colourOff <= 1, qPrintable(previewText));
}

void tst_ExportPlanes::fileHoldsTheComposedPictures_data()
{
    QTest::addColumn<int>("scene");
    QTest::addColumn<bool>("software");
    QTest::newRow("a crossfade, software compositing") << int(Scene::Crossfade) << true;
    QTest::newRow("a crossfade, GPU compositing") << int(Scene::Crossfade) << false;
    QTest::newRow("scaled through a feathered mask, software compositing") << int(Scene::MaskedOver) << true;
    QTest::newRow("at 60 %, software compositing") << int(Scene::FadedOver) << true;
}

// The exported file of saturated pictures, decoded again, holds at each
// frame where two pictures meet the frame the software compositor makes of
// them in RGBA, as the encoder converts it, within the encoder's noise at
// every pixel: measured, under a level on average and 3 levels at the
// largest; with the planes' colours beyond RGB left unclipped, about 17 on
// average. The frames of a lone picture go to the encoder as decoded: the
// preview shows those planes as they are.
void tst_ExportPlanes::fileHoldsTheComposedPictures()
{
    QFETCH(int, scene);
    QFETCH(bool, software);
    if (!software && !gl)
        QSKIP("No OpenGL context");
    double t = 0.0;
    const TimelineModel model =
        sceneOf(Scene(scene), QStringLiteral("ex_saturated_100.mp4"), QStringLiteral("ex_saturated_200.mp4"), t);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("export.mp4"));
    Exporter exporter(model, path, W, H, 30.0, 15000000);
    exporter.setSoftwareCompositing(software);
    QVERIFY(run(exporter));
    const std::vector<QByteArray> exported = yuvFrames(path, W, H);
    QVERIFY(!exported.empty());

    ExportLayers layers(model);
    SoftwareCompositor compositor(2);
    Rgba composed(size_t(W) * H * 4);
    int compared = 0;
    Difference worst;
    for (size_t i = 0; i < exported.size(); ++i) {
        const double time = double(i) / 30.0;
        layers.refresh(time);
        const std::vector<ExportLayer> list = layers.build(time);
        if (list.size() < 2)
            continue;
        ++compared;
        compositor.composite(list, composed.data(), W, H, true);
        const QByteArray want = yuvOf(composed);
        const Difference d = differenceOf(reinterpret_cast<const std::uint8_t *>(exported[i].constData()),
                                          reinterpret_cast<const std::uint8_t *>(want.constData()),
                                          size_t(want.size()));
        worst.largest = std::max(worst.largest, d.largest);
        worst.mean = std::max(worst.mean, d.mean);
        QVERIFY2(d.mean <= 1.5 && d.largest <= 8,
                 qPrintable(QStringLiteral("frame %1 beside its composed picture: %2").arg(i).arg(d.text())));
    }
    qInfo("%d frames of two pictures, the worst beside its composed picture: %s", compared,
          qPrintable(worst.text()));
    QVERIFY(compared >= 10);
}

QTEST_MAIN(tst_ExportPlanes)
#include "tst_ExportPlanes.moc"
