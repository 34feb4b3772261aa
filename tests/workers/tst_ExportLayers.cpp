// The export's layers over a real counter clip, built frame after frame while
// the previous frame's picture is still held, as the GPU compositor holds the
// last picture it uploaded for each layer: every picture shows its own frame,
// the held one stays as it was, and no picture is copied or made anew per
// frame (large allocations of the whole process are counted). A film's
// picture is converted at the size its layer shows it, and no larger.

#include "tests/support/LargeAllocationCount.h"
#include "tests/workers/ExportTestSupport.h"
#include "engine/pictures/YuvColour.h"
#include "model/GeneratedMediaPath.h"
#include "workers/ExportLayers.h"
#include "workers/PlainLayers.h"

#include <QImage>
#include <QTest>

using namespace ExportTestSupport;

// Each test builds a timeline, then drives ExportLayers as a run of frames: refresh(t) first, then
// build(t) for the same time, and reads the frames in the list it returns. Where the planes
// matter, a second ExportLayers over the same model, never told to hand planes over, supplies the
// pictures to compare with. A slot whose name ends in _data fills the rows that Qt Test runs its
// namesake with, so the column names and types there must match the QFETCH lines.
class TestExportLayers : public QObject
{
    Q_OBJECT

private slots:
    void heldPicturesAreNeitherWrittenNorCopied();
    void picturesAreConvertedAtTheSizeTheyShow_data();
    void picturesAreConvertedAtTheSizeTheyShow();
    void lonePicturesGoAsDecoded_data();
    void lonePicturesGoAsDecoded();
    void hdrPicturesGoAsSdrPlanes_data();
    void hdrPicturesGoAsSdrPlanes();
};

namespace {

// Reads the counter's frame number back out of the layer's pixels, so a test can tell which moment
// a picture really shows. It needs an RGBA frame: one handed over as planes has to be checked
// through packedPlanes instead.
int shownFrame(const ExportLayer &layer)
{
    const VideoFrame &frame = *layer.frame;
    // The image only borrows the frame's bytes, so no pixels are copied, and the stride is passed
    // on because rows need not be packed.
    const QImage picture(reinterpret_cast<const uchar *>(frame.rgbaPixels().constData()), frame.width, frame.height,
                         frame.rgbaStride, QImage::Format_RGBA8888);
    return FixtureMedia::frameIndexFromRgb(picture);
}

// A 4:2:0 frame's planes packed as yuvFrames gives them.
QByteArray packedPlanes(const VideoFrame &frame)
{
    // Decoders may pad their rows, so only the visible width of each row is kept; otherwise equal
    // pictures could differ in their padding. A 320 x 180 frame packs to 57600 bytes of Y and
    // 14400 each of U and V, 86400 in all. Halving the sides needs them to be even.
    QByteArray out;
    const auto add = [&out](const QByteArray &plane, int stride, int width, int rows) {
        for (int y = 0; y < rows; ++y)
            out.append(plane.constData() + qsizetype(y) * stride, width);
    };
    add(frame.yPlane, frame.yStride, frame.width, frame.height);
    add(frame.uPlane, frame.uStride, frame.width / 2, frame.height / 2);
    add(frame.vPlane, frame.vStride, frame.width / 2, frame.height / 2);
    return out;
}

} // namespace

