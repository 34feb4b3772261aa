// Copy, Cut and Paste of clips: where the clip clipboard puts pasted clips,
// new clip and link ids, duplicated generated media, pastes into another
// project, and the picture paste from the system clipboard, through the
// real main window where the window takes part.

#include "app/ClipClipboard.h"
#include "app/MainWindow.h"
#include "app/TrackPlacement.h"
#include "tests/app/ProjectTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/ModelBuilders.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <set>

using namespace ProjectTestSupport;

namespace {

// One clip to be laid out by place(): trackType 0 is video and 1 is audio, times are in seconds.
// The data rows fill the fields in this order, so {0, 2, 4.0, 2.0} is a clip on video track 2 from
// 4 s to 6 s.
struct Span
{
    int trackType;
    int trackIndex;
    double start;
    double duration;
};
using Spans = std::vector<Span>;

// A project whose clips are the given spans, all on medium 1, selected when
// `select` says so.
void place(TimelineModel &m, const Spans &spans, bool select)
{
    // Clips are collected and added in one call, so nextClipId stays put during the loop and the
    // growing list size supplies consecutive ids. A fresh model yields 1, 2, 3 in span order,
    // which the tests use as literal ids.
    std::vector<Clip> clips;
    for (const Span &s : spans) {
        // Creates the tracks a span needs before its clip exists. A fresh model has one video
        // track, so a span on index 2 appends two more.
        while (s.trackType == 0 && m.videoTrackCount() <= s.trackIndex)
            m.appendDefaultTrack();
        while (s.trackType == 1 && m.audioTrackCount() <= s.trackIndex)
            m.audioTracks.emplace_back();
        Clip c = plainClip(m.nextClipId + int(clips.size()), 1, s.trackType, s.trackIndex, s.start, s.duration);
        c.selected = select;
        clips.push_back(c);
    }
    m.addClips(clips);
}

std::set<int> linkIds(const std::vector<Clip> &clips)
{
    // Unlinked clips all carry 0, so they add one element together, however many there are.
    std::set<int> out;
    for (const Clip &c : clips)
        out.insert(c.linkId);
    return out;
}

void selectOnly(TimelineModel &m, std::initializer_list<int> ids)
{
    // Clips outside the list are deselected as well, so an empty list clears the whole selection.
    for (Clip &c : m.clips)
        c.selected = std::find(ids.begin(), ids.end(), c.id) != ids.end();
}

} // namespace

class tst_Clipboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before each test function and again before each data row, so settings
    // written by one window do not reach the next.
    void init() { WindowTestSupport::IsolatedSettings::clear(); }

    void freeTrackRule_data();
    void freeTrackRule();
    void groupsLandOnTracksOfTheirOwn_data();
    void groupsLandOnTracksOfTheirOwn();
    void linkGroupsGetNewLinkIds();
    void generatedMediaAreDuplicatedPerClip();
    void copyWithNothingSelectedKeepsTheContent();
    void pasteThroughTheWindow();
    void pasteIntoAnotherProjectAttachesToTheSameFile();
    void cutCopiesThenDeletes();
    void cutWithNothingSelectedDeletesUnderThePlayhead();
    void picturePasteWhenTheClipClipboardIsEmpty();
    void nothingToPasteChangesNothing();

private:
    WindowTestSupport::IsolatedSettings settings;
    // Lives as long as the test object, so the pasted picture file is still there when its test
    // reads it back; the folder is removed on destruction.
    QTemporaryDir dataHome;
};

void tst_Clipboard::initTestCase()
{
    // Pasted pictures go to the per-user data folder; keep it in the test's own.
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
}

