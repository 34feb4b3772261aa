// Auto-fill of black bars on pictures of several shapes, with the tracker
// on and off, the key thinning rule, and restyling generated text clips.

#include "tests/inspector/InspectorTestSupport.h"

#include "model/GeneratedMediaPath.h"

#include <QPushButton>
#include <QSignalSpy>

using InspectorTestSupport::Inspector;

namespace {

// A clip of `duration` seconds on a medium of w x h in a 1920 x 1080 project.
Clip &fillClip(Inspector &in, int w, int h, double duration = 2.0)
{
    // The medium goes in before the clip because the clip refers to it by id. Width and height are
    // written on the stored item found through that id, and they alone tell the pictures of the
    // coverFactorPerShape rows apart, besides the position.
    const int media = in.model.addMedia(QStringLiteral("/media/%1x%2.png").arg(w).arg(h), 10.0);
    in.model.mediaById(media)->width = w;
    in.model.mediaById(media)->height = h;
    Clip &c = in.add(1, 0, duration);
    c.mediaId = media;
    return c;
}

// Registers a generated text medium whose path and textProperties come from the same props, so the
// two agree. The words are optional timed words; they are moved into props before the path is
// built from it.
int textMedium(TimelineModel &model, const QString &text, QVector<SubtitleWord> words = {})
{
    TextProperties props;
    props.text = text;
    props.words = std::move(words);
    const int id = model.addMedia(GeneratedMediaPath::forText(props, text), 5.0);
    MediaItem *item = model.mediaById(id);
    item->isText = true;
    item->textProperties = props;
    return id;
}

} // namespace

// Each test builds its own Inspector, adds clips, makes one of them the target and then acts
// through a button or by calling the slot directly. Results are read back from the model with
// in.clip(), and the undo stack shows how many steps the action took. Text editing runs through
// the editTextProperties hook, which each text test replaces before it starts the edit.
class tst_InspectorFillAndText : public QObject
{
    Q_OBJECT

private slots:
    void coverFactorPerShape_data();
    void coverFactorPerShape();
    void trackerEntersOnlyWhileEnabled_data();
    void trackerEntersOnlyWhileEnabled();
    void sampledEveryFrameAtThirtyWithoutARate();
    void clearGivesStaticOneAndUndoes();
    void simplifyKeyframes_data();
    void simplifyKeyframes();

    void editingOneClipMakesANamedMedium();
    void restyleKeepsEachClipsTextAndWords();
    void cancelledEditChangesNothing();
};

// The base factor is the frame width over the width of the fitted picture. A 4:3 picture fits at
// 1440 px, so 1920 / 1440 = 1.33333, and / 1.0001 * 1.005 makes it about 1.3399. A shift of 100 px
// asks the half width 960 to reach 1060: 1060 / 960 = 1.10417, which becomes 1.10958. A portrait
// picture fits 607.5 px wide. The picture that already covers the frame gets exactly 1, without
// the margin.
void tst_InspectorFillAndText::coverFactorPerShape_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<double>("posX");
    QTest::addColumn<double>("factor");
    QTest::newRow("same landscape") << 1920 << 1080 << 0.0 << 1.0;
    QTest::newRow("4:3 landscape") << 1440 << 1080 << 0.0 << 1.33990;
    QTest::newRow("moved 100 px") << 1920 << 1080 << 100.0 << 1.10959;
    QTest::newRow("portrait") << 1080 << 1920 << 0.0 << 1920.0 / 607.5 / 1.0001 * 1.005;
    QTest::newRow("square") << 1080 << 1080 << 0.0 << 1920.0 / 1080.0 / 1.0001 * 1.005;
}

void tst_InspectorFillAndText::coverFactorPerShape()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(double, posX);
    QFETCH(double, factor);
    Inspector in;
    fillClip(in, w, h).posX = posX;
    in.target(1, 0);
    QTest::mouseClick(in.widget.autoFillButton, Qt::LeftButton);
    QCOMPARE(in.stack.count(), 1);
    const AnimatableProperty &scale = in.clip(1).autoScale;
    QVERIFY(scale.animated);
    // The clip does not move, so the needed factor is constant and thinning leaves just the first
    // and last samples, at 0 and at the clip's length of 2 seconds.
    QCOMPARE(scale.keyframes.keys(), (QList<double>{0.0, 2.0}));
    // Iterating a QMap yields its values, so key is a scale factor here and not a time.
    for (double key : scale.keyframes)
        QVERIFY2(std::abs(key - factor) < 0.0002, qPrintable(QString::number(key, 'f', 6)));
}

void tst_InspectorFillAndText::trackerEntersOnlyWhileEnabled_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::newRow("tracker on") << true;
    QTest::newRow("tracker off") << false;
}

