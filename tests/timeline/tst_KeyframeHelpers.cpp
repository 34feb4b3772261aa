// The keyframe lanes' pure helpers: lane count, rows, names and the values
// they name, and the key edits (moves, shifted selections, delete, copy,
// paste, playhead snapping).

#include "model/Clip.h"
#include "tests/support/ModelBuilders.h"
#include "timeline/KeyframeEdits.h"
#include "timeline/KeyframeLanes.h"

#include <QTest>

using KeyframeEdits::KeyRef;
using KeyframeEdits::KeySelection;
using ModelBuilders::clip;

namespace {

using Keys = QMap<double, double>;

// The given map replaces the property's earlier keys instead of adding to them. The flag is set
// apart from the keys, so a test can give keys to a static value, which snapping has to pass over.
void setKeys(AnimatableProperty &p, Keys keys, bool animated = true)
{
    p.animated = animated;
    p.keyframes = std::move(keys);
}

// Each custom name becomes a parameter with the value 0.0. The lanes list these parameters by
// name, so the order of the names passed in has no effect on the lane numbers.
ClipEffect effectOfType(int type, const QStringList &customNames = {})
{
    ClipEffect e;
    e.type = type;
    for (const QString &n : customNames)
        e.customProps.insert(n, AnimatableProperty(0.0));
    return e;
}

// A 10 s clip with one mask, a blur and a custom shader with two parameters.
Clip richClip()
{
    // The clip's own values take lanes 0 to 10, the mask 11 to 16, the blur 17 to 22 and the
    // custom shader 23 to 28. The lane numbers in the tests below rest on this order: one more
    // mask here would push both effects down by six.
    Clip c = clip(1, 0, 10);
    c.masks.append(ClipMask());
    c.effects.append(effectOfType(ClipEffect::Blur));
    // "b" goes in before "a", so the name tests can tell key order from insertion order.
    c.effects.append(effectOfType(ClipEffect::CustomShader, {"b", "a"}));
    return c;
}

} // namespace

// Qt Test runs each function once per row of the _data function that shares its name, so a column
// must have the same name and type in addColumn and QFETCH. The tests build their own clips and
// share no state, so they can run in any order or alone.
class KeyframeHelpersTest : public QObject
{
    Q_OBJECT

private slots:
    void laneCount_data();
    void laneCount();
    void laneRows_data();
    void laneRows();
    void laneNames_data();
    void laneNames();
    void laneProperties();
    void movedKeys_data();
    void movedKeys();
    void shiftedSelection();
    void removeKeysKeepsAnimated();
    void copyAndPaste_data();
    void copyAndPaste();
    void snappedToKeys_data();
    void snappedToKeys();
};

void KeyframeHelpersTest::laneCount_data()
{
    QTest::addColumn<int>("masks");
    QTest::addColumn<int>("effects");
    QTest::addColumn<int>("lanes");
    QTest::newRow("plain clip") << 0 << 0 << 11;
    QTest::newRow("one mask") << 1 << 0 << 17;
    // Eleven lanes of the clip's own plus six for each mask or effect: 11 + 6 * (2 + 3) = 41.
    QTest::newRow("two masks, three effects") << 2 << 3 << 41;
}

void KeyframeHelpersTest::laneCount()
{
    QFETCH(int, masks);
    QFETCH(int, effects);
    QFETCH(int, lanes);
    Clip c = clip(1, 0, 5);
    c.masks.resize(masks);
    // Default effects are enough here, because an effect takes its six lanes whatever its type and
    // however few of them it fills.
    c.effects.resize(effects);
    QCOMPARE(KeyframeLanes::count(&c), lanes);
    // Without a clip the count is still the eleven fixed lanes, not 0.
    QCOMPARE(KeyframeLanes::count(nullptr), 11);
}

