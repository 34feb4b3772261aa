// Snapshots, voice-over recording and optical-flow renders in the real main
// window. Sound goes through SDL's "disk" driver: its capture side reads a
// file that the test writes, so the recorded take can be compared with what
// was fed in, sample for sample.

#include "app/MainWindow.h"
#include "app/VoiceoverRecorder.h"
#include "engine/decoding/MediaProbe.h"
#include "tests/app/PlaybackTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/workers/FakeFfmpeg.h"
#include "tests/workers/FileSizeLimit.h"
#include "workers/Exporter.h"
#include "workers/OpticalFlowGenerator.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <QtEndian>

using namespace PlaybackTestSupport;

namespace {

constexpr int renderTimeoutMs = 120000;
// This gives 72000 frames, or 288000 bytes of feed. The recording test runs half a second longer
// than that, so it also sees what follows the end of the feed.
constexpr double fedSeconds = 1.5;

// Signed 16-bit stereo at 48 kHz: a sawtooth on the left, a slower falling
// one on the right, so that a lost, repeated or swapped frame shows.
QByteArray sawtooth(double seconds)
{
    // A frame is four bytes: two for the left sample, then two for the right. The buffer starts
    // uninitialised, so the loop has to write both samples of every frame.
    const int frames = int(seconds * 48000);
    QByteArray data(frames * 4, Qt::Uninitialized);
    auto *samples = reinterpret_cast<qint16 *>(data.data());
    for (int i = 0; i < frames; ++i) {
        // The left channel climbs in steps of 64 from -15360 to 479 * 64 - 15360 = 15296 and
        // restarts every 480 frames, which is 10 ms. The range stays well inside 16 bits, so the
        // cast loses nothing.
        samples[2 * i] = qToLittleEndian(qint16((i % 480) * 64 - 15360));
        // The right channel falls from 15000 to 15000 - 1199 * 25 = -14975 and restarts every 1200
        // frames. The different slope and period tell it apart from the left one.
        samples[2 * i + 1] = qToLittleEndian(qint16(15000 - (i % 1200) * 25));
    }
    return data;
}

struct WavFile
{
    // The first 44 bytes of the file as they stand, so that a test can compare them whole with
    // what VoiceoverRecorder::wavHeader() builds.
    QByteArray header;
    QByteArray data;
    // Both size readers take four little-endian bytes at a fixed offset and do not check the
    // length, so they need a header of the full 44 bytes.
    quint32 riffSize() const { return qFromLittleEndian<quint32>(header.constData() + 4); }
    quint32 dataSize() const { return qFromLittleEndian<quint32>(header.constData() + 40); }
};

// Splits the file at byte 44 without looking for chunks, which fits the plain header that the
// recorder writes. A file that can't be opened gives two empty arrays; one shorter than 44 bytes
// gives a short header and no data.
WavFile readWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    return {all.left(44), all.mid(44)};
}

// The frame index shown by every picture of a 320x240 video file.
std::vector<int> exportedIndices(const QString &path)
{
    QProcess ffmpeg;
    // The decoded pictures come back through standard output as packed RGB with no container
    // around them, so a picture can be found by its byte offset alone. Messages below error level
    // are silenced.
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                            QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                                            QStringLiteral("rgb24"), QStringLiteral("-")});
    // If the program is missing or fails, nothing has been written and the returned list is empty.
    // Callers compare the number of pictures first, so they fail there before they index into the
    // list.
    ffmpeg.waitForFinished(60000);
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    constexpr int frameBytes = 320 * 240 * 3;
    std::vector<int> indices;
    // One picture takes 230400 bytes. An incomplete one at the end of the stream is left out
    // instead of being read past the buffer.
    for (qsizetype at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
        const QImage picture(reinterpret_cast<const uchar *>(raw.constData() + at), 320, 240, 320 * 3,
                             QImage::Format_RGB888);
        // The image above merely points into raw. The copy owns its pixels, so nothing passed on
        // depends on the life of that buffer.
        indices.push_back(FixtureMedia::frameIndexFromRgb(picture.copy()));
    }
    return indices;
}

