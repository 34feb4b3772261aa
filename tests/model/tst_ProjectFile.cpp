/*
 * Checks that TimelineModel turns project JSON into a model and back without loss, and that its
 * reader accepts, repairs or refuses input at the limits. In the table-driven tests a _data
 * function fills named columns and the body fetches them row by row. Such a body usually reads a
 * JSON object into a model, compares a short text made from it with the row, then passes the model
 * to verifyReloadsEqual, which demands that the saved text reads back unrepaired and byte for byte
 * equal. The helpers build their values afresh and share no mutable state, so the tests do not
 * depend on their order. A QVERIFY that fails inside a helper returns from that helper only, which
 * is why some tests ask QTest::currentTestFailed before going on.
 */
#include "model/GeneratedMediaPath.h"
#include "model/TimelineModel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Ends the whole test program when the file cannot be opened, since no test of its content would
// mean anything then. Text that is not a JSON object comes back as an empty object, which the
// reader refuses, so a damaged fixture still fails in the calling test.
QJsonObject readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot open %s", qPrintable(path));
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The one text form in which projects are compared. QJsonObject holds its keys in sorted order, so
// equal models give equal bytes whatever order toJson() inserts its members in.
QByteArray indented(const TimelineModel &m)
{
    return QJsonDocument(m.toJson()).toJson(QJsonDocument::Indented);
}

// A project that uses every field the file stores.
TimelineModel richProject()
{
    // The values differ from the defaults wherever a lost field should show up. Numbers such as
    // 23.976 and 3.3 have no exact binary form, so they also test that numbers survive being
    // written as text.
    TimelineModel m;
    m.settings = {1280, 720, 23.976};
    m.videoTracks = {{false, true, 1.0, 0.4}, {true, false, 1.0, 1.0}};
    m.audioTracks = {{true, false, 0.7, 1.0}};
    m.binFolders = {"A", "B"};

    // addMedia hands back the new id, and the medium is then looked up by that id for each field,
    // so no pointer into the model is held across the second addMedia.
    const int file = m.addMedia("/nonexistent/a.mov", 10.0);
    m.mediaById(file)->fps = 60.0;
    m.mediaById(file)->proxyPath = "/tmp/p.mov";
    m.mediaById(file)->proxyReady = true;
    m.mediaById(file)->folder = "A";
    TextProperties text;
    // The line break has to survive the escaping of JSON strings.
    text.text = "Line one\nline two";
    text.words = {{"Line", 0.0, 0.4}, {"one", 0.4, 0.9}};
    text.shadowColor = QColor(10, 20, 30, 40);
    // The path is made from the text properties, so they must be complete before this call. The
    // same properties are then stored on the medium, which keeps path and properties in step.
    const int textId = m.addMedia(GeneratedMediaPath::forText(text), 5.0);
    m.mediaById(textId)->isText = true;
    m.mediaById(textId)->textProperties = text;

    // Clip a starts at 2.0 and clip b at 0.0, yet a is handed over first, so the order of adding
    // differs from the order in time.
    Clip a;
    a.id = 1;
    a.mediaId = file;
    a.linkId = 1;
    a.start = 2.0;
    a.sourceIn = 0.125;
    a.duration = 3.3;
    a.speed = -1.5;
    a.fadeIn = 0.2;
    a.interpolation = 2;
    a.opticalFlowPath = "/tmp/of.mp4";
    a.inTransition = {2, QString(), 0.6};
    a.outTransition = {3, "/x/t.frag", 0.4};
    a.tracker.enabled = true;
    a.tracker.scale.animated = true;
    // One third has no finite decimal form. Whatever the writer makes of such a key,
    // writeReadWriteIsByteEqual reads the project once before it compares, so the key only has to
    // be stable from the first read on.
    a.tracker.scale.keyframes = {{0.5, 1.2}, {1.0 / 3.0, 0.9}};
    a.posX.animated = true;
    // A key before 0 must be kept as well as those after it.
    a.posX.keyframes = {{-0.25, 3.0}, {1.0, 4.0}};
    a.borderRadius = 8.0;
    ClipMask mask;
    mask.shape = 1;
    mask.sizeY = 77.0;
    // One mask with its own values and one left at its defaults, so the list must keep both its
    // length and its order. The effects below are paired in the same way.
    a.masks = {mask, ClipMask()};
    ClipEffect effect;
    effect.type = ClipEffect::NativePlugin;
    effect.nativePath = "/p/fx.so";
    // The length is given because the data begins with a zero byte: built from the bare literal,
    // the array would end there and be empty.
    effect.vst3State = QByteArray("\x00\x01\xfe\xff", 4);
    effect.customProps["gain"] = AnimatableProperty(0.25);
    // An image parameter holds a medium id, here that of the text medium, so it has to stay valid
    // through saving just as a clip's mediaId does.
    effect.imageParams["tex"] = textId;
    effect.params[ClipEffect::CornerTRy] = AnimatableProperty(-3.0);
    effect.warpStyle = 3;
    a.effects = {effect, ClipEffect()};

    Clip b;
    b.id = 2;
    b.mediaId = textId;
    b.start = 0.0;
    b.duration = 5.0;
    b.trackIndex = 1;

    m.addClips({a, b});
    return m;
}

// Everything a project holds that a file stores or that reading derives.
// Tracks are compared as written: a read row keeps only its own kind's gain.
bool sameProject(const TimelineModel &a, const TimelineModel &b)
{
    // The tracks are compared only through toJson(), since a direct comparison would fail on a
    // gain the file does not keep. richProject() gives its audio row 0.7 and 1.0, while a read
    // audio row holds 0.0 in the last place, as the legacy test shows. Clips, media and the media
    // counter are compared directly, so a difference that the JSON does not show is still found.
    return a.toJson() == b.toJson() && a.clips == b.clips && a.media == b.media
        && a.nextMediaId == b.nextMediaId;
}

// Saves `saved` as a file holds it and reads the text into a fresh model:
// the reader must accept what the writer made, with nothing to repair, and
// rebuild the same project.
void verifyReloadsEqual(const TimelineModel &saved)
{
    // The project goes through real text and not just through a QJsonObject, so number formatting,
    // string escaping and key order take part in the check.
    const QByteArray text = indented(saved);
    TimelineModel reloaded;
    // Starts as true, the answer that fails, so a reader that leaves the flag unwritten does not
    // pass by accident.
    bool mended = true;
    QStringList repairs;
    QVERIFY2(reloaded.fromJson(QJsonDocument::fromJson(text).object(), &mended, &repairs),
             "a saved project was refused");
    // The repair lines serve as the failure message, so a failing row says what the reader found
    // to mend.
    QVERIFY2(!mended, qPrintable(repairs.join(QLatin1Char('\n'))));
    // Equal bytes show that a second save changes nothing. The comparison after it covers what the
    // text leaves out, such as the media counter and the clips as they are held in memory.
    QCOMPARE(indented(reloaded), text);
    QVERIFY(sameProject(reloaded, saved));
}

// The entries carry both "opacity" and "volume", so one array serves either kind of track. Rows 0,
// 3, 6 and so on are muted, which makes a shifted row visible.
QJsonArray trackArray(qsizetype count)
{
    QJsonArray tracks;
    for (qsizetype i = 0; i < count; ++i)
        tracks.append(QJsonObject{{"muted", i % 3 == 0}, {"opacity", 0.5}, {"volume", 0.25}});
    return tracks;
}

// The largest id or counter an int can hold; the limits in the tests are given as distances from
// it.
constexpr int top = std::numeric_limits<int>::max();

// A medium of id 0, which a clip without "mid" shows.
QJsonArray colourMedium()
{
    return {QJsonObject{{"id", 0}, {"path", "vorlix://color/#ff0000ff"}}};
}

// `clip` with a length, so that the reader keeps it.
QJsonObject shown(QJsonObject clip)
{
    // Works on its own copy of the object and replaces any "dur" already in it. The reader leaves
    // out clips without a positive length, so a test about ids would otherwise lose its clips.
    clip.insert("dur", 1.0);
    return clip;
}

