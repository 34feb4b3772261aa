/*
 * Checks how a clip's effect list becomes the effect records and corner pin of a render layer.
 * Rows built by mapping_data() pair clip effects with the records they should give, and mapping()
 * runs each through applyClipEffects() and compares the results as text made by describe().
 * Further tests cover the records' defaults, what copies of a layer share, the picture lookup, and
 * the reuse of a layer that still holds old effects. Keyed values are read at the clip-local time,
 * while a shader's or plug-in's own time is the playhead.
 */
#include "engine/composition/RenderLayerMapping.h"
#include "engine/composition/RenderLayer.h"
#include "model/Clip.h"
#include "model/ClipEffect.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <array>
#include <memory>

using ClipEffects = QVector<ClipEffect>;
using FloatList = QList<float>;
// Lets the QTest table carry these lists: addColumn() and QFETCH pass values through QVariant,
// which must know their types.
Q_DECLARE_METATYPE(ClipEffects)
Q_DECLARE_METATYPE(FloatList)

namespace {

// Every clip in these tests starts at 10 s and is looked at with the playhead
// at 11.5 s, so keyed values must be read at 1.5 s, not at 11.5 s.
constexpr double ClipStart = 10.0;
constexpr double Playhead = 11.5;
constexpr double LocalTime = Playhead - ClipStart;

// A value keyed 0 -> from, 2 -> to: `from + 0.75 * (to - from)` at the clip-local
// time, `to` if it were wrongly read at the playhead.
AnimatableProperty keyed(double from, double to)
{
    // The unkeyed value is `from`, so a mapping that ignored the keys would give `from`, one read
    // at the playhead `to`, and only the right one the value between.
    AnimatableProperty property(from);
    property.animated = true;
    property.keyframes = {{0.0, from}, {2.0, to}};
    return property;
}

// Leaves all but the type at the ClipEffect defaults. The rows count on a new effect being
// enabled, as they never set the flag to true.
ClipEffect effectOf(int type)
{
    ClipEffect effect;
    effect.type = type;
    return effect;
}

// Works on its own copy, so an effect can stand in one row enabled and in the next disabled.
ClipEffect disabled(ClipEffect effect)
{
    effect.enabled = false;
    return effect;
}

// Offsets fill eight consecutive parameters from CornerTLx on, so those enum values must stay
// adjacent and in the order of the layer's pin. An empty list gives eight zeros.
ClipEffect cornerPin(std::array<double, 8> offsets)
{
    ClipEffect effect = effectOf(ClipEffect::CornerPin);
    for (int i = 0; i < 8; ++i)
        effect.params[ClipEffect::CornerTLx + i] = offsets[i];
    return effect;
}

RenderLayerMapping::AudioLevels testAudio()
{
    RenderLayerMapping::AudioLevels audio;
    audio.low = 0.25f;
    audio.mid = 0.5f;
    audio.high = 0.75f;
    // Multiples of 1/64 are exact in a float and differ from bin to bin, so a shifted or shortened
    // spectrum shows up in the described text.
    for (int i = 0; i < RenderLayerMapping::SpectrumSize; ++i)
        audio.spectrum[i] = float(i) / 64.0f;
    return audio;
}

// Pictures are told apart by their width, which is their media id. Media 99
// has no picture.
std::shared_ptr<const QImage> pictureOf(int mediaId)
{
    // The map is static so that each call for an id hands out the same QImage object; the tests
    // compare these pointers to prove that pictures are shared, not copied.
    static QMap<int, std::shared_ptr<const QImage>> pictures{
        {7, std::make_shared<const QImage>(7, 1, QImage::Format_RGBA8888)},
        {8, std::make_shared<const QImage>(8, 1, QImage::Format_RGBA8888)},
    };
    // An id that isn't in the map, such as 99, gives a null pointer.
    return pictures.value(mediaId);
}

// Every field of a record on one line, so a mismatch shows what differs.
QString describe(const LayerEffect &e)
{
    // Numbers are printed with QString::number's six significant digits, so differences below that
    // pass unnoticed. A field added to LayerEffect goes unchecked by the mapping rows until it is
    // printed here.
    QStringList params;
    for (auto it = e.params.cbegin(); it != e.params.cend(); ++it)
        params << it.key() + QLatin1Char('=') + QString::number(it.value());
    QStringList images;
    // A null picture is printed as such, so a record that holds a name without a picture differs
    // from one that lacks the name.
    for (auto it = e.images.cbegin(); it != e.images.cend(); ++it)
        images << it.key() + QLatin1Char('=')
                      + (it.value() ? QString::number(it.value()->width()) : QStringLiteral("null"));
    QStringList spectrum;
    for (float v : e.spectrum)
        spectrum << QString::number(v);
    const auto n = [](float v) { return QString::number(v); };
    // The markers are filled in three calls of nine, nine and two strings, each taking the lowest
    // numbers left, so arguments must stay in marker order. recordDefaults() spells out the whole
    // line and has to change with it.
    return QStringLiteral("type %1 shader '%2' plugin '%3' params {%4} images {%5} "
                          "key %6,%7,%8 sim %9 smooth %10 spill %11 blur %12 pixel %13 time %14 "
                          "warp %15/%16 audio %17,%18,%19 spectrum [%20]")
        .arg(QString::number(e.type), e.shaderPath, e.pluginPath, params.join(QLatin1Char(',')),
             images.join(QLatin1Char(',')), n(e.keyR), n(e.keyG), n(e.keyB), n(e.similarity))
        .arg(n(e.smoothness), n(e.spill), n(e.blurRadius), n(e.pixelSize), n(e.time),
             QString::number(e.warpStyle), n(e.warpAmount), n(e.audioLow), n(e.audioMid))
        .arg(n(e.audioHigh), spectrum.join(QLatin1Char(',')));
}

// Takes a plain int so that rows can also expect types without a LayerEffect name, such as 42.
LayerEffect layerEffect(int type)
{
    LayerEffect effect;
    effect.type = type;
    return effect;
}

// Both an unpinned layer and one with an all-zero corner pin have these offsets; only
// cornerPinEnabled tells them apart.
const FloatList NoPin{0, 0, 0, 0, 0, 0, 0, 0};

} // namespace

