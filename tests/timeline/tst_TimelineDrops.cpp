// Drops on the shown timeline: media ids, built-in effects, custom shaders,
// transitions, text presets and files from outside, onto clips, rows and
// empty space, with the drag feedback and the undo steps they leave.

#include "model/GeneratedMediaPath.h"
#include "tests/timeline/TimelineTestSupport.h"
#include "timeline/TextPresetFile.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace TimelineTest;
using ModelBuilders::clip;

namespace {

// Media 2: video and audio, 4 s; media 3: audio only, 2 s; media 4: a still.
void addMedia(TimelineModel &m)
{
    // The tests name media by number in payloads such as vorlix/mediaids:3,99,2, so these calls
    // must keep their order. The fixture already holds one medium (presetWithoutVideoTrack counts
    // it), which is why the first one added here gets id 2.
    m.addMedia(QStringLiteral("/media/both.mp4"), 4.0);
    m.addMedia(QStringLiteral("/media/tone.wav"), 2.0);
    m.addMedia(QStringLiteral("/media/still.png"), 0.0);
}

// Collects the clips in model order and returns pointers into m.clips. They dangle as soon as that
// vector grows, so call this after the last drop of a test, not before it.
std::vector<const Clip *> clipsOfMedia(const TimelineModel &m, int mediaId)
{
    std::vector<const Clip *> out;
    for (const Clip &c : m.clips)
        if (c.mediaId == mediaId)
            out.push_back(&c);
    return out;
}

// Returns the full path, or an empty string when the file cannot be opened. The QFile is closed
// when it goes out of scope, so the bytes are on disk before the widget is asked to read them. It
// serves shaders and manifests as well as presets.
QString writePreset(const QTemporaryDir &dir, const QString &name, const QByteArray &json)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(json);
    return path;
}

} // namespace

// The tests share no state: a test builds its own Fixture, sends drag events to the real widget,
// and then compares the model, the undo stack and the emitted signals. Qt Test runs a slot once
// for each row of the slot that has the same name plus _data, so the two must stay paired and
// their column names must match the QFETCH names.
class TimelineDropsTest : public QObject
{
    Q_OBJECT

private slots:
    void enterAcceptsPayloadsAndUrls_data();
    void enterAcceptsPayloadsAndUrls();
    void mediaOnAudioRow();
    void twoMediaInARow();
    void mediaDropSnapping_data();
    void mediaDropSnapping();
    void mediaOverExistingClips();
    void mediaOutsideRows();
    void mediaWithoutVideoTrack();
    void mediaWithoutAnyTrackOfItsKind();
    void effectOnUnselectedClip();
    void effectOnSelectedClip();
    void effectMissesClips_data();
    void effectMissesClips();
    void shaderWithParameters();
    void transitionBetweenUnselectedClips();
    void transitionAtFreeEnd();
    void transitionOnSelection();
    void transitionFeedback();
    void presetTwiceSharesMedium();
    void presetOnAudioRow();
    void presetDuration_data();
    void presetDuration();
    void presetWithoutVideoTrack();
    void unreadablePreset();
    void refusedFilesLeaveAMessage_data();
    void refusedFilesLeaveAMessage();
    void externalFiles_data();
    void externalFiles();
    void leaveClearsFeedback();
};

// Nothing here creates /t.frag or /x.kvtext, yet both rows expect acceptance: entering is judged
// by the text of the payload, and the file behind it matters only later, at the drop.
void TimelineDropsTest::enterAcceptsPayloadsAndUrls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("media") << "vorlix/mediaids:2" << true;
    QTest::newRow("effect") << "vorlix/effect:Blur" << true;
    QTest::newRow("transition shader") << "vorlix/transitionShader:/t.frag" << true;
    QTest::newRow("preset") << "vorlix/preset:/x.kvtext" << true;
    QTest::newRow("other text") << "hello" << false;
}

void TimelineDropsTest::enterAcceptsPayloadsAndUrls()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    Fixture f;
    auto mime = textData(text);
    // The event keeps only a raw pointer to the mime data, so the owner returned by textData has
    // to live until sendEvent has returned.
    QDragEnterEvent enter(QPoint(300, 60), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.widget, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
}

