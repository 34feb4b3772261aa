// Projects whose values lie far beyond anything that can be drawn, built
// into the export's layers and composed on the processors as the export
// composes them: every value of every layer comes out of the mapping within
// RenderLayerMapping::Bounds, every pixel of the canvas lies within reach of
// each picture's centre, and the picture is the one the nearest values
// within draw. (Built with -fsanitize=undefined,float-cast-overflow, none of
// this reports anything.)

#include "engine/composition/LayerPlacement.h"
#include "engine/composition/RenderLayerMapping.h"
#include "workers/ExportLayers.h"
#include "workers/PlainLayers.h"
#include "workers/SoftwareCompositor.h"
#include "tests/workers/ExportTestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

using namespace ExportTestSupport;

using Edit = std::function<void(TimelineModel &)>;
// QTest::addColumn and QFETCH carry an Edit through Qt's meta-type system, which this declaration
// allows. It has to stand at global scope, ahead of the first addColumn<Edit>.
Q_DECLARE_METATYPE(Edit)

namespace {

// The one canvas size for the whole test: exportPicture sizes its buffer by it and outOfBounds
// measures a picture's reach in its pixels.
constexpr int W = 320, H = 180;
namespace Bounds = RenderLayerMapping::Bounds;

// Colour bars, a still of the project's shape, covering it 0-4 s on the
// first track: clip 1.
QString bars()
{
    return FixtureMedia::path(QStringLiteral("bars_rgb_1080p.png"));
}

// The project each row of the table starts from. The photo has to be the first clip added, since
// photoClip finds it by its id.
TimelineModel photoProject()
{
    TimelineModel model = smallProject();
    const int photo = addMedia(model, bars(), 4.0, true, false);
    addClip(model, photo, 0, 0, 0.0, 4.0);
    return model;
}

// Dereferences what clipById gives without a check, so it is for models made by photoProject. The
// reference points into the model, so finish with it before adding or sorting clips.
Clip &photoClip(TimelineModel &model)
{
    return *model.clipById(1);
}

// Appends the effect first and hands back the stored one, so that a caller's later changes reach
// the model and not a copy. The reference holds until the clip's effects change again.
ClipEffect &addEffect(TimelineModel &model, int type)
{
    ClipEffect effect;
    effect.type = type;
    photoClip(model).effects.append(effect);
    return photoClip(model).effects.last();
}

// What of a layer lies outside its bounds, one entry each.
QStringList outOfBounds(const ExportLayer &layer)
{
    QStringList out;
    // The limits are narrowed to float because the values are floats: a value held at a limit and
    // then stored as float may round to just past the double, and would be reported although it is
    // in bounds.
    const auto check = [&out](const QString &name, float v, double lowest, double highest) {
        // Written as "not within" rather than "below or above" so that NaN is reported too: every
        // ordered comparison with NaN is false.
        if (!(v >= float(lowest) && v <= float(highest)))
            out << QStringLiteral("%1 %2").arg(name).arg(double(v));
    };
    check(QStringLiteral("opacity"), layer.opacity, 0.0, 1.0);
    check("mix weight", layer.mixWeight, 0.0, 1.0);
    using Named = std::pair<const char *, float>;
    for (const Named &v : {Named{"x", layer.posX}, Named{"y", layer.posY}, Named{"tracked x", layer.trackerX},
                           Named{"tracked y", layer.trackerY}})
        check(QLatin1String(v.first), v.second, -Bounds::position, Bounds::position);
    for (const Named &v : {Named{"scale x", layer.scaleX}, Named{"scale y", layer.scaleY},
                           Named{"tracked scale", layer.trackerScale}})
        check(QLatin1String(v.first), v.second, -Bounds::scale, Bounds::scale);
    check("rotation", layer.rotation, -Bounds::rotation, Bounds::rotation);
    check("tracked rotation", layer.trackerRotation, -Bounds::rotation, Bounds::rotation);
    check("corner radius", layer.borderRadius, 0.0, Bounds::position);
    for (float v : layer.cornerPin)
        check("corner pin", v, -Bounds::position, Bounds::position);
    // Mask rotation is compared in radians while the layer's own rotation is in degrees, so the
    // limit is converted: 180 degrees would become about 3.14.
    const double turn = Bounds::rotation * std::numbers::pi / 180.0;
    for (const LayerMask &m : layer.masks) {
        check("mask x", m.centerX, -Bounds::position, Bounds::position);
        check("mask y", m.centerY, -Bounds::position, Bounds::position);
        // The lower limit is above zero, as it is for the height and the feather below: a mask of
        // no size at all counts as out of bounds.
        check("mask width", m.sizeX, 0.1, Bounds::position);
        check("mask height", m.sizeY, 0.1, Bounds::position);
        check("mask rotation", m.rotation, -turn, turn);
        check("mask feather", m.feather, 0.001, Bounds::position);
    }
    for (const LayerEffect &e : layer.effects) {
        for (float v : {e.keyR, e.keyG, e.keyB, e.similarity, e.smoothness, e.spill})
            check("chroma key", v, 0.0, 1.0);
        check("blur", e.blurRadius, 0.0, Bounds::blurRadius);
        // Pixel size has a least value as well as a greatest, so a zero or negative size must have
        // been raised by the time it is in the layer.
        check("pixel", e.pixelSize, Bounds::minPixelSize, Bounds::maxPixelSize);
        check("warp", e.warpAmount, -Bounds::warpAmount, Bounds::warpAmount);
        check("time", e.time, -Bounds::shaderValue, Bounds::shaderValue);
        for (float v : e.params)
            check("parameter", v, -Bounds::shaderValue, Bounds::shaderValue);
    }
    // Every pixel of the canvas, mapped back onto the picture, lies within
    // reach of its centre: at most as far as a corner of the canvas.
    bool invertible = false;
    // The inverse takes canvas pixels back to the picture's own square, whose edges lie at -1 and
    // 1. QTransform gives the identity for a matrix it can't invert, so the flag has to be looked
    // at before the result is used.
    const QTransform toQuad = LayerPlacement::canvasPlacement(layer, W, H).inverted(&invertible);
    if (!invertible) {
        out << QStringLiteral("placement not invertible");
    } else if (toQuad.isAffine()) {
        // An affine mapping is farthest from the centre at a corner of the canvas, so four points
        // stand for every pixel. That does not hold for a perspective one, whose horizon may cross
        // the canvas, and the branch leaves those out.
        for (const QPointF corner : {QPointF(0, 0), QPointF(W, 0), QPointF(0, H), QPointF(W, H)}) {
            const QPointF q = toQuad.map(corner);
            // From square units to picture pixels: with W = 320 the picture's edge, at x = 1, is
            // 160 pixels from its centre, and x = 2 is 320. The test that follows is negated so
            // that NaN fails it.
            const double reach = std::max(std::abs(q.x()) * W / 2.0, std::abs(q.y()) * H / 2.0);
            if (!(reach <= Bounds::pictureReach))
                out << QStringLiteral("a canvas corner %1 picture pixels away").arg(reach);
        }
    }
    return out;
}

// The export's picture at `t`, RGB, as the exporter composes it on the
// processors; `layers` gets the layers it was made of.
std::vector<std::uint8_t> exportPicture(const TimelineModel &model, double t, std::vector<ExportLayer> &layers)
{
    ExportLayers source(model);
    layers = source.build(t);
    // Starts at zero, so a moment without layers gives a black picture.
    std::vector<std::uint8_t> rgba(std::size_t(W) * H * 4, 0);
    // A single layer that isn't plain sends the whole picture to the compositor. all_of is true
    // for no layers at all, which is why both branches ask for emptiness as well.
    const bool plain = std::all_of(layers.begin(), layers.end(),
                                   [](const ExportLayer &layer) { return PlainLayers::isPlain(layer, W, H); });
    if (plain && !layers.empty()) {
        PlainLayers::lay(layers, rgba.data(), std::size_t(W) * H);
    } else if (!layers.empty()) {
        SoftwareCompositor compositor(2);
        compositor.composite(layers, rgba.data(), W, H);
    }
    std::vector<std::uint8_t> rgb;
    // Leaves out the fourth byte of each pixel, so that pictures are compared by colour alone:
    // 230400 bytes of RGBA become 172800 of RGB.
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), rgba.begin() + std::ptrdiff_t(i), rgba.begin() + std::ptrdiff_t(i) + 3);
    return rgb;
}

