/*
 * Checks how an AnimatableProperty turns a time into a value, moves its keys and goes to JSON and
 * back. The interpolation and shifting tests build a property from table rows and compare the
 * result, while the JSON tests go through toJson, fromJson or both. In JSON the keys are named by
 * their time with six decimals, which limits how exactly a time survives. Reading replaces the
 * whole state, so a property can be reused for a second read. The slots share no data; one changes
 * the default locale and puts it back.
 */
#include "model/AnimatableProperty.h"

#include <QJsonDocument>
#include <QLocale>
#include <QTest>

#include <cmath>

using Keys = QMap<double, double>;

class TestAnimatableProperty : public QObject
{
    Q_OBJECT

private slots:
    void valueAt_data();
    void valueAt();
    void shiftKeyframes_data();
    void shiftKeyframes();
    void shiftKeepsValueAndFlag();
    void writesSixDecimalKeysWhateverTheLocale();
    void closeKeysCollapseOnWriting();
    void readsKeyNames();
    void refusesKeysThatAreNotFinite_data();
    void refusesKeysThatAreNotFinite();
    void readDefaultsAndOverwrite();
    void roundTrip();
};

void TestAnimatableProperty::valueAt_data()
{
    QTest::addColumn<double>("base");
    QTest::addColumn<bool>("animated");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("expected");

    // Rises by 5 per second from 1 s to 3 s. Outside that span the end values hold: 4.0 gives 10,
    // not 15.
    const Keys ramp{{1.0, 0.0}, {3.0, 10.0}};
    QTest::newRow("static, keys ignored") << 7.0 << false << ramp << 2.0 << 7.0;
    QTest::newRow("animated, no keys") << 7.0 << true << Keys{} << 2.0 << 7.0;
    QTest::newRow("single key, before") << 0.0 << true << Keys{{2.0, 5.0}} << -10.0 << 5.0;
    QTest::newRow("single key, on") << 0.0 << true << Keys{{2.0, 5.0}} << 2.0 << 5.0;
    QTest::newRow("single key, after") << 0.0 << true << Keys{{2.0, 5.0}} << 100.0 << 5.0;
    QTest::newRow("before range") << 0.0 << true << ramp << 0.5 << 0.0;
    QTest::newRow("on first key") << 0.0 << true << ramp << 1.0 << 0.0;
    QTest::newRow("midway") << 0.0 << true << ramp << 2.0 << 5.0;
    QTest::newRow("on last key") << 0.0 << true << ramp << 3.0 << 10.0;
    QTest::newRow("after range") << 0.0 << true << ramp << 4.0 << 10.0;
    // A quarter of the way from 4 to -4 is 4 - 0.25 * 8 = 2, so the pair around the time is used
    // and not the first one.
    QTest::newRow("between second pair")
        << 0.0 << true << Keys{{0.0, 0.0}, {1.0, 4.0}, {2.0, -4.0}} << 1.25 << 2.0;
    QTest::newRow("negative key times") << 0.0 << true << Keys{{-2.0, 2.0}, {0.0, 0.0}} << -1.0 << 1.0;
}

void TestAnimatableProperty::valueAt()
{
    QFETCH(double, base);
    QFETCH(bool, animated);
    QFETCH(Keys, keys);
    QFETCH(double, time);
    QFETCH(double, expected);

    AnimatableProperty p(base);
    p.animated = animated;
    p.keyframes = keys;
    QCOMPARE(p.valueAt(time), expected);
}

// The delta is subtracted, so a positive one moves keys earlier: 1.0 - 0.5 = 0.5. Times may fall
// below zero and are not cut off there.
void TestAnimatableProperty::shiftKeyframes_data()
{
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<double>("delta");
    QTest::addColumn<Keys>("expected");

    QTest::newRow("earlier") << Keys{{1.0, 3.0}, {3.0, 4.0}} << 0.5 << Keys{{0.5, 3.0}, {2.5, 4.0}};
    QTest::newRow("into negative") << Keys{{1.0, 3.0}} << 2.0 << Keys{{-1.0, 3.0}};
    QTest::newRow("later") << Keys{{1.0, 3.0}} << -1.5 << Keys{{2.5, 3.0}};
    QTest::newRow("no keys") << Keys{} << 1.0 << Keys{};
}

void TestAnimatableProperty::shiftKeyframes()
{
    QFETCH(Keys, keys);
    QFETCH(double, delta);
    QFETCH(Keys, expected);

    AnimatableProperty p;
    p.animated = true;
    p.keyframes = keys;
    p.shiftKeyframes(delta);
    QCOMPARE(p.keyframes, expected);
}

void TestAnimatableProperty::shiftKeepsValueAndFlag()
{
    AnimatableProperty p(4.0);
    p.keyframes = {{2.0, 1.0}};
    p.shiftKeyframes(1.0);
    QCOMPARE(p.keyframes, (Keys{{1.0, 1.0}})); // shifted although not animated
    QCOMPARE(p.value, 4.0);
    QVERIFY(!p.animated);
}