// A medium with picture and sound dropped on audio row 1 is split: the sound goes to the row under
// the cursor and the picture to video row 0. Both halves start at the drop time, share one link id
// and come out selected.
void TimelineDropsTest::mediaOnAudioRow()
{
    Fixture f;
    addMedia(f.model);
    // With a second audio row, index 1 can only come from the cursor's position and not from a
    // default of 0.
    f.model.audioTracks.resize(2);
    f.widget.snapEnabled = false;
    // A spy records from its construction on, so both must exist before the drop.
    QSignalSpy dropped(&f.widget, &TimelineWidget::clipsDropped);
    QSignalSpy selection(&f.widget, &TimelineWidget::selectionChanged);
    auto mime = textData(QStringLiteral("vorlix/mediaids:2"));
    const QPoint p = f.at(3.0, 1, 1);
    QVERIFY(dragMoveTo(&f.widget, mime.get(), p));
    QVERIFY(dropAt(&f.widget, mime.get(), p));
    const auto made = clipsOfMedia(f.model, 2);
    QCOMPARE(made.size(), size_t(2));
    // The picture is found by its track type, so the checks on the rows do not lean on the order
    // of the clips. The order of the ids is checked on its own further down.
    const Clip *video = made[0]->trackType == 0 ? made[0] : made[1];
    const Clip *audio = made[0]->trackType == 0 ? made[1] : made[0];
    QCOMPARE(video->trackIndex, 0);
    QCOMPARE(audio->trackIndex, 1);
    QCOMPARE(video->start, 3.0);
    QCOMPARE(video->duration, 4.0);
    // Link id 0 means unlinked, so two zeros would pass the comparison of the two ids; this line
    // rules that out.
    QVERIFY(video->linkId != 0);
    QCOMPARE(video->linkId, audio->linkId);
    QVERIFY(video->selected && audio->selected);
    QVERIFY(video->id < audio->id);
    QCOMPARE(f.lastText(), QStringLiteral("Add Clips"));
    // One signal covers the whole drop although it made two clips; the same holds for the
    // selection signal.
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(selection.count(), 1);
}

// Media are laid end to end in the order of the list. Id 99 does not exist and is passed over
// without leaving a hole: medium 3 takes 1.0 to 3.0, and medium 2 follows at 3.0 with both its
// halves.
void TimelineDropsTest::twoMediaInARow()
{
    Fixture f;
    addMedia(f.model);
    f.widget.snapEnabled = false;
    auto mime = textData(QStringLiteral("vorlix/mediaids:3,99,2"));
    const QPoint p = f.at(1.0, 1, 0);
    QVERIFY(dragMoveTo(&f.widget, mime.get(), p));
    QVERIFY(dropAt(&f.widget, mime.get(), p));
    const auto tone = clipsOfMedia(f.model, 3);
    const auto both = clipsOfMedia(f.model, 2);
    QCOMPARE(tone.size(), size_t(1));
    QCOMPARE(tone[0]->start, 1.0);
    // A medium with sound only gives one clip, which has no partner to link to.
    QCOMPARE(tone[0]->linkId, 0);
    QCOMPARE(both.size(), size_t(2));
    QCOMPARE(both[0]->start, 3.0); // right after the 2-s tone
    QCOMPARE(both[1]->start, 3.0);
    // The three clips of this drop are undone together, in a single step.
    QCOMPARE(f.stack.count(), 1);
}

// The rows imply 50 pixels per second: 20 px past 5.0 is 0.4 s, hence 5.4, while 10 px is 0.2 s
// and is pulled back to 5.0.
void TimelineDropsTest::mediaDropSnapping_data()
{
    QTest::addColumn<int>("px");
    QTest::addColumn<double>("start");
    QTest::newRow("10 px from a clip end snaps") << 10 << 5.0;
    QTest::newRow("20 px stays") << 20 << 5.4;
}

// The existing clip [2, 5] lies on the video row and the drop goes to the audio row, so this also
// shows that edges on other rows attract.
void TimelineDropsTest::mediaDropSnapping()
{
    QFETCH(int, px);
    QFETCH(double, start);
    Fixture f;
    addMedia(f.model);
    f.add({clip(1, 2, 3)});
    auto mime = textData(QStringLiteral("vorlix/mediaids:3"));
    const QPoint p(f.x(5.0) + px, f.rowTop(1, 0) + 30);
    QVERIFY(dragMoveTo(&f.widget, mime.get(), p));
    QVERIFY(dropAt(&f.widget, mime.get(), p));
    QCOMPARE(clipsOfMedia(f.model, 3).at(0)->start, start);
}

