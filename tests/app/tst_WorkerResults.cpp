// The main window with its real background workers: imported media get their
// bin thumbnail, waveform, analysis and proxy from the worker threads, a
// result of a replaced project is dropped, and closing the window while the
// workers are busy ends their jobs instead of waiting for them.

#include "app/MainWindow.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/support/FixtureMedia.h"
#include "workers/ProxyGenerator.h"
#include "workers/ThumbnailGenerator.h"
#include "workers/WaveformGenerator.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int resultTimeoutMs = 60000;

bool hasEveryResult(const MediaItem *item)
{
    return item && item->thumbnailLoaded && item->waveformReady && item->analysisReady && item->proxyReady;
}

QStringList proxyFiles()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("vorlix_proxy_*")}, QDir::Files);
}

} // namespace

class tst_WorkerResults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void importedMediaGetTheirResults();
    void resultOfAReplacedProjectIsDropped();
    void closingWhileBusyEndsTheJobs();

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
    files.files = {FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")),
                   FixtureMedia::path(QStringLiteral("sawtooth_48k_stereo.wav"))};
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
    QVERIFY(std::abs(video->waveform.size() - 400) <= 5);
    QVERIFY(std::abs(video->energyLow.size() - 240) <= 5);
    QCOMPARE(video->spectrum.size(), video->energyLow.size());
    QVERIFY(std::abs(sound->waveform.size() - 1200) <= 5);
    QVERIFY(QFileInfo(video->proxyPath).isFile());
    QCOMPARE(QFileInfo(video->proxyPath).absolutePath(), QDir::tempPath());
    // Sound files get no proxy.
    QVERIFY(!sound->proxyReady);
    QCOMPARE(proxyFiles().size(), 1);
    dialogs.answerButton(QMessageBox::Discard);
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
        window->importFiles({FixtureMedia::path(QStringLiteral("long_gop_h264.mp4"))});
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

QTEST_MAIN(tst_WorkerResults)
#include "tst_WorkerResults.moc"
