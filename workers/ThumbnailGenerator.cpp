#include "workers/ThumbnailGenerator.h"

#include "engine/decoding/Deinterlacer.h"
#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/files/FfmpegInterrupt.h"
#include "engine/decoding/FrameTiming.h"
#include "engine/decoding/SeekLead.h"
#include "engine/pictures/HdrToSdr.h"
#include "engine/pictures/PictureShape.h"
#include "engine/pictures/PictureToRgba.h"
#include "engine/pictures/StillPicture.h"
#include "engine/pictures/YuvColour.h"
#include "model/GeneratedMediaPath.h"

#include <QColor>
#include <QPainter>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// Video thumbnails are this high at their shown aspect ratio, and at most
// this wide: a wider picture is less high.
constexpr int pictureHeight = 90;
constexpr int widestPicture = 16 * pictureHeight;
// A search for the picture at a time reads at most this many packets of the
// picture's stream (20 s at 30 frames a second) and gives the frame reached.
constexpr int packetsPerSearch = 600;
// A search that lands late goes back this often as its landings tell, then
// to the file's start.
constexpr int retreatsBeforeTheStart = 5;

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

// A still, upright, covering a tile: read reduced to a few times the tile's
// size (a JPEG of any size decodes a small picture quickly).
QImage stillThumbnail(const QString &path, ff::Interrupt &interrupt)
{
    constexpr int readSide = 4 * ThumbnailGenerator::tileWidth;
    const QImage picture = StillPicture::read(path, interrupt, readSide).upright();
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

// The picture shown at a time (engine/decoding/FrameTiming.h), as the preview and
// the frame source show it: decoded forward from the key frame at or before
// it to the last frame whose turn begins by then, or the last frame of the
// file when it ends first. Every frame is decoded in full, so that the one
// shown is the picture the preview shows. A search reads a bounded number of
// packets and gives the frame reached by then; it ends when the reads do
// (`interrupt` cancelled or stalled), with no picture.
class FrameGrab
{
public:
    // `fileStart`: the stamp of the file's start; `rate`: the stream's frame
    // rate (engine/decoding/FrameTiming.h).
    // `format` was opened from `path`; it may be opened again in its place
    // to go back to its start (ff::rewind).
    FrameGrab(ff::FormatContext &format, const QString &path, ff::CodecContext &codec, int streamIndex,
              std::int64_t fileStart, double rate, ff::Interrupt &interrupt)
        : format(format), path(path), codec(codec), streamIndex(streamIndex), fileStart(fileStart), rate(rate),
          interrupt(interrupt)
    {
        deinterlacer.setStream(format->streams[streamIndex]);
    }

    // Seeks to the key frame at or before `seekStamp` (from the file's
    // start, the first packet; in the stream's time base) and decodes up to
    // the frame shown at `time` (seconds from the file's start). False when
    // no frame decoded.
    bool search(std::int64_t seekStamp, double time)
    {
        // A stream that cannot seek (a raw one, which carries no times) is
        // read from its start.
        if (seekStamp <= fileStart
            || (avformat_seek_file(format.get(), streamIndex, INT64_MIN, seekStamp, seekStamp, 0) < 0
                && av_seek_frame(format.get(), streamIndex, seekStamp, AVSEEK_FLAG_BACKWARD) < 0))
            ff::rewind(format, path, ff::StreamKind::Any, &interrupt, streamIndex);
        avcodec_flush_buffers(codec.get());
        deinterlacer.reset();
        av_frame_unref(frame.get());
        firstStamp = AV_NOPTS_VALUE;
        keyShown = keyDecoded = AV_NOPTS_VALUE;
        bool landed = false;
        for (int n = 0; n < packetsPerSearch; ++n) {
            if (interrupt.stopped())
                return false;
            if (av_read_frame(format.get(), packet.get()) < 0)
                break; // the end of the file, or the reads ended
            if (packet->stream_index == streamIndex && !landed) {
                // Where the seek landed.
                landed = true;
                if (packet->flags & AV_PKT_FLAG_KEY) {
                    keyShown = packet->pts;
                    keyDecoded = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
                }
            }
            const bool sent =
                packet->stream_index == streamIndex && ff::sendPacket(codec, packet.get(), format.get()) >= 0;
            av_packet_unref(packet.get());
            if (sent && take(time))
                return true;
        }
        if (interrupt.stalled() || interrupt.stopped())
            return false;
        // The frames the decoder still holds: at the end of the file, the
        // last of them is its last picture; past the bound, the nearest one.
        ff::sendPacket(codec, nullptr, format.get());
        take(time);
        return frame->data[0] != nullptr;
    }

    const AVFrame *picture() const { return frame.get(); }
    // Where the last search landed: the key frame it read first and the
    // first frame decoded, in seconds from the file's start.
    SeekLead::Landing landing() const
    {
        SeekLead::Landing found;
        found.keyShown = seconds(keyShown);
        found.keyDecoded = seconds(keyDecoded);
        if (firstStamp != AV_NOPTS_VALUE)
            found.firstFrame = seconds(firstStamp);
        return found;
    }
    // The first frame decoded after the seek comes after the frame shown at
    // `time`: the one before it would have served.
    bool firstLate(double time) const
    {
        return firstStamp != AV_NOPTS_VALUE
               && FrameTiming::after(std::numeric_limits<double>::quiet_NaN(), seconds(firstStamp), time, rate);
    }

private:
    // NaN where the stamp is not known.
    double seconds(std::int64_t stamp) const
    {
        if (stamp == AV_NOPTS_VALUE)
            return std::numeric_limits<double>::quiet_NaN();
        return double(stamp - fileStart) * av_q2d(format->streams[streamIndex]->time_base);
    }

    // Takes the frames the decoder has ready, up to the one shown at `time`;
    // true when it is found (the next one comes after it).
    bool take(double time)
    {
        while (deinterlacer.receive(codec.get(), received.get()) >= 0) {
            const std::int64_t stamp = received->best_effort_timestamp;
            if (frame->data[0] && stamp != AV_NOPTS_VALUE
                && FrameTiming::after(seconds(frame->best_effort_timestamp), seconds(stamp), time, rate)) {
                av_frame_unref(received.get());
                return true;
            }
            if (!frame->data[0])
                firstStamp = stamp;
            av_frame_unref(frame.get());
            av_frame_move_ref(frame.get(), received.get());
        }
        return false;
    }

    ff::FormatContext &format;
    const QString &path;
    ff::CodecContext &codec;
    int streamIndex;
    std::int64_t fileStart;
    double rate;
    ff::Interrupt &interrupt;
    Deinterlacer deinterlacer; // interlaced pictures are shown progressive, as the preview shows them
    // The time of the first frame decoded after the seek (AV_NOPTS_VALUE when unknown).
    std::int64_t firstStamp = AV_NOPTS_VALUE;
    // The key frame the seek landed on: its presentation and decoding time
    // (AV_NOPTS_VALUE when not known).
    std::int64_t keyShown = AV_NOPTS_VALUE;
    std::int64_t keyDecoded = AV_NOPTS_VALUE;
    ff::Packet packet = ff::makePacket();
    ff::Frame received = ff::makeFrame();
    ff::Frame frame = ff::makeFrame();
};

// The frame of `codec` as shown (its turn and its pixels' shape applied, its
// colours as the preview's), `pictureHeight` high.
QImage toThumbnail(const AVFrame *decoded, const AVCodecContext *codec, const PictureShape &shape)
{
    if (decoded->width <= 0 || decoded->height <= 0)
        return {};
    ff::Frame sdr;
    const AVFrame *frame = decoded;
    if (const HdrToSdr::Source source = HdrToSdr::sourceOf(decoded, codec); source.hdr()) {
        sdr = HdrToSdr().toFrame(*decoded, source);
        if (!sdr)
            return {};
        frame = sdr.get();
    }
    const QSize shown = shape.shownSize(QSize(frame->width, frame->height));
    const QSize size = shown.scaled(QSize(widestPicture, pictureHeight), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // Scaled in the stored orientation to the shown proportions, then turned.
    const QSize scaled = shape.storedSizeFor(size);
    // A picture with transparency keeps it: the tile shows through.
    const AVPixFmtDescriptor *format = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    const bool clear = format && (format->flags & AV_PIX_FMT_FLAG_ALPHA);
    // Converted as the preview and the export convert pictures: each
    // channel at the level the file means.
    const QImage::Format kept = clear ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    QImage image(scaled, QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    PictureToRgba toRgba(1);
    if (!toRgba.convert(*frame, YuvColour::ofFrame(frame, codec), image.bits(), int(image.bytesPerLine()),
                        scaled.width(), scaled.height(), true))
        return {};
    return shape.upright(image).convertToFormat(kept);
}

QImage fileThumbnail(const QString &path, double time, ff::Interrupt &interrupt)
{
    // Every stream is probed, so that the start time is the file's, as the
    // engine counts it; afterwards only the picture is read.
    ff::FormatContext format = ff::openInput(path, ff::StreamKind::Any, &interrupt);
    if (!format)
        return {};
    if (ff::isPictureFormat(format.get()))
        return stillThumbnail(path, interrupt);
    const int index = ff::findVideoStream(format.get());
    if (index < 0)
        return soundPlaceholder();
    ff::readOnlyStream(format.get(), index);
    AVStream *stream = format->streams[index];
    const PictureShape shape = PictureShape::ofStream(format.get(), stream);
    ff::CodecContext codec = ff::openDecoder(stream, [](AVCodecContext *c) {
        c->thread_count = 0;
        if (c->codec->capabilities & AV_CODEC_CAP_FRAME_THREADS)
            c->thread_type = FF_THREAD_FRAME;
    });
    if (!codec)
        return {};

    // Source times count from the file's start, as everywhere in the engine.
    const std::int64_t start = ff::startStamp(format.get());
    const AVRational timeBase = stream->time_base; // the search may open the file again
    auto stamp = [&](double seconds) {
        return av_rescale_q(std::int64_t(seconds * 1000000.0) + start, AV_TIME_BASE_Q, timeBase);
    };
    const double rate = FrameTiming::rateOf(stream);
    FrameGrab grab(format, path, codec, index, stamp(0), rate, interrupt);
    // The search begins as far before the time as this file's first pictures
    // after a key frame came late (SeekLead).
    double position = std::max(0.0, time - SeekLead::of(path));
    bool found = grab.search(stamp(position), time);
    // A search may still land after the time (a key frame whose pictures come
    // later than the file's others did; containers without an index), or
    // after the last key frame so that nothing decodes: it starts further
    // back, at the latest at the file's start, until its first frame is not
    // late.
    double guessStep = SeekLead::firstGuessStep;
    for (int tries = 0; position > 0 && (!found || grab.firstLate(time)); ++tries) {
        // A medium that stopped answering is not asked again.
        if (interrupt.stalled() || interrupt.stopped())
            return {};
        SeekLead::note(path, grab.landing(), 1.0 / rate);
        position = tries < retreatsBeforeTheStart
                       ? SeekLead::retreat(time, position, grab.landing(), 1.0 / rate, guessStep)
                       : 0.0;
        found = grab.search(stamp(position), time);
    }
    SeekLead::note(path, grab.landing(), 1.0 / rate);
    // Nothing decodable near the time: the file's first picture.
    if (!found && !interrupt.stalled() && !interrupt.stopped())
        found = grab.search(stamp(0), 0.0);
    if (!found)
        return {};
    return toThumbnail(grab.picture(), codec.get(), shape);
}

} // namespace

ThumbnailGenerator::ThumbnailGenerator(QObject *parent, std::chrono::milliseconds answerLimit)
    : QueueWorker(parent, answerLimit)
{
    countsInView = true;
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
