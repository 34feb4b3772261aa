#include "engine/pictures/StillPicture.h"

#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/ffmpeg/FfmpegScaling.h"
#include "engine/files/FfmpegInterrupt.h"
#include "engine/files/FilePresence.h"
#include "engine/files/InputFileDevice.h"
#include "engine/files/MediaAnswers.h"
#include "engine/pictures/JpegHeader.h"
#include "engine/pictures/PictureToRgba.h"
#include "engine/pictures/StillPictureCache.h"
#include "engine/pictures/YuvColour.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Qt's readers refuse a picture above 128 MB by default: this program's own
// bound, for every reader of the process, once. Nothing asks Qt for more:
// each decode is planned within it first.
constexpr int allocationLimitMb = int((StillPicture::maxDecodedBytes + (1 << 20) - 1) >> 20);
// A file holding more bytes than the bound holds no picture the program
// reads (a format only FFmpeg reads is read whole).
constexpr qint64 maxFileBytes = StillPicture::maxDecodedBytes;

void allowProgramsLimit()
{
    static const bool raised = [] {
        if (QImageReader::allocationLimit() < allocationLimitMb)
            QImageReader::setAllocationLimit(allocationLimitMb);
        return true;
    }();
    (void)raised;
}

// Qt's transformation of an EXIF orientation (a left-right mirror, an
// upside-down flip, then a quarter turn clockwise) as the signed permutation
// that takes stored points to shown ones.
PictureShape shapeOf(QImageIOHandler::Transformations turn)
{
    int m[2][2] = {{1, 0}, {0, 1}};
    if (turn & QImageIOHandler::TransformationMirror)
        m[0][0] = -m[0][0], m[0][1] = -m[0][1];
    if (turn & QImageIOHandler::TransformationFlip)
        m[1][0] = -m[1][0], m[1][1] = -m[1][1];
    if (turn & QImageIOHandler::TransformationRotate90) {
        // (x, y) to (-y, x), with y down.
        const int top[2] = {m[0][0], m[0][1]};
        m[0][0] = -m[1][0], m[0][1] = -m[1][1];
        m[1][0] = top[0], m[1][1] = top[1];
    }
    PictureShape shape;
    shape.xx = std::int8_t(m[0][0]);
    shape.xy = std::int8_t(m[0][1]);
    shape.yx = std::int8_t(m[1][0]);
    shape.yy = std::int8_t(m[1][1]);
    return shape;
}

QString readerFailure(const QImageReader &reader)
{
    switch (reader.error()) {
    case QImageReader::UnsupportedFormatError:
        return QStringLiteral("its picture format is not one the program reads");
    case QImageReader::InvalidDataError:
        return QStringLiteral("its picture is damaged or cut short");
    case QImageReader::DeviceError:
        return QStringLiteral("its file cannot be read");
    default:
        return reader.errorString();
    }
}

// The size a stored picture is read at: itself, or reduced so that its
// longer side is `longestSide`, its proportions kept as closely as whole
// pixels allow.
QSize readSize(QSize stored, int longestSide)
{
    const int longer = std::max(stored.width(), stored.height());
    if (longer <= longestSide)
        return stored;
    const double scale = double(longestSide) / longer;
    return QSize(std::clamp(int(std::lround(stored.width() * scale)), 1, longestSide),
                 std::clamp(int(std::lround(stored.height() * scale)), 1, longestSide));
}

QString tooManyPixels(QSize size)
{
    return QStringLiteral("its %1 x %2 pixels are more than the program reads").arg(size.width()).arg(size.height());
}

QString damaged()
{
    return QStringLiteral("its picture is damaged or cut short");
}

QString fileTooLarge()
{
    return QStringLiteral("its file is larger than %1 MB").arg(maxFileBytes >> 20);
}

QString cannotBeRead(const ff::Interrupt &interrupt)
{
    return interrupt.stalled() || interrupt.stopped() ? QString() : QStringLiteral("its file cannot be read");
}

bool gaveUp(const ff::Interrupt &interrupt)
{
    return interrupt.stalled() || interrupt.stopped();
}

