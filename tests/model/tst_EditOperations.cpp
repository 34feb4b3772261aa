/*
 * Checks how the timeline model computes edge drags: trims, ripple trims, rate stretches and
 * rolls. Each row gives a clip, a drag in seconds and the expected outcome. The model is const
 * here: an edit takes the clip as it was before the drag and writes the result into a separate
 * one, so a limit shows as a difference between the drag asked for and the one applied. Most
 * limits come from the medium's length, source time 0, a shortest duration or the range of speeds.
 */
#include "model/GeneratedMediaPath.h"
#include "model/TimelineModel.h"

#include <QTest>

#include <cmath>

namespace {

// Ids of the media in modelWithMedia(). NoRecord is not entered there, so a clip that uses it has
// no known length.
enum Media { File10 = 1, Text = 2, Colour = 3, File100 = 4, NoRecord = 99 };
enum Op { TrimStart, TrimEnd, Ripple, StretchEnd, StretchStart };

// Rows fill this by position: medium, start, in-point, duration, speed, image flag. Fields left
// out keep the defaults below.
struct ClipSpec
{
    int media = File10;
    double start = 0, sourceIn = 0, duration = 1, speed = 1;
    bool image = false;
};

// Expected outcome; NAN leaves a field unchecked.
struct Outcome
{
    // In a refusal row just this field matters, since the test returns before it checks the
    // others.
    bool ok = true;
    double start = NAN, sourceIn = NAN, duration = NAN, speed = NAN, applied = NAN;
};

Clip makeClip(const ClipSpec &s)
{
    Clip c;
    c.id = 1;
    c.mediaId = s.media;
    c.start = s.start;
    c.sourceIn = s.sourceIn;
    c.duration = s.duration;
    c.speed = s.speed;
    c.isImage = s.image;
    // Set so that the tests can see an edit clear it again.
    c.thumbnailLoaded = true;
    c.posX.animated = true;
    // One key at 1.0 is enough to show whether and how far an edit shifts the keys.
    c.posX.keyframes = {{1.0, 5.0}};
    return c;
}

MediaItem medium(int id, const QString &path, double duration)
{
    MediaItem item;
    item.id = id;
    item.path = path;
    item.duration = duration;
    return item;
}

TimelineModel modelWithMedia()
{
    TimelineModel m;
    m.media[File10] = medium(File10, "/m/ten.mp4", 10.0);
    m.media[Text] = medium(Text, GeneratedMediaPath::forText(TextProperties()), 5.0);
    m.media[Text].isText = true;
    m.media[Colour] = medium(Colour, "vorlix://color/#ff112233", 5.0);
    m.media[File100] = medium(File100, "/m/hundred.mp4", 100.0);
    // The edits work on the clips passed to them, so these two may stay at their defaults; they
    // are there to make the indices valid.
    m.clips.resize(2); // indices 0 and 1 are valid
    return m;
}

bool near(double a, double b)
{
    return std::abs(a - b) < 1e-6;
}

// A failed check leaves this helper but not the calling test, which is still marked as failed.
// Unset fields are found with isnan because NAN equals nothing, not even itself.
void checkClip(const Clip &out, const Outcome &want)
{
    if (!std::isnan(want.start))
        QVERIFY2(near(out.start, want.start), qPrintable(QString("start %1").arg(out.start)));
    if (!std::isnan(want.sourceIn))
        QVERIFY2(near(out.sourceIn, want.sourceIn), qPrintable(QString("sourceIn %1").arg(out.sourceIn)));
    if (!std::isnan(want.duration))
        QVERIFY2(near(out.duration, want.duration), qPrintable(QString("duration %1").arg(out.duration)));
    if (!std::isnan(want.speed))
        QVERIFY2(near(out.speed, want.speed), qPrintable(QString("speed %1").arg(out.speed)));
}

} // namespace

Q_DECLARE_METATYPE(ClipSpec)
Q_DECLARE_METATYPE(Outcome)

class TestEditOperations : public QObject
{
    Q_OBJECT

private slots:
    void edgeEdits_data();
    void edgeEdits();
    void roll_data();
    void roll();
    void invalidIndices();
};