// Exports the project at 320x240 and 30 fps; the frame indices of the file.
std::vector<int> exportIndices(const TimelineModel &model, const QString &path)
{
    Exporter exporter(model, path, 320, 240, 30.0, 5000000);
    // The spy is connected before start(), so a quick export can't finish unnoticed. The overload
    // with a bool is chosen because its argument says whether the export succeeded.
    QSignalSpy done(&exporter, qOverload<bool>(&Exporter::finished));
    exporter.start();
    // A timeout and a reported failure both give an empty list, which the callers' check for 60
    // pictures turns into a test failure.
    if (!done.wait(120000) || !done.first().first().toBool())
        return {};
    // The export is waited for once more after its signal, and the file is read back after that.
    exporter.wait();
    return exportedIndices(path);
}

// Clip 1 of counter_full_a.mp4 at half speed from the start, set to optical
// flow; the project is made ready and the render is asked for.
void askForHalfSpeedRender(MainWindow &window, double duration, double sourceIn)
{
    // The duration is timeline time. At half speed the clip uses half as much of its source: 2 s
    // from source 1 s covers source [1 s, 2 s).
    const int medium = PlaybackTestSupport::addVideo(window.model, QStringLiteral("counter_full_a.mp4"), 8.0);
    Clip clip = PlaybackTestSupport::videoClip(1, medium, 0.0, duration, sourceIn);
    clip.speed = 0.5;
    clip.interpolation = 2;
    window.model.addClips({clip});
    PlaybackTestSupport::projectReady(window, 0.0);
    // This call asks for the render of clip 1 and comes last, when the clip is in the model and
    // the window has been prepared. The function does not wait for the result, so callers poll the
    // clip or watch the generator's signals.
    window.onInterpolationChanged(1, 2);
}

const Clip *onlyClipOfMedia(const MainWindow &window, int mediaId)
{
    // A second match sets the result back to null, so a medium that was placed twice fails the
    // caller's check just like one that was not placed. The pointer leads into the model's clip
    // list and must not be used once that list has changed.
    const Clip *found = nullptr;
    for (const Clip &clip : window.model.clips)
        if (clip.mediaId == mediaId)
            found = found ? nullptr : &clip;
    return found;
}

QStringList renderFiles()
{
    // The temporary folder is the scratch folder, because initTestCase() points TMPDIR there. The
    // list is sorted by name, so one taken before a render can be compared directly with one taken
    // after it.
    return QDir(QDir::tempPath()).entryList({QStringLiteral("oflow_*")}, QDir::Files);
}

int newestMedia(const MainWindow &window)
{
    // Takes the highest key of the media map, which is the latest item as long as ids keep
    // growing. An empty map gives -1.
    return window.model.media.empty() ? -1 : window.model.media.rbegin()->first;
}

} // namespace

// Every test builds its own window and model, while the scratch folder, the environment and the
// microphone feed are shared. Files left by one test are therefore still there for the next.
class tst_CaptureAndFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before every test and before every row of a data-driven one, whereas
    // initTestCase() runs once at the start.
    void init();
    void snapshotLandsOnTheFreeTrackAtThePlayhead();
    void snapshotAppendsATrackWhenAllAreBusy();
    void snapshotOfAnUntitledProjectGoesHome();
    void voiceoverIsRecordedSampleExact();
    void voiceoverStopsBeforeTheFileLimit();
    void voiceoverFileThatCannotBeCreated();
    void voiceoverOnAFullDiskCountsWhatWasWritten();
    void microphoneThatDoesNotOpen();
    void closingWhileRecordingFinishesTheTake();
    void opticalFlowRenderIsPlayed();
    void opticalFlowResultOfAReplacedProjectIsDropped();
    void leavingDuringARenderEndsIt_data();
    void leavingDuringARenderEndsIt();

