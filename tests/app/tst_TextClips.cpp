// Text clips through the real main window: Add Text with the text editor
// dialog (answered through the dialog seam), editing a text medium from the
// media bin, pasted lyrics, and the bin tile of the text media that every
// road makes.

#include "app/dialogs/LyricsImportDialog.h"
#include "app/MainWindow.h"
#include "app/dialogs/SubtitleSettingsDialog.h"
#include "app/dialogs/TextEditorDialog.h"
#include "engine/pictures/GeneratedPicture.h"
#include "model/GeneratedMediaPath.h"
#include "panels/MediaBinWidget.h"
#include "tests/app/ProjectTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/TinyWhisperModel.h"
#include "workers/SubtitleSegment.h"
#include "workers/ThumbnailGenerator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidgetItemIterator>
#include <QUndoStack>

#include <functional>
#include <set>

using namespace ProjectTestSupport;

namespace {


// The answer works through the dialog's own widgets, as a user would, and then accepts. The lambda
// copies its arguments, so it can be queued long before the dialog exists. `align` is the index in
// the combo box, and the same number is expected later in TextProperties::align. The font family
// is left as the dialog offers it.
DialogScript::Responder fillTextEditor(const QString &text, int size, bool bold, int align)
{
    return DialogScript::accepting<TextEditorDialog>([=](TextEditorDialog &dialog) {
        dialog.textEdit->setPlainText(text);
        dialog.sizeSpin->setValue(size);
        dialog.boldCheck->setChecked(bold);
        dialog.alignCombo->setCurrentIndex(align);
    });
}

// Sets only the text and the size. The other values of a lyric's text, such as outline and
// position, come from the window's own code and are checked in pastedLyricsBecomeTimedClips.
DialogScript::Responder fillLyrics(const QString &text, int size)
{
    return DialogScript::accepting<LyricsImportDialog>([=](LyricsImportDialog &dialog) {
        dialog.textEdit->setPlainText(text);
        dialog.sizeSpin->setValue(size);
    });
}

// A 10 s video clip on video track 0 from `start`, on a medium of its own.
int addBlockingClip(TimelineModel &m, double start, double duration)
{
    // The 10 s are the length given to the medium; how long the clip blocks its track is decided
    // by `duration`, for example 0 to 3 s in the Add Text test.
    const int media = m.addMedia(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 10.0);
    // The id comes from the model's own counter, so clips the window makes later cannot get the
    // same one.
    Clip c = plainClip(m.nextClipId++, media, 0, 0, start, duration);
    m.addClips({c});
    return c.id;
}

// Null when no clip or more than one is selected, so a QVERIFY on the result also proves that the
// new clip alone took the selection. The pointer goes into the model's clips: copy what you need
// before anything adds or removes clips.
const Clip *onlySelected(const TimelineModel &m)
{
    const std::vector<int> selected = m.selectedClipIndices();
    return selected.size() == 1 ? &m.clips[std::size_t(selected.front())] : nullptr;
}

// The picture the bin shows for a medium, as the icon is painted.
QImage binPicture(MediaBinWidget *bin, int mediaId)
{
    // The iterator also visits nested items, so a medium is found wherever it sits in the tree.
    // Its id is kept in the user role of column 0.
    for (QTreeWidgetItemIterator it(bin); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == mediaId)
            return (*it)->icon(0).pixmap(QSize(100, 70)).toImage().convertToFormat(QImage::Format_RGB32);
    // A medium without an item gives a null image. That never equals a drawn tile, so a retried
    // comparison goes on waiting instead of passing.
    return {};
}

// What the thumbnail worker makes of a path, as the bin would paint it.
QImage workerPicture(const QString &path)
{
    ThumbnailGenerator worker;
    // The spy is connected before the request, or a quick answer could be missed. A timeout gives
    // a null image, which the caller has to check.
    QSignalSpy made(&worker, &ThumbnailGenerator::binThumbnailReady);
    worker.requestBinThumbnail(1, path, 0.0);
    if (!made.wait(10000))
        return {};
    const QImage tile = made.first().at(1).value<QImage>();
    // The tile takes the same way through icon, 100 by 70 pixmap and RGB32 as in binPicture.
    // Without that, scaling or the pixel format alone would make equal pictures differ.
    return QIcon(QPixmap::fromImage(tile)).pixmap(QSize(100, 70)).toImage().convertToFormat(QImage::Format_RGB32);
}

// Starts Auto-Subtitle on one selected clip of the speech fixture, its
// settings and progress windows answered; returns the clip's id.
int startSubtitles(MainWindow &window, DialogScript &script)
{
    // The medium is 6 s long but the clip uses only the first 4 s. The clip has track type 1,
    // while the clips of Add Text have type 0.
    const int speech = window.model.addMedia(FixtureMedia::path(QStringLiteral("sub_speech.wav")), 6.0);
    Clip clip = plainClip(window.model.nextClipId++, speech, 1, 0, 0.0, 4.0);
    // Set before addClips, because the braces put a copy of the clip into the list; a later change
    // here would not reach the model.
    clip.selected = true;
    window.model.addClips({clip});
    // The answers are queued in the order in which the windows open: settings first, then
    // progress. A caller that expects a closing message has to add its answer after this function.
    script.respond(DialogScript::accepting<SubtitleSettingsDialog>([](SubtitleSettingsDialog &) {}));
    script.respond([](const Dialogs::Request &) { return Dialogs::Answer(); }); // the progress window
    // The run is still going when this returns. Callers watch window.subtitleProcessor, which is
    // null once the run has ended.
    window.onAutoSubtitleRequested(clip.id);
    return clip.id;
}

} // namespace

