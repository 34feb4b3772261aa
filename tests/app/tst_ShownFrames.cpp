// The frame a film shows at a time, through the real window: the paused
// preview's canvas grab and the exported file decoded again, on both
// compositing roads, show the same counter frame at the same times. A screen
// recording that paused holds its last frame until the next one comes, a file
// cut short holds its last frame to the clip's end (and its import says that
// it ends early), NTSC rates show their nearest frame, a file whose times
// begin before zero shows its first frame first. A program stream's
// sound keeps in step with its pictures in the export.

#include "app/MainWindow.h"
#include "engine/decoding/VideoDecoder.h"
#include "preview/VideoWidget.h"
#include "tests/app/PlaybackTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/workers/ExportTestSupport.h"

#include <QStatusBar>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

using namespace ExportTestSupport;

namespace {

constexpr int W = 320, H = 240;
constexpr double fps = 30.0;
// In a table of frames: the file's last picture, as the ffmpeg program decodes it.
constexpr int lastPicture = -2;

// The counter frame shown at a timeline time (a frame of the 30 fps export).
struct Shown
{
    int frame; // of the timeline: time frame / 30
    int index;
};

struct Film
{
    const char *file;
    double length; // as the container says
    bool endsEarly;
    std::vector<Shown> shown; // in the order the preview visits them
    int stepFrom = 0, stepTo = 0; // then timeline frames stepped through one by one
};

const Film films[] = {
    // Frames 0 to 119 over [0, 4) s, then none until 9 s: 119 shows until then.
    {"tm_paused_screen.mkv", 10.0, false, {{30, 30}, {119, 119}, {120, 119}, {135, 119}, {267, 119}, {270, 120},
                                           {285, 135}, {134, 119}}},
    // The pictures end early: the last one shows to the clip's end.
    {"tm_cut_short.mp4", 6.0, true, {{30, 30}, {150, lastPicture}, {177, lastPicture}, {60, 60}}},
    // 29.97 fps, its contents starting with its first picture (the sound's
    // priming, stamped 10 ms before, is left out): frame k at k / 29.97 s,
    // frame 32 at 1.0677 s the nearest to 1.0667 s.
    {"tm_ntsc_mpeg2.mpg", 3.0, false, {{32, 32}, {30, 30}, {63, 63}, {8, 8}, {32, 32}, {80, 80}}, 24, 40},
    // 59.94 fps: frame 64 at 1.0677 s.
    {"tm_ntsc60_mpeg2.mpg", 1.9, false, {{32, 64}, {56, 112}, {16, 32}, {32, 64}}, 26, 40},
    // 25 fps, its times from -0.5 s: its first frame at 0, its last at 9.96 s.
    {"tm_negative_start.mkv", 10.0, false, {{0, 0}, {1, 1}, {15, 12}, {30, 25}, {299, 249}, {31, 26}, {0, 0}}, 0, 8},
    // The same in H.264, whose pictures before zero are read without times:
    // with its sound, whose start 21 ms before the first picture is the
    // file's (frame k at 0.021 + k / 25 s); with reordered pictures and no
    // sound (frame k at k / 25 s).
    {"tm_negative_h264.mkv", 4.0, false, {{0, 0}, {1, 0}, {2, 1}, {15, 12}, {30, 24}, {119, lastPicture}, {0, 0}}, 0,
     8},
    {"tm_negative_h264_reordered.mkv", 4.0, false,
     {{0, 0}, {1, 1}, {16, 13}, {30, 25}, {119, lastPicture}, {0, 0}}, 0, 8},
    // A raw H.264 stream, which carries no times: 30 fps from 0.
    {"rw_counter.h264", 4.0, false, {{0, 0}, {1, 1}, {45, 45}, {119, 119}, {60, 60}, {2, 2}}, 0, 8},
};

int expectedIndex(int index, int last)
{
    return index == lastPicture ? last : index;
}

// The counter frame the paused preview shows at `t` once its decoder has
// done what the seek asked (frames a moment late may still replace a
// stand-in: up to 10 s are given for `expected` to come).
int previewIndexAt(MainWindow &window, double t, int expected)
{
    window.onSeek(t, false);
    const auto settled = [&window] {
        for (int clipId : window.decoders.clipIds())
            if (window.decoders.decoder(clipId)->isBusy())
                return false;
        return !window.previewDirty.load();
    };
    if (!QTest::qWaitFor([&] { return settled() && PlaybackTestSupport::shownIndex(window) == expected; }, 10000))
        qInfo("%d not shown at %.4f s", expected, t);
    return QTest::qWaitFor(settled, 10000) ? PlaybackTestSupport::shownIndex(window) : -1;
}

// A project of W x H at 30 fps, into which `source` is taken; its medium's
// id, -1 when it was not taken.
int importInto(MainWindow &window, const QString &source)
{
    window.model.settings = {W, H, fps};
    const QList<int> imported = window.importFiles({source});
    return imported.size() == 1 ? imported.first() : -1;
}

} // namespace

class tst_ShownFrames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { PlaybackTestSupport::useDummyClock(); }
    void init() { WindowTestSupport::IsolatedSettings::clear(); }
    void framesOfTheirTimes_data();
    void framesOfTheirTimes();
    void programStreamSoundInStep_data();
    void programStreamSoundInStep();

