#include "engine/pictures/StillPicture.h"

#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/files/FfmpegInterrupt.h"
#include "engine/files/FilePresence.h"
#include "engine/files/InputFileDevice.h"
#include "engine/pictures/StillPictureCache.h"
#include "engine/pictures/YuvColour.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Qt's readers refuse a picture above 128 MB by default (a 48-megapixel
// photo is 183 MB): this program's own bound, for every reader of the
// process, once. Nothing asks Qt for more: each decode is planned within
// it first.
constexpr int allocationLimitMb = int((StillPicture::maxDecodedBytes + (1 << 20) - 1) >> 20);
// The most pixels FFmpeg decodes for a still: its pictures take up to
// sixteen bytes a pixel (32-bit float RGBA), within the same memory.
constexpr qint64 maxFfmpegPixels = StillPicture::maxDecodedBytes / 16;
// A file holding more bytes than the largest picture decoded whole holds no
// picture the program reads (a format only FFmpeg reads is read whole).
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

QString cannotBeRead(const ff::Interrupt &interrupt)
{
    return interrupt.stalled() || interrupt.stopped() ? QString() : QStringLiteral("its file cannot be read");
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

// What a JPEG's frame header and first scan header say of its decode: a
// progressive file, or one whose first scan holds fewer components than its
// frame (the others come in later scans), is decoded from coefficients of
// the whole picture that libjpeg keeps until its last scan, whatever size it
// is read at. Read marker by marker from the start, skipping each segment.
struct JpegScans
{
    bool whole = true;             // kept whole while decoding: assumed when the headers do not read
    double coefficientBytes = 2.0; // of those, per pixel of the picture
};

JpegScans scanJpeg(QIODevice &device)
{
    JpegScans scans;
    const auto byte = [&device](int &value) {
        char c;
        if (device.read(&c, 1) != 1)
            return false;
        value = quint8(c);
        return true;
    };
    const auto word = [&byte](int &value) {
        int high, low;
        if (!byte(high) || !byte(low))
            return false;
        value = high << 8 | low;
        return true;
    };
    int first, second;
    if (!device.seek(0) || !byte(first) || !byte(second) || first != 0xFF || second != 0xD8)
        return scans;
    int components = 0;
    bool progressive = false;
    for (int segment = 0; segment < 1024; ++segment) {
        int marker = 0;
        if (!byte(marker) || marker != 0xFF)
            return scans;
        while (marker == 0xFF)
            if (!byte(marker))
                return scans;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue; // no length
        int length = 0;
        if (marker == 0xD9 || !word(length) || length < 2)
            return scans;
        const qint64 next = device.pos() + length - 2;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            int precision, height, width;
            if (!byte(precision) || !word(height) || !word(width) || !byte(components) || components < 1)
                return scans;
            progressive = (marker & 0x3) == 2;
            int hMax = 1, vMax = 1, blocks = 0;
            for (int c = 0; c < components; ++c) {
                int id, factors, table;
                if (!byte(id) || !byte(factors) || !byte(table))
                    return scans;
                const int h = std::max(1, factors >> 4), v = std::max(1, factors & 0xF);
                hMax = std::max(hMax, h);
                vMax = std::max(vMax, v);
                blocks += h * v;
            }
            // Two bytes a coefficient, 64 of them a block of 8 x 8 pixels.
            scans.coefficientBytes = 2.0 * blocks / (hMax * vMax);
        } else if (marker == 0xDA) {
            int inScan = 0;
            if (components < 1 || !byte(inScan))
                return scans;
            scans.whole = progressive || inScan < components;
            return scans;
        }
        if (!device.seek(next))
            return scans;
    }
    return scans;
}

// How a picture of `full` pixels is read to be shown at most `longestSide`
// long: the size asked of its reader, or why it is not read. A picture read
// whole costs its pixels at the reader's bytes a pixel; a JPEG costs the
// picture libjpeg gives (Qt asks for the least multiple of an eighth of it
// at least as large as the size asked, then scales that), the picture it is
// scaled to and, when it is kept whole while decoding, its coefficients: a
// size asked that costs more is lowered to a smaller eighth, read as libjpeg
// gives it. A vector picture is drawn at the size asked.
struct Plan
{
    QSize size;
    QString refusal;
};

