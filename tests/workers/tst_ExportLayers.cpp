// The export's layers over a real counter clip, built frame after frame while
// the previous frame's picture is still held, as the GPU compositor holds the
// last picture it uploaded for each layer: every picture shows its own frame,
// the held one stays as it was, and no picture is copied or made anew per
// frame (large allocations of the whole process are counted).

#include "tests/support/LargeAllocationCount.h"
#include "tests/workers/ExportTestSupport.h"
#include "workers/ExportLayers.h"

#include <QImage>
#include <QTest>

using namespace ExportTestSupport;

class TestExportLayers : public QObject
{
    Q_OBJECT

private slots:
    void heldPicturesAreNeitherWrittenNorCopied();
};

namespace {

int shownFrame(const ExportLayer &layer)
{
    const VideoFrame &frame = *layer.frame;
    const QImage picture(reinterpret_cast<const uchar *>(frame.rgbaPixels().constData()), frame.width, frame.height,
                         frame.rgbaStride, QImage::Format_RGBA8888);
    return FixtureMedia::frameIndexFromRgb(picture);
}

} // namespace

void TestExportLayers::heldPicturesAreNeitherWrittenNorCopied()
{
    const TimelineModel model = counterProject(3.0);
    ExportLayers layers(model);
    std::vector<ExportLayer> held;
    constexpr int frames = 45, settled = 3;
    long allocations = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = i / 30.0;
        LargeAllocationCount::start(std::size_t(model.settings.width) * model.settings.height * 4);
        layers.refresh(t);
        std::vector<ExportLayer> list = layers.build(t);
        const long made = LargeAllocationCount::stop();
        if (i >= settled)
            allocations += made;
        QCOMPARE(list.size(), size_t(1));
        QCOMPARE(shownFrame(list.front()), i);
        if (!held.empty())
            QCOMPARE(shownFrame(held.front()), i - 1);
        held = std::move(list);
    }
    QVERIFY2(allocations == 0, qPrintable(QStringLiteral("%1 picture-sized allocations for %2 frames")
                                              .arg(allocations)
                                              .arg(frames - settled)));
}

QTEST_GUILESS_MAIN(TestExportLayers)
#include "tst_ExportLayers.moc"
