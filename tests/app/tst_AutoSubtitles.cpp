// Automatic subtitles: where segments of sped-up and reversed clips land, and
// the whole road through the real main window with a tiny speech model that
// the test writes itself (its words are meaningless; the road, the timings
// and the cancellation are not).

#include "app/MainWindow.h"
#include "workers/SubtitleGenerator.h"
#include "app/SubtitlePlacement.h"
#include "app/dialogs/SubtitleSettingsDialog.h"
#include "tests/app/ProjectTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/TinyWhisperModel.h"
#include "workers/SubtitleSegment.h"

#include <QComboBox>
#include <QDir>
#include <QPointer>
#include <QProgressDialog>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <cmath>

using namespace ProjectTestSupport;

namespace {

// Tolerance in seconds for times worked out by plain arithmetic. Checks on times that come out of
// a real transcription use the wider 1e-3 or 1e-6 instead.
constexpr double eps = 1e-9;

// The arguments go start, sourceIn, duration, speed. Start and duration are timeline seconds,
// sourceIn is a time in the media; nothing else is set, so the clip belongs to no media or model
// and suits only the pure placement arithmetic.
Clip clipOf(double start, double sourceIn, double duration, double speed)
{
    Clip c;
    c.start = start;
    c.sourceIn = sourceIn;
    c.duration = duration;
    c.speed = speed;
    return c;
}

// An audio clip of the speech fixture on audio track 0, selected.
int addSpeechClip(TimelineModel &m, double start, double sourceIn, double duration, double speed)
{
    const int media = m.addMedia(FixtureMedia::path(QStringLiteral("sub_speech.wav")), 6.0);
    Clip c = plainClip(m.nextClipId++, media, 1, 0, start, duration);
    c.sourceIn = sourceIn;
    c.speed = speed;
    c.selected = true;
    // Added straight to the model and not through the undo stack, so a test's undo count starts at
    // zero and counts only what the subtitle run pushes.
    m.addClips({c});
    return c.id;
}

// Accepts the settings dialog with the top position and 20 characters.
Dialogs::Answer acceptSettings(const Dialogs::Request &request)
{
    Dialogs::Answer answer;
    auto *dialog = qobject_cast<SubtitleSettingsDialog *>(request.dialog);
    // A request that carries another dialog gets the untouched answer back, so a change in the
    // order of the questions shows up as a failed test and not as a null dereference.
    if (!dialog)
        return answer;
    dialog->maxCharsSpin->setValue(20);
    // Size and position are read back from every subtitle made: fontSize 64, and a posY of 150 in
    // a project 1000 high.
    dialog->sizeSpin->setValue(64);
    dialog->positionCombo->setCurrentIndex(2);
    answer.result = QDialog::Accepted;
    return answer;
}

bool overlaps(const Clip &a, const Clip &b)
{
    // Both ends are pulled in by eps so that clips which merely touch do not overlap: for 0-2 s
    // and 2-4 s on one track, 2 > 2 + eps is false. Clips on different tracks never overlap.
    return a.trackType == b.trackType && a.trackIndex == b.trackIndex && a.start < b.end() - eps
           && a.end() > b.start + eps;
}

} // namespace

// Two layers of tests share this class. The data-driven ones call SubtitlePlacement directly with
// bare clips and check exact times; the others put clips into a real window, script the answers to
// its dialogs in the order they are asked, request subtitles and wait until the window's
// subtitleProcessor is null again. The window tests need the model file that initTestCase writes,
// and a test that redirects the data folder has to put it back.
class tst_AutoSubtitles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before every test function and every data row, so settings stored by one
    // window do not reach the next.
    void init() { WindowTestSupport::IsolatedSettings::clear(); }

    void sourceRange_data();
    void sourceRange();
    void placement_data();
    void placement();
    void segmentsBecomeOneStepOfTextClips();
    void aLinkedPairIsTranscribedOnce();
    void cancelEndsTheRunWithWhatWasMade();
    void missingModelIsReported();
    void clipsWithoutSoundAreReported_data();
    void clipsWithoutSoundAreReported();

private:
    WindowTestSupport::IsolatedSettings settings;
    // Holds the speech model for the whole run; the folder is deleted with the test object, so it
    // has to be a member and not a local of initTestCase.
    QTemporaryDir dataHome;
};

