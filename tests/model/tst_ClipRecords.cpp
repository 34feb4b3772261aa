/*
 * Checks the plain records of the editing model as values: what a fresh one holds, which times its
 * keyframes report, and how keys are shifted, converted to another clip and copied. The keyframe
 * tests build a clip by hand, call one method and compare the whole result. The tracker test
 * instead samples the original and the converted tracker at matching source times, so it does not
 * depend on how the converted keys are stored. Table tests pair a _data slot, which fills the
 * rows, with the slot of the same name, which runs once per row.
 */
#include "model/Clip.h"
#include "model/MediaItem.h"
#include "model/ProjectSettings.h"
#include "model/TextProperties.h"
#include "model/Track.h"
#include "model/TransformKeyframeSet.h"

#include <QTest>

#include <cmath>
#include <functional>

using Times = std::set<double>;
using ClipSetup = std::function<void(Clip &)>;
// Lets a whole setup function travel in a column of the test table, from which QFETCH takes it
// back by this type.
Q_DECLARE_METATYPE(ClipSetup)

namespace {

// Sets the flag along with the key, so the last call on a property decides whether it is animated.
// The value is 1.0 throughout, which the shift test relies on when it compares whole key maps.
void key(AnimatableProperty &p, double t, bool animated = true)
{
    p.animated = animated;
    p.keyframes.insert(t, 1.0);
}

} // namespace

class TestClipRecords : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void keyframeTimes_data();
    void keyframeTimes();
    void shiftKeyframesMovesEveryProperty();
    void trackerFollowsTheSource_data();
    void trackerFollowsTheSource();
    void copiesAreDeep();
    void transformRoundTrip();
};

void TestClipRecords::defaults()
{
    const Clip c;
    QCOMPARE(c.id, -1);
    QCOMPARE(c.mediaId, -1);
    QCOMPARE(c.speed, 1.0);
    QCOMPARE(c.scaleX.value, 1.0);
    QCOMPARE(c.scaleY.value, 1.0);
    QCOMPARE(c.autoScale.value, 1.0);
    QCOMPARE(c.opacity.value, 1.0);
    QCOMPARE(c.tracker.scale.value, 1.0);
    QCOMPARE(c.inTransition.duration, 1.0);
    QCOMPARE(c.outTransition.duration, 1.0);
    QVERIFY(c.masks.isEmpty() && c.effects.isEmpty());
    QVERIFY(c.thumbnail.isNull());

    const ClipEffect e;
    QVERIFY(e.enabled);
    QCOMPARE(e.type, 0);
    // The list has 21 entries and the language fills any remaining ones with 0. A parameter added
    // at the end with default 0 therefore passes as it is, while one with another default needs an
    // entry here.
    const double expected[ClipEffect::ParamCount] = {0, 1, 0, 0.4, 0.08, 0.1, 0, 10, 0, 1, 1,
                                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < ClipEffect::ParamCount; ++i) {
        // QCOMPARE is relative for doubles, so where 0 is expected just an exact zero passes.
        QCOMPARE(e.params[i].value, expected[i]);
        QVERIFY(!e.params[i].animated);
    }
    QCOMPARE(e.warpStyle, 0);
    QCOMPARE(e.warpAmount.value, 0.0);

    const ClipMask m;
    QCOMPARE(m.shape, 0);
    QCOMPARE(m.sizeX.value, 200.0);
    QCOMPARE(m.sizeY.value, 200.0);
    QCOMPARE(m.centerX.value, 0.0);
    QVERIFY(!m.inverted && m.constrainProportions);

    const MediaItem media;
    QCOMPARE(media.id, -1);
    QVERIFY(media.hasVideo && media.hasAudio);
    QCOMPARE(media.fps, 30.0);
    QVERIFY(media.folder.isEmpty() && media.waveform.isEmpty() && !media.analysisReady);
    QCOMPARE(media.textProperties, TextProperties());

    const TextProperties t;
    QCOMPARE(t.text, QStringLiteral("Sample Text"));
    QCOMPARE(t.fontFamily, QStringLiteral("Arial"));
    QCOMPARE(t.fontSize, 72);
    QVERIFY(t.bold && !t.italic && t.outline && t.shadow && !t.useHighlight);
    QCOMPARE(t.color, QColor(255, 255, 255, 255));
    QCOMPARE(t.outlineColor, QColor(0, 0, 0, 255));
    QCOMPARE(t.outlineWidth, 3);
    QCOMPARE(t.shadowColor, QColor(0, 0, 0, 150));
    QCOMPARE(t.highlightColor, QColor(0, 255, 0, 255));
    QCOMPARE(t.shadowX, 5);
    QCOMPARE(t.shadowY, 5);
    QCOMPARE(t.align, 1);
    QCOMPARE(t.animStyle, 0);
    QCOMPARE(t.animSpeed, 15.0);
    QCOMPARE(t.posY, -1.0);
    QVERIFY(t.words.isEmpty());

    QCOMPARE(Track().volume, 1.0);
    QCOMPARE(Track().opacity, 1.0);
    QCOMPARE(ProjectSettings().width, 1920);
    QCOMPARE(ProjectSettings().height, 1080);
    QCOMPARE(ProjectSettings().fps, 30.0);
}