// Builds and composes `model` at `t`; its layers must be within bounds.
std::vector<std::uint8_t> boundedPicture(const TimelineModel &model, double t)
{
    std::vector<ExportLayer> layers;
    std::vector<std::uint8_t> picture = exportPicture(model, t, layers);
    for (const ExportLayer &layer : layers) {
        // The failure is recorded through qFail because QVERIFY and QFAIL return without a value,
        // which a function returning a picture can't do. The run goes on after it, so the other
        // layers are checked and the pictures still compared.
        const QStringList beyond = outOfBounds(layer);
        if (!beyond.isEmpty())
            QTest::qFail(qPrintable(beyond.join(QStringLiteral(", "))), __FILE__, __LINE__);
    }
    return picture;
}

// Two keys that span the photo's 4 s, so a row taken at 1 s falls between them and has to be
// interpolated.
AnimatableProperty keyedFromTo(double from, double to)
{
    AnimatableProperty p(from);
    p.animated = true;
    p.keyframes = {{0.0, from}, {4.0, to}};
    return p;
}

} // namespace

// Two ways in to the same comparison: edits made straight on a model, row by row, and a project
// written to a file and read back. Either way a project with values beyond the bounds must give
// the same bytes as one with the values it should be held to.
class TestLayerBounds : public QObject
{
    Q_OBJECT

private slots:
    void valuesBeyondDrawAsTheNearestWithin_data();
    void valuesBeyondDrawAsTheNearestWithin();
    void projectFileOfValuesBeyondComposes();
};

