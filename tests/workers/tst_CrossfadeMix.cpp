// A crossfade drawn by the compositors, GPU and software alike: at every
// frame of the fade the picture is the linear mix of the two clips' own
// pictures over what lies below, whatever the incoming picture is (placed
// elsewhere, masked, run through a shader, blurred in its bars, zoomed across
// the canvas edge, see-through), and it never steps by more than the fade.
// A crossfade carried by one side of its cut only is a cut; three clips
// within each other's crossfades are one mix whose weights sum to 1; and the
// export's two processor roads (plain layers, software compositor) give the
// same bytes for the same frame, the GPU within a level of them.

#include "playback/PreviewLayers.h"
#include "model/TimelineModel.h"
#include "workers/PlainLayers.h"
#include "workers/SoftwareCompositor.h"
#include "tests/support/CompositorRig.h"
#include "tests/support/ModelBuilders.h"
#include "tests/support/TestFrames.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>

namespace {

constexpr int W = 64, H = 36;
constexpr int below = 1, outgoing = 2, incoming = 3; // clip ids
// The fade: outgoing [0, 2) and incoming [2, 4) on track 1 with a 1 s
// crossfade over [1.5, 2.5), over a clip of its own on track 0.
constexpr double fadeStart = 1.5, fadeLength = 1.0;
constexpr int steps = 8; // frames through the fade

using Picture = std::vector<std::uint8_t>; // W x H RGB, rows top first

// The three roads a frame can take: the GPU compositor (the preview's, and
// the export's with a context), the software compositor, and the export's
// plain layers (pictures that fill the frame with nothing but opacity).
enum Road { Gpu, Software, Plain };
const char *const roadNames[] = {"GPU", "software", "plain"};

// The largest difference between two pictures, channel by channel.
int largestDifference(const Picture &a, const Picture &b)
{
    int largest = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

// A timeline of W x H with clips on track 0 (ids 1, 2, 3, ...) at the given
// starts and lengths, touching or not.
TimelineModel trackOf(const std::vector<std::pair<double, double>> &clips)
{
    TimelineModel model;
    model.settings.width = W;
    model.settings.height = H;
    std::vector<Clip> list;
    for (size_t k = 0; k < clips.size(); ++k)
        list.push_back(ModelBuilders::clip(int(k) + 1, clips[k].first, clips[k].second));
    model.addClips(list);
    return model;
}

VideoFramePtr canvasFrame(const std::function<QColor(int, int)> &colour)
{
    return TestFrames::rgba(W, H, colour);
}

} // namespace

class TestCrossfadeMix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void theFadeIsTheMixOfTheTwoPictures_data();
    void theFadeIsTheMixOfTheTwoPictures();
    void aCrossfadeOnOneSideOfTheCutIsACut_data();
    void aCrossfadeOnOneSideOfTheCutIsACut();
    void threeClipsInOneMixWeighOne_data();
    void threeClipsInOneMixWeighOne();
    void everyRoadRoundsAlike_data();
    void everyRoadRoundsAlike();

private:
    Picture draw(const std::vector<RenderLayer> &layers, bool software);
    Picture drawBy(const std::vector<RenderLayer> &layers, Road road);

    CompositorRig rig;
    SoftwareCompositor softwareCompositor{2};
    QTemporaryDir dir;
    QString shaderPath;
};

void TestCrossfadeMix::initTestCase()
{
    QVERIFY(rig.start());
    shaderPath = dir.filePath(QStringLiteral("swap.frag"));
    QFile shader(shaderPath);
    QVERIFY(shader.open(QIODevice::WriteOnly));
    shader.write("void main() { vec4 c = texture2D(texRGB, vTexCoord); gl_FragColor = vec4(c.bgr, c.a); }\n");
}

void TestCrossfadeMix::cleanupTestCase()
{
    rig.stop();
}