void tst_AutoSubtitles::initTestCase()
{
    qunsetenv("APPIMAGE");
    // Has to come before the folder is asked for: QStandardPaths derives the data location from
    // this variable at the time of the call.
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(TinyWhisperModel::write(folder + QStringLiteral("/ggml-base.en.bin")));
    // Proves that the window looks for the model exactly where it was just written, so the later
    // tests run with the tiny model and not with one installed on the machine.
    QCOMPARE(MainWindow::speechModelPath(), folder + QStringLiteral("/ggml-base.en.bin"));
}

void tst_AutoSubtitles::sourceRange_data()
{
    QTest::addColumn<Clip>("clip");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("duration");
    // Five timeline seconds at 2x use 5 * 2 = 10 s of source, read upwards from the in-point.
    QTest::newRow("forward at 2x") << clipOf(10, 20, 5, 2) << 20.0 << 10.0;
    QTest::newRow("nearly still counts as 1x") << clipOf(10, 20, 5, 0.00001) << 20.0 << 5.0;
    // A reversed clip plays down from its in-point: that range is read.
    QTest::newRow("reversed at 2x") << clipOf(10, 8, 2, -2) << 4.0 << 4.0;
    // Five seconds down from 3 s would end at -2 s. The range is cut at 0, which leaves 3 s to
    // read.
    QTest::newRow("reversed past the file's start") << clipOf(10, 3, 5, -1) << 0.0 << 3.0;
}

void tst_AutoSubtitles::sourceRange()
{
    QFETCH(Clip, clip);
    QFETCH(double, start);
    QFETCH(double, duration);
    const SubtitlePlacement::SourceRange range = SubtitlePlacement::sourceRange(clip);
    // QCOMPARE on doubles allows a relative error, but against an expected 0.0 only an exact zero
    // passes, so the range cut at the file's start must be clamped and not just come close.
    QCOMPARE(range.start, start);
    QCOMPARE(range.duration, duration);
}

void tst_AutoSubtitles::placement_data()
{
    QTest::addColumn<Clip>("clip");
    QTest::addColumn<double>("segmentStart");
    QTest::addColumn<double>("segmentEnd");
    QTest::addColumn<double>("wordStart");
    QTest::addColumn<double>("wordEnd");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("placedWordStart");
    QTest::addColumn<double>("placedWordEnd");
    // Segment times count from the start of the range read, not from the start of the file, and
    // word times count from their segment. The segment at 1 s therefore lands at 10 + 1 = 11 s
    // although the clip's in-point is 20 s, and its word keeps 0.5-1.0 s.
    QTest::newRow("forward") << clipOf(10, 20, 5, 1) << 1.0 << 3.0 << 0.5 << 1.0 << 11.0 << 2.0 << 0.5 << 1.0;
    // A segment from 4 s to 6 s of a 2x clip at 10 s: 12 s to 13 s, its
    // words at the clip's pace.
    QTest::newRow("2x") << clipOf(10, 20, 5, 2) << 4.0 << 6.0 << 0.4 << 1.0 << 12.0 << 1.0 << 0.2 << 0.5;
    // Source 5 s to 6 s of a clip playing 8 s down to 4 s from 10 s on is
    // heard from 12 s to 13 s; a word early in the segment comes late.
    QTest::newRow("reversed") << clipOf(10, 8, 4, -1) << 1.0 << 2.0 << 0.1 << 0.3 << 12.0 << 1.0 << 0.7 << 0.9;
    // The range read is 4-8 s, so the segment is source 4-6 s. Playing down from 8 s at 2x, 6 s is
    // reached after (8 - 6) / 2 = 1 s, hence 11 s. The word at 0-0.5 s is mirrored within the 2 s
    // segment and then halved: (2 - 0.5) / 2 = 0.75 to 2 / 2 = 1.
    QTest::newRow("reversed 2x") << clipOf(10, 8, 2, -2) << 0.0 << 2.0 << 0.0 << 0.5 << 11.0 << 1.0 << 0.75 << 1.0;
}

