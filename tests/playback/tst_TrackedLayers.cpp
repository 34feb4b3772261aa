// A tracked clip keeps its tracking on the picture through every edit that
// changes how the picture plays or shows: a rate stretch at either edge,
// Reverse, and the horizontal and vertical flips. At the same source frame
// the layer's tracked transform and its tracked mask are those of the clip
// before the edit (mirrored for a flip), and one undo gives back the exact
// clip.

#include "playback/PreviewLayers.h"
#include "model/ClipStateCommands.h"
#include "model/TimelineModel.h"
#include "model/TransformKeyframeSet.h"
#include "model/TrimCommands.h"
#include "tests/support/ModelBuilders.h"
#include "tests/support/TestFrames.h"

#include <QTest>
#include <QUndoStack>

#include <cmath>

namespace {

enum Edit { StretchEnd, StretchStart, Reverse, FlipH, FlipV };

VideoFramePtr anyFrame(int)
{
    return TestFrames::rgba(2, 2, [](int, int) { return QColor(Qt::white); });
}

// A clip at 4-8 s showing source 1-5 s, moved and scaled, whose tracker and
// ellipse mask follow an object that moves, grows and turns unevenly.
Clip trackedClip(int action)
{
    Clip c = ModelBuilders::clip(1, 4.0, 4.0);
    c.sourceIn = 1.0;
    c.posX = 30.0;
    c.posY = -20.0;
    c.scaleX = 1.2;
    c.scaleY = 1.2;
    c.autoScale = 0.9;
    ClipTracker &t = c.tracker;
    t.enabled = true;
    t.action = action;
    for (AnimatableProperty *p : {&t.offsetX, &t.offsetY, &t.scale, &t.rotation})
        p->animated = true;
    t.offsetX.keyframes = {{0.0, -300.0}, {1.0, -120.0}, {2.5, 80.0}, {4.0, 260.0}};
    t.offsetY.keyframes = {{0.0, 100.0}, {2.0, 40.0}, {4.0, -60.0}};
    t.scale.keyframes = {{0.0, 1.0}, {3.0, 1.4}, {4.0, 1.3}};
    t.rotation.keyframes = {{0.0, 0.0}, {1.5, 12.0}, {4.0, 25.0}};
    ClipMask mask;
    mask.shape = 1;
    mask.centerX = 40.0;
    mask.centerY = -25.0;
    mask.sizeX = 220.0;
    mask.sizeY = 160.0;
    mask.feather = 5.0;
    c.masks = {mask};
    return c;
}

// Applies the edit as the editor does, as one step on `stack`; `delta` is a
// rate stretch's change of length.
void apply(int edit, double delta, TimelineModel &model, QUndoStack &stack)
{
    const Clip before = model.clips.front();
    switch (edit) {
    case StretchEnd:
    case StretchStart: {
        Clip after;
        QVERIFY(model.rateStretchClip(0, before, delta, after, edit == StretchStart));
        model.clips.front() = after; // the drag's live state
        stack.push(new RateStretchCommand(&model, {TrimEntry{0, before, after}}));
        break;
    }
    case Reverse:
        stack.push(new LocalRateEditCommand(&model, {before.id}, {before}, {before.reversed()}));
        break;
    case FlipH:
    case FlipV: {
        TransformKeyframeSet flipped = before.transform();
        AnimatableProperty &scale = edit == FlipH ? flipped.scaleX : flipped.scaleY;
        scale.value = -scale.value;
        stack.push(new TransformClipCommand(&model, {before.transform()}, {flipped}));
        break;
    }
    }
}

// The layer of the only clip at the timeline time showing source time s.
RenderLayer layerAtSource(const TimelineModel &model, double s)
{
    const Clip &c = model.clips.front();
    const double speed = std::abs(c.speed) < 0.0001 ? 1.0 : c.speed;
    const std::vector<RenderLayer> layers = PreviewLayers::build(model, c.start + (s - c.sourceIn) / speed, anyFrame, {});
    return layers.size() == 1 ? layers.front() : RenderLayer();
}

// Where the layer shows the tracked point on the canvas.
QPointF trackedPoint(const TimelineModel &model, const RenderLayer &l)
{
    return {model.settings.width / 2.0 + l.posX + l.trackerX * l.scaleX,
            model.settings.height / 2.0 + l.posY + l.trackerY * l.scaleY};
}

bool near(double a, double b)
{
    return std::abs(a - b) < 1e-3 * std::max(1.0, std::abs(a));
}

} // namespace