void TestAnimatableProperty::writesSixDecimalKeysWhateverTheLocale()
{
    const QLocale previous;
    // German writes a decimal comma, so a key name formatted by the default locale would differ
    // from the ones expected below.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    AnimatableProperty p(2.5);
    p.animated = true;
    p.keyframes = {{1.25, 1.0}, {-0.5, 2.0}, {1.2345678, 3.0}};
    const QJsonObject json = p.toJson();
    // Restored before the first check, because a failing QCOMPARE leaves the function at once and
    // later tests would run in German.
    QLocale::setDefault(previous);

    QCOMPARE(json.value("base").toDouble(), 2.5);
    QCOMPARE(json.value("kf").toBool(), true);
    const QJsonObject keys = json.value("keys").toObject();
    // QJsonObject sorts its names as text, and 1.2345678 has been rounded to 1.234568. Reading
    // back therefore gives the rounded time.
    QCOMPARE(keys.keys(), (QStringList{"-0.500000", "1.234568", "1.250000"}));

    AnimatableProperty back;
    back.fromJson(json, 0.0);
    QCOMPARE(back.keyframes, (Keys{{-0.5, 2.0}, {1.234568, 3.0}, {1.25, 1.0}}));
}

// Both times become 1.000000 as names, so the later key overwrites the earlier one and its value 2
// remains.
void TestAnimatableProperty::closeKeysCollapseOnWriting()
{
    AnimatableProperty p;
    p.keyframes = {{1.0000001, 1.0}, {1.0000002, 2.0}};
    const QJsonObject keys = p.toJson().value("keys").toObject();
    QCOMPARE(keys.size(), 1);
    QCOMPARE(keys.value("1.000000").toDouble(), 2.0); // the later time's value survives
}

void TestAnimatableProperty::readsKeyNames()
{
    const QByteArray text = R"({"base": 1, "kf": true, "keys": {"0.500000": 7, "abc": 9, "2": "x"}})";
    AnimatableProperty p;
    p.fromJson(QJsonDocument::fromJson(text).object(), 0.0);
    // A name that is no number reads as time 0, and a value that is no number as 0.0; neither key
    // is dropped.
    QCOMPARE(p.keyframes, (Keys{{0.0, 9.0}, {0.5, 7.0}, {2.0, 0.0}}));
}

void TestAnimatableProperty::refusesKeysThatAreNotFinite_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("inf") << "inf";
    QTest::newRow("-inf") << "-inf";
    QTest::newRow("nan") << "nan";
    // Beyond the largest double, about 1.8e308, so the text has no finite value although it is
    // written as a number.
    QTest::newRow("beyond a double") << "1e400";
    QTest::newRow("below a double") << "-1e400";
}

void TestAnimatableProperty::refusesKeysThatAreNotFinite()
{
    QFETCH(QString, name);
    // A ramp from 0 to 10 over 2 s, and one key whose time is not a number
    // a timeline can hold.
    const QByteArray text = R"({"base": 1, "kf": true, "keys": {"0.000000": 0, "2.000000": 10, ")" + name.toLatin1()
                            + R"(": 99}})";
    AnimatableProperty p;
    p.fromJson(QJsonDocument::fromJson(text).object(), 0.0);
    // The odd key is dropped and its neighbours stay. A NaN time compares false with everything,
    // which would upset the map's order, and an infinite one can turn interpolation into NaN.
    QCOMPARE(p.keyframes, (Keys{{0.0, 0.0}, {2.0, 10.0}}));
    for (double t : {-1.0, 0.0, 0.5, 1.0, 2.0, 1e9})
        QVERIFY2(std::isfinite(p.valueAt(t)), qPrintable(QString::number(t)));
    QCOMPARE(p.valueAt(1.0), 5.0);
}

void TestAnimatableProperty::readDefaultsAndOverwrite()
{
    AnimatableProperty p(3.0);
    p.animated = true;
    p.keyframes = {{1.0, 1.0}};

    // The second argument stands in for a base that is not a number, or missing as in the empty
    // object below. The absent flag and keys reset to false and empty, so nothing of the old state
    // remains.
    p.fromJson(QJsonObject{{"base", "not a number"}}, 200.0);
    QCOMPARE(p.value, 200.0);
    QVERIFY(!p.animated);
    QVERIFY(p.keyframes.isEmpty());

    p.fromJson(QJsonObject{}, 1.0);
    QCOMPARE(p.value, 1.0);
}

void TestAnimatableProperty::roundTrip()
{
    AnimatableProperty p(-12.75);
    p.animated = true;
    // These times fit in six decimals, so they come back exactly; one like 1.2345678 would not.
    p.keyframes = {{-3.0, 1.5}, {0.0, -2.0}, {12.125, 1e6}};
    AnimatableProperty back;
    back.fromJson(QJsonDocument::fromJson(QJsonDocument(p.toJson()).toJson()).object(), 0.0);
    QCOMPARE(back, p);

    AnimatableProperty off(5.0);
    off.keyframes = {{1.0, 1.0}};
    // The target is still animated from the first read, so the flag has to be overwritten with
    // false here.
    back.fromJson(off.toJson(), 0.0);
    QCOMPARE(back, off); // keys of a non-animated property are kept
}

QTEST_GUILESS_MAIN(TestAnimatableProperty)
#include "tst_AnimatableProperty.moc"