class TestRenderLayerMapping : public QObject
{
    Q_OBJECT

private slots:
    void recordDefaults();
    void copiesShareFramesAndPictures();
    // Qt Test runs this first to fill the table, then calls mapping() once for each row.
    void mapping_data();
    void mapping();
    void shaderPicturesAreSharedAndMissingOnesLeftOut();
    void replacesOnlyEffectsAndCornerPin();
};

// The mapping rows lean on these defaults: a blur record, for instance, is expected to keep the
// green key and the pixel size of 10 that it never sets.
void TestRenderLayerMapping::recordDefaults()
{
    const RenderLayer layer;
    QVERIFY(!layer.frame);
    QCOMPARE(layer.opacity, 1.0f);
    QCOMPARE(layer.posX, 0.0f);
    QCOMPARE(layer.posY, 0.0f);
    QCOMPARE(layer.scaleX, 1.0f);
    QCOMPARE(layer.scaleY, 1.0f);
    QCOMPARE(layer.rotation, 0.0f);
    QCOMPARE(layer.trackerX, 0.0f);
    QCOMPARE(layer.trackerY, 0.0f);
    QCOMPARE(layer.trackerScale, 1.0f);
    QCOMPARE(layer.trackerRotation, 0.0f);
    QCOMPARE(layer.trackerMode, 0);
    QCOMPARE(layer.borderRadius, 0.0f);
    QVERIFY(!layer.cornerPinEnabled);
    QCOMPARE(FloatList(layer.cornerPin.cbegin(), layer.cornerPin.cend()), NoPin);
    QVERIFY(layer.masks.empty());
    QVERIFY(layer.effects.empty());

    // A new effect record: chroma key with a green key and the stock tolerances,
    // nothing else set.
    QCOMPARE(describe(LayerEffect()),
             QStringLiteral("type 0 shader '' plugin '' params {} images {} key 0,1,0 sim 0.4 "
                            "smooth 0.08 spill 0.1 blur 0 pixel 10 time 0 warp 0/0 audio 0,0,0 "
                            "spectrum []"));
}