// Dropped clips may lie over others. The new pair takes [3, 7] on rows where clips 1 and 2 hold
// [2, 5], and the old clips are neither trimmed nor moved, nor is a track added to make room.
void TimelineDropsTest::mediaOverExistingClips()
{
    Fixture f;
    addMedia(f.model);
    f.add({clip(1, 2, 3), clip(2, 2, 3, 0, 1)});
    f.model.clips[0].selected = true;
    f.widget.snapEnabled = false;
    auto mime = textData(QStringLiteral("vorlix/mediaids:2"));
    // No drag move comes first: the drop must work out its target from its own position and not
    // from feedback left by an earlier move.
    QVERIFY(dropAt(&f.widget, mime.get(), f.at(3.0)));
    QCOMPARE(f.model.clips.size(), size_t(4));
    QCOMPARE(f.clip(1).start, 2.0);
    QCOMPARE(f.clip(1).duration, 3.0);
    QCOMPARE(f.clip(2).start, 2.0);
    // A media drop adds to the selection, whereas a preset drop replaces it (see
    // presetTwiceSharesMedium).
    QVERIFY(f.clip(1).selected); // earlier selection stays
    QCOMPARE(f.model.videoTrackCount(), 1);
}

// With one video row at 30 to 90 and the audio row starting at 95, y = 92 falls in the gap between
// the blocks and y = 10 falls in the ruler. Media are refused at both, unlike presets, which fall
// back to a video row.
void TimelineDropsTest::mediaOutsideRows()
{
    Fixture f;
    addMedia(f.model);
    auto mime = textData(QStringLiteral("vorlix/mediaids:2"));
    QVERIFY(!dragMoveTo(&f.widget, mime.get(), QPoint(300, 92))); // between the blocks
    QVERIFY(!dropAt(&f.widget, mime.get(), QPoint(300, 92)));
    QVERIFY(!dropAt(&f.widget, mime.get(), QPoint(300, 10)));
    QCOMPARE(f.model.clips.size(), size_t(0));
}

void TimelineDropsTest::mediaWithoutVideoTrack()
{
    // No video track left: the video part is left out (no track is appended),
    // the audio lands on its row, unlinked, and the status line says so.
    Fixture f;
    addMedia(f.model);
    f.model.videoTracks.clear();
    f.widget.snapEnabled = false;
    QSignalSpy status(&f.widget, &TimelineWidget::statusMessage);
    // Medium 4 is a still and has nothing but a picture, so with no video track it yields no clip
    // at all. The one clip left is the sound of medium 2.
    auto mime = textData(QStringLiteral("vorlix/mediaids:2,4"));
    const QPoint p = f.at(1.0, 1, 0);
    QVERIFY(dragMoveTo(&f.widget, mime.get(), p));
    QVERIFY(dropAt(&f.widget, mime.get(), p));
    QCOMPARE(f.model.clips.size(), size_t(1));
    const Clip &audio = f.model.clips[0];
    QCOMPARE(audio.trackType, 1);
    QCOMPARE(audio.linkId, 0);
    QCOMPARE(f.model.videoTrackCount(), 0);
    // Two media lose their picture in this drop, but the user gets one message.
    QCOMPARE(status.count(), 1);
    QVERIFY(status.at(0).at(0).toString().contains(QStringLiteral("video")));
}

// The drop counts as accepted even though no clip can be made. It must then leave no empty undo
// step, and the message is the one sign of what happened.
void TimelineDropsTest::mediaWithoutAnyTrackOfItsKind()
{
    Fixture f;
    addMedia(f.model);
    f.model.audioTracks.clear();
    QSignalSpy status(&f.widget, &TimelineWidget::statusMessage);
    auto mime = textData(QStringLiteral("vorlix/mediaids:3"));
    QVERIFY(dropAt(&f.widget, mime.get(), f.at(1.0)));
    QCOMPARE(f.model.clips.size(), size_t(0));
    QCOMPARE(f.stack.count(), 0);
    QCOMPARE(status.count(), 1);
}

