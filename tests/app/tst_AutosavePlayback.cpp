// The safety copy of a large project, written while it plays in the real
// main window with real decoders and the audio engine's dummy clock: the
// render loop keeps its 16 ms pace, because the window's thread only takes a
// copy of the model and another thread writes the file. What is judged is
// the window thread's own work between two ticks, its time on a processor
// (PlaybackTestSupport::TickTimes): on a busy machine the gap also holds the
// time the thread waited for a processor, and for other threads that waited
// for one (the software GL's, the display).

#include "app/MainWindow.h"
#include "tests/app/PlaybackTestSupport.h"
#include "tests/app/ProjectTestSupport.h"
#include "tests/app/WindowTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace PlaybackTestSupport;

namespace {

// Clips beside the played one, each keyed, masked and with every kind of
// effect: enough that building and writing the file takes a second or more.
constexpr int otherClips = 2000;
// The most work the window's thread may do between two render ticks while
// the copy is written; the whole write on the window's thread held it for
// seconds.
constexpr double mostWorkMs = 400;

int clipsInFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return int(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("clips")).toArray().size());
}

} // namespace

class tst_AutosavePlayback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useDummyClock(); }
    void autosaveWhilePlayingKeepsThePace();

private:
    WindowTestSupport::IsolatedSettings settings;
};

void tst_AutosavePlayback::autosaveWhilePlayingKeepsThePace()
{
    const WindowTestSupport::IsolatedDataHome dataHome;
    const QString autosave =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/autosave.kvproj");

    auto window = makeWindow();
    QVERIFY(window);
    TimelineModel &model = window->model;
    const int medium = addVideo(model, QStringLiteral("counter_full_a.mp4"), 8.0);
    model.appendDefaultTrack();
    std::vector<Clip> clips{videoClip(1, medium, 0.0, 8.0, 0.0)};
    // Far after the played stretch, on the second row.
    for (int i = 0; i < otherClips; ++i) {
        Clip c = ProjectTestSupport::richVideoClip(i + 2, medium, medium);
        c.linkId = 0;
        c.trackIndex = 1;
        c.start = 100.0 + i * 3.0;
        c.interpolation = 0;
        c.opticalFlowPath.clear();
        c.opticalFlowReady = false;
        clips.push_back(c);
    }
    model.addClips(clips);
    projectReady(*window);
    QTRY_COMPARE(shownIndex(*window), 0);

    // The gap before each render tick while playing, and how many came.
    int ticks = 0;
    bool saving = false, saved = false;
    const auto playing = [&] { return window->isPlaying && !window->waitingForDecoders && !saved; };
    TickTimes times(*window, [&] { return saving && playing(); });
    TickHook hook(*window, [&] {
        if (!playing())
            return;
        ++ticks;
        // The autosave timer's slot, once playback runs at its pace.
        if (ticks == 30)
            QTimer::singleShot(0, window.get(), [&] {
                saving = true;
                window->autoSave();
            });
    });
    window->togglePlayPause();
    QVERIFY(window->isPlaying);
    QTRY_VERIFY_WITH_TIMEOUT(saving, 20000);
    // The file takes its name only once it is whole; it is read afterwards,
    // as reading it is no work of the window's.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(autosave), 60000);
    // A few more ticks: the gap before the first tick after the write counts too.
    const int ticksWhenWritten = ticks;
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= ticksWhenWritten + 5 || !window->isPlaying, 10000);
    saved = true;
    const bool playedThrough = window->isPlaying;
    window->togglePlayPause();
    QCOMPARE(clipsInFile(autosave), otherClips + 1);
    qInfo("while the copy was written, the window's thread worked at most %.1f ms between two render ticks; "
          "the longest gap was %.1f ms of its own time",
          times.mostGapCpuMs, times.longestGapMs);
    // Playback ran all the while the file was written, not only before it.
    QVERIFY2(playedThrough, "playback ended before the copy was written: more clips, or a longer clip");
    QVERIFY2(times.mostGapCpuMs <= mostWorkMs,
             qPrintable(QStringLiteral("the window's thread worked %1 ms between two render ticks")
                            .arg(times.mostGapCpuMs)));
}

QTEST_MAIN(tst_AutosavePlayback)
#include "tst_AutosavePlayback.moc"