void tst_Clipboard::freeTrackRule_data()
{
    QTest::addColumn<Spans>("existing");
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<int>("expected"); // -1: none free
    QTest::newRow("empty track") << Spans{} << 0 << 0.0 << 5.0 << 0;
    // Ranges that only share an endpoint do not collide: the clip ends at 2.0, exactly where the
    // wanted range starts.
    QTest::newRow("touching the end before") << Spans{{0, 0, 0.0, 2.0}} << 0 << 2.0 << 4.0 << 0;
    QTest::newRow("touching the start after") << Spans{{0, 0, 4.0, 2.0}} << 0 << 2.0 << 4.0 << 0;
    // The clip on track 0 reaches 2.001, past the wanted start of 2.0, so the search moves on to
    // track 1, whose only clip starts at 9.0.
    QTest::newRow("overlap by a hair") << Spans{{0, 0, 0.0, 2.001}, {0, 1, 9.0, 1.0}} << 0 << 2.0 << 4.0 << 1;
    // 1 to 6 covers the whole wanted range on track 0, and 3 to 4 lies inside it on track 1.
    // Either kind of collision rules the track out.
    QTest::newRow("every track busy") << Spans{{0, 0, 1.0, 5.0}, {0, 1, 3.0, 1.0}} << 0 << 2.0 << 4.0 << -1;
    QTest::newRow("clips of the other kind do not count") << Spans{{1, 0, 0.0, 9.0}} << 0 << 2.0 << 4.0 << 0;
    // Audio track 0 is busy until 9.0, while the clip on track 1 starts at 5.0, after the range
    // has ended at 4.0.
    QTest::newRow("audio") << Spans{{1, 0, 0.0, 9.0}, {1, 1, 5.0, 1.0}} << 1 << 2.0 << 4.0 << 1;
}

void tst_Clipboard::freeTrackRule()
{
    QFETCH(Spans, existing);
    QFETCH(int, kind);
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(int, expected);
    TimelineModel m;
    place(m, existing, false);
    QCOMPARE(TrackPlacement::lowestFreeTrack(m, kind, start, end), expected);
    // Counted before freeTrackOrAppend, which may add a track. An appended track's index equals
    // this old count: with two busy tracks the result is 2 and the count becomes 3.
    const int tracks = kind == 0 ? m.videoTrackCount() : m.audioTrackCount();
    const int placed = TrackPlacement::freeTrackOrAppend(m, kind, start, end);
    QCOMPARE(placed, expected >= 0 ? expected : tracks);
    QCOMPARE(kind == 0 ? m.videoTrackCount() : m.audioTrackCount(), expected >= 0 ? tracks : tracks + 1);
    // Bound after the append, so it refers to the new last track if there is one. Rows that append
    // nothing pass too, since the tracks made by place() are default ones.
    const Track &appended = kind == 0 ? m.videoTracks.back() : m.audioTracks.back();
    QVERIFY(appended == Track());
}

void tst_Clipboard::groupsLandOnTracksOfTheirOwn_data()
{
    QTest::addColumn<Spans>("copied");
    QTest::addColumn<Spans>("existing");
    QTest::addColumn<double>("playhead");
    QTest::addColumn<std::vector<int>>("tracks"); // target track of each copied clip, in clipboard order
    QTest::addColumn<std::vector<double>>("starts");
    QTest::addColumn<int>("videoTracks");
    QTest::addColumn<int>("audioTracks");
    // Copied from video tracks 0 and 2 at offsets 0 and 3 s into a project
    // with video tracks 0 and 1 and nothing after 10 s.
    QTest::newRow("two groups, lowest free tracks")
        << Spans{{0, 0, 1.0, 2.0}, {0, 2, 4.0, 2.0}} << Spans{{0, 1, 0.0, 1.0}} << 10.0 << std::vector<int>{0, 1}
        << std::vector<double>{10.0, 13.0} << 2 << 1;
    // The two clips would fit on one track, 0 to 1 s and 5 to 6 s, but they were copied from
    // different tracks. The second group therefore gets a track appended to the single one the
    // target starts with.
    QTest::newRow("a group never shares a track")
        << Spans{{0, 0, 0.0, 1.0}, {0, 1, 5.0, 1.0}} << Spans{} << 0.0 << std::vector<int>{0, 1}
        << std::vector<double>{0.0, 5.0} << 2 << 1;
    // The existing clip runs from 1.0 for 9.0 s and ends exactly at the playhead, 10.0. In the
    // next row 0.01 s more is enough to push the paste to a new track.
    QTest::newRow("touching an existing clip keeps the track")
        << Spans{{0, 0, 0.0, 2.0}} << Spans{{0, 0, 1.0, 9.0}} << 10.0 << std::vector<int>{0}
        << std::vector<double>{10.0} << 1 << 1;
    QTest::newRow("any overlap appends a track")
        << Spans{{0, 0, 0.0, 2.0}} << Spans{{0, 0, 1.0, 9.01}} << 10.0 << std::vector<int>{1}
        << std::vector<double>{10.0} << 2 << 1;
    // The pasted clips cover 10 to 11 and 16 to 17, and the existing one, 12 to 13, sits in the
    // gap between them. The range tested is the whole group's, 10 to 17, so both clips move to
    // track 1 together.
    QTest::newRow("a group's span covers all its clips")
        << Spans{{0, 0, 0.0, 1.0}, {0, 0, 6.0, 1.0}} << Spans{{0, 0, 12.0, 1.0}} << 10.0 << std::vector<int>{1, 1}
        << std::vector<double>{10.0, 16.0} << 2 << 1;
    // The audio clip comes first to show that clipboard order follows the source's clip order, not
    // the track kind. Only audio track 0 is busy at 5.0, so only an audio track is appended.
    QTest::newRow("video and audio groups apart")
        << Spans{{1, 0, 0.0, 2.0}, {0, 0, 0.0, 2.0}} << Spans{{1, 0, 0.0, 30.0}} << 5.0 << std::vector<int>{1, 0}
        << std::vector<double>{5.0, 5.0} << 1 << 2;
}

