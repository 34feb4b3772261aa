// Every format the export dialog offers, exported through the real window
// from the same short timeline (a counter, a white flash and a beep at 2 s)
// and read back with the ffmpeg and ffprobe programs as a player reads it:
// the canvas's size, every frame, the counter at three times from the
// file's start, and the beep with the flash.

#include "app/MainWindow.h"
#include "app/dialogs/ExportDialog.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/DialogScript.h"
#include "tests/workers/ExportTestSupport.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <vector>

using namespace ExportTestSupport;

namespace {

// A canvas that is not whole macroblocks (180 lines).
constexpr int W = 320, H = 180;
constexpr double fps = 30.0;
constexpr double length = 3.0; // seconds of timeline
constexpr double flashAt = 2.0; // the flash and the beep, for 0.2 s
// Pictures darker than this are the counter, brighter ones the flash.
constexpr double flashLuma = 128.0;

// The counter (ex_counter_a.mp4) over the whole timeline, a white picture
// over it and a 440 Hz tone (ex_sine_48k.wav, loud from its first sample)
// from `flashAt` for 0.2 s.
std::unique_ptr<MainWindow> flashAndBeepWindow()
{
    auto window = std::make_unique<MainWindow>();
    TimelineModel &model = window->model;
    model.settings = {W, H, fps};
    const int counter = addMedia(model, FixtureMedia::path(QStringLiteral("ex_counter_a.mp4")), 4.0, true, false);
    model.mediaById(counter)->width = W;
    model.mediaById(counter)->height = H;
    addClip(model, counter, 0, 0, 0.0, length);
    model.videoTracks.push_back(Track());
    const int white = addMedia(model, GeneratedMediaPath::forColor(Qt::white), 5.0, true, false);
    addClip(model, white, 0, 1, flashAt, 0.2);
    const int beep = addMedia(model, FixtureMedia::path(QStringLiteral("ex_sine_48k.wav")), 2.0, false, true);
    addClip(model, beep, 1, 0, flashAt, 0.2);
    model.recalculateDuration();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    window->audioDecoder.updateTimeline(&model);
    return window;
}

// Every picture of the file's video as decoded (the luma plane), each with
// its time from the video's start as the file says it; they are shown in
// that order.
struct Decoded
{
    std::vector<QByteArray> luma;
    std::vector<double> times;
    // The picture shown `t` seconds into the video.
    const QByteArray *at(double t) const
    {
        const QByteArray *shown = nullptr;
        for (size_t i = 0; i < luma.size() && i < times.size(); ++i)
            if (times[i] <= t + 1e-6)
                shown = &luma[i];
        return shown;
    }
};

Decoded decodedPictures(const QString &path)
{
    Decoded decoded;
    const QByteArray raw = runTool(QStringLiteral("ffmpeg"),
                                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                    QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-fps_mode"),
                                    QStringLiteral("passthrough"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                                    QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-")});
    const qsizetype lumaBytes = qsizetype(W) * H, frameBytes = lumaBytes * 3 / 2;
    for (qsizetype at = 0; at + frameBytes <= raw.size(); at += frameBytes)
        decoded.luma.push_back(raw.mid(at, lumaBytes));
    // Streams with side data end their line with a comma.
    const double start = probe(path, QStringLiteral("v:0"), QStringLiteral("start_time")).value(0).section(',', 0, 0).toDouble();
    // A picture without a time (a program stream's last may have none) follows the one before.
    for (const QString &line : probe(path, QStringLiteral("v:0"), QStringLiteral("best_effort_timestamp_time"),
                                     QStringLiteral("frame"))) {
        bool timed = false;
        const double t = line.section(QLatin1Char(','), 0, 0).toDouble(&timed);
        decoded.times.push_back(timed ? t - start : decoded.times.empty() ? 0.0 : decoded.times.back() + 1.0 / fps);
    }
    return decoded;
}

// The time the file starts at: its earliest stream's start. Players start there.
double fileStart(const QString &path)
{
    const QByteArray out = runTool(QStringLiteral("ffprobe"),
                                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                    QStringLiteral("format=start_time"), QStringLiteral("-of"),
                                    QStringLiteral("csv=p=0"), path});
    return QString::fromUtf8(out).trimmed().toDouble();
}

double meanLuma(const QByteArray &luma)
{
    double sum = 0.0;
    for (const char c : luma)
        sum += std::uint8_t(c);
    return luma.isEmpty() ? 0.0 : sum / double(luma.size());
}

} // namespace

class tst_ExportFormats : public QObject
{
    Q_OBJECT

private slots:
    void init() { WindowTestSupport::IsolatedSettings::clear(); }
    void everyOfferedFormatInStep_data();
    void everyOfferedFormatInStep();

private:
    WindowTestSupport::IsolatedSettings settings;
    QTemporaryDir dir;
};

void tst_ExportFormats::everyOfferedFormatInStep_data()
{
    QTest::addColumn<int>("format"); // the entry of the dialog's format list
    ExportDialog dialog({W, H, fps});
    for (int i = 0; i < dialog.formatCombo->count(); ++i)
        QTest::newRow(qPrintable(dialog.formatCombo->itemText(i))) << i;
}

void tst_ExportFormats::everyOfferedFormatInStep()
{
    QFETCH(int, format);
    auto window = flashAndBeepWindow();
    QVERIFY(window);
    DialogScript script;
    QString path;
    script.respond(DialogScript::accepting<ExportDialog>([&](ExportDialog &dialog) {
        dialog.pathEdit->setText(dir.filePath(QStringLiteral("formats%1.mp4").arg(format)));
        dialog.formatCombo->setCurrentIndex(format);
        path = dialog.outputPath();
    }));
    window->onExport();
    QVERIFY(!path.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<Exporter *>(), 120000);
    QVERIFY(!script.asked.empty());
    QCOMPARE(script.asked.back().text, QStringLiteral("Export Complete!"));

    const bool pictures = !probe(path, QStringLiteral("v:0"), QStringLiteral("codec_name")).isEmpty();
    const bool sound = !probe(path, QStringLiteral("a:0"), QStringLiteral("codec_name")).isEmpty();
    QVERIFY(pictures || sound);
    const int frames = int(std::lround(length * fps));
    if (pictures) {
        // The canvas's size, never another.
        QCOMPARE(probe(path, QStringLiteral("v:0"), QStringLiteral("width,height")),
                 QStringList{QStringLiteral("%1,%2").arg(W).arg(H)});
        // Every frame once, each shown from its time on the timeline on.
        const Decoded decoded = decodedPictures(path);
        QCOMPARE(int(decoded.luma.size()), frames);
        QCOMPARE(int(decoded.times.size()), frames);
        for (const double t : {0.0, 0.5, 1.5, 2.5}) {
            const QByteArray *shown = decoded.at(t);
            QVERIFY2(shown, qPrintable(QStringLiteral("no picture at %1 s").arg(t)));
            QCOMPARE(counterOf(*shown, W, H), int(std::lround(t * fps)));
        }
        const double frame = 1.0 / fps;
        QVERIFY2(meanLuma(*decoded.at(flashAt - frame)) < flashLuma && meanLuma(*decoded.at(flashAt)) > flashLuma,
                 "the flash shows from its frame on");
    }
    // The beep sounds with the flash, to the fixture's own precision; where
    // there is no picture, at its time on the timeline.
    if (sound) {
        const double beep = soundOnset(path) - fileStart(path);
        QVERIFY(beep >= 0.0);
        const double flash = pictures ? flashOnset(path, flashLuma) - fileStart(path) : flashAt;
        QVERIFY(flash >= 0.0);
        QVERIFY2(std::abs(beep - flash) < 0.001,
                 qPrintable(QStringLiteral("the beep sounds at %1 s, the flash shows at %2 s").arg(beep, 0, 'f', 4).arg(flash, 0, 'f', 4)));
    }
}

QTEST_MAIN(tst_ExportFormats)
#include "tst_ExportFormats.moc"