// An effect dropped on an unselected clip goes to that clip alone and makes it the selection. The
// time 4.0 lies in clip 2, [3, 5], so clip 1 gets nothing although it was selected.
void TimelineDropsTest::effectOnUnselectedClip()
{
    Fixture f;
    f.add({clip(1, 0, 2), clip(2, 3, 2), clip(3, 0, 2, 0, 1)});
    f.model.clips[0].selected = true; // clip 1
    QSignalSpy edits(&f.widget, &TimelineWidget::editCompleted);
    auto mime = textData(QStringLiteral("vorlix/effect:Pixelate"));
    QVERIFY(dragMoveTo(&f.widget, mime.get(), f.at(4.0)));
    QVERIFY(dropAt(&f.widget, mime.get(), f.at(4.0)));
    QCOMPARE(f.clip(2).effects.size(), 1);
    QCOMPARE(f.clip(2).effects[0].type, 2);
    QVERIFY(f.clip(2).effects[0].enabled);
    QCOMPARE(f.clip(1).effects.size(), 0);
    QVERIFY(f.clip(2).selected && !f.clip(1).selected);
    QCOMPARE(f.lastText(), QStringLiteral("Apply Effect"));
    QCOMPARE(edits.count(), 1);
    // Undo has to take the effect off the clip again, not just disable it.
    f.stack.undo();
    QCOMPARE(f.clip(2).effects.size(), 0);
}

// An effect dropped on a selected clip spreads over the selection. The cursor is on clip 1, and
// clip 4 on the other video track gets the effect too, while the selected audio clip is passed
// over. All of it is one undo step.
void TimelineDropsTest::effectOnSelectedClip()
{
    Fixture f;
    f.model.videoTracks.resize(2);
    f.add({clip(1, 0, 2), clip(2, 3, 2), clip(3, 0, 2, 0, 1), clip(4, 0, 2, 1)});
    // Clip 2 stays out of the selection so that the spread can be told apart from an effect put on
    // every video clip.
    for (Clip &c : f.model.clips)
        c.selected = c.id != 2;
    auto mime = textData(QStringLiteral("vorlix/effect:Warp"));
    QVERIFY(dropAt(&f.widget, mime.get(), f.at(1.0)));
    QCOMPARE(f.clip(1).effects.size(), 1);
    QCOMPARE(f.clip(4).effects.size(), 1); // every selected video clip, any track
    QCOMPARE(f.clip(4).effects[0].type, 9);
    QCOMPARE(f.clip(3).effects.size(), 0); // audio
    QCOMPARE(f.clip(2).effects.size(), 0); // not selected
    QCOMPARE(f.stack.count(), 1);
}

// The clips are [0, 2] and [3, 5] on video 0 and [0, 2] on audio 0. So 1.0 on the audio row hits a
// clip that takes no effects, 2.5 falls between the video clips, and 9.0 lies beyond both.
void TimelineDropsTest::effectMissesClips_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("time");
    QTest::newRow("audio row") << 1 << 1.0;
    QTest::newRow("empty stretch") << 0 << 2.5;
    QTest::newRow("after the last clip") << 0 << 9.0;
}

void TimelineDropsTest::effectMissesClips()
{
    QFETCH(int, type);
    QFETCH(double, time);
    Fixture f;
    f.add({clip(1, 0, 2), clip(2, 3, 2), clip(3, 0, 2, 0, 1)});
    auto mime = textData(QStringLiteral("vorlix/effect:Blur"));
    // The widget accepts the drop all the same; that nothing changed shows in the empty undo
    // stack.
    QVERIFY(dropAt(&f.widget, mime.get(), f.at(time, type, 0)));
    QCOMPARE(f.stack.count(), 0);
}

// The parameters are read from the shader's own comment lines at the drop. "amount" ends with a
// fourth value, 0.25, and becomes a property with that value; "six" stops after its range and
// declares nothing, so it must not show up among the keys.
void TimelineDropsTest::shaderWithParameters()
{
    QTemporaryDir dir;
    const QString path = writePreset(dir, QStringLiteral("glow.frag"),
                                     "// @param float amount 0 1 0.25\n// @param float six 0 1\n");
    Fixture f;
    f.add({clip(1, 0, 2)});
    auto mime = textData(QStringLiteral("vorlix/shader:") + path);
    QVERIFY(dropAt(&f.widget, mime.get(), f.at(1.0)));
    QCOMPARE(f.lastText(), QStringLiteral("Apply Custom Shader"));
    const ClipEffect &e = f.clip(1).effects.at(0);
    QCOMPARE(e.type, 3);
    QCOMPARE(e.shaderPath, path);
    QCOMPARE(e.customProps.keys(), QStringList{QStringLiteral("amount")});
    QCOMPARE(e.customProps.value(QStringLiteral("amount")).value, 0.25);
}

