/*
 * Checks that TextProperties survives being written to JSON and to a Base64 payload and read back,
 * and that such a payload can be carried in a generated media path. The cases feed fromJson or
 * fromBase64Payload and compare either the whole object or a single JSON key with what is
 * expected. Whole-object comparison relies on the equality operator of TextProperties, so a field
 * it leaves out would go untested. Each test builds its own objects and shares no state with the
 * others.
 */
#include "model/GeneratedMediaPath.h"
#include "model/TextProperties.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

// Qt Test calls the private slots in order of declaration; a slot ending in _data fills the table
// whose rows the slot of the same name then runs through one at a time.
class TestTextProperties : public QObject
{
    Q_OBJECT

private slots:
    void defaultsRoundTripWithColourText();
    void emptyObjectResetsEveryField();
    void readsWordsAndColourForms_data();
    void readsWordsAndColourForms();
    void clampsToTheEditorsRanges_data();
    void clampsToTheEditorsRanges();
    void payloadIsCompactAndStable();
    void generatedPaths();
};

void TestTextProperties::defaultsRoundTripWithColourText()
{
    const QJsonObject json = TextProperties().toJson();
    QCOMPARE(json.value("color").toString(), QStringLiteral("#ffffffff"));
    QCOMPARE(json.value("outC").toString(), QStringLiteral("#ff000000"));
    QCOMPARE(json.value("shadC").toString(), QStringLiteral("#96000000"));
    QCOMPARE(json.value("hlC").toString(), QStringLiteral("#ff00ff00"));
    // Pins the number of keys, so a field added to toJson must be counted here too.
    QCOMPARE(json.size(), 20);

    TextProperties back;
    // Set away from the default first, so that a text left untouched by fromJson would show up in
    // the comparison.
    back.text = "other";
    back.fromJson(json);
    QCOMPARE(back, TextProperties());

    TextProperties styled;
    styled.text = "Two\nlines";
    styled.italic = true;
    styled.align = 2;
    styled.animStyle = 1;
    styled.animSpeed = 7.5;
    styled.posY = 300.25;
    styled.color = QColor(1, 2, 3, 4);
    styled.words = {{"Two", 0.0, 0.5}, {"lines", 0.5, 1.25}};
    TextProperties styledBack;
    // Goes through real JSON text, not just the object in memory, so the line break in the text
    // and the fractions also pass the writer and the parser.
    styledBack.fromJson(QJsonDocument::fromJson(QJsonDocument(styled.toJson()).toJson()).object());
    QCOMPARE(styledBack, styled);
}

void TestTextProperties::emptyObjectResetsEveryField()
{
    // fromJson replaces and does not merge: values set beforehand must give way to the defaults
    // when their key is missing.
    TextProperties p;
    p.text = "Changed";
    p.fontSize = 12;
    p.bold = false;
    p.fontFamily = "Serif";
    p.words = {{"w", 1, 2}};
    p.fromJson(QJsonObject{{"size", "big"}}); // mistyped counts as absent
    QCOMPARE(p, TextProperties());
}

