// The inspector's write rules on plain properties: the value-write rule of
// its fields, the keyframe button's switch, the linked scale and the colour
// swatch's text.

#include "inspector/PropertyEdits.h"
#include "model/AnimatableProperty.h"
#include "model/ClipEffect.h"

#include <QTest>

// Registers the type with Qt's meta-object system, which addColumn and QFETCH need to carry a
// whole property through a data table.
Q_DECLARE_METATYPE(AnimatableProperty)

using KeyMap = QMap<double, double>;

namespace {

// Builds an animated property. The static value stays beneath the keys and the tests compare it
// too, so a row that starts from another value has to repeat it in its expected property.
AnimatableProperty keyed(const KeyMap &keys, double value = 0.0)
{
    AnimatableProperty p(value);
    p.animated = true;
    p.keyframes = keys;
    return p;
}

} // namespace

class tst_PropertyEdits : public QObject
{
    Q_OBJECT

private slots:
    void valueWrite_data();
    void valueWrite();
    void valueWriteMeasuresAgainstTheReference();
    void toggle_data();
    void toggle();
    void linkedMagnitudeKeepsTheFlip_data();
    void linkedMagnitudeKeepsTheFlip();
    void swatchTruncates();
    void identityPathByType();
};

void tst_PropertyEdits::valueWrite_data()
{
    QTest::addColumn<AnimatableProperty>("property");
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("x");
    QTest::addColumn<bool>("wrote");
    QTest::addColumn<AnimatableProperty>("expected");

    QTest::newRow("static takes the value") << AnimatableProperty(3.0) << 1.0 << 5.0 << true << AnimatableProperty(5.0);
    // The change is 0.00009, just under the tolerance, so the target keeps 3.0 and the call
    // returns false.
    QTest::newRow("within 0.0001 writes nothing")
        << AnimatableProperty(3.0) << 1.0 << 3.00009 << false << AnimatableProperty(3.0);
    // The flag decides, not the presence of keys: the static value goes from 1.0 to 2.0 and the
    // key at 0.0 keeps its 9.0.
    QTest::newRow("static with keys but not animated")
        << [] { AnimatableProperty p(1.0); p.keyframes = {{0.0, 9.0}}; return p; }() << 1.0 << 2.0 << true
        << [] { AnimatableProperty p(2.0); p.keyframes = {{0.0, 9.0}}; return p; }();
    // Both keys lie within 0.05 of 2.0. The one at 1.96 takes the 50 although 2.01 is nearer.
    QTest::newRow("key at t - 0.04 is reused, none added")
        << keyed({{1.96, 0.0}, {2.01, 10.0}}) << 2.0 << 50.0 << true << keyed({{1.96, 50.0}, {2.01, 10.0}});
    QTest::newRow("nearest key 0.06 away: new key at t")
        << keyed({{2.06, 10.0}}) << 2.0 << 4.0 << true << keyed({{2.0, 4.0}, {2.06, 10.0}});
    // Even a key exactly at t does not go first: 1.95 takes the 7 and the key at 2.0 keeps its 10.
    QTest::newRow("earliest in the window, not the nearest")
        << keyed({{1.95, 0.0}, {2.0, 10.0}}) << 2.0 << 7.0 << true << keyed({{1.95, 7.0}, {2.0, 10.0}});
    QTest::newRow("window upper bound inclusive")
        << keyed({{2.05, 10.0}}) << 2.0 << 7.0 << true << keyed({{2.05, 7.0}});
    // Without keys the property stands at its static 3.0, so 7.0 counts as a change. It goes into
    // a key at 2.0 and the static value is left alone.
    QTest::newRow("animated without keys gets its first key")
        << keyed({}, 3.0) << 2.0 << 7.0 << true << keyed({{2.0, 7.0}}, 3.0);
    // Halfway along 0 to 100 the curve is at 50 already, so no key is added, though none lies near
    // t.
    QTest::newRow("curve already gives the value")
        << keyed({{0.0, 0.0}, {4.0, 100.0}}) << 2.0 << 50.0 << false << keyed({{0.0, 0.0}, {4.0, 100.0}});
}

void tst_PropertyEdits::valueWrite()
{
    QFETCH(AnimatableProperty, property);
    QFETCH(double, t);
    QFETCH(double, x);
    QFETCH(bool, wrote);
    QFETCH(AnimatableProperty, expected);
    // The target starts as a copy, so the property itself can serve as the unedited reference in
    // the same call.
    AnimatableProperty target = property;
    QCOMPARE(PropertyEdits::setPropertyValueAt(t, property, target, x), wrote);
    QCOMPARE(target.value, expected.value);
    QCOMPARE(target.animated, expected.animated);
    QCOMPARE(target.keyframes, expected.keyframes);
}