// A drop near a cut serves both sides of it. The point is 10 px right of 3.0, over clip 2, yet
// clip 1 gets the outgoing part and clip 2 the incoming one, in one undo step.
void TimelineDropsTest::transitionBetweenUnselectedClips()
{
    Fixture f;
    f.add({clip(1, 0, 3), clip(2, 3, 3)});
    auto mime = textData(QStringLiteral("vorlix/transition:DipToBlack"));
    const QPoint p(f.x(3.0) + 10, f.rowTop(0, 0) + 30);
    QVERIFY(dragMoveTo(&f.widget, mime.get(), p));
    QVERIFY(dropAt(&f.widget, mime.get(), p));
    QCOMPARE(f.lastText(), QStringLiteral("Apply Transition"));
    QCOMPARE(f.stack.count(), 1);
    QCOMPARE(f.clip(1).outTransition.type, 2);
    QCOMPARE(f.clip(1).outTransition.duration, 1.0);
    QCOMPARE(f.clip(2).inTransition.type, 2);
    QCOMPARE(f.clip(1).inTransition.type, 0);
    f.stack.undo();
    // Both types are compared through their sum, which is 0 when neither side has a transition
    // left.
    QCOMPARE(f.clip(1).outTransition.type + f.clip(2).inTransition.type, 0);
}

// The end of clip 2 at 6.0 has no neighbour, so only its outgoing side is set. The drop point lies
// 5 px inside the clip, and the cut at 3.0 is too far away to be meant.
void TimelineDropsTest::transitionAtFreeEnd()
{
    Fixture f;
    f.add({clip(1, 0, 3), clip(2, 3, 3)});
    auto mime = textData(QStringLiteral("vorlix/transitionShader:/t/wipe.frag"));
    QVERIFY(dropAt(&f.widget, mime.get(), QPoint(f.x(6.0) - 5, f.rowTop(0, 0) + 30)));
    QCOMPARE(f.clip(2).outTransition.type, 3);
    QCOMPARE(f.clip(2).outTransition.shaderPath, QStringLiteral("/t/wipe.frag"));
    QCOMPARE(f.clip(2).inTransition.type, 0);
    QCOMPARE(f.clip(1).outTransition.type, 0);
}

// The drop hits the cut at 3.0 beside the selected clip A, so the transition goes to the cuts of
// the other selected video clips as well: A to B at 3.0 and C to D at 4.0. Sides of selected clips
// with no neighbour stay bare, as E shows at both ends.
void TimelineDropsTest::transitionOnSelection()
{
    Fixture f;
    f.model.videoTracks.resize(2);
    // Video 0: A [0,3] selected, B [3,6]; video 1: C [1,4] selected, D [4,5],
    // E [8,9] selected alone; audio F [0,3] selected.
    f.add({clip(1, 0, 3), clip(2, 3, 3), clip(3, 1, 3, 1), clip(4, 4, 1, 1), clip(5, 8, 1, 1),
           clip(6, 0, 3, 0, 1), clip(7, 3, 2, 0, 1)});
    for (Clip &c : f.model.clips)
        c.selected = c.id == 1 || c.id == 3 || c.id == 5 || c.id == 6;
    auto mime = textData(QStringLiteral("vorlix/transition:Crossfade"));
    QVERIFY(dropAt(&f.widget, mime.get(), QPoint(f.x(3.0), f.rowTop(0, 0) + 30)));
    QCOMPARE(f.clip(1).outTransition.type, 1);
    QCOMPARE(f.clip(2).inTransition.type, 1);
    QCOMPARE(f.clip(3).outTransition.type, 1);
    QCOMPARE(f.clip(4).inTransition.type, 1);
    QCOMPARE(f.clip(1).inTransition.type, 0); // free start of a selected clip
    QCOMPARE(f.clip(5).inTransition.type + f.clip(5).outTransition.type, 0);
    QCOMPARE(f.clip(6).outTransition.type, 0); // audio takes none
    QCOMPARE(f.stack.count(), 1);
    // Two cuts with two sides each make four child commands under the one step the user sees.
    QCOMPARE(f.stack.command(0)->childCount(), 4);
}