void TestClipRecords::keyframeTimes_data()
{
    QTest::addColumn<ClipSetup>("setup");
    QTest::addColumn<Times>("expected");

    // The key at 1.0 exists, but its property is not animated, so the time must not be reported.
    QTest::newRow("keys only in a static property")
        << ClipSetup([](Clip &c) { key(c.posX, 1.0, false); }) << Times{};
    // Two keys at 1.0 in different records must merge into a single time.
    QTest::newRow("same time in transform and mask")
        << ClipSetup([](Clip &c) {
               key(c.posX, 1.0);
               c.masks.append(ClipMask());
               key(c.masks[0].feather, 1.0);
           })
        << Times{1.0};
    QTest::newRow("tracker and transform")
        << ClipSetup([](Clip &c) {
               key(c.tracker.offsetY, 0.5);
               key(c.borderRadius, 2.0);
           })
        << Times{0.5, 2.0};
    QTest::newRow("colour params are left out")
        << ClipSetup([](Clip &c) {
               c.effects.append(ClipEffect());
               // Each parameter gets its own time, 1.0 + i, so a time that leaks into the result
               // tells which parameter it came from.
               for (int i = ClipEffect::Brightness; i <= ClipEffect::Tint; ++i)
                   key(c.effects[0].params[i], 1.0 + i);
           })
        << Times{};
    QTest::newRow("effect params, warp and custom props")
        << ClipSetup([](Clip &c) {
               // One time for each source, 1 to 5, so a missing number points to the property that
               // was skipped. The key at 6.0 sits in a static custom property and must stay out.
               ClipEffect e;
               key(e.params[ClipEffect::PixelSize], 1.0);
               key(e.params[ClipEffect::CornerTLx], 2.0);
               key(e.params[ClipEffect::CornerBRy], 3.0);
               key(e.warpAmount, 4.0);
               key(e.customProps["amount"], 5.0);
               key(e.customProps["off"], 6.0, false);
               c.effects.append(e);
           })
        << Times{1.0, 2.0, 3.0, 4.0, 5.0};
}

void TestClipRecords::keyframeTimes()
{
    QFETCH(ClipSetup, setup);
    QFETCH(Times, expected);
    Clip c;
    setup(c);
    QCOMPARE(c.keyframeTimes(), expected);
}

// A positive amount moves keys earlier: a key at 5.0 shifted by 2.0 must end at 5.0 - 2.0 = 3.0.
void TestClipRecords::shiftKeyframesMovesEveryProperty()
{
    Clip c;
    c.masks.append(ClipMask());
    c.effects.append(ClipEffect());
    // This reference and the pointers collected below reach into the clip's own containers. The
    // mask and the effect must be appended before them, and nothing may be appended after, or they
    // could dangle.
    ClipEffect &e = c.effects[0];
    // Every kind of property, animated or not, gets a key at 5.
    std::vector<AnimatableProperty *> all{&c.posX, &c.posY, &c.scaleX, &c.scaleY, &c.autoScale,
                                          &c.rotation, &c.opacity, &c.borderRadius,
                                          &c.tracker.offsetX, &c.tracker.offsetY,
                                          &c.tracker.scale, &c.tracker.rotation,
                                          &c.masks[0].centerX, &c.masks[0].centerY,
                                          &c.masks[0].sizeX, &c.masks[0].sizeY,
                                          &c.masks[0].rotation, &c.masks[0].feather,
                                          &e.warpAmount, &e.customProps["p"]};
    for (auto &p : e.params)
        all.push_back(&p);
    // Even positions are animated and odd ones static; the loop after the shift uses the same
    // parity to check that the flags survived.
    for (size_t i = 0; i < all.size(); ++i)
        key(*all[i], 5.0, i % 2 == 0);

    // A start and a plain value other than the defaults show that the shift leaves both alone.
    c.start = 4.0;
    c.posX.value = 12.0;
    c.shiftKeyframes(2.0);

    for (size_t i = 0; i < all.size(); ++i) {
        // The extra parentheses keep the macro from splitting the map at its commas.
        QCOMPARE(all[i]->keyframes, (QMap<double, double>{{3.0, 1.0}}));
        QCOMPARE(all[i]->animated, i % 2 == 0);
    }
    QCOMPARE(c.posX.value, 12.0);
    QCOMPARE(c.start, 4.0);
    QCOMPARE(c.masks[0].sizeX.value, 200.0);
}

