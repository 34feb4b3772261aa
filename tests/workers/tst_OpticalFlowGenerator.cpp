// The optical-flow worker: the ffmpeg command line it builds, where it finds
// the program, real renders of a slowed counter clip (rate, length to the
// range's last frame, no sound), a failing render reported with ffmpeg's own
// complaint and leaving no file, and a stop that ends a render still running.

#include "workers/OpticalFlowGenerator.h"

#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/decoding/MediaProbe.h"
#include "tests/support/DecodeEach.h"
#include "tests/support/FixtureMedia.h"
#include "tests/workers/FakeFfmpeg.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>
#include <optional>
#include <vector>

namespace {

constexpr int renderTimeoutMs = 120000;

QStringList logged;

void keepMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logged.append(message);
}

struct DecodedFrame
{
    double time; // seconds from the file's start
    int index;   // the counter the picture carries; -1 for a picture between two
};

// Every frame of the first video stream, in decoding order, the decoder drained.
std::vector<DecodedFrame> decodeAll(const QString &path)
{
    std::vector<DecodedFrame> out;
    const ff::FormatContext format = ff::openInput(path);
    const int index = format ? ff::findVideoStream(format.get()) : -1;
    if (index < 0)
        return out;
    ff::readOnlyStream(format.get(), index);
    const AVStream *stream = format->streams[index];
    const ff::CodecContext codec = ff::openDecoder(stream);
    if (!codec)
        return out;
    const double start = ff::startTime(format.get());
    FixtureMedia::decodeEach(format.get(), codec.get(), index, [&](AVFrame *frame) {
        const double t = double(frame->best_effort_timestamp) * av_q2d(stream->time_base) - start;
        out.push_back({t, FixtureMedia::frameIndexFromLuma(frame->data[0], frame->linesize[0], frame->width,
                                                           frame->height)});
    });
    return out;
}

// The renders of one clip in the temporary folder.
QStringList rendersOf(int clipId)
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("oflow_%1_*").arg(clipId)}, QDir::Files);
}

} // namespace

class tst_OpticalFlowGenerator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void arguments_data();
    void arguments();
    void deinterlacesAsThePreview_data();
    void deinterlacesAsThePreview();
    void programBesideTheApplicationWins();
    void rendersTheSlowedRange();
    void rendersTheWholeRange_data();
    void rendersTheWholeRange();
    void twoRendersOfOneClipAreTwoFiles();
    void failingRenderIsReportedWithItsErrors();
    void failedRenderLeavesNoFile_data();
    void failedRenderLeavesNoFile();
    void stopEndsARunningRender_data();
    void stopEndsARunningRender();
    void cancelAllEndsARunningRender();

private:
    QTemporaryDir scratch;
};

void tst_OpticalFlowGenerator::initTestCase()
{
    QVERIFY(scratch.isValid());
    qputenv("TMPDIR", QFile::encodeName(scratch.path()));
}

void tst_OpticalFlowGenerator::arguments_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("filterRate");
    QTest::addColumn<QString>("startText");
    QTest::addColumn<QString>("frames"); // two seconds at the clamped rate
    QTest::newRow("half speed at 30 fps") << 60.0 << 12.5 << "fps=60.000" << "12.500" << "120";
    QTest::newRow("clamped high") << 240.0 << 0.0 << "fps=120.000" << "0.000" << "240";
    QTest::newRow("clamped low") << 0.5 << 1.0 / 3.0 << "fps=1.000" << "0.333" << "2";
    QTest::newRow("ntsc") << 29.97 / 0.25 << 2.0 << "fps=119.880" << "2.000" << "240";
}

void tst_OpticalFlowGenerator::arguments()
{
    QFETCH(double, fps);
    QFETCH(double, start);
    QFETCH(QString, filterRate);
    QFETCH(QString, startText);
    QFETCH(QString, frames);
    const OpticalFlowJob job{7, QStringLiteral("/media/my clip; rm -rf x.mp4"), start, 2.0, fps, 0};
    const QStringList args = OpticalFlowGenerator::arguments(job, QStringLiteral("/tmp/out.mp4"));
    const QStringList expected{
        "-y", "-ss", startText, "-t", "2.000", "-i", "/media/my clip; rm -rf x.mp4", "-map", "0:V:0", "-filter:v",
        "setpts=PTS-STARTPTS,tpad=stop_mode=clone:stop_duration=0.500,"
        "minterpolate=mi_mode=mci:mc_mode=obmc:me_mode=bidir:vsbmc=1:" + filterRate
            + ",trim=end_frame=" + frames + ",format=yuv420p",
        "-c:v", "libx264", "-preset", "fast", "-crf", "18", "-an", "/tmp/out.mp4"};
    QCOMPARE(args, expected);
}

