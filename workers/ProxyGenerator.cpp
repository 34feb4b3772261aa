/*
 * Turns a source video into a lighter file by decoding its video stream and handing the pictures
 * to a ProxyEncoder, or decides that doing so is not worth it. A queued request passes from
 * requestProxy to work, and the path work returns reaches deliver, where an empty one means there
 * is no proxy. generateProxy and writeProxy both go through write, differing in whether the checks
 * on cost and file size apply. Inside transcode the encoder opens only once a first picture is
 * decoded, so a refusal at that point has written nothing.
 */
#include "workers/ProxyGenerator.h"

#include "engine/decoding/Deinterlacer.h"
#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/files/FfmpegInterrupt.h"
#include "engine/pictures/StillPicture.h"
#include "workers/ProxyEncoder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>

namespace {

constexpr int maxProxyWidth = 1280;

// Codecs whose pictures decode about as cheaply as the proxy's own
// (all-intra H.264 tuned for fast decoding) at the same size.
constexpr std::array<AVCodecID, 8> lightCodecs{AV_CODEC_ID_H264,       AV_CODEC_ID_MPEG4, AV_CODEC_ID_MPEG1VIDEO,
                                               AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_H263,  AV_CODEC_ID_VP8,
                                               AV_CODEC_ID_THEORA,     AV_CODEC_ID_MJPEG};

} // namespace

ProxyGenerator::ProxyGenerator(QObject *parent, std::chrono::milliseconds answerLimit)
    : QueueWorker(parent, answerLimit)
{
    startWorker();
}

ProxyGenerator::~ProxyGenerator()
{
    // Stopped here because, once this destructor has ended, virtual calls no longer reach this
    // class's work and deliver.
    stopWorker();
}

bool ProxyGenerator::proxyPays(int codecId, int pixelFormat, QSize stored)
{
    const AVPixFmtDescriptor *pixels = av_pix_fmt_desc_get(AVPixelFormat(pixelFormat));
    // Tested before the width, so a wide picture with alpha is refused too.
    if (!pixels || (pixels->flags & AV_PIX_FMT_FLAG_ALPHA))
        return false;
    if (stored.width() > maxProxyWidth)
        return true;
    const bool light = std::find(lightCodecs.begin(), lightCodecs.end(), AVCodecID(codecId)) != lightCodecs.end();
    const bool eightBits = pixels->comp[0].depth <= 8;
    // Grey formats have no chroma to subsample, so they are told by their component count. 4:2:2
    // halves chroma only across (shifts 1 and 0) and so counts as costly.
    const bool greyOr420 = pixels->nb_components < 3 || (pixels->log2_chroma_w == 1 && pixels->log2_chroma_h == 1);
    return !(light && eightBits && greyOr420);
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
    // Dividing by 2 and multiplying again drops an odd side to the even one below: 2560x1082
    // scales by 0.5 to 1280x541 and ends as 1280x540. A height of 1 becomes 0, which transcode
    // refuses.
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
    // A name filtered out here is never queued, so neither signal follows for it.
    if (wantsProxy(path))
        enqueue({mediaId, path, generation});
}

QString ProxyGenerator::generateProxy(const MediaRequest &request, ff::Interrupt *interrupt)
{
    const QString output = proxyPath(request.mediaId, QDateTime::currentMSecsSinceEpoch());
    if (QFile::exists(output))
        return output;
    return write(request.path, output, interrupt, true) ? output : QString();
}

bool ProxyGenerator::writeProxy(const QString &source, const QString &output, ff::Interrupt *interrupt)
{
    return write(source, output, interrupt, false);
}

bool ProxyGenerator::write(const QString &source, const QString &output, ff::Interrupt *interrupt,
                           bool whenItPays)
{
    // Outlives the transcode call, whose input context reads through it.
    ff::Interrupt own;
    if (transcode(source, output, interrupt ? *interrupt : own, whenItPays))
        return true;
    // Runs after transcode has returned and its encoder is destroyed. It also removes a file that
    // was already at this path, even if the encoder never opened.
    QFile::remove(output);
    return false;
}