void TestExportLayers::heldPicturesAreNeitherWrittenNorCopied()
{
    const TimelineModel model = counterProject(3.0);
    ExportLayers layers(model);
    std::vector<ExportLayer> held;
    // 45 frames are a second and a half at 30 a second. The first three may allocate while the
    // buffers come into being, so only the other 42 must do without.
    constexpr int frames = 45, settled = 3;
    long allocations = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = i / 30.0;
        // The threshold is one RGBA picture of the canvas, so smaller allocations such as the
        // layer list do not count. Counting covers just refresh and build: it stops before the
        // checks below, whose own allocations would blur the result.
        LargeAllocationCount::start(std::size_t(model.settings.width) * model.settings.height * 4);
        layers.refresh(t);
        std::vector<ExportLayer> list = layers.build(t);
        const long made = LargeAllocationCount::stop();
        if (i >= settled)
            allocations += made;
        QCOMPARE(list.size(), size_t(1));
        QCOMPARE(shownFrame(list.front()), i);
        // This comes after the new picture is built on purpose: had the build reused the held
        // buffer, the held layer would now show i instead of i - 1.
        if (!held.empty())
            QCOMPARE(shownFrame(held.front()), i - 1);
        // The older picture is let go only here, so one is still held during the next build: frame
        // 4 stays alive while frame 5 is made, and is dropped after both were checked.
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
    // At 0.52 the layer covers about 166 x 94 pixels, more than the 160 x 90 that halving gives,
    // so the picture stays whole rather than being enlarged again.
    QTest::newRow("a little over half") << 0.52 << 0.52 << 0.0 << false << false << QSize(320, 180);
    QTest::newRow("a fifth, turned") << 0.2 << 0.2 << 45.0 << false << false << QSize(64, 36);
    // A third of 320 is no whole number, so the next coarser step, half, is taken: 160 x 90 still
    // covers the 107 x 60 shown.
    QTest::newRow("a third") << 1 / 3.0 << 1 / 3.0 << 0.0 << false << false << QSize(160, 90);
    // The side shown larger decides: halving would lose lines in the height, which is shown whole.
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
    // Two neighbouring frames, at 1 s and a thirtieth later, show that the reduced size holds from
    // one frame to the next and that the picture still advances.
    for (const int frame : {30, 31}) {
        const double t = frame / 30.0;
        layers.refresh(t);
        const std::vector<ExportLayer> list = layers.build(t);
        QCOMPARE(list.size(), size_t(1));
        const VideoFrame &picture = *list.front().frame;
        QCOMPARE(QSize(picture.width, picture.height), size);
        QCOMPARE(picture.rgbaStride, size.width() * 4);
        // The buffer may be larger than the picture, so its size is only bounded from below.
        QVERIFY(picture.rgbaPixels().size() >= qsizetype(picture.rgbaStride) * picture.height);
        // The whole picture, shrunk: no bars, and the frame wanted.
        QCOMPARE(picture.pictureArea, QRect(QPoint(0, 0), size));
        if (!colour)
            QCOMPARE(shownFrame(list.front()), frame);
    }
}

void TestExportLayers::lonePicturesGoAsDecoded_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("output");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("direct"); // the frame is the medium's picture as decoded
    const QString counter = QStringLiteral("ex_counter_a.mp4"); // 320 x 180, untagged: BT.601 there
    const QSize small(320, 180);
    QTest::newRow("alone, in place") << counter << small << QString() << true;
    // From here each row breaks one condition for handing the planes over: first the clip's place,
    // look or company, then the match of the medium's size, matrix, range or orientation with the
    // output's.
    QTest::newRow("moved") << counter << small << QStringLiteral("moved") << false;
    QTest::newRow("mirrored") << counter << small << QStringLiteral("mirrored") << false;
    QTest::newRow("at half opacity") << counter << small << QStringLiteral("faded") << false;
    QTest::newRow("on a track at half opacity") << counter << small << QStringLiteral("track faded") << false;
    QTest::newRow("blurred") << counter << small << QStringLiteral("blurred") << false;
    QTest::newRow("under another clip") << counter << small << QStringLiteral("covered") << false;
    QTest::newRow("in a larger output") << counter << QSize(640, 360) << QString() << false;
    QTest::newRow("BT.709 in a BT.601 output") << QStringLiteral("bars_bt709_240p.mp4") << QSize(320, 240)
                                               << QString() << false;
    QTest::newRow("full range") << QStringLiteral("bars_full_jpeg.mp4") << QSize(320, 240) << QString() << false;
    QTest::newRow("stored on its side") << QStringLiteral("rotated_90.mp4") << small << QString() << false;
}