void tst_OpticalFlowGenerator::deinterlacesAsThePreview_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("firstField");
    QTest::addColumn<QString>("filter"); // what the filter chain starts with
    const QString eachFrame = QStringLiteral("bwdif=mode=send_frame:parity=auto:deint=interlaced,setpts");
    QTest::newRow("1080i25 H.264, top field first") << "il_1080i25_tff.mp4" << "auto" << eachFrame;
    QTest::newRow("DV PAL, the frames say bottom field first") << "il_dv_pal_bff.dv" << "auto" << eachFrame;
    QTest::newRow("H.264 switching from interlaced to progressive") << "il_switch_tt.ts" << "auto" << eachFrame;
    QTest::newRow("H.264 flagged progressive, the stream says top first (PsF)")
        << "il_psf_tt.mkv" << "auto" << eachFrame;
    QTest::newRow("Motion JPEG, the stream alone says top first")
        << "il_mjpeg_tff.mkv" << "tff" << "bwdif=mode=send_frame:parity=tff:deint=all,setpts";
    QTest::newRow("1080p25 H.264, progressive") << "il_1080p25_twin.mp4" << "" << "setpts";
}

// The render's pictures are made progressive by the preview's rule: a frame
// its codec flags progressive passes as it is, each interlaced one is
// deinterlaced by its own field order; only where the codec flags no frame
// does the stream's order stand for every frame.
void tst_OpticalFlowGenerator::deinterlacesAsThePreview()
{
    QFETCH(QString, file);
    QFETCH(QString, firstField);
    QFETCH(QString, filter);
    OpticalFlowJob job{7, FixtureMedia::path(file), 0.0, 0.4, 50.0, 0};
    job.firstField = OpticalFlowGenerator::firstField(job.path);
    QCOMPARE(job.firstField, firstField);
    const QStringList args = OpticalFlowGenerator::arguments(job, QStringLiteral("/tmp/out.mp4"));
    const qsizetype at = args.indexOf(QStringLiteral("-filter:v"));
    QVERIFY(at >= 0 && at + 1 < args.size());
    QVERIFY2(args[at + 1].startsWith(filter), qPrintable(args[at + 1]));
}

void tst_OpticalFlowGenerator::programBesideTheApplicationWins()
{
    QTemporaryDir appDir;
    QCOMPARE(OpticalFlowGenerator::program(appDir.path()), QStringLiteral("ffmpeg"));
    QFile beside(appDir.filePath(QStringLiteral("ffmpeg")));
    QVERIFY(beside.open(QIODevice::WriteOnly));
    beside.close();
    QCOMPARE(OpticalFlowGenerator::program(appDir.path()), appDir.filePath(QStringLiteral("ffmpeg")));
    // A folder of that name is not a program.
    QTemporaryDir other;
    QVERIFY(QDir(other.path()).mkdir(QStringLiteral("ffmpeg")));
    QCOMPARE(OpticalFlowGenerator::program(other.path()), QStringLiteral("ffmpeg"));
}

void tst_OpticalFlowGenerator::rendersTheSlowedRange()
{
    // A clip at half speed in a 30 fps project: one second of source rendered
    // at 60 frames per second.
    OpticalFlowGenerator worker;
    QSignalSpy ready(&worker, &OpticalFlowGenerator::opticalFlowReady);
    QSignalSpy failed(&worker, &OpticalFlowGenerator::opticalFlowFailed);
    worker.requestInterpolation(3, FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 1.0, 1.0, 60.0, 4);
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, renderTimeoutMs);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(ready.at(0).at(0).toInt(), 3);
    QCOMPARE(ready.at(0).at(2).toInt(), 4);
    const QString out = ready.at(0).at(1).toString();
    QCOMPARE(QFileInfo(out).absolutePath(), QFileInfo(scratch.path()).absoluteFilePath());
    QVERIFY(QFileInfo(out).fileName().startsWith(QStringLiteral("oflow_3_")));
    const MediaProbe probe = MediaProbe::probe(out);
    QVERIFY(probe.usable);
    QVERIFY(probe.hasVideo);
    QVERIFY(!probe.hasAudio);
    QCOMPARE(probe.fps, 60.0);
    QCOMPARE(probe.width, 320);
}