bool ProxyGenerator::transcode(const QString &source, const QString &output, ff::Interrupt &reads,
                               bool whenItPays)
{
    const ff::FormatContext format = ff::openInput(source, ff::StreamKind::Any, &reads);
    // A picture file plays from its picture: nothing to make lighter.
    const int index = format && !ff::isPictureFormat(format.get()) ? ff::findVideoStream(format.get()) : -1;
    if (index < 0)
        return false;
    ff::readOnlyStream(format.get(), index);
    AVStream *stream = format->streams[index];
    ff::CodecContext decoder = ff::openDecoder(stream, [](AVCodecContext *c) {
        c->thread_count = 0;
        c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    });
    if (!decoder)
        return false;
    // A proxy that outgrows its source's file is not worth keeping.
    const std::int64_t sourceBytes = whenItPays && format->pb ? avio_size(format->pb) : -1;

    // Proxy times are source times from the file's start; a first frame after
    // the start moves to it, so the proxy starts where its source does.
    const std::int64_t start = av_rescale_q(ff::startStamp(format.get()), AV_TIME_BASE_Q, stream->time_base);
    ProxyEncoder encoder;
    bool opened = false;
    std::int64_t last = -1;
    const ff::Packet packet = ff::makePacket();
    const ff::Frame frame = ff::makeFrame();
    bool draining = false;
    // A proxy of an interlaced file holds its pictures made progressive.
    Deinterlacer deinterlacer;
    deinterlacer.setStream(stream);
    while (!jobCancelled()) {
        if (av_read_frame(format.get(), packet.get()) < 0) {
            // The end of the file and a read error both land here; the interrupt's state, checked
            // after the loop, tells a stalled or stopped read apart. The null packet makes the
            // decoder give up the pictures it still holds, which the inner loop collects before
            // the outer one breaks.
            draining = true;
            ff::sendPacket(decoder, nullptr, format.get());
        } else {
            if (packet->stream_index == index)
                ff::sendPacket(decoder, packet.get(), format.get());
            av_packet_unref(packet.get());
        }
        while (!jobCancelled() && deinterlacer.receive(decoder.get(), frame.get()) >= 0) {
            if (!opened) {
                // The first picture tells what the decoder gives (libvpx
                // tells VP9's alpha only here), before anything is written.
                const QSize stored(frame->width, frame->height);
                if (whenItPays && !proxyPays(stream->codecpar->codec_id, frame->format, stored))
                    return false;
                const QSize size = proxySize(stored.width(), stored.height());
                if (size.width() < 2 || size.height() < 2
                    || !encoder.open(output, size.width(), size.height(), format.get(), stream, decoder.get(), *frame))
                    return false;
                opened = true;
            }
            const std::int64_t stamp = frame->best_effort_timestamp;
            std::int64_t pts = -1; // frames without a time are left out
            // With start 0 and stamps 40, 80, 80, 120, the pictures are written at 0, 80 and 120.
            // The repeated 80 is not above last, so it is passed over, as is a picture without a
            // stamp, whose pts stays -1.
            if (stamp != AV_NOPTS_VALUE)
                pts = last < 0 ? 0 : std::max<std::int64_t>(0, stamp - start);
            // A picture passed over counts as written, so it does not fail the job. What does
            // reach the encoder has strictly rising times.
            const bool written = pts <= last || encoder.write(frame.get(), pts);
            av_frame_unref(frame.get());
            // Checked after each picture so a proxy that has grown too big stops early. An unknown
            // source size, or a call from writeProxy, leaves sourceBytes at or below 0 and the
            // limit off.
            if (!written || (sourceBytes > 0 && encoder.bytesWritten() > sourceBytes))
                return false;
            last = std::max(last, pts);
        }
        if (draining)
            break;
        letOthersFirst();
    }
    // A source that stopped answering, or reads cancelled, ended the file
    // early: the proxy would be short.
    if (!opened || jobCancelled() || reads.stalled() || reads.stopped())
        return false;
    // finish has to come first: it drains the encoder, which can still add packets and bytes, so
    // the size is compared once more afterwards.
    return encoder.finish() && encoder.framesWritten() > 0
           && !(sourceBytes > 0 && encoder.bytesWritten() > sourceBytes);
}

QString ProxyGenerator::work(const MediaRequest &request)
{
    return generateProxy(request, &jobInterrupt());
}

void ProxyGenerator::deliver(const MediaRequest &request, QString path)
{
    // The generation goes back as it came with the request, in either signal.
    if (path.isEmpty())
        emit noProxy(request.mediaId, request.generation);
    else
        emit proxyReady(request.mediaId, path, request.generation);
}
