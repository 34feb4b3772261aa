// The frame a film shows at a time, through the real window: the paused
// preview's canvas grab and the exported file decoded again, on both
// compositing roads, show the same counter frame at the same times. A screen
// recording that paused holds its last frame until the next one comes, a file
// cut short holds its last frame to the clip's end (and its import says that
// it ends early), NTSC rates show their nearest frame.

#include "app/MainWindow.h"
#include "engine/VideoDecoder.h"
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
};

const Film films[] = {
    // Frames 0 to 119 over [0, 4) s, then none until 9 s: 119 shows until then.
    {"tm_paused_screen.mkv", 10.0, false, {{30, 30}, {119, 119}, {120, 119}, {135, 119}, {267, 119}, {270, 120},
                                           {285, 135}, {134, 119}}},
    // The pictures end early: the last one shows to the clip's end.
    {"tm_cut_short.mp4", 6.0, true, {{30, 30}, {150, lastPicture}, {177, lastPicture}, {60, 60}}},
    // 29.97 fps whose video starts 10 ms after the file: frame k at
    // 0.01 + k / 29.97 s, frame 32 at 1.0777 s the nearest to 1.0667 s.
    {"tm_ntsc_mpeg2.mpg", 3.0, false, {{30, 30}, {32, 32}, {63, 63}, {8, 8}}},
    // 59.94 fps: frame 64 at 1.0677 s.
    {"tm_ntsc60_mpeg2.mpg", 1.9, false, {{32, 64}, {56, 112}, {16, 32}}},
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

} // namespace

class tst_ShownFrames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { PlaybackTestSupport::useDummyClock(); }
    void init() { WindowTestSupport::IsolatedSettings::clear(); }
    void framesOfTheirTimes_data();
    void framesOfTheirTimes();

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
    model.settings = {W, H, fps};
    const QList<int> imported = window.importFiles({source});
    QCOMPARE(imported.size(), 1);
    const MediaItem *medium = model.mediaById(imported.first());
    // A program stream's length is the container's guess; a cut file says its whole length.
    QVERIFY2(medium->duration >= f.length - 0.05, qPrintable(QString::number(medium->duration)));
    // The import says which file ends before its recorded length, and where.
    const QString said = window.statusBar()->currentMessage();
    QCOMPARE(said.contains(QString::fromLatin1(f.file)), f.endsEarly);
    if (f.endsEarly)
        QVERIFY2(said.contains(QStringLiteral("ends early")), qPrintable(said));

    addClip(model, imported.first(), 0, 0, 0.0, f.length);
    model.recalculateDuration();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.audioDecoder.updateTimeline(&model);

    for (const Shown &s : f.shown) {
        const int want = expectedIndex(s.index, last);
        QCOMPARE(previewIndexAt(window, s.frame / fps, want), want);
    }

    for (const bool software : {false, true}) {
        // MP4, whose pictures start at 0 (Matroska's start after the sound's priming).
        const QString path =
            dir.filePath(QStringLiteral("%1_%2.mp4").arg(QFileInfo(source).baseName(), software ? "cpu" : "gpu"));
        Exporter exporter(model, path, W, H, fps, 20000000);
        exporter.setSoftwareCompositing(software);
        QVERIFY(run(exporter));
        const std::vector<QByteArray> exported = lumaFrames(path, W, H);
        QVERIFY(exported.size() >= size_t(std::lround(f.length * fps)));
        for (const Shown &s : f.shown)
            QVERIFY2(counterOf(exported[size_t(s.frame)], W, H) == expectedIndex(s.index, last),
                     qPrintable(QStringLiteral("%1 export, frame %2: %3 where %4 belongs")
                                    .arg(software ? "software" : "GPU")
                                    .arg(s.frame)
                                    .arg(counterOf(exported[size_t(s.frame)], W, H))
                                    .arg(expectedIndex(s.index, last))));
    }
    dialogs.answerButton(QMessageBox::Discard);
}

QTEST_MAIN(tst_ShownFrames)
#include "tst_ShownFrames.moc"
