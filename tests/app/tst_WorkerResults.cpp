// The main window with its real background workers: imported media get their
// bin thumbnail, waveform, analysis and proxy from the worker threads, a small
// plain video gets no proxy and plays from its own file, an opened project
// gets the proxies it lacks, a result of a replaced project is dropped,
// closing the window while the workers are busy ends their jobs instead of
// waiting for them, and a clip whose thumbnail cannot be made is not asked
// for again at every edit.

#include "app/MainWindow.h"
#include "app/WorkerJobs.h"
#include "model/TrackCommands.h"
#include "tests/app/PlaybackTestSupport.h"
#include "tests/app/ProjectTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/FixtureMedia.h"
#include "timeline/TimelineWidget.h"
#include "workers/ProxyGenerator.h"
#include "workers/ThumbnailRequest.h"
#include "workers/ThumbnailGenerator.h"
#include "workers/WaveformGenerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <map>

namespace {

constexpr int resultTimeoutMs = 60000;
// A medium that gets a proxy: ProRes (costlier to decode than the proxy) with
// sound, 12 s.
const QString heavyVideo = QStringLiteral("wk_counter_prores.mov");

// Every worker answered, the proxy worker with a proxy or with none.
bool hasEveryResult(const MediaItem *item)
{
    return item && item->thumbnailLoaded && item->waveformReady && item->analysisReady
           && (item->proxyReady || item->noProxy);
}

QStringList proxyFiles()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("vorlix_proxy_*")}, QDir::Files);
}

// The window's real workers, with a count of the clip thumbnails asked for.
class CountingJobs : public WorkerJobs
{
public:
    static CountingJobs *installIn(MainWindow &window)
    {
        auto jobs = std::make_unique<CountingJobs>(window);
        CountingJobs *raw = jobs.get();
        window.backgroundJobs = std::move(jobs);
        return raw;
    }

    explicit CountingJobs(MainWindow &window)
        : WorkerJobs(*window.thumbnailGenerator, *window.waveformGenerator, *window.audioAnalyzer,
                     *window.proxyGenerator, *window.opticalFlowGenerator, *window.mediaProbeWorker)
    {
    }

    void requestClipThumbnail(int clipId, const QString &path, double time, int generation) override
    {
        ++clipRequests[clipId];
        WorkerJobs::requestClipThumbnail(clipId, path, time, generation);
    }

    std::map<int, int> clipRequests;
};

} // namespace

class tst_WorkerResults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void importedMediaGetTheirResults();
    void smallVideoPlaysItsOwnFile();
    void openedProjectMakesTheProxiesItLacks();
    void resultOfAReplacedProjectIsDropped();
    void closingWhileBusyEndsTheJobs();
    void droppedVideoClipGetsItsThumbnail();
    void clipThumbnailIsTakenMidClip();
    void failedClipThumbnailIsAskedOnce_data();
    void failedClipThumbnailIsAskedOnce();

private:
    WindowTestSupport::IsolatedSettings settings;
    // Proxies are written to the temporary folder: this one, emptied per test.
    QTemporaryDir scratch;
};

void tst_WorkerResults::initTestCase()
{
    QVERIFY(scratch.isValid());
    qputenv("TMPDIR", QFile::encodeName(scratch.path()));
    QCOMPARE(QDir::tempPath(), QDir(scratch.path()).canonicalPath());
}

void tst_WorkerResults::init()
{
    WindowTestSupport::IsolatedSettings::clear();
    for (const QString &name : proxyFiles())
        QFile::remove(QDir(QDir::tempPath()).filePath(name));
}