// Checks how far an edge reaches. At 50 px per second, 20 px past the end of clip 1 is still
// within reach, though over empty space. The time 4.0 lies 50 px from both 3.0 and 5.0 and is
// refused.
void TimelineDropsTest::transitionFeedback()
{
    Fixture f;
    f.add({clip(1, 0, 3), clip(2, 5, 3)});
    auto mime = textData(QStringLiteral("vorlix/transition:Crossfade"));
    QVERIFY(dragMoveTo(&f.widget, mime.get(), QPoint(f.x(3.0) + 20, f.rowTop(0, 0) + 30)));
    // Farther than 30 px from any edge, or on an audio row: refused.
    QVERIFY(!dragMoveTo(&f.widget, mime.get(), QPoint(f.x(4.0), f.rowTop(0, 0) + 30)));
    QVERIFY(!dragMoveTo(&f.widget, mime.get(), f.at(3.0, 1, 0)));
    QVERIFY(!dropAt(&f.widget, mime.get(), QPoint(f.x(4.0), f.rowTop(0, 0) + 30)));
    // On the audio row the move is refused but the drop itself is taken; the check of the stack
    // below makes sure that it changes nothing.
    QVERIFY(dropAt(&f.widget, mime.get(), f.at(3.0, 1, 0)));
    QCOMPARE(f.stack.count(), 0);
}

// Dropping the same preset twice gives two clips on one shared text medium, so the media list does
// not grow with each use. Each clip takes length and position from the preset, and the newest clip
// alone stays selected.
void TimelineDropsTest::presetTwiceSharesMedium()
{
    QTemporaryDir dir;
    TextPreset preset;
    preset.duration = 3.0;
    preset.textProps.text = QStringLiteral("Hello\nbig wide world");
    preset.posX = AnimatableProperty(12.0);
    QVERIFY(preset.write(dir.filePath(QStringLiteral("hello.kvtext"))));
    Fixture f;
    f.add({clip(1, 0, 2)});
    f.model.clips[0].selected = true;
    QSignalSpy dropped(&f.widget, &TimelineWidget::clipsDropped);
    auto mime = textData(QStringLiteral("vorlix/preset:") + dir.filePath(QStringLiteral("hello.kvtext")));
    QVERIFY(dropAt(&f.widget, mime.get(), f.at(4.0)));
    QVERIFY(dropAt(&f.widget, mime.get(), f.at(8.0)));
    QCOMPARE(dropped.count(), 2);
    QCOMPARE(f.model.clips.size(), size_t(3));
    // The fixture's own clip is at index 0, so the dropped ones are at 1 and 2. The references are
    // taken after the second drop because adding a clip may move the vector's storage.
    const Clip &a = f.model.clips[1], &b = f.model.clips[2];
    QCOMPARE(a.mediaId, b.mediaId);
    QCOMPARE(a.duration, 3.0);
    // A drop lands on a whole pixel, and one pixel is 0.02 s at this zoom, so the start is
    // compared with some slack.
    QVERIFY(std::abs(a.start - 4.0) < 0.03);
    QCOMPARE(a.posX.value, 12.0);
    QVERIFY(!f.clip(1).selected && !a.selected && b.selected);
    const MediaItem *medium = f.model.mediaById(a.mediaId);
    QVERIFY(medium->isText && !medium->hasAudio);
    // The line break in the text turns into a space. "Hello big wide " with its last space is the
    // 15 characters kept before the dots.
    QCOMPARE(medium->name, QStringLiteral("Text: Hello big wide ...")); // cut to 15 characters
    QCOMPARE(medium->path, GeneratedMediaPath::forText(preset.textProps));
}

// A preset has no use for an audio row or the ruler, so a drop on either goes to video track 0 at
// the time under the cursor. An empty JSON object is a valid preset and lasts the default 5 s.
void TimelineDropsTest::presetOnAudioRow()
{
    QTemporaryDir dir;
    const QString path = writePreset(dir, QStringLiteral("p.kvtext"), "{}");
    Fixture f;
    f.model.videoTracks.resize(2);
    auto mime = textData(QStringLiteral("vorlix/preset:") + path);
    QVERIFY(dropAt(&f.widget, mime.get(), f.at(2.0, 1, 0)));
    QVERIFY(dropAt(&f.widget, mime.get(), QPoint(f.x(2.0), 10)));
    QCOMPARE(f.model.clips.size(), size_t(2));
    for (const Clip &c : f.model.clips) {
        QCOMPARE(c.trackType, 0);
        QCOMPARE(c.trackIndex, 0);
        QCOMPARE(c.duration, 5.0);
    }
}