void TestRenderLayerMapping::copiesShareFramesAndPictures()
{
    RenderLayer layer;
    layer.frame = std::make_shared<VideoFrame>();
    LayerEffect effect = layerEffect(LayerEffect::CustomShader);
    effect.images.insert(QStringLiteral("tex"), pictureOf(7));
    effect.params.insert(QStringLiteral("amount"), 0.5f);
    layer.effects.push_back(effect);
    // The values follow the member order of LayerMask: the third float is sizeX and the last one
    // feather, both read back below.
    layer.masks.push_back(LayerMask{1, true, 1.0f, 2.0f, 3.0f, 4.0f, 0.5f, 0.25f});

    // Taken before the original is changed. The frame and picture must be the same objects in both
    // layers, while later writes to the original's parameters and masks must not reach the copy.
    RenderLayer copy = layer;
    QCOMPARE(copy.frame.get(), layer.frame.get());
    QCOMPARE(copy.effects.at(0).images.value(QStringLiteral("tex")).get(), pictureOf(7).get());

    // The containers themselves are independent.
    layer.effects[0].params[QStringLiteral("amount")] = 1.0f;
    layer.masks[0].sizeX = 9.0f;
    QCOMPARE(copy.effects.at(0).params.value(QStringLiteral("amount")), 0.5f);
    QCOMPARE(copy.masks.at(0).sizeX, 3.0f);
    QCOMPARE(copy.masks.at(0).feather, 0.25f);
}

