// The preview's layer list from the model: order, opacity ramps, placement,
// masks, effects and the audio levels of audio-reactive shaders.

#include "playback/PreviewLayers.h"
#include "playback/PictureLoader.h"
#include "model/TimelineModel.h"
#include "tests/support/ModelBuilders.h"
#include "tests/support/StalledMedium.h"
#include "tests/support/TestFrames.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <QCoreApplication>
#include <QColor>
#include <cmath>
#include <future>
#include <functional>
#include <map>
#include <numbers>

namespace {

// A 2x2 frame whose pts names its clip.
VideoFramePtr frameFor(int clipId)
{
    // The pixels are plain white since no test that uses this helper looks at them. Tests read the
    // clip id back from a layer's frame through pts.
    VideoFramePtr f = TestFrames::rgba(2, 2, [](int, int) { return QColor(Qt::white); });
    f->pts = clipId;
    return f;
}

// The frame source answers for any id, so a clip without a layer here was left out by the build
// itself and not for want of a picture.
std::vector<RenderLayer> layersAt(const TimelineModel &model, double playhead)
{
    return PreviewLayers::build(model, playhead, frameFor, {});
}

// Clip ids of the layers, bottom first, with what each brings to the
// picture: its opacity by its share of a mix.
std::map<int, float> opacities(const std::vector<RenderLayer> &layers)
{
    // The map is keyed by clip id, so a second layer of the same clip would overwrite the first.
    // Tests that care about the number of layers check the vector's size themselves.
    std::map<int, float> out;
    for (const RenderLayer &l : layers)
        out[int(l.frame->pts)] = l.opacity * l.mixWeight;
    return out;
}

// Flat levels (by clip id) laid over black as the compositors lay layers:
// one at a time by its opacity, the layers of a mix summed by their weights
// and laid over as one.
double levelOf(const std::vector<RenderLayer> &layers, const std::function<double(int)> &levelOfClip)
{
    // Starts from black. For a mix at r = 0.25 of levels 0.8 and 0.3 the sum is 0.75 x 0.8 + 0.25
    // x 0.3 = 0.675 with alpha 1. Laid one after the other, the same two layers would give 0.075 +
    // 0.75 x 0.6 = 0.525, which is why the group has to be summed first.
    double level = 0.0;
    for (size_t i = 0; i < layers.size();) {
        double sum = 0.0, alpha = 0.0;
        const int group = layers[i].mixGroup;
        // The body runs once before the group is looked at, so a layer of group 0 is consumed
        // alone and i still advances. The layers of a mix must be neighbours in the list, as the
        // loop ends at the first one of another group.
        do {
            const double a = layers[i].opacity * layers[i].mixWeight;
            sum += a * levelOfClip(int(layers[i].frame->pts));
            alpha += a;
            ++i;
        } while (group != 0 && i < layers.size() && layers[i].mixGroup == group);
        // What the group does not cover, 1 - alpha, lets the level below through. A mix of two
        // clips at opacity 0.5 has alpha 0.5 in all, whatever r is.
        level = sum + (1.0 - alpha) * level;
    }
    return level;
}

// Clip 1 [0, 4) and clip 2 [4, 8) touching on track 0 with a 1 s transition.
TimelineModel transitionPair(int type)
{
    // The type is set on both sides of the cut, the end of clip 1 and the start of clip 2. The
    // transition's length is left at its default; the rows that use this pair count on a window
    // from 3.5 to 4.5, centred on the cut.
    TimelineModel model;
    Clip a = ModelBuilders::clip(1, 0.0, 4.0);
    Clip b = ModelBuilders::clip(2, 4.0, 4.0);
    a.outTransition.type = type;
    b.inTransition.type = type;
    model.addClips({a, b});
    return model;
}

} // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which supply the rows
// for the slot of the same name. Every test builds its own model, so their order does not matter.
// A column's type must be the very type that QFETCH names, or the fetch fails.
class PreviewLayersTest : public QObject
{
    Q_OBJECT

private slots:
    void stackingOrder()
    {
        TimelineModel model;
        model.appendDefaultTrack(); // second video track
        // The arguments are id, start, length and track, and a last 1 puts the clip on an audio
        // track. The clips are added in an order that is not the expected stacking, so a list that
        // merely kept the order of adding would fail. At 2.0 all four are playing.
        model.addClips({ModelBuilders::clip(1, 0.0, 5.0, 1), ModelBuilders::clip(2, 1.0, 5.0, 0),
                        ModelBuilders::clip(3, 0.5, 5.0, 0), ModelBuilders::clip(4, 0.0, 5.0, 0, 1)});
        const std::vector<RenderLayer> layers = layersAt(model, 2.0);
        QCOMPARE(layers.size(), size_t(3)); // the audio clip makes none
        QCOMPARE(layers[0].frame->pts, 3.0); // track 0 by start
        QCOMPARE(layers[1].frame->pts, 2.0);
        QCOMPARE(layers[2].frame->pts, 1.0); // track 1 on top
    }

