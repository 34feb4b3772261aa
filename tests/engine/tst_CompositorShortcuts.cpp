#include "engine/composition/FrameCompositor.h"
#include "tests/support/CompositorRig.h"
#include "tests/support/TestFrames.h"

#include <QDir>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <cmath>

// The compositor's shortcuts (no conversion pass for a YUV layer without
// passes, per-layer composite programs, drawing without blending) against
// the full way of drawing the same layers.
class TestCompositorShortcuts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void shortcutsDrawWhatTheFullPathDraws_data();
    void shortcutsDrawWhatTheFullPathDraws();
    void aKeyAloneDrawsWhatItsPassDraws_data();
    void aKeyAloneDrawsWhatItsPassDraws();
    void nothingIsLostBeyondTheMasksBounds_data();
    void nothingIsLostBeyondTheMasksBounds();
    void everyMaskOfALayerCounts_data();
    void everyMaskOfALayerCounts();
    void aClearPixelAnywhereShowsWhatLiesUnder();
    void chromaIsReadNearestAtHalfSizeOrLess_data();
    void chromaIsReadNearestAtHalfSizeOrLess();

private:
    CompositorRig rig;
    QTemporaryFile copyShader{QDir::tempPath() + QStringLiteral("/XXXXXX.frag")}; // an identity pass
};

void TestCompositorShortcuts::initTestCase()
{
    QVERIFY2(rig.start(), "no OpenGL context: run under Xvfb with Mesa");
    QVERIFY(copyShader.open());
    copyShader.write("void main() { gl_FragColor = texture2D(texRGB, vTexCoord); }\n");
    copyShader.flush();
}

void TestCompositorShortcuts::cleanupTestCase()
{
    rig.stop();
}

namespace {

// The largest difference of any channel between two pictures of one size.
int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            largest = std::max({largest, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                                std::abs(p.blue() - q.blue())});
        }
    return largest;
}

// A 4:2:0 frame whose three planes vary everywhere, with colours beyond the
// RGB cube that the conversion must clip; or RGBA as busy, whose alpha is
// full but at the top-left pixel.
VideoFramePtr busyFrame(bool yuv, int w, int h, int cornerAlpha = 255)
{
    if (!yuv)
        return TestFrames::rgba(w, h, [cornerAlpha](int x, int y) {
            return QColor((x * 37 + y * 11) % 256, (x * 23) % 256, (y * 29) % 256, x + y == 0 ? cornerAlpha : 255);
        });
    auto f = std::make_shared<VideoFrame>();
    f->isYuv = true;
    f->valid = true;
    f->width = w;
    f->height = h;
    f->yStride = w + 3; // wider than the picture
    f->uStride = f->vStride = w / 2 + 5;
    f->yPlane.resize(qsizetype(f->yStride) * h);
    f->uPlane.resize(qsizetype(f->uStride) * (h / 2));
    f->vPlane.resize(qsizetype(f->vStride) * (h / 2));
    f->yuvRange = YuvRange::Limited;
    f->yuvMatrix = YuvMatrix::Bt709;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f->yPlane[qsizetype(y) * f->yStride + x] = char((x * 37 + y * 11) % 256);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            f->uPlane[qsizetype(y) * f->uStride + x] = char((x * 23 + y * 5) % 256);
            f->vPlane[qsizetype(y) * f->vStride + x] = char((x * 7 + y * 29 + 64) % 256);
        }
    return f;
}

