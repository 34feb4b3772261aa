/*
 * Checks pictures that are made from a description in a path, flat colours and text, instead of
 * being read from a file. Several tests go through frameOf, which opens a VideoDecoder on such a
 * path, sets the wanted size, seeks and takes one frame; others call GeneratedPicture directly and
 * compare whole images, since equal settings must give equal pixels. The cache keys are checked
 * along with the pixels, because they decide when two frames count as the same picture. The last
 * test checks that ClipFrameSource hands out the same bytes as GeneratedPicture.
 */
#include "engine/decoding/ClipFrameSource.h"
#include "engine/pictures/GeneratedPicture.h"
#include "engine/decoding/VideoDecoder.h"
#include "model/GeneratedMediaPath.h"
#include "tests/support/TestFonts.h"

#include <QGuiApplication>
#include <QTest>

#include <thread>

namespace {

// Gives null when the path cannot be opened. The result of getFrame is not passed on, so callers
// look at the pointer. A width and height of 0 leave the choice of size to the decoder, which then
// makes 1920 x 1080.
VideoFramePtr frameOf(const QString &path, int width = 0, int height = 0, double time = 0.0)
{
    VideoDecoder d;
    if (!d.open(path, false, false, 5))
        return nullptr;
    // The size is set after open and before seek, so that the first frame drawn already has it.
    d.generatedWidth = width;
    d.generatedHeight = height;
    d.seek(time, true, 1.0);
    VideoFramePtr f;
    d.getFrame(f);
    return f;
}

// Expects four bytes a pixel with the alpha last, since it reads byte x * 4 + 3. Rows are fetched
// one by one, so padding at their ends does no harm. An image without pixels counts as
// transparent.
bool fullyTransparent(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            if (row[x * 4 + 3] != 0)
                return false;
    }
    return true;
}

// The largest alpha difference between rows y of `a` and y + shift of `b`.
int largestAlphaDifference(const QImage &a, const QImage &b, int shift)
{
    int largest = 0;
    // Rows of b above the shift have no partner and are left out: with 300 rows and a shift of 60,
    // 240 rows are compared. The shift must not be negative, and both images need the same width.
    for (int y = 0; y + shift < b.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            largest = std::max(largest, std::abs(a.pixelColor(x, y).alpha() - b.pixelColor(x, y + shift).alpha()));
    return largest;
}

// Sets the font and size explicitly and leaves the other properties at their defaults; the tests
// change what they need on their own copy.
TextProperties sample(const QString &text)
{
    TextProperties p;
    p.text = text;
    p.fontFamily = TestFonts::textFamily();
    p.fontSize = 30;
    return p;
}

// The drawn part of a picture: its pixels of some opacity, their bounds, and
// how many of them have the colour `pen` (within a few levels).
struct Ink
{
    // Starts as a null rectangle, and stays so when nothing is drawn.
    QRect bounds;
    int pixels = 0;
    int inPen = 0;
};

Ink inkOf(const QImage &picture, const QColor &pen)
{
    Ink ink;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // Pixels under half opacity, such as the soft edges of strokes, count neither as ink
            // nor towards the bounds.
            if (c.alpha() < 128)
                continue;
            ++ink.pixels;
            // Uniting a null rectangle with another gives the other one, so the first pixel found
            // sets the bounds and later ones widen them.
            ink.bounds |= QRect(x, y, 1, 1);
            if (std::abs(c.red() - pen.red()) <= 8 && std::abs(c.green() - pen.green()) <= 8
                && std::abs(c.blue() - pen.blue()) <= 8)
                ++ink.inPen;
        }
    return ink;
}

} // namespace

// Qt Test runs a slot once for each row of the slot of the same name ending in _data, and once in
// all where there is none.
class TestGeneratedMedia : public QObject
{
    Q_OBJECT

private slots:
    void colourFramesAreExactAndEven();
    void contentKeys();
    void framesAreSharedUntilContentChanges();
    void typewriterShowsPrefix();
    void typewriterStepsAreWholeCharacters_data();
    void typewriterStepsAreWholeCharacters();
    void emojiAreDrawnWhole_data();
    void emojiAreDrawnWhole();
    void rollingCreditsMove();
    void textLayoutIsSizeAware();
    void frameSourceDrawsTheSamePictures();
};