// Expected records are stored as described text, so a failing row prints the differing fields, and
// a row checks just what describe() prints.
void TestRenderLayerMapping::mapping_data()
{
    QTest::addColumn<ClipEffects>("clipEffects");
    QTest::addColumn<QStringList>("expectedEffects"); // described records, in order
    QTest::addColumn<bool>("expectedPinEnabled");
    QTest::addColumn<FloatList>("expectedPin");

    // The pin arguments default to an unpinned layer, so rows without a corner pin also check that
    // none appears.
    const auto row = [](const char *name, const ClipEffects &in, const QList<LayerEffect> &out,
                        bool pinEnabled = false, const FloatList &pin = NoPin) {
        QStringList described;
        for (const LayerEffect &e : out)
            described << describe(e);
        QTest::newRow(name) << in << described << pinEnabled << pin;
    };

    row("no effects", {}, {});

    {
        ClipEffect in = effectOf(ClipEffect::ChromaKey);
        const double stored[] = {0.2, 0.3, 0.9, 0.5, 0.25, 0.125};
        // Parameters 0 to 5 are the key's red, green and blue, then similarity, smoothness and
        // spill. All six values differ, so two swapped fields would show.
        for (int i = 0; i < 6; ++i)
            in.params[i] = stored[i];
        LayerEffect out = layerEffect(LayerEffect::ChromaKey);
        out.keyR = 0.2f;
        out.keyG = 0.3f;
        out.keyB = 0.9f;
        out.similarity = 0.5f;
        out.smoothness = 0.25f;
        out.spill = 0.125f;
        row("chroma key takes the stored values", {in}, {out});

        // At 1.5 s of the 2 s between keys, similarity is 0 + 0.75 * 1 = 0.75 and blue 1 - 0.75 *
        // 1 = 0.25. The other four values carry over from the row above.
        in.params[ClipEffect::Similarity] = keyed(0.0, 1.0);
        in.params[ClipEffect::KeyBlue] = keyed(1.0, 0.0);
        out.similarity = 0.75f;
        out.keyB = 0.25f;
        row("chroma key reads keys at the clip-local time", {in}, {out});
    }
    {
        // Chroma values on a blur record must not leak into it.
        ClipEffect in = effectOf(ClipEffect::Blur);
        in.params[ClipEffect::KeyRed] = 1.0;
        in.params[ClipEffect::Similarity] = 0.9;
        in.params[ClipEffect::PixelSize] = 40.0;
        // 4 + 0.75 * (8 - 4) = 7.
        in.params[ClipEffect::BlurRadius] = keyed(4.0, 8.0);
        LayerEffect out = layerEffect(LayerEffect::Blur);
        out.blurRadius = 7.0f;
        row("blur sets only its radius", {in}, {out});
    }
    {
        ClipEffect in = effectOf(ClipEffect::Pixelate);
        in.params[ClipEffect::PixelSize] = 24.0;
        // A stray radius: the expected record keeps its default blur of 0.
        in.params[ClipEffect::BlurRadius] = 5.0;
        LayerEffect out = layerEffect(LayerEffect::Pixelate);
        out.pixelSize = 24.0f;
        row("pixelate sets only its cell size", {in}, {out});
    }
    {
        ClipEffect in = effectOf(ClipEffect::CustomShader);
        in.shaderPath = QStringLiteral("/fx/glow/manifest.json");
        // Gives 1.5 at the clip-local time, while the record's time below is the playhead's 11.5:
        // the two clocks must not be mixed up.
        in.customProps.insert(QStringLiteral("strength"), keyed(0.0, 2.0));
        in.customProps.insert(QStringLiteral("angle"), 45.0);
        in.imageParams.insert(QStringLiteral("overlay"), 7);
        in.imageParams.insert(QStringLiteral("mask"), 8);
        // An id of -1 stands for no picture chosen; its name must be absent from the record, not
        // present with a null picture.
        in.imageParams.insert(QStringLiteral("unset"), -1);
        in.params[ClipEffect::BlurRadius] = 3.0;
        LayerEffect out = layerEffect(LayerEffect::CustomShader);
        out.shaderPath = in.shaderPath;
        out.time = float(Playhead);
        out.params = {{QStringLiteral("angle"), 45.0f}, {QStringLiteral("strength"), 1.5f}};
        out.images = {{QStringLiteral("mask"), pictureOf(8)}, {QStringLiteral("overlay"), pictureOf(7)}};
        const RenderLayerMapping::AudioLevels audio = testAudio();
        out.audioLow = audio.low;
        out.audioMid = audio.mid;
        out.audioHigh = audio.high;
        out.spectrum.assign(audio.spectrum.cbegin(), audio.spectrum.cend());
        row("custom shader", {in}, {out});

        // Everything but the type falls away here, parameters, pictures, time and audio included,
        // yet the record keeps its place in the list. A native plug-in without a path is dropped
        // altogether.
        in.shaderPath.clear();
        row("custom shader without a path keeps an inert record", {in},
            {layerEffect(LayerEffect::CustomShader)});
    }
    {
        // Stored values differ from whatever the plug-in would default to;
        // they reach it by name.
        ClipEffect in = effectOf(ClipEffect::NativePlugin);
        in.nativePath = QStringLiteral("/plugins/libinvert.so");
        in.customProps.insert(QStringLiteral("amount"), 0.3);
        in.customProps.insert(QStringLiteral("mix"), keyed(1.0, 0.0));
        // Picture parameters aren't passed on to a native plug-in, and neither are the audio
        // levels: the expected record leaves both at their defaults.
        in.imageParams.insert(QStringLiteral("ignored"), 7);
        LayerEffect out = layerEffect(LayerEffect::NativePlugin);
        out.pluginPath = in.nativePath;
        out.time = float(Playhead);
        out.params = {{QStringLiteral("amount"), 0.3f}, {QStringLiteral("mix"), 0.25f}};
        row("native plug-in", {in}, {out});

        in.nativePath.clear();
        row("native plug-in without a library makes no record", {in}, {});
    }
    {
        ClipEffect in = effectOf(ClipEffect::Warp);
        in.warpStyle = 2;
        // -40 + 0.75 * 80 = 20.
        in.warpAmount = keyed(-40.0, 40.0);
        LayerEffect out = layerEffect(LayerEffect::Warp);
        out.warpStyle = 2;
        out.warpAmount = 20.0f;
        row("warp", {in}, {out});
    }
    {
        ClipEffect vst = effectOf(ClipEffect::Vst3Plugin);
        vst.vst3Path = QStringLiteral("/vst/gain.vst3");
        vst.params[ClipEffect::BlurRadius] = 3.0;
        // The literal 5 pins the number of Vst3Plugin itself, so renumbering that enum value fails
        // this row.
        row("VST3 keeps its number and nothing else", {vst}, {layerEffect(5)});

        ClipEffect unknown = effectOf(42);
        unknown.shaderPath = QStringLiteral("/fx/x.frag");
        unknown.params[ClipEffect::PixelSize] = 3.0;
        row("unknown type keeps its number and nothing else", {unknown}, {layerEffect(42)});
    }
    {
        ClipEffect blur = effectOf(ClipEffect::Blur);
        blur.params[ClipEffect::BlurRadius] = 2.0;
        ClipEffect pixelate = effectOf(ClipEffect::Pixelate);
        pixelate.params[ClipEffect::PixelSize] = 16.0;
        ClipEffect warp = effectOf(ClipEffect::Warp);
        warp.warpAmount = 50.0;
        LayerEffect blurOut = layerEffect(LayerEffect::Blur);
        blurOut.blurRadius = 2.0f;
        LayerEffect pixelateOut = layerEffect(LayerEffect::Pixelate);
        pixelateOut.pixelSize = 16.0f;
        // Disabled effects stand at the start, middle and end of the list, and pixelate comes
        // before blur, so both a gap and a reordering would show.
        row("disabled effects are skipped, order kept",
            {disabled(effectOf(ClipEffect::ChromaKey)), pixelate, disabled(warp), blur,
             disabled(effectOf(ClipEffect::Vst3Plugin))},
            {pixelateOut, blurOut});

        ClipEffect pin = cornerPin({1, 2, 3, 4, 5, 6, 7, 8});
        // Replaces the last offset, 8, by a keyed one that reads 75 at the clip-local time, so
        // pins are animated like other parameters.
        pin.params[ClipEffect::CornerBRy] = keyed(0.0, 100.0);
        row("corner pin sets the layer, not a record", {blur, pin, pixelate},
            {blurOut, pixelateOut}, true, {1, 2, 3, 4, 5, 6, 7, 75});
    }
    {
        const ClipEffect first = cornerPin({1, 1, 1, 1, 1, 1, 1, 1});
        // The zeros matter: a mapping that merged pins or skipped zero offsets would let the first
        // pin's ones through.
        const ClipEffect second = cornerPin({-5, 0, 5, 0, 0, 10, 0, -10});
        const ClipEffect third = cornerPin({9, 9, 9, 9, 9, 9, 9, 9});
        row("of several corner pins the last wins", {first, second}, {}, true,
            {-5, 0, 5, 0, 0, 10, 0, -10});
        row("a disabled later corner pin does not win", {first, second, disabled(third)}, {},
            true, {-5, 0, 5, 0, 0, 10, 0, -10});
        row("only disabled corner pins leave the layer unpinned",
            {disabled(first), disabled(second)}, {}, false, NoPin);
        // Whether the layer is pinned depends on an enabled corner pin being there, not on its
        // offsets.
        row("an all-zero corner pin still counts", {cornerPin({})}, {}, true, NoPin);
    }
}