// One of the test layouts: "plain", "half opacity", "moved, scaled,
// turned", "masked" (a feathered ellipse with a turned hole) or "rounded
// corners".
void lay(RenderLayer &layer, const QString &layout)
{
    if (layout == QLatin1String("half opacity")) {
        layer.opacity = 0.5f;
    } else if (layout == QLatin1String("moved, scaled, turned")) {
        layer.posX = 3.5f;
        layer.posY = -2.0f;
        layer.scaleX = 0.8f;
        layer.scaleY = 0.7f;
        layer.rotation = 12.0f;
    } else if (layout == QLatin1String("masked")) {
        LayerMask hole = layerMask(0, QPointF(30, 20), QSizeF(8, 8), 6, true);
        hole.rotation = 0.3f;
        layer.masks = {layerMask(1, QPointF(30, 20), QSizeF(40, 30), 6), hole};
    } else if (layout == QLatin1String("rounded corners")) {
        layer.borderRadius = 9.0f;
    }
}

} // namespace

void TestCompositorShortcuts::shortcutsDrawWhatTheFullPathDraws_data()
{
    // A layer without passes is drawn straight from its upload (a YUV one
    // converted as it is drawn) with only the corner and mask code it uses,
    // and without blending where its alpha is full. Each is drawn again the
    // full way: behind an identity pass (planes converted into a framebuffer,
    // composited from it), or with one alpha below full so that it blends.
    // A moved RGBA layer has no pass row: uploads are sampled linearly,
    // framebuffers by the nearest pixel.
    QTest::addColumn<bool>("yuv");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("pass"); // the reference: an identity pass, else one alpha below full
    for (const char *layout : {"plain", "half opacity", "moved, scaled, turned", "masked", "rounded corners"}) {
        const QString name = QString::fromLatin1(layout);
        if (name != QLatin1String("moved, scaled, turned"))
            QTest::addRow("rgba, %s, against a pass", layout) << false << name << true;
        QTest::addRow("rgba, %s, against blending", layout) << false << name << false;
        QTest::addRow("yuv, %s, against a pass", layout) << true << name << true;
    }
}

void TestCompositorShortcuts::shortcutsDrawWhatTheFullPathDraws()
{
    QFETCH(bool, yuv);
    QFETCH(QString, layout);
    QFETCH(bool, pass);
    const int w = 80, h = 60; // more pixels than one stretch of the opacity scan
    RenderLayer ground;
    ground.frame = TestFrames::rgba(w, h, [](int x, int y) { return QColor(x * 3, 90, y * 4); });
    RenderLayer layer;
    layer.frame = busyFrame(yuv, w, h);
    lay(layer, layout);
    RenderLayer full = layer;
    if (pass) {
        LayerEffect copy;
        copy.type = LayerEffect::CustomShader;
        copy.shaderPath = copyShader.fileName();
        full.effects = {copy};
    } else {
        full.frame = busyFrame(yuv, w, h, 254);
    }
    const QImage direct = rig.render({ground, layer}, QSize(w, h), QSize(w, h));
    const QImage reference = rig.render({ground, full}, QSize(w, h), QSize(w, h));
    const int difference = largestDifference(direct, reference); // 254 may blend one level off
    QVERIFY2(difference <= (pass ? 0 : 1), qPrintable(QString::number(difference)));
}

void TestCompositorShortcuts::aKeyAloneDrawsWhatItsPassDraws_data()
{
    // A layer whose only effect is a chroma key is keyed as it is drawn; the
    // reference puts an identity pass first, so that the key runs as a pass.
    QTest::addColumn<bool>("yuv");
    QTest::addColumn<QString>("layout");
    for (const char *layout : {"plain", "half opacity", "moved, scaled, turned", "masked", "rounded corners"}) {
        QTest::addRow("rgba, %s", layout) << false << QString::fromLatin1(layout);
        QTest::addRow("yuv, %s", layout) << true << QString::fromLatin1(layout);
    }
}