private:
    std::unique_ptr<MainWindow> windowWithProject();

    WindowTestSupport::IsolatedSettings settings;
    QTemporaryDir scratch;
    // Only the folder of this path is created. The tests need it as the place where snapshots and
    // recordings are expected to land.
    QString projectPath;
};

void tst_CaptureAndFlow::initTestCase()
{
    QVERIFY(scratch.isValid());
    QVERIFY(QDir(scratch.path()).mkpath(QStringLiteral("home")));
    QVERIFY(QDir(scratch.path()).mkpath(QStringLiteral("project")));
    projectPath = scratch.filePath(QStringLiteral("project/show.kvproj"));
    // The feed is written and closed before its name goes into the environment, so a capture that
    // opens it finds the complete sound.
    QFile feed(scratch.filePath(QStringLiteral("mic.raw")));
    QVERIFY(feed.open(QIODevice::WriteOnly));
    feed.write(sawtooth(fedSeconds));
    feed.close();
    // The environment is set before any window exists, since the audio driver, the home folder and
    // the temporary folder are looked up from it later. Setting it after a window had opened its
    // audio could leave that window on a real device.
    qputenv("HOME", QFile::encodeName(scratch.filePath(QStringLiteral("home"))));
    qputenv("TMPDIR", QFile::encodeName(scratch.path()));
    qputenv("KELVANE_HWACCEL", "none");
    qputenv("SDL_AUDIODRIVER", "disk");
    // What the playback side plays goes into this file, so the tests need no sound card.
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(scratch.filePath(QStringLiteral("speaker.raw"))));
    qputenv("SDL_DISKAUDIOFILEIN", QFile::encodeName(feed.fileName()));
}

void tst_CaptureAndFlow::init()
{
    WindowTestSupport::IsolatedSettings::clear();
}

// A project with a path: one counter clip of 8 s on video track 0 from 0 s.
std::unique_ptr<MainWindow> tst_CaptureAndFlow::windowWithProject()
{
    auto window = makeWindow();
    // QVERIFY can't be used in a function that returns a value. A failed window is passed on as
    // null, and each caller checks it.
    if (!window)
        return nullptr;
    window->currentProjectPath = projectPath;
    const int medium = addVideo(window->model, QStringLiteral("counter_full_a.mp4"), 8.0);
    window->model.addClips({videoClip(1, medium, 0.0, 8.0, 0.0)});
    projectReady(*window, 0.0);
    return window;
}

