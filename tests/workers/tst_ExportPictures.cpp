// Every picture of an export, decoded again, is the picture its layers make
// at that frame's time when they are built and composed one frame after
// another on one thread, nothing ahead and nothing beside: however the run
// opens, decodes, composes and converts ahead, the file shows the same
// pictures, within the encoder's noise, whether a frame was composed, is
// a lone clip's picture as decoded or a crossfade's two mixed as decoded. Over a crossfade into a clip that
// starts (two sources for each of its frames) and a cut to a clip that starts
// with a seek into its medium.

#include "tests/workers/ExportTestSupport.h"
#include "engine/YuvColour.h"
#include "workers/ExportLayers.h"
#include "workers/RgbaToYuv420.h"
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

// The luma planes of the pictures the layers make at each frame's time,
// built and composed in turn on this thread.
std::vector<QByteArray> serialLuma(const TimelineModel &model, int frames)
{
    ExportLayers layers(model);
    SoftwareCompositor compositor(1);
    std::vector<std::uint8_t> rgba(size_t(W) * H * 4);
    std::vector<std::uint8_t> chroma(size_t(W) * H / 2);
    std::vector<QByteArray> luma;
    for (int i = 0; i < frames; ++i) {
        const double t = i / 30.0;
        layers.refresh(t);
        compositor.composite(layers.build(t), rgba.data(), W, H, true);
        QByteArray y(qsizetype(W) * H, Qt::Uninitialized);
        RgbaToYuv420::Planes planes;
        planes.data[0] = reinterpret_cast<std::uint8_t *>(y.data());
        planes.data[1] = chroma.data();
        planes.data[2] = chroma.data() + W * H / 4;
        planes.linesize[0] = W;
        planes.linesize[1] = planes.linesize[2] = W / 2;
        if (!RgbaToYuv420::convert(rgba.data(), W * 4, W, H, planes, YuvColour::untaggedMatrix(H)))
            return {};
        luma.push_back(y);
    }
    return luma;
}

double meanDifference(const QByteArray &a, const QByteArray &b)
{
    double sum = 0;
    for (qsizetype p = 0; p < a.size(); ++p)
        sum += std::abs(int(std::uint8_t(a[p])) - int(std::uint8_t(b[p])));
    return sum / double(a.size());
}

} // namespace

class tst_ExportPictures : public QObject
{
    Q_OBJECT

private slots:
    void sameAsComposedInTurn_data();
    void sameAsComposedInTurn();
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

    const std::vector<QByteArray> reference = serialLuma(model, frames);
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

QTEST_MAIN(tst_ExportPictures)
#include "tst_ExportPictures.moc"