void TestCompositorShortcuts::aKeyAloneDrawsWhatItsPassDraws()
{
    QFETCH(bool, yuv);
    QFETCH(QString, layout);
    const int w = 80, h = 60;
    RenderLayer ground;
    ground.frame = TestFrames::rgba(w, h, [](int x, int y) { return QColor(x * 3, 90, y * 4); });
    RenderLayer layer;
    layer.frame = busyFrame(yuv, w, h);
    lay(layer, layout);
    const QImage unkeyed = rig.render({ground, layer}, QSize(w, h), QSize(w, h));
    // Keys away some of the busy picture, some of it in part, and pulls the
    // spill out of more.
    LayerEffect key;
    key.type = LayerEffect::ChromaKey;
    key.keyR = 0.5f;
    key.keyG = 0.6f;
    key.keyB = 0.2f;
    key.similarity = 0.12f;
    key.smoothness = 0.1f;
    key.spill = 0.1f;
    layer.effects = {key};
    RenderLayer passes = layer;
    LayerEffect copy;
    copy.type = LayerEffect::CustomShader;
    copy.shaderPath = copyShader.fileName();
    passes.effects = {copy, key};
    const QImage direct = rig.render({ground, layer}, QSize(w, h), QSize(w, h));
    const QImage reference = rig.render({ground, passes}, QSize(w, h), QSize(w, h));
    QVERIFY2(largestDifference(direct, unkeyed) > 40, "the key took nothing away");
    // The stored 8-bit alpha read back as a float may differ in its last
    // bit from the one worked out in place: with an opacity below full that
    // can round one level apart.
    const int difference = largestDifference(direct, reference);
    QVERIFY2(difference <= (layer.opacity < 1.0f ? 1 : 0), qPrintable(QString::number(difference)));
}

void TestCompositorShortcuts::nothingIsLostBeyondTheMasksBounds_data()
{
    // A masked layer is drawn only within its masks' bounds grown by their
    // feather. The reference adds an inverted mask far away, which takes
    // nothing but makes every pixel of the target count again.
    QTest::addColumn<int>("type");
    QTest::addColumn<float>("turn"); // radians
    QTest::addColumn<bool>("twoMasks");
    QTest::addColumn<QRectF>("canvasRect"); // null: the whole target
    const QRectF zoomed(-30, 12, 190, 140); // a zoomed, panned preview reaching beyond the target
    QTest::newRow("rectangle") << 0 << 0.0f << false << QRectF();
    QTest::newRow("turned rectangle") << 0 << 0.6f << false << QRectF();
    QTest::newRow("turned ellipse") << 1 << -1.1f << false << QRectF();
    QTest::newRow("two masks") << 1 << 0.3f << true << QRectF();
    QTest::newRow("turned rectangle, zoomed") << 0 << 0.6f << false << zoomed;
    QTest::newRow("two masks, zoomed") << 1 << 0.3f << true << zoomed;
}

void TestCompositorShortcuts::nothingIsLostBeyondTheMasksBounds()
{
    QFETCH(int, type);
    QFETCH(float, turn);
    QFETCH(bool, twoMasks);
    QFETCH(QRectF, canvasRect);
    const int w = 80, h = 60;
    const QSize target(120, 90);
    RenderLayer ground;
    ground.frame = TestFrames::rgba(w, h, [](int x, int y) { return QColor(x * 3, 90, y * 4); });
    RenderLayer layer;
    layer.frame = busyFrame(false, w, h);
    lay(layer, QStringLiteral("moved, scaled, turned"));
    LayerMask mask = layerMask(type, QPointF(34, 27), QSizeF(30, 14), 9);
    mask.rotation = turn;
    layer.masks = {mask};
    if (twoMasks)
        layer.masks.push_back(layerMask(0, QPointF(66, 8), QSizeF(10, 6), 4));
    RenderLayer everywhere = layer;
    everywhere.masks.push_back(layerMask(0, QPointF(-1000, -1000), QSizeF(1, 1), 0.001f, true));
    const QImage direct = rig.render({ground, layer}, QSize(w, h), target, canvasRect);
    const QImage reference = rig.render({ground, everywhere}, QSize(w, h), target, canvasRect);
    const QImage unmasked = rig.render({ground}, QSize(w, h), target, canvasRect);
    QVERIFY2(largestDifference(reference, unmasked) > 40, "the masked layer shows nowhere");
    const int difference = largestDifference(direct, reference);
    QVERIFY2(difference == 0, qPrintable(QString::number(difference)));
}

