// Masks drawn on the processors: a mask that cuts nothing changes no pixel.
// An inverted mask far off the canvas leaves the cover of every pixel as it
// was, whatever the other masks are (turned, feathered or hard, ellipses or
// rectangles, overlapping, on a turned layer with rounded corners); and the
// masks here really cut, keep and feather.

#include "workers/SoftwareCompositor.h"
#include "tests/support/CompositorRig.h"
#include "tests/support/TestFrames.h"

#include <QTest>

#include <cstdint>
#include <vector>

class TestSoftwareMasks : public QObject
{
    Q_OBJECT

private slots:
    void aMaskThatCutsNothingChangesNoPixel_data();
    void aMaskThatCutsNothingChangesNoPixel();
};

namespace {

constexpr int W = 320, H = 180;

// A mask of the compositor tests, turned by `radians`.
LayerMask mask(int type, float x, float y, float w, float h, float feather, float radians)
{
    LayerMask m = layerMask(type, QPointF(x, y), QSizeF(w, h), feather);
    m.rotation = radians;
    return m;
}

std::vector<std::uint8_t> composed(const ExportLayer &layer)
{
    std::vector<std::uint8_t> out(size_t(W) * H * 4);
    SoftwareCompositor compositor(2);
    compositor.composite({layer}, out.data(), W, H, true);
    return out;
}

} // namespace

void TestSoftwareMasks::aMaskThatCutsNothingChangesNoPixel_data()
{
    QTest::addColumn<std::vector<LayerMask>>("masks");
    QTest::addColumn<bool>("turnedAndRounded"); // the layer, drawn pixel by pixel
    QTest::newRow("feathered ellipse, turned") << std::vector<LayerMask>{mask(1, 150, 95, 200, 110, 14, 0.4f)} << false;
    QTest::newRow("feathered rectangle, turned")
        << std::vector<LayerMask>{mask(0, 170, 80, 150, 90, 9, -0.7f)} << false;
    QTest::newRow("hard ellipse") << std::vector<LayerMask>{mask(1, 160, 90, 181, 97, 0.001f, 0.0f)} << false;
    QTest::newRow("overlapping ellipse and rectangle")
        << std::vector<LayerMask>{mask(1, 120, 90, 160, 120, 20, 0.2f), mask(0, 200, 100, 120, 40, 5, 1.1f)} << false;
    QTest::newRow("a mask thinner than a pixel")
        << std::vector<LayerMask>{mask(1, 160, 90, 0.5f, 80, 3, 0.0f), mask(0, 60, 40, 80, 0.2f, 0.001f, 0.3f)}
        << false;
    QTest::newRow("feathered ellipse on a turned, rounded layer")
        << std::vector<LayerMask>{mask(1, 150, 95, 200, 110, 14, 0.4f)} << true;
}

void TestSoftwareMasks::aMaskThatCutsNothingChangesNoPixel()
{
    QFETCH(std::vector<LayerMask>, masks);
    QFETCH(bool, turnedAndRounded);
    ExportLayer layer;
    layer.frame = TestFrames::rgba(W, H, [](int, int) { return QColor(255, 255, 255); });
    layer.scaleX = layer.scaleY = 0.9f;
    layer.rotation = 7.0f;
    if (turnedAndRounded) {
        layer.rotation = 31.0f;
        layer.borderRadius = 25.0f;
    }
    layer.masks = masks;
    const std::vector<std::uint8_t> masked = composed(layer);

    // White over black: the masks keep some pixels whole, cut some away and
    // feather some, unless they have no feather.
    int whole = 0, cut = 0, between = 0;
    for (size_t i = 0; i < masked.size(); i += 4)
        (masked[i] == 255 ? whole : masked[i] == 0 ? cut : between) += 1;
    QVERIFY(whole > 0 && cut > 0 && between > 0);

    layer.masks.push_back(layerMask(1, QPointF(-5000, -5000), QSizeF(10, 10), 1.0f, true));
    const std::vector<std::uint8_t> alsoMasked = composed(layer);
    int differ = 0;
    for (size_t i = 0; i < masked.size(); ++i)
        differ += masked[i] != alsoMasked[i];
    QVERIFY2(differ == 0, qPrintable(QStringLiteral("%1 bytes differ").arg(differ)));
}

QTEST_GUILESS_MAIN(TestSoftwareMasks)
#include "tst_SoftwareMasks.moc"