// Drives a new MainWindow in each test through its own slots and reads the result from the model,
// the undo stack and the bin. Answers go into a DialogScript before the slot that opens the dialog
// is called. Most tests install RecordingJobs in the window; the bin tile and subtitle progress
// tests leave it out and run the real workers.
class tst_TextClips : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before each test function and each data row, so settings stored by one
    // window do not reach the next.
    void init() { WindowTestSupport::IsolatedSettings::clear(); }

    void addTextMakesAMediumAndAFiveSecondClip();
    void cancelledDialogChangesNothing();
    void namesAreCutBetweenWholeCharacters_data();
    void namesAreCutBetweenWholeCharacters();
    void equalSettingsShareOneMedium();
    void editingATextMediumMarksTheProjectModified();
    void doubleClickOnOtherMediaDoesNothing();
    void pastedLyricsBecomeTimedClips();
    void aClipNearTheEndMovesTheWholeRun();
    void cancelledOrEmptyLyricsChangeNothing_data();
    void cancelledOrEmptyLyricsChangeNothing();
    void everyTextRoadShowsItsTileInTheBin_data();
    void everyTextRoadShowsItsTileInTheBin();
    void progressComingAsTheRunEnds();

private:
    WindowTestSupport::IsolatedSettings settings;
    // Has to live as long as the test object: XDG_DATA_HOME points into it from initTestCase on,
    // and the folder is deleted with this member.
    QTemporaryDir dataHome;
};

void tst_TextClips::initTestCase()
{
    // Automatic subtitles read a tiny speech model from the data folder.
    qunsetenv("APPIMAGE");
    // Must come before the call to writableLocation, which builds its answer from this variable.
    // In the other order the model would be written to the user's real data folder.
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // The temporary folder starts empty, and writing a file does not create the folders above it.
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(TinyWhisperModel::write(folder + QStringLiteral("/ggml-base.en.bin")));
}