void tst_AutoSubtitles::placement()
{
    QFETCH(Clip, clip);
    QFETCH(double, segmentStart);
    QFETCH(double, segmentEnd);
    QFETCH(double, wordStart);
    QFETCH(double, wordEnd);
    QFETCH(double, start);
    QFETCH(double, duration);
    QFETCH(double, placedWordStart);
    QFETCH(double, placedWordEnd);
    SubtitleSegment segment;
    segment.start = segmentStart;
    segment.end = segmentEnd;
    segment.text = QStringLiteral("word");
    segment.words = {{QStringLiteral("word"), wordStart, wordEnd}};
    // The range comes from sourceRange as in the tests above, so these rows also check that both
    // functions agree on where a segment's zero lies.
    const SubtitlePlacement::Span span =
        SubtitlePlacement::place(clip, SubtitlePlacement::sourceRange(clip), segment);
    QVERIFY(std::abs(span.start - start) < eps);
    QVERIFY(std::abs(span.duration - duration) < eps);
    QCOMPARE(span.words.size(), 1);
    QVERIFY(std::abs(span.words[0].start - placedWordStart) < eps);
    QVERIFY(std::abs(span.words[0].end - placedWordEnd) < eps);
    // Words stay inside their segment's clip.
    QVERIFY(span.words[0].start >= -eps && span.words[0].end <= span.duration + eps);
}

void tst_AutoSubtitles::segmentsBecomeOneStepOfTextClips()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    window.model.settings.height = 1000;
    // Video track 0 is taken over the whole range.
    const int picture = window.model.addMedia(FixtureMedia::path(QStringLiteral("odd_333x187.png")), 5.0);
    // Lies under all three speech clips, so no subtitle can go on video track 0 and each must land
    // on a higher one.
    window.model.addClips({plainClip(window.model.nextClipId++, picture, 0, 0, 0.0, 30.0)});
    // One clip per direction and pace, all within the 6 s of speech: 1-5 s reads source 0.5-4.5 s,
    // 6-8.5 s at 2x reads 0-5 s, and 10-14 s reversed reads 5.5 s down to 1.5 s.
    const std::vector<int> sources{addSpeechClip(window.model, 1.0, 0.5, 4.0, 1.0),
                                   addSpeechClip(window.model, 6.0, 0.0, 2.5, 2.0),
                                   addSpeechClip(window.model, 10.0, 5.5, 4.0, -1.0)};
    const std::vector<Clip> before = window.model.clips;

    // Answers are used up in the order the window asks: the settings, the progress window, then
    // the closing message.
    DialogScript script;
    script.respond(acceptSettings);
    script.respond([](const Dialogs::Request &) { return Dialogs::Answer(); }); // the progress window
    script.answerButton(QMessageBox::Ok);
    // Only the first clip is named, yet all three are transcribed, because the run takes the
    // selected clips.
    window.onAutoSubtitleRequested(sources.front());
    // The call returns while the transcription is still going. The processor exists until the run
    // is over, and the wait below keeps the event loop turning so that results can arrive.
    QVERIFY(window.subtitleProcessor);
    QTRY_VERIFY_WITH_TIMEOUT(!window.subtitleProcessor, 60000);

    QCOMPARE(script.asked[0].kind, Dialogs::Kind::Exec);
    QCOMPARE(script.asked[0].title, QStringLiteral("Auto-Subtitle Settings"));
    QCOMPARE(script.asked[1].kind, Dialogs::Kind::Progress);
    QCOMPARE(script.asked[1].text, QStringLiteral("Initializing AI..."));
    QCOMPARE(script.asked.size(), std::size_t(3));
    QCOMPARE(script.asked[2].title, QStringLiteral("Auto-Subtitle"));
    QCOMPARE(window.undoStack->count(), 1);
    QCOMPARE(window.undoStack->text(0), QStringLiteral("Add Clips"));

    std::vector<Clip> made;
    for (const Clip &clip : window.model.clips) {
        // A clip whose id was not there before the run was made by it. The old ones must have lost
        // their selection, which passes to the new subtitles.
        if (std::none_of(before.begin(), before.end(), [&](const Clip &b) { return b.id == clip.id; }))
            made.push_back(clip);
        else
            QVERIFY(!clip.selected);
    }
    // The tiny model says one word over all the audio it is given, so each
    // clip's subtitle covers exactly what the clip plays: the 2x clip reads
    // twice its length, the reversed one the range below its in-point.
    QCOMPARE(made.size(), sources.size());
    for (int id : sources) {
        const Clip *source = window.model.clipById(id);
        QVERIFY2(std::any_of(made.begin(), made.end(),
                             [&](const Clip &clip) {
                                 return std::abs(clip.start - source->start) < 1e-3
                                        && std::abs(clip.end() - source->end()) < 1e-3;
                             }),
                 qPrintable(QStringLiteral("no subtitle over clip %1").arg(id)));
    }
    for (const Clip &clip : made) {
        QVERIFY(clip.selected);
        QCOMPARE(clip.trackType, 0);
        QVERIFY(clip.trackIndex >= 1);
        QVERIFY(clip.duration > 0.0);
        // Within the span of one of the transcribed clips.
        QVERIFY(std::any_of(sources.begin(), sources.end(), [&](int id) {
            const Clip *source = window.model.clipById(id);
            // The pointer is looked up anew for each id and used at once; nothing in this loop
            // changes the model, so it stays valid.
            return clip.start >= source->start - 1e-6 && clip.end() <= source->end() + 1e-6;
        }));
        for (const Clip &other : made)
            QVERIFY(other.id == clip.id || !overlaps(clip, other));
        const MediaItem *media = window.model.mediaById(clip.mediaId);
        QVERIFY(media && media->isText);
        QVERIFY(!media->hasAudio);
        QVERIFY(media->name.startsWith(QStringLiteral("Sub: ")));
        QVERIFY(!media->path.contains(QLatin1Char('?')));
        const TextProperties &props = media->textProperties;
        QCOMPARE(props.text, QStringLiteral("trs"));
        QCOMPARE(props.words.size(), 1);
        QCOMPARE(props.fontSize, 64);
        QCOMPARE(props.posY, 150.0);
        QVERIFY(props.useHighlight);
        QCOMPARE(props.outlineWidth, 4);
        // Word times count from the start of the subtitle clip, so they are held against 0 and its
        // duration and not against timeline times.
        for (const SubtitleWord &word : props.words)
            QVERIFY(word.start >= -1e-6 && word.end <= clip.duration + 1e-6);
    }

    // One step: undo takes every subtitle clip; the media stay.
    const std::size_t mediaCount = window.model.media.size();
    window.onUndo();
    QCOMPARE(window.model.clips.size(), before.size());
    QCOMPARE(window.model.media.size(), mediaCount);
}