void tst_WorkerResults::importedMediaGetTheirResults()
{
    MainWindow window;
    DialogScript dialogs;
    Dialogs::Answer files;
    files.files = {FixtureMedia::path(heavyVideo), FixtureMedia::path(QStringLiteral("sawtooth_48k_stereo.wav"))};
    dialogs.answer(files);
    window.importMedia();
    QCOMPARE(window.model.media.size(), std::size_t(2));

    const MediaItem *video = window.model.mediaById(1);
    QTRY_VERIFY_WITH_TIMEOUT(hasEveryResult(video), resultTimeoutMs);
    const MediaItem *sound = window.model.mediaById(2);
    QTRY_VERIFY_WITH_TIMEOUT(sound->thumbnailLoaded && sound->waveformReady && sound->analysisReady,
                             resultTimeoutMs);

    QCOMPARE(video->thumbnail.height(), ThumbnailGenerator::tileHeight);
    // One envelope byte per hundredth of a second, analysis frames at 60 per second.
    QVERIFY(std::abs(video->waveform.size() - 1200) <= 5);
    QVERIFY(std::abs(video->energyLow.size() - 720) <= 5);
    QCOMPARE(video->spectrum.size(), video->energyLow.size());
    QVERIFY(std::abs(sound->waveform.size() - 1200) <= 5);
    QVERIFY(video->proxyReady);
    QVERIFY(QFileInfo(video->proxyPath).isFile());
    QCOMPARE(QFileInfo(video->proxyPath).absolutePath(), QDir::tempPath());
    // Sound files get no proxy.
    QVERIFY(!sound->proxyReady);
    QCOMPARE(proxyFiles().size(), 1);
    dialogs.answerButton(QMessageBox::Discard);
}

// A small plain video would gain nothing from a proxy: none is written, its
// clip's strip stops saying one is being made, and the preview shows the
// frames of the file itself.
void tst_WorkerResults::smallVideoPlaysItsOwnFile()
{
    MainWindow window;
    window.model.settings.width = 320;
    window.model.settings.height = 240;
    window.model.settings.fps = PlaybackTestSupport::fps;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DialogScript dialogs;
    const QString file = FixtureMedia::path(QStringLiteral("counter_full_a.mp4")); // 320x240 H.264, 8 s
    window.onExternalFilesDroppedOnTimeline({file}, 0.0, 0, 0);
    QCOMPARE(window.model.clips.size(), std::size_t(1));
    const int clip = window.model.clips[0].id;
    const MediaItem *item = window.model.mediaById(window.model.clips[0].mediaId);
    QVERIFY(item);

    // The strip of a clip whose medium plays itself is grey, with no word.
    TimelineWidget *timeline = window.timelineWidget;
    const QPoint strip(timeline->geometry().timeToX(2.0), timeline->geometry().rowTop(0, 0) + 1);
    QTRY_COMPARE_WITH_TIMEOUT(timeline->grab().toImage().pixelColor(strip), QColor(80, 80, 80), resultTimeoutMs);
    QVERIFY(!item->proxyReady);
    QVERIFY(item->proxyPath.isEmpty());
    QVERIFY(proxyFiles().isEmpty());

    window.onSeek(2.0, false);
    QTRY_COMPARE_WITH_TIMEOUT(PlaybackTestSupport::shownIndex(window), 60, resultTimeoutMs);
    const DecoderSource *source = window.decoders.source(clip);
    QVERIFY(source);
    QCOMPARE(source->path, file);
    QVERIFY(source->proxyPath.isEmpty());
    dialogs.answerButton(QMessageBox::Discard);
}

void tst_WorkerResults::openedProjectMakesTheProxiesItLacks()
{
    // Saved before its proxy was ready: the file names no proxy.
    TimelineModel saved;
    const int id = saved.addMedia(FixtureMedia::path(heavyVideo), 12.0);
    saved.addClips({ProjectTestSupport::plainClip(1, id, 0, 0, 0.0, 4.0)});
    QTemporaryDir folder;
    const QString project = folder.filePath(QStringLiteral("early.kvproj"));
    {
        QFile file(project);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QJsonDocument(saved.toJson()).toJson()) > 0);
    }

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(ProjectTestSupport::openProject(window, project));
    const MediaItem *item = window.model.mediaById(id);
    QVERIFY(item && !item->proxyReady);

    // The clip's status strip: orange while its proxy is made, green once
    // the preview reads the proxy.
    TimelineWidget *timeline = window.timelineWidget;
    const QPoint strip(timeline->geometry().timeToX(2.0), timeline->geometry().rowTop(0, 0) + 1);
    QCOMPARE(timeline->grab().toImage().pixelColor(strip), QColor(255, 120, 0));
    QTRY_VERIFY_WITH_TIMEOUT(item->proxyReady, resultTimeoutMs);
    QVERIFY(QFileInfo(item->proxyPath).isFile());
    QCOMPARE(proxyFiles().size(), 1);
    QCOMPARE(timeline->grab().toImage().pixelColor(strip), QColor(40, 180, 40));
}