void tst_CaptureAndFlow::snapshotLandsOnTheFreeTrackAtThePlayhead()
{
    auto window = makeWindow();
    QVERIFY(window);
    window->currentProjectPath = projectPath;
    const int medium = addVideo(window->model, QStringLiteral("counter_full_a.mp4"), 8.0);
    // The clip covers [10 s, 14 s) on track 0, so that track is taken at the playhead of 12 s.
    window->model.addClips({videoClip(1, medium, 10.0, 4.0, 0.0)});
    projectReady(*window, 12.0);
    // The playhead is 2 s into the clip, and at 30 pictures per second that is frame 60. Waiting
    // for it ensures that the canvas shows the right picture before it is grabbed.
    QTRY_COMPARE(shownIndex(*window), 60);
    // The canvas is grabbed before the click because the snapshot moves the playhead to 17 s,
    // where another picture may be shown.
    const QImage grab = window->videoWidget->grabCanvasImage();
    const int stepsBefore = window->undoStack->count();

    QTest::mouseClick(window->snapshotButton, Qt::LeftButton);

    const int mediaId = newestMedia(*window);
    QVERIFY(mediaId != medium);
    const MediaItem *item = window->model.mediaById(mediaId);
    QVERIFY(item->isImage && item->hasVideo && !item->hasAudio);
    const QFileInfo file(item->path);
    QCOMPARE(file.absolutePath(), QFileInfo(projectPath).absolutePath());
    QVERIFY(file.fileName().startsWith(QStringLiteral("Snapshot_")) && file.fileName().endsWith(QStringLiteral(".png")));
    // Both sides are brought to one pixel format first, since images of different formats compare
    // as unequal even when they look the same.
    QCOMPARE(QImage(item->path).convertToFormat(QImage::Format_ARGB32), grab.convertToFormat(QImage::Format_ARGB32));

    const Clip *clip = onlyClipOfMedia(*window, mediaId);
    QVERIFY(clip);
    QCOMPARE(clip->trackType, 0);
    QCOMPARE(clip->trackIndex, 1);
    QCOMPARE(clip->start, 12.0);
    QCOMPARE(clip->duration, 5.0);
    QVERIFY(clip->isImage);
    // The new clip must be selected and every other clip must not be, so an earlier selection
    // can't remain beside it.
    for (const Clip &other : window->model.clips)
        QCOMPARE(other.selected, &other == clip);
    // The playhead moves to the end of the placed still: 12 s plus its 5 s.
    QCOMPARE(window->playhead, 17.0);
    QCOMPARE(window->undoStack->count(), stepsBefore + 1);
    QCOMPARE(window->undoStack->text(stepsBefore), QStringLiteral("Add Clips"));
    // The clip is searched for again after the undo, since the old pointer led into a list that
    // has just changed.
    window->undoStack->undo();
    QVERIFY(!onlyClipOfMedia(*window, mediaId));
}

void tst_CaptureAndFlow::snapshotAppendsATrackWhenAllAreBusy()
{
    auto window = windowWithProject();
    QVERIFY(window);
    const int tracksBefore = int(window->model.videoTracks.size());
    // The clip starts at 0 s with no source offset, so 2 s on the timeline is again frame 60.
    window->onSeek(2.0, false);
    QTRY_COMPARE(shownIndex(*window), 60);
    window->takeSnapshot();
    const Clip *clip = onlyClipOfMedia(*window, newestMedia(*window));
    QVERIFY(clip);
    // Track indices start at 0, so the old number of tracks is the index of the one appended.
    QCOMPARE(clip->trackIndex, tracksBefore);
    QCOMPARE(int(window->model.videoTracks.size()), tracksBefore + 1);
    window->undoStack->undo();
    // Undo does not take back the new track; the count stays one higher than before the snapshot.
    QCOMPARE(int(window->model.videoTracks.size()), tracksBefore + 1);
}

void tst_CaptureAndFlow::snapshotOfAnUntitledProjectGoesHome()
{
    auto window = windowWithProject();
    QVERIFY(window);
    // An empty path is what makes the project untitled here. The picture then goes to the folder
    // that HOME names.
    window->currentProjectPath.clear();
    QTRY_COMPARE(shownIndex(*window), 0);
    window->takeSnapshot();
    const MediaItem *item = window->model.mediaById(newestMedia(*window));
    QVERIFY(item);
    QCOMPARE(QFileInfo(item->path).absolutePath(), QFileInfo(scratch.filePath(QStringLiteral("home"))).absoluteFilePath());
    QVERIFY(QFileInfo::exists(item->path));
}