// Each row holds two edits, applied to separate fresh projects, and the time at which both are
// drawn. Qt Test pairs this with the test through the _data suffix.
void TestLayerBounds::valuesBeyondDrawAsTheNearestWithin_data()
{
    QTest::addColumn<Edit>("beyond");
    QTest::addColumn<Edit>("nearest");
    QTest::addColumn<double>("at");

    // The edits run after this function has returned, so these helpers capture by value; a
    // reference to a local would dangle by then. The rows wrap them in Edit because the column
    // takes exactly that type, not a lambda's.
    const auto scale = [](double s) {
        return [s](TimelineModel &m) { photoClip(m).scaleX = photoClip(m).scaleY = AnimatableProperty(s); };
    };
    // At 1e-9 a picture 320 pixels wide is 3.2e-7 pixels wide, and is expected to draw just as
    // scale 0 does.
    QTest::newRow("scale 1e-9") << Edit(scale(1e-9)) << Edit(scale(0.0)) << 1.0;
    // The expected project has no warp at all: an effect that moves pixels about must not bring
    // back a picture too small to be seen.
    QTest::newRow("scale 1e-9, warped") << Edit([scale](TimelineModel &m) {
        scale(1e-9)(m);
        addEffect(m, ClipEffect::Warp).warpAmount = AnimatableProperty(100.0);
    }) << Edit(scale(0.0)) << 1.0;
    // Here the scale itself is kept, about 0.03 pixels of width, and the pinch is what must make
    // no difference.
    QTest::newRow("scale 1e-4, pinched") << Edit([scale](TimelineModel &m) {
        scale(1e-4)(m);
        ClipEffect &warp = addEffect(m, ClipEffect::Warp);
        warp.warpAmount = AnimatableProperty(-100.0);
    }) << Edit(scale(1e-4)) << 1.0;
    // For values kept in the effect's params; the warp amount is a field of its own and has its
    // own helper below.
    const auto param = [](int type, int index, double v) {
        return [=](TimelineModel &m) { addEffect(m, type).params[std::size_t(index)] = AnimatableProperty(v); };
    };
    QTest::newRow("blur radius 1e9") << Edit(param(ClipEffect::Blur, ClipEffect::BlurRadius, 1e9))
                                     << Edit(param(ClipEffect::Blur, ClipEffect::BlurRadius, Bounds::blurRadius)) << 1.0;
    // 1e308 is finite as a double but far beyond the largest float, about 3.4e38. It has to be
    // bounded before it is narrowed, since converting it first is undefined.
    QTest::newRow("pixel size 1e308") << Edit(param(ClipEffect::Pixelate, ClipEffect::PixelSize, 1e308))
                                      << Edit(param(ClipEffect::Pixelate, ClipEffect::PixelSize, Bounds::maxPixelSize))
                                      << 1.0;
    // A negative size is held at the small end: it draws as size 1, not as the size without its
    // sign.
    QTest::newRow("pixel size -1e308") << Edit(param(ClipEffect::Pixelate, ClipEffect::PixelSize, -1e308))
                                       << Edit(param(ClipEffect::Pixelate, ClipEffect::PixelSize, 1.0)) << 1.0;
    const auto warp = [](double amount) {
        return [amount](TimelineModel &m) { addEffect(m, ClipEffect::Warp).warpAmount = AnimatableProperty(amount); };
    };
    QTest::newRow("warp 1e308") << Edit(warp(1e308)) << Edit(warp(Bounds::warpAmount)) << 1.0;
    const auto opacity = [](double v) { return [v](TimelineModel &m) { photoClip(m).opacity = AnimatableProperty(v); }; };
    QTest::newRow("opacity 1e308") << Edit(opacity(1e308)) << Edit(opacity(1.0)) << 1.0;
    QTest::newRow("opacity -1e308") << Edit(opacity(-1e308)) << Edit(opacity(0.0)) << 1.0;
    const auto position = [](AnimatableProperty x) { return [x](TimelineModel &m) { photoClip(m).posX = x; }; };
    QTest::newRow("position 1e308") << Edit(position(1e308)) << Edit(position(Bounds::position)) << 1.0;
    // The keys lie 2e308 apart, more than the largest double, about 1.8e308, so their plain
    // difference overflows to infinity. The row expects the picture at the upper bound.
    QTest::newRow("keyed from -1e308 to 1e308") << Edit(position(keyedFromTo(-1e308, 1e308)))
                                                << Edit(position(Bounds::position)) << 1.0;
    const auto rotation = [](double v) { return [v](TimelineModel &m) { photoClip(m).rotation = AnimatableProperty(v); }; };
    // A huge angle is held at the bound, not reduced by whole turns, so the expected picture is
    // the one turned by Bounds::rotation.
    QTest::newRow("rotation 1e308") << Edit(rotation(1e308)) << Edit(rotation(Bounds::rotation)) << 1.0;
    // Zero is a degenerate value here rather than a huge one: under action 1 a tracked scale of 0
    // must draw as the clip's own scale of 0 does.
    QTest::newRow("tracked scale 0, centring the object") << Edit([](TimelineModel &m) {
        ClipTracker &tracker = photoClip(m).tracker;
        tracker.enabled = true;
        tracker.action = 1;
        tracker.scale = AnimatableProperty(0.0);
    }) << Edit(scale(0.0)) << 1.0;
    const auto tracked = [](double v) {
        return [v](TimelineModel &m) {
            ClipTracker &tracker = photoClip(m).tracker;
            tracker.enabled = true;
            tracker.offsetX = tracker.offsetY = tracker.rotation = AnimatableProperty(v);
            // Held at Bounds::scale here already, so in the row below it is the offsets and the
            // rotation that carry 1e308.
            tracker.scale = AnimatableProperty(std::min(v, Bounds::scale));
        };
    };
    QTest::newRow("tracked 1e308") << Edit(tracked(1e308)) << Edit(tracked(Bounds::position)) << 1.0;
    // One number serves for size, feather and centre, as Bounds::position is the upper limit of
    // each of them in outOfBounds.
    const auto mask = [](double size) {
        return [size](TimelineModel &m) {
            ClipMask mask;
            mask.sizeX = mask.sizeY = mask.feather = mask.centerX = AnimatableProperty(size);
            photoClip(m).masks = {mask};
        };
    };
    QTest::newRow("mask 1e308") << Edit(mask(1e308)) << Edit(mask(Bounds::position)) << 1.0;
    const auto pin = [](double v) {
        return [v](TimelineModel &m) {
            ClipEffect &effect = addEffect(m, ClipEffect::CornerPin);
            // Counts through the corner parameters, so it relies on their ids running without a
            // gap from CornerTLx to CornerBRy.
            for (int i = ClipEffect::CornerTLx; i <= ClipEffect::CornerBRy; ++i)
                effect.params[std::size_t(i)] = AnimatableProperty(v);
        };
    };
    QTest::newRow("corner pin 1e308") << Edit(pin(1e308)) << Edit(pin(Bounds::position)) << 1.0;
    // The path isn't meant to lead to a shader: the row is about what becomes of the value, which
    // outOfBounds looks for among the effect's parameters.
    const auto shader = [](double v) {
        return [v](TimelineModel &m) {
            ClipEffect &effect = addEffect(m, ClipEffect::CustomShader);
            effect.shaderPath = QStringLiteral("/nonexistent/glow.frag");
            effect.customProps.insert(QStringLiteral("strength"), AnimatableProperty(v));
        };
    };
    QTest::newRow("shader value 1e308") << Edit(shader(1e308)) << Edit(shader(Bounds::shaderValue)) << 1.0;
    // A black picture keyed with an endless spill reduction, crossfading
    // into the photo: the mix of the two.
    const auto keyedBlack = [](double spill) {
        return [spill](TimelineModel &m) {
            const int black = addMedia(m, GeneratedMediaPath::forColor(QColor(Qt::black)), 5.0, true, false);
            Clip &photo = photoClip(m);
            // The photo moves from 0-4 s to 2-4 s to make room for the black clip before it. All
            // its changes come before addClip, after which the reference may no longer hold.
            photo.start = 2.0;
            photo.duration = 2.0;
            photo.inTransition = {1, QString(), 1.0};
            Clip &fading = addClip(m, black, 0, 0, 0.0, 2.0);
            fading.outTransition = {1, QString(), 1.0};
            ClipEffect key;
            key.type = ClipEffect::ChromaKey;
            key.params[ClipEffect::Spill] = AnimatableProperty(spill);
            fading.effects = {key};
            // The black clip was added last but starts first, so the clips are put back in order
            // of time.
            m.sortClipsByStart();
        };
    };
    // Drawn at 2 s, the cut where the black clip ends and the photo begins, so that both take part
    // in the mix.
    QTest::newRow("spill 1e308 in a crossfade") << Edit(keyedBlack(1e308)) << Edit(keyedBlack(1.0)) << 2.0;
}