void tst_InspectorFillAndText::trackerEntersOnlyWhileEnabled()
{
    QFETCH(bool, enabled);
    Inspector in;
    Clip &c = fillClip(in, 1920, 1080);
    // Rotation and offset are set in both rows; only the enabled flag differs. That shows the fill
    // checks the flag and does not merely find a tracker at rest.
    c.tracker.enabled = enabled;
    c.tracker.rotation = 10.0;
    c.tracker.offsetX = 50.0;
    in.target(1, 0);
    in.widget.onAutoScaleFill();
    // first() on a QMap gives the value at the smallest time. For the rotation alone, the frame
    // corner at (960, 540) needs a half height of 960 * sin 10 + 540 * cos 10 = 698.5 px, and
    // 698.5 / 540 = 1.29, well over the 1.2 checked below.
    const double key = in.clip(1).autoScale.keyframes.first();
    // A picture turned 10 degrees needs more than 1; a disabled tracker turns
    // nothing, as the preview draws it.
    if (enabled)
        QVERIFY2(key > 1.2, qPrintable(QString::number(key)));
    else
        QCOMPARE(key, 1.0);
}

void tst_InspectorFillAndText::sampledEveryFrameAtThirtyWithoutARate()
{
    Inspector in;
    // With a rate of 0 there is no frame length to step by, so the fill has to fall back to 30
    // samples a second.
    in.model.settings.fps = 0;
    Clip &c = fillClip(in, 1920, 1080);
    // A zig-zag position keeps every sample after thinning.
    c.posX.animated = true;
    // The position jumps between 0 and 100 px on successive thirtieths, so the needed factor
    // swings between 1 and about 1.11 and no sample lies near the line between its neighbours.
    for (int i = 0; i <= 60; ++i)
        c.posX.keyframes.insert(i / 30.0, (i % 2) * 100.0);
    in.target(1, 0);
    in.widget.onAutoScaleFill();
    const QList<double> times = in.clip(1).autoScale.keyframes.keys();
    // Two seconds at 30 a second are 60 steps, plus the sample at the very end: 61 keys.
    QCOMPARE(times.size(), 61);
    QCOMPARE(times.last(), 2.0);
}

void tst_InspectorFillAndText::clearGivesStaticOneAndUndoes()
{
    Inspector in;
    fillClip(in, 1440, 1080);
    in.target(1, 0);
    in.widget.onAutoScaleFill();
    // A copy, since clearing rewrites the property on the clip itself.
    const AnimatableProperty filled = in.clip(1).autoScale;
    QTest::mouseClick(in.widget.clearAutoFillButton, Qt::LeftButton);
    QCOMPARE(in.stack.count(), 2);
    QCOMPARE(in.clip(1).autoScale, AnimatableProperty(1.0));
    // Filling and clearing are separate steps, so one undo takes back the clearing and brings the
    // filled keys back.
    in.stack.undo();
    QCOMPARE(in.clip(1).autoScale, filled);
}

void tst_InspectorFillAndText::simplifyKeyframes_data()
{
    using Keys = QMap<double, double>;
    // The rule is lopsided. With a tolerance of 0.005, a key 0.0002 above the line between its
    // neighbours stays, because dropping it would leave the picture too small and bare a bar. A
    // key 0.002 below goes, as the picture merely gets slightly larger than needed, while one 0.1
    // below exceeds the tolerance and stays.
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<Keys>("kept");
    QTest::newRow("two keys") << Keys{{0, 1}, {1, 5}} << Keys{{0, 1}, {1, 5}};
    QTest::newRow("on the line") << Keys{{0, 1}, {1, 1.5}, {2, 2}} << Keys{{0, 1}, {2, 2}};
    QTest::newRow("slightly above stays") << Keys{{0, 1}, {1, 1.0002}, {2, 1}} << Keys{{0, 1}, {1, 1.0002}, {2, 1}};
    QTest::newRow("slightly below goes") << Keys{{0, 1}, {1, 0.998}, {2, 1}} << Keys{{0, 1}, {2, 1}};
    QTest::newRow("far below stays") << Keys{{0, 1}, {1, 0.9}, {2, 1}} << Keys{{0, 1}, {1, 0.9}, {2, 1}};
}

void tst_InspectorFillAndText::simplifyKeyframes()
{
    using Keys = QMap<double, double>;
    // QFETCH is a macro, so the comma in QMap<double, double> would split its arguments; the Keys
    // alias avoids that.
    QFETCH(Keys, keys);
    QFETCH(Keys, kept);
    QCOMPARE(EffectControlsWidget::simplifyKeyframes(keys, 0.005), kept);
}