// The bytes of `device` from where it stands to its end, read a piece at a
// time; false when it ended in an error (the interrupt tells whether it did
// not answer) or holds more than `limit` bytes (`tooLarge` then).
bool readRest(QIODevice &device, qint64 limit, QByteArray &bytes, bool &tooLarge)
{
    constexpr qint64 piece = 1 << 16;
    bytes.clear();
    tooLarge = false;
    for (;;) {
        if (bytes.size() > limit) {
            bytes.clear();
            tooLarge = true;
            return false;
        }
        const qsizetype at = bytes.size();
        bytes.resize(at + piece);
        const qint64 got = device.read(bytes.data() + at, piece);
        bytes.resize(at + std::max<qint64>(got, 0));
        if (got == 0)
            return true;
        if (got < 0) {
            bytes.clear();
            return false;
        }
    }
}

// Bytes of `pixels` pixels in `format`; a format a reader does not tell is
// taken at eight bytes a pixel, the deepest any of Qt's readers here gives
// but a float TIFF (which tells its format).
qint64 bytesOf(QImage::Format format, qint64 pixels)
{
    const int bits = format == QImage::Format_Invalid ? 64 : QImage::toPixelFormat(format).bitsPerPixel();
    return (pixels * std::max(1, bits) + 7) / 8;
}

qint64 pixelsOf(QSize size)
{
    return qint64(size.width()) * size.height();
}

// The most Qt holds while it hands over a picture decoded as `decoded` at
// `from`, scaled by Qt itself to `to` when another size (a JPEG from the
// eighth libjpeg gives), and while the program then turns it into RGBA 8888. Qt scales smoothly from one of a
// few formats only, converting any other to one of them whole first
// (QImage::smoothScaled): a 16-bit grey or RGBA picture to 64-bit RGBA,
// anything else of eight bits or less to 32-bit RGB or ARGB; the scaled
// picture is made while both are held.
qint64 qtScaleCost(QImage::Format decoded, QSize from, QSize to)
{
    QImage::Format after = decoded;
    qint64 peak = bytesOf(decoded, pixelsOf(from));
    if (from != to) {
        switch (decoded) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32_Premultiplied:
        case QImage::Format_RGBX8888:
        case QImage::Format_RGBA8888_Premultiplied:
        case QImage::Format_RGBX64:
        case QImage::Format_RGBA64_Premultiplied:
        case QImage::Format_RGBX32FPx4:
        case QImage::Format_RGBA32FPx4_Premultiplied:
            break;
        case QImage::Format_RGBA64:
        case QImage::Format_Grayscale16:
            after = QImage::Format_RGBA64_Premultiplied;
            break;
        case QImage::Format_RGBX16FPx4:
        case QImage::Format_RGBA16FPx4:
        case QImage::Format_RGBA16FPx4_Premultiplied:
        case QImage::Format_RGBA32FPx4:
            after = QImage::Format_RGBA32FPx4_Premultiplied;
            break;
        case QImage::Format_Invalid:
            after = QImage::Format_RGBA64_Premultiplied; // the dearest of the common ones
            break;
        default:
            after = QImage::Format_ARGB32_Premultiplied;
        }
        if (after != decoded)
            peak += bytesOf(after, pixelsOf(from));
        peak += bytesOf(after, pixelsOf(to));
    }
    // Turned into RGBA 8888 in its own bytes from a 32-bit RGB or ARGB
    // picture, else into new ones beside it.
    const bool inPlace = after == QImage::Format_RGB32 || after == QImage::Format_ARGB32
                         || after == QImage::Format_RGBX8888 || after == QImage::Format_RGBA8888;
    if (!inPlace)
        peak = std::max(peak, bytesOf(after, pixelsOf(to)) + pixelsOf(to) * 4);
    return peak;
}

bool convertsInPlace(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 || format == QImage::Format_RGBX8888
           || format == QImage::Format_RGBA8888;
}

// The most a picture read whole costs: decoded as `decoded` at `full`, turned
// into RGBA 8888 (beside it, unless Qt does that in its own bytes), then,
// when it is read reduced to `to`, scaled into a picture of its own by
// `scaledRgba` (not by Qt, which would first convert the whole picture again).
qint64 wholeReadCost(QImage::Format decoded, QSize full, QSize to)
{
    const qint64 rgba = pixelsOf(full) * 4;
    qint64 peak = bytesOf(decoded, pixelsOf(full)) + (convertsInPlace(decoded) ? 0 : rgba);
    if (to != full)
        peak = std::max(peak, rgba + pixelsOf(to) * 4);
    return std::max(peak, rgba);
}