// Follows one Add Text from the dialog to the clip, the medium, the drawn picture and undo.
void tst_TextClips::addTextMakesAMediumAndAFiveSecondClip()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    // Blocks track 0 from 0 to 3 s. The new clip would run from 2 to 7 s and overlap it, so a
    // second video track has to be appended.
    addBlockingClip(window.model, 0.0, 3.0);
    window.onSeek(2.0, false);
    DialogScript script;
    script.respond(fillTextEditor(QStringLiteral("Hello\nWorld, this is long"), 90, false, 2));
    // Counted after the setup, so the later comparison measures Add Text alone. It is also the
    // index of the step that Add Text pushes.
    const int steps = window.undoStack->count();

    window.onAddText();

    QCOMPARE(script.asked.size(), std::size_t(1));
    QCOMPARE(script.asked[0].title, QStringLiteral("Text Generator"));
    const Clip *clip = onlySelected(window.model);
    QVERIFY(clip);
    QCOMPARE(clip->start, 2.0);
    QCOMPARE(clip->duration, 5.0);
    QCOMPARE(clip->sourceIn, 0.0);
    QCOMPARE(clip->trackType, 0);
    QCOMPARE(clip->trackIndex, 1); // track 0 is taken at 2 s
    QCOMPARE(window.model.videoTrackCount(), 2);
    QCOMPARE(window.undoStack->count(), steps + 1);
    QCOMPARE(window.undoStack->text(steps), QStringLiteral("Add Clips"));
    // The playhead moves to the end of the new clip: 2 s + 5 s.
    QCOMPARE(window.playhead, 7.0);

    const MediaItem *media = window.model.mediaById(clip->mediaId);
    QVERIFY(media && media->isText);
    QVERIFY(!media->hasAudio);
    QVERIFY(!media->isImage);
    // The line break becomes a space and the text is cut after 15 characters: "Hello World, th" is
    // 5 + 1 + 6 + 1 + 2. The dots come on top of the 15.
    QCOMPARE(media->name, QStringLiteral("Text: Hello World, th..."));
    const TextProperties &props = media->textProperties;
    QCOMPARE(props.text, QStringLiteral("Hello\nWorld, this is long"));
    QCOMPARE(props.fontSize, 90);
    QVERIFY(!props.bold);
    QCOMPARE(props.align, 2);
    // A fresh dialog offers the application's font, not the record's default.
    QCOMPARE(props.fontFamily, QFontComboBox().currentText());
    // The path is made from the settings alone here, with no uid. This is what lets equal settings
    // find the same medium again.
    QCOMPARE(media->path, GeneratedMediaPath::forText(props));

    // The picture drawn from the path is the picture of the dialog's values.
    const TextProperties fromPath =
        TextProperties::fromBase64Payload(GeneratedMediaPath::content(media->path).toLatin1());
    QCOMPARE(fromPath, props);
    const QSize size(640, 360);
    const QImage picture = GeneratedPicture::textPicture(fromPath, 0.0, size);
    QCOMPARE(picture, GeneratedPicture::textPicture(props, 0.0, size));
    TextProperties bold = props;
    bold.bold = true;
    // The counter-check: a picture that ignored the settings would pass the comparison above, but
    // not this one.
    QVERIFY(picture != GeneratedPicture::textPicture(bold, 0.0, size));

    // Undo takes the clip; the medium and the appended track stay.
    const int mediaId = clip->mediaId;
    // Both ids are copied before the undo, because `clip` points into the list the undo shortens.
    const int clipId = clip->id;
    window.onUndo();
    QVERIFY(!window.model.clipById(clipId));
    // The clip that is left is the blocking one from the setup.
    QCOMPARE(window.model.clips.size(), std::size_t(1));
    QVERIFY(window.model.mediaById(mediaId));
    QCOMPARE(window.model.videoTrackCount(), 2);
}

// The medium must not be created before the dialog is accepted: a medium without a clip would stay
// in the bin, and undo does not remove media.
void tst_TextClips::cancelledDialogChangesNothing()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    DialogScript script; // no answer: rejected
    window.onAddText();
    QCOMPARE(script.asked.size(), std::size_t(1));
    QVERIFY(window.model.clips.empty());
    QVERIFY(window.model.media.empty());
    QCOMPARE(window.undoStack->count(), 0);
}

// The limit of 15 counts characters as a reader sees them, not QString units. In the first row
// "Party " and five emoji make 11 characters, and " tim" fills up to 15; by units the cut would
// fall inside the fifth emoji. The second row has 6 + 3 + 5 = 14 characters and stays whole. In
// the third, "Family " is 7, the family 1 and " photos" 7.
void tst_TextClips::namesAreCutBetweenWholeCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name"); // of the medium, as the bin and the timeline's clip label show it
    QTest::newRow("the 15th character an emoji of two units")
        << QStringLiteral("Party 🎉🎉🎉🎉🎉 time") << QStringLiteral("Text: Party 🎉🎉🎉🎉🎉 tim...");
    QTest::newRow("emoji with a skin tone, 14 characters: whole")
        << QStringLiteral("Great 👍🏽👍🏽👍🏽 work") << QStringLiteral("Text: Great 👍🏽👍🏽👍🏽 work");
    QTest::newRow("a joined family counts as one")
        << QStringLiteral("Family 👨‍👩‍👧 photos from the trip") << QStringLiteral("Text: Family 👨‍👩‍👧 photos...");
}

