// The export's road for a tracked clip: the moving square of tr_square.mp4,
// tracked and masked by an ellipse on it, stays inside that mask in the
// exported picture after a rate stretch, Reverse or a flip. The square is
// found in the composited picture itself, decoded from the file.

#include "workers/ExportLayers.h"
#include "workers/SoftwareCompositor.h"
#include "model/TimelineModel.h"
#include "tests/support/FixtureMedia.h"
#include "tests/support/MovingSquare.h"

#include <QTest>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

enum Edit { None, Stretch, Reverse, FlipH, FlipV };

constexpr int W = 960, H = 540;
constexpr double canvasPerSource = 1.5; // 640x360 fitted into 960x540

// The square's clip at 2-5 s showing source 0.5-3.5 s, its tracker keyed on
// the square's centre every quarter second, an ellipse mask around it.
TimelineModel trackedSquare()
{
    TimelineModel model;
    model.settings.width = W;
    model.settings.height = H;
    const int media = model.addMedia(FixtureMedia::path(QStringLiteral("tr_square.mp4")), 4.0);
    MediaItem *item = model.mediaById(media);
    item->hasVideo = true;
    item->width = 640;
    item->height = 360;
    item->fps = 30.0;

    Clip c;
    c.id = 1;
    c.mediaId = media;
    c.start = 2.0;
    c.duration = 3.0;
    c.sourceIn = 0.5;
    ClipTracker &t = c.tracker;
    t.enabled = true;
    t.offsetX.animated = t.offsetY.animated = true;
    for (double f = 0.0; f <= c.duration + 1e-9; f += 0.25) {
        const QPointF centre = MovingSquare::centre(c.sourceIn + f) * canvasPerSource;
        t.offsetX.keyframes.insert(f, centre.x() - W / 2.0);
        t.offsetY.keyframes.insert(f, centre.y() - H / 2.0);
    }
    ClipMask mask;
    mask.shape = 1;
    mask.sizeX = mask.sizeY = 300.0;
    c.masks = {mask};
    model.addClips({c});
    return model;
}

// The centre of the square's textured pixels in the composited picture, far
// from the flat grey around it; (-1, -1) when there are none.
QPointF squareIn(const std::vector<std::uint8_t> &rgba)
{
    int left = W, right = -1, top = H, bottom = -1;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const int grey = rgba[size_t(y * W + x) * 4];
            if (std::abs(grey - 60) <= 30)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return {-1, -1};
    return {(left + right + 1) / 2.0, (top + bottom + 1) / 2.0};
}

} // namespace

class TrackedExportTest : public QObject
{
    Q_OBJECT

private slots:
    void maskStaysOnTheSquare_data()
    {
        QTest::addColumn<int>("edit");
        QTest::addColumn<double>("delta"); // of a rate stretch
        QTest::addColumn<double>("share"); // of the clip's length, where the frame is taken
        QTest::newRow("unchanged") << int(None) << 0.0 << 0.25;
        QTest::newRow("speed 0.5") << int(Stretch) << 3.0 << 0.25;
        QTest::newRow("speed 0.5, late") << int(Stretch) << 3.0 << 0.8;
        QTest::newRow("speed 2") << int(Stretch) << -1.5 << 0.25;
        QTest::newRow("reverse") << int(Reverse) << 0.0 << 0.2;
        QTest::newRow("flip H") << int(FlipH) << 0.0 << 0.25;
        QTest::newRow("flip V") << int(FlipV) << 0.0 << 0.25;
    }

    void maskStaysOnTheSquare()
    {
        QFETCH(int, edit);
        QFETCH(double, delta);
        QFETCH(double, share);

        TimelineModel model = trackedSquare();
        Clip &clip = model.clips.front();
        switch (edit) {
        case Stretch: {
            Clip stretched;
            QVERIFY(model.rateStretchClip(0, clip, delta, stretched, false));
            clip = stretched;
            break;
        }
        case Reverse:
            clip = clip.reversed();
            break;
        case FlipH:
            clip.scaleX = -1.0;
            break;
        case FlipV:
            clip.scaleY = -1.0;
            break;
        default:
            break;
        }
        model.recalculateDuration();
        const double t = clip.start + share * clip.duration;

        ExportLayers builder(model);
        builder.refresh(t);
        std::vector<ExportLayer> layers = builder.build(t);
        QCOMPARE(layers.size(), size_t(1));
        QCOMPARE(layers.front().masks.size(), size_t(1));
        const QPointF maskCentre(layers.front().masks.front().centerX, layers.front().masks.front().centerY);

        // The picture without its mask shows where the square is.
        layers.front().masks.clear();
        std::vector<std::uint8_t> picture(size_t(W) * H * 4, 0);
        SoftwareCompositor::compositeRows(layers, picture.data(), W, H, 0, H);
        const QPointF square = squareIn(picture);
        QVERIFY2(QLineF(square, maskCentre).length() < 6.0,
                 qPrintable(QStringLiteral("square at (%1, %2), mask at (%3, %4)")
                                .arg(square.x())
                                .arg(square.y())
                                .arg(maskCentre.x())
                                .arg(maskCentre.y())));
    }
};

QTEST_GUILESS_MAIN(TrackedExportTest)
#include "tst_TrackedExport.moc"