// What a read project shows: each clip as id:kind/row@speed in list order,
// then the track counts and the project settings.
QString summary(const TimelineModel &m)
{
    // A clip of id 2 on the second audio row at speed -2 gives "2:1/1@-2", and a small project
    // ends in "V1 A1 1280x720@25". Kind 0 is video and 1 is audio, rows count from 0, and whole
    // numbers print without decimals, so the expected strings must be written that way.
    QStringList parts;
    for (const Clip &c : m.clips)
        parts << QStringLiteral("%1:%2/%3@%4").arg(c.id).arg(c.trackType).arg(c.trackIndex).arg(c.speed);
    parts << QStringLiteral("V%1 A%2 %3x%4@%5")
                 .arg(m.videoTracks.size())
                 .arg(m.audioTracks.size())
                 .arg(m.settings.width)
                 .arg(m.settings.height)
                 .arg(m.settings.fps);
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each row
// that one adds; a slot without such a partner runs once. A renamed test must therefore keep both
// names in step, or its rows are no longer found.
class TestProjectFile : public QObject
{
    Q_OBJECT

private slots:
    void readsLegacyProjectFieldByField();
    void writeReadWriteIsByteEqual_data();
    void writeReadWriteIsByteEqual();
    void emptyAndForeignDocuments_data();
    void emptyAndForeignDocuments();
    void repairsWhatCannotBeShown_data();
    void repairsWhatCannotBeShown();
    void refusesAbsurdTrackCounts();
    void settingsSurviveFileWithoutThem();
    void effectWritesPluginKeysOnlyWhenSet();
    void readerLooksAtNoFile();
    void idCountersStayAboveReadIds();
    void idsAndTrackArraysAtTheLimits_data();
    void idsAndTrackArraysAtTheLimits();
    void clipOfAMediumNotInTheFileIsKept_data();
    void clipOfAMediumNotInTheFileIsKept();
    void valuesBeyondTheLimitsAreBroughtWithin_data();
    void valuesBeyondTheLimitsAreBroughtWithin();
    void clipOnATrackTheFileLacksIsKept_data();
    void clipOnATrackTheFileLacksIsKept();
    void mediaOfOneIdFollowTheLastOfThem_data();
    void mediaOfOneIdFollowTheLastOfThem();
    void everyRateOutOfRangeTakesTheDefault_data();
    void everyRateOutOfRangeTakesTheDefault();
};

// Reads a stored project that mixes several encodings of a clip's transform and checks the result
// against literal values. The expected numbers belong to the fixture file, so the two have to be
// changed together.
void TestProjectFile::readsLegacyProjectFieldByField()
{
    // KELVANE_TEST_DATA must expand to a string literal, because it is joined to the file name at
    // compile time.
    TimelineModel m;
    QVERIFY(m.fromJson(readFile(QStringLiteral(KELVANE_TEST_DATA "/legacy_project.kvproj"))));

    // Root, tracks, folders, settings.
    QCOMPARE(m.duration, 7.0); // recomputed, not the stale 99
    QCOMPARE(m.settings.width, 1280);
    QCOMPARE(m.settings.height, 720);
    QCOMPARE(m.settings.fps, 30.0);
    QCOMPARE(m.videoTracks.size(), size_t(3));
    // Only the first video row differs from a default Track. The third has to exist, since clip 10
    // is expected on track index 2 further down.
    QCOMPARE(m.videoTracks[0], (Track{true, true, 0.0, 0.5}));
    QCOMPARE(m.videoTracks[1], Track());
    QCOMPARE(m.videoTracks[2], Track());
    QCOMPARE(m.audioTracks.size(), size_t(2));
    // An audio row keeps its volume of 0.25 and has 0.0 in place of an opacity, just as the video
    // row above has 0.0 in place of a volume.
    QCOMPARE(m.audioTracks[0], (Track{true, false, 0.25, 0.0}));
    QCOMPARE(m.audioTracks[1], (Track{false, false, 1.0, 0.0}));
    QCOMPARE(m.binFolders, (QStringList{"Footage", ""}));

    // Media.
    QCOMPARE(m.nextMediaId, 10);
    // The check for null comes before the fields are read, so a medium that was not found fails
    // the test here and does not crash it.
    const MediaItem *shot = m.mediaById(3);
    QVERIFY(shot);
    QCOMPARE(shot->name, QStringLiteral("Shot.MP4"));
    QCOMPARE(shot->duration, 12.5);
    QCOMPARE(shot->folder, QStringLiteral("Footage"));
    QCOMPARE(shot->width, 1920);
    QCOMPARE(shot->height, 1080);
    QCOMPARE(shot->proxyPath, QStringLiteral("/tmp/shot_proxy.mov"));
    QVERIFY(shot->proxyReady);
    QVERIFY(shot->hasVideo && !shot->hasAudio);
    QVERIFY(!shot->isMissing); // whether its file is there is not the reader's to say
    QCOMPARE(shot->fps, 59.94);

    const MediaItem *text = m.mediaById(9);
    QVERIFY(text->isText && text->hasVideo && !text->hasAudio && !text->isImage);
    // After the prefix the name holds the first ten characters of the text, "Hello wond", followed
    // by three dots.
    QCOMPARE(text->name, QStringLiteral("Text: Hello wond..."));
    QCOMPARE(text->textProperties.fontSize, 48);
    QCOMPARE(text->textProperties.color, QColor(0x33, 0x66, 0xaa, 0xff));
    QCOMPARE(text->textProperties.words.size(), 2);
    QCOMPARE(text->textProperties.words[0], (SubtitleWord{"Hello", 0.5, 1.0}));
    QCOMPARE(text->textProperties.words[1], (SubtitleWord{"x", 0.0, 0.0}));
    QVERIFY(!text->isMissing);
    QCOMPARE(text->fps, 30.0); // no "fps" key

    const MediaItem *transparent = m.mediaById(4);
    QCOMPARE(transparent->name, QStringLiteral("Transparent Object"));
    QVERIFY(transparent->isImage && transparent->hasVideo && !transparent->hasAudio);
    QCOMPARE(m.mediaById(5)->name, QStringLiteral("Solid Color: #FF3366AA"));

    // The upper-case extension is kept in the name and does not stop the medium from reading as
    // sound only.
    const MediaItem *song = m.mediaById(6);
    QCOMPARE(song->name, QStringLiteral("song.FLAC"));
    QVERIFY(!song->hasVideo && song->hasAudio && !song->isMissing);
    QVERIFY(m.mediaById(7)->isImage && !m.mediaById(7)->hasAudio);

    // Clips, in stable start order: audio at 0, then the two at 1 in file order, then 4.
    QCOMPARE(m.clips.size(), size_t(4));
    // The highest id read is 11, so the clip stored as -1 becomes 12 and the counter ends at 13. A
    // missing id reads as 0 and is kept; it does not draw a new one.
    QCOMPARE(m.clips[0].id, 11);
    QCOMPARE(m.clips[1].id, 12); // "id" -1 renumbered above every id read
    QCOMPARE(m.clips[2].id, 0);  // no "id" at all
    QCOMPARE(m.clips[3].id, 10);
    QCOMPARE(m.nextClipId, 13);
    // One above link 2, which clip 10 carries.
    QCOMPARE(m.nextLinkId, 3);

    // The clips are picked by their place in start order, not by id. Clip 10 starts at 4.0, so it
    // is the last of the four.
    const Clip &a = m.clips[3];
    QCOMPARE(a.mediaId, 3);
    QCOMPARE(a.linkId, 2);
    QCOMPARE(a.trackType, 0);
    QCOMPARE(a.trackIndex, 2);
    QCOMPARE(a.start, 4.0);
    QCOMPARE(a.sourceIn, 1.5);
    QCOMPARE(a.duration, 3.0);
    QCOMPARE(a.speed, -2.0);
    QCOMPARE(a.fadeIn, 0.5);
    QCOMPARE(a.fadeOut, 0.25);
    QVERIFY(a.tracker.enabled && a.tracker.showBox);
    QCOMPARE(a.tracker.action, 1);
    QCOMPARE(a.tracker.offsetX.value, 3.0);
    QCOMPARE(a.tracker.offsetX.keyframes, (QMap<double, double>{{0.0, 1.0}, {1.5, 2.0}}));
    QCOMPARE(a.tracker.scale, AnimatableProperty(1.0));
    QCOMPARE(a.inTransition, (ClipTransition{1, QString(), 0.75}));
    QCOMPARE(a.outTransition, (ClipTransition{3, "/x/wipe.frag", 1.0}));
    QVERIFY(a.posX.animated);
    // The curve is asked for its value at 0.25, since for an animated property the base value
    // alone would not show that the keyframes were read.
    QCOMPARE(a.posX.valueAt(0.25), -4.0);
    QCOMPARE(a.posY.value, 6.0);
    QCOMPARE(a.scaleX.value, 1.5);
    QCOMPARE(a.scaleY.value, 0.5);
    QCOMPARE(a.autoScale, AnimatableProperty(1.0)); // optional in the current encoding
    QCOMPARE(a.rotation.value, 90.0);
    QCOMPARE(a.opacity.value, 0.8);
    QCOMPARE(a.borderRadius.value, 12.0);
    QCOMPARE(a.masks.size(), 1);
    QCOMPARE(a.masks[0].shape, 1);
    QVERIFY(a.masks[0].inverted && !a.masks[0].constrainProportions);
    QCOMPARE(a.masks[0].sizeX.value, 50.0);
    QCOMPARE(a.masks[0].sizeY.value, 200.0);
    // The lookup gives 0.0 for a key that is not there, so a lost keyframe shows as 0 against the
    // expected 8.
    QCOMPARE(a.masks[0].feather.keyframes.value(1.0), 8.0);
    QCOMPARE(a.effects.size(), 2);
    const ClipEffect &e = a.effects[0];
    QCOMPARE(e.type, 5);
    QVERIFY(!e.enabled);
    QCOMPARE(e.vst3Path, QStringLiteral("/p/gain.vst3"));
    // Three bytes, the first of them zero, so the length has to be given here too.
    QCOMPARE(e.vst3State, QByteArray("\x00\x01\x02", 3));
    QCOMPARE(e.customProps.value("VST_1_Gain").valueAt(2.0), 1.0);
    // The whole map is compared, so the entry "bad" must be present with id 0; leaving it out
    // would fail.
    QCOMPARE(e.imageParams, (QMap<QString, int>{{"bad", 0}, {"tex", 4}}));
    // The parameters are found by their enumerator, so these lines also pin which file key fills
    // which place in the list.
    QCOMPARE(e.params[ClipEffect::KeyRed].value, 0.2);
    QCOMPARE(e.params[ClipEffect::KeyGreen].value, 1.0); // parameter default
    QCOMPARE(e.params[ClipEffect::Similarity].value, 0.4);
    QCOMPARE(e.params[ClipEffect::CornerBRy].value, -7.0);
    QCOMPARE(e.warpStyle, 2);
    QCOMPARE(e.warpAmount.value, 40.0);
    QVERIFY(a.effects[1] == ClipEffect()); // an empty object reads as the default effect
    QCOMPARE(a.interpolation, 2);
    QCOMPARE(a.opticalFlowPath, QStringLiteral("/tmp/oflow_10_1.mp4"));
    QVERIFY(a.opticalFlowReady);
    QVERIFY(!a.selected);

    // Plain-number transform: static values, "opac" and "autoSc" not read.
    const Clip &plain = m.clips[1];
    // The whole property is compared here and not just its value, so a plain number must read as a
    // property without keyframes.
    QCOMPARE(plain.posX, AnimatableProperty(10.0));
    QCOMPARE(plain.scaleX, AnimatableProperty(2.0));
    QCOMPARE(plain.scaleY, AnimatableProperty(1.0));
    QCOMPARE(plain.rotation, AnimatableProperty(45.0));
    QCOMPARE(plain.opacity, AnimatableProperty(1.0));
    QCOMPARE(plain.autoScale, AnimatableProperty(1.0));
    QCOMPARE(plain.speed, 1.0);

    // Oldest encoding: only mirroring, "posX" ignored.
    const Clip &oldest = m.clips[2];
    // The horizontal scale carries the mirroring as its sign, -1, while the vertical one stays at
    // 1.
    QCOMPARE(oldest.scaleX, AnimatableProperty(-1.0));
    QCOMPARE(oldest.scaleY, AnimatableProperty(1.0));
    QCOMPARE(oldest.posX, AnimatableProperty(0.0));
    QVERIFY(oldest.isImage);

    const Clip &audio = m.clips[0];
    QCOMPARE(audio.trackType, 1);
    QCOMPARE(audio.trackIndex, 1);
}

// The rows fall into two groups: projects the writer or a file supplies, and objects with ids,
// counters and track arrays that do not agree. None states an expected model, as the body asks
// only for a stable result.
void TestProjectFile::writeReadWriteIsByteEqual_data()
{
    QTest::addColumn<QJsonObject>("project");
    QTest::newRow("rich project") << richProject().toJson();
    QTest::newRow("legacy file") << readFile(QStringLiteral(KELVANE_TEST_DATA "/legacy_project.kvproj"));
    QTest::newRow("new project") << TimelineModel().toJson();

    // Hand-made files the writer would not produce.
    const QJsonArray numbering{shown({{"id", -1}, {"in", 3.0}}), shown({{"id", 5}, {"lid", 2}}),
                               shown({{"id", 5}, {"in", 1.0}}), shown({{"in", 2.0}}),
                               shown({{"id", -1}, {"lid", -1}})};
    // The ids read are -1, 5, 5, a missing one and -1. Three clips need a new number, the two with
    // -1 and one of the pair with 5, and the numbers are drawn above 5 because the stored counter,
    // 2, lags behind. The link counter, 9, is already above link 2.
    QTest::newRow("unnumbered, repeated and missing ids")
        << QJsonObject{{"nextClipId", 2}, {"nextLinkId", 9}, {"clips", numbering}, {"media", colourMedium()}};
    // Clip id top - 2 puts the counter at top - 1, from which no further id can be drawn. The file
    // is still accepted, which shows that the lowest int is kept as an id and does not draw a new
    // one the way -1 does.
    const QJsonArray negative{QJsonObject{{"id", top - 2}, {"lid", -7}, {"mid", -3}, {"dur", 1.0}},
                              QJsonObject{{"id", std::numeric_limits<int>::min()}, {"lid", top - 2}, {"mid", -3},
                                          {"dur", 1.0}}};
    // The negative medium id is replaced by one above the highest. With top - 3 taken, exactly one
    // is left, top - 2, and the counter then stands at its limit of top - 1.
    const QJsonArray negativeMedia{QJsonObject{{"id", -3}, {"path", "vorlix://color/#ff0000ff"}},
                                   QJsonObject{{"id", top - 3}, {"path", "/nonexistent/x.wav"}}};
    QTest::newRow("ids at both ends of the range")
        << QJsonObject{{"nextClipId", -5}, {"nextLinkId", 0}, {"clips", negative}, {"media", negativeMedia}};
    // Three video rows are announced and one described; two audio rows are announced and four
    // described. Both mismatches must settle on the first read.
    QTest::newRow("track arrays shorter and longer than their counts")
        << QJsonObject{{"numV", 3}, {"videoTracks", trackArray(1)}, {"numA", 2}, {"audioTracks", trackArray(4)}};
    // The largest arrays that are still accepted, with a video count of 0 that contradicts its
    // array.
    QTest::newRow("track arrays at the limit")
        << QJsonObject{{"numV", 0},
                       {"videoTracks", trackArray(TimelineModel::maxTracksPerKind)},
                       {"audioTracks", trackArray(TimelineModel::maxTracksPerKind)}};
}

void TestProjectFile::writeReadWriteIsByteEqual()
{
    QFETCH(QJsonObject, project);
    // This first read may renumber and repair, so byte equality is asked of its result and not of
    // the row's object.
    TimelineModel first;
    QVERIFY(first.fromJson(project));
    verifyReloadsEqual(first);
    QVERIFY(indented(first).contains("\n    \"clips\"")); // indented
}

void TestProjectFile::emptyAndForeignDocuments_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");
    // The first three rows all reach the reader as an empty object, because
    // QJsonDocument::object() returns one for an array and for text that failed to parse.
    QTest::newRow("empty object") << QByteArray("{}") << false;
    QTest::newRow("array") << QByteArray("[1, 2]") << false;
    QTest::newRow("not JSON") << QByteArray("{ \"clips\": [") << false;
    QTest::newRow("unknown keys only") << QByteArray(R"({"hello": 1})") << false;
    QTest::newRow("mistyped keys") << QByteArray(R"({"clips": 5, "media": {}, "numV": "x"})") << false;
    QTest::newRow("clips and media of other types") << QByteArray(R"({"clips": 5, "media": "x"})") << false;
    // A valid "clips" array does not save the file: one known member of the wrong type refuses all
    // of it, and so does one element of the wrong type in the rows that follow.
    QTest::newRow("one known member mistyped") << QByteArray(R"({"clips": [], "projSettings": [1]})") << false;
    QTest::newRow("a clip that is not an object") << QByteArray(R"({"clips": [5]})") << false;
    QTest::newRow("a medium that is not an object") << QByteArray(R"({"media": ["a.mp4"]})") << false;
    // The smallest project in this table that is accepted. It separates a file that is empty of
    // content from one that is no project.
    QTest::newRow("a project without content") << QByteArray(R"({"clips": [], "numV": 1})") << true;
}