void tst_TextClips::namesAreCutBetweenWholeCharacters()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    MainWindow window;
    RecordingJobs::installIn(window);
    DialogScript script;
    script.respond(fillTextEditor(text, 90, false, 1));
    window.onAddText();
    const Clip *clip = onlySelected(window.model);
    QVERIFY(clip);
    QCOMPARE(window.model.mediaById(clip->mediaId)->name, name);
}

// The second Add Text finds the first medium by its path and reuses it, so two clips point to one
// medium. The empty text shows that a clip is made even when nothing was typed.
void tst_TextClips::equalSettingsShareOneMedium()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    DialogScript script;
    // Two answers, since each call of onAddText opens a dialog of its own.
    script.respond(fillTextEditor(QString(), 72, true, 1));
    script.respond(fillTextEditor(QString(), 72, true, 1));
    window.onAddText();
    window.onAddText();
    QCOMPARE(window.model.clips.size(), std::size_t(2));
    QCOMPARE(window.model.media.size(), std::size_t(1));
    QCOMPARE(window.model.clips[0].mediaId, window.model.clips[1].mediaId);
    QCOMPARE(window.model.media.begin()->second.name, QStringLiteral("Text: "));
    // Back to back from the playhead: the second starts where the first ends.
    QCOMPARE(window.model.clips[1].start, 5.0);
    QCOMPARE(window.model.clips[1].trackIndex, 0);
}

// Editing a medium pushes no undo step, so a clean undo stack does not mean a saved project. The
// window has to note the change apart from the stack, and the title and isUnsaved have to follow
// that note.
void tst_TextClips::editingATextMediumMarksTheProjectModified()
{
    QTemporaryDir dir;
    MainWindow window;
    RecordingJobs::installIn(window);
    DialogScript script;
    script.respond(fillTextEditor(QStringLiteral("Before"), 72, true, 1));
    window.onAddText();
    script.answerFile(dir.filePath(QStringLiteral("texts.kvproj")));
    window.saveProjectAs();
    // The starting point: without a clean state after saving, the checks after the edit would
    // prove nothing.
    QVERIFY(!window.isUnsaved());
    QVERIFY(!window.windowTitle().contains(QLatin1Char('*')));
    const int mediaId = window.model.clips.front().mediaId;
    const int steps = window.undoStack->count();

    // This answer reads before it writes. If the dialog is another one or shows other values, the
    // default answer goes back, the edit does not happen and the comparisons below fail.
    script.respond([](const Dialogs::Request &request) {
        auto *dialog = qobject_cast<TextEditorDialog *>(request.dialog);
        Dialogs::Answer answer;
        // The dialog shows the medium's own values.
        if (!dialog || dialog->textEdit->toPlainText() != QLatin1String("Before"))
            return answer;
        dialog->textEdit->setPlainText(QStringLiteral("After the edit"));
        answer.result = QDialog::Accepted;
        return answer;
    });
    window.onMediaDoubleClicked(mediaId);

    const MediaItem *media = window.model.mediaById(mediaId);
    QCOMPARE(media->textProperties.text, QStringLiteral("After the edit"));
    QCOMPARE(media->name, QStringLiteral("Text: After the edit"));
    QVERIFY(media->path.contains(QStringLiteral("?uid=")));
    // Apart from the uid the path still encodes the new settings, so the picture can be drawn from
    // the path alone.
    QCOMPARE(GeneratedMediaPath::withoutSuffix(media->path), GeneratedMediaPath::forText(media->textProperties));
    // The step count is unchanged and the stack is clean, yet the project counts as unsaved.
    QCOMPARE(window.undoStack->count(), steps);
    QVERIFY(window.undoStack->isClean());
    QVERIFY(window.isUnsaved());
    QVERIFY(window.windowTitle().endsWith(QLatin1Char('*')));

    // The edited path carries a uid: Add Text with the same values makes a
    // medium of its own.
    script.respond(fillTextEditor(QStringLiteral("After the edit"), 72, true, 1));
    window.onAddText();
    QCOMPARE(window.model.media.size(), std::size_t(2));
}

