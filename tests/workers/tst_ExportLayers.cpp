// The export's layers over a real counter clip, built frame after frame while
// the previous frame's picture is still held, as the GPU compositor holds the
// last picture it uploaded for each layer: every picture shows its own frame,
// the held one stays as it was, and no picture is copied or made anew per
// frame (large allocations of the whole process are counted). A film's
// picture is converted at the size its layer shows it, and no larger.

#include "tests/support/LargeAllocationCount.h"
#include "tests/workers/ExportTestSupport.h"
#include "model/GeneratedMediaPath.h"
#include "workers/ExportLayers.h"

#include <QImage>
#include <QTest>

using namespace ExportTestSupport;

class TestExportLayers : public QObject
{
    Q_OBJECT

private slots:
    void heldPicturesAreNeitherWrittenNorCopied();
    void picturesAreConvertedAtTheSizeTheyShow_data();
    void picturesAreConvertedAtTheSizeTheyShow();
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

void TestExportLayers::picturesAreConvertedAtTheSizeTheyShow_data()
{
    QTest::addColumn<double>("scaleX");
    QTest::addColumn<double>("scaleY");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<bool>("blurred");
    QTest::addColumn<bool>("colour"); // a generated colour in place of the counter film
    QTest::addColumn<QSize>("size");
    // The canvas is 320 x 180: whole divisors that leave both sides even are 2 and 5.
    QTest::newRow("whole") << 1.0 << 1.0 << 0.0 << false << false << QSize(320, 180);
    QTest::newRow("half") << 0.5 << 0.5 << 0.0 << false << false << QSize(160, 90);
    QTest::newRow("mirrored half") << -0.5 << 0.5 << 0.0 << false << false << QSize(160, 90);
    QTest::newRow("a little over half") << 0.52 << 0.52 << 0.0 << false << false << QSize(320, 180);
    QTest::newRow("a fifth, turned") << 0.2 << 0.2 << 45.0 << false << false << QSize(64, 36);
    QTest::newRow("a third") << 1 / 3.0 << 1 / 3.0 << 0.0 << false << false << QSize(160, 90);
    QTest::newRow("half across, whole down") << 0.5 << 1.0 << 0.0 << false << false << QSize(320, 180);
    QTest::newRow("half, blurred") << 0.5 << 0.5 << 0.0 << true << false << QSize(320, 180);
    QTest::newRow("half, a generated colour") << 0.5 << 0.5 << 0.0 << false << true << QSize(320, 180);
}

void TestExportLayers::picturesAreConvertedAtTheSizeTheyShow()
{
    QFETCH(double, scaleX);
    QFETCH(double, scaleY);
    QFETCH(double, rotation);
    QFETCH(bool, blurred);
    QFETCH(bool, colour);
    QFETCH(QSize, size);
    TimelineModel model = smallProject();
    const int medium = colour ? addMedia(model, GeneratedMediaPath::forColor(QColor(40, 200, 60)), 4.0, true, false)
                              : addMedia(model, FixtureMedia::path(QStringLiteral("ex_counter_a.mp4")), 4.0, true, false);
    Clip &clip = addClip(model, medium, 0, 0, 0.0, 3.0);
    clip.scaleX = scaleX;
    clip.scaleY = scaleY;
    clip.rotation = rotation;
    if (blurred) {
        ClipEffect blur;
        blur.type = ClipEffect::Blur;
        blur.params[ClipEffect::BlurRadius] = 0.05;
        clip.effects.push_back(blur);
    }
    model.recalculateDuration();

    ExportLayers layers(model);
    for (const int frame : {30, 31}) {
        const double t = frame / 30.0;
        layers.refresh(t);
        const std::vector<ExportLayer> list = layers.build(t);
        QCOMPARE(list.size(), size_t(1));
        const VideoFrame &picture = *list.front().frame;
        QCOMPARE(QSize(picture.width, picture.height), size);
        QCOMPARE(picture.rgbaStride, size.width() * 4);
        QVERIFY(picture.rgbaPixels().size() >= qsizetype(picture.rgbaStride) * picture.height);
        // The whole picture, shrunk: no bars, and the frame wanted.
        QCOMPARE(picture.pictureArea, QRect(QPoint(0, 0), size));
        if (!colour)
            QCOMPARE(shownFrame(list.front()), frame);
    }
}

QTEST_GUILESS_MAIN(TestExportLayers)
#include "tst_ExportLayers.moc"
