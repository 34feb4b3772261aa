// A crossfade drawn by the compositors, GPU and software alike: at every
// frame of the fade the picture is the linear mix of the two clips' own
// pictures over what lies below, whatever the incoming picture is (placed
// elsewhere, masked, run through a shader, blurred in its bars, zoomed across
// the canvas edge, see-through), and it never steps by more than the fade.

#include "playback/PreviewLayers.h"
#include "model/TimelineModel.h"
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

private:
    Picture draw(const std::vector<RenderLayer> &layers, bool software);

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

QTEST_MAIN(TestCrossfadeMix)
#include "tst_CrossfadeMix.moc"