// A clip shown alone, in place, at full opacity, whose decoded picture is
// already the encoder's, is handed over as those planes; any other picture
// comes out exactly as it does without planes handed over.
void TestExportLayers::lonePicturesGoAsDecoded()
{
    QFETCH(QString, file);
    QFETCH(QSize, output);
    QFETCH(QString, change);
    QFETCH(bool, direct);
    TimelineModel model = smallProject(output);
    const QString path = FixtureMedia::path(file);
    const int medium = addMedia(model, path, 4.0, true, false);
    Clip &clip = addClip(model, medium, 0, 0, 0.0, 3.0);
    // The changes are made before either ExportLayers is constructed, and a row applies at most
    // one of them, so a failure points to a single condition.
    if (change == QLatin1String("moved"))
        clip.posX = AnimatableProperty(8.0);
    if (change == QLatin1String("mirrored"))
        clip.scaleX = AnimatableProperty(-1.0);
    if (change == QLatin1String("faded"))
        clip.opacity = AnimatableProperty(0.5);
    if (change == QLatin1String("track faded"))
        model.videoTracks[0].opacity = 0.5;
    if (change == QLatin1String("blurred")) {
        ClipEffect blur;
        blur.type = ClipEffect::Blur;
        blur.params[ClipEffect::BlurRadius] = 0.05;
        clip.effects.push_back(blur);
    }
    if (change == QLatin1String("covered")) {
        // The clip reference from above is not used again once a track is appended, so it does not
        // matter whether the append moves the clips.
        model.appendDefaultTrack();
        Clip &above = addClip(model, medium, 0, 1, 0.0, 3.0, 1.0);
        above.scaleX = above.scaleY = AnimatableProperty(0.5);
    }
    model.recalculateDuration();

    ExportLayers handing(model), plain(model);
    // Only this one may hand planes over, and it is told so before its first refresh. The matrix
    // is the one assumed for an untagged picture of the output's height.
    handing.handPlanes(YuvColour::untaggedMatrix(output.height()));
    const std::vector<QByteArray> decoded = yuvFrames(path, output.width(), output.height());
    // Two neighbours at the start, then a jump to two neighbours a second in, cover both steady
    // playing and a skip.
    for (const int frame : {0, 1, 30, 31}) {
        const double t = frame / 30.0;
        handing.refresh(t);
        plain.refresh(t);
        const std::vector<ExportLayer> got = handing.build(t);
        const std::vector<ExportLayer> want = plain.build(t);
        QCOMPARE(PlainLayers::isDirect(got, output.width(), output.height()), direct);
        if (direct) {
            QVERIFY(size_t(frame) < decoded.size());
            // The clip plays its medium from the start, so the timeline's frame number is also the
            // index into the decoded file. The match is to the byte: any conversion on the way
            // would show.
            QVERIFY(packedPlanes(*got.front().frame) == decoded[size_t(frame)]);
            continue;
        }
        QCOMPARE(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const VideoFrame &a = *got[i].frame, &b = *want[i].frame;
            QVERIFY(!a.isYuv);
            QCOMPARE(QSize(a.width, a.height), QSize(b.width, b.height));
            QCOMPARE(a.pictureArea, b.pictureArea);
            QCOMPARE(a.opaque, b.opaque);
            // Bytes past the last row are left out, as a buffer may be longer than its picture.
            QVERIFY(a.rgbaPixels().left(qsizetype(a.rgbaStride) * a.height)
                    == b.rgbaPixels().left(qsizetype(b.rgbaStride) * b.height));
        }
    }
}

void TestExportLayers::hdrPicturesGoAsSdrPlanes_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("HLG") << QStringLiteral("hdr_hlg.mp4");
    QTest::newRow("PQ") << QStringLiteral("hdr_pq.mp4");
}