void tst_TextClips::doubleClickOnOtherMediaDoesNothing()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    const int video = window.model.addMedia(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 4.0);
    DialogScript script;
    window.onMediaDoubleClicked(video);
    // An id that no medium has: the slot must cope with a failed lookup.
    window.onMediaDoubleClicked(999);
    QVERIFY(script.asked.empty());
    QVERIFY(!window.modifiedOutsideStack);
}

// The three lines after "First line" show the rule: those with nothing or only a carriage return
// are dropped, while the one with three blanks becomes an empty text. With the two equal lines
// that makes four clips.
void tst_TextClips::pastedLyricsBecomeTimedClips()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    // Set before pasting, because the height is read when the texts are made. The posY of 540
    // expected below is three quarters of 720.
    window.model.settings.height = 720;
    window.model.duration = 30.0; // room to seek to 2 s
    window.onSeek(2.0, false);
    DialogScript script;
    // Blank lines are dropped; a line of blanks stays as an empty text;
    // carriage returns and blanks around a line are trimmed.
    script.respond(fillLyrics(QStringLiteral("First line\r\n\r\n\n   \r\nSame\nSame  \n"), 55));

    window.onPasteLyrics();

    const QStringList expected{QStringLiteral("First line"), QString(), QStringLiteral("Same"),
                               QStringLiteral("Same")};
    QCOMPARE(window.model.clips.size(), std::size_t(expected.size()));
    // One step for the whole paste, so a single undo takes back the run.
    QCOMPARE(window.undoStack->count(), 1);
    QCOMPARE(window.undoStack->text(0), QStringLiteral("Add Clips"));
    std::set<int> media;
    for (int i = 0; i < expected.size(); ++i) {
        const Clip &clip = window.model.clips[std::size_t(i)];
        // The clips follow each other without a gap and in the order of the lines: 2, 7, 12 and 17
        // s. The playhead ends at 22 s.
        QCOMPARE(clip.start, 2.0 + 5.0 * i);
        QCOMPARE(clip.duration, 5.0);
        QCOMPARE(clip.trackIndex, 0);
        QVERIFY(clip.selected);
        const MediaItem *item = window.model.mediaById(clip.mediaId);
        QVERIFY(item && item->isText);
        QVERIFY2(!item->hasAudio, "lyric media carry no sound");
        QCOMPARE(item->textProperties.text, expected[i]);
        QCOMPARE(item->textProperties.fontSize, 55);
        QCOMPARE(item->textProperties.outlineWidth, 4);
        QCOMPARE(item->textProperties.align, 1);
        QCOMPARE(item->textProperties.posY, 540.0);
        QCOMPARE(item->name, QStringLiteral("Sub: ") + expected[i]);
        QVERIFY(item->path.contains(QStringLiteral("?uid=")));
        media.insert(clip.mediaId);
    }
    // The uid in the path keeps the two "Same" lines apart, so editing one later does not change
    // the other. Add Text, by contrast, shares a medium between equal settings.
    QCOMPARE(media.size(), std::size_t(expected.size())); // equal lines, media of their own
    QCOMPARE(window.playhead, 2.0 + 5.0 * expected.size());
}

// Three lines need 0 to 15 s. Only the third clip, from 10 to 15 s, touches the blocking one at
// 14.5 s, yet the track is chosen for the run as a whole, so the first two move to track 1 as
// well.
void tst_TextClips::aClipNearTheEndMovesTheWholeRun()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    addBlockingClip(window.model, 14.5, 2.0); // within [0, 15) near its end
    DialogScript script;
    script.respond(fillLyrics(QStringLiteral("a\nb\nc"), 70));
    window.onPasteLyrics();
    QCOMPARE(window.model.clips.size(), std::size_t(4));
    for (const Clip &clip : window.model.clips)
        if (window.model.mediaById(clip.mediaId)->isText)
            QCOMPARE(clip.trackIndex, 1);
}

void tst_TextClips::cancelledOrEmptyLyricsChangeNothing_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("text");
    QTest::newRow("cancelled") << false << QStringLiteral("a line");
    QTest::newRow("no line") << true << QStringLiteral("\n\n\n");
}

