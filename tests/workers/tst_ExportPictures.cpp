// Every picture of an export, decoded again, is the picture its layers make
// at that frame's time when they are built and composed one frame after
// another on one thread, nothing ahead and nothing beside: however the run
// opens, decodes, composes and converts ahead, the file shows the same
// pictures, within the encoder's noise, whether a frame was composed, is a
// lone clip's picture as decoded, a crossfade's two mixed as decoded or
// layers drawn as planes. Over a crossfade into a clip that starts (two
// sources for each of its frames), a cut to a clip that starts with a seek
// into its medium, and a grid of turned layers.

#include "tests/workers/ExportTestSupport.h"
#include "workers/ExportLayers.h"
#include "workers/SoftwareCompositor.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <vector>

using namespace ExportTestSupport;

namespace {

constexpr int W = 320, H = 180;

// A from 0 s, crossfading (0.4 s) into B, which starts at 1 s from 0.5 s
// into its medium; a cut at 2 s to A again from 2 s into it, to 2.6 s.
TimelineModel crossfadeAndCut()
{
    TimelineModel model = smallProject();
    const int a = addMedia(model, FixtureMedia::path(QStringLiteral("ex_counter_a.mp4")), 4.0, true, false);
    const int b = addMedia(model, FixtureMedia::path(QStringLiteral("ex_counter_b.mp4")), 4.0, true, false);
    const int first = addClip(model, a, 0, 0, 0.0, 1.0, 0.0).id;
    const int second = addClip(model, b, 0, 0, 1.0, 1.0, 0.5).id;
    crossfade(model, first, second, 0.4);
    addClip(model, a, 0, 0, 2.0, 0.6, 2.0);
    model.recalculateDuration();
    return model;
}

// Four clips on four tracks over a second, each shown at about half size
// in a quarter of the frame and turned a little, the last seen through a
// feathered ellipse, the third at 70 % opacity; over them a fifth, shown
// whole, at 30 % opacity. `odd` "blurred": the first is blurred; "bars":
// the second's picture, of another shape, has bars beside it.
TimelineModel turnedGrid(const QString &odd)
{
    TimelineModel model = smallProject();
    const int texture = addMedia(model, FixtureMedia::path(QStringLiteral("sk_texture.mp4")), 12.0, true, false);
    const int counter = addMedia(model, FixtureMedia::path(QStringLiteral("ex_counter_a.mp4")), 4.0, true, false);
    const int square = addMedia(model, FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 4.0, true, false);
    for (int i = 0; i < 5; ++i) {
        if (i > 0)
            model.appendDefaultTrack();
        const int medium = i == 1 && odd == QLatin1String("bars") ? square : i % 2 ? counter : texture;
        Clip &c = addClip(model, medium, 0, i, 0.0, 1.0, 0.2 * i);
        if (i == 4) {
            c.opacity = 0.3;
            continue;
        }
        c.scaleX = c.scaleY = 0.48;
        c.posX = (i % 2 ? 1 : -1) * 80.0;
        c.posY = (i / 2 ? 1 : -1) * 45.0;
        c.rotation = 2.0 * (i - 1.5);
        if (i == 2)
            c.opacity = 0.7;
        if (i == 3) {
            ClipMask mask;
            mask.shape = 1;
            mask.centerX = 160.0;
            mask.centerY = 90.0;
            mask.sizeX = 250.0;
            mask.sizeY = 150.0;
            mask.feather = 10.0;
            c.masks.push_back(mask);
        }
        if (i == 0 && odd == QLatin1String("blurred")) {
            ClipEffect blur;
            blur.type = ClipEffect::Blur;
            blur.params[ClipEffect::BlurRadius] = 0.01;
            c.effects.push_back(blur);
        }
    }
    model.recalculateDuration();
    return model;
}

// The pictures the layers make at each frame's time, built and composed in
// turn on this thread into RGBA, as 4:2:0 planes: Y, then U, then V.
std::vector<QByteArray> serialPictures(const TimelineModel &model, int frames)
{
    ExportLayers layers(model);
    SoftwareCompositor compositor(1);
    std::vector<std::uint8_t> rgba(size_t(W) * H * 4);
    std::vector<QByteArray> pictures;
    for (int i = 0; i < frames; ++i) {
        const double t = i / 30.0;
        layers.refresh(t);
        compositor.composite(layers.build(t), rgba.data(), W, H, true);
        const QByteArray yuv = encodersPlanes(rgba.data(), W, H);
        if (yuv.isEmpty())
            return {};
        pictures.push_back(yuv);
    }
    return pictures;
}

// The mean difference of the bytes [from, from + count) of two pictures.
double meanDifference(const QByteArray &a, const QByteArray &b, qsizetype from = 0, qsizetype count = W * H)
{
    double sum = 0;
    for (qsizetype p = from; p < from + count; ++p)
        sum += std::abs(int(std::uint8_t(a[p])) - int(std::uint8_t(b[p])));
    return sum / double(count);
}

} // namespace