void tst_PropertyEdits::valueWriteMeasuresAgainstTheReference()
{
    // The target may already differ (a linked field wrote it); the change is
    // judged against the state before the edit.
    const AnimatableProperty reference(1.0);
    AnimatableProperty target(2.0);
    // Reference and new value are both 1.0, so nothing is written. Measured against the target's
    // 2.0, the same call would count as a change.
    QVERIFY(!PropertyEdits::setPropertyValueAt(0.0, reference, target, 1.0));
    QCOMPARE(target.value, 2.0);
}

void tst_PropertyEdits::toggle_data()
{
    QTest::addColumn<AnimatableProperty>("property");
    QTest::addColumn<bool>("on");
    QTest::addColumn<double>("t");
    QTest::addColumn<AnimatableProperty>("expected");

    QTest::newRow("on: static value keyed at t") << AnimatableProperty(0.8) << true << 2.0 << keyed({{2.0, 0.8}}, 0.8);
    // The property is not animated yet, but its leftover ramp gives 10 at 1.0 and that becomes the
    // new key. The static 5.0 is neither keyed nor changed.
    QTest::newRow("on: stale keys give the curve's value")
        << [] { AnimatableProperty p(5.0); p.keyframes = {{0.0, 0.0}, {4.0, 40.0}}; return p; }() << true << 1.0
        << keyed({{0.0, 0.0}, {1.0, 10.0}, {4.0, 40.0}}, 5.0);
    // The key at 0.99 is inside the 0.05 window that a value write would reuse, yet switching on
    // adds its own key at exactly 1.0.
    QTest::newRow("on: a key at t is overwritten, near keys are not reused")
        << keyed({{0.99, 3.0}, {2.0, 3.0}}) << true << 1.0 << keyed({{0.99, 3.0}, {1.0, 3.0}, {2.0, 3.0}});
    // A ramp from 0 to 100 over 2 s stands at 50 at 1.0. That becomes the static value, and the
    // keys are dropped.
    QTest::newRow("off: the value at t stays, statically")
        << keyed({{0.0, 0.0}, {2.0, 100.0}}) << false << 1.0 << AnimatableProperty(50.0);
    QTest::newRow("off: before the first key") << keyed({{1.0, 7.0}, {2.0, 9.0}}) << false << 0.0
                                               << AnimatableProperty(7.0);
}

void tst_PropertyEdits::toggle()
{
    QFETCH(AnimatableProperty, property);
    QFETCH(bool, on);
    QFETCH(double, t);
    QFETCH(AnimatableProperty, expected);
    PropertyEdits::toggleKeyframing(property, on, t);
    QCOMPARE(property.value, expected.value);
    QCOMPARE(property.animated, expected.animated);
    QCOMPARE(property.keyframes, expected.keyframes);
}

// The size comes from the source and the sign from the other scale: -3 with 1 gives 3, and -3 with
// -0.5 gives -3.
void tst_PropertyEdits::linkedMagnitudeKeepsTheFlip_data()
{
    QTest::addColumn<double>("source");
    QTest::addColumn<double>("other");
    QTest::addColumn<double>("expected");
    QTest::newRow("both positive") << 2.0 << 1.0 << 2.0;
    QTest::newRow("other flipped") << 2.0 << -1.0 << -2.0;
    QTest::newRow("source flipped") << -3.0 << 1.0 << 3.0;
    QTest::newRow("both flipped") << -3.0 << -0.5 << -3.0;
}

void tst_PropertyEdits::linkedMagnitudeKeepsTheFlip()
{
    QFETCH(double, source);
    QFETCH(double, other);
    QFETCH(double, expected);
    QCOMPARE(PropertyEdits::linkedMagnitude(source, other), expected);
}

void tst_PropertyEdits::swatchTruncates()
{
    // Half of 255 is 127.5, which is cut to 127; rounding would give 128.
    QCOMPARE(PropertyEdits::colourSwatchStyle(1.0, 0.5, 0.0),
             QStringLiteral("border: 1px solid #555; border-radius: 3px; background-color: rgb(255, 127, 0);"));
}

void tst_PropertyEdits::identityPathByType()
{
    // All three paths are filled with different text, so a wrong choice shows. Types 5 and 6 have
    // paths of their own, while 3, 9 and 0 use the shader path.
    ClipEffect effect;
    effect.shaderPath = QStringLiteral("s");
    effect.vst3Path = QStringLiteral("v");
    effect.nativePath = QStringLiteral("n");
    const std::pair<int, const char *> cases[] = {{3, "s"}, {5, "v"}, {6, "n"}, {9, "s"}, {0, "s"}};
    for (const auto &[type, path] : cases) {
        effect.type = type;
        QCOMPARE(PropertyEdits::effectIdentityPath(effect), QString::fromLatin1(path));
    }
}

QTEST_GUILESS_MAIN(tst_PropertyEdits)
#include "tst_PropertyEdits.moc"