void tst_AutoSubtitles::aLinkedPairIsTranscribedOnce()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    const int media = window.model.addMedia(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 4.0);
    Clip video = plainClip(window.model.nextClipId++, media, 0, 0, 0.0, 3.0);
    Clip audio = plainClip(window.model.nextClipId++, media, 1, 0, 0.0, 3.0);
    // The shared link id makes the two clips one pair. Both are also selected and play the same
    // sound, so a run that went clip by clip would transcribe it twice.
    video.linkId = audio.linkId = 1;
    video.selected = audio.selected = true;
    window.model.addClips({video, audio});
    DialogScript script;
    script.respond(acceptSettings);
    script.respond([](const Dialogs::Request &) { return Dialogs::Answer(); });
    script.answerButton(QMessageBox::Ok);
    window.onAutoSubtitleRequested(audio.id);
    QTRY_VERIFY_WITH_TIMEOUT(!window.subtitleProcessor, 60000);
    // The pair plus one subtitle; a second transcription would make it four.
    QCOMPARE(window.model.clips.size(), std::size_t(3));
    // One subtitle, on the video track above the pair's own.
    const auto subtitle = std::find_if(window.model.clips.begin(), window.model.clips.end(),
                                       [](const Clip &c) { return c.trackType == 0 && c.trackIndex == 1; });
    QVERIFY(subtitle != window.model.clips.end());
    QCOMPARE(subtitle->start, 0.0);
    QVERIFY(std::abs(subtitle->duration - 3.0) < 1e-3);
}