void TestClipRecords::trackerFollowsTheSource_data()
{
    QTest::addColumn<double>("sourceIn");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("pieceIn");
    QTest::addColumn<double>("pieceSpeed");
    QTest::newRow("a split") << 1.0 << 1.0 << 3.0 << 1.0;
    QTest::newRow("faster original, in at 0.5 s") << 0.5 << 2.0 << 2.5 << 1.0;
    QTest::newRow("slower original") << 2.0 << 0.5 << 2.2 << 1.6;
    // Opposite directions mirror the keys. The key at 2.5 lies at source 8 - 2.5 = 5.5, so the
    // piece meets it at (5.5 - 5) / 0.8 = 0.625; the later key at 4.0 lies at source 4 and lands
    // before the piece, at -1.25.
    QTest::newRow("reversed original, forward piece") << 8.0 << -1.0 << 5.0 << 0.8;
    QTest::newRow("both reversed") << 8.0 << -2.0 << 6.0 << -1.0;
    QTest::newRow("standing original plays at 1") << 1.0 << 0.0 << 1.5 << 1.0;
}

void TestClipRecords::trackerFollowsTheSource()
{
    QFETCH(double, sourceIn);
    QFETCH(double, speed);
    QFETCH(double, pieceIn);
    QFETCH(double, pieceSpeed);
    Clip original;
    original.sourceIn = sourceIn;
    original.speed = speed;
    original.duration = 4.0;
    original.tracker.enabled = true;
    original.tracker.action = 1;
    ClipTracker &t = original.tracker;
    t.offsetX.animated = t.scale.animated = t.rotation.animated = true;
    t.offsetX.keyframes = {{0.0, 3.0}, {0.7, -2.0}, {1.1, 5.0}, {2.5, 0.0}, {4.0, 8.0}};
    t.scale.keyframes = {{0.3, 1.2}, {3.1, 0.8}};
    // The value swings by 20 within 0.1 s, so a slightly misplaced key would show clearly.
    t.rotation.keyframes = {{1.9, 10.0}, {2.0, -10.0}};
    t.offsetY.value = 7.0; // not animated: one value throughout
    // A full copy first, so that in-point and speed are the two things in which the piece differs.
    Clip piece = original;
    piece.sourceIn = pieceIn;
    piece.speed = pieceSpeed;

    const ClipTracker moved = original.trackerFor(piece);
    QVERIFY(moved.enabled && moved.action == 1 && moved.offsetX.animated && !moved.offsetY.animated);
    QCOMPARE(moved.offsetY.value, 7.0);
    // A standing original counts as playing at 1, which also gives each local time a source time
    // of its own.
    const double r = speed == 0.0 ? 1.0 : speed;
    const double v = pieceSpeed;
    for (double local = 0.0; local <= 4.0; local += 0.05) {
        // Original time goes to source time and from there to piece time. In the split row, local
        // 2.5 is source 3.5, which the piece shows at 0.5. Times before the piece's start come out
        // negative and are compared too.
        const double source = sourceIn + local * r;
        const double there = (source - pieceIn) / v;
        const QString at = QStringLiteral("source %1").arg(source);
        for (auto p : {&ClipTracker::offsetX, &ClipTracker::offsetY, &ClipTracker::scale, &ClipTracker::rotation})
            QVERIFY2(std::abs((moved.*p).valueAt(there) - (t.*p).valueAt(local)) < 1e-9, qPrintable(at));
    }
}

void TestClipRecords::copiesAreDeep()
{
    Clip source;
    source.masks.append(ClipMask());
    source.effects.append(ClipEffect());
    source.effects[0].customProps["a"] = AnimatableProperty(1.0);
    source.effects[0].vst3State = QByteArray("state");
    source.posX.keyframes.insert(1.0, 2.0);

    // The copy is then written at several depths: a mask, a map inside an effect, a byte buffer
    // inside an effect, the effect list and a key map. None of these writes may reach the source,
    // even where Qt shares the data until the first write.
    Clip copy = source;
    copy.masks[0].sizeX.value = 10;
    copy.effects[0].customProps["a"].keyframes.insert(0.0, 9.0);
    copy.effects[0].vst3State[0] = 'S';
    copy.effects.append(ClipEffect());
    copy.posX.keyframes.insert(3.0, 4.0);

    QCOMPARE(source.masks[0].sizeX.value, 200.0);
    QVERIFY(source.effects[0].customProps["a"].keyframes.isEmpty());
    QCOMPARE(source.effects[0].vst3State, QByteArray("state"));
    QCOMPARE(source.effects.size(), 1);
    QCOMPARE(source.posX.keyframes.size(), 1);
}

void TestClipRecords::transformRoundTrip()
{
    Clip c;
    c.id = 7;
    c.rotation.value = 45;
    c.opacity.animated = true;
    c.opacity.keyframes.insert(0.0, 0.5);

    const TransformKeyframeSet set = c.transform();
    QCOMPARE(set.clipId, 7);
    QCOMPARE(set.rotation.value, 45.0);

    // Starts from defaults, so the opacity keys found below can have come through the set alone.
    Clip other;
    other.setTransform(set);
    QCOMPARE(other.transform().opacity, c.opacity);
    QCOMPARE(other.id, -1); // the id is not part of the transform
}

// Needs no GUI application. The moc file is included below because the Q_OBJECT class is declared
// in a source file.
QTEST_GUILESS_MAIN(TestClipRecords)
#include "tst_ClipRecords.moc"
