#include "workers/OpticalFlowGenerator.h"

#include "engine/decoding/Deinterlacer.h"
#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/files/FfmpegInterrupt.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>

namespace {

// How often a running render looks at its cancel flag.
constexpr int pollMs = 20;

// Seconds the range's last picture is held past its end before the cut:
// several frames of any source rate.
constexpr double heldEnd = 0.5;

QString fixed3(double value)
{
    return QString::number(value, 'f', 3);
}

} // namespace

OpticalFlowGenerator::OpticalFlowGenerator(QObject *parent)
    : QueueWorker(parent)
{
    // A render that ends as it is cancelled still has its file removed.
    deliverCancelled = true;
    startWorker();
}

OpticalFlowGenerator::~OpticalFlowGenerator()
{
    stopWorker();
}

void OpticalFlowGenerator::requestInterpolation(int clipId, const QString &path, double start, double duration,
                                                double fps, int generation)
{
    enqueue({clipId, path, start, duration, fps, generation, batch.load()});
}

void OpticalFlowGenerator::cancelAll()
{
    ++batch;
    clearQueue();
}

QString OpticalFlowGenerator::outputPath(int clipId, qint64 msecsSinceEpoch)
{
    return QDir::tempPath() + QStringLiteral("/oflow_%1_%2.mp4").arg(clipId).arg(msecsSinceEpoch);
}

QString OpticalFlowGenerator::program(const QString &applicationDir)
{
    const QString beside = applicationDir + QStringLiteral("/ffmpeg");
    return QFileInfo(beside).isFile() ? beside : QStringLiteral("ffmpeg");
}

QString OpticalFlowGenerator::firstField(const QString &path)
{
    ff::Interrupt reads;
    const ff::FormatContext format = ff::openInput(path, ff::StreamKind::Video, &reads);
    const int index = format ? ff::findVideoStream(format.get()) : -1;
    if (index < 0)
        return {};
    const AVStream *stream = format->streams[index];
    // A codec that never flags its frames: the stream's order is every frame's.
    if (!Deinterlacer::framesFlagged(stream)) {
        const char *field = Deinterlacer::firstField(stream, nullptr);
        return field ? QString::fromLatin1(field) : QString();
    }
    // One that flags them: each frame says, where the stream or the first
    // picture's own flags say it is interlaced.
    const QString eachFrame = QStringLiteral("auto");
    if (Deinterlacer::streamInterlaced(stream))
        return eachFrame;
    ff::readOnlyStream(format.get(), index);
    const ff::CodecContext decoder = ff::openDecoder(stream);
    const ff::Packet packet = ff::makePacket();
    const ff::Frame frame = ff::makeFrame();
    if (!decoder || !packet || !frame)
        return {};
    for (int n = 0; n < 200; ++n) {
        const bool read = av_read_frame(format.get(), packet.get()) >= 0;
        avcodec_send_packet(decoder.get(), read ? packet.get() : nullptr);
        av_packet_unref(packet.get());
        if (ff::receiveFrame(decoder.get(), frame.get()) >= 0)
            return Deinterlacer::firstField(stream, frame.get()) ? eachFrame : QString();
        if (!read)
            break;
    }
    return {};
}

int OpticalFlowGenerator::frameCount(const OpticalFlowJob &job)
{
    const double fps = std::clamp(job.fps, 1.0, 120.0);
    return std::max(1, int(std::lround(std::max(0.0, job.duration) * fps)));
}

QStringList OpticalFlowGenerator::arguments(const OpticalFlowJob &job, const QString &output)
{
    const double fps = std::clamp(job.fps, 1.0, 120.0);
    // An interlaced source's pictures are made progressive first, one frame
    // for each, by the rule the preview's pictures follow: each frame its
    // codec flags interlaced, by its own field order ("auto"), or every frame
    // by the stream's order where the codec flags none.
    const QString deinterlace =
        job.firstField.isEmpty() ? QString()
        : job.firstField == QLatin1String("auto")
            ? QStringLiteral("bwdif=mode=send_frame:parity=auto:deint=interlaced,")
            : QStringLiteral("bwdif=mode=send_frame:parity=%1:deint=all,").arg(job.firstField);
    // The interpolation makes a frame only once it holds the source frame
    // after it, so the range's last picture would end early: that picture
    // is held on for a while and the output is then cut to the frames the
    // range lasts at the new rate.
    return {QStringLiteral("-y"),
            QStringLiteral("-ss"),
            fixed3(job.start),
            QStringLiteral("-t"),
            fixed3(job.duration),
            QStringLiteral("-i"),
            job.path,
            // The picture the preview shows: the first video stream that is
            // no cover picture (the program would take the largest).
            QStringLiteral("-map"),
            QStringLiteral("0:V:0"),
            QStringLiteral("-filter:v"),
            deinterlace
                + QStringLiteral("setpts=PTS-STARTPTS,tpad=stop_mode=clone:stop_duration=%1,"
                                 "minterpolate=mi_mode=mci:mc_mode=obmc:me_mode=bidir:vsbmc=1:fps=%2,"
                                 "trim=end_frame=%3,format=yuv420p")
                      .arg(fixed3(heldEnd), fixed3(fps))
                      .arg(frameCount(job)),
            QStringLiteral("-c:v"),
            QStringLiteral("libx264"),
            QStringLiteral("-preset"),
            QStringLiteral("fast"),
            QStringLiteral("-crf"),
            QStringLiteral("18"),
            QStringLiteral("-an"),
            output};
}

QString OpticalFlowGenerator::render(const OpticalFlowJob &job, const QString &program,
                                    const std::function<bool()> &cancelled)
{
    const QString output = outputPath(job.clipId, QDateTime::currentMSecsSinceEpoch());
    OpticalFlowJob read = job;
    if (read.firstField.isEmpty())
        read.firstField = firstField(job.path);
    QProcess process;
    // Arguments go to the program as a list: no shell ever sees the path.
    process.start(program, arguments(read, output), QIODevice::ReadWrite);
    if (!process.waitForStarted(-1))
        return {};
    process.closeWriteChannel();
    while (process.state() != QProcess::NotRunning && !process.waitForFinished(pollMs)) {
        if (cancelled && cancelled()) {
            // The render is dropped and its file removed: the program has
            // nothing to finish, so it is not asked to wind down (ffmpeg
            // would flush its filters and encoder first) but ended at once.
            process.kill();
            process.waitForFinished(-1);
            QFile::remove(output);
            return {};
        }
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qDebug().noquote() << "[OpticalFlow] QProcess Failed!";
        qDebug().noquote() << "[OpticalFlow] Error:" << process.errorString();
        qDebug().noquote() << "[OpticalFlow] FFmpeg STDERR:" << QString::fromLocal8Bit(process.readAllStandardError());
        QFile::remove(output);
        return {};
    }
    return QFileInfo::exists(output) ? output : QString();
}

QString OpticalFlowGenerator::work(const OpticalFlowJob &job)
{
    return render(job, program(QCoreApplication::applicationDirPath()),
                  [this, &job] { return jobCancelled() || abandoned(job); });
}

void OpticalFlowGenerator::deliver(const OpticalFlowJob &job, QString outPath)
{
    if (jobCancelled() || abandoned(job)) {
        if (!outPath.isEmpty())
            QFile::remove(outPath);
        return;
    }
    if (outPath.isEmpty())
        emit opticalFlowFailed(job.clipId, job.generation);
    else
        emit opticalFlowReady(job.clipId, outPath, job.generation);
}