void KeyframeHelpersTest::laneRows_data()
{
    QTest::addColumn<int>("masks");
    QTest::addColumn<int>("lane");
    QTest::addColumn<int>("row");
    QTest::newRow("Scale Y") << 0 << 3 << 3;
    QTest::newRow("Rotation skips row 4") << 0 << 4 << 5;
    QTest::newRow("Track Rotation") << 0 << 10 << 11;
    // Lane 10 sits on row 11, so row 12 stays free above the first effect.
    QTest::newRow("first effect without masks") << 0 << 11 << 13;
    // Six lanes after lane 11 would be row 19; the second effect starts on row 20, so a row is
    // left free between effects too.
    QTest::newRow("second effect without masks") << 0 << 17 << 20;
    // A first mask starts one row lower than a first effect would on the same lane, on row 14
    // instead of 13.
    QTest::newRow("first mask") << 1 << 11 << 14;
    QTest::newRow("first mask feather") << 1 << 16 << 19;
    // The mask ends on row 19 and the effect follows on row 20, with no free row between them.
    QTest::newRow("effect right after the mask") << 1 << 17 << 20;
    QTest::newRow("last empty blur slot") << 1 << 22 << 25;
    // A second mask does get a free row: lane 16 sits on row 19 and lane 17 on row 21 instead of
    // 20.
    QTest::newRow("second mask") << 2 << 17 << 21;
    QTest::newRow("effect after two masks") << 2 << 23 << 27;
}

void KeyframeHelpersTest::laneRows()
{
    QFETCH(int, masks);
    QFETCH(int, lane);
    QFETCH(int, row);
    QCOMPARE(KeyframeLanes::row(masks, lane), row);
    Clip c = clip(1, 0, 5);
    c.masks.resize(masks);
    // Rows are 36 px apart and row 0 is centred at y 48. Rotation, lane 4 on row 5, is thus
    // centred at 48 + 36 * 5 = 228.
    QCOMPARE(KeyframeLanes::centerY(&c, lane), 48 + 36 * row);
}

void KeyframeHelpersTest::laneNames_data()
{
    QTest::addColumn<int>("lane");
    QTest::addColumn<QString>("name");
    QTest::newRow("Position X") << 0 << "Position X";
    QTest::newRow("Border Radius") << 6 << "Border Radius";
    QTest::newRow("Track Scale") << 9 << "Track Scale";
    QTest::newRow("mask centre") << 11 << "Mask 1 Center X";
    QTest::newRow("mask feather") << 16 << "Mask 1 Feather";
    QTest::newRow("blur radius") << 17 << "Effect 1 Blur Radius";
    // A blur fills only the first of its six lanes. The others keep their numbers but have an
    // empty name, so later effects do not move.
    QTest::newRow("empty blur slot") << 18 << "";
    QTest::newRow("custom params in key order") << 23 << "Effect 2 a";
    QTest::newRow("second custom param") << 24 << "Effect 2 b";
    QTest::newRow("slot beyond the custom params") << 25 << "";
    QTest::newRow("past the last lane") << 29 << "";
}

void KeyframeHelpersTest::laneNames()
{
    QFETCH(int, lane);
    QFETCH(QString, name);
    const Clip c = richClip();
    QCOMPARE(KeyframeLanes::name(&c, lane), name);
    QCOMPARE(KeyframeLanes::name(nullptr, 0), QString());

    // The prefix goes only when a name follows it. Underscores inside that name stay, and "VST_12"
    // alone is kept whole, since nothing would be left of it.
    QCOMPARE(KeyframeLanes::customPropertyName("VST_12_Dry_Wet"), QString("Dry_Wet"));
    QCOMPARE(KeyframeLanes::customPropertyName("VST_12"), QString("VST_12"));
    QCOMPARE(KeyframeLanes::customPropertyName("Gain"), QString("Gain"));

    Clip chroma = clip(2, 0, 5);
    chroma.effects.append(effectOfType(ClipEffect::ChromaKey));
    chroma.effects.append(effectOfType(ClipEffect::Pixelate));
    // With no mask the first effect starts at lane 11, so lane 16 is its sixth and last slot and
    // lane 17 belongs to the next effect.
    QCOMPARE(KeyframeLanes::name(&chroma, 16), QString("Effect 1 Spill"));
    QCOMPARE(KeyframeLanes::name(&chroma, 17), QString("Effect 2 Pixel Size"));
}