void TestGeneratedMedia::colourFramesAreExactAndEven()
{
    // The odd size asked for comes out as 1280 x 720: each side is rounded down to an even number.
    const VideoFramePtr f = frameOf("vorlix://color/#ccff3366?uid=paste_1_2", 1281, 721);
    QVERIFY(f);
    QCOMPARE(f->width, 1280);
    QCOMPARE(f->height, 720);
    QCOMPARE(f->rgbaStride, 1280 * 4);
    const QByteArray &px = f->rgbaPixels();
    QCOMPARE(px.size(), 1280 * 720 * 4);
    // The path writes the colour as alpha, red, green, blue, while the pixels hold red, green,
    // blue, alpha. The colours are not multiplied by the alpha: red stays 0xff although the alpha
    // is 0xcc.
    for (qsizetype i = 0; i < px.size(); i += 4)
        QVERIFY(uchar(px[i]) == 0xff && uchar(px[i + 1]) == 0x33 && uchar(px[i + 2]) == 0x66 && uchar(px[i + 3]) == 0xcc);
    // The key is made from the colour and the evened size. The uid of the path is not in it, so
    // two clips of one colour and size share a key.
    QCOMPARE(f->cacheKey, fnv1a64("color_#ccff3366_1280x720"));

    const VideoFramePtr defaults = frameOf("vorlix://color/#ff000000");
    QCOMPARE(defaults->width, 1920);
    QCOMPARE(defaults->height, 1080);

    // A colour that cannot be parsed gives opaque black, not a failed open. The expected length of
    // 32, for 4 x 2 pixels, is passed because the literal contains zero bytes, at which a plain
    // string would end.
    const VideoFramePtr invalid = frameOf("vorlix://color/not-a-colour", 4, 2);
    QVERIFY(invalid);
    QCOMPARE(invalid->rgbaPixels(), QByteArray("\0\0\0\xff\0\0\0\xff\0\0\0\xff\0\0\0\xff\0\0\0\xff\0\0\0\xff\0\0\0\xff\0\0\0\xff", 32));
}

void TestGeneratedMedia::contentKeys()
{
    const TextProperties p = sample("Key test");
    const QString path = GeneratedMediaPath::forText(p);
    // The uid tells clips apart, not pictures, so it must leave the key alone. A change of text,
    // size or alpha must change it.
    QCOMPARE(frameOf(path, 320, 180)->cacheKey, frameOf(path + "?uid=srt_17_3", 320, 180)->cacheKey);
    TextProperties other = p;
    other.text = "Key test!";
    QVERIFY(frameOf(GeneratedMediaPath::forText(other), 320, 180)->cacheKey != frameOf(path, 320, 180)->cacheKey);
    // Both widths are even; 320 and 321 would come to the same picture after rounding.
    QVERIFY(frameOf(path, 320, 180)->cacheKey != frameOf(path, 322, 180)->cacheKey);
    QVERIFY(frameOf("vorlix://color/#ff102030", 8, 8)->cacheKey != frameOf("vorlix://color/#80102030", 8, 8)->cacheKey);
}

void TestGeneratedMedia::framesAreSharedUntilContentChanges()
{
    TextProperties p = sample("one two");
    p.useHighlight = true;
    // Each word has a start and an end in seconds, with a gap from 0.5 to 1.0 in which neither is
    // lit.
    p.words = {{"one", 0.0, 0.5}, {"two", 1.0, 1.5}};
    VideoDecoder d;
    QVERIFY(d.open(GeneratedMediaPath::forText(p), false, false, 5));
    d.generatedWidth = 320;
    d.generatedHeight = 180;
    VideoFramePtr a, b, c;
    d.seek(0.6, true, 1.0); // between the two words: nothing lit
    QVERIFY(d.getFrame(a));
    QVERIFY(d.getFrame(b)); // 1/30 s later, still between them
    // Each getFrame moves on by one frame at 30 fps, so the second frame has its own time although
    // the picture is unchanged.
    QCOMPARE(b->pts, a->pts + 1.0 / 30.0);
    QCOMPARE(a->rgbaPixels().constData(), b->rgbaPixels().constData());
    // The second argument of seek decides the draft mark: true gave a frame without it, false
    // gives one with it. At 1.2 s the word from 1.0 to 1.5 is lit.
    d.seek(1.2, false, 1.0); // the second word is lit: a new picture, marked draft
    QVERIFY(d.getFrame(c));
    QVERIFY(c->cacheKey != a->cacheKey);
    QVERIFY(c->rgbaPixels() != a->rgbaPixels());
    QVERIFY(c->isDraft && !a->isDraft);
    // The frame at 1.2 s has been taken, so the next time on offer is one frame later.
    double peeked = 0;
    QVERIFY(d.peekPts(peeked));
    QCOMPARE(peeked, 1.2 + 1.0 / 30.0);
}