// A length of zero or less, or one that is not a number, counts as not given and becomes 5 s; a
// positive length that is too small is raised to 0.1 s.
void TimelineDropsTest::presetDuration_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<double>("duration");
    QTest::newRow("zero") << QByteArray(R"({"duration": 0})") << 5.0;
    QTest::newRow("negative") << QByteArray(R"({"duration": -2})") << 5.0;
    QTest::newRow("text") << QByteArray(R"({"duration": "x"})") << 5.0;
    QTest::newRow("tiny") << QByteArray(R"({"duration": 0.001})") << 0.1;
}

void TimelineDropsTest::presetDuration()
{
    QFETCH(QByteArray, json);
    QFETCH(double, duration);
    QTemporaryDir dir;
    const QString path = writePreset(dir, QStringLiteral("p.kvtext"), json);
    Fixture f;
    auto mime = textData(QStringLiteral("vorlix/preset:") + path);
    QVERIFY(dropAt(&f.widget, mime.get(), f.at(2.0)));
    QCOMPARE(f.model.clips.at(0).duration, duration);
    // The model's total length must follow the drop: even the shortest row ends at about 2.1 s,
    // past the start of its clip.
    QVERIFY(f.model.duration > 2.0);
}

// Without a video track the preset has nowhere to go. The media count must stay at 1, because a
// text medium made before the track was looked for would be left behind with no clip using it.
void TimelineDropsTest::presetWithoutVideoTrack()
{
    QTemporaryDir dir;
    const QString path = writePreset(dir, QStringLiteral("p.kvtext"), "{}");
    Fixture f;
    f.model.videoTracks.clear();
    QSignalSpy status(&f.widget, &TimelineWidget::statusMessage);
    auto mime = textData(QStringLiteral("vorlix/preset:") + path);
    QVERIFY(dropAt(&f.widget, mime.get(), f.at(2.0, 1, 0)));
    QCOMPARE(f.model.clips.size(), size_t(0));
    QCOMPARE(f.model.media.size(), size_t(1));
    QCOMPARE(status.count(), 1);
}

void TimelineDropsTest::unreadablePreset()
{
    Fixture f;
    auto mime = textData(QStringLiteral("vorlix/preset:/nowhere/p.kvtext"));
    QVERIFY(dropAt(&f.widget, mime.get(), f.at(2.0)));
    QCOMPARE(f.model.clips.size(), size_t(0));
    QCOMPARE(f.model.media.size(), size_t(1));
}

// A target with a leading slash is used as it stands; the others are names inside the temporary
// folder that the test fills. /dev/zero never reaches an end, so a reader without a limit would
// hang there and not fail.
void TimelineDropsTest::refusedFilesLeaveAMessage_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("target");
    // Texts another program may drag onto the timeline.
    QTest::newRow("preset: endless device") << "vorlix/preset:" << "/dev/zero";
    QTest::newRow("preset: folder") << "vorlix/preset:" << "folder";
    QTest::newRow("shader: endless device") << "vorlix/shader:" << "/dev/zero";
    QTest::newRow("shader: link to a device") << "vorlix/shader:" << "zero.frag";
    QTest::newRow("shader: manifest linked to a device") << "vorlix/shader:" << "pkg/manifest.json";
    QTest::newRow("shader: package reaching outside") << "vorlix/shader:" << "escape/manifest.json";
}