void tst_AutoSubtitles::cancelEndsTheRunWithWhatWasMade()
{
    MainWindow window;
    RecordingJobs::installIn(window);
    const int first = addSpeechClip(window.model, 0.0, 0.0, 5.0, 1.0);
    // Starts at 20 s, far beyond the first clip's end at 5 s, so a subtitle's position alone tells
    // which clip it came from.
    const int second = addSpeechClip(window.model, 20.0, 0.0, 5.0, 1.0);
    // Becomes null if the window deletes the dialog, which the handler below checks before it
    // touches it.
    QPointer<QProgressDialog> progress;
    DialogScript script;
    script.respond(acceptSettings);
    script.respond([&](const Dialogs::Request &request) {
        progress = qobject_cast<QProgressDialog *>(request.dialog);
        return Dialogs::Answer();
    });
    script.answerButton(QMessageBox::Ok);
    window.onAutoSubtitleRequested(first);
    QVERIFY(progress);
    // Cancel as the first clip first reports: in the same turn of the event
    // loop as its progress, before its answer can start the second clip (a
    // check between turns may come only after the first clip is done).
    auto *generator = window.findChild<SubtitleGenerator *>();
    QVERIFY(generator);
    bool cancelled = false;
    // The dialog is the context object, so the handler runs in the dialog's thread and is
    // disconnected when the dialog goes. Being connected after the request, it runs behind slots
    // connected earlier.
    QObject::connect(generator, &SubtitleGenerator::progress, progress, [&] {
        if (progress && !cancelled) {
            // A failed check leaves only the lambda, not the test. The flag is still false then,
            // so the check after the wait fails as well.
            QVERIFY(progress->labelText().startsWith(QStringLiteral("[1 clips remaining]")));
            // Set before cancelling, so that further progress reports do not cancel again.
            cancelled = true;
            progress->cancel();
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(!window.subtitleProcessor, 60000);
    // Without this the test would pass emptily if the run ended before any progress was reported.
    QVERIFY(cancelled);

    // The second clip was never started: nothing lies under it.
    const Clip *secondClip = window.model.clipById(second);
    for (const Clip &clip : window.model.clips)
        if (clip.trackType == 0)
            QVERIFY(clip.end() <= secondClip->start + 1e-6);
    // Either count is right: the cancel may or may not come before the first clip's subtitle is
    // made, but what was made is a single step.
    QVERIFY(window.undoStack->count() <= 1);
}

void tst_AutoSubtitles::missingModelIsReported()
{
    QTemporaryDir empty;
    qputenv("XDG_DATA_HOME", empty.path().toLocal8Bit());
    // Read while the variable points to the empty folder, because the warning has to name that
    // place.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    MainWindow window;
    RecordingJobs::installIn(window);
    const int clip = addSpeechClip(window.model, 0.0, 0.0, 2.0, 1.0);
    DialogScript script;
    window.onAutoSubtitleRequested(clip);
    // Put back before the first check: a failing QCOMPARE returns at once, and the tests after
    // this one would then find no model.
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());

    // The warning is the only question, so the model is looked for before the settings are
    // offered.
    QCOMPARE(script.asked.size(), std::size_t(1));
    QCOMPARE(script.asked[0].kind, Dialogs::Kind::Warning);
    QCOMPARE(script.asked[0].title, QStringLiteral("Model Missing"));
    QCOMPARE(script.asked[0].text,
             QStringLiteral("The Whisper AI model file 'ggml-base.en.bin' was not found.\n\nPlease download it and "
                            "place it in:\n")
                 + folder);
    QVERIFY(!window.subtitleProcessor);
}

void tst_AutoSubtitles::clipsWithoutSoundAreReported_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a picture") << "picture";
    QTest::newRow("a text clip") << "text";
    QTest::newRow("nothing selected") << "none";
}

void tst_AutoSubtitles::clipsWithoutSoundAreReported()
{
    QFETCH(QString, kind);
    MainWindow window;
    RecordingJobs::installIn(window);
    int media = -1;
    if (kind == QLatin1String("picture")) {
        media = window.model.addMedia(FixtureMedia::path(QStringLiteral("odd_333x187.png")), 5.0);
    } else {
        // Serves both the text row and the row with nothing selected; those two differ only in the
        // selection set below.
        TextProperties props;
        props.text = QStringLiteral("silent");
        media = window.model.addMedia(GeneratedMediaPath::forText(props), 5.0);
        window.model.mediaById(media)->isText = true;
        window.model.mediaById(media)->hasAudio = false;
    }
    Clip clip = plainClip(window.model.nextClipId++, media, 0, 0, 0.0, 5.0);
    // In the last row the clip is still the one named in the request, which shows that being named
    // does not replace being selected.
    clip.selected = kind != QLatin1String("none");
    window.model.addClips({clip});
    // A sound clip that is not selected does not count.
    addSpeechClip(window.model, 0.0, 0.0, 2.0, 1.0);
    // addSpeechClip selects what it adds, so the selection is taken back here. Only the speech
    // clip is on an audio track; the clip under test keeps its own state.
    for (Clip &c : window.model.clips)
        if (c.trackType == 1)
            c.selected = false;

    DialogScript script;
    window.onAutoSubtitleRequested(clip.id);
    // No answer is scripted, and the message must be the only question: neither the settings nor
    // the progress window may come up first.
    QCOMPARE(script.asked.size(), std::size_t(1));
    QCOMPARE(script.asked[0].title, QStringLiteral("No Audio"));
    QCOMPARE(script.asked[0].text, QStringLiteral("None of the selected clips contain audio."));
}

// Makes the QApplication that the windows need. The moc file is included below because the
// Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(tst_AutoSubtitles)
#include "tst_AutoSubtitles.moc"