void tst_CaptureAndFlow::voiceoverIsRecordedSampleExact()
{
    auto window = windowWithProject();
    QVERIFY(window);
    QVERIFY(window->micCombo->count() > 0);
    // Recording is started away from 0 s, so a take placed at the start of the timeline by mistake
    // would be noticed.
    window->onSeek(2.0, false);
    QTest::mouseClick(window->recordButton, Qt::LeftButton);
    QVERIFY(window->voiceover->isRecording());
    QVERIFY(window->recordButton->isChecked());
    // Recording starts playback along with it, and the clip is later placed at the time noted
    // here, not where the playhead has got to.
    QVERIFY(window->isPlaying);
    QCOMPARE(window->recordStartTime, 2.0);
    const QString path = window->voiceover->voiceoverPath();
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(projectPath).absolutePath());
    // While recording the header's sizes are 0.
    QCOMPARE(readWav(path).dataSize(), 0u);

    // Two seconds' worth of bytes: the 1.5 s that were fed and 0.5 s more. With less, the
    // comparison with the whole feed could come before its end had been recorded.
    const quint32 wanted = quint32((fedSeconds + 0.5) * VoiceoverRecorder::bytesPerSecond);
    QTRY_VERIFY_WITH_TIMEOUT(window->voiceover->bytesWritten() >= wanted, 20000);
    // Counted before the second click, because stopping the take is what adds the clip and its
    // undo step.
    const int stepsBefore = window->undoStack->count();
    QTest::mouseClick(window->recordButton, Qt::LeftButton);
    QVERIFY(!window->voiceover->isRecording());
    QVERIFY(!window->recordButton->isChecked());

    const WavFile wav = readWav(path);
    // The sizes left at 0 during the take must now be filled in, and the rest of the header must
    // be right as well.
    QCOMPARE(wav.header, VoiceoverRecorder::wavHeader(quint32(wav.data.size())));
    QCOMPARE(wav.dataSize(), quint32(wav.data.size()));
    // The RIFF size leaves out its own first 8 bytes, so it is the data plus 36 of the 44 header
    // bytes.
    QCOMPARE(wav.riffSize(), quint32(wav.data.size()) + 36);
    // The take must begin with the very first sample of the feed. A sample lost while the device
    // starts would shift everything after it.
    QVERIFY(wav.data.startsWith(sawtooth(fedSeconds)));
    // The feed ran out: silence follows.
    QVERIFY(wav.data.mid(sawtooth(fedSeconds).size()).count('\0') == wav.data.size() - sawtooth(fedSeconds).size());

    const int mediaId = newestMedia(*window);
    const MediaItem *item = window->model.mediaById(mediaId);
    QCOMPARE(item->path, path);
    QVERIFY(item->hasAudio && !item->hasVideo);
    const Clip *clip = onlyClipOfMedia(*window, mediaId);
    QVERIFY(clip);
    QCOMPARE(clip->trackType, 1);
    QCOMPARE(clip->trackIndex, 0);
    QCOMPARE(clip->start, 2.0);
    // The length comes from the bytes in the file and not from the clock, so the clip ends exactly
    // where its sound does.
    QCOMPARE(clip->duration, wav.data.size() / double(VoiceoverRecorder::bytesPerSecond));
    QVERIFY(clip->selected);
    QCOMPARE(window->undoStack->count(), stepsBefore + 1);
    QCOMPARE(window->undoStack->text(stepsBefore), QStringLiteral("Add Clips"));
    // Stopping the take does not stop playback.
    QVERIFY(window->isPlaying);
    // Playback is still running and is stopped before the window is destroyed.
    window->togglePlayPause();
}

void tst_CaptureAndFlow::voiceoverStopsBeforeTheFileLimit()
{
    auto window = windowWithProject();
    QVERIFY(window);
    // The limit as a small figure: the take ends by itself, on whole frames.
    window->voiceover->byteLimit = VoiceoverRecorder::bytesPerSecond;
    window->toggleVoiceoverRecording();
    QVERIFY(window->voiceover->isRecording());
    // Nothing here stops the take. The recorder must end it when the limit is reached, and the
    // window must release its button as a result.
    QTRY_VERIFY_WITH_TIMEOUT(!window->voiceover->isRecording(), 20000);
    QVERIFY(!window->recordButton->isChecked());
    const WavFile wav = readWav(window->voiceover->voiceoverPath());
    // The limit counts sound without the header, and one second's worth of bytes gives a clip of
    // exactly 1 s.
    QCOMPARE(wav.data.size(), qsizetype(VoiceoverRecorder::bytesPerSecond));
    QCOMPARE(wav.dataSize(), quint32(VoiceoverRecorder::bytesPerSecond));
    const Clip *clip = onlyClipOfMedia(*window, newestMedia(*window));
    QVERIFY(clip);
    QCOMPARE(clip->duration, 1.0);
    window->setPlaying(false);
}