// The same folder tree is built for each row, and the row picks one entry of it. Whatever the
// reason for the refusal, the drop leaves clips, media, effects and undo stack as they were and
// gives one message.
void TimelineDropsTest::refusedFilesLeaveAMessage()
{
    QFETCH(QString, prefix);
    QFETCH(QString, target);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("pkg")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("escape")));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("zero.frag"))));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("pkg/manifest.json"))));
    // writePreset returns an empty path on failure. Without this check the row could pass merely
    // because the manifest was not there.
    QVERIFY(!writePreset(dir, QStringLiteral("escape/manifest.json"),
                         R"({"passes": ["../../../../etc/passwd"], "parameters": [{"name": "a"}]})")
                 .isEmpty());
    const QString path = target.startsWith(QLatin1Char('/')) ? target : dir.filePath(target);

    Fixture f;
    f.add({clip(1, 0, 2)});
    const size_t media = f.model.media.size();
    QSignalSpy status(&f.widget, &TimelineWidget::statusMessage);
    auto mime = textData(prefix + path);
    // The drop point lies on clip 1, so a shader that did load would have a clip to go to and
    // would show up in its effects.
    QVERIFY(dropAt(&f.widget, mime.get(), f.at(1.0)));
    QCOMPARE(f.model.clips.size(), size_t(1));
    QCOMPARE(f.model.media.size(), media);
    QVERIFY(f.clip(1).effects.isEmpty());
    QCOMPARE(f.stack.count(), 0);
    QCOMPARE(status.count(), 1);
    // The message names the file, or the package's folder.
    const QString message = status.at(0).at(0).toString();
    // Comparing with the parent folder suits both forms of the message: for pkg/manifest.json the
    // text holds the path of pkg whether it names the file or the package. The separators are
    // converted because the message shows the path in the platform's style.
    QVERIFY2(message.contains(QDir::toNativeSeparators(QFileInfo(path).absolutePath())), qPrintable(message));
}

// With one video row, the audio row spans y = 95 to 155, so 120 hits it. At 300 there is no row,
// and the signal then reports video track 0.
void TimelineDropsTest::externalFiles_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("index");
    QTest::newRow("audio row") << 120 << 1 << 0;
    QTest::newRow("outside the rows") << 300 << 0 << 0;
}

// For files from outside the widget only reports: it emits the local paths, the time and the row,
// and adds no clip itself. The web address between the two files is left out because it has no
// local path.
void TimelineDropsTest::externalFiles()
{
    QFETCH(int, y);
    QFETCH(int, type);
    QFETCH(int, index);
    Fixture f;
    f.widget.snapEnabled = false;
    QSignalSpy files(&f.widget, &TimelineWidget::externalFilesDropped);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.mp4")), QUrl(QStringLiteral("https://x/y.mp4")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/b.wav"))});
    mime.setText(QStringLiteral("vorlix/mediaids:1")); // URLs win over a payload
    QVERIFY(dragMoveTo(&f.widget, &mime, QPoint(f.x(2.0), y)));
    QVERIFY(dropAt(&f.widget, &mime, QPoint(f.x(2.0), y)));
    QCOMPARE(files.count(), 1);
    QCOMPARE(files.at(0).at(0).toStringList(), (QStringList{QStringLiteral("/tmp/a.mp4"), QStringLiteral("/tmp/b.wav")}));
    QCOMPARE(files.at(0).at(1).toDouble(), 2.0);
    QCOMPARE(files.at(0).at(2).toInt(), type);
    QCOMPARE(files.at(0).at(3).toInt(), index);
    QCOMPARE(f.model.clips.size(), size_t(0));
}

// Compares a picture of the widget taken during the drag with one taken after it leaves. The ghost
// of the 4 s medium runs from 1 to 5 s, so the pixel at 3 s lies well inside it.
void TimelineDropsTest::leaveClearsFeedback()
{
    Fixture f;
    addMedia(f.model);
    auto mime = textData(QStringLiteral("vorlix/mediaids:2"));
    QVERIFY(dragMoveTo(&f.widget, mime.get(), f.at(1.0)));
    const QImage withGhost = f.widget.grab().toImage();
    QDragLeaveEvent leave;
    QApplication::sendEvent(&f.widget, &leave);
    const QImage without = f.widget.grab().toImage();
    // The ghost (grey, translucent) covered the empty row at 3 s.
    const QPoint p = f.at(3.0);
    QVERIFY(withGhost.pixelColor(p) != without.pixelColor(p));
    // A difference alone could be a ghost painted otherwise; the plain row colour shows that it is
    // gone.
    QCOMPARE(without.pixelColor(p), QColor(35, 35, 35));
}

// Creates the QApplication that the widget needs and runs the slots. The class is declared in a
// .cpp file, so the moc output has to be included below it or its meta-object would be missing at
// link time.
QTEST_MAIN(TimelineDropsTest)
#include "tst_TimelineDrops.moc"