// An HLG or PQ clip alone, in place, in an output of its size (BT.709 there)
// is handed over as the planes of its SDR picture: the RGBA picture of the
// road without planes, converted as the preview converts planes (up to the
// 3 levels swscale's fast conversion rounds to).
void TestExportLayers::hdrPicturesGoAsSdrPlanes()
{
    QFETCH(QString, file);
    const QSize output(1280, 720);
    TimelineModel model = smallProject(output);
    // The clip lasts 0.4 s, so both times tested below, 0.12 and 0.32 s, fall inside it.
    const int medium = addMedia(model, FixtureMedia::path(file), 0.4, true, false);
    addClip(model, medium, 0, 0, 0.0, 0.4);
    model.recalculateDuration();
    ExportLayers handing(model), plain(model);
    handing.handPlanes(YuvColour::untaggedMatrix(output.height()));
    for (const double t : {0.12, 0.32}) {
        handing.refresh(t);
        plain.refresh(t);
        const std::vector<ExportLayer> got = handing.build(t);
        const std::vector<ExportLayer> want = plain.build(t);
        QVERIFY(PlainLayers::isDirect(got, output.width(), output.height()));
        const VideoFrame &planes = *got.front().frame;
        const VideoFrame &rgba = *want.front().frame;
        QCOMPARE(planes.yuvMatrix, YuvMatrix::Bt709);
        QCOMPARE(planes.yuvRange, YuvRange::Limited);
        // The conversion is looked up from the frame's own range and matrix, which were checked
        // just above.
        const YuvColour::Conversion c = YuvColour::conversion({planes.yuvRange, planes.yuvMatrix});
        // The middle of each of the picture's eight patches.
        for (int patch = 0; patch < 8; ++patch) {
            // The patches lie four across and two down. Patch 5 is the second of the lower row: x
            // = 3 * 1280 / 8 = 480 and y = 3 * 720 / 4 = 540, its U and V samples being at 240,
            // 270.
            const int x = (2 * (patch % 4) + 1) * output.width() / 8, y = (2 * (patch / 4) + 1) * output.height() / 4;
            // QByteArray holds char, which may be signed: without the cast a level of 235 could
            // read as -21.
            const double levels[3] = {double(std::uint8_t(planes.yPlane[qsizetype(y) * planes.yStride + x])),
                                      double(std::uint8_t(planes.uPlane[qsizetype(y / 2) * planes.uStride + x / 2])),
                                      double(std::uint8_t(planes.vPlane[qsizetype(y / 2) * planes.vStride + x / 2]))};
            for (int channel = 0; channel < 3; ++channel) {
                double v = 0;
                // One row of the 3 x 3 matrix, stored row after row, gives one of R, G and B from
                // the three levels, scaled to 0..1 and freed of their offsets.
                for (int k = 0; k < 3; ++k)
                    v += c.matrix[3 * channel + k] * (levels[k] / 255.0 - c.offset[k]);
                // Clamping comes before scaling, so a value beyond RGB such as 1.02 ends at 255,
                // not at 260.
                const int fromPlanes = int(std::lround(std::clamp(v, 0.0, 1.0) * 255));
                const int fromRgba = std::uint8_t(rgba.rgbaPixels()[qsizetype(y) * rgba.rgbaStride + x * 4 + channel]);
                QVERIFY2(std::abs(fromPlanes - fromRgba) <= 3,
                         qPrintable(QStringLiteral("at %1 s, patch %2, channel %3: %4 from the planes, %5 from RGBA")
                                        .arg(t)
                                        .arg(patch)
                                        .arg(channel)
                                        .arg(fromPlanes)
                                        .arg(fromRgba)));
            }
        }
    }
}

// No window or GPU context is needed here, so the tests run without a GUI application. The moc
// file is included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestExportLayers)
#include "tst_ExportLayers.moc"