private:
    WindowTestSupport::IsolatedSettings settings;
    QTemporaryDir dir;
};

void tst_ShownFrames::framesOfTheirTimes_data()
{
    QTest::addColumn<int>("film");
    for (int i = 0; i < int(std::size(films)); ++i)
        QTest::newRow(films[i].file) << i;
}

void tst_ShownFrames::framesOfTheirTimes()
{
    QFETCH(int, film);
    const Film &f = films[film];
    const QString source = FixtureMedia::path(QString::fromLatin1(f.file));
    const std::vector<QByteArray> decoded = lumaFrames(source, W, H);
    QVERIFY(!decoded.empty());
    const int last = counterOf(decoded.back(), W, H);

    MainWindow window;
    DialogScript dialogs;
    TimelineModel &model = window.model;
    const int id = importInto(window, source);
    QVERIFY(id >= 0);
    const MediaItem *medium = model.mediaById(id);
    // A program stream's length is the container's guess; a cut file says its whole length.
    QVERIFY2(medium->duration >= f.length - 0.05, qPrintable(QString::number(medium->duration)));
    // What went wrong, on every road, is gathered and told at the end.
    QStringList wrong;
    // The import says which file ends before its recorded length.
    const QString said = window.statusBar()->currentMessage();
    if (said.contains(QString::fromLatin1(f.file)) != f.endsEarly
        || said.contains(QStringLiteral("ends early")) != f.endsEarly)
        wrong << QStringLiteral("import said \"%1\"").arg(said);

    addClip(model, id, 0, 0, 0.0, f.length);
    model.recalculateDuration();

    // Both exports first: the preview must agree with them as well.
    std::vector<std::vector<QByteArray>> exports;
    for (const bool software : {false, true}) {
        // MP4, whose pictures start at 0 (Matroska's start after the sound's priming).
        const QString path =
            dir.filePath(QStringLiteral("%1_%2.mp4").arg(QFileInfo(source).baseName(), software ? "cpu" : "gpu"));
        Exporter exporter(model, path, W, H, fps, 20000000);
        exporter.setSoftwareCompositing(software);
        QVERIFY(run(exporter));
        exports.push_back(lumaFrames(path, W, H));
        QVERIFY(exports.back().size() >= size_t(std::lround(f.length * fps)));
    }

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.audioDecoder.updateTimeline(&model);
    const auto check = [&](int frame, int want) {
        const int gpu = counterOf(exports[0][size_t(frame)], W, H);
        const int cpu = counterOf(exports[1][size_t(frame)], W, H);
        const int shown = previewIndexAt(window, frame / fps, want < 0 ? gpu : want);
        if (want < 0)
            want = gpu;
        if (shown != want || gpu != want || cpu != want)
            wrong << QStringLiteral("frame %1: preview %2, GPU export %3, software export %4 where %5 belongs")
                         .arg(frame)
                         .arg(shown)
                         .arg(gpu)
                         .arg(cpu)
                         .arg(want);
    };
    for (const Shown &s : f.shown)
        check(s.frame, expectedIndex(s.index, last));
    // Stepping on frame by frame, the preview shows what the export shows.
    for (int frame = f.stepFrom; frame < f.stepTo; ++frame)
        check(frame, -1);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    dialogs.answerButton(QMessageBox::Discard);
}

void tst_ShownFrames::programStreamSoundInStep_data()
{
    QTest::addColumn<QString>("exported");
    QTest::newRow("MP4") << QStringLiteral("beep.mp4");
    QTest::newRow("MPEG program stream") << QStringLiteral("beep.mpg");
}

// A beep that sounds with a flash in a program stream sounds with it in the
// export too (as near as the export's frames allow: its pictures fall on a
// 30 fps grid, the source's at 29.97 fps).
void tst_ShownFrames::programStreamSoundInStep()
{
    QFETCH(QString, exported);
    const QString source = FixtureMedia::path(QStringLiteral("tm_flash_beep.mpg"));
    QVERIFY2(std::abs(soundOnset(source) - flashOnset(source)) < 0.001, "the fixture's beep sounds with its flash");

    MainWindow window;
    DialogScript dialogs;
    TimelineModel &model = window.model;
    const int id = importInto(window, source);
    QVERIFY(id >= 0);
    addClip(model, id, 0, 0, 0.0, 2.0);
    addClip(model, id, 1, 0, 0.0, 2.0);
    const QString path = dir.filePath(exported);
    Exporter exporter(model, path, W, H, fps, 4000000);
    QVERIFY(run(exporter));
    const double flash = flashOnset(path);
    QVERIFY(flash >= 0);
    const double late = soundOnset(path) - flash;
    QVERIFY2(std::abs(late) < 0.003,
             qPrintable(QStringLiteral("the beep sounds %1 ms after the flash").arg(late * 1000.0, 0, 'f', 1)));
    dialogs.answerButton(QMessageBox::Discard);
}

QTEST_MAIN(tst_ShownFrames)
#include "tst_ShownFrames.moc"