void tst_WorkerResults::resultOfAReplacedProjectIsDropped()
{
    MainWindow window;
    DialogScript dialogs;
    window.importFiles({FixtureMedia::path(QStringLiteral("long_gop_h264.mp4"))});
    const int old = window.projectGeneration;

    dialogs.answerButton(QMessageBox::Discard);
    window.onNewProject();
    QVERIFY(window.projectGeneration != old);
    // The new project's first medium takes the same id as the old one's.
    QCOMPARE(window.importFiles({FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4"))}), QList<int>{1});
    const MediaItem *item = window.model.mediaById(1);

    // A result the worker had made for the old project arrives late.
    emit window.waveformGenerator->waveformReady(1, {1, 2, 3}, old);
    QVERIFY(!item->waveformReady);
    QImage stale(8, 8, QImage::Format_RGBA8888);
    stale.fill(Qt::red);
    emit window.thumbnailGenerator->binThumbnailReady(1, stale, old);
    QVERIFY(!item->thumbnailLoaded);

    // What arrives is the new file's: 4 s, not the old 12 s.
    QTRY_VERIFY_WITH_TIMEOUT(hasEveryResult(item), resultTimeoutMs);
    QVERIFY(std::abs(item->waveform.size() - 400) <= 5);
    QVERIFY(std::abs(item->energyLow.size() - 240) <= 5);
    QVERIFY(item->thumbnail != stale);
    dialogs.answerButton(QMessageBox::Discard);
}

void tst_WorkerResults::closingWhileBusyEndsTheJobs()
{
    auto *window = new MainWindow;
    // Each import of the same file asks for another proxy of it.
    constexpr int proxiesAsked = 12;
    for (int i = 0; i < proxiesAsked; ++i)
        window->importFiles({FixtureMedia::path(heavyVideo)});
    const QPointer<ProxyGenerator> proxies = window->proxyGenerator;
    const QPointer<WaveformGenerator> waveforms = window->waveformGenerator;
    // The first proxy is under way once its file exists.
    QTRY_VERIFY_WITH_TIMEOUT(!proxyFiles().isEmpty(), resultTimeoutMs);

    DialogScript dialogs;
    dialogs.answerButton(QMessageBox::Discard);
    QVERIFY(window->close());
    delete window;

    // The threads are joined with their workers; the queued proxies were
    // dropped and the one under way left no file, or only a finished one.
    QVERIFY(proxies.isNull());
    QVERIFY(waveforms.isNull());
    QVERIFY(proxyFiles().size() < proxiesAsked / 2);
}

void tst_WorkerResults::droppedVideoClipGetsItsThumbnail()
{
    MainWindow window;
    DialogScript dialogs;
    window.onExternalFilesDroppedOnTimeline({FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4"))}, 1.0, 0, 0);
    QCOMPARE(window.model.clips.size(), std::size_t(2));
    const Clip *video = window.model.clipById(window.model.clips[0].trackType == 0 ? window.model.clips[0].id
                                                                                   : window.model.clips[1].id);
    QTRY_VERIFY_WITH_TIMEOUT(video->thumbnailLoaded, resultTimeoutMs);
    QCOMPARE(video->thumbnail.height(), ThumbnailGenerator::tileHeight);
    dialogs.answerButton(QMessageBox::Discard);
}

void tst_WorkerResults::clipThumbnailIsTakenMidClip()
{
    MainWindow window;
    auto *jobs = ProjectTestSupport::RecordingJobs::installIn(window);
    window.importFiles({FixtureMedia::path(QStringLiteral("long_gop_h264.mp4"))});
    // Played backwards at double speed from source 9 s for 2 s: the middle
    // of the clip shows source 7 s.
    Clip clip = ProjectTestSupport::plainClip(5, 1, 0, 0, 0.0, 2.0);
    clip.sourceIn = 9.0;
    clip.speed = -2.0;
    window.model.addClips({clip});
    window.onClipsDropped();

    std::vector<ProjectTestSupport::JobRequest> asked;
    for (const auto &r : jobs->requests)
        if (r.kind == QLatin1String("clipThumbnail"))
            asked.push_back(r);
    QCOMPARE(asked.size(), std::size_t(1));
    QCOMPARE(asked[0].id, 5);
    QCOMPARE(asked[0].time, clipThumbnailTime(*window.model.clipById(5)));
    QCOMPARE(asked[0].time, 7.0);
    QCOMPARE(asked[0].generation, window.projectGeneration);
}

void tst_WorkerResults::failedClipThumbnailIsAskedOnce_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("undecodable file") << true;
    QTest::newRow("missing file") << false;
}

// Clip 1 shows a working video, clip 2 a file that gives no picture. Every
// change of the undo stack looks for clips without a thumbnail; clip 2 is
// asked for once, before and after its failure is known, until its medium
// changes.
void tst_WorkerResults::failedClipThumbnailIsAskedOnce()
{
    QFETCH(bool, fileExists);
    const QString broken = scratch.filePath(fileExists ? QStringLiteral("garbage.mp4") : QStringLiteral("gone.mp4"));
    QFile::remove(broken);
    if (fileExists) {
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray noise(64 * 1024, Qt::Uninitialized);
        QRandomGenerator random(7);
        for (char &byte : noise)
            byte = char(random.bounded(256));
        file.write(noise);
    }

    MainWindow window;
    DialogScript dialogs;
    CountingJobs *jobs = CountingJobs::installIn(window);
    QSignalSpy failed(window.thumbnailGenerator, &ThumbnailGenerator::clipThumbnailFailed);
    const int good = window.model.addMedia(FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 4.0);
    const int bad = window.model.addMedia(broken, 4.0);
    window.model.addClips({ProjectTestSupport::plainClip(1, good, 0, 0, 0.0, 2.0),
                           ProjectTestSupport::plainClip(2, bad, 0, 0, 2.0, 2.0)});
    auto edit = [&](int times) {
        for (int i = 0; i < times; ++i) {
            window.undoStack->push(new ToggleTrackStateCommand(&window.model, 1, 0, 0));
            QCoreApplication::processEvents();
        }
    };

    edit(25);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, resultTimeoutMs);
    QCOMPARE(failed.at(0).at(0).toInt(), 2);
    QCOMPARE(failed.at(0).at(1).toInt(), window.projectGeneration);
    edit(25);
    QTRY_VERIFY_WITH_TIMEOUT(window.model.clipById(1)->thumbnailLoaded, resultTimeoutMs);
    QCOMPARE(window.model.clipById(1)->thumbnail.height(), ThumbnailGenerator::tileHeight);
    QCOMPARE(jobs->clipRequests[1], 1);
    QCOMPARE(jobs->clipRequests[2], 1);
    QVERIFY(!window.model.clipById(2)->thumbnailLoaded);

    // The medium changes: its path now holds a video, and a proxy of it arrives.
    QFile::remove(broken);
    QVERIFY(QFile::copy(FixtureMedia::path(QStringLiteral("wk_intra_counter_16x9.mp4")), broken));
    emit window.proxyGenerator->proxyReady(bad, broken, window.projectGeneration);
    QTRY_VERIFY_WITH_TIMEOUT(window.model.clipById(2)->thumbnailLoaded, resultTimeoutMs);
    QCOMPARE(window.model.clipById(2)->thumbnail.size(), QSize(160, 90));
    QCOMPARE(jobs->clipRequests[2], 2);
    dialogs.answerButton(QMessageBox::Discard);
}

QTEST_MAIN(tst_WorkerResults)
#include "tst_WorkerResults.moc"