Plan planRead(const QByteArray &format, QSize full, int bytesPerPixel, int longestSide, const JpegScans *jpeg)
{
    Plan plan{readSize(full, std::max(1, longestSide)), QString()};
    const qint64 pixels = qint64(full.width()) * full.height();
    if (format == "svg" || format == "svgz")
        return plan;
    if (!jpeg) {
        if (pixels * bytesPerPixel > StillPicture::maxDecodedBytes)
            plan.refusal = tooManyPixels(full);
        return plan;
    }
    const qint64 kept = jpeg->whole ? qint64(double(pixels) * jpeg->coefficientBytes) : 0;
    const double f = std::min(double(full.width()) / plan.size.width(), double(full.height()) / plan.size.height());
    int eighths = plan.size == full ? 8 : std::clamp(int(std::ceil(8.0 / f)), 1, 8);
    for (;;) {
        const qint64 w = (qint64(full.width()) * eighths + 7) / 8, h = (qint64(full.height()) * eighths + 7) / 8;
        // What libjpeg gives, and the picture Qt scales it to, when another.
        const qint64 scaled =
            QSize(int(w), int(h)) == plan.size ? 0 : qint64(plan.size.width()) * plan.size.height() * 4;
        if (kept + w * h * bytesPerPixel + scaled <= StillPicture::maxDecodedBytes)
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

// The first picture of a file Qt has no reader for (a DPX, an OpenEXR), as
// FFmpeg decodes it: into `still`, as stored (FFmpeg reads no EXIF), its
// alpha kept, read reduced to `longestSide` (0: its size only, as the
// stream's values give it); within a bound of pixels of its own. False when
// FFmpeg does not take it for a picture either (`still` is then untouched);
// true with a failure when it does but cannot read it.
bool readThroughFfmpeg(const QByteArray &bytes, const ff::Interrupt &interrupt, int longestSide, StillPicture &still)
{
    const ff::FormatContext format = ff::openBytes(bytes, ff::StreamKind::Video, maxFfmpegPixels);
    const int index = format ? ff::findVideoStream(format.get()) : -1;
    if (index < 0)
        return false;
    ff::readOnlyStream(format.get(), index);
    const AVStream *stream = format->streams[index];
    const QSize stored(stream->codecpar->width, stream->codecpar->height);
    if (stored.isEmpty()) {
        // A picture codec whose picture did not decode within the bound.
        if (stream->codecpar->codec_id == AV_CODEC_ID_NONE)
            return false;
        still = StillPicture();
        still.recognised = true;
        still.failure = QStringLiteral("its picture is damaged, or has more pixels than the program reads");
        return true;
    }
    still = StillPicture();
    still.recognised = true;
    still.fullSize = stored;
    if (qint64(stored.width()) * stored.height() > maxFfmpegPixels) {
        still.failure = tooManyPixels(stored);
        return true;
    }
    if (longestSide <= 0)
        return true;
    const ff::CodecContext codec = ff::openDecoder(stream, [](AVCodecContext *c) {
        c->max_pixels = maxFfmpegPixels;
        c->thread_count = 1;
    });
    const ff::Packet packet = ff::makePacket();
    const ff::Frame frame = ff::makeFrame();
    bool decoded = false;
    while (codec && !decoded && av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(codec.get(), packet.get()) >= 0)
            decoded = ff::receiveFrame(codec.get(), frame.get()) >= 0;
        av_packet_unref(packet.get());
    }
    if (codec && !decoded && avcodec_send_packet(codec.get(), nullptr) >= 0)
        decoded = ff::receiveFrame(codec.get(), frame.get()) >= 0;
    if (!decoded || frame->width <= 0 || frame->height <= 0) {
        if (!interrupt.stalled() && !interrupt.stopped())
            still.failure = QStringLiteral("its picture is damaged or cut short");
        return true;
    }
    still.fullSize = QSize(frame->width, frame->height);
    const QSize size = readSize(still.fullSize, longestSide);
    const ff::Sws scaler(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), size.width(),
                                        size.height(), AV_PIX_FMT_RGBA, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr,
                                        nullptr, nullptr));
    QImage picture(size, QImage::Format_RGBA8888);
    if (!scaler || picture.isNull()) {
        still.failure = QStringLiteral("its picture format is not one the program reads");
        return true;
    }
    YuvColour::applyTo(scaler.get(), frame->format, YuvColour::ofFrame(frame.get(), codec.get()));
    std::uint8_t *target[4] = {picture.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(picture.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, target, strides);
    still.stored = std::move(picture);
    return true;
}