Picture TestCrossfadeMix::draw(const std::vector<RenderLayer> &layers, bool software)
{
    Picture rgb(size_t(W) * H * 3);
    if (software) {
        std::vector<std::uint8_t> rgba(size_t(W) * H * 4, 0);
        softwareCompositor.composite(layers, rgba.data(), W, H);
        for (size_t i = 0; i < size_t(W) * H; ++i)
            std::copy_n(rgba.data() + i * 4, 3, rgb.data() + i * 3);
        return rgb;
    }
    const QImage image = rig.render(layers, QSize(W, H), QSize(W, H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            std::copy_n(image.constScanLine(y) + x * 4, 3, rgb.data() + (size_t(y) * W + x) * 3);
    return rgb;
}

Picture TestCrossfadeMix::drawBy(const std::vector<RenderLayer> &layers, Road road)
{
    if (road != Plain)
        return draw(layers, road == Software);
    for (const RenderLayer &layer : layers)
        if (!PlainLayers::isPlain(layer, W, H))
            return {};
    std::vector<std::uint8_t> rgba(size_t(W) * H * 4);
    PlainLayers::lay(layers, rgba.data(), size_t(W) * H);
    Picture rgb(size_t(W) * H * 3);
    for (size_t i = 0; i < size_t(W) * H; ++i)
        std::copy_n(rgba.data() + i * 4, 3, rgb.data() + i * 3);
    return rgb;
}

void TestCrossfadeMix::theFadeIsTheMixOfTheTwoPictures_data()
{
    QTest::addColumn<QString>("change"); // what sets the incoming clip apart
    QTest::addColumn<bool>("software");
    for (const bool software : {false, true}) {
        const char *path = software ? "software" : "GPU";
        for (const char *change : {"plain", "custom shader", "mask", "picture in picture", "zoom across the edge",
                                   "letterboxed with blur", "track opacity", "see-through picture"})
            QTest::addRow("%s, %s", path, change) << QString::fromLatin1(change) << software;
    }
}

void TestCrossfadeMix::theFadeIsTheMixOfTheTwoPictures()
{
    QFETCH(QString, change);
    QFETCH(bool, software);

    TimelineModel model;
    model.settings.width = W;
    model.settings.height = H;
    model.appendDefaultTrack();
    Clip ground = ModelBuilders::clip(below, 0.0, 4.0, 0);
    Clip a = ModelBuilders::clip(outgoing, 0.0, 2.0, 1);
    Clip b = ModelBuilders::clip(incoming, 2.0, 2.0, 1);
    a.outTransition.type = 1;
    b.inTransition.type = 1;

    VideoFramePtr groundFrame = canvasFrame([](int x, int y) { return QColor(x * 3, 40 + y * 4, 90); });
    VideoFramePtr aFrame = canvasFrame([](int x, int y) { return QColor(220 - x * 2, 60 + y * 2, 30); });
    VideoFramePtr bFrame = canvasFrame([](int x, int y) { return QColor(20 + y * 3, 200 - x, 240 - x * 3); });

    if (change == QLatin1String("custom shader")) {
        ClipEffect effect;
        effect.type = ClipEffect::CustomShader;
        effect.shaderPath = shaderPath;
        b.effects = {effect};
    } else if (change == QLatin1String("mask")) {
        ClipMask mask;
        mask.sizeX = 30.0;
        mask.sizeY = 18.0;
        mask.feather = 4.0;
        b.masks = {mask};
    } else if (change == QLatin1String("picture in picture")) {
        for (Clip *clip : {&a, &b}) {
            clip->scaleX = 0.5;
            clip->scaleY = 0.5;
        }
        a.posX = -10.0;
        a.posY = -6.0;
        b.posX = 8.0;
        b.posY = 5.0;
    } else if (change == QLatin1String("zoom across the edge")) {
        // Smaller than the canvas when the fade starts, larger when it ends.
        for (AnimatableProperty *scale : {&b.scaleX, &b.scaleY}) {
            scale->animated = true;
            scale->keyframes = {{-0.5, 0.6}, {0.5, 1.4}};
        }
    } else if (change == QLatin1String("letterboxed with blur")) {
        // A 4:3 picture between clear bars, as the export fits it.
        const QRect area(8, 0, 48, 36);
        bFrame = canvasFrame([&](int x, int y) {
            return area.contains(x, y) ? QColor(20 + y * 3, 200 - x, 240 - x * 3) : QColor(0, 0, 0, 0);
        });
        bFrame->pictureArea = area;
        ClipEffect blur;
        blur.type = ClipEffect::Blur;
        blur.params[ClipEffect::BlurRadius] = 0.05;
        b.effects = {blur};
    } else if (change == QLatin1String("track opacity")) {
        model.videoTracks[1].opacity = 0.5;
    } else if (change == QLatin1String("see-through picture")) {
        bFrame = canvasFrame([](int x, int y) {
            const int alpha = std::clamp(int(std::hypot(x - 32.0, y - 18.0) * 12.0), 0, 255);
            return QColor(20 + y * 3, 200 - x, 240 - x * 3, 255 - alpha);
        });
    }
    model.addClips({ground, a, b});

    const auto frames = [&](std::set<int> shown) {
        return [=](int id) -> VideoFramePtr {
            if (!shown.count(id))
                return nullptr;
            return id == below ? groundFrame : id == outgoing ? aFrame : bFrame;
        };
    };
    // A clip's own picture over the ground: the same timeline with the
    // transition drawing no blend and the other clip gone.
    TimelineModel alone = model;
    for (Clip &clip : alone.clips) {
        clip.inTransition.type = clip.inTransition.type == 1 ? 3 : clip.inTransition.type;
        clip.outTransition.type = clip.outTransition.type == 1 ? 3 : clip.outTransition.type;
    }

    Picture previous, previousExpected;
    for (int n = 0; n < steps; ++n) {
        const double r = (n + 0.5) / steps;
        const double t = fadeStart + r * fadeLength;
        const Picture got = draw(PreviewLayers::build(model, t, frames({below, outgoing, incoming}), {}), software);
        const Picture ownA = draw(PreviewLayers::build(alone, t, frames({below, outgoing}), {}), software);
        const Picture ownB = draw(PreviewLayers::build(alone, t, frames({below, incoming}), {}), software);
        Picture expected(got.size());
        for (size_t i = 0; i < got.size(); ++i)
            expected[i] = std::uint8_t(std::lround((1.0 - r) * ownA[i] + r * ownB[i]));

        for (size_t i = 0; i < got.size(); ++i) {
            const int pixel = int(i / 3);
            QVERIFY2(std::abs(int(got[i]) - int(expected[i])) <= 2,
                     qPrintable(QStringLiteral("r %1, pixel (%2, %3), channel %4: %5, the mix is %6 (own pictures %7, %8)")
                                    .arg(r)
                                    .arg(pixel % W)
                                    .arg(pixel / W)
                                    .arg(i % 3)
                                    .arg(got[i])
                                    .arg(expected[i])
                                    .arg(ownA[i])
                                    .arg(ownB[i])));
        }
        // No step between frames larger than the fade's own.
        if (n > 0)
            for (size_t i = 0; i < got.size(); ++i) {
                const int step = std::abs(int(got[i]) - int(previous[i]));
                const int own = std::abs(int(expected[i]) - int(previousExpected[i]));
                QVERIFY2(step <= own + 2, qPrintable(QStringLiteral("r %1, pixel %2: a step of %3 where the fade steps %4")
                                                         .arg(r)
                                                         .arg(i / 3)
                                                         .arg(step)
                                                         .arg(own)));
            }
        previous = got;
        previousExpected = expected;
    }
}

// A crossfade that one side of a cut carries and the other does not (the
// clip it faded into was deleted and the gap closed, say) has no picture to
// mix with over half its length: it is a cut. Each frame is the picture of
// the clip whose own range holds it, never dimmed before the cut nor
// brightened after it.
void TestCrossfadeMix::aCrossfadeOnOneSideOfTheCutIsACut_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<bool>("outgoingSide"); // the side that carries the crossfade
    for (const int road : {Gpu, Software, Plain})
        for (const bool outgoingSide : {true, false})
            QTest::addRow("%s, carried by the %s clip", roadNames[road], outgoingSide ? "outgoing" : "incoming")
                << road << outgoingSide;
}

void TestCrossfadeMix::aCrossfadeOnOneSideOfTheCutIsACut()
{
    QFETCH(int, road);
    QFETCH(bool, outgoingSide);
    TimelineModel model = trackOf({{0.0, 2.0}, {2.0, 2.0}});
    (outgoingSide ? model.clips[0].outTransition : model.clips[1].inTransition).type = 1;
    const TimelineModel cut = trackOf({{0.0, 2.0}, {2.0, 2.0}});

    const VideoFramePtr first = canvasFrame([](int x, int y) { return QColor(200 - x * 2, 90 + y * 3, 60); });
    const VideoFramePtr second = canvasFrame([](int x, int y) { return QColor(40 + y * 4, 180, 70 + x * 2); });
    const auto frames = [&](int id) { return id == 1 ? first : second; };

    for (int n = 0; n < steps; ++n) {
        const double t = fadeStart + (n + 0.5) / steps * fadeLength;
        const Picture got = drawBy(PreviewLayers::build(model, t, frames, {}), Road(road));
        const Picture own = drawBy(PreviewLayers::build(cut, t, frames, {}), Road(road));
        QVERIFY(!got.empty() && !own.empty());
        const int off = largestDifference(got, own);
        QVERIFY2(off <= 1, qPrintable(QStringLiteral("at %1 s: %2 levels off the %3 clip's own picture")
                                          .arg(t)
                                          .arg(off)
                                          .arg(t < 2.0 ? QStringLiteral("first") : QStringLiteral("second"))));
    }
}

// A middle clip shorter than the crossfades at its two ends: for a while all
// three clips show, as one mix. Each join lays its later clip over the mix
// before it, so the first weighs (1 - r1)(1 - r2), the middle r1 (1 - r2)
// and the last r2: the picture stays as bright as its clips.
void TestCrossfadeMix::threeClipsInOneMixWeighOne_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<double>("t");
    for (const int road : {Gpu, Software, Plain})
        for (const double t : {1.75, 2.1, 2.25, 2.4, 2.75})
            QTest::addRow("%s, at %.2f s", roadNames[road], t) << road << t;
}