void tst_CaptureAndFlow::voiceoverFileThatCannotBeCreated()
{
    auto window = windowWithProject();
    QVERIFY(window);
    // The take is written beside the project file, so a project path in a folder that does not
    // exist makes creating it fail.
    window->currentProjectPath = scratch.filePath(QStringLiteral("no-such-folder/show.kvproj"));
    // The script is set up before the click, since the error dialog is raised while the click is
    // being handled.
    DialogScript dialogs;
    QTest::mouseClick(window->recordButton, Qt::LeftButton);
    QVERIFY(!window->voiceover->isRecording());
    QVERIFY(!window->recordButton->isChecked());
    QCOMPARE(int(dialogs.asked.size()), 1);
    QCOMPARE(dialogs.asked[0].title, QStringLiteral("Recording Error"));
    QVERIFY(dialogs.asked[0].text.contains(QStringLiteral("no-such-folder")));
    window->setPlaying(false);
}

void tst_CaptureAndFlow::voiceoverOnAFullDiskCountsWhatWasWritten()
{
    auto window = windowWithProject();
    QVERIFY(window);
    // At four bytes per frame this is 12500 frames, about 0.26 s of sound. The waits below are
    // longer, so the recorder is certain to run into the limit.
    constexpr int room = 50000;
    {
        // Room for the header and less than a second of sound.
        const FileSizeLimit fullDisk(VoiceoverRecorder::headerSize + room);
        QVERIFY(fullDisk.isActive());
        window->toggleVoiceoverRecording();
        QVERIFY(window->voiceover->isRecording());
        QTest::qWait(800);
        // The count must stop at what fitted into the file, not at what the microphone delivered.
        // The further wait gives it time to grow beyond that if it could.
        QTRY_COMPARE_WITH_TIMEOUT(window->voiceover->bytesWritten(), quint32(room), 20000);
        QTest::qWait(300);
        // The take is stopped while the limit still holds. Filling in the sizes rewrites bytes at
        // the start of the file and needs no more room.
        window->toggleVoiceoverRecording();
    }
    const WavFile wav = readWav(window->voiceover->voiceoverPath());
    QCOMPARE(wav.data.size(), qsizetype(room));
    QCOMPARE(wav.dataSize(), quint32(room));
    QCOMPARE(wav.riffSize(), quint32(room) + 36);
    window->setPlaying(false);
}

void tst_CaptureAndFlow::microphoneThatDoesNotOpen()
{
    auto window = windowWithProject();
    QVERIFY(window);
    window->micCombo->addItem(QStringLiteral("No Such Microphone"));
    // A fixed-choice combo box selects a text only if it is in its list, so the name is added
    // first.
    window->micCombo->setCurrentText(QStringLiteral("No Such Microphone"));
    DialogScript dialogs;
    QTest::mouseClick(window->recordButton, Qt::LeftButton);
    QVERIFY(!window->voiceover->isRecording());
    QVERIFY(!window->recordButton->isChecked());
    QCOMPARE(int(dialogs.asked.size()), 1);
    QCOMPARE(dialogs.asked[0].title, QStringLiteral("Microphone Error"));
    // The file was made and left with its empty header.
    const WavFile wav = readWav(window->voiceover->voiceoverPath());
    // A header of 44 bytes with no sound after it. No clip or medium is looked for here, because
    // no take was made.
    QCOMPARE(wav.header.size(), qsizetype(44));
    QCOMPARE(wav.data.size(), qsizetype(0));
    window->setPlaying(false);
}