void TestGeneratedMedia::typewriterShowsPrefix()
{
    const QSize size(640, 360);
    TextProperties typed = sample("Hello typewriter world");
    // Style 1 types the text out, with animSpeed as characters a second. At time 0 the count is
    // int(0 x 15) = 0, hence the empty picture.
    typed.animStyle = 1;
    typed.animSpeed = 15;
    QVERIFY(fullyTransparent(GeneratedPicture::textPicture(typed, 0.0, size)));

    TextProperties prefix = typed;
    prefix.animStyle = 0;
    prefix.text = "Hello t"; // int(0.5 x 15) = 7 characters
    QCOMPARE(GeneratedPicture::textPicture(typed, 0.5, size), GeneratedPicture::textPicture(prefix, 0.0, size));
    // The content string carries the number of characters shown, not the time, so it stays the
    // same between two steps.
    QVERIFY(GeneratedPicture::textContent("p", typed, 0.5, size).contains("_7_640x360"));

    prefix.text = typed.text; // past the end the whole text stays
    QCOMPARE(GeneratedPicture::textPicture(typed, 100.0, size), GeneratedPicture::textPicture(prefix, 0.0, size));
}

void TestGeneratedMedia::typewriterStepsAreWholeCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("time"); // at one character a second
    QTest::addColumn<QString>("shown");
    // Time is in characters as a reader counts them. This emoji is two UTF-16 units, so cutting
    // the text after one unit would leave half a surrogate pair.
    QTest::newRow("an emoji of two units") << QStringLiteral("🎉 party") << 1.0 << QStringLiteral("🎉");
    QTest::newRow("a skin tone") << QStringLiteral("👍🏽 well done") << 1.0 << QStringLiteral("👍🏽");
    // The family is three emoji held together by two joiners, eight units in all, yet one step.
    // After two seconds the a and the family are there and the b is not.
    QTest::newRow("a joined family") << QStringLiteral("a👨‍👩‍👧b") << 2.0 << QStringLiteral("a👨‍👩‍👧");
    QTest::newRow("a flag") << QStringLiteral("🇬🇪 Tbilisi") << 1.0 << QStringLiteral("🇬🇪");
    // The accent is a combining mark of its own, so four steps show five units. Stopping at four
    // units would drop the accent.
    QTest::newRow("a letter and its accent") << QStringLiteral("Cafe\u0301 noir") << 4.0 << QStringLiteral("Cafe\u0301");
}

// Each step of the typewriter adds a character as the user sees it, never
// half of one.
void TestGeneratedMedia::typewriterStepsAreWholeCharacters()
{
    QFETCH(QString, text);
    QFETCH(double, time);
    QFETCH(QString, shown);
    const QSize size(640, 360);
    TextProperties typed = sample(text);
    typed.animStyle = 1;
    typed.animSpeed = 1;
    TextProperties whole = typed;
    whole.animStyle = 0;
    whole.text = shown;
    QCOMPARE(GeneratedPicture::textPicture(typed, time, size), GeneratedPicture::textPicture(whole, 0.0, size));
}

void TestGeneratedMedia::emojiAreDrawnWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("thumbs up with a skin tone") << QStringLiteral("👍🏽");
    QTest::newRow("a family") << QStringLiteral("👨‍👩‍👧");
    QTest::newRow("the rainbow flag") << QStringLiteral("🏳️‍🌈");
    QTest::newRow("a technologist") << QStringLiteral("🧑‍💻");
    QTest::newRow("a keycap") << QStringLiteral("1️⃣");
    QTest::newRow("a heart asked to be an emoji") << QStringLiteral("❤️");
}

// A text clip's emoji is drawn as one colour picture, as the emoji font
// has it, not as black-and-white parts in the text's colour, side by side:
// its ink is no wider than that of a lone emoji, and hardly any of it has
// the text's colour. The same picture on any thread (the preview's decoder
// and the export draw on their own).
void TestGeneratedMedia::emojiAreDrawnWhole()
{
    QFETCH(QString, text);
    // A missing emoji font fails the test instead of skipping it, as nothing below can be judged
    // without one.
    QVERIFY2(!TestFonts::emojiFamily().isEmpty(), "no colour emoji font (fonts-noto-color-emoji)");
    const QSize size(640, 360);
    const QColor pen(255, 0, 255);
    // Outline and shadow are switched off because they would add ink of other colours and widen
    // the bounds that are measured.
    const auto look = [&pen](const QString &shown) {
        TextProperties p = sample(shown);
        p.fontSize = 60;
        p.color = pen;
        p.outline = false;
        p.shadow = false;
        return p;
    };
    const Ink lone = inkOf(GeneratedPicture::textPicture(look(QStringLiteral("😀")), 0.0, size), pen);
    const QImage picture = GeneratedPicture::textPicture(look(text), 0.0, size);
    const Ink ink = inkOf(picture, pen);
    QVERIFY(lone.pixels > 0 && ink.pixels > 0);
    // Two emoji side by side would be about twice as wide as one; the factor 1.3 leaves room for
    // shapes that differ a little.
    QVERIFY2(ink.bounds.width() <= lone.bounds.width() * 1.3,
             qPrintable(QStringLiteral("%1 px wide, a lone emoji %2 px: drawn in parts")
                            .arg(ink.bounds.width())
                            .arg(lone.bounds.width())));
    // Fewer than one ink pixel in twenty may have the pen's colour: of 1000, at most 49.
    QVERIFY2(ink.inPen * 20 < ink.pixels,
             qPrintable(QStringLiteral("%1 of %2 pixels in the text's colour: drawn without colour")
                            .arg(ink.inPen)
                            .arg(ink.pixels)));
    QImage elsewhere;
    // The join comes before the comparison, so the image is complete and no longer written to when
    // it is read.
    std::thread([&] { elsewhere = GeneratedPicture::textPicture(look(text), 0.0, size); }).join();
    QCOMPARE(elsewhere, picture);
}