class tst_ExportPictures : public QObject
{
    Q_OBJECT

private slots:
    void sameAsComposedInTurn_data();
    void sameAsComposedInTurn();
    void turnedLayersDrawnAsPlanes_data();
    void turnedLayersDrawnAsPlanes();
};

void tst_ExportPictures::sameAsComposedInTurn_data()
{
    QTest::addColumn<bool>("software");
    QTest::newRow("software compositing") << true;
    QTest::newRow("GPU compositing") << false;
}

void tst_ExportPictures::sameAsComposedInTurn()
{
    QFETCH(bool, software);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const TimelineModel model = crossfadeAndCut();
    constexpr int frames = 78; // 2.6 s
    const QString path = dir.filePath(QStringLiteral("export.mp4"));
    Exporter exporter(model, path, W, H, 30.0, 15000000);
    exporter.setSoftwareCompositing(software);
    QVERIFY(run(exporter));
    QCOMPARE(exporter.usedGpu(), !software);
    // The frames of one clip alone went to the encoder as decoded, those of
    // the crossfade as the mix of their pictures as decoded.
    QVERIFY(exporter.stageTimes().asDecoded > frames / 2);
    QVERIFY(exporter.stageTimes().asDecoded < frames - 6);
    QVERIFY(exporter.stageTimes().mixedAsDecoded > 6);

    const std::vector<QByteArray> reference = serialPictures(model, frames);
    QCOMPARE(int(reference.size()), frames);
    const std::vector<QByteArray> exported = lumaFrames(path, W, H);
    QCOMPARE(int(exported.size()), frames);
    for (int i = 0; i < frames; ++i) {
        // Neighbouring pictures of a counter differ by several levels on
        // average: a picture of another time, or a mix of other weights, is
        // far outside the encoder's noise.
        const double own = meanDifference(exported[size_t(i)], reference[size_t(i)]);
        QVERIFY2(own < 1.0, qPrintable(QStringLiteral("frame %1: %2 levels from its picture").arg(i).arg(own)));
        if (i > 0)
            QVERIFY2(meanDifference(reference[size_t(i)], reference[size_t(i - 1)]) > 2.0,
                     qPrintable(QStringLiteral("frames %1 and %2 are alike").arg(i - 1).arg(i)));
    }
}

void tst_ExportPictures::turnedLayersDrawnAsPlanes_data()
{
    QTest::addColumn<QString>("odd");
    QTest::newRow("as planes") << QString();
    QTest::newRow("a blurred layer: as RGBA") << QStringLiteral("blurred");
    QTest::newRow("a picture with bars: as RGBA") << QStringLiteral("bars");
}

// Without a GPU, layers only moved, scaled and turned, through masks and at
// an opacity, are drawn from their pictures' planes into the encoder's
// (each picture as planes at the smaller size it is shown at); any other
// frame is composed in RGBA from the same decoded pictures. Either way the
// file shows the pictures of the layers composed in RGBA, within the
// encoder's noise, in its colours as in its light.
void tst_ExportPictures::turnedLayersDrawnAsPlanes()
{
    QFETCH(QString, odd);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const TimelineModel model = turnedGrid(odd);
    constexpr int frames = 30;
    const QString path = dir.filePath(QStringLiteral("export.mp4"));
    Exporter exporter(model, path, W, H, 30.0, 15000000);
    exporter.setSoftwareCompositing(true);
    QVERIFY(run(exporter));
    QCOMPARE(exporter.stageTimes().drawnAsPlanes, odd.isEmpty() ? frames : 0);

    const std::vector<QByteArray> reference = serialPictures(model, frames);
    QCOMPARE(int(reference.size()), frames);
    const std::vector<QByteArray> exported = yuvFrames(path, W, H);
    QCOMPARE(int(exported.size()), frames);
    for (int i = 0; i < frames; ++i) {
        const QByteArray &got = exported[size_t(i)], &want = reference[size_t(i)];
        const double light = meanDifference(got, want);
        const double colour = meanDifference(got, want, W * H, W * H / 2);
        QVERIFY2(light < 1.0 && colour < 1.0,
                 qPrintable(QStringLiteral("frame %1: %2 levels of light and %3 of colour from its picture")
                                .arg(i)
                                .arg(light)
                                .arg(colour)));
    }
    // The pictures move: one of another time is not the frame's.
    QVERIFY(meanDifference(reference.front(), reference.back()) > 2.0);
}

QTEST_MAIN(tst_ExportPictures)
#include "tst_ExportPictures.moc"