void TestCrossfadeMix::threeClipsInOneMixWeighOne()
{
    QFETCH(int, road);
    QFETCH(double, t);
    // Crossfades of 1 s over [1.5, 2.5) and [2, 3).
    TimelineModel model = trackOf({{0.0, 2.0}, {2.0, 0.5}, {2.5, 2.0}});
    model.clips[0].outTransition.type = 1;
    model.clips[1].inTransition.type = 1;
    model.clips[1].outTransition.type = 1;
    model.clips[2].inTransition.type = 1;

    const std::array<QColor, 3> colours = {QColor(220, 40, 40), QColor(40, 200, 60), QColor(30, 50, 210)};
    const auto frames = [&](int id) { return canvasFrame([&](int, int) { return colours[size_t(id - 1)]; }); };
    const Picture got = drawBy(PreviewLayers::build(model, t, frames, {}), Road(road));
    QVERIFY(!got.empty());

    const double r1 = std::clamp(t - 1.5, 0.0, 1.0), r2 = std::clamp(t - 2.0, 0.0, 1.0);
    const std::array<double, 3> weights = {(1 - r1) * (1 - r2), r1 * (1 - r2), r2};
    for (int channel = 0; channel < 3; ++channel) {
        double want = 0.0;
        for (size_t k = 0; k < 3; ++k) {
            const QColor &c = colours[k];
            want += weights[k] * (channel == 0 ? c.red() : channel == 1 ? c.green() : c.blue());
        }
        for (size_t i = size_t(channel); i < got.size(); i += 3)
            QVERIFY2(std::abs(got[i] - want) <= 2.0,
                     qPrintable(QStringLiteral("channel %1 of pixel %2: %3, the mix is %4")
                                    .arg(channel)
                                    .arg(i / 3)
                                    .arg(got[i])
                                    .arg(want)));
    }
}