// An RGBA 8888 picture scaled to `size`, by FFmpeg's scaler (area
// averaging), rows at a time: only the scaled picture is new.
QImage scaledRgba(const QImage &picture, QSize size)
{
    QImage scaled(size, QImage::Format_RGBA8888);
    const ff::Sws scaler = ff::makeScaler(picture.width(), picture.height(), AV_PIX_FMT_RGBA, size.width(),
                                          size.height(), AV_PIX_FMT_RGBA, SWS_AREA | SWS_ACCURATE_RND, 1);
    ff::Picture from, to;
    from.data[0] = const_cast<std::uint8_t *>(picture.constBits());
    from.linesize[0] = int(picture.bytesPerLine());
    from.width = picture.width();
    from.height = picture.height();
    from.format = AV_PIX_FMT_RGBA;
    to.data[0] = scaled.isNull() ? nullptr : scaled.bits();
    to.linesize[0] = int(scaled.bytesPerLine());
    to.width = size.width();
    to.height = size.height();
    to.format = AV_PIX_FMT_RGBA;
    if (scaled.isNull() || !ff::scalePicture(scaler.get(), from, to))
        return QImage();
    return scaled;
}

// How a picture of `full` pixels is read to be shown at most `longestSide`
// long: the size asked of its reader, or why it is not read. The plan
// counts what the readers really hold (`wholeReadCost`, `qtScaleCost`), and, for a picture
// that is shown turned or mirrored, the upright copy that the roads make of
// it. A PNG whose rows Qt reduces as it reads them (eight bits a channel,
// not interlaced) holds the picture it is reduced to. A JPEG costs the
// picture libjpeg gives (Qt asks for the least multiple of an eighth of it
// at least as large as the size asked, then scales that) and, when it is
// kept whole while decoding, its coefficients: a size asked that costs more
// is lowered to a smaller eighth, read as libjpeg gives it. A vector picture
// is drawn at the size asked.
struct Plan
{
    QSize size;
    QString refusal;
};

struct Reading
{
    QByteArray format;
    QImage::Format decodedAs = QImage::Format_Invalid;
    bool readsRowsReduced = false; // a PNG Qt reduces row by row
    const JpegHeader *jpeg = nullptr;
    bool turned = false;
};

Plan planRead(const Reading &reading, QSize full, int longestSide)
{
    Plan plan{readSize(full, std::max(1, longestSide)), QString()};
    const auto fits = [&](qint64 cost, QSize shown) {
        return cost + (reading.turned ? pixelsOf(shown) * 4 : 0) <= StillPicture::maxDecodedBytes;
    };
    if (reading.format == "svg" || reading.format == "svgz") {
        if (!fits(pixelsOf(plan.size) * 4 * 2, plan.size))
            plan.refusal = tooManyPixels(full);
        return plan;
    }
    if (!reading.jpeg) {
        if (pixelsOf(full) > StillPicture::maxDecodedPixels) {
            plan.refusal = tooManyPixels(full);
            return plan;
        }
        const qint64 cost = reading.readsRowsReduced ? qtScaleCost(reading.decodedAs, plan.size, plan.size)
                                                     : wholeReadCost(reading.decodedAs, full, plan.size);
        if (!fits(cost, plan.size))
            plan.refusal = tooManyPixels(full);
        return plan;
    }
    const JpegHeader &jpeg = *reading.jpeg;
    const qint64 kept = jpeg.keptWhole ? qint64(double(pixelsOf(full)) * jpeg.coefficientBytes) : 0;
    const double f = std::min(double(full.width()) / plan.size.width(), double(full.height()) / plan.size.height());
    int eighths = plan.size == full ? 8 : std::clamp(int(std::ceil(8.0 / f)), 1, 8);
    for (;;) {
        // What libjpeg gives, and the picture Qt scales it to, when another.
        const QSize given(int((qint64(full.width()) * eighths + 7) / 8), int((qint64(full.height()) * eighths + 7) / 8));
        if (fits(kept + qtScaleCost(reading.decodedAs, given, plan.size), plan.size))
            return plan;
        if (eighths == 1) {
            plan.refusal = tooManyPixels(full);
            return plan;
        }
        --eighths;
        plan.size = QSize(std::max<qint64>(1, qint64(full.width()) * eighths / 8),
                          std::max<qint64>(1, qint64(full.height()) * eighths / 8));
    }
}