void tst_OpticalFlowGenerator::rendersTheWholeRange_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("firstIndex"); // the counter of the range's first and last source frames
    QTest::addColumn<int>("lastIndex");
    // The fixture: 4 s at 30 fps, frames 0 to 119.
    QTest::newRow("whole file at half speed") << 0.0 << 4.0 << 60.0 << 240 << 0 << 119;
    QTest::newRow("a second at half speed") << 1.0 << 1.0 << 60.0 << 60 << 30 << 59;
    QTest::newRow("half a second at quarter speed, 25 fps project") << 2.0 << 0.5 << 100.0 << 50 << 60 << 74;
}

// The render lasts the range's length at the new rate, to its last frame:
// it begins on the range's first source picture and ends holding its last.
void tst_OpticalFlowGenerator::rendersTheWholeRange()
{
    QFETCH(double, start);
    QFETCH(double, duration);
    QFETCH(double, fps);
    QFETCH(int, frames);
    QFETCH(int, firstIndex);
    QFETCH(int, lastIndex);
    const OpticalFlowJob job{16, FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), start, duration, fps, 0};
    const QString out = OpticalFlowGenerator::render(job, QStringLiteral("ffmpeg"));
    QVERIFY(!out.isEmpty());
    const MediaProbe probe = MediaProbe::probe(out);
    QVERIFY(probe.usable);
    QCOMPARE(probe.fps, fps);
    QVERIFY2(std::abs(probe.duration - duration) < 0.001, qPrintable(QString::number(probe.duration)));

    const std::vector<DecodedFrame> decoded = decodeAll(out);
    QCOMPARE(int(decoded.size()), frames);
    QCOMPARE(decoded.front().index, firstIndex);
    QCOMPARE(decoded.back().index, lastIndex);
    // Frame k shows source time k / fps of the range.
    QVERIFY2(std::abs(decoded.back().time - (frames - 1) / fps) < 0.001, qPrintable(QString::number(decoded.back().time)));
    QFile::remove(out);
}

void tst_OpticalFlowGenerator::twoRendersOfOneClipAreTwoFiles()
{
    const OpticalFlowJob job{5, FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 0.0, 0.2, 30.0, 0};
    const QString first = OpticalFlowGenerator::render(job, QStringLiteral("ffmpeg"));
    const QString second = OpticalFlowGenerator::render(job, QStringLiteral("ffmpeg"));
    QVERIFY(!first.isEmpty());
    QVERIFY(!second.isEmpty());
    QVERIFY(first != second);
    QVERIFY(QFileInfo::exists(first));
    QVERIFY(QFileInfo::exists(second));
}

void tst_OpticalFlowGenerator::failingRenderIsReportedWithItsErrors()
{
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessages);
    {
        OpticalFlowGenerator worker;
        QSignalSpy ready(&worker, &OpticalFlowGenerator::opticalFlowReady);
        QSignalSpy failed(&worker, &OpticalFlowGenerator::opticalFlowFailed);
        worker.requestInterpolation(9, scratch.filePath(QStringLiteral("no such file.mp4")), 0.0, 1.0, 60.0, 2);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, renderTimeoutMs);
        QCOMPARE(failed.at(0).at(0).toInt(), 9);
        QCOMPARE(failed.at(0).at(1).toInt(), 2);
        QCOMPARE(ready.count(), 0);
    }
    // A program that cannot be started fails without the three lines.
    const OpticalFlowJob job{1, FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 0.0, 0.2, 30.0, 0};
    const int linesBefore = int(logged.size());
    QVERIFY(OpticalFlowGenerator::render(job, scratch.filePath(QStringLiteral("missing-program"))).isEmpty());
    qInstallMessageHandler(previous);
    QCOMPARE(int(logged.size()), linesBefore);
    const int first = int(logged.indexOf(QStringLiteral("[OpticalFlow] QProcess Failed!")));
    QVERIFY2(first >= 0 && first + 2 < linesBefore, qPrintable(logged.join('\n')));
    QVERIFY(logged.at(first + 1).startsWith(QStringLiteral("[OpticalFlow] Error:")));
    QVERIFY(logged.at(first + 2).startsWith(QStringLiteral("[OpticalFlow] FFmpeg STDERR:")));
    QVERIFY2(logged.at(first + 2).contains(QStringLiteral("no such file.mp4")), qPrintable(logged.at(first + 2)));
}