void TestProjectFile::emptyAndForeignDocuments()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);

    // Starting from a full model makes anything left over from it visible, both after a refusal
    // and after an accepted project without content.
    TimelineModel m = richProject();
    QCOMPARE(m.fromJson(QJsonDocument::fromJson(text).object()), accepted);
    // Either way the old content is gone and an empty project remains.
    QVERIFY(m.clips.empty() && m.media.empty() && m.binFolders.isEmpty());
    // An empty project has one track of each kind, not none, and its clip ids start at 1.
    QCOMPARE(m.videoTracks.size(), size_t(1));
    QCOMPARE(m.audioTracks.size(), size_t(1));
    QCOMPARE(m.nextClipId, 1);
    QCOMPARE(m.duration, 0.0);
}

void TestProjectFile::repairsWhatCannotBeShown_data()
{
    // Each row gives the three parts of a project, whether reading must report a repair, and the
    // text that summary() should make of the result.
    QTest::addColumn<QJsonArray>("clips");
    QTest::addColumn<QJsonArray>("media");
    QTest::addColumn<QJsonObject>("settings");
    QTest::addColumn<bool>("repaired");
    QTest::addColumn<QString>("shows");

    // Settings that need no repair, so the flag in the clip and media rows is down to the clips
    // and media alone.
    const QJsonObject hd{{"w", 1280}, {"h", 720}, {"fps", 25}};
    // A clip that needs no repair, with the given fields put over it. insert() replaces a member
    // of the same name, so a row states only what differs.
    auto clip = [](QJsonObject fields) {
        QJsonObject c{{"id", 1}, {"mid", 0}, {"in", 0.0}, {"dur", 2.0}};
        for (auto it = fields.begin(); it != fields.end(); ++it)
            c.insert(it.key(), it.value());
        return c;
    };
    // The row without repairs: speed -2 is a valid speed, and kind 1 puts the second clip on the
    // audio row.
    QTest::newRow("sound") << QJsonArray{clip({}), clip({{"id", 2}, {"type", 1}, {"rate", -2}})} << colourMedium() << hd << false
                           << "1:0/0@1 2:1/0@-2 V1 A1 1280x720@25";
    // The first clip with id 4 keeps it and the second takes 10, one above the highest id, 9. The
    // summary is in start order, 0, 1 and 5, so 10 comes last although its clip stands second in
    // the file.
    QTest::newRow("repeated clip ids draw new ones")
        << QJsonArray{clip({{"id", 4}}), clip({{"id", 4}, {"in", 5.0}}), clip({{"id", 9}, {"in", 1.0}})} << colourMedium() << hd << true
        << "4:0/0@1 9:0/0@1 10:0/0@1 V1 A1 1280x720@25";
    // A clip without a positive length is left out and the others stay.
    QTest::newRow("negative length") << QJsonArray{clip({{"dur", -2.0}}), clip({{"id", 2}})} << colourMedium() << hd << true
                                     << "2:0/0@1 V1 A1 1280x720@25";
    QTest::newRow("no length") << QJsonArray{clip({{"dur", 0}})} << colourMedium() << hd << true << "V1 A1 1280x720@25";
    // A clip of speed 0 is kept and plays at 1, unlike one of length 0, which is dropped.
    QTest::newRow("speed 0") << QJsonArray{clip({{"rate", 0}})} << colourMedium() << hd << true << "1:0/0@1 V1 A1 1280x720@25";
    // Medium 99 is added for the clip, which makes two media, so the body appends its extra part.
    // The clip has no effects, hence "image 0".
    QTest::newRow("medium not in the file") << QJsonArray{clip({{"mid", 99}}), clip({{"id", 2}})} << colourMedium() << hd
                                            << true << "1:0/0@1 2:0/0@1 V1 A1 1280x720@25 medium 99 image 0";
    // Row indexes 2 and 1 are within the allowed count, so rows are added up to them, giving three
    // video and two audio rows.
    QTest::newRow("row beyond the last") << QJsonArray{clip({{"trk", 2}}), clip({{"id", 2}, {"type", 1}, {"trk", 1}})}
                                         << colourMedium() << hd << true << "1:0/2@1 2:1/1@1 V3 A2 1280x720@25";
    // Kind 2 is neither video nor audio. There is no row to move the clip to, so it is left out.
    QTest::newRow("row of no kind") << QJsonArray{clip({{"type", 2}})} << colourMedium() << hd << true << "V1 A1 1280x720@25";
    // The clip and the image parameter follow their medium to its new id.
    QJsonObject effect = ClipEffect().toJson();
    // The effect names the same medium as the clip. Medium 0 is taken, so -3 becomes 1, and both
    // "medium 1" and "image 1" have to show that.
    effect.insert("iP", QJsonObject{{"tex", -3}});
    QTest::newRow("negative media id")
        << QJsonArray{clip({{"mid", -3}, {"effects", QJsonArray{effect}}})}
        << QJsonArray{colourMedium()[0], QJsonObject{{"id", -3}, {"path", "vorlix://color/#00ff00ff"}}} << hd << true
        << "1:0/0@1 V1 A1 1280x720@25 medium 1 image 1";
    // Each setting is mended on its own: the width falls back to 1920 while the height of 720
    // stays.
    QTest::newRow("width 0") << QJsonArray{} << colourMedium() << QJsonObject{{"w", 0}, {"h", 720}, {"fps", 25}} << true
                             << "V1 A1 1920x720@25";
    QTest::newRow("negative height") << QJsonArray{} << colourMedium() << QJsonObject{{"w", 1280}, {"h", -720}, {"fps", 25}} << true
                                     << "V1 A1 1280x1080@25";
    // The default rate is 30, and the valid size beside it is not touched.
    QTest::newRow("frame rate 0") << QJsonArray{} << colourMedium() << QJsonObject{{"w", 1280}, {"h", 720}, {"fps", 0}} << true
                                  << "V1 A1 1280x720@30";
    QTest::newRow("negative frame rate") << QJsonArray{} << colourMedium() << QJsonObject{{"w", 1280}, {"h", 720}, {"fps", -24}} << true
                                         << "V1 A1 1280x720@30";
}