// Whether Qt's PNG reader reduces the picture of `device` row by row while
// it reads it: one it decodes to 32-bit RGB or ARGB (eight bits a channel)
// whose rows are not interlaced (the IHDR chunk, first in every PNG, says).
bool pngReadsRowsReduced(QIODevice &device, QImage::Format decodedAs)
{
    if (decodedAs != QImage::Format_RGB32 && decodedAs != QImage::Format_ARGB32)
        return false;
    constexpr int interlaceAt = 8 + 8 + 12;
    const QByteArray start = device.seek(0) ? device.read(interlaceAt + 1) : QByteArray();
    return start.size() == interlaceAt + 1 && start.startsWith("\x89PNG\r\n\x1a\n") && start.mid(12, 4) == "IHDR"
           && start[interlaceAt] == 0;
}

// A decode of a still through FFmpeg, watched: its decoder is handed no
// picture buffer until the header has been read and the picture planned
// (`header`), and its slices are decoded one after another, each only while
// the interrupt has not stopped and the decode is within its time.
struct DecodeWatch
{
    const ff::Interrupt *interrupt = nullptr;
    std::chrono::steady_clock::time_point deadline;
    bool pixelsAllowed = false;
    bool overTime = false;
    // The picture the header names, once the decoder asked for its buffer.
    int width = 0;
    int height = 0;
    int format = AV_PIX_FMT_NONE;

    bool over()
    {
        if (interrupt->stopped())
            return true;
        overTime = overTime || std::chrono::steady_clock::now() >= deadline;
        return overTime;
    }
};

int bufferWhenAllowed(AVCodecContext *codec, AVFrame *frame, int flags)
{
    auto *watch = static_cast<DecodeWatch *>(codec->opaque);
    watch->width = frame->width;
    watch->height = frame->height;
    watch->format = frame->format;
    if (!watch->pixelsAllowed || watch->over())
        return AVERROR_EXIT;
    return avcodec_default_get_buffer2(codec, frame, flags);
}

int executeWatched(AVCodecContext *codec, int (*slice)(AVCodecContext *, void *, int, int), void *arg, int *results,
                   int count)
{
    auto *watch = static_cast<DecodeWatch *>(codec->opaque);
    for (int i = 0; i < count; ++i) {
        if (watch->over())
            return AVERROR_EXIT;
        const int result = slice(codec, arg, i, 0);
        if (results)
            results[i] = result;
    }
    return 0;
}

// Sends `packet` to `codec` and takes the picture it gives; false when none.
bool decodeOne(AVCodecContext *codec, const AVPacket *packet, AVFrame *frame)
{
    return avcodec_send_packet(codec, packet) >= 0 && ff::receiveFrame(codec, frame) >= 0;
}

// The picture of `frame`, decoded by FFmpeg, as `rgba` (of the size it is
// read at) by the conversion every road shares (PictureToRgba), which
// scales planar YUV itself. A picture of other samples (RGB, grey: a DPX
// film scan, an OpenEXR) read smaller is first reduced in its own format
// with swscale's bicubic filter (PictureToRgba's own reduction of such
// pictures is bilinear, and softer), then converted at its size; where the
// scaler cannot write that format, PictureToRgba reduces it on its way.
bool toRgba(const AVFrame &frame, YuvColour::Colour colour, QImage &rgba)
{
    const int width = rgba.width(), height = rgba.height();
    const AVFrame *source = &frame;
    ff::Frame reduced;
    if ((width != frame.width || height != frame.height) && !ff::planarYuv(frame.format).depth) {
        const ff::Sws scaler = ff::makeScaler(frame.width, frame.height, frame.format, width, height, frame.format,
                                              SWS_BICUBIC | SWS_ACCURATE_RND);
        reduced = scaler ? ff::makePicture(frame.format, width, height) : nullptr;
        if (reduced && ff::scalePicture(scaler.get(), ff::pictureOf(frame), ff::pictureOf(*reduced)))
            source = reduced.get();
    }
    PictureToRgba converter;
    return converter.convert(*source, colour, rgba.bits(), int(rgba.bytesPerLine()), width, height);
}