void TestLayerBounds::valuesBeyondDrawAsTheNearestWithin()
{
    QFETCH(Edit, beyond);
    QFETCH(Edit, nearest);
    QFETCH(double, at);
    // Each edit gets a project of its own, as it changes the model in place.
    TimelineModel far = photoProject();
    beyond(far);
    TimelineModel near = photoProject();
    nearest(near);
    const std::vector<std::uint8_t> drawn = boundedPicture(far, at);
    const std::vector<std::uint8_t> expected = boundedPicture(near, at);
    // Equal to the byte, with no tolerance: both projects should reach the compositor with the
    // same values, so even one channel off by one is a failure.
    QVERIFY(drawn == expected);
}

// A project file as the editor may have written it: a photo at scale 1e-9
// over a blur of radius 1e9 over a pixelation of size 1e308. Read, built and
// composed, it draws what the nearest values within draw.
void TestLayerBounds::projectFileOfValuesBeyondComposes()
{
    QTemporaryDir dir;
    // Both files come from this one function, so they differ in nothing but the three values. An
    // empty path means that the file could not be written.
    const auto write = [&dir](const QString &name, double scale, double blur, double pixel) {
        TimelineModel model = smallProject();
        const int photo = addMedia(model, bars(), 4.0, true, false);
        // The tracks have to exist before clips are put on them: 0 for the pixelated photo, 1 for
        // the blurred and 2 for the tiny one.
        model.videoTracks.resize(3);
        Clip &pixelated = addClip(model, photo, 0, 0, 0.0, 4.0);
        ClipEffect pixelate;
        pixelate.type = ClipEffect::Pixelate;
        pixelate.params[ClipEffect::PixelSize] = AnimatableProperty(pixel);
        pixelated.effects = {pixelate};
        Clip &blurred = addClip(model, photo, 0, 1, 0.0, 4.0);
        ClipEffect blurEffect;
        blurEffect.type = ClipEffect::Blur;
        blurEffect.params[ClipEffect::BlurRadius] = AnimatableProperty(blur);
        blurred.effects = {blurEffect};
        // Half opaque and half as wide, so the pixelated photo below still counts in the result,
        // both through this clip and beside it.
        blurred.opacity = AnimatableProperty(0.5);
        blurred.scaleX = AnimatableProperty(0.5);
        Clip &tiny = addClip(model, photo, 0, 2, 0.0, 4.0);
        tiny.scaleX = tiny.scaleY = AnimatableProperty(scale);
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(model.toJson()).toJson()) <= 0)
            return QString();
        return path;
    };
    // A file that can't be read gives only a warning here; for the project with values beyond, the
    // clip count checked below then fails the test.
    const auto read = [](const QString &path) {
        QFile file(path);
        TimelineModel model;
        bool repaired = false;
        if (!file.open(QIODevice::ReadOnly) || !model.fromJson(QJsonDocument::fromJson(file.readAll()).object(), &repaired))
            qWarning("not read: %s", qPrintable(path));
        return model;
    };
    const QString beyond = write(QStringLiteral("beyond.kvproj"), 1e-9, 1e9, 1e308);
    // The same three values brought to where they should be held: scale 0, and the greatest blur
    // radius and pixel size.
    const QString within = write(QStringLiteral("within.kvproj"), 0.0, Bounds::blurRadius, Bounds::maxPixelSize);
    QVERIFY(!beyond.isEmpty() && !within.isEmpty());

    const TimelineModel far = read(beyond);
    // Reading must keep all three clips, or the comparison would no longer cover all the values.
    QCOMPARE(far.clips.size(), std::size_t(3));
    const std::vector<std::uint8_t> drawn = boundedPicture(far, 1.0);
    const std::vector<std::uint8_t> expected = boundedPicture(read(within), 1.0);
    // Two black pictures would be equal as well, so the check after this one asks that something
    // was drawn.
    QVERIFY(drawn == expected);
    // Pixelated to one cell, the bars show their top left colour, the blur over them half seen.
    QVERIFY(std::any_of(drawn.begin(), drawn.end(), [](std::uint8_t v) { return v != 0; }));
}

// Supplies main() for this test. The class is declared in a .cpp file, so its moc output has to be
// included here, after it.
QTEST_MAIN(TestLayerBounds)
#include "tst_LayerBounds.moc"