void TestTextProperties::readsWordsAndColourForms_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("wordCount");

    // Qt reads eight digits as alpha first: 80 is alpha 128, then ff, 00, 00 are red, green and
    // blue.
    QTest::newRow("eight digits") << QByteArray(R"({"color": "#80ff0000"})") << QColor(255, 0, 0, 128) << 0;
    QTest::newRow("six digits") << QByteArray(R"({"color": "#00ff00"})") << QColor(0, 255, 0) << 0;
    QTest::newRow("colour name") << QByteArray(R"({"color": "blue"})") << QColor(0, 0, 255) << 0;
    // A string that is no colour falls back to opaque white, the same colour a default object
    // writes.
    QTest::newRow("unparsable") << QByteArray(R"({"color": "nonsense"})") << QColor(255, 255, 255) << 0;
    // A word without "s" starts at 0, and an empty object still counts as a word with default
    // values, so three entries give three words.
    QTest::newRow("three words")
        << QByteArray(R"({"words": [{"w": "a", "s": 1, "e": 2}, {"w": "b", "e": 3}, {}]})")
        << QColor(255, 255, 255) << 3;
}

void TestTextProperties::readsWordsAndColourForms()
{
    QFETCH(QByteArray, json);
    QFETCH(QColor, colour);
    QFETCH(int, wordCount);
    TextProperties p;
    p.fromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(p.color.isValid(), colour.isValid());
    if (colour.isValid())
        QCOMPARE(p.color.rgba(), colour.rgba());
    // A failed QCOMPARE leaves the function, so the indexing below is reached only with the
    // expected count.
    QCOMPARE(p.words.size(), wordCount);
    if (wordCount == 3) {
        QCOMPARE(p.words[0], (SubtitleWord{"a", 1.0, 2.0}));
        QCOMPARE(p.words[1], (SubtitleWord{"b", 0.0, 3.0}));
        QCOMPARE(p.words[2], SubtitleWord());
    }
}

void TestTextProperties::clampsToTheEditorsRanges_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<double>("expected");

    QTest::newRow("negative font size") << QByteArray(R"({"size": -72})") << QByteArray("size") << 10.0;
    QTest::newRow("zero font size") << QByteArray(R"({"size": 0})") << QByteArray("size") << 10.0;
    QTest::newRow("huge font size") << QByteArray(R"({"size": 100000})") << QByteArray("size") << 500.0;
    QTest::newRow("negative outline") << QByteArray(R"({"outW": -4})") << QByteArray("outW") << 1.0;
    QTest::newRow("wide outline") << QByteArray(R"({"outW": 900})") << QByteArray("outW") << 50.0;
    QTest::newRow("alignment 7") << QByteArray(R"({"align": 7})") << QByteArray("align") << 2.0;
    QTest::newRow("alignment -1") << QByteArray(R"({"align": -1})") << QByteArray("align") << 0.0;
    QTest::newRow("animation style 9") << QByteArray(R"({"aStyle": 9})") << QByteArray("aStyle") << 2.0;
    QTest::newRow("speed zero") << QByteArray(R"({"aSpeed": 0})") << QByteArray("aSpeed") << 1.0;
    QTest::newRow("speed negative") << QByteArray(R"({"aSpeed": -15})") << QByteArray("aSpeed") << 1.0;
    // 1e308 is still a finite double, so it arrives as a number and has to be limited by the
    // clamp.
    QTest::newRow("speed huge") << QByteArray(R"({"aSpeed": 1e308})") << QByteArray("aSpeed") << 500.0;
    QTest::newRow("position far above") << QByteArray(R"({"posY": -1e308})") << QByteArray("posY") << -1.0;
    // Values inside their ranges pass unchanged; a fraction such as 7.5 is not rounded.
    QTest::newRow("in range") << QByteArray(R"({"size": 48, "outW": 2, "align": 0, "aSpeed": 7.5})")
                              << QByteArray("aSpeed") << 7.5;
}

void TestTextProperties::clampsToTheEditorsRanges()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, key);
    QFETCH(double, expected);
    TextProperties p;
    p.fromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(p.toJson().value(QLatin1String(key)).toDouble(), expected);
    // What was read is what the editor shows and saves again.
    TextProperties again;
    again.fromJson(p.toJson());
    QCOMPARE(again, p);
}

void TestTextProperties::payloadIsCompactAndStable()
{
    TextProperties p;
    p.text = "Hello, world: \"quoted\"\nsecond line";
    const QByteArray payload = p.toBase64Payload();
    const QByteArray compact = QByteArray::fromBase64(payload);
    // The text has its own colon, comma and line break, but none of them can trip the check: no
    // quote precedes its colon or follows its comma, and JSON writes the break as an escape.
    QVERIFY(!compact.contains("\": ") && !compact.contains('\n') && !compact.contains(", \""));
    QCOMPARE(payload.size() % 4, 0); // padded
    // Two separate objects with equal values must give the same bytes, or equal texts would not
    // share one path.
    QCOMPARE(TextProperties().toBase64Payload(), TextProperties().toBase64Payload());
    QCOMPARE(TextProperties::fromBase64Payload(payload), p);
}

void TestTextProperties::generatedPaths()
{
    TextProperties p;
    p.text = "Title";
    const QString path = GeneratedMediaPath::forText(p);
    QVERIFY(GeneratedMediaPath::isText(path));
    QCOMPARE(GeneratedMediaPath::forText(p), path); // equal text, equal path
    const QString tagged = GeneratedMediaPath::forText(p, "srt_1700000000000_3");
    QCOMPARE(tagged, path + "?uid=srt_1700000000000_3");
    // content drops the uid suffix, leaving the bare payload; Base64 is plain ASCII, so toLatin1
    // loses nothing.
    QCOMPARE(TextProperties::fromBase64Payload(GeneratedMediaPath::content(tagged).toLatin1()), p);

    // The constructor takes alpha last while the path puts it first, so ff, 33, 66, aa becomes
    // #aaff3366.
    const QString colour = GeneratedMediaPath::forColor(QColor(0xff, 0x33, 0x66, 0xaa), "x");
    QCOMPARE(colour, QStringLiteral("vorlix://color/#aaff3366?uid=x"));
    QVERIFY(GeneratedMediaPath::isColor(colour));
    QCOMPARE(GeneratedMediaPath::content(colour), QStringLiteral("#aaff3366"));
    // An ordinary file path has no generated content and yields an empty string.
    QCOMPARE(GeneratedMediaPath::content("/a/b.mp4"), QString());
}

// Runs on QCoreApplication, so no display is needed. The .moc include has to follow because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestTextProperties)
#include "tst_TextProperties.moc"