void tst_Clipboard::groupsLandOnTracksOfTheirOwn()
{
    QFETCH(Spans, copied);
    QFETCH(Spans, existing);
    QFETCH(double, playhead);
    QFETCH(std::vector<int>, tracks);
    QFETCH(std::vector<double>, starts);
    QFETCH(int, videoTracks);
    QFETCH(int, audioTracks);
    TimelineModel source;
    source.addMedia(QStringLiteral("/media/a.mp4"), 60.0);
    place(source, copied, true);
    ClipClipboard clipboard;
    QVERIFY(clipboard.copySelection(source));

    TimelineModel target;
    target.addMedia(QStringLiteral("/media/a.mp4"), 60.0);
    // Keeps the target's ids clear of the source's. Existing clips take 100 upwards and the pasted
    // ones continue from there, so with one existing clip the first pasted id is 101.
    target.nextClipId = 100;
    place(target, existing, false);
    const ClipPaste paste = clipboard.paste(target, playhead, 1);

    QCOMPARE(paste.clips.size(), tracks.size());
    double latest = 0.0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Clip &c = paste.clips[i];
        QCOMPARE(c.id, 100 + int(existing.size() + i));
        QCOMPARE(c.trackType, clipboard.entries()[i].clip.trackType);
        QCOMPARE(c.trackIndex, tracks[i]);
        QCOMPARE(c.start, starts[i]);
        QVERIFY(c.selected);
        latest = std::max(latest, c.end());
    }
    QCOMPARE(paste.latestEnd, latest);
    QCOMPARE(target.videoTrackCount(), videoTracks);
    QCOMPARE(target.audioTrackCount(), audioTracks);
    QCOMPARE(target.clips.size(), existing.size()); // the clips are the caller's step
    // The target already has a medium with the path of the copied one, so the clips attach to it
    // and no file has to be registered.
    QVERIFY(paste.registeredFileMedia.empty());
}

void tst_Clipboard::linkGroupsGetNewLinkIds()
{
    TimelineModel m;
    m.addMedia(QStringLiteral("/media/a.mp4"), 60.0);
    Clip video = plainClip(1, 1, 0, 0, 0.0, 2.0);
    Clip audio = plainClip(2, 1, 1, 0, 0.0, 2.0);
    Clip loose = plainClip(3, 1, 0, 0, 3.0, 1.0);
    video.linkId = audio.linkId = 4;
    video.selected = audio.selected = loose.selected = true;
    m.addClips({video, audio, loose});
    ClipClipboard clipboard;
    clipboard.copySelection(m);

    // The first paste's clips are not added to the model before the second paste. Distinct ids
    // must therefore come from the model's counters moving on during paste(), not from a look at
    // the clips present.
    const ClipPaste first = clipboard.paste(m, 10.0, 1);
    const ClipPaste second = clipboard.paste(m, 20.0, 2);
    for (const ClipPaste *paste : {&first, &second}) {
        std::map<int, int> byId;
        // Sorts the clips into three keys: 0 for the loose clip, recognised by its 1 s duration, 1
        // for the linked video and 2 for the linked audio.
        for (const Clip &c : paste->clips)
            byId[c.mediaId == 1 && c.duration == 1.0 ? 0 : c.trackType + 1] = c.linkId;
        QCOMPARE(byId[0], 0); // unlinked stays unlinked
        QVERIFY(byId[1] != 0 && byId[1] != 4);
        QCOMPARE(byId[2], byId[1]);
    }
    QCOMPARE(linkIds(first.clips).size(), std::size_t(2));
    std::set<int> both = linkIds(first.clips);
    // The two sets share only the 0 of the loose clip, so {0, a} and {0, b} merge into three
    // values. If the second paste reused a link id, there would be two.
    both.merge(linkIds(second.clips));
    QCOMPARE(both.size(), std::size_t(3)); // 0 and one new id per paste
    QVERIFY(m.nextLinkId > *both.rbegin());
}