// A file the editor could not show whole reads as the nearest project it can,
// says so, and that project saves to a file that reads back unrepaired.
void TestProjectFile::repairsWhatCannotBeShown()
{
    QFETCH(QJsonArray, clips);
    QFETCH(QJsonArray, media);
    QFETCH(QJsonObject, settings);
    QFETCH(bool, repaired);
    QFETCH(QString, shows);

    // The flag starts as the opposite of what is expected, so the reader has to write it for
    // repaired and unrepaired files alike.
    TimelineModel m;
    bool mended = !repaired;
    QVERIFY(m.fromJson(QJsonObject{{"clips", clips}, {"media", media}, {"projSettings", settings}}, &mended));
    QCOMPARE(mended, repaired);
    // The medium part is added only when there is more than one medium. A row with two media must
    // therefore hold a clip, since at(0) needs one; value(0) gives a default effect when the clip
    // has none.
    QString seen = summary(m);
    if (m.media.size() > 1)
        seen += QStringLiteral(" medium %1 image %2")
                    .arg(m.clips.at(0).mediaId)
                    .arg(m.clips.at(0).effects.value(0).imageParams.value("tex"));
    QCOMPARE(seen, shows);
    // New clips take their ids from the counter, so it must stand above each id in use, renumbered
    // ones included.
    for (const Clip &c : m.clips)
        QVERIFY(c.id < m.nextClipId);

    verifyReloadsEqual(m);
}

void TestProjectFile::refusesAbsurdTrackCounts()
{
    TimelineModel m;
    // After the refusal the model holds one video track, as an empty project does.
    QVERIFY(!m.fromJson(QJsonObject{{"numV", 1000000000}}));
    QCOMPARE(m.videoTracks.size(), size_t(1));
    // The limit of 1000 is TimelineModel::maxTracksPerKind written out as a number, so a change of
    // that constant has to be made here as well.
    QVERIFY(!m.fromJson(QJsonObject{{"numA", 1001}}));
    QVERIFY(m.fromJson(QJsonObject{{"numA", 1000}}));
    QCOMPARE(m.audioTracks.size(), size_t(1000));
}

void TestProjectFile::settingsSurviveFileWithoutThem()
{
    TimelineModel m;
    m.settings = {1280, 720, 25.0};
    // A file without "projSettings" leaves the settings the model had. This holds for accepted
    // files only, since a refused one resets them.
    QVERIFY(m.fromJson(QJsonObject{{"clips", QJsonArray()}}));
    QCOMPARE(m.settings, (ProjectSettings{1280, 720, 25.0}));
    // Once "projSettings" is there, the fields missing from it take their defaults: the size
    // becomes 1920 x 1080 and not the 1280 x 720 the model held.
    QVERIFY(m.fromJson(QJsonObject{{"projSettings", QJsonObject{{"fps", 24}}}}));
    QCOMPARE(m.settings, (ProjectSettings{1920, 1080, 24.0}));
}

void TestProjectFile::effectWritesPluginKeysOnlyWhenSet()
{
    // The plugin keys are left out of a default effect, while the parameter keys are written even
    // at their default values.
    const QJsonObject json = ClipEffect().toJson();
    QVERIFY(!json.contains("vst3Path") && !json.contains("nativePath") && !json.contains("vst3State"));
    QVERIFY(json.contains("cP") && json.contains("iP") && json.contains("cpBRy") && json.contains("ccTint"));
    // The JSON has no "vst3Path", so fromJson must reset the field and not just skip the absent
    // key. Otherwise an effect object that is read into twice would keep the earlier plugin.
    ClipEffect back;
    back.vst3Path = "stale";
    back.fromJson(json);
    QVERIFY(back == ClipEffect());
}

void TestProjectFile::readerLooksAtNoFile()
{
    // The reader reads JSON only: a medium whose file is gone is not marked
    // missing by it (the window asks whether files are there, off its
    // thread); one without a path has nothing to read and waits to be located.
    QTemporaryDir dir;
    const QString present = dir.filePath("here.wav");
    // Creates an empty file: opening for writing makes it, and the temporary QFile closes it at
    // the end of the statement.
    QFile(present).open(QIODevice::WriteOnly);
    const QJsonArray media{QJsonObject{{"id", 1}, {"path", present}},
                           QJsonObject{{"id", 2}, {"path", dir.filePath("gone.wav")}},
                           QJsonObject{{"id", 3}, {"path", "D:\\Projects\\here.wav"}},
                           QJsonObject{{"id", 4}, {"path", ""}}};
    TimelineModel m;
    QVERIFY(m.fromJson(QJsonObject{{"media", media}}));
    QVERIFY(!m.mediaById(1)->isMissing);
    QVERIFY(!m.mediaById(2)->isMissing);
    QVERIFY(!m.mediaById(3)->isMissing);
    // The name is cut after a backslash too, so a Windows path gives "here.wav" on the other
    // platforms as well.
    QCOMPARE(m.mediaById(3)->name, QStringLiteral("here.wav"));
    QVERIFY(m.mediaById(4)->isMissing);
}

void TestProjectFile::idCountersStayAboveReadIds()
{
    // A file whose counters lag behind its clips: a new clip must not reuse id 40 or link 7.
    const QJsonArray clips{shown({{"id", 40}, {"lid", 7}, {"in", 1.0}}), shown({{"id", 2}, {"lid", 0}, {"in", 0.0}})};
    // The highest ids stored are clip 40 and link 7, so the counters must come out as 41 and 8
    // although the file says 5 and 1.
    TimelineModel m;
    QVERIFY(m.fromJson(QJsonObject{{"nextClipId", 5}, {"nextLinkId", 1}, {"clips", clips}, {"media", colourMedium()}}));
    QCOMPARE(m.nextClipId, 41);
    QCOMPARE(m.nextLinkId, 8);

    // Counters above every id are kept as they are.
    QVERIFY(m.fromJson(
        QJsonObject{{"nextClipId", 100}, {"nextLinkId", 50}, {"clips", clips}, {"media", colourMedium()}}));
    QCOMPARE(m.nextClipId, 100);
    QCOMPARE(m.nextLinkId, 50);
}