    // In this window r is the playhead less 3.5, so 3.75 gives 0.25 and 4.25 gives 0.75. The -1
    // asks for no layer at all, which is stricter than a layer of opacity 0.
    void transitions_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("playhead");
        QTest::addColumn<double>("outgoing"); // -1: no layer
        QTest::addColumn<double>("incoming");
        // A mix: the outgoing clip weighs 1 - r, the incoming one r.
        QTest::newRow("crossfade at the cut") << 1 << 4.0 << 0.5 << 0.5;
        QTest::newRow("crossfade a quarter in") << 1 << 3.75 << 0.75 << 0.25;
        // At 3.5 r is 0: the outgoing clip has its full weight, and the incoming one must not
        // leave a layer of weight 0 behind.
        QTest::newRow("crossfade, incoming just before its half") << 1 << 3.5 << 1.0 << -1.0;
        QTest::newRow("crossfade three quarters in") << 1 << 4.25 << 0.25 << 0.75;
        // Each clip has half of the window to itself, and at the cut both ramps are at 0, so the
        // list is empty. At 3.75 the outgoing clip has 0.25 s of its 0.5 s left, hence 0.5 in the
        // next row.
        QTest::newRow("dip to black at the cut") << 2 << 4.0 << -1.0 << -1.0;
        QTest::newRow("dip to black a quarter in") << 2 << 3.75 << 0.5 << -1.0;
        QTest::newRow("dip to black three quarters in") << 2 << 4.25 << -1.0 << 0.5;
        // Both pictures come at full opacity, even past the cut, and the test below also checks
        // that they do not share a mix group.
        QTest::newRow("custom shader: no blend") << 3 << 4.25 << 1.0 << 1.0;
        QTest::newRow("no transition: cut") << 0 << 4.25 << -1.0 << 1.0;
    }
    void transitions()
    {
        QFETCH(int, type);
        QFETCH(double, playhead);
        QFETCH(double, outgoing);
        QFETCH(double, incoming);
        const std::vector<RenderLayer> layers = layersAt(transitionPair(type), playhead);
        const std::map<int, float> got = opacities(layers);
        // Only the two pictures of a crossfade are one mix.
        if (layers.size() == 2)
            QCOMPARE(layers[0].mixGroup != 0 && layers[0].mixGroup == layers[1].mixGroup, type == 1);
        // The product in `got` would be the same if the ramp were put into opacity instead of
        // mixWeight, so the two are told apart here.
        if (type == 1) // each picture keeps its own opacity in the mix
            for (const RenderLayer &layer : layers)
                QCOMPARE(layer.opacity, 1.0f);
        // A failed QVERIFY2 returns from the lambda only, so the incoming clip is still checked
        // when the outgoing one has failed.
        const auto check = [&](int id, double expected) {
            if (expected < 0) {
                QVERIFY2(!got.count(id), qPrintable(QStringLiteral("clip %1 has a layer").arg(id)));
                return;
            }
            QVERIFY2(got.count(id), qPrintable(QStringLiteral("clip %1 has no layer").arg(id)));
            // The expected value is a double while the layer holds floats, so they are compared
            // with a tolerance.
            QVERIFY2(std::abs(got.at(id) - expected) < 1e-5, qPrintable(QString::number(got.at(id))));
        };
        check(1, outgoing);
        check(2, incoming);
    }

    void fades_data()
    {
        QTest::addColumn<double>("overlap");
        QTest::addColumn<double>("fadeIn");
        QTest::addColumn<double>("playhead");
        QTest::addColumn<double>("expected"); // opacity of the later clip
        // The later clip starts at 3.0 and the overlap ends at 4.0, so 3.5 is half way through the
        // ramp.
        QTest::newRow("overlap of 1 s fades the later clip in") << 1.0 << 0.0 << 3.5 << 0.5;
        // By its own 2 s fade the later clip would stand at 0.5 / 2 = 0.25 here; 0.5 shows that
        // the overlap's ramp is used and that the two are not multiplied.
        QTest::newRow("overlap wins over the own fade") << 1.0 << 2.0 << 3.5 << 0.5;
        // The playhead is the middle of the overlap, which runs from 3.9992 to 4.0. A ramp over it
        // would give 0.5, so 1.0 proves that none was made.
        QTest::newRow("overlap below 0.001 s is ignored") << 0.0008 << 0.0 << 3.9996 << 1.0;
        // The later clip starts at 3.9992 and the playhead is 1 s on, half of its own 2 s fade.
        QTest::newRow("tiny overlap: own fade") << 0.0008 << 2.0 << 4.9992 << 0.5;
        QTest::newRow("own fade") << 0.0 << 2.0 << 5.0 << 0.5;
    }
    void fades()
    {
        QFETCH(double, overlap);
        QFETCH(double, fadeIn);
        QFETCH(double, playhead);
        QFETCH(double, expected);
        TimelineModel model;
        Clip a = ModelBuilders::clip(1, 0.0, 4.0);
        Clip b = ModelBuilders::clip(2, 4.0 - overlap, 4.0);
        b.fadeIn = fadeIn;
        model.addClips({a, b});
        const std::map<int, float> got = opacities(layersAt(model, playhead));
        // Checked first because at() throws on a missing id, which would end the test without a
        // useful message.
        QVERIFY(got.count(2));
        QVERIFY2(std::abs(got.at(2) - expected) < 1e-3, qPrintable(QString::number(got.at(2))));
        // The limit is the one below which an overlap is ignored. In the rows under it there is no
        // ramp to mirror, and in the last two clip 1 has already ended at the playhead, so at(1)
        // would throw.
        if (overlap > 0.001) // the earlier clip gives way to the later one
            QVERIFY2(std::abs(got.at(1) - (1.0 - expected)) < 1e-3, qPrintable(QString::number(got.at(1))));
    }

    // Two flat pictures (clip 1 of level 0.8, clip 2 of level 0.3) over black
    // through a crossfade or an overlap, composited as the compositor blends:
    // the result is (1 - r) x the first over black + r x the second over black.
    void mixes_data()
    {
        QTest::addColumn<bool>("overlap");
        QTest::addColumn<double>("opacityA");
        QTest::addColumn<double>("opacityB");
        QTest::addColumn<double>("trackOpacity");
        QTest::addColumn<double>("r");
        QTest::addColumn<bool>("incomingShows");
        // Both ways of mixing go through the same rows and must give the same levels; the kind in
        // the row's name tells which one failed.
        for (const bool overlap : {false, true}) {
            const char *kind = overlap ? "overlap" : "crossfade";
            for (const double r : {0.1, 0.25, 0.5, 0.75, 0.9})
                QTest::addRow("%s, opaque, r %.2f", kind, r) << overlap << 1.0 << 1.0 << 1.0 << r << true;
            QTest::addRow("%s, outgoing at 0.5", kind) << overlap << 0.5 << 1.0 << 1.0 << 0.5 << true;
            QTest::addRow("%s, incoming at 0.4", kind) << overlap << 1.0 << 0.4 << 1.0 << 0.25 << true;
            QTest::addRow("%s, both at 0.5", kind) << overlap << 0.5 << 0.5 << 1.0 << 0.75 << true;
            QTest::addRow("%s, track at 0.6", kind) << overlap << 1.0 << 1.0 << 0.6 << 0.5 << true;
            // The outgoing clip keeps its weight of 1 - r when its partner has no picture: 0.75 x
            // 0.8 = 0.6 over black, and not the full 0.8.
            QTest::addRow("%s, incoming without a picture", kind) << overlap << 1.0 << 1.0 << 1.0 << 0.25 << false;
        }
    }
    void mixes()
    {
        QFETCH(bool, overlap);
        QFETCH(double, opacityA);
        QFETCH(double, opacityB);
        QFETCH(double, trackOpacity);
        QFETCH(double, r);
        QFETCH(bool, incomingShows);
        TimelineModel model;
        // The track's opacity applies to both clips, as they lie on the same track.
        model.videoTracks[0].opacity = trackOpacity;
        Clip a = ModelBuilders::clip(1, 0.0, 4.0);
        Clip b = ModelBuilders::clip(2, overlap ? 3.0 : 4.0, 4.0);
        a.opacity = opacityA;
        b.opacity = opacityB;
        if (!overlap) {
            a.outTransition.type = 1;
            b.inTransition.type = 1;
        }
        model.addClips({a, b});
        // Both mixes last 1 s but start at different times: the overlap where clip 2 begins, at
        // 3.0, and the crossfade half a second before the cut, at 3.5. So r = 0.25 means a
        // playhead of 3.25 or 3.75.
        const double playhead = (overlap ? 3.0 : 3.5) + r;
        // A null frame stands for a clip whose picture is not there; clip 1 has its frame in every
        // row.
        const auto frames = [&](int id) { return id == 2 && !incomingShows ? VideoFramePtr() : frameFor(id); };

        const double level = levelOf(PreviewLayers::build(model, playhead, frames, {}),
                                     [](int id) { return id == 1 ? 0.8 : 0.3; });
        // The expected level is worked out without the layer list. With both clips at 0.5 and r =
        // 0.75, overA is 0.4 and overB is 0.15, so it is 0.25 x 0.4 + 0.75 x 0.15 = 0.2125.
        const double overA = trackOpacity * opacityA * 0.8, overB = trackOpacity * opacityB * 0.3;
        const double expected = (1 - r) * overA + (incomingShows ? r * overB : 0.0);
        QVERIFY2(std::abs(level - expected) < 1e-5,
                 qPrintable(QStringLiteral("%1, expected %2").arg(level).arg(expected)));
    }

    // Whatever the incoming picture is (smaller, moved, turned, masked,
    // rounded, keyed, warped, see-through), the two clips are one mix of
    // weights 1 - r and r, each keeping its own opacity: the pictures
    // themselves are mixed by the compositor.
    void mixWhateverTheIncomingPicture_data()
    {
        QTest::addColumn<bool>("overlap");
        // The string is matched in two places below: in the branches that alter the clips and in
        // the lambda that makes the frames. A new row needs a branch in one of them, or it only
        // repeats the unaltered pair.
        QTest::addColumn<QString>("change"); // what sets the two clips apart
        for (const bool overlap : {false, true}) {
            const char *kind = overlap ? "overlap" : "crossfade";
            QTest::addRow("%s, same place", kind) << overlap << QString();
            QTest::addRow("%s, incoming larger", kind) << overlap << QStringLiteral("larger");
            QTest::addRow("%s, outgoing in a corner", kind) << overlap << QStringLiteral("outgoing corner");
            QTest::addRow("%s, incoming fills the canvas", kind) << overlap << QStringLiteral("wide canvas");
            QTest::addRow("%s, incoming letterboxed", kind) << overlap << QStringLiteral("letterboxed");
            QTest::addRow("%s, picture in picture", kind) << overlap << QStringLiteral("smaller");
            QTest::addRow("%s, incoming moved", kind) << overlap << QStringLiteral("moved");
            QTest::addRow("%s, incoming turned", kind) << overlap << QStringLiteral("turned");
            QTest::addRow("%s, incoming masked", kind) << overlap << QStringLiteral("masked");
            QTest::addRow("%s, incoming rounded", kind) << overlap << QStringLiteral("rounded");
            QTest::addRow("%s, incoming blurred and pixelated", kind) << overlap << QStringLiteral("blurred");
            QTest::addRow("%s, incoming keyed", kind) << overlap << QStringLiteral("keyed");
            QTest::addRow("%s, incoming warped", kind) << overlap << QStringLiteral("warped");
            QTest::addRow("%s, incoming corner-pinned", kind) << overlap << QStringLiteral("pinned");
            QTest::addRow("%s, incoming see-through", kind) << overlap << QStringLiteral("see-through");
            QTest::addRow("%s, incoming wider", kind) << overlap << QStringLiteral("wide");
        }
    }
    void mixWhateverTheIncomingPicture()
    {
        QFETCH(bool, overlap);
        QFETCH(QString, change);
        TimelineModel model;
        Clip a = ModelBuilders::clip(1, 0.0, 4.0);
        Clip b = ModelBuilders::clip(2, overlap ? 3.0 : 4.0, 4.0);
        if (!overlap) {
            a.outTransition.type = 1;
            b.inTransition.type = 1;
        }
        // These branches cover the changes made to the clips. Rows that change the picture itself,
        // such as "wide" or "letterboxed", match none of them and are dealt with in the frame
        // lambda.
        if (change == QLatin1String("larger")) {
            b.scaleX = 1.5;
            b.scaleY = 1.5;
        } else if (change == QLatin1String("outgoing corner")) {
            a.scaleX = 0.4;
            a.scaleY = 0.4;
            a.posX = 250.0;
            a.posY = -250.0;
        } else if (change == QLatin1String("smaller")) {
            b.scaleX = 0.5;
            b.scaleY = 0.5;
        } else if (change == QLatin1String("moved")) {
            b.posX = 300.0;
        } else if (change == QLatin1String("turned")) {
            b.rotation = 10.0;
        } else if (change == QLatin1String("masked")) {
            ClipMask mask;
            mask.sizeX = 400.0;
            mask.sizeY = 400.0;
            b.masks = {mask};
        } else if (change == QLatin1String("rounded")) {
            b.borderRadius = 40.0;
        } else if (change == QLatin1String("blurred")) {
            ClipEffect blur, pixelate;
            blur.type = ClipEffect::Blur;
            blur.params[ClipEffect::BlurRadius] = 6.0;
            pixelate.type = ClipEffect::Pixelate;
            b.effects = {blur, pixelate};
        } else if (change == QLatin1String("keyed") || change == QLatin1String("pinned")
                   || change == QLatin1String("warped")) {
            ClipEffect effect;
            effect.type = change == QLatin1String("keyed")    ? ClipEffect::ChromaKey
                          : change == QLatin1String("pinned") ? ClipEffect::CornerPin
                                                              : ClipEffect::Warp;
            // The corner and the warp amount are set whatever the type is, so the three rows
            // differ in effect.type alone.
            effect.params[ClipEffect::CornerTLx] = 100.0;
            effect.warpAmount = 30.0;
            b.effects = {effect};
        }
        // The braced list holds copies of a and b, so every change has to be made before this
        // line.
        model.addClips({a, b});
        const auto frames = [&](int id) {
            const auto white = [](int, int) { return QColor(Qt::white); };
            VideoFramePtr f;
            // In a 2x2 frame x + y is 2 only at (1, 1), so a single pixel has alpha 128 and the
            // others are opaque.
            if (id == 2 && change == QLatin1String("see-through")) // one pixel half transparent
                f = TestFrames::rgba(2, 2, [](int x, int y) { return QColor(255, 255, 255, x + y == 2 ? 128 : 255); });
            else if (id == 2 && change == QLatin1String("wide")) // 2:1 in the 16:9 canvas
                f = TestFrames::rgba(4, 2, white);
            else if (id == 2 && change == QLatin1String("wide canvas"))
                f = TestFrames::rgba(16, 9, white);
            else if (id == 2 && change == QLatin1String("letterboxed")) // a 10:9 picture between clear bars
                f = TestFrames::rgba(16, 9, [](int x, int) { return QColor(255, 255, 255, x >= 3 && x < 13 ? 255 : 0); });
            else
                return frameFor(id);
            // Frames made in this lambda need the clip id as well; those from frameFor already
            // carry it and have returned above.
            f->pts = id;
            return f;
        };

        // An uneven r, since at 0.5 the two weights would be equal and a swap of them would go
        // unnoticed.
        const double r = 0.25;
        const std::vector<RenderLayer> layers = PreviewLayers::build(model, (overlap ? 3.0 : 3.5) + r, frames, {});
        QCOMPARE(layers.size(), size_t(2));
        // Group 0 means a layer outside any mix, so equal groups alone would not prove that the
        // two are mixed.
        QVERIFY(layers[0].mixGroup != 0);
        QCOMPARE(layers[1].mixGroup, layers[0].mixGroup);
        QCOMPARE(layers[0].opacity, 1.0f);
        QCOMPARE(layers[1].opacity, 1.0f);
        QVERIFY2(std::abs(layers[0].mixWeight - (1.0 - r)) < 1e-5, qPrintable(QString::number(layers[0].mixWeight)));
        QVERIFY2(std::abs(layers[1].mixWeight - r) < 1e-5, qPrintable(QString::number(layers[1].mixWeight)));
    }

    void fadeOut()
    {
        TimelineModel model;
        Clip a = ModelBuilders::clip(1, 0.0, 4.0);
        // The fade takes the clip's last second, 3.0 to 4.0, so at 3.75 a quarter of it is left.
        a.fadeOut = 1.0;
        model.addClips({a});
        QCOMPARE(opacities(layersAt(model, 3.75)).at(1), 0.25f);
    }

    void opacityProducts()
    {
        TimelineModel model;
        model.videoTracks[0].opacity = 0.5;
        Clip a = ModelBuilders::clip(1, 0.0, 4.0);
        a.opacity = 0.5;
        model.addClips({a});
        // Track and clip opacity multiply: 0.5 x 0.5.
        QCOMPARE(opacities(layersAt(model, 1.0)).at(1), 0.25f);
        // The clip's own opacity is above the limit and only the product, 0.00095, is below it, so
        // the limit is tested on the combined value.
        model.clips[0].opacity = 0.0019; // x 0.5 below 0.001: skipped
        QVERIFY(layersAt(model, 1.0).empty());
    }

    void hiddenTrackAndMissingFrames()
    {
        TimelineModel model;
        model.appendDefaultTrack();
        model.videoTracks[1].hidden = true;
        model.addClips({ModelBuilders::clip(1, 0.0, 4.0, 1), ModelBuilders::clip(2, 0.0, 4.0, 0)});
        // Clip 1 lies on the hidden track, so the one layer is that of clip 2.
        QCOMPARE(layersAt(model, 1.0).size(), size_t(1));

        // Clip 2 is the only clip on a visible track, so marking its frame as invalid must empty
        // the list. The next check does the same with null frames.
        const auto invalid = [](int id) {
            VideoFramePtr f = frameFor(id);
            f->valid = id != 2;
            return f;
        };
        QVERIFY(PreviewLayers::build(model, 1.0, invalid, {}).empty());
        QVERIFY(PreviewLayers::build(model, 1.0, [](int) { return VideoFramePtr(); }, {}).empty());
        QVERIFY(layersAt(model, 4.0).empty()); // end is exclusive
    }

    void placement()
    {
        TimelineModel model;
        Clip a = ModelBuilders::clip(1, 1.0, 4.0);
        a.posX.animated = true;
        // Keyframe times count from the clip's start. The clip starts at 1.0, so a playhead of 2.0
        // reads the curve at 1.0, half way from 0 to 100. Read at the timeline's time it would
        // give 100.
        a.posX.keyframes = {{0.0, 0.0}, {2.0, 100.0}};
        a.scaleX = 2.0;
        a.scaleY = 0.5;
        // The automatic scale multiplies both axes: 2.0 x 1.5 = 3.0 and 0.5 x 1.5 = 0.75.
        a.autoScale = 1.5;
        a.rotation = 30.0;
        a.borderRadius = 12.0;
        // The tracker gets values that differ from the neutral ones while it is still off, so the
        // first round of checks can tell whether any of them leaks into the layer.
        a.tracker.offsetX = 7.0;
        a.tracker.scale = 3.0;
        a.tracker.action = 1;
        model.addClips({a});

        RenderLayer l = layersAt(model, 2.0).at(0); // clip-local 1.0
        QCOMPARE(l.posX, 50.0f);
        QCOMPARE(l.scaleX, 3.0f);
        QCOMPARE(l.scaleY, 0.75f);
        QCOMPARE(l.rotation, 30.0f);
        QCOMPARE(l.borderRadius, 12.0f);
        QCOMPARE(l.trackerX, 0.0f); // tracking off: none of the tracker
        QCOMPARE(l.trackerScale, 1.0f);
        QCOMPARE(l.trackerMode, 0);

        // Nothing but the switch changes, so the second round shows that `enabled` alone brings in
        // the offset, the scale and the action.
        model.clips[0].tracker.enabled = true;
        l = layersAt(model, 2.0).at(0);
        QCOMPARE(l.trackerX, 7.0f);
        QCOMPARE(l.trackerScale, 3.0f);
        QCOMPARE(l.trackerMode, 1);
    }

    // The factor is autoScale times the tracker's scale, the latter only while tracking is on: 1.5
    // x 2.0 = 3.0 in the last row.
    void masks_data()
    {
        QTest::addColumn<double>("autoScale");
        QTest::addColumn<bool>("tracking");
        QTest::addColumn<double>("trackerScale");
        QTest::addColumn<double>("factor"); // the scale the mask follows
        QTest::newRow("autoScale 1.5") << 1.5 << false << 1.0 << 1.5;
        QTest::newRow("disabled tracker's scale is ignored") << 1.0 << false << 2.0 << 1.0;
        QTest::newRow("enabled tracker's scale applies") << 1.0 << true << 2.0 << 2.0;
        QTest::newRow("both") << 1.5 << true << 2.0 << 3.0;
    }
    void masks()
    {
        QFETCH(double, autoScale);
        QFETCH(bool, tracking);
        QFETCH(double, trackerScale);
        QFETCH(double, factor);
        TimelineModel model;
        // A canvas of 1000 x 600 puts the centre at (500, 300). Mask centres are given relative to
        // the clip, and the layer's are canvas positions.
        model.settings.width = 1000;
        model.settings.height = 600;
        Clip a = ModelBuilders::clip(1, 0.0, 4.0);
        a.autoScale = autoScale;
        a.posX = 10.0;
        a.tracker.enabled = tracking;
        a.tracker.scale = trackerScale;
        ClipMask mask;
        mask.centerX = 40.0;
        mask.centerY = -20.0;
        mask.sizeX = 100.0;
        mask.sizeY = 50.0;
        mask.feather = 4.0;
        mask.rotation = 10.0;
        a.masks = {mask};
        model.addClips({a});

        const LayerMask m = layersAt(model, 1.0).at(0).masks.at(0);
        QCOMPARE(m.type, 0);
        // The clip's position is added unscaled and only the mask's own offset follows the factor.
        // For factor 3 the centre is at 500 + 10 + 120 = 630 across and 300 - 60 = 240 down.
        QVERIFY(std::abs(m.centerX - (500 + 10 + 40 * factor)) < 1e-3);
        QVERIFY(std::abs(m.centerY - (300 - 20 * factor)) < 1e-3);
        QVERIFY(std::abs(m.sizeX - 100 * factor) < 1e-3);
        QVERIFY(std::abs(m.sizeY - 50 * factor) < 1e-3);
        QVERIFY(std::abs(m.feather - 4 * factor) < 1e-3);
        // The layer holds the angle in radians and with the opposite sign: 10 degrees become about
        // -0.1745.
        QVERIFY(std::abs(m.rotation - float(-10 * std::numbers::pi / 180)) < 1e-6);
    }

    void maskTurnsWithClipAndTracker()
    {
        TimelineModel model;
        model.settings.width = 1000;
        model.settings.height = 600;
        Clip a = ModelBuilders::clip(1, 0.0, 4.0);
        a.rotation = 60.0;
        a.tracker.enabled = true;
        a.tracker.rotation = 30.0;
        // The tracker's offset is added as it stands. Turned along with the clip, it would also
        // move the centre sideways, and the check of centerX against 500 would fail.
        a.tracker.offsetY = 5.0;
        ClipMask mask;
        mask.shape = 1;
        mask.inverted = true;
        mask.centerX = 100.0;
        a.masks = {mask};
        model.addClips({a});

        const LayerMask m = layersAt(model, 1.0).at(0).masks.at(0);
        QCOMPARE(m.type, 1);
        QVERIFY(m.inverted);
        // 90 degrees in all: the centre turns from +x to +y.
        QVERIFY(std::abs(m.centerX - 500) < 1e-3);
        QVERIFY(std::abs(m.centerY - (300 + 5 + 100)) < 1e-3);
        QVERIFY(std::abs(m.rotation - float(-std::numbers::pi / 2)) < 1e-6);
        QCOMPARE(m.feather, 0.001f); // never below
    }

    void effectsWithAudioLevels()
    {
        TimelineModel model;
        const int medium = model.addMedia(QStringLiteral("/music.wav"), 10.0);
        MediaItem &m = *model.mediaById(medium);
        m.analysisReady = true;
        // 600 values over a 10 s medium make 60 a second.
        m.energyLow = QVector<float>(600, 0.0f);
        m.energyMid = m.energyLow;
        m.energyHigh = m.energyLow;
        // This is the only entry that is not 0, so a lookup that is off by even one index reads 0.
        // The audio clip starts at 1.0 with in-point 0.5, so the playhead 3.0 falls on source time
        // 0.5 + 2.0 = 2.5 s, which is index 2.5 x 60 = 150.
        m.energyLow[150] = 0.7f; // source time 2.5 s
        m.spectrum = QVector<QVector<float>>(600, QVector<float>(64, 0.0f));
        // Just one of the 64 bins is set, so the check at the end also covers the order of the
        // bins.
        m.spectrum[150][3] = 0.4f;

        Clip video = ModelBuilders::clip(1, 0.0, 4.0);
        ClipEffect blur;
        blur.type = ClipEffect::Blur;
        blur.params[ClipEffect::BlurRadius] = 6.0;
        ClipEffect shader;
        shader.type = ClipEffect::CustomShader;
        shader.shaderPath = QStringLiteral("/shaders/wave.frag");
        video.effects = {blur, shader};
        // The sound comes from a clip other than the one that carries the shader; the levels
        // belong to the playhead and not to the video clip.
        Clip audio = ModelBuilders::clip(2, 1.0, 4.0, 0, 1);
        audio.mediaId = medium;
        audio.sourceIn = 0.5;
        model.audioTracks[0].muted = true; // counts all the same
        model.addClips({video, audio});

        const RenderLayer l = layersAt(model, 3.0).at(0);
        QCOMPARE(l.effects.size(), size_t(2));
        // The effects must reach the layer in the order they have on the clip.
        QCOMPARE(l.effects[0].type, int(LayerEffect::Blur));
        QCOMPARE(l.effects[0].blurRadius, 6.0f);
        QCOMPARE(l.effects[1].type, int(LayerEffect::CustomShader));
        QCOMPARE(l.effects[1].time, 3.0f);
        QCOMPARE(l.effects[1].audioLow, 0.7f);
        QCOMPARE(l.effects[1].spectrum.at(3), 0.4f);
    }

    void audioLevels_data()
    {
        // There are 60 values a second. At playhead 2.0 and speed 1 the source time is 0.5 + 1.0 =
        // 1.5 s, so the index is 90 and the value 0.09. At speed 2 it is 0.5 + 2.0 = 2.5 s, index
        // 150 and 0.15.
        QTest::addColumn<double>("speed");
        QTest::addColumn<int>("bins");
        QTest::addColumn<double>("playhead");
        QTest::addColumn<float>("low");
        QTest::addColumn<float>("spectrum");
        // Values at index i are i / 1000; the clip starts at 1 with in-point 0.5.
        QTest::newRow("index from the source time") << 1.0 << 64 << 2.0 << 0.09f << 0.09f;
        QTest::newRow("speed 2") << 2.0 << 64 << 2.0 << 0.15f << 0.15f;
        QTest::newRow("reversed counts its magnitude") << -2.0 << 64 << 2.0 << 0.15f << 0.15f;
        // A frame of 32 bins instead of 64 is dropped as a whole, while the energy value of the
        // same index still counts.
        QTest::newRow("spectrum frame of the wrong size") << 1.0 << 32 << 2.0 << 0.09f << 0.0f;
        // The clip plays until 5.0, so it is still under the playhead. Its source time of 4.4 s
        // asks for index 264, beyond the 200 values there are, and that must give 0 without
        // reading past the end.
        QTest::newRow("past the analysis") << 1.0 << 64 << 4.9 << 0.0f << 0.0f;
    }
    void audioLevels()
    {
        QFETCH(double, speed);
        QFETCH(int, bins);
        QFETCH(double, playhead);
        QFETCH(float, low);
        QFETCH(float, spectrum);
        TimelineModel model;
        const int medium = model.addMedia(QStringLiteral("/a.wav"), 10.0);
        MediaItem &m = *model.mediaById(medium);
        m.analysisReady = true;
        for (int i = 0; i < 200; ++i) {
            m.energyLow.append(float(i) / 1000);
            m.energyMid.append(0.0f);
            m.energyHigh.append(0.0f);
            // All bins of a frame hold the same value, so any bin can stand for the frame. Bin 10
            // exists in the frames of 32 as well, so the 0 expected there does not come from a
            // missing bin.
            m.spectrum.append(QVector<float>(bins, float(i) / 1000));
        }
        Clip audio = ModelBuilders::clip(1, 1.0, 4.0, 0, 1);
        audio.mediaId = medium;
        audio.sourceIn = 0.5;
        audio.speed = speed;
        model.addClips({audio});
        const RenderLayerMapping::AudioLevels levels = PreviewLayers::audioLevelsAt(model, playhead);
        QCOMPARE(levels.low, low);
        QCOMPARE(levels.spectrum[10], spectrum);
    }

    void pictures()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.png"));
        // The file is written from a format other than the one checked below, so the test also
        // shows that loading converts to RGBA8888.
        QImage picture(4, 2, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(path));
        TimelineModel model;
        const int good = model.addMedia(path, 5.0);
        const int bad = model.addMedia(dir.filePath(QStringLiteral("missing.png")), 5.0);

        // The handler below puts each loaded picture in here; until it has run, cachedPicture
        // finds nothing for that medium.
        std::map<int, std::shared_ptr<QImage>> cache;
        PictureLoader loader;
        std::map<int, std::vector<bool>> reports; // by media id: whether a picture came
        // With `this` as its context the handler runs in the test's own thread, so the maps need
        // no lock. A report from another thread arrives only while events are processed, as the
        // QTRY macros do.
        connect(&loader, &PictureLoader::loaded, this,
                [&](int mediaId, std::shared_ptr<QImage> loaded) {
                    reports[mediaId].push_back(bool(loaded));
                    if (loaded)
                        cache[mediaId] = loaded;
                });

        // A miss asks for the picture and returns at once; asking again while
        // it loads starts no second load.
        QVERIFY(!PreviewLayers::cachedPicture(cache, loader, model, good));
        QVERIFY(!PreviewLayers::cachedPicture(cache, loader, model, good));
        QVERIFY(!PreviewLayers::cachedPicture(cache, loader, model, bad));
        // No medium has the id 99. The request must come back empty and, as checked further on,
        // never lead to a report.
        QVERIFY(!PreviewLayers::cachedPicture(cache, loader, model, 99));
        QTRY_VERIFY_WITH_TIMEOUT(reports.count(good) && reports.count(bad), 30000);
        // The exact list is compared, so a second load started by the repeated request would show
        // up as a second entry.
        QCOMPARE(reports[good], std::vector<bool>{true});
        QCOMPARE(reports[bad], std::vector<bool>{false});
        // count() is used because the subscript operator would insert an empty entry for 99.
        QVERIFY(!reports.count(99));

        const auto first = PreviewLayers::cachedPicture(cache, loader, model, good);
        QVERIFY(first);
        QCOMPARE(first->format(), QImage::Format_RGBA8888);
        QCOMPARE(first->pixel(0, 0), QColor(Qt::red).rgb());
        // A picture that did not load is not asked for again while its file
        // stays as it was; once a picture is put in its place, it loads.
        QVERIFY(!PreviewLayers::cachedPicture(cache, loader, model, bad));
        // Asked straight after the request, so it shows that the request started no load, without
        // waiting for a report that would not come.
        QCOMPARE(loader.loading(), 0);
        QVERIFY(picture.save(model.mediaById(bad)->path));
        // The comma expression asks anew at each poll, since a load starts only when the picture
        // is asked for. The poll ends at the second report, and the comparison after it checks
        // that this one brought a picture.
        QTRY_VERIFY_WITH_TIMEOUT((PreviewLayers::cachedPicture(cache, loader, model, bad), reports[bad].size() == 2),
                                 30000);
        QCOMPARE(reports[bad], (std::vector<bool>{false, true}));
    }

    // A picture on a medium that does not answer holds neither the caller
    // nor the loader's end; a cleared load is never reported.
    void picturesOfAStalledMedium()
    {
        StalledMedium stalled(QStringLiteral("stalled.png"));
        QVERIFY(stalled.isValid());
        TimelineModel model;
        const int id = model.addMedia(stalled.path(), 5.0);
        // The cache and the counter are declared outside the inner block because the loader's
        // handler and the asking thread refer to them; they must outlive the loader.
        std::map<int, std::shared_ptr<QImage>> cache;
        int reports = 0;
        {
            PictureLoader loader;
            connect(&loader, &PictureLoader::loaded, this, [&] { ++reports; });
            // The request runs in a thread of its own so that a call that waits for the medium
            // shows up as a missed limit of 20 s. This thread leaves the cache and the loader
            // alone until the result is in.
            auto asked = std::async(std::launch::async, [&] {
                return PreviewLayers::cachedPicture(cache, loader, model, id);
            });
            QVERIFY(asked.wait_for(std::chrono::seconds(20)) == std::future_status::ready);
            QVERIFY(!asked.get());
            // The load is cleared while the medium still holds it up. Events are processed here,
            // and again once the loader is gone, so that a report queued in either phase would be
            // counted before the final check.
            loader.clear();
            QCoreApplication::processEvents();
        } // the loader ends the read under way
        QCoreApplication::processEvents();
        QCOMPARE(reports, 0);
    }
};

// The main function made here sets up a QCoreApplication without a GUI, which is enough for QImage
// and for the event processing in the loader tests. The moc file has to be included because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(PreviewLayersTest)
#include "tst_PreviewLayers.moc"