void TestEditOperations::edgeEdits_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<ClipSpec>("clip");
    QTest::addColumn<double>("delta");
    QTest::addColumn<Outcome>("want");

    // Trim end.
    QTest::newRow("end: still image to 2 h")
        << int(TrimEnd) << ClipSpec{File10, 0, 0, 5, 1, true} << 7195.0 << Outcome{true, 0, 0, 7200};
    // From source 4 at speed 2, the 10 s medium lasts (10 - 4) / 2 = 3 s.
    QTest::newRow("end: file clip stops at its medium")
        << int(TrimEnd) << ClipSpec{File10, 0, 4, 1, 2} << 100.0 << Outcome{true, 0, 4, 3};
    QTest::newRow("end: no media record, 99999 / speed")
        << int(TrimEnd) << ClipSpec{NoRecord, 0, 0, 1, 2} << 1e9 << Outcome{true, 0, 0, 99999.0 / 2};
    QTest::newRow("end: 0.1 s floor")
        << int(TrimEnd) << ClipSpec{File10, 0, 0, 4} << -100.0 << Outcome{true, 0, 0, 0.1};
    QTest::newRow("end: 0.0005 refused") << int(TrimEnd) << ClipSpec{File10, 0, 0, 4} << 0.0005 << Outcome{false};
    // Played backwards from source 6 at speed 2, the clip reaches 0 after 6 / 2 = 3 s. The
    // medium's length plays no part in this, so the next row gets the same result without a
    // record.
    QTest::newRow("end: reversed stops at source 0")
        << int(TrimEnd) << ClipSpec{File10, 0, 6, 1, -2} << 100.0 << Outcome{true, 0, 6, 3};
    QTest::newRow("end: reversed, no record, stops at source 0")
        << int(TrimEnd) << ClipSpec{NoRecord, 0, 6, 1, -2} << 100.0 << Outcome{true, 0, 6, 3};

    // Trim start.
    QTest::newRow("start: file clip stops at source 0")
        << int(TrimStart) << ClipSpec{File10, 5, 1, 4} << -3.0 << Outcome{true, 4, 0, 5};
    // A text clip has no source to run out of, so its in-point may become negative.
    QTest::newRow("start: text clip follows the drag")
        << int(TrimStart) << ClipSpec{Text, 5, 0, 4} << -2.0 << Outcome{true, 3, -2, 6};
    QTest::newRow("start: colour clip follows the drag")
        << int(TrimStart) << ClipSpec{Colour, 5, 0, 4} << -2.0 << Outcome{true, 3, -2, 6};
    // The drag is cut to 4 - 0.1 = 3.9, which start and in-point both follow.
    QTest::newRow("start: past the end leaves 0.1 s")
        << int(TrimStart) << ClipSpec{File10, 5, 1, 4} << 10.0 << Outcome{true, 8.9, 4.9, 0.1};
    QTest::newRow("start: 0.0005 refused") << int(TrimStart) << ClipSpec{File10, 5, 1, 4} << 0.0005 << Outcome{false};
    // The drag is as small as the refused one above, but at speed 4 it moves the in-point by
    // 0.002, and that is enough to be accepted.
    QTest::newRow("start: 0.0005 at speed 4 moves the in-point")
        << int(TrimStart) << ClipSpec{File10, 5, 1, 2, 4} << 0.0005 << Outcome{true, 5.0005, 1.002, 1.9995};
    // A reversed clip grows at its head towards the end of the medium: (10 - 6) / 2 = 2 s are
    // left, so the start goes from 5 to 3 and the in-point to 10.
    QTest::newRow("start: reversed head stops at the medium's end")
        << int(TrimStart) << ClipSpec{File10, 5, 6, 2, -2} << -3.0 << Outcome{true, 3, 10, 4};
    QTest::newRow("start: reversed head trimmed in")
        << int(TrimStart) << ClipSpec{File10, 5, 6, 2, -2} << 1.5 << Outcome{true, 6.5, 3, 0.5};
    // The range passes source 0 by a rounding error of 1e-9. The trim must still take off 1 s and
    // not treat the clip as having no source left.
    QTest::newRow("start: reversed range touching 0 does not collapse")
        << int(TrimStart) << ClipSpec{File10, 0, 4, 4.000000001, -1} << 1.0 << Outcome{true, 1, 3, 3.000000001};

    // Ripple trim of the start: the start stays.
    QTest::newRow("ripple: file clip stops at source 0")
        << int(Ripple) << ClipSpec{File10, 5, 1, 4} << -3.0 << Outcome{true, 5, 0, 5, 1, -1};
    // The ripple floor is 0.5 s, not the 0.1 s of a plain trim: 4 - 0.5 = 3.5 is applied, which is
    // the last number of the outcome.
    QTest::newRow("ripple: past the end leaves 0.5 s")
        << int(Ripple) << ClipSpec{File10, 5, 1, 4} << 10.0 << Outcome{true, 5, 4.5, 0.5, 1, 3.5};
    QTest::newRow("ripple: text clip unlimited")
        << int(Ripple) << ClipSpec{Text, 5, 0, 4} << -2.0 << Outcome{true, 5, -2, 6, 1, -2};
    QTest::newRow("ripple: reversed head stops at the medium's end")
        << int(Ripple) << ClipSpec{File10, 5, 6, 2, -2} << -5.0 << Outcome{true, 5, 10, 4, -2, -2};

    // Rate stretch.
    QTest::newRow("stretch: to 0.01 s gives speed 20 and 0.1 s")
        << int(StretchEnd) << ClipSpec{File10, 3, 0, 2} << -1.99 << Outcome{true, 3, 0, 0.1, 20};
    // 2 s spread over 400 s would need speed 0.005. It is held at 0.01, and the length is then
    // worked out anew as 2 / 0.01 = 200 s.
    QTest::newRow("stretch: to 400 s gives speed 0.01 and 200 s")
        << int(StretchEnd) << ClipSpec{File10, 3, 0, 2} << 398.0 << Outcome{true, 3, 0, 200, 0.01};
    QTest::newRow("stretch: above 100x clamps")
        << int(StretchEnd) << ClipSpec{File10, 3, 0, 20, 1} << -19.9 << Outcome{true, 3, 0, 0.2, 100};
    QTest::newRow("stretch: reversed keeps its sign")
        << int(StretchEnd) << ClipSpec{File10, 3, 8, 2, -1} << 2.0 << Outcome{true, 3, 8, 4, -0.5};
    // The drag counts as a change of length for the left edge too: +2 makes the clip 4 s long and
    // moves its start from 10 back to 8, with the end still at 12.
    QTest::newRow("stretch: left edge keeps the end")
        << int(StretchStart) << ClipSpec{File10, 10, 0, 2} << 2.0 << Outcome{true, 8, 0, 4, 0.5};
    QTest::newRow("stretch: 0.0005 refused") << int(StretchEnd) << ClipSpec{File10, 3, 0, 2} << 0.0005 << Outcome{false};
}