void TestProjectFile::idsAndTrackArraysAtTheLimits_data()
{
    // Each row is a whole project and whether it must be accepted. The body adds the same settings
    // to all of them.
    QTest::addColumn<QJsonObject>("project");
    QTest::addColumn<bool>("accepted");

    // An id needs room for the counter above it, and a counter room to draw
    // one more: ids stop at INT_MAX - 2, counters at INT_MAX - 1.
    struct Place
    {
        const char *name;
        // Builds the project around the number under test, so that a table of places and a table
        // of values give a row for each pairing.
        std::function<QJsonObject(int)> file;
        // A counter may be one higher than an id, as the counter has to fit above the highest id.
        bool isCounter;
    };
    const Place places[] = {
        {"clip id",
         [](int v) { return QJsonObject{{"clips", QJsonArray{shown({{"id", v}})}}, {"media", colourMedium()}}; },
         false},
        {"link id",
         [](int v) {
             return QJsonObject{{"clips", QJsonArray{shown({{"id", 1}, {"lid", v}})}}, {"media", colourMedium()}};
         },
         false},
        {"media id",
         [](int v) {
             return QJsonObject{{"media", QJsonArray{QJsonObject{{"id", v}, {"path", "vorlix://color/#ff0000ff"}}}}};
         },
         false},
        {"nextClipId", [](int v) { return QJsonObject{{"nextClipId", v}}; }, true},
        {"nextLinkId", [](int v) { return QJsonObject{{"nextLinkId", v}}; }, true},
    };
    for (const Place &p : places) {
        // Both sides of each limit, an ordinary number, and two negative ones, which must not
        // cause a refusal in any of the places.
        for (int value : {top, top - 1, top - 2, 7, -2, std::numeric_limits<int>::min()}) {
            // An id of top - 2 passes because its counter becomes top - 1, the largest allowed. An
            // id of top - 1 would need the counter at top, which is refused, just as a stored
            // counter of top is.
            const bool accepted = value <= (p.isCounter ? top - 1 : top - 2);
            QTest::addRow("%s %d", p.name, value) << p.file(value) << accepted;
        }
    }

    // A clip without an id draws one from the counter, which must have room.
    auto unnumbered = [](int counter, int otherId) {
        // The first clip has to draw its id, the second brings one of its own. The drawn id comes
        // from the stored counter or from just above the other id, whichever is higher.
        return QJsonObject{{"nextClipId", counter},
                           {"clips", QJsonArray{shown({{"id", -1}}), shown({{"id", otherId}})}},
                           {"media", colourMedium()}};
    };
    // Drawing top - 1 would push the counter to top, beyond its limit.
    QTest::newRow("unnumbered clip, counter at the top") << unnumbered(top - 1, 1) << false;
    // Draws top - 2 and leaves the counter at top - 1, which is just allowed.
    QTest::newRow("unnumbered clip, counter one below") << unnumbered(top - 2, 1) << true;
    // The stored id top - 2 lifts the counter to top - 1, so there is nothing left to draw. With
    // top - 3 in the next row, top - 2 is still free.
    QTest::newRow("unnumbered clip above the highest id") << unnumbered(1, top - 2) << false;
    QTest::newRow("unnumbered clip below the highest id") << unnumbered(1, top - 3) << true;

    const int limit = TimelineModel::maxTracksPerKind;
    QTest::newRow("video array over the limit") << QJsonObject{{"videoTracks", trackArray(limit + 1)}} << false;
    QTest::newRow("audio array over the limit") << QJsonObject{{"audioTracks", trackArray(limit + 1)}} << false;
    // The count and the length of the array are each held to the limit, so a small count does not
    // excuse a long array, nor a short array a large count.
    QTest::newRow("video array over the limit, count within")
        << QJsonObject{{"numV", 2}, {"videoTracks", trackArray(limit + 1)}} << false;
    QTest::newRow("audio array at the limit, count over it")
        << QJsonObject{{"numA", limit + 1}, {"audioTracks", trackArray(limit)}} << false;
    QTest::newRow("audio array at the limit") << QJsonObject{{"audioTracks", trackArray(limit)}} << true;
}

void TestProjectFile::idsAndTrackArraysAtTheLimits()
{
    QFETCH(QJsonObject, project);
    QFETCH(bool, accepted);
    // A size that differs from the one in richProject(), so it shows whether the settings came
    // from the file. The rate is left out and takes its default.
    project.insert("projSettings", QJsonObject{{"w", 640}, {"h", 480}});

    TimelineModel m = richProject();
    QCOMPARE(m.fromJson(project), accepted);
    if (!accepted) {
        // Refused whole: left as after clear(), settings included.
        TimelineModel cleared = richProject();
        cleared.clear();
        QVERIFY(sameProject(m, cleared));
        return;
    }

    // No new id can repeat one read from the file.
    for (const Clip &c : m.clips) {
        // Links are held to the same rule as clips, so a new link cannot join clips that a stored
        // one already ties together.
        QVERIFY(c.id < m.nextClipId);
        QVERIFY(c.linkId < m.nextLinkId);
    }
    for (const auto &[id, item] : m.media)
        QVERIFY(id < m.nextMediaId);
    // Holds for the rows with a negative stored counter too: such a counter is raised until ids
    // start at 1 or above.
    QVERIFY(m.nextClipId >= 1 && m.nextLinkId >= 1);
    QCOMPARE(m.settings.width, 640);
    verifyReloadsEqual(m);
}

void TestProjectFile::clipOfAMediumNotInTheFileIsKept_data()
{
    QTest::addColumn<QJsonArray>("clips");
    QTest::addColumn<QJsonArray>("media");
    QTest::addColumn<QString>("shows"); // each clip as id:medium, then each medium as id:kinds/length

    // A picture clip of medium 7 linked to its sound, as earlier versions
    // wrote them after its medium was deleted and the clips' deletion undone.
    const QJsonObject picture{{"id", 1}, {"mid", 7}, {"lid", 1}, {"in", 2.0}, {"dur", 3.0}, {"srcIn", 1.5}};
    // The sound clip is the picture clip with another id and kind. Medium, link and times are the
    // same, so one medium must serve both and read as having video and audio. Its length is
    // in-point plus length, 1.5 + 3 = 4.5.
    QJsonObject sound = picture;
    sound.insert("id", 2);
    sound.insert("type", 1);
    QTest::newRow("a linked pair") << QJsonArray{picture, sound} << colourMedium() << "1:7 2:7 m0:V/0 m7:VA/4.5";
    // The first clip reaches 1.5 + 3 = 4.5 into the medium and the second 4 + 2 = 6, so the medium
    // is 6 long. Both are video clips, so it has no sound.
    QTest::newRow("the medium is as long as its clips reach")
        << QJsonArray{picture, QJsonObject{{"id", 3}, {"mid", 7}, {"in", 6.0}, {"dur", 2.0}, {"srcIn", 4.0}}}
        << QJsonArray() << "1:7 3:7 m7:V/6";
    // At speed -2 the clip plays back from its in-point, 5, towards 1, so the furthest point it
    // needs is the in-point itself and not 5 plus its length.
    QTest::newRow("reversed") << QJsonArray{QJsonObject{{"id", 1}, {"mid", 3}, {"dur", 2.0}, {"srcIn", 5.0}, {"rate", -2.0}}}
                              << QJsonArray() << "1:3 m3:V/5";
    // "No medium" and ids that leave no room above draw new ones, one for
    // each id named.
    QTest::newRow("no medium")
        << QJsonArray{QJsonObject{{"id", 1}, {"mid", -1}, {"dur", 1.0}}, QJsonObject{{"id", 2}, {"mid", -1}, {"dur", 1.0}},
                      QJsonObject{{"id", 3}, {"mid", 4}, {"dur", 1.0}, {"type", 1}}}
        << colourMedium() << "1:5 2:5 3:4 m0:V/0 m4:A/1 m5:V/1";
    // The highest int leaves no room for a counter above it. There are no other media, so the new
    // id is 1.
    QTest::newRow("an id at the top")
        << QJsonArray{QJsonObject{{"id", 1}, {"mid", top}, {"dur", 1.0}}} << QJsonArray() << "1:1 m1:V/1";
}

// A clip the file holds without its medium is kept, on a missing medium of
// that id without a file: offline, to be relinked like a moved medium. The
// project says it was repaired, and saves to a file that keeps the clip and
// its medium id and reads back unrepaired.
void TestProjectFile::clipOfAMediumNotInTheFileIsKept()
{
    QFETCH(QJsonArray, clips);
    QFETCH(QJsonArray, media);
    QFETCH(QString, shows);

    TimelineModel m;
    // Each row of this table needs a repair, so the flag starts as false and the reader has to set
    // it.
    bool mended = false;
    QVERIFY(m.fromJson(QJsonObject{{"clips", clips}, {"media", media}}, &mended));
    QVERIFY(mended);
    QStringList seen;
    for (const Clip &c : m.clips)
        seen << QStringLiteral("%1:%2").arg(c.id).arg(c.mediaId);
    // A medium reads as id, then V and A for the kinds it has, then its length: "m7:VA/4.5". The
    // media come in ascending order of id, which the expected strings rely on.
    for (const auto &[id, item] : m.media)
        seen << QStringLiteral("m%1:%2%3/%4")
                    .arg(id)
                    .arg(QLatin1String(item.hasVideo ? "V" : ""))
                    .arg(QLatin1String(item.hasAudio ? "A" : ""))
                    .arg(item.duration);
    QCOMPARE(seen.join(QLatin1Char(' ')), shows);
    for (const auto &[id, item] : m.media) {
        QVERIFY(id < m.nextMediaId);
        // Only the media added for the clips' sake have an empty path. They must be marked missing
        // and named after their id.
        if (item.path.isEmpty()) {
            QVERIFY(item.isMissing);
            QCOMPARE(item.name, QStringLiteral("Missing medium %1").arg(id));
        }
    }

    verifyReloadsEqual(m);
}

