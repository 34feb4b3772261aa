#include "workers/ProxyGenerator.h"

#include "engine/FfmpegHandles.h"
#include "engine/FfmpegInterrupt.h"
#include "workers/ProxyEncoder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <array>

namespace {

constexpr int maxProxyWidth = 1280;

} // namespace

ProxyGenerator::ProxyGenerator(QObject *parent, std::chrono::milliseconds answerLimit)
    : QueueWorker(parent, answerLimit)
{
    startWorker();
}

ProxyGenerator::~ProxyGenerator()
{
    stopWorker();
}

bool ProxyGenerator::wantsProxy(const QString &path)
{
    static const std::array<QLatin1String, 8> skipped{
        QLatin1String(".png"), QLatin1String(".jpg"), QLatin1String(".jpeg"), QLatin1String(".gif"),
        QLatin1String(".mp3"), QLatin1String(".wav"), QLatin1String(".aac"),  QLatin1String(".m4a")};
    const QString lower = path.toLower();
    return std::none_of(skipped.begin(), skipped.end(), [&](QLatin1String e) { return lower.endsWith(e); });
}

QSize ProxyGenerator::proxySize(int width, int height)
{
    const int w = std::min(width, maxProxyWidth) / 2 * 2;
    const int h = (width <= maxProxyWidth ? height : int(height * (double(maxProxyWidth) / width))) / 2 * 2;
    return QSize(w, h);
}

QString ProxyGenerator::proxyPath(int mediaId, qint64 msecsSinceEpoch)
{
    return QDir::tempPath() + QStringLiteral("/vorlix_proxy_%1_%2.mov").arg(mediaId).arg(msecsSinceEpoch);
}

void ProxyGenerator::requestProxy(int mediaId, const QString &path, int generation)
{
    if (wantsProxy(path))
        enqueue({mediaId, path, generation});
}

QString ProxyGenerator::generateProxy(const MediaRequest &request, ff::Interrupt *interrupt) const
{
    const QString output = proxyPath(request.mediaId, QDateTime::currentMSecsSinceEpoch());
    if (QFile::exists(output))
        return output;
    return writeProxy(request.path, output, interrupt) ? output : QString();
}

bool ProxyGenerator::writeProxy(const QString &source, const QString &output, ff::Interrupt *interrupt) const
{
    ff::Interrupt own;
    if (transcode(source, output, interrupt ? *interrupt : own))
        return true;
    QFile::remove(output);
    return false;
}

bool ProxyGenerator::transcode(const QString &source, const QString &output, ff::Interrupt &reads) const
{
    const ff::FormatContext format = ff::openInput(source, ff::StreamKind::Any, &reads);
    const int index = format ? ff::findVideoStream(format.get()) : -1;
    if (index < 0)
        return false;
    ff::readOnlyStream(format.get(), index);
    const AVStream *stream = format->streams[index];
    const ff::CodecContext decoder = ff::openDecoder(stream, [](AVCodecContext *c) {
        c->thread_count = 0;
        c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    });
    if (!decoder)
        return false;
    const QSize size = proxySize(decoder->width, decoder->height);
    if (size.width() < 2 || size.height() < 2)
        return false;

    ProxyEncoder encoder;
    if (!encoder.open(output, size.width(), size.height(), stream, decoder.get()))
        return false;

    // Proxy times are source times from the file's start; a first frame after
    // the start moves to it, so the proxy starts where its source does.
    const std::int64_t start = format->start_time != AV_NOPTS_VALUE
                                   ? av_rescale_q(format->start_time, AV_TIME_BASE_Q, stream->time_base)
                                   : 0;
    std::int64_t last = -1;
    const ff::Packet packet = ff::makePacket();
    const ff::Frame frame = ff::makeFrame();
    bool draining = false;
    while (!jobCancelled()) {
        if (av_read_frame(format.get(), packet.get()) < 0) {
            draining = true;
            avcodec_send_packet(decoder.get(), nullptr);
        } else {
            if (packet->stream_index == index)
                avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
        }
        while (!jobCancelled() && avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            const std::int64_t stamp = frame->best_effort_timestamp;
            std::int64_t pts = -1; // frames without a time are left out
            if (stamp != AV_NOPTS_VALUE)
                pts = last < 0 ? 0 : std::max<std::int64_t>(0, stamp - start);
            const bool written = pts <= last || encoder.write(frame.get(), pts);
            av_frame_unref(frame.get());
            if (!written)
                return false;
            last = std::max(last, pts);
        }
        if (draining)
            break;
    }
    // A source that stopped answering, or reads cancelled, ended the file
    // early: the proxy would be short.
    if (jobCancelled() || reads.stalled() || reads.stopped())
        return false;
    return encoder.finish() && encoder.framesWritten() > 0;
}

QString ProxyGenerator::work(const MediaRequest &request)
{
    return generateProxy(request, &jobInterrupt());
}

void ProxyGenerator::deliver(const MediaRequest &request, QString path)
{
    if (!path.isEmpty())
        emit proxyReady(request.mediaId, path, request.generation);
}