void TestCompositorShortcuts::everyMaskOfALayerCounts_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("holeAt");
    QTest::addColumn<int>("holeType");
    for (int count = 1; count <= 8; ++count)
        for (int type : {0, 1}) {
            const char *shape = type == 0 ? "rectangle" : "ellipse";
            QTest::addRow("%d masks, %s hole first", count, shape) << count << 0 << type;
            QTest::addRow("%d masks, %s hole last", count, shape) << count << count - 1 << type;
        }
}

void TestCompositorShortcuts::everyMaskOfALayerCounts()
{
    // Masks of both shapes that keep the whole picture and one inverted
    // hole, in any place of the list: the hole shows in its own shape, and
    // nothing else changes.
    QFETCH(int, count);
    QFETCH(int, holeAt);
    QFETCH(int, holeType);
    RenderLayer layer;
    layer.frame = TestFrames::rgba(40, 40, [](int x, int y) { return QColor(x * 6, y * 6, 150); });
    const QImage plain = rig.render({layer}, QSize(40, 40), QSize(40, 40));
    for (int i = 0; i < count; ++i)
        layer.masks.push_back(layerMask(i % 2, QPointF(20, 20), QSizeF(200, 200), 0.001f));
    QCOMPARE(rig.render({layer}, QSize(40, 40), QSize(40, 40)), plain);

    layer.masks[size_t(holeAt)] = layerMask(holeType, QPointF(20, 20), QSizeF(10, 10), 0.001f, true);
    const QImage holed = rig.render({layer}, QSize(40, 40), QSize(40, 40));
    QVERIFY2(near(holed.pixelColor(20, 20), Qt::black), qPrintable(describe(holed.pixelColor(20, 20))));
    // Inside the square's corner, outside the circle.
    const QColor corner = holed.pixelColor(15, 15);
    QVERIFY2(holeType == 0 ? near(corner, Qt::black) : corner == plain.pixelColor(15, 15), qPrintable(describe(corner)));
    QCOMPARE(holed.pixelColor(5, 5), plain.pixelColor(5, 5));
    QCOMPARE(holed.pixelColor(34, 30), plain.pixelColor(34, 30));
}

void TestCompositorShortcuts::aClearPixelAnywhereShowsWhatLiesUnder()
{
    // Pictures of one slot, one after the other: the opaque one hides the
    // ground, the next one's single clear pixel (last of the picture) shows
    // it, as does the whole of a clear picture after them.
    const int w = 90, h = 70;
    RenderLayer ground;
    ground.frame = TestFrames::rgba(w, h, [](int, int) { return QColor(Qt::green); });
    RenderLayer layer;
    for (int round = 0; round < 3; ++round) {
        layer.frame = TestFrames::rgba(w, h, [round](int x, int y) {
            const bool clear = round == 2 || (round == 1 && x == w - 1 && y == h - 1);
            return QColor(200, 40, 60, clear ? 0 : 255);
        });
        layer.frame->cacheKey = std::uint64_t(round + 1);
        const QImage image = rig.render({ground, layer}, QSize(w, h), QSize(w, h));
        const QColor corner = image.pixelColor(w - 1, h - 1), middle = image.pixelColor(w / 2, h / 2);
        QVERIFY2(near(corner, round == 0 ? QColor(200, 40, 60) : QColor(Qt::green)), qPrintable(describe(corner)));
        QVERIFY2(near(middle, round == 2 ? QColor(Qt::green) : QColor(200, 40, 60)), qPrintable(describe(middle)));
    }
}