void tst_OpticalFlowGenerator::failedRenderLeavesNoFile_data()
{
    QTest::addColumn<bool>("fake");
    QTest::addColumn<QString>("input");
    // The fake has written part of its output when it fails.
    QTest::newRow("program fails mid-render") << true << "counter_h264_aac.mp4";
    QTest::newRow("undecodable input") << false << "corrupt.mp4";
}

void tst_OpticalFlowGenerator::failedRenderLeavesNoFile()
{
    QFETCH(bool, fake);
    QFETCH(QString, input);
    std::optional<FakeFfmpeg> stand;
    if (fake) {
        stand.emplace(FakeFfmpeg::Behaviour::Fails);
        QVERIFY(stand->isValid());
    }
    const OpticalFlowJob job{11, FixtureMedia::path(input), 0.0, 0.5, 30.0, 0};
    QVERIFY(OpticalFlowGenerator::render(job, QStringLiteral("ffmpeg")).isEmpty());
    if (fake)
        QVERIFY(stand->processId() > 0);
    QCOMPARE(rendersOf(11), QStringList());
}

void tst_OpticalFlowGenerator::stopEndsARunningRender_data()
{
    QTest::addColumn<bool>("ignoresTerminate");
    QTest::newRow("ends when terminated") << false;
    QTest::newRow("ignores terminate, is killed") << true;
}

// A render that would run for half a minute: destroying the worker ends the
// program and removes what it had written. The bound is generous; a stop
// that waited for the program would take thirty seconds.
void tst_OpticalFlowGenerator::stopEndsARunningRender()
{
    QFETCH(bool, ignoresTerminate);
    FakeFfmpeg stand(ignoresTerminate ? FakeFfmpeg::Behaviour::HangsIgnoringTerminate : FakeFfmpeg::Behaviour::Hangs);
    QVERIFY(stand.isValid());
    auto *worker = new OpticalFlowGenerator;
    QSignalSpy ready(worker, &OpticalFlowGenerator::opticalFlowReady);
    QSignalSpy failed(worker, &OpticalFlowGenerator::opticalFlowFailed);
    worker->requestInterpolation(12, FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 0.0, 1.0, 60.0, 1);
    QTRY_COMPARE(rendersOf(12).size(), 1);
    QTRY_VERIFY(stand.isRunning());

    QElapsedTimer clock;
    clock.start();
    delete worker;
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!stand.isRunning());
    QCOMPARE(rendersOf(12), QStringList());
    QCOMPARE(ready.count(), 0);
    QCOMPARE(failed.count(), 0);
}

// New and Open drop the renders of the old project: the running one ends
// without an answer, and the worker takes the next request.
void tst_OpticalFlowGenerator::cancelAllEndsARunningRender()
{
    OpticalFlowGenerator worker;
    QSignalSpy ready(&worker, &OpticalFlowGenerator::opticalFlowReady);
    QSignalSpy failed(&worker, &OpticalFlowGenerator::opticalFlowFailed);
    {
        FakeFfmpeg stand(FakeFfmpeg::Behaviour::Hangs);
        QVERIFY(stand.isValid());
        worker.requestInterpolation(13, FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 0.0, 1.0, 60.0, 1);
        worker.requestInterpolation(14, FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 0.0, 1.0, 60.0, 1);
        QTRY_COMPARE(rendersOf(13).size(), 1);
        QTRY_VERIFY(stand.isRunning());
        worker.cancelAll();
        QTRY_VERIFY(!stand.isRunning());
        QTRY_COMPARE(rendersOf(13), QStringList());
    }
    worker.requestInterpolation(15, FixtureMedia::path(QStringLiteral("counter_h264_aac.mp4")), 0.0, 0.2, 30.0, 1);
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, renderTimeoutMs);
    QCOMPARE(ready.at(0).at(0).toInt(), 15);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(rendersOf(14), QStringList());
}

QTEST_GUILESS_MAIN(tst_OpticalFlowGenerator)
#include "tst_OpticalFlowGenerator.moc"