// An accepted dialog can also yield nothing: a text of line breaks alone has no lyric, and then
// neither a medium nor an empty undo step may appear.
void tst_TextClips::cancelledOrEmptyLyricsChangeNothing()
{
    QFETCH(bool, accept);
    QFETCH(QString, text);
    MainWindow window;
    RecordingJobs::installIn(window);
    DialogScript script;
    // With no answer queued the dialog is rejected, which is the cancelled row.
    if (accept)
        script.respond(fillLyrics(text, 70));
    window.onPasteLyrics();
    QVERIFY(window.model.clips.empty());
    QVERIFY(window.model.media.empty());
    QCOMPARE(window.undoStack->count(), 0);
}

void tst_TextClips::everyTextRoadShowsItsTileInTheBin_data()
{
    QTest::addColumn<QString>("road");
    QTest::newRow("Add Text") << QStringLiteral("text");
    QTest::newRow("Paste Lyrics") << QStringLiteral("lyrics");
    QTest::newRow("Import Translated SRT") << QStringLiteral("srt");
    QTest::newRow("Auto-Subtitle") << QStringLiteral("subtitles");
}

// The window keeps its real workers, as the tiles have to be made and delivered to the bin. The
// branches differ only in how the text media come about; the check after them is common.
void tst_TextClips::everyTextRoadShowsItsTileInTheBin()
{
    QFETCH(QString, road);
    QTemporaryDir folder;
    MainWindow window; // the real workers
    window.resize(1400, 900);
    DialogScript script;
    if (road == QLatin1String("text")) {
        script.respond(fillTextEditor(QStringLiteral("Title"), 80, true, 1));
        window.onAddText();
    } else if (road == QLatin1String("lyrics")) {
        script.respond(fillLyrics(QStringLiteral("first line\nsecond line"), 60));
        window.onPasteLyrics();
    } else if (road == QLatin1String("srt")) {
        const QString path = folder.filePath(QStringLiteral("texts.srt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nWorld\n");
        file.close();
        // The import asks for the file first and then shows a message, so both answers are queued
        // before the call.
        script.answerFile(path);
        script.answerButton(QMessageBox::Ok);
        window.onImportSRT();
    } else {
        startSubtitles(window, script);
        script.answerButton(QMessageBox::Ok); // the message that ends the run
        // The run goes on in the event loop, which this wait keeps turning. The limit is wide
        // because a speech model is really run.
        QTRY_VERIFY_WITH_TIMEOUT(!window.subtitleProcessor, 60000);
    }

    std::vector<std::pair<int, QString>> texts;
    for (const auto &[id, medium] : window.model.media)
        if (medium.isText)
            texts.emplace_back(id, medium.path);
    // Without this a road that made no text medium would pass, since the loop below would have
    // nothing to compare.
    QVERIFY(!texts.empty());
    // One tile serves as the pattern for the whole list: the bin's tile for a text medium does not
    // depend on its text, so "first line" and "second line" must look the same.
    const QImage tile = workerPicture(texts.front().second);
    QVERIFY(!tile.isNull());
    for (const auto &[id, path] : texts)
        QTRY_COMPARE_WITH_TIMEOUT(binPicture(window.mediaBin, id), tile, 10000);
}

// The run can end while onSubtitleProgress is still on the stack. That function must therefore not
// rely on the progress window or the processor after the call that lets events through.
void tst_TextClips::progressComingAsTheRunEnds()
{
    MainWindow window;
    window.resize(1400, 900);
    DialogScript script;
    const int clipId = startSubtitles(window, script);
    QVERIFY(window.subtitleProcessor);
    // The generator's answer waits in the queue as its progress comes: the
    // modal progress window lets the answer through while it moves, and the
    // run ends inside the call that shows its progress.
    window.onSubtitleProgress(10, QStringLiteral("Loading"));
    // Queued, so it does not run here but at the next turn of the event loop, which comes inside
    // the progress call below. The empty list stands for a run that succeeded without finding
    // speech.
    QMetaObject::invokeMethod(
        &window, [&window, clipId] { window.addSubtitleClips(true, clipId, {}); }, Qt::QueuedConnection);
    window.onSubtitleProgress(50, QStringLiteral("Transcribing"));
    QVERIFY(!window.subtitleProcessor);
    // Only the speech clip is left, as an empty result adds none.
    QVERIFY(window.model.clips.size() == 1);
}

QTEST_MAIN(tst_TextClips)
#include "tst_TextClips.moc"