// The first picture of a file Qt has no reader for (a DPX, an OpenEXR),
// opened by FFmpeg as `format`, as FFmpeg decodes it: into `still`, as
// stored (FFmpeg reads no EXIF), its alpha kept, read reduced to
// `longestSide` (0: what its header says only). Its header is decoded
// first, with no picture buffer: the bytes of its picture, the decoded
// picture and the picture it is turned into together must be within the
// bound before a pixel is decoded, which then ends on the interrupt's
// cancel and after its answer limit. False when FFmpeg does not take it for
// a picture either (`still` is then untouched); true with a failure when it
// does but cannot read it.
bool readThroughFfmpeg(AVFormatContext *format, ff::Interrupt &interrupt, int longestSide, StillPicture &still)
{
    const int index = format && ff::isPictureFormat(format) ? ff::findVideoStream(format) : -1;
    if (index < 0 || format->streams[index]->codecpar->codec_id == AV_CODEC_ID_NONE)
        return false;
    ff::readOnlyStream(format, index);
    // Taken for a picture by its name alone: a picture only when its
    // header decodes.
    const bool named = ff::isNamedPicture(format);
    const auto failed = [&](const QString &why) {
        if (named && !gaveUp(interrupt))
            return false;
        still = StillPicture();
        still.recognised = true;
        still.failure = gaveUp(interrupt) ? QString() : why;
        return true;
    };
    DecodeWatch watch;
    watch.interrupt = &interrupt;
    watch.deadline = std::chrono::steady_clock::now() + interrupt.answerLimit();
    ff::CodecContext codec = ff::openDecoder(format->streams[index], [&watch](AVCodecContext *c) {
        c->opaque = &watch;
        c->get_buffer2 = bufferWhenAllowed;
        c->thread_count = 1;
        c->thread_type = 0; // its slices run one by one, watched (`executeWatched`)
    });
    if (!codec)
        return failed(QStringLiteral("its picture format is not one the program reads"));
    codec->execute2 = executeWatched;
    const ff::Packet packet = ff::makePacket();
    int read = 0;
    while ((read = av_read_frame(format, packet.get())) >= 0 && packet->stream_index != index)
        av_packet_unref(packet.get());
    if (read < 0)
        return failed(damaged());
    // Its header, and no pixel.
    const ff::Frame frame = ff::makeFrame();
    decodeOne(codec.get(), packet.get(), frame.get());
    if (watch.format == AV_PIX_FMT_NONE || watch.width <= 0 || watch.height <= 0)
        return failed(damaged());
    still = StillPicture();
    still.recognised = true;
    still.fullSize = QSize(watch.width, watch.height);
    const QSize size = readSize(still.fullSize, longestSide > 0 ? longestSide : StillPicture::canvasSide);
    const int pictureBytes = av_image_get_buffer_size(AVPixelFormat(watch.format), watch.width, watch.height, 64);
    if (pictureBytes < 0 || packet->size + qint64(pictureBytes) + pixelsOf(size) * 4 > StillPicture::maxDecodedBytes) {
        still.failure = tooManyPixels(still.fullSize);
        return true;
    }
    if (longestSide <= 0)
        return true;
    watch.pixelsAllowed = true;
    avcodec_flush_buffers(codec.get());
    if (!decodeOne(codec.get(), packet.get(), frame.get()) || watch.over() || frame->width != watch.width
        || frame->height != watch.height) {
        if (watch.overTime && !interrupt.stopped())
            still.failure = QStringLiteral("its picture takes longer than %1 s to decode")
                                .arg(interrupt.answerLimit().count() / 1000);
        else if (!gaveUp(interrupt))
            still.failure = damaged();
        return true;
    }
    av_packet_unref(packet.get());
    QImage picture(size, QImage::Format_RGBA8888);
    if (picture.isNull() || !toRgba(*frame, YuvColour::ofFrame(frame.get(), codec.get()), picture)) {
        still.failure = QStringLiteral("its picture format is not one the program reads");
        return true;
    }
    still.stored = std::move(picture);
    return true;
}