void tst_CaptureAndFlow::closingWhileRecordingFinishesTheTake()
{
    auto window = windowWithProject();
    QVERIFY(window);
    // The stack starts clean, so the change that the window asks about is the one made by the
    // take.
    window->undoStack->setClean();
    window->toggleVoiceoverRecording();
    QVERIFY(window->voiceover->isRecording());
    const QString path = window->voiceover->voiceoverPath();
    QTRY_VERIFY_WITH_TIMEOUT(window->voiceover->bytesWritten() >= quint32(VoiceoverRecorder::bytesPerSecond), 20000);

    DialogScript dialogs;
    // With Cancel the window refuses to close, so its state after the question can still be
    // examined.
    dialogs.answerButton(QMessageBox::Cancel);
    QVERIFY(!window->close());
    // The take was finished and placed before the question, which covers it.
    QVERIFY(!window->voiceover->isRecording());
    QCOMPARE(int(dialogs.asked.size()), 1);
    QCOMPARE(dialogs.asked[0].title, QStringLiteral("Unsaved Changes"));
    const WavFile wav = readWav(path);
    QVERIFY(wav.data.size() >= VoiceoverRecorder::bytesPerSecond);
    QCOMPARE(wav.dataSize(), quint32(wav.data.size()));
    QVERIFY(onlyClipOfMedia(*window, newestMedia(*window)));

    dialogs.answerButton(QMessageBox::Discard);
    QVERIFY(window->close());
}

void tst_CaptureAndFlow::opticalFlowRenderIsPlayed()
{
    auto window = makeWindow();
    QVERIFY(window);
    // Half speed over source [1 s, 2 s): the render has 60 frames per second.
    askForHalfSpeedRender(*window, 2.0, 1.0);
    // The clip is looked up anew on every poll, so no pointer is held across changes to the model.
    QTRY_VERIFY_WITH_TIMEOUT(window->model.clipById(1)->opticalFlowReady, renderTimeoutMs);
    const QString render = window->model.clipById(1)->opticalFlowPath;
    const MediaProbe probe = MediaProbe::probe(render);
    // The source has 30 pictures per second; played at half speed it needs 60 per second of source
    // time.
    QCOMPARE(probe.fps, 60.0);
    // The render is as long as the source it covers, 1 s, and not the clip's 2 s. The lower bound
    // allows about four missing pictures at the end.
    QVERIFY(probe.duration > 0.93 && probe.duration <= 1.0);

    // 1 s into the clip is 0.5 s into the render: source frame 45.
    window->onSeek(1.0, false);
    // The clip starts at source 1 s, and half a second further is 1.5 * 30 = 45.
    QTRY_COMPARE(shownIndex(*window), 45);
    const DecoderSource *source = window->decoders.source(1);
    QVERIFY(source);
    QVERIFY(source->opticalFlow);
    QCOMPARE(source->path, render);

    // The export reads the render too: 1 s into the clip is source frame 45.
    const std::vector<int> exported = exportIndices(window->model, scratch.filePath(QStringLiteral("flow.mp4")));
    // Two seconds of timeline at 30 pictures per second; index 30 is therefore the picture at 1 s.
    QCOMPARE(int(exported.size()), 60);
    QCOMPARE(exported[30], 45);
    // With another file in the render's place, that file's frames are exported.
    TimelineModel swapped = window->model;
    swapped.clipById(1)->opticalFlowPath = FixtureMedia::path(QStringLiteral("counter_full_b.mp4"));
    const std::vector<int> fromSwapped = exportIndices(swapped, scratch.filePath(QStringLiteral("swapped.mp4")));
    QCOMPARE(int(fromSwapped.size()), 60);
    // A render is read from its own start, so the clip's source offset of 1 s is not added. Half a
    // second into the file is picture 15, counted from the number where the second file begins.
    QCOMPARE(fromSwapped[30], secondFileOffset + 15);
}