void KeyframeHelpersTest::laneProperties()
{
    Clip c = richClip();
    // Addresses are compared, not values: the result must point into the clip that was passed in,
    // so that an edit made through it reaches that clip.
    QCOMPARE(KeyframeLanes::property(&c, 2), &c.scaleX);
    QCOMPARE(KeyframeLanes::property(&c, 4), &c.rotation);
    QCOMPARE(KeyframeLanes::property(&c, 5), &c.opacity);
    QCOMPARE(KeyframeLanes::property(&c, 10), &c.tracker.rotation);
    QCOMPARE(KeyframeLanes::property(&c, 13), &c.masks[0].sizeX);
    QCOMPARE(KeyframeLanes::property(&c, 17), &c.effects[0].params[ClipEffect::BlurRadius]);
    // Empty slots, lanes past the end, negative lanes and a missing clip all give null, so callers
    // have to test the pointer before they use it.
    QVERIFY(!KeyframeLanes::property(&c, 18));
    QCOMPARE(KeyframeLanes::property(&c, 23), &c.effects[1].customProps["a"]);
    QVERIFY(!KeyframeLanes::property(&c, 25));
    QVERIFY(!KeyframeLanes::property(&c, 29));
    QVERIFY(!KeyframeLanes::property(&c, -1));
    // The cast gives the null a pointee type, which a bare nullptr does not have.
    QVERIFY(!KeyframeLanes::property(static_cast<Clip *>(nullptr), 0));

    // Custom properties beyond the sixth have no lane; a warp's amount and
    // the corner pin's offsets have none either.
    Clip many = clip(2, 0, 5);
    // Seven names for six slots: "1" to "6" take lanes 11 to 16 and "7" gets none, so the count
    // stays at 11 + 6 = 17.
    many.effects.append(effectOfType(ClipEffect::Warp, {"1", "2", "3", "4", "5", "6", "7"}));
    QCOMPARE(KeyframeLanes::property(&many, 16), &many.effects[0].customProps["6"]);
    QCOMPARE(KeyframeLanes::count(&many), 17);
    Clip pin = clip(3, 0, 5);
    pin.effects.append(effectOfType(ClipEffect::CornerPin));
    for (int k = 0; k < 6; ++k)
        QVERIFY(!KeyframeLanes::property(&pin, 11 + k));
}

// Lane 0 holds keys at 1, 2 and 4 s (values 10, 20, 40); Scale X (lane 2)
// and Scale Y (lane 3) hold keys at 1 s (2 and 3). The clip lasts 5 s.
void KeyframeHelpersTest::movedKeys_data()
{
    QTest::addColumn<KeySelection>("selection");
    QTest::addColumn<double>("delta");
    QTest::addColumn<bool>("uniform");
    QTest::addColumn<Keys>("posX");
    QTest::addColumn<Keys>("scaleX");
    QTest::addColumn<Keys>("scaleY");

    const Keys pos{{1, 10}, {2, 20}, {4, 40}};
    const Keys sx{{1, 2}};
    const Keys sy{{1, 3}};
    // Only the key at 1 s moves, to 1.5 s, and takes its value 10 with it.
    QTest::newRow("one key") << KeySelection{{0, 1.0}} << 0.5 << true << Keys{{1.5, 10}, {2, 20}, {4, 40}} << sx << sy;
    QTest::newRow("no movement") << KeySelection{{0, 2.0}} << 0.0 << true << pos << sx << sy;
    // The key moved from 1 s arrives at 2 s and its value 10 replaces the 20 there.
    QTest::newRow("onto an unselected key replaces it")
        << KeySelection{{0, 1.0}} << 1.0 << true << Keys{{2, 10}, {4, 40}} << sx << sy;
    // Both keys are lifted before either is put down. Moved one by one, the key from 1 s would
    // overwrite the one at 2 s before that had left for 3 s.
    QTest::newRow("two keys onto each other's times")
        << KeySelection{{0, 1.0}, {0, 2.0}} << 1.0 << true << Keys{{2, 10}, {3, 20}, {4, 40}} << sx << sy;
    QTest::newRow("two keys backwards past each other")
        << KeySelection{{0, 2.0}, {0, 4.0}} << -2.0 << true << Keys{{0, 20}, {1, 10}, {2, 40}} << sx << sy;
    // 2 + 9 and 4 + 9 both lie past the end at 5 s, so both keys land there and the value 40 of
    // the later one stays.
    QTest::newRow("clamped to the end, the later key wins")
        << KeySelection{{0, 2.0}, {0, 4.0}} << 9.0 << true << Keys{{1, 10}, {5, 40}} << sx << sy;
    QTest::newRow("clamped to the start")
        << KeySelection{{0, 1.0}} << -3.0 << true << Keys{{0, 10}, {2, 20}, {4, 40}} << sx << sy;
    // The partner key moves in time only: Scale Y goes from 1 to 2 s and keeps its own value 3.
    QTest::newRow("uniform scale takes Scale Y along")
        << KeySelection{{2, 1.0}} << 1.0 << true << pos << Keys{{2, 2}} << Keys{{2, 3}};
    QTest::newRow("uniform scale takes Scale X along")
        << KeySelection{{3, 1.0}} << 1.0 << true << pos << Keys{{2, 2}} << Keys{{2, 3}};
    // Each key is already the other's partner. A second shift would put them at 3 s instead of 2
    // s.
    QTest::newRow("both scale keys selected move once")
        << KeySelection{{2, 1.0}, {3, 1.0}} << 1.0 << true << pos << Keys{{2, 2}} << Keys{{2, 3}};
    QTest::newRow("without uniform scale only the selected key")
        << KeySelection{{2, 1.0}} << 1.0 << false << pos << Keys{{2, 2}} << sy;
    // A selection may name times that hold no key, here 3 s; they are passed over and no key is
    // made.
    QTest::newRow("a selected time without a key") << KeySelection{{0, 3.0}} << 1.0 << true << pos << sx << sy;
}