void TestRenderLayerMapping::mapping()
{
    QFETCH(ClipEffects, clipEffects);
    QFETCH(QStringList, expectedEffects);
    QFETCH(bool, expectedPinEnabled);
    QFETCH(FloatList, expectedPin);

    Clip clip;
    clip.start = ClipStart;
    clip.duration = 5.0;
    clip.effects = clipEffects;

    RenderLayer layer;
    // The local time is handed in beside the clip and the playhead; the layer is new, so whatever
    // it holds afterwards comes from this call or the defaults.
    RenderLayerMapping::applyClipEffects(layer, clip, LocalTime, Playhead, testAudio(), pictureOf);

    QStringList described;
    for (const LayerEffect &e : layer.effects)
        described << describe(e);
    QCOMPARE(described, expectedEffects);
    QCOMPARE(layer.cornerPinEnabled, expectedPinEnabled);
    QCOMPARE(FloatList(layer.cornerPin.cbegin(), layer.cornerPin.cend()), expectedPin);
}

void TestRenderLayerMapping::shaderPicturesAreSharedAndMissingOnesLeftOut()
{
    ClipEffect shader = effectOf(ClipEffect::CustomShader);
    shader.shaderPath = QStringLiteral("/fx/blend.frag");
    shader.imageParams.insert(QStringLiteral("present"), 7);
    shader.imageParams.insert(QStringLiteral("gone"), 99);
    shader.imageParams.insert(QStringLiteral("unset"), -1);
    Clip clip;
    clip.effects = {shader};

    QList<int> askedFor;
    // Notes each id it is asked for, so the test sees which lookups were made as well as what came
    // of them.
    const RenderLayerMapping::PictureLookup lookup = [&](int mediaId) {
        askedFor << mediaId;
        return pictureOf(mediaId);
    };

    RenderLayer layer;
    RenderLayerMapping::applyClipEffects(layer, clip, 0.0, 0.0, {}, lookup);
    QCOMPARE(layer.effects.size(), std::size_t(1));
    const LayerEffect &out = layer.effects.front();
    // The picture that couldn't be found leaves no entry behind, though it was asked for.
    QCOMPARE(out.images.keys(), QStringList{QStringLiteral("present")});
    QCOMPARE(out.images.value(QStringLiteral("present")).get(), pictureOf(7).get());
    // The order of lookups is left open; the sorted list still shows that each id was asked for
    // exactly once.
    std::sort(askedFor.begin(), askedFor.end());
    QCOMPARE(askedFor, (QList<int>{7, 99})); // an unset image parameter is never looked up
    // Default audio levels were passed in, and the spectrum still has its full length.
    QCOMPARE(out.spectrum.size(), std::size_t(RenderLayerMapping::SpectrumSize));

    // Without a lookup the shader still runs, just without pictures.
    RenderLayerMapping::applyClipEffects(layer, clip, 0.0, 0.0, {}, {});
    // The same layer was mapped a second time, so a count of one also shows that records are
    // replaced, not appended.
    QCOMPARE(layer.effects.size(), std::size_t(1));
    QVERIFY(layer.effects.front().images.isEmpty());
    QCOMPARE(layer.effects.front().shaderPath, shader.shaderPath);
}