void tst_CaptureAndFlow::opticalFlowResultOfAReplacedProjectIsDropped()
{
    auto window = makeWindow();
    QVERIFY(window);
    // The spy covers both projects, so a result from the first render would show up in its count.
    QSignalSpy ready(window->opticalFlowGenerator, &OpticalFlowGenerator::opticalFlowReady);
    askForHalfSpeedRender(*window, 4.0, 0.0);

    DialogScript dialogs;
    dialogs.answerButton(QMessageBox::Discard);
    window->onNewProject();
    // The new project's clip has the old one's id, and a shorter range.
    askForHalfSpeedRender(*window, 1.0, 0.0);

    QTRY_VERIFY_WITH_TIMEOUT(window->model.clipById(1)->opticalFlowReady, renderTimeoutMs);
    QCOMPARE(ready.count(), 1);
    // The third argument of the signal is the project generation, which tells the two projects
    // apart although both use clip id 1.
    QCOMPARE(ready.at(0).at(2).toInt(), window->projectGeneration);
    const double renderedLength = MediaProbe::probe(window->model.clipById(1)->opticalFlowPath).duration;
    // The second clip uses 0.5 s of source where the first used 2 s, so the length shows whose
    // render was attached.
    QVERIFY(renderedLength > 0.43 && renderedLength <= 0.5);
    // Any render of the old project still finishing is not attached later.
    QTest::qWait(200);
    QCOMPARE(ready.count(), 1);
}

void tst_CaptureAndFlow::leavingDuringARenderEndsIt_data()
{
    QTest::addColumn<bool>("closing");
    QTest::newRow("closing the window") << true;
    QTest::newRow("new project") << false;
}

// A render that would run for half a minute (a stand-in ffmpeg found first
// on the search path): closing the window or starting a new project ends it
// and removes its partial file. The bound on closing and tearing the window
// down is generous, so that it holds on a busy machine of two cores; a close
// that waited for the program would take thirty seconds.
void tst_CaptureAndFlow::leavingDuringARenderEndsIt()
{
    QFETCH(bool, closing);
    // Set up before the window and the render request, so that the request finds this program.
    FakeFfmpeg stand(FakeFfmpeg::Behaviour::Hangs);
    QVERIFY(stand.isValid());
    const QStringList before = renderFiles();
    auto window = makeWindow();
    QVERIFY(window);
    QSignalSpy ready(window->opticalFlowGenerator, &OpticalFlowGenerator::opticalFlowReady);
    QSignalSpy failed(window->opticalFlowGenerator, &OpticalFlowGenerator::opticalFlowFailed);
    askForHalfSpeedRender(*window, 2.0, 1.0);
    QTRY_VERIFY(stand.isRunning());
    // Leaving is tried only once the program runs and its partial file exists. Otherwise there
    // would be nothing to end or to remove.
    QTRY_COMPARE(renderFiles().size(), before.size() + 1);

    DialogScript dialogs;
    dialogs.answerButton(QMessageBox::Discard);
    if (closing) {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(window->close());
        // Destroying the window is part of the measured time, since a wait could sit there as well
        // as in close().
        window.reset();
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!stand.isRunning());
    } else {
        window->onNewProject();
        // The window lives on here, so the end of the program is waited for, whereas after closing
        // it must already have ended.
        QTRY_VERIFY(!stand.isRunning());
        QTest::qWait(100);
        // A render that was ended on purpose reports neither success nor failure to the new
        // project. The short wait lets a late signal arrive.
        QCOMPARE(ready.count(), 0);
        QCOMPARE(failed.count(), 0);
    }
    QCOMPARE(renderFiles(), before);
}

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included below it.
QTEST_MAIN(tst_CaptureAndFlow)
#include "tst_CaptureAndFlow.moc"