namespace {

// One value of a read project, by name, as text.
QString valueOf(const TimelineModel &m, const QString &name)
{
    // Ten significant digits print 10000000 and -1000000000 in full. The default of six would give
    // 1e+07 and hide small differences.
    const auto n = [](double v) { return QString::number(v, 'g', 10); };
    // Null when there is nothing to show. The branches below test for it, so a clip or medium that
    // was lost falls through to the last line and reads as "no speed", for example, which fails
    // the comparison without a crash.
    const Clip *c = m.clips.empty() ? nullptr : &m.clips.front();
    const MediaItem *medium = m.media.empty() ? nullptr : &m.media.begin()->second;
    if (name == "clip times" && c)
        return QStringLiteral("%1+%2 from %3, project %4").arg(n(c->start), n(c->duration), n(c->sourceIn), n(m.duration));
    if (name == "speed" && c)
        return n(c->speed);
    if (name == "fades" && c)
        return QStringLiteral("%1 %2").arg(n(c->fadeIn), n(c->fadeOut));
    if (name == "transitions" && c)
        return QStringLiteral("%1 %2").arg(n(c->inTransition.duration), n(c->outTransition.duration));
    if (name == "position" && c) {
        QStringList keys;
        // The keys come out in ascending order of time, whatever order the file has them in.
        for (auto it = c->posX.keyframes.cbegin(); it != c->posX.keyframes.cend(); ++it)
            keys << n(it.key()) + QLatin1Char('=') + n(it.value());
        return n(c->posX.value) + QLatin1Char(' ') + keys.join(QLatin1Char(','));
    }
    if (name == "scale" && c)
        return n(c->scaleX.value);
    // The list of effects is checked before its first element is used, for the same reason as the
    // clip.
    if (name == "blur and pixel" && c && !c->effects.isEmpty())
        return QStringLiteral("%1 %2").arg(n(c->effects[0].params[ClipEffect::BlurRadius].value),
                                           n(c->effects[0].params[ClipEffect::PixelSize].value));
    if (name == "medium" && medium)
        return QStringLiteral("%1 s %2x%3 @%4").arg(n(medium->duration)).arg(medium->width).arg(medium->height).arg(n(medium->fps));
    if (name == "media") {
        QStringList all;
        for (const auto &[id, item] : m.media)
            all << QStringLiteral("%1:%2").arg(id).arg(fileNamePart(item.path));
        if (c)
            all << QStringLiteral("clip shows %1").arg(c->mediaId);
        return all.join(QLatin1Char(' '));
    }
    if (name == "settings")
        return QStringLiteral("%1x%2@%3").arg(m.settings.width).arg(m.settings.height).arg(n(m.settings.fps));
    if (name == "tracks")
        return QStringLiteral("%1 %2").arg(n(m.videoTracks[0].opacity), n(m.audioTracks[0].volume));
    return QStringLiteral("no %1").arg(name);
}

} // namespace

void TestProjectFile::valuesBeyondTheLimitsAreBroughtWithin_data()
{
    // "value" names which value valueOf() should look up, and "reads" is the text it must give.
    QTest::addColumn<QJsonObject>("project");
    QTest::addColumn<bool>("repaired");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reads");

    // A project of one clip of a colour medium, with `clipFields`,
    // `mediumFields` and `rest` put over it.
    const auto project = [](QJsonObject clipFields, QJsonObject mediumFields = {}, QJsonObject rest = {}) {
        // The base clip starts at 1.0 and is 2.0 long, so an untouched project ends at 3. A row
        // passes only the fields it wants to push out of range.
        QJsonObject clip{{"id", 1}, {"mid", 1}, {"in", 1.0}, {"dur", 2.0}, {"srcIn", 0.5}};
        for (auto it = clipFields.begin(); it != clipFields.end(); ++it)
            clip.insert(it.key(), it.value());
        QJsonObject medium{{"id", 1}, {"path", "vorlix://color/#ff0000ff"}, {"dur", 5.0}, {"w", 640}, {"h", 360}, {"fps", 25}};
        for (auto it = mediumFields.begin(); it != mediumFields.end(); ++it)
            medium.insert(it.key(), it.value());
        QJsonObject root{{"clips", QJsonArray{clip}}, {"media", QJsonArray{medium}},
                         {"projSettings", QJsonObject{{"w", 1280}, {"h", 720}, {"fps", 25}}}};
        // A member of `rest` replaces the whole member of that name, so a row that passes
        // "projSettings" has to give all the settings it relies on.
        for (auto it = rest.begin(); it != rest.end(); ++it)
            root.insert(it.key(), it.value());
        return root;
    };
    // An animatable value as the file holds it: a static base, a flag for animation, and keys that
    // map a time written as text to a value. The flag is set exactly when there are keys.
    const auto keyed = [](double base, QJsonObject keys = {}) {
        return QJsonObject{{"base", base}, {"kf", !keys.isEmpty()}, {"keys", keys}};
    };
    // Starts from the JSON of a default effect, so only the fields under test differ from what the
    // writer makes.
    const auto effect = [](QJsonObject fields) {
        QJsonObject e = ClipEffect().toJson();
        for (auto it = fields.begin(); it != fields.end(); ++it)
            e.insert(it.key(), it.value());
        return QJsonArray{e};
    };
    const QString times = QStringLiteral("clip times");

    // Times: every clip ends on the timeline, 10,000,000 s at most.
    QTest::newRow("an end beyond any number") << project({{"in", 1e308}, {"dur", 1e308}}) << true << times
                                              << "0+10000000 from 0.5, project 10000000";
    // The length is kept and the start moves back to fit it: 10,000,000 - 2 = 9,999,998.
    QTest::newRow("a start beyond the timeline") << project({{"in", 1e9}}) << true << times
                                                 << "9999998+2 from 0.5, project 10000000";
    // The start moves to 0 and the length stays 2, so the clip is shifted and not trimmed, and the
    // project ends at 2.
    QTest::newRow("a start before 0") << project({{"in", -4.0}}) << true << times << "0+2 from 0.5, project 2";
    // An in-point may be negative, but no further out than 1,000,000,000 s; start and length are
    // not affected.
    QTest::newRow("an in-point far out") << project({{"srcIn", -1e300}}) << true << times
                                         << "1+2 from -1000000000, project 3";
    // A clip that ends exactly at the limit is within it, so nothing is reported.
    QTest::newRow("the longest clip") << project({{"in", 0.0}, {"dur", 1e7}}) << false << times
                                      << "0+10000000 from 0.5, project 10000000";
    // Speeds: those of a rate stretch; what plays at 1 reads as 1.
    QTest::newRow("speed 1e-300") << project({{"rate", 1e-300}}) << true << "speed" << "1";
    // The sign survives: a reversed clip that is too fast stays reversed, at the highest speed of
    // 100.
    QTest::newRow("speed -1e308") << project({{"rate", -1e308}}) << true << "speed" << "-100";
    // Goes to the nearest speed allowed, 0.01, where 1e-300 above reads as 1, the same result as
    // for a speed of 0.
    QTest::newRow("speed 0.001") << project({{"rate", 0.001}}) << true << "speed" << "0.01";
    // The lowest speed is a limit on the size of the number, so -0.01 is still within it.
    QTest::newRow("speed -0.01") << project({{"rate", -0.01}}) << false << "speed" << "-0.01";
    // Fades and transitions share their bounds: from 0 up to the length of the timeline.
    QTest::newRow("fades") << project({{"fadeIn", 1e308}, {"fadeOut", -1.0}}) << true << "fades" << "10000000 0";
    QTest::newRow("transitions") << project({{"inTrans", QJsonObject{{"type", 1}, {"dur", 1e300}}},
                                             {"outTrans", QJsonObject{{"type", 2}, {"dur", -3.0}}}})
                                 << true << "transitions" << "10000000 0";
    // Keyed values: 1,000,000 at most either way, keys within the timeline's reach.
    QTest::newRow("a position far out") << project({{"posX", keyed(1e308)}, {"scX", keyed(1.0)}}) << true << "position"
                                        << "1000000 ";
    // A value and a time are treated differently. The key at 0.5 stays with its value brought to
    // -1,000,000, while the keys at 1e300 and -20,000,000 are dropped because their times are out
    // of reach. The key at 1 is left as it was.
    QTest::newRow("keys far out")
        << project({{"posX", keyed(0.0, {{"0.500000", -1e300}, {"1e300", 4.0}, {"-20000000", 2.0}, {"1.000000", 7.0}})},
                    {"scX", keyed(1.0)}})
        << true << "position" << "0 0.5=-1000000,1=7";
    // A tiny scale is within the limits and must not be rounded to 0 or reported.
    QTest::newRow("scale 1e-9 is drawn as a scale") << project({{"posX", keyed(0.0)}, {"scX", keyed(1e-9)}}) << false
                                                    << "scale" << "1e-09";
    QTest::newRow("blur radius 1e9, pixel size 1e308")
        << project({{"effects", effect({{"rad", keyed(1e9)}, {"pxs", keyed(1e308)}})}}) << true << "blur and pixel"
        << "1000000 1000000";
    // Media as probing finds them.
    QTest::newRow("a medium of width -5 and duration -3") << project({}, {{"w", -5}, {"dur", -3.0}}) << true << "medium"
                                                          << "0 s 0x360 @25";
    // Each side stops at 65536, so 70000 is brought down as well, and the length stops at that of
    // the timeline. The rate is in range and stays.
    QTest::newRow("a medium beyond any size")
        << project({}, {{"w", 1e308}, {"h", 70000}, {"dur", 1e308}}) << true << "medium" << "10000000 s 65536x65536 @25";
    // The project settings' fields.
    const auto settings = [&](QJsonObject fields) { return project({}, {}, {{"projSettings", fields}}); };
    // A project's sides stop at 8192, far below those of a medium.
    QTest::newRow("a project size beyond any number") << settings({{"w", 1e308}, {"h", 1e9}, {"fps", 24}}) << true
                                                       << "settings" << "8192x8192@24";
    // The lowest side is 100, so a height of 99.6 has to end at 100 as well.
    QTest::newRow("a project size too small") << settings({{"w", 50}, {"h", 99.6}, {"fps", 24}}) << true << "settings"
                                              << "100x100@24";
    // Both sides and the rate stand exactly at their highest, which needs no repair.
    QTest::newRow("the largest project") << settings({{"w", 8192}, {"h", 8192}, {"fps", 240}}) << false << "settings"
                                         << "8192x8192@240";
    // Row gains lie between 0 and 1: an opacity of 5 reads as 1 and a volume of -1 as 0.
    QTest::newRow("row gains") << project({}, {}, {{"videoTracks", QJsonArray{QJsonObject{{"opacity", 5.0}}}},
                                                   {"audioTracks", QJsonArray{QJsonObject{{"volume", -1.0}}}}})
                               << true << "tracks" << "1 0";
    // Earlier versions wrote an endless duration as null; it is derived.
    QTest::newRow("an endless duration of an earlier version") << project({}, {}, {{"duration", QJsonValue()}}) << false
                                                               << times << "1+2 from 0.5, project 3";
}

