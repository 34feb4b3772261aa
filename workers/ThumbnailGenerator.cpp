#include "workers/ThumbnailGenerator.h"

#include "engine/FfmpegHandles.h"
#include "engine/FfmpegInterrupt.h"
#include "engine/InputFile.h"
#include "model/GeneratedMediaPath.h"

#include <QColor>
#include <QPainter>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

#include <cstdint>

namespace {

constexpr int pictureHeight = 90; // video thumbnails: this high, at their own aspect ratio
constexpr int packetsPerPass = 50;

QImage colourTile(const QString &path)
{
    QImage image(ThumbnailGenerator::tileWidth, ThumbnailGenerator::tileHeight, QImage::Format_RGBA8888);
    image.fill(QColor(GeneratedMediaPath::content(path)));
    return image;
}

QImage textTile()
{
    QImage image(ThumbnailGenerator::tileWidth, ThumbnailGenerator::tileHeight, QImage::Format_RGBA8888);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("TEXT"));
    return image;
}

QImage stillThumbnail(const QString &path, ff::Interrupt &interrupt)
{
    const QImage picture = ff::InputFile::readPicture(path, interrupt);
    if (picture.isNull())
        return {};
    return picture.scaled(ThumbnailGenerator::tileWidth, ThumbnailGenerator::tileHeight,
                          Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

// Grey with a green level line and tick marks: a file without pictures.
QImage soundPlaceholder()
{
    const int w = ThumbnailGenerator::tileWidth, h = ThumbnailGenerator::tileHeight;
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(40, 40, 40));
    QPainter painter(&image);
    painter.setPen(QColor(100, 200, 100));
    painter.drawLine(0, h / 2, w, h / 2);
    for (int x = 0; x < w; x += 4) {
        if (x % 16 == 0)
            painter.drawLine(x, 15, x, 75);
        else
            painter.drawLine(x, 35, x, 55);
    }
    return image;
}

bool isStillPath(const QString &path)
{
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".png")) || lower.endsWith(QLatin1String(".jpg"))
           || lower.endsWith(QLatin1String(".jpeg"));
}

// The first frame decoded within a bounded number of packets.
class FrameGrab
{
public:
    FrameGrab(AVFormatContext *format, AVCodecContext *codec, int streamIndex)
        : format(format), codec(codec), streamIndex(streamIndex)
    {
    }

    // Seeks to the key frame at or before `stamp` (stream time base).
    void seek(std::int64_t stamp)
    {
        if (avformat_seek_file(format, streamIndex, INT64_MIN, stamp, stamp, 0) < 0)
            av_seek_frame(format, streamIndex, stamp, AVSEEK_FLAG_BACKWARD);
    }

    bool decode()
    {
        for (int n = 0; n < packetsPerPass; ++n) {
            if (av_read_frame(format, packet.get()) < 0)
                return false;
            const bool got = packet->stream_index == streamIndex && avcodec_send_packet(codec, packet.get()) >= 0
                             && avcodec_receive_frame(codec, frame.get()) >= 0;
            av_packet_unref(packet.get());
            if (got)
                return true;
        }
        return false;
    }

    const AVFrame *picture() const { return frame.get(); }

private:
    AVFormatContext *format;
    AVCodecContext *codec;
    int streamIndex;
    ff::Packet packet = ff::makePacket();
    ff::Frame frame = ff::makeFrame();
};

QImage toThumbnail(const AVFrame *frame)
{
    if (frame->width <= 0 || frame->height <= 0)
        return {};
    const int width = int(double(pictureHeight) / frame->height * frame->width);
    if (width <= 0)
        return {};
    const ff::Sws scaler(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), width,
                                        pictureHeight, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler)
        return {};
    QImage image(width, pictureHeight, QImage::Format_RGB888);
    uint8_t *destination[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, destination, strides);
    return image;
}

QImage fileThumbnail(const QString &path, double time, ff::Interrupt &interrupt)
{
    // Every stream is probed, so that the start time is the file's, as the
    // engine counts it; afterwards only the picture is read.
    const ff::FormatContext format = ff::openInput(path, ff::StreamKind::Any, &interrupt);
    if (!format)
        return {};
    const int index = ff::findVideoStream(format.get());
    if (index < 0)
        return soundPlaceholder();
    ff::readOnlyStream(format.get(), index);
    const AVStream *stream = format->streams[index];
    // Fast and rough: non-reference frames and the loop filter are skipped.
    const ff::CodecContext codec = ff::openDecoder(stream, [](AVCodecContext *c) {
        c->skip_frame = AVDISCARD_NONREF;
        c->skip_loop_filter = AVDISCARD_ALL;
    });
    if (!codec)
        return {};

    // Source times count from the file's start, as everywhere in the engine.
    const std::int64_t start = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
    auto stamp = [&](std::int64_t micros) { return av_rescale_q(micros + start, AV_TIME_BASE_Q, stream->time_base); };

    FrameGrab grab(format.get(), codec.get(), index);
    grab.seek(stamp(std::int64_t(time * 1000000.0)));
    if (!grab.decode()) {
        // A medium that stopped answering is not asked again.
        if (interrupt.stalled() || interrupt.stopped())
            return {};
        // Past the end, or nothing decodable near the time: the file's first picture.
        grab.seek(stamp(0));
        avcodec_flush_buffers(codec.get());
        if (!grab.decode())
            return {};
    }
    return toThumbnail(grab.picture());
}

} // namespace

ThumbnailGenerator::ThumbnailGenerator(QObject *parent, std::chrono::milliseconds answerLimit)
    : QueueWorker(parent, answerLimit)
{
    startWorker();
}

ThumbnailGenerator::~ThumbnailGenerator()
{
    stopWorker();
}

void ThumbnailGenerator::requestBinThumbnail(int mediaId, const QString &path, double time, int generation)
{
    enqueue({mediaId, true, path, time, generation});
}

void ThumbnailGenerator::requestClipThumbnail(int clipId, const QString &path, double time, int generation)
{
    enqueue({clipId, false, path, time, generation});
}

QImage ThumbnailGenerator::generateThumbnail(const QString &path, double time, ff::Interrupt *interrupt)
{
    if (GeneratedMediaPath::isColor(path))
        return colourTile(path);
    if (GeneratedMediaPath::isText(path))
        return textTile();
    ff::Interrupt own;
    ff::Interrupt &reads = interrupt ? *interrupt : own;
    if (isStillPath(path))
        return stillThumbnail(path, reads);
    return fileThumbnail(path, time, reads);
}

QImage ThumbnailGenerator::work(const ThumbnailRequest &request)
{
    return generateThumbnail(request.path, request.time, &jobInterrupt());
}

void ThumbnailGenerator::deliver(const ThumbnailRequest &request, QImage image)
{
    if (image.isNull()) {
        if (!request.isBin)
            emit clipThumbnailFailed(request.id, request.generation);
        return;
    }
    if (request.isBin)
        emit binThumbnailReady(request.id, image, request.generation);
    else
        emit clipThumbnailReady(request.id, image, request.generation);
}