void tst_Clipboard::generatedMediaAreDuplicatedPerClip()
{
    TimelineModel m;
    const int file = m.addMedia(QStringLiteral("/media/a.mp4"), 60.0);
    TextProperties props;
    props.text = QStringLiteral("Hello");
    const int text = m.addMedia(GeneratedMediaPath::forText(props, QStringLiteral("7")), 4.0);
    m.mediaById(text)->isText = true;
    m.mediaById(text)->textProperties = props;
    m.mediaById(text)->name = QStringLiteral("Text: Hello");
    m.mediaById(text)->hasAudio = false;
    const int colour = m.addMedia(QStringLiteral("vorlix://color/#ff00ff00"), 5.0);
    m.mediaById(colour)->isImage = true;
    m.mediaById(colour)->name = QStringLiteral("Solid Color: #ff00ff00");
    Clip a = plainClip(1, text, 0, 0, 0.0, 3.0);
    Clip b = plainClip(2, colour, 0, 1, 0.0, 2.0);
    Clip c = plainClip(3, file, 0, 2, 0.0, 2.0);
    a.selected = b.selected = c.selected = true;
    m.addClips({a, b, c});
    ClipClipboard clipboard;
    clipboard.copySelection(m);

    const ClipPaste paste = clipboard.paste(m, 10.0, 1234);
    QCOMPARE(paste.clips.size(), std::size_t(3));
    const Clip &pastedText = paste.clips[0];
    const MediaItem *newText = m.mediaById(pastedText.mediaId);
    QVERIFY(pastedText.mediaId != text);
    // The expected path starts from the form made without an id, then adds the stamp passed to
    // paste() and the pasted clip's own id. The "7" given for the copied medium is not carried
    // over, and two clips of one paste cannot end up with the same path.
    QCOMPARE(newText->path, GeneratedMediaPath::forText(props) + QStringLiteral("?uid=paste_1234_%1").arg(pastedText.id));
    QVERIFY(newText->isText);
    QCOMPARE(newText->textProperties, props);
    QCOMPARE(newText->name, QStringLiteral("Text: Hello"));
    QVERIFY(!newText->hasAudio);
    // The new record takes the length of the copied clip, 3.0, not the 4.0 of the medium it was
    // duplicated from.
    QCOMPARE(newText->duration, 3.0);
    const MediaItem *newColour = m.mediaById(paste.clips[1].mediaId);
    QCOMPARE(newColour->path, QStringLiteral("vorlix://color/#ff00ff00?uid=paste_1234_%1").arg(paste.clips[1].id));
    QVERIFY(newColour->isImage);
    QCOMPARE(newColour->name, QStringLiteral("Solid Color: #ff00ff00"));
    QCOMPARE(paste.clips[2].mediaId, file);
    // Editing the pasted text's record leaves the copied clip's record alone.
    m.mediaById(pastedText.mediaId)->textProperties.text = QStringLiteral("Changed");
    QCOMPARE(m.mediaById(text)->textProperties.text, QStringLiteral("Hello"));
    // Three original media plus one duplicate each for the text and the colour; the file medium is
    // shared by its old and new clips.
    QCOMPARE(m.media.size(), std::size_t(5));
}

void tst_Clipboard::copyWithNothingSelectedKeepsTheContent()
{
    TimelineModel m;
    place(m, {{0, 0, 0.0, 1.0}, {0, 0, 2.0, 1.0}}, false);
    ClipClipboard clipboard;
    selectOnly(m, {2});
    QVERIFY(clipboard.copySelection(m));
    selectOnly(m, {});
    QVERIFY(!clipboard.copySelection(m));
    QCOMPARE(clipboard.entries().size(), std::size_t(1));
    QCOMPARE(clipboard.entries()[0].clip.id, 2);
    // Offsets count from the earliest copied clip, so clip 2 has 0.0 although it starts at 2.0 in
    // the project.
    QCOMPARE(clipboard.entries()[0].offset, 0.0);
}