// A value beyond what the editor can show is read as the nearest within,
// and the file said repaired; the project then saves to a file that reads
// back the same, unrepaired.
void TestProjectFile::valuesBeyondTheLimitsAreBroughtWithin()
{
    QFETCH(QJsonObject, project);
    QFETCH(bool, repaired);
    QFETCH(QString, value);
    QFETCH(QString, reads);

    TimelineModel m;
    bool mended = !repaired;
    QVERIFY(m.fromJson(project, &mended));
    QCOMPARE(mended, repaired);
    QCOMPARE(valueOf(m, value), reads);
    // Asked in each row, as start and length add up to the project's duration and two huge numbers
    // could make it infinite.
    QVERIFY(std::isfinite(m.duration));

    verifyReloadsEqual(m);
}

namespace {

// A project of `clips` of colour medium 0 in a 1280 x 720 frame, with `rest`
// put over its root.
QJsonObject colourProject(const QJsonArray &clips, const QJsonObject &rest = {})
{
    QJsonObject root{{"clips", clips},
                     {"media", colourMedium()},
                     {"projSettings", QJsonObject{{"w", 1280}, {"h", 720}, {"fps", 25}}}};
    // A member of `rest` replaces the one above as a whole: passing "media" removes the colour
    // medium, so the clips must then name a medium from the new list.
    for (auto it = rest.begin(); it != rest.end(); ++it)
        root.insert(it.key(), it.value());
    return root;
}

// Reads `project`, which must need the repairs `lines`, and checks that what
// it reads saves to a file that reads back the same, unrepaired.
void verifyReadsMended(TimelineModel &m, const QJsonObject &project, const QStringList &lines)
{
    // Both results start out wrong on purpose. The flag is the opposite of what is expected, and
    // the list holds a line the reader has to clear, even when it has no repairs of its own to
    // report.
    bool mended = lines.isEmpty();
    QStringList said{QStringLiteral("stale")};
    QVERIFY(m.fromJson(project, &mended, &said));
    // Compares the full list, so the wording, the number and the order of the repair lines are all
    // fixed here. A changed message has to be changed in the tables too.
    QCOMPARE(said, lines);
    QCOMPARE(mended, !lines.isEmpty());
    verifyReloadsEqual(m);
}

} // namespace

void TestProjectFile::clipOnATrackTheFileLacksIsKept_data()
{
    QTest::addColumn<QJsonArray>("clips");
    QTest::addColumn<QJsonObject>("rest");
    QTest::addColumn<QString>("shows");
    QTest::addColumn<QStringList>("lines");

    // The tables below are about rows and overlaps, so start and length are always given. A clip
    // covers the time from `start` to `start` + `length`.
    const auto clip = [](int id, int kind, int row, double start, double length) {
        return QJsonObject{{"id", id}, {"mid", 0}, {"type", kind}, {"trk", row}, {"in", start}, {"dur", length}};
    };
    // The repair line counts tracks in two ways: the stored index as it stands in the file,
    // starting at 0, and the new place by its name, starting at 1. Index 0 of the video rows is
    // "V1".
    const auto moved = [](int id, const char *kind, qint64 row, const QString &to) {
        return QStringLiteral("clip %1: stored on %2 track index %3, which does not exist; kept on %4")
            .arg(id)
            .arg(QLatin1String(kind))
            .arg(row)
            .arg(to);
    };
    // A negative index goes to the nearest row, the first, which has nothing in the way.
    QTest::newRow("video track -1, its first row free")
        << QJsonArray{clip(1, 0, -1, 0.0, 2.0)} << QJsonObject() << "1:0/0@1 V1 A1 1280x720@25"
        << QStringList{moved(1, "video", -1, "V1")};
    // Clip 1 covers 0 to 2 and clip 2 covers 1 to 3. They would share the time from 1 to 2 on V1,
    // so a new row is added for clip 2.
    QTest::newRow("video track -1 over a clip of the first row")
        << QJsonArray{clip(1, 0, 0, 0.0, 2.0), clip(2, 0, -1, 1.0, 2.0)} << QJsonObject()
        << "1:0/0@1 2:0/1@1 V2 A1 1280x720@25" << QStringList{moved(2, "video", -1, "new track V2")};
    // Clip 1 ends at 2 and clip 2 starts there, so the end of a clip does not count as covered.
    QTest::newRow("touching a clip is no overlap")
        << QJsonArray{clip(1, 0, 0, 0.0, 2.0), clip(2, 0, -5, 2.0, 1.0)} << QJsonObject()
        << "1:0/0@1 2:0/0@1 V1 A1 1280x720@25" << QStringList{moved(2, "video", -5, "V1")};
    // Clip 1 is placed first and then counts as being on V1 when clip 2 looks for a place, so
    // moved clips are kept off each other as well as off those that were stored there.
    QTest::newRow("two such clips over each other")
        << QJsonArray{clip(1, 0, -1, 0.0, 2.0), clip(2, 0, -2, 1.0, 2.0)} << QJsonObject()
        << "1:0/0@1 2:0/1@1 V2 A1 1280x720@25"
        << QStringList{moved(1, "video", -1, "V1"), moved(2, "video", -2, "new track V2")};
    // An index above the limit adds no rows. The clip goes to the last audio row there is, here
    // A1.
    QTest::newRow("audio track beyond any count")
        << QJsonArray{clip(1, 1, 5000, 0.0, 2.0)} << QJsonObject() << "1:1/0@1 V1 A1 1280x720@25"
        << QStringList{moved(1, "audio", 5000, "A1")};
    // The nearest row is A2, at index 1, where clip 1 covers 0 to 2. Clip 2 would lie over it from
    // 1 to 2, so it gets a new row, A3.
    QTest::newRow("beyond any count, over a clip of the last row")
        << QJsonArray{clip(1, 1, 1, 0.0, 2.0), clip(2, 1, top, 1.0, 1.0)} << QJsonObject{{"numA", 2}}
        << "1:1/1@1 2:1/2@1 V1 A3 1280x720@25" << QStringList{moved(2, "audio", top, "new track A3")};
    // A row within the count is added, as before.
    QTest::newRow("a row beyond the last within the count")
        << QJsonArray{clip(1, 0, 2, 0.0, 2.0), clip(2, 0, -1, 0.0, 2.0)} << QJsonObject()
        << "1:0/2@1 2:0/0@1 V3 A1 1280x720@25"
        << QStringList{QStringLiteral("clip 1: on video track 3 beyond the last, tracks added up to it"),
                       moved(2, "video", -1, "V1")};
    // All 1000 rows exist. The nearest to index 1000 is 999, where clip 1 is in the way, and no
    // row can be added. The clip is left out even though the lower rows are empty, so only the
    // nearest one is tried.
    QTest::newRow("no row free and none to add")
        << QJsonArray{clip(1, 0, 999, 0.0, 2.0), clip(2, 0, 1000, 1.0, 1.0)}
        << QJsonObject{{"numV", TimelineModel::maxTracksPerKind}} << "1:0/999@1 V1000 A1 1280x720@25"
        << QStringList{QStringLiteral("clip 2: stored on video track index 1000, which does not exist, and no "
                                      "track can take it at its time, left out")};
}