void TestRenderLayerMapping::replacesOnlyEffectsAndCornerPin()
{
    // A layer reused from an earlier tick: stale effects and pin go, the
    // placement and masks stay.
    RenderLayer layer;
    layer.frame = std::make_shared<VideoFrame>();
    // Opacity and scale are set away from their default of 1, so a mapping that reset the whole
    // layer would be caught.
    layer.opacity = 0.5f;
    layer.scaleX = -2.0f;
    layer.masks.push_back(LayerMask{});
    layer.effects.push_back(layerEffect(LayerEffect::Warp));
    layer.cornerPinEnabled = true;
    layer.cornerPin.fill(3.0f);
    const VideoFramePtr frame = layer.frame;

    Clip clip;
    // Without a corner pin among the clip's effects, the old pin has to be cleared, both its flag
    // and its offsets.
    clip.effects = {effectOf(ClipEffect::Blur)};
    RenderLayerMapping::applyClipEffects(layer, clip, 0.0, 0.0, testAudio(), pictureOf);

    QCOMPARE(layer.effects.size(), std::size_t(1));
    // The record's type is an int, and QCOMPARE wants both sides of one type, hence the cast.
    QCOMPARE(layer.effects.front().type, int(LayerEffect::Blur));
    QVERIFY(!layer.cornerPinEnabled);
    QCOMPARE(FloatList(layer.cornerPin.cbegin(), layer.cornerPin.cend()), NoPin);
    QCOMPARE(layer.frame.get(), frame.get());
    QCOMPARE(layer.opacity, 0.5f);
    QCOMPARE(layer.scaleX, -2.0f);
    QCOMPARE(layer.masks.size(), std::size_t(1));
}

// No GUI application is needed, since QImage works without one.
QTEST_GUILESS_MAIN(TestRenderLayerMapping)
#include "tst_RenderLayerMapping.moc"