void KeyframeHelpersTest::movedKeys()
{
    QFETCH(KeySelection, selection);
    QFETCH(double, delta);
    QFETCH(bool, uniform);
    QFETCH(Keys, posX);
    QFETCH(Keys, scaleX);
    QFETCH(Keys, scaleY);

    Clip start = clip(1, 0, 5);
    setKeys(start.posX, {{1, 10}, {2, 20}, {4, 40}});
    setKeys(start.scaleX, {{1, 2}});
    setKeys(start.scaleY, {{1, 3}});
    const Clip moved = KeyframeEdits::movedKeys(start, selection, delta, uniform);
    QCOMPARE(moved.posX.keyframes, posX);
    QCOMPARE(moved.scaleX.keyframes, scaleX);
    QCOMPARE(moved.scaleY.keyframes, scaleY);
    // With the three edited properties set back, the clip must equal the start, which shows that
    // the move touched nothing else in it.
    Clip rest = moved;
    rest.posX = start.posX;
    rest.scaleX = start.scaleX;
    rest.scaleY = start.scaleY;
    QCOMPARE(rest, start);
}

void KeyframeHelpersTest::shiftedSelection()
{
    const KeySelection in{{0, 1.0}, {0, 4.0}, {1, 4.5}};
    // 4 + 2 and 4.5 + 2 are both clamped to 5 s but stay apart, because a key is named by lane and
    // time together. The parentheses keep the macro from splitting the list at its commas.
    QCOMPARE(KeyframeEdits::shiftedSelection(in, 2.0, 5.0), (KeySelection{{0, 3.0}, {0, 5.0}, {1, 5.0}}));
    QCOMPARE(KeyframeEdits::shiftedSelection(in, -2.0, 5.0), (KeySelection{{0, 0.0}, {0, 2.0}, {1, 2.5}}));
    // Pairs that land on one time merge.
    QCOMPARE(KeyframeEdits::shiftedSelection({{0, 4.0}, {0, 4.5}}, 3.0, 5.0), (KeySelection{{0, 5.0}}));
}