namespace {

// A grey 4:2:0 picture whose blue difference takes `u` in even chroma
// columns and `otherU` in odd ones.
VideoFramePtr chromaStripes(int w, int h, int u, int otherU)
{
    auto f = std::make_shared<VideoFrame>();
    f->isYuv = true;
    f->valid = true;
    f->width = w;
    f->height = h;
    f->yStride = w;
    f->uStride = f->vStride = w / 2;
    f->yPlane = QByteArray(qsizetype(w) * h, char(128));
    f->vPlane = QByteArray(qsizetype(w / 2) * (h / 2), char(128));
    f->uPlane.resize(qsizetype(w / 2) * (h / 2));
    for (qsizetype i = 0; i < f->uPlane.size(); ++i)
        f->uPlane[i] = char(i % 2 ? otherU : u);
    f->yuvMatrix = YuvMatrix::Bt709;
    return f;
}

int channelDistance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

} // namespace

void TestCompositorShortcuts::chromaIsReadNearestAtHalfSizeOrLess_data()
{
    // Drawn at half its size or less, a 4:2:0 layer takes each pixel's
    // chroma from the nearest sample: every pixel shows one of the stripes'
    // two colours. Larger, it blends the samples around, as before.
    QTest::addColumn<QSize>("target"); // of a 160x120 canvas the picture fills
    QTest::addColumn<float>("scaleX");
    QTest::addColumn<float>("scaleY");
    QTest::addColumn<float>("rotation");
    QTest::addColumn<bool>("nearest");
    QTest::newRow("half size") << QSize(80, 60) << 1.0f << 1.0f << 0.0f << true;
    QTest::newRow("half size, turned") << QSize(80, 60) << 1.0f << 1.0f << 20.0f << true;
    QTest::newRow("a third, scaled on the canvas") << QSize(160, 120) << 0.33f << 0.33f << 0.0f << true;
    QTest::newRow("full size") << QSize(160, 120) << 1.0f << 1.0f << 0.0f << false;
    QTest::newRow("three quarters") << QSize(120, 90) << 1.0f << 1.0f << 0.0f << false;
    QTest::newRow("half as wide, as tall") << QSize(160, 120) << 0.5f << 1.0f << 0.0f << false;
}

void TestCompositorShortcuts::chromaIsReadNearestAtHalfSizeOrLess()
{
    QFETCH(QSize, target);
    QFETCH(float, scaleX);
    QFETCH(float, scaleY);
    QFETCH(float, rotation);
    QFETCH(bool, nearest);
    const int w = 160, h = 120;
    auto draw = [&](const VideoFramePtr &frame) {
        RenderLayer layer;
        layer.frame = frame;
        layer.scaleX = scaleX;
        layer.scaleY = scaleY;
        layer.rotation = rotation;
        return rig.render({layer}, QSize(w, h), target);
    };
    const QImage stripes = draw(chromaStripes(w, h, 64, 192));
    const QImage even = draw(chromaStripes(w, h, 64, 64));
    const QImage odd = draw(chromaStripes(w, h, 192, 192));
    const QColor background = rig.render({}, QSize(w, h), target).pixelColor(0, 0);
    int covered = 0, between = 0;
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            const QColor a = even.pixelColor(x, y), b = odd.pixelColor(x, y), c = stripes.pixelColor(x, y);
            if (channelDistance(a, background) == 0)
                continue; // off the picture
            ++covered;
            between += std::min(channelDistance(c, a), channelDistance(c, b)) > 1 ? 1 : 0;
        }
    QVERIFY(covered > 100);
    if (nearest)
        QVERIFY2(between == 0, qPrintable(QStringLiteral("%1 of %2 pixels blend the stripes").arg(between).arg(covered)));
    else
        QVERIFY2(between > covered / 2, qPrintable(QStringLiteral("%1 of %2 pixels blend the stripes").arg(between).arg(covered)));
}

QTEST_MAIN(TestCompositorShortcuts)
#include "tst_CompositorShortcuts.moc"