void TestEditOperations::edgeEdits()
{
    QFETCH(int, op);
    QFETCH(ClipSpec, clip);
    QFETCH(double, delta);
    QFETCH(Outcome, want);

    const TimelineModel m = modelWithMedia();
    const Clip in = makeClip(clip);
    Clip out;
    out.id = -42; // untouched on refusal
    bool ok = true;
    switch (Op(op)) {
    case TrimStart: ok = m.trimClipStart(0, in, delta, out); break;
    case TrimEnd: ok = m.trimClipEnd(0, in, delta, out); break;
    case Ripple: {
        // A ripple reports the seconds it applied instead of success, so ok stays true in this
        // case.
        const double applied = m.rippleTrimClipStart(0, in, delta, out);
        if (!std::isnan(want.applied))
            QVERIFY2(near(applied, want.applied), qPrintable(QString("applied %1").arg(applied)));
        break;
    }
    case StretchEnd: ok = m.rateStretchClip(0, in, delta, out, false); break;
    case StretchStart: ok = m.rateStretchClip(0, in, delta, out, true); break;
    }

    QCOMPARE(ok, want.ok);
    if (!ok) {
        QCOMPARE(out.id, -42);
        return;
    }
    checkClip(out, want);
    QVERIFY(!out.thumbnailLoaded);
    // Keys keep their timeline time whenever the start moves against the content.
    const double moved = (op == TrimStart) ? out.start - in.start
                         : (op == Ripple)  ? in.duration - out.duration
                                           : 0.0;
    // A start trimmed by 3.9 puts the key at 1.0 - 3.9 = -2.9: it may fall before the clip but is
    // not dropped. End trims and stretches leave it at 1.0.
    QVERIFY(near(out.posX.keyframes.firstKey(), 1.0 - moved));
}