void KeyframeHelpersTest::removeKeysKeepsAnimated()
{
    Clip c = richClip();
    setKeys(c.posX, {{1, 10}, {2, 20}});
    setKeys(c.masks[0].feather, {{3, 1}});
    // Lane 16 is the mask's feather. Lane 18 has no property and lane 0 has no key at 7 s; both
    // entries must be passed over without harm to the rest.
    KeyframeEdits::removeKeys(c, {{0, 1.0}, {0, 2.0}, {16, 3.0}, {18, 1.0}, {0, 7.0}});
    QVERIFY(c.posX.animated);
    QVERIFY(c.posX.keyframes.isEmpty());
    QVERIFY(c.masks[0].feather.keyframes.isEmpty());
    // An animated property without keys gives its static value, so deleting the last key does not
    // leave it without a result.
    QCOMPARE(c.posX.valueAt(1.5), c.posX.value);
}

void KeyframeHelpersTest::copyAndPaste_data()
{
    QTest::addColumn<double>("base");
    QTest::addColumn<Keys>("pasted");
    QTest::addColumn<KeySelection>("written");
    QTest::newRow("onto an existing key") << 1.0 << Keys{{1.0, 5}, {2.5, 7}} << KeySelection{{4, 1.0}, {4, 2.5}};
    // The second entry would land at 4 + 1.5 = 5.5 s and is clamped to the clip's end at 5 s.
    QTest::newRow("near the end, clamped") << 4.0 << Keys{{1.0, 100}, {4.0, 5}, {5.0, 7}}
                                           << KeySelection{{4, 4.0}, {4, 5.0}};
}

void KeyframeHelpersTest::copyAndPaste()
{
    QFETCH(double, base);
    QFETCH(Keys, pasted);
    QFETCH(KeySelection, written);

    Clip source = clip(1, 0, 5);
    setKeys(source.rotation, {{2.0, 5}, {3.5, 7}, {4.0, 9}}, false); // the flag is not looked at
    // There is no key at 4.5 s, so two entries come back. Their times count from the earliest
    // copied key: 2 s becomes 0 and 3.5 s becomes 1.5.
    const auto entries = KeyframeEdits::copiedKeys(source, {{4, 2.0}, {4, 3.5}, {4, 4.5}});
    QCOMPARE(int(entries.size()), 2);
    QCOMPARE(entries[0], (KeyframeClipboardEntry{4, 0.0, 5}));
    QCOMPARE(entries[1], (KeyframeClipboardEntry{4, 1.5, 7}));

    Clip target = clip(2, 10, 5);
    setKeys(target.rotation, {{1.0, 100}}, false);
    // This call writes into the target and returns the keys it wrote, so the checks below depend
    // on it. The base is clip-local: the target's start at 10 s plays no part.
    QCOMPARE(KeyframeEdits::pastedKeys(target, entries, base), written);
    QVERIFY(target.rotation.animated);
    QCOMPARE(target.rotation.keyframes, pasted);
}

void KeyframeHelpersTest::snappedToKeys_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("snapped");
    QTest::newRow("near a key") << 1.9 << 2.0;
    QTest::newRow("out of reach") << 3.0 << 3.0;
    QTest::newRow("the nearer of two keys") << 2.375 << 2.5;
    // Both keys lie 0.25 s away and within the reach of 0.3 s, so the earlier one is taken.
    QTest::newRow("a tie goes to the earlier key") << 2.25 << 2.0;
    QTest::newRow("key of a value without a lane") << 3.85 << 4.0;
    QTest::newRow("a static value's keys do not count") << 1.0 << 1.0;
}

void KeyframeHelpersTest::snappedToKeys()
{
    QFETCH(double, time);
    QFETCH(double, snapped);
    Clip c = clip(1, 0, 5);
    setKeys(c.posX, {{2.0, 1}, {2.5, 1}});
    setKeys(c.autoScale, {{4.0, 1}});
    // This key is only 0.1 s from the tested time 1.0, well within reach, so nothing but the
    // cleared flag keeps it from attracting the playhead.
    setKeys(c.posY, {{1.1, 1}}, false);
    QCOMPARE(KeyframeEdits::snappedToKeys(c, time, 0.3), snapped);
}

// The helpers work on plain data, so the tests run without a GUI application or a display.
QTEST_GUILESS_MAIN(KeyframeHelpersTest)
#include "tst_KeyframeHelpers.moc"