// A clip stored on a row its kind does not have is kept on a row of its
// kind: the nearest there is, or a new one when it would cover a clip there.
// The repair line names the row as stored.
void TestProjectFile::clipOnATrackTheFileLacksIsKept()
{
    QFETCH(QJsonArray, clips);
    QFETCH(QJsonObject, rest);
    QFETCH(QString, shows);
    QFETCH(QStringList, lines);

    TimelineModel m;
    verifyReadsMended(m, colourProject(clips, rest), lines);
    // The helper's failed check returned only from the helper. Without this, the comparison below
    // would add a second, misleading failure for the same row.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(summary(m), shows);
}

void TestProjectFile::mediaOfOneIdFollowTheLastOfThem_data()
{
    QTest::addColumn<QJsonArray>("media");
    QTest::addColumn<int>("named"); // the medium id the clip and its image parameter name
    QTest::addColumn<QString>("shows"); // every medium as id:name, then what the clip shows
    QTest::addColumn<QStringList>("lines");

    const auto medium = [](int id, const QString &path) { return QJsonObject{{"id", id}, {"path", path}}; };
    const QString red = QStringLiteral("vorlix://color/#ff0000ff");
    // `followed` and `earlier` are a path for a file and a name for a colour. They are put in by
    // one call with two arguments, so neither text is searched for markers meant for the other.
    const auto line = [](int id, const QString &followed, const QString &earlier, int now) {
        return QStringLiteral("medium %1: more than one medium with this id; clips follow the last of them, "
                              "\"%2\"; \"%3\" given id %4")
            .arg(id)
            .arg(followed, earlier)
            .arg(now);
    };
    // The file stands last and keeps id 1; the colour, which came before it, takes the next free
    // id, 2.
    QTest::newRow("a colour, then a file")
        << QJsonArray{medium(1, red), medium(1, "/nonexistent/second.mov")} << 1
        << "1:second.mov 2:Solid Color: #ff0000ff clip shows second.mov image second.mov"
        << QStringList{line(1, "/nonexistent/second.mov", "Solid Color: #ff0000ff", 2)};
    // The highest id is 7, so the two earlier media of id 4 become 8 and 9 in file order. The last
    // one keeps 4, and medium 7 is not affected.
    QTest::newRow("three of one id among others")
        << QJsonArray{medium(4, "/n/a.mov"), medium(7, "/n/other.wav"), medium(4, "/n/b.mov"), medium(4, "/n/c.mov")}
        << 4 << "4:c.mov 7:other.wav 8:a.mov 9:b.mov clip shows c.mov image c.mov"
        << QStringList{line(4, "/n/c.mov", "/n/a.mov", 8), line(4, "/n/c.mov", "/n/b.mov", 9)};
    // Two entries for one file are not merged, so both stay in the project and the earlier one
    // gets its own id.
    QTest::newRow("the same file twice")
        << QJsonArray{medium(1, "/n/same.mov"), medium(1, "/n/same.mov")} << 1
        << "1:same.mov 2:same.mov clip shows same.mov image same.mov"
        << QStringList{line(1, "/n/same.mov", "/n/same.mov", 2)};
    // Two repairs follow each other. The earlier medium gets id 1, then the last one, still at -3,
    // is given 2 for being negative. The clip and its image parameter named -3 and must end at 2,
    // not at 1.
    QTest::newRow("a negative id twice")
        << QJsonArray{medium(-3, "/n/a.mov"), medium(-3, "/n/b.mov")} << -3
        << "1:a.mov 2:b.mov clip shows b.mov image b.mov"
        << QStringList{line(-3, "/n/b.mov", "/n/a.mov", 1), QStringLiteral("medium -3: negative id, given id 2")};
}

// Of media stored under one id, clips and image parameters show the last,
// as they did when a later medium replaced an earlier one of its id; the
// earlier ones stay in the project under new ids. The repair line names the
// medium the clips follow.
void TestProjectFile::mediaOfOneIdFollowTheLastOfThem()
{
    QFETCH(QJsonArray, media);
    QFETCH(int, named);
    QFETCH(QString, shows);
    QFETCH(QStringList, lines);

    // The effect names the same medium as the clip, so the row shows that both kinds of reference
    // are resolved alike.
    QJsonObject effect = ClipEffect().toJson();
    effect.insert("iP", QJsonObject{{"tex", named}});
    const QJsonObject clip{{"id", 1}, {"mid", named}, {"dur", 2.0}, {"effects", QJsonArray{effect}}};
    TimelineModel m;
    verifyReadsMended(m, colourProject(QJsonArray{clip}, {{"media", media}}), lines);
    if (QTest::currentTestFailed())
        return;
    QStringList seen;
    for (const auto &[id, item] : m.media)
        seen << QStringLiteral("%1:%2").arg(id).arg(item.name);
    // Must hold before front() is used in the next line.
    QCOMPARE(m.clips.size(), std::size_t(1));
    const Clip &read = m.clips.front();
    // Names are compared instead of ids, since it is the medium behind the id that has to be the
    // right one.
    seen << QStringLiteral("clip shows %1 image %2")
                .arg(m.mediaById(read.mediaId)->name,
                     m.mediaById(read.effects.value(0).imageParams.value("tex"))->name);
    QCOMPARE(seen.join(QLatin1Char(' ')), shows);
}

void TestProjectFile::everyRateOutOfRangeTakesTheDefault_data()
{
    QTest::addColumn<bool>("ofMedium"); // else of the project settings
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("reads");

    // Neither has a form in JSON text, so such rates reach the reader only because the test hands
    // it a QJsonObject that was never text.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row
    {
        // One stored rate with both expected results, as a medium and the project accept different
        // ranges.
        const char *name;
        double stored;
        double medium; // what a medium reads
        double project; // what the project settings read
    };
    // A medium accepts rates from 0.001 to 100000 and a project from 1 to 240, ends included. So
    // 0.5 and 240.5 stand for a medium but read as 30 for a project.
    const Row rows[] = {
        {"0", 0.0, 30.0, 30.0},
        {"negative", -24.0, 30.0, 30.0},
        {"1e-300", 1e-300, 30.0, 30.0},
        {"1e308", 1e308, 30.0, 30.0},
        {"infinite", inf, 30.0, 30.0},
        {"minus infinite", -inf, 30.0, 30.0},
        {"not a number", nan, 30.0, 30.0},
        {"just below a medium's lowest", 0.0009, 30.0, 30.0},
        {"a medium's lowest", 0.001, 0.001, 30.0},
        {"half a frame a second", 0.5, 0.5, 30.0},
        {"a project's lowest", 1.0, 1.0, 1.0},
        {"NTSC", 29.97, 29.97, 29.97},
        {"a project's highest", 240.0, 240.0, 240.0},
        {"just above a project's highest", 240.5, 240.5, 30.0},
        {"a medium's highest", 100000.0, 100000.0, 30.0},
        {"just above a medium's highest", 100001.0, 30.0, 30.0},
    };
    // Each entry gives two rows, one with the rate on the medium and one with it on the project.
    for (const Row &r : rows) {
        QTest::addRow("medium, %s", r.name) << true << r.stored << r.medium;
        QTest::addRow("project, %s", r.name) << false << r.stored << r.project;
    }
}

// A medium's and the project's frame rate are kept within their ranges by
// one rule: a rate outside, zero, negative, infinite or not a number reads
// as the default 30 fps, with one line that says so.
void TestProjectFile::everyRateOutOfRangeTakesTheDefault()
{
    QFETCH(bool, ofMedium);
    QFETCH(double, stored);
    QFETCH(double, reads);

    QJsonObject medium = colourMedium()[0].toObject();
    // The side not under test gets 25, which is valid for both, so the one expected repair line
    // can only come from the other side.
    medium.insert("fps", ofMedium ? stored : 25.0);
    const QJsonObject project{{"media", QJsonArray{medium}},
                              {"projSettings", QJsonObject{{"w", 640}, {"h", 480}, {"fps", ofMedium ? 25.0 : stored}}}};
    QStringList lines;
    // A line is expected only when the rate changes. Not a number differs from everything, itself
    // included, so it counts as changed as well.
    if (reads != stored)
        lines << QStringLiteral("%1: frame rate %2 fps out of range, set to 30 fps")
                     .arg(ofMedium ? QStringLiteral("medium 0") : QStringLiteral("project settings"),
                          std::isnan(stored) ? QStringLiteral("not a number") : QString::number(stored, 'g', 10));
    TimelineModel m;
    verifyReadsMended(m, project, lines);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(ofMedium ? m.mediaById(0)->fps : m.settings.fps, reads);
    // The rate on the other side must still be 25, so mending one does not touch the other.
    QCOMPARE(ofMedium ? m.settings.fps : m.mediaById(0)->fps, 25.0);
}

// Runs the tests under a QCoreApplication, so no display is needed. The include below brings in
// the meta-object code, which is necessary because the Q_OBJECT class is declared in a .cpp file
// and not in a header.
QTEST_GUILESS_MAIN(TestProjectFile)
#include "tst_ProjectFile.moc"