// The export picks its road frame by frame (plain layers where every picture
// fills the frame unchanged, the software or the GPU compositor otherwise):
// the same plain frame must come out the same whichever it takes. Both
// processor roads round each layer (or mix) to bytes as it is laid, alike to
// the byte; the GPU's 8-bit framebuffer rounds each too, with its own
// arithmetic.
void TestCrossfadeMix::everyRoadRoundsAlike_data()
{
    QTest::addColumn<QString>("stack");
    for (const char *stack : {"one layer at 0.37", "see-through picture at 0.8", "three layers", "mix over a layer",
                              "mix of see-through pictures"})
        QTest::newRow(stack) << QString::fromLatin1(stack);
}

void TestCrossfadeMix::everyRoadRoundsAlike()
{
    QFETCH(QString, stack);
    const auto layer = [](const VideoFramePtr &frame, float opacity, int group = 0, float weight = 1.0f) {
        RenderLayer l;
        l.frame = frame;
        l.opacity = opacity;
        l.mixGroup = group;
        l.mixWeight = weight;
        return l;
    };
    const VideoFramePtr ramp = canvasFrame([](int x, int y) { return QColor(x * 4, 255 - y * 7, (x * 7 + y * 5) % 256); });
    const VideoFramePtr other = canvasFrame([](int x, int y) { return QColor(255 - x * 3, y * 7, 131); });
    const VideoFramePtr seeThrough = canvasFrame([](int x, int y) { return QColor(250 - y * 5, x * 3, 77, (x * 9 + y * 3) % 256); });
    std::vector<RenderLayer> layers;
    if (stack == QLatin1String("one layer at 0.37")) {
        layers = {layer(ramp, 0.37f)};
    } else if (stack == QLatin1String("see-through picture at 0.8")) {
        layers = {layer(ramp, 1.0f), layer(seeThrough, 0.8f)};
    } else if (stack == QLatin1String("three layers")) {
        layers = {layer(ramp, 0.93f), layer(other, 0.53f), layer(seeThrough, 0.29f)};
    } else if (stack == QLatin1String("mix over a layer")) {
        layers = {layer(ramp, 0.61f), layer(other, 0.9f, 1, 0.3f), layer(seeThrough, 0.6f, 1, 0.7f)};
    } else {
        layers = {layer(other, 0.7f), layer(seeThrough, 1.0f, 1, 0.45f), layer(ramp, 0.8f, 1, 0.55f),
                  layer(seeThrough, 0.66f)};
    }
    const Picture plain = drawBy(layers, Plain), software = drawBy(layers, Software), gpu = drawBy(layers, Gpu);
    QVERIFY(!plain.empty());
    QCOMPARE(largestDifference(plain, software), 0);
    // The GPU blends in 8 bits: the layer's alpha becomes a byte before it
    // weighs the colours, which moves a result by up to a level at each layer
    // laid; a stack of them may land two levels off now and then.
    int farther = 0;
    for (size_t i = 0; i < plain.size(); ++i)
        farther += std::abs(int(plain[i]) - int(gpu[i])) > 1;
    const int gpuOff = largestDifference(plain, gpu);
    QVERIFY2(gpuOff <= 2 && farther < int(plain.size()) / 20,
             qPrintable(QStringLiteral("the GPU is up to %1 levels off, %2 values more than 1").arg(gpuOff).arg(farther)));
}

QTEST_MAIN(TestCrossfadeMix)
#include "tst_CrossfadeMix.moc"