class TrackedLayersTest : public QObject
{
    Q_OBJECT

private slots:
    void followsTheSourceThroughEdits_data()
    {
        QTest::addColumn<int>("edit");
        QTest::addColumn<double>("delta");  // of a rate stretch
        QTest::addColumn<int>("action");    // the tracker's: 0 none, 1 centre the object
        QTest::addColumn<double>("mirrorX"); // -1 where the edit mirrors the picture
        QTest::addColumn<double>("mirrorY");
        QTest::newRow("speed 2") << int(StretchEnd) << -2.0 << 0 << 1.0 << 1.0;
        QTest::newRow("speed 0.5") << int(StretchEnd) << 4.0 << 0 << 1.0 << 1.0;
        QTest::newRow("speed 0.5 from the start edge") << int(StretchStart) << 4.0 << 0 << 1.0 << 1.0;
        QTest::newRow("speed 2, centring") << int(StretchEnd) << -2.0 << 1 << 1.0 << 1.0;
        QTest::newRow("reverse") << int(Reverse) << 0.0 << 0 << 1.0 << 1.0;
        QTest::newRow("reverse, centring") << int(Reverse) << 0.0 << 1 << 1.0 << 1.0;
        QTest::newRow("flip H") << int(FlipH) << 0.0 << 0 << -1.0 << 1.0;
        QTest::newRow("flip V") << int(FlipV) << 0.0 << 0 << 1.0 << -1.0;
        QTest::newRow("flip H, centring") << int(FlipH) << 0.0 << 1 << -1.0 << 1.0;
    }

    void followsTheSourceThroughEdits()
    {
        QFETCH(int, edit);
        QFETCH(double, delta);
        QFETCH(int, action);
        QFETCH(double, mirrorX);
        QFETCH(double, mirrorY);

        TimelineModel unchanged;
        unchanged.addClips({trackedClip(action)});
        TimelineModel model;
        model.addClips({trackedClip(action)});
        QUndoStack stack;
        apply(edit, delta, model, stack);
        if (QTest::currentTestFailed())
            return;
        const Clip edited = model.clips.front();

        // The clip's centre: a flip mirrors about it (the clip is not turned).
        const QPointF centre(model.settings.width / 2.0 + 30.0, model.settings.height / 2.0 - 20.0);
        const auto mirrored = [&](QPointF p) {
            return centre + QPointF((p.x() - centre.x()) * mirrorX, (p.y() - centre.y()) * mirrorY);
        };
        const double turn = mirrorX * mirrorY; // a mirror on one axis turns the other way
        for (double s : {1.2, 2.0, 3.4, 4.7}) {
            const QString where = QStringLiteral("source %1").arg(s);
            const RenderLayer before = layerAtSource(unchanged, s);
            const RenderLayer after = layerAtSource(model, s);
            QVERIFY2(before.frame && after.frame, qPrintable(where));
            const QPointF expected = mirrored(trackedPoint(unchanged, before));
            const QPointF got = trackedPoint(model, after);
            QVERIFY2(near(got.x(), expected.x()) && near(got.y(), expected.y()),
                     qPrintable(QStringLiteral("%1: tracked point (%2, %3), expected (%4, %5)")
                                    .arg(where)
                                    .arg(got.x())
                                    .arg(got.y())
                                    .arg(expected.x())
                                    .arg(expected.y())));
            QVERIFY2(near(after.trackerScale, before.trackerScale), qPrintable(where));
            QVERIFY2(near(after.trackerRotation, turn * before.trackerRotation),
                     qPrintable(QStringLiteral("%1: tracked rotation %2, expected %3")
                                    .arg(where)
                                    .arg(after.trackerRotation)
                                    .arg(turn * before.trackerRotation)));
            QCOMPARE(after.trackerMode, action);

            QCOMPARE(after.masks.size(), size_t(1));
            const LayerMask &m0 = before.masks.front();
            const LayerMask &m1 = after.masks.front();
            const QPointF maskExpected = mirrored(QPointF(m0.centerX, m0.centerY));
            QVERIFY2(near(m1.centerX, maskExpected.x()) && near(m1.centerY, maskExpected.y()),
                     qPrintable(QStringLiteral("%1: mask at (%2, %3), expected (%4, %5)")
                                    .arg(where)
                                    .arg(m1.centerX)
                                    .arg(m1.centerY)
                                    .arg(maskExpected.x())
                                    .arg(maskExpected.y())));
            QVERIFY2(near(m1.sizeX, m0.sizeX) && near(m1.sizeY, m0.sizeY), qPrintable(where));
            QVERIFY2(near(m1.feather, m0.feather), qPrintable(where));
            QVERIFY2(near(m1.rotation, turn * m0.rotation), qPrintable(where));
        }

        // One undo gives back the exact clip, one redo the edited one.
        stack.undo();
        QVERIFY(model.clips.front() == trackedClip(action));
        stack.redo();
        QVERIFY(model.clips.front() == edited);
    }
};

QTEST_GUILESS_MAIN(TrackedLayersTest)
#include "tst_TrackedLayers.moc"