// Reads the picture of the file open as `device` into `still`, at most
// `longestSide` long (0: only what its header says, planned at the largest
// canvas).
void readFrom(QIODevice &device, const QString &path, const ff::Interrupt &interrupt, int longestSide,
              StillPicture &still)
{
    // The content decides; the suffix serves formats without a signature.
    const QByteArray content = QImageReader::imageFormat(&device);
    // A JPEG's headers tell what its decode keeps, before its reader reads on.
    JpegScans scans;
    if (content == "jpeg")
        scans = scanJpeg(device);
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
        if (interrupt.stalled() || interrupt.stopped())
            return;
        // A format Qt has no reader for may be one FFmpeg decodes: read
        // whole, within a bound.
        QByteArray bytes;
        bool tooLarge = false;
        if (!device.seek(0) || !readRest(device, maxFileBytes, bytes, tooLarge)) {
            if (tooLarge)
                still.failure = QStringLiteral("its file is larger than %1 MB").arg(maxFileBytes >> 20);
            else
                still.failure = cannotBeRead(interrupt);
            return;
        }
        if (!readThroughFfmpeg(bytes, interrupt, longestSide, still) && !interrupt.stalled() && !interrupt.stopped())
            still.failure = readerFailure(reader);
        return;
    }
    if (still.fullSize.isEmpty()) {
        still.fullSize = QSize();
        if (!interrupt.stalled() && !interrupt.stopped())
            still.failure = QStringLiteral("its picture is damaged or cut short");
        return;
    }
    still.shape = shapeOf(reader.transformation());
    const QImage::Format decodedAs = reader.imageFormat();
    const int bytesPerPixel =
        decodedAs == QImage::Format_Invalid ? 4 : std::max(1, QImage::toPixelFormat(decodedAs).bitsPerPixel() / 8);
    const QByteArray format = content.isEmpty() ? reader.format() : content;
    const Plan plan = planRead(format, still.fullSize, bytesPerPixel,
                               longestSide > 0 ? longestSide : StillPicture::canvasSide,
                               content == "jpeg" ? &scans : nullptr);
    if (!plan.refusal.isEmpty()) {
        still.failure = plan.refusal;
        return;
    }
    if (longestSide <= 0)
        return;
    if (plan.size != still.fullSize)
        reader.setScaledSize(plan.size);
    QImage picture = reader.read();
    if (picture.isNull()) {
        if (!interrupt.stalled() && !interrupt.stopped())
            still.failure = readerFailure(reader);
        return;
    }
    picture.convertTo(QImage::Format_RGBA8888);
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
        if (tooLarge)
            still.failure = QStringLiteral("its file is larger than %1 MB").arg(maxFileBytes >> 20);
        else
            still.failure = cannotBeRead(interrupt);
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
    const StillPictureCache::Key key{path, look.size, look.modified, longestSide};
    return StillPictureCache::shared().find(key, interrupt,
                                            [&] { return readFile(path, interrupt, longestSide); });
}

StillPicture StillPicture::header(const QString &path, ff::Interrupt &interrupt)
{
    return readFile(path, interrupt, 0);
}

bool StillPicture::isNamedPicture(const AVFormatContext *format)
{
    return format && format->iformat && std::strcmp(format->iformat->name, "image2") == 0;
}

bool StillPicture::isPictureFormat(const AVFormatContext *format)
{
    if (!format || !format->iformat)
        return false;
    // The picture demuxers that look for a signature are named after their
    // format, with this ending.
    static constexpr char ending[] = "_pipe";
    const char *name = format->iformat->name;
    const std::size_t length = std::strlen(name), tail = sizeof(ending) - 1;
    const bool signature = length > tail && std::strcmp(name + length - tail, ending) == 0
                           && std::strncmp(name, "gif", 3) != 0;
    return signature || isNamedPicture(format);
}