void tst_Clipboard::pasteThroughTheWindow()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    const QList<int> ids = window.importFiles({FixtureMedia::path(QStringLiteral("odd_333x187.png"))});
    place(window.model, {{0, 0, 0.0, 2.0}, {0, 0, 3.0, 2.0}, {0, 0, 6.0, 2.0}}, false);
    // place() puts every clip on medium 1, so they are pointed at the id the import really
    // returned.
    for (Clip &c : window.model.clips)
        c.mediaId = ids[0];
    selectOnly(window.model, {2, 3});
    window.actions.value(QStringLiteral("Copy"))->trigger();
    // Clips 2 and 3 start at 3.0 and 6.0, giving offsets 0 and 3. From 3.5 they land at 3.5 and
    // 6.5, and the later one ends at 8.5.
    window.playhead = 3.5;
    window.actions.value(QStringLiteral("Paste"))->trigger();

    QCOMPARE(window.undoStack->count(), 1);
    QCOMPARE(window.undoStack->text(0), QStringLiteral("Add Clips"));
    QCOMPARE(window.model.clips.size(), std::size_t(5));
    std::vector<int> selected;
    for (const Clip &c : window.model.clips)
        if (c.selected)
            selected.push_back(c.id);
    QCOMPARE(selected, std::vector<int>({4, 5})); // the pasted clips only
    QCOMPARE(window.model.clipById(4)->start, 3.5);
    QCOMPARE(window.model.clipById(5)->start, 6.5);
    QCOMPARE(window.model.clipById(4)->trackIndex, 1); // track 0 is busy there
    QCOMPARE(window.model.videoTrackCount(), 2);
    QCOMPARE(window.model.clipById(4)->mediaId, ids[0]);
    QCOMPARE(window.playhead, 8.5); // the latest end among the pasted clips

    // Undo takes the clips back; the appended track stays.
    window.onUndo();
    QCOMPARE(window.model.clips.size(), std::size_t(3));
    QCOMPARE(window.model.videoTrackCount(), 2);
    // The content stays for further pastes, each with new ids.
    window.onPaste();
    // Undo does not hand ids 4 and 5 back, so this paste uses 6 and 7.
    QCOMPARE(ModelBuilders::ids(window.model).back(), 7);
}

void tst_Clipboard::pasteIntoAnotherProjectAttachesToTheSameFile()
{
    MainWindow window;
    RecordingJobs *jobs = RecordingJobs::installIn(window);
    const QString sound = FixtureMedia::path(QStringLiteral("sine_44k_mono.mp3"));
    const QString picture = FixtureMedia::path(QStringLiteral("odd_333x187.png"));
    window.importFiles({sound});
    window.model.addClips({plainClip(1, 1, 1, 0, 0.0, 2.0)});
    window.model.clips[0].selected = true;
    window.onCopy();
    // Taken by value, because the new project below replaces the model that holds this record.
    const MediaItem copied = *window.model.mediaById(1);

    DialogScript dialogs;
    dialogs.answerButton(QMessageBox::Discard);
    window.onNewProject();
    window.importFiles({picture}); // medium 1 is now another file
    // Drops the jobs of the imports, so the kinds compared below are those the paste itself asked
    // for.
    jobs->requests.clear();
    window.onPaste();

    QCOMPARE(window.model.clips.size(), std::size_t(1));
    const Clip &pasted = window.model.clips[0];
    const MediaItem *attached = window.model.mediaById(pasted.mediaId);
    QVERIFY(attached);
    // The copied clip named medium 1, which is the picture in this project. Matching by path
    // instead of id is what registers the sound anew as medium 2.
    QCOMPARE(pasted.mediaId, 2);
    QCOMPARE(attached->path, sound);
    QCOMPARE(attached->duration, copied.duration);
    QCOMPARE(attached->hasAudio, true);
    QCOMPARE(attached->hasVideo, false);
    QCOMPARE(attached->name, copied.name);
    QCOMPARE(jobs->kinds(), QStringList({"binThumbnail", "waveform", "analysis"}));
    for (const JobRequest &r : jobs->requests)
        QCOMPARE(r.generation, window.projectGeneration);

    // Pasted again, it finds the record it registered.
    window.onPaste();
    QCOMPARE(window.model.media.size(), std::size_t(2));
    QCOMPARE(window.model.clips[1].mediaId, 2);
}