void TestEditOperations::roll_data()
{
    QTest::addColumn<ClipSpec>("left");
    QTest::addColumn<ClipSpec>("right");
    QTest::addColumn<double>("delta");
    QTest::addColumn<double>("leftDuration");
    QTest::addColumn<double>("rightDuration");
    QTest::addColumn<double>("rightIn");

    // The right clip may lose 2 - 0.5 = 1.5 s, so the drag of 1.8 becomes 1.5 for both clips and
    // the in-point goes from 10 to 11.5.
    QTest::newRow("right floor 0.5 s") << ClipSpec{File100, 0, 0, 5} << ClipSpec{File100, 5, 10, 2} << 1.8 << 6.5
                                       << 0.5 << 11.5;
    QTest::newRow("left floor 0.5 s") << ClipSpec{File100, 0, 0, 2} << ClipSpec{File100, 2, 10, 5} << -1.8 << 0.5
                                      << 6.5 << 8.5;
    // Without a record the left clip may last 9999 s, so 9994 s of the drag are applied. The right
    // clip is long enough not to set the limit itself.
    QTest::newRow("left without record, 9999 s")
        << ClipSpec{NoRecord, 0, 0, 5} << ClipSpec{Text, 5, 0, 1e6} << 20000.0 << 9999.0 << 1e6 - 9994 << 9994.0;
    QTest::newRow("left stops at its medium")
        << ClipSpec{File10, 0, 4, 2} << ClipSpec{File100, 2, 0, 10} << 10.0 << 6.0 << 6.0 << 4.0;
    QTest::newRow("right stops at source 0")
        << ClipSpec{File100, 0, 0, 5} << ClipSpec{File100, 5, 1, 5} << -3.0 << 4.0 << 6.0 << 0.0;
    // The right clip has 10 - 8 = 2 s of medium left beyond its head, so the cut moves by -2 and
    // not by -5.
    QTest::newRow("reversed right stops at the medium's end")
        << ClipSpec{File100, 0, 0, 5} << ClipSpec{File10, 5, 8, 3, -1} << -5.0 << 3.0 << 5.0 << 10.0;
    QTest::newRow("reversed left stops at source 0")
        << ClipSpec{File10, 0, 3, 2, -1} << ClipSpec{File100, 2, 0, 10} << 5.0 << 3.0 << 9.0 << 1.0;
    // Both clips are below the 0.5 s floor. The right one is brought up to it even with no drag,
    // which moves the cut by -0.1 and leaves the left one at 0.3.
    QTest::newRow("both short: right wins")
        << ClipSpec{Text, 0, 0, 0.4} << ClipSpec{Text, 0.4, 0, 0.4} << 0.0 << 0.3 << 0.5 << -0.1;
}

void TestEditOperations::roll()
{
    QFETCH(ClipSpec, left);
    QFETCH(ClipSpec, right);
    QFETCH(double, delta);
    const TimelineModel m = modelWithMedia();
    const Clip l = makeClip(left), r = makeClip(right);
    Clip outL, outR;
    QVERIFY(m.rollEdit(0, 1, l, r, delta, outL, outR));
    QFETCH(double, leftDuration);
    QFETCH(double, rightDuration);
    QFETCH(double, rightIn);
    QVERIFY2(near(outL.duration, leftDuration), qPrintable(QString::number(outL.duration)));
    QVERIFY2(near(outR.duration, rightDuration), qPrintable(QString::number(outR.duration)));
    QVERIFY2(near(outR.sourceIn, rightIn), qPrintable(QString::number(outR.sourceIn)));
    // The right clip starts later by exactly what the left one gained, so the roll opens no gap
    // and makes no overlap.
    QVERIFY(near(outR.start, r.start + (outL.duration - l.duration)));
    QCOMPARE(outL.start, l.start);
    QCOMPARE(outL.sourceIn, l.sourceIn);
    QVERIFY(!outL.thumbnailLoaded && !outR.thumbnailLoaded);
}

// The model holds two clips, so 2 and 5 lie past the end and -1 before the start. A ripple has no
// success flag and answers with 0.0 applied; a roll must refuse if either of its indices is wrong.
void TestEditOperations::invalidIndices()
{
    const TimelineModel m = modelWithMedia();
    const Clip c = makeClip({});
    Clip out, out2;
    QVERIFY(!m.trimClipEnd(2, c, 1, out));
    QVERIFY(!m.trimClipStart(-1, c, 1, out));
    QCOMPARE(m.rippleTrimClipStart(5, c, 1, out), 0.0);
    QVERIFY(!m.rateStretchClip(2, c, 1, out, false));
    QVERIFY(!m.rollEdit(-1, 1, c, c, 1, out, out2));
    QVERIFY(!m.rollEdit(0, 2, c, c, 1, out, out2));
}

QTEST_GUILESS_MAIN(TestEditOperations)
#include "tst_EditOperations.moc"