void tst_InspectorFillAndText::editingOneClipMakesANamedMedium()
{
    Inspector in;
    Clip &c = in.add(1, 0, 5);
    c.mediaId = textMedium(in.model, QStringLiteral("Old"));
    const int oldMedium = c.mediaId;
    in.target(1, 0);
    QVERIFY(in.widget.editTextButton->isVisibleTo(&in.widget));
    // The hook edits the properties in place, and returning true accepts the edit.
    in.widget.editTextProperties = [](TextProperties &props) {
        props.text = QStringLiteral("Hello\nWorld");
        return true;
    };
    QSignalSpy bin(&in.widget, &EffectControlsWidget::mediaPropertiesChanged);
    QTest::mouseClick(in.widget.editTextButton, Qt::LeftButton);
    QCOMPARE(in.stack.count(), 1);
    QCOMPARE(in.text(0), QStringLiteral("Edit Text Properties"));
    // An edit gives the clip a new medium and leaves the old one alone, which is why undo only has
    // to restore the old id.
    const MediaItem *medium = in.model.mediaById(in.clip(1).mediaId);
    QVERIFY(medium && medium->id != oldMedium);
    // The line break in the text becomes a space in the medium's name.
    QCOMPARE(medium->name, QStringLiteral("Text: Hello World"));
    QVERIFY(medium->isText && !medium->hasAudio && !medium->isImage);
    QVERIFY(medium->path.contains(QStringLiteral("?uid=")));
    QVERIFY(medium->path.endsWith(QStringLiteral("_1")));
    QCOMPARE(bin.count(), 1);
    QCOMPARE(bin.first().at(0).toInt(), -1);
    in.stack.undo();
    QCOMPARE(in.clip(1).mediaId, oldMedium);

    // Twenty characters: the first fifteen and "...".
    in.widget.editTextProperties = [](TextProperties &props) {
        props.text = QStringLiteral("abcdefghijklmnopqrst");
        return true;
    };
    in.widget.onEditTextClicked();
    QCOMPARE(in.model.mediaById(in.clip(1).mediaId)->name, QStringLiteral("Text: abcdefghijklmno..."));
}

void tst_InspectorFillAndText::restyleKeepsEachClipsTextAndWords()
{
    Inspector in;
    // Clip 2 gets words of its own, so the test can tell whether they survive the edit of clip 1.
    const QVector<SubtitleWord> wordsB{{QStringLiteral("B"), 0.0, 0.5}};
    in.add(1, 0, 5).mediaId = textMedium(in.model, QStringLiteral("A"), {{QStringLiteral("A"), 0.0, 1.0}});
    in.add(2, 5, 5).mediaId = textMedium(in.model, QStringLiteral("B"), wordsB);
    in.add(3, 0, 5, 0).mediaId = in.model.addMedia(QStringLiteral("/media/clip.mp4"), 100.0);
    const int videoMedium = in.clip(3).mediaId;
    in.target(1, 0);
    // Text, font and words all change for the target, but only the font may pass on to the other
    // text clip.
    in.widget.editTextProperties = [](TextProperties &props) {
        props.text = QStringLiteral("C");
        props.fontFamily = QStringLiteral("Serif");
        props.words = {{QStringLiteral("C"), 0.0, 2.0}};
        return true;
    };
    in.widget.onEditTextClicked();
    // Both clips change in a single step, so one undo would cover the whole restyle.
    QCOMPARE(in.stack.count(), 1);
    const TextProperties target = in.model.mediaById(in.clip(1).mediaId)->textProperties;
    const TextProperties other = in.model.mediaById(in.clip(2).mediaId)->textProperties;
    QCOMPARE(target.text, QStringLiteral("C"));
    QCOMPARE(target.fontFamily, QStringLiteral("Serif"));
    QCOMPARE(other.text, QStringLiteral("B"));
    QCOMPARE(other.fontFamily, QStringLiteral("Serif"));
    QCOMPARE(other.words.size(), 1);
    QCOMPARE(other.words[0].word, QStringLiteral("B"));
    // The clips share a style but not a medium, since their texts differ.
    QVERIFY(in.clip(1).mediaId != in.clip(2).mediaId);
    QCOMPARE(in.clip(3).mediaId, videoMedium);
}

void tst_InspectorFillAndText::cancelledEditChangesNothing()
{
    Inspector in;
    in.add(1, 0, 5).mediaId = textMedium(in.model, QStringLiteral("A"));
    in.target(1, 0);
    // The media count is compared as well as the stack, because a medium added ahead of a
    // cancelled edit would not show up as an undo step.
    const std::size_t mediaBefore = in.model.media.size();
    in.widget.editTextProperties = [](TextProperties &) { return false; };
    in.widget.onEditTextClicked();
    QCOMPARE(in.stack.count(), 0);
    QCOMPARE(in.model.media.size(), mediaBefore);
}

// The test class is declared in a .cpp file, so the moc output must be included after it; without
// that include its Q_OBJECT parts would not link.
QTEST_MAIN(tst_InspectorFillAndText)
#include "tst_InspectorFillAndText.moc"