void TestGeneratedMedia::rollingCreditsMove()
{
    const QSize size(400, 300);
    TextProperties credits = sample("Director\nProducer\nEditor");
    credits.animStyle = 2;
    credits.animSpeed = 15;
    const QImage start = GeneratedPicture::textPicture(credits, 0.0, size);
    // The text moves up by 4 s x 15 = 60 px, so row y of the later picture matches row y + 60 of
    // the first.
    const QImage later = GeneratedPicture::textPicture(credits, 4.0, size); // 60 px higher
    QVERIFY(!fullyTransparent(later));
    // Antialiased strokes round a little differently at other heights.
    QVERIFY(largestAlphaDifference(later, start, 60) <= 16);
    // Without the shift the same two pictures must differ by more than half the alpha range; text
    // that stood still would give 0.
    QVERIFY(largestAlphaDifference(later, start, 0) > 128); // it did move
    QVERIFY(GeneratedPicture::textContent("p", credits, 4.0, size).contains("_4.00_"));
}

void TestGeneratedMedia::textLayoutIsSizeAware()
{
    // Left and right alignment keep 50 px margins; a long line wraps.
    TextProperties left = sample("Left");
    left.align = 0;
    left.shadow = false;
    left.outline = false;
    const QImage image = GeneratedPicture::textPicture(left, 0.0, QSize(400, 200));
    int firstInk = -1;
    // Searches column by column from the left. The break leaves just the inner loop; the outer one
    // ends because firstInk is no longer negative.
    for (int x = 0; x < 400 && firstInk < 0; ++x)
        for (int y = 0; y < 200; ++y)
            if (image.pixelColor(x, y).alpha() > 0) {
                firstInk = x;
                break;
            }
    // The range allows for the small gap between the margin and the letter's own edge. A picture
    // without ink leaves -1 and fails here too.
    QVERIFY2(firstInk >= 50 && firstInk < 60, qPrintable(QString::number(firstInk)));

    TextProperties wrapped = sample("a very long line of words that cannot fit in one row");
    QImage narrow = GeneratedPicture::textPicture(wrapped, 0.0, QSize(300, 400));
    // Counts rows with some visible pixel; the break keeps a row from being counted twice.
    int inkRows = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 300; ++x)
            if (narrow.pixelColor(x, y).alpha() > 0) {
                ++inkRows;
                break;
            }
    QVERIFY(inkRows > 80); // several lines, not one
}

void TestGeneratedMedia::frameSourceDrawsTheSamePictures()
{
    TextProperties p = sample("Same picture");
    const QString path = GeneratedMediaPath::forText(p) + "?uid=x";
    ClipFrameSource source;
    QVERIFY(source.open(path, false, false, 5));
    QByteArray out;
    int stride = 0;
    QVERIFY(source.getFrame(0.0, out, 320, 180, stride));
    QCOMPARE(stride, 320 * 4);
    const QImage expected = GeneratedPicture::textPicture(p, 0.0, QSize(320, 180));
    // The buffer is cut to the picture's size before comparing. Reading the expected image in one
    // piece works because a row of 320 four-byte pixels needs no padding.
    QCOMPARE(out.left(320 * 180 * 4), QByteArray(reinterpret_cast<const char *>(expected.constBits()), 320 * 180 * 4));

    // The same source is opened again on another path, and must then give the new picture and not
    // the text.
    QVERIFY(source.open("vorlix://color/#ff0000ff", false, false, 5));
    QVERIFY(source.getFrame(1.0, out, 2, 2, stride));
    QCOMPARE(out.left(16), QByteArray("\0\0\xff\xff\0\0\xff\xff\0\0\xff\xff\0\0\xff\xff", 16));
    QVERIFY(source.getFrame(1.0, out, 3, 1, stride)); // a new size, a new picture
    // Three pixels of four bytes: the odd width is kept here, whereas frameOf's decoder rounds it
    // down.
    QCOMPARE(stride, 12);
}

// Drawing text with fonts needs a QGuiApplication, which the guiless variant of this macro does
// not create.
QTEST_MAIN(TestGeneratedMedia)
#include "tst_GeneratedMedia.moc"