// Reads the picture of the file open as `device` into `still`, at most
// `longestSide` long (0: only what its header says, planned at the largest
// canvas).
void readFrom(QIODevice &device, const QString &path, ff::Interrupt &interrupt, int longestSide, StillPicture &still)
{
    // The content decides; the suffix serves formats without a signature.
    const QByteArray content = QImageReader::imageFormat(&device);
    // A JPEG's headers, as libjpeg reads them, tell what its decode keeps.
    JpegHeader jpeg;
    if (content == "jpeg" && device.seek(0)) {
        jpeg = JpegHeader::of(device);
        if (!jpeg.read) {
            still.recognised = true;
            still.failure = gaveUp(interrupt) ? QString() : damaged();
            return;
        }
    }
    if (!device.seek(0)) {
        still.failure = cannotBeRead(interrupt);
        return;
    }
    QImageReader reader(&device, content.isEmpty() ? QFileInfo(path).suffix().toLatin1() : content);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    still.fullSize = reader.size();
    still.recognised = !content.isEmpty() || still.fullSize.isValid();
    if (!still.recognised) {
        if (gaveUp(interrupt))
            return;
        // A format Qt has no reader for may be one FFmpeg decodes, read
        // whole: a file larger than the bound is not.
        if (device.size() > maxFileBytes) {
            still.failure = fileTooLarge();
            return;
        }
        const ff::FormatContext format = ff::openDevice(device, ff::StreamKind::Video, &interrupt);
        if (!readThroughFfmpeg(format.get(), interrupt, longestSide, still) && !gaveUp(interrupt))
            still.failure = readerFailure(reader);
        return;
    }
    if (still.fullSize.isEmpty()) {
        still.fullSize = QSize();
        if (!gaveUp(interrupt))
            still.failure = damaged();
        return;
    }
    still.shape = shapeOf(reader.transformation());
    Reading reading;
    reading.format = content.isEmpty() ? reader.format() : content;
    reading.decodedAs = reader.imageFormat();
    reading.jpeg = content == "jpeg" ? &jpeg : nullptr;
    reading.turned = !still.shape.upright();
    if (reading.format == "png") {
        const qint64 at = device.pos();
        reading.readsRowsReduced = pngReadsRowsReduced(device, reading.decodedAs);
        if (!device.seek(at)) {
            still.failure = cannotBeRead(interrupt);
            return;
        }
    }
    const Plan plan = planRead(reading, still.fullSize, longestSide > 0 ? longestSide : StillPicture::canvasSide);
    if (!plan.refusal.isEmpty()) {
        still.failure = plan.refusal;
        return;
    }
    if (longestSide <= 0)
        return;
    // Reduced by its reader where that holds less, else read whole and
    // scaled here.
    const bool readerScales = reading.jpeg || reading.readsRowsReduced || reading.format == "svg"
                              || reading.format == "svgz";
    if (plan.size != still.fullSize && readerScales)
        reader.setScaledSize(plan.size);
    QImage picture = reader.read();
    if (picture.isNull()) {
        if (!gaveUp(interrupt))
            still.failure = readerFailure(reader);
        return;
    }
    picture.convertTo(QImage::Format_RGBA8888);
    if (picture.size() != plan.size)
        picture = scaledRgba(picture, plan.size);
    if (picture.isNull()) {
        still.failure = QStringLiteral("its picture format is not one the program reads");
        return;
    }
    still.stored = std::move(picture);
}

// The still of `path` read as `longestSide` says (see `readFrom`).
StillPicture readFile(const QString &path, ff::Interrupt &interrupt, int longestSide)
{
    allowProgramsLimit();
    StillPicture still;
    InputFileDevice file(path, interrupt);
    if (!file.isOpen()) {
        still.failure = cannotBeRead(interrupt);
        return still;
    }
    if (!file.isSequential()) {
        readFrom(file, path, interrupt, longestSide, still);
        return still;
    }
    // A pipe is read whole first, so that its reader may go back.
    QByteArray bytes;
    bool tooLarge = false;
    if (!readRest(file, maxFileBytes, bytes, tooLarge)) {
        still.failure = tooLarge ? fileTooLarge() : cannotBeRead(interrupt);
        return still;
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    readFrom(buffer, path, interrupt, longestSide, still);
    return still;
}

} // namespace

StillPicture StillPicture::read(const QString &path, ff::Interrupt &interrupt, int longestSide)
{
    longestSide = std::max(1, longestSide);
    // Known by what the file is now: a changed file is another still.
    const ff::FileLook look = ff::lookAt(path, interrupt);
    if (look.presence == FilePresence::NotAnswering)
        return StillPicture();
    if (look.presence == FilePresence::Missing) {
        StillPicture missing;
        missing.failure = cannotBeRead(interrupt);
        return missing;
    }
    const StillPictureCache::Key key{path, look, longestSide};
    StillPicture still =
        StillPictureCache::shared().find(key, interrupt, [&] { return readFile(path, interrupt, longestSide); });
    // Whichever road read it, the window says so on its clips.
    if (!still.isNull())
        MediaAnswers::instance().noteReadable(path);
    else if (!still.failure.isEmpty())
        MediaAnswers::instance().noteUnreadable(path, still.failure);
    return still;
}

StillPicture StillPicture::header(const QString &path, ff::Interrupt &interrupt)
{
    return readFile(path, interrupt, 0);
}