void tst_Clipboard::cutCopiesThenDeletes()
{
    MainWindow window;
    place(window.model, {{0, 0, 0.0, 2.0}, {0, 0, 2.0, 2.0}, {0, 0, 4.0, 2.0}}, false);
    selectOnly(window.model, {2});
    window.actions.value(QStringLiteral("Cut"))->trigger();

    QCOMPARE(window.clipClipboard.entries().size(), std::size_t(1));
    QCOMPARE(window.clipClipboard.entries()[0].clip.id, 2);
    QCOMPARE(ModelBuilders::ids(window.model), std::vector<int>({1, 3}));
    QCOMPARE(window.model.clipById(3)->start, 2.0); // the Delete action closes the gap
    QCOMPARE(window.undoStack->text(0), QStringLiteral("Ripple Delete"));
}

void tst_Clipboard::cutWithNothingSelectedDeletesUnderThePlayhead()
{
    MainWindow window;
    place(window.model, {{0, 0, 0.0, 2.0}, {0, 0, 2.0, 2.0}}, false);
    selectOnly(window.model, {1});
    window.onCopy();
    selectOnly(window.model, {});
    window.playhead = 2.5;
    window.onCut();
    // The copy step finds no selection and leaves clip 1 in the clipboard, while the delete step
    // falls back to the clip at 2.5, which is clip 2. What is deleted here is thus not what a
    // later paste would insert.
    QCOMPARE(window.clipClipboard.entries()[0].clip.id, 1); // kept
    QCOMPARE(ModelBuilders::ids(window.model), std::vector<int>{1});
}

void tst_Clipboard::picturePasteWhenTheClipClipboardIsEmpty()
{
    MainWindow window;
    RecordingJobs *jobs = RecordingJobs::installIn(window);
    // Selected and 20 s long on purpose: the paste has to deselect it, and it covers the range 4
    // to 9 so the picture needs a second track.
    place(window.model, {{0, 0, 0.0, 20.0}}, true);
    window.playhead = 4.0;
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    QGuiApplication::clipboard()->setImage(image);
    // The clipboard may be served by the window system with a delay, so wait until the picture is
    // readable before pasting.
    QTRY_VERIFY(QGuiApplication::clipboard()->mimeData()->hasImage());

    window.onPaste();

    QCOMPARE(window.model.clips.size(), std::size_t(2));
    const Clip *clip = window.model.clipById(2);
    QVERIFY(clip);
    QVERIFY(clip->selected && clip->isImage);
    QVERIFY(!window.model.clipById(1)->selected);
    QCOMPARE(clip->start, 4.0);
    QCOMPARE(clip->duration, 5.0);
    QCOMPARE(clip->sourceIn, 0.0);
    QCOMPARE(clip->trackType, 0);
    QCOMPARE(clip->trackIndex, 1); // video track 0 is busy
    QCOMPARE(window.playhead, 9.0);
    const MediaItem *item = window.model.mediaById(clip->mediaId);
    QVERIFY(item->isImage && item->hasVideo && !item->hasAudio);
    QCOMPARE(item->fps, 30.0);
    QCOMPARE(item->duration, 5.0);
    // Kept in the per-user data folder, which survives a reboot.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The added slash keeps a sibling folder whose name merely begins the same way from matching.
    QVERIFY2(item->path.startsWith(folder + QLatin1Char('/')), qPrintable(item->path));
    QVERIFY(QFileInfo(item->path).fileName().startsWith(QStringLiteral("vorlix_pasted_")));
    // A loaded file may come back in another pixel format, and images of different formats compare
    // unequal, so it is converted to the format of the original first.
    QCOMPARE(QImage(item->path).convertToFormat(QImage::Format_RGB32), image);
    QCOMPARE(jobs->kinds(), QStringList{"binThumbnail"});
    QCOMPARE(jobs->requests.back().time, 2.5);
    QCOMPARE(window.undoStack->count(), 1);
    QCOMPARE(window.undoStack->text(0), QStringLiteral("Add Clips"));
}

void tst_Clipboard::nothingToPasteChangesNothing()
{
    MainWindow window;
    // The system clipboard outlives each window, so this also replaces the picture left by the
    // test before.
    QGuiApplication::clipboard()->setText(QStringLiteral("just words"));
    QTRY_VERIFY(!QGuiApplication::clipboard()->mimeData()->hasImage());
    window.onPaste();
    QVERIFY(window.model.clips.empty());
    QVERIFY(window.model.media.empty());
    QCOMPARE(window.undoStack->count(), 0);
}

// Provides the application object that the windows and the system clipboard need. The moc file is
// included below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(tst_Clipboard)
#include "tst_Clipboard.moc"
