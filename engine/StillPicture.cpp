#include "engine/StillPicture.h"

#include "engine/FfmpegHandles.h"
#include "engine/FfmpegInterrupt.h"
#include "engine/InputFile.h"
#include "engine/YuvColour.h"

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

// The most memory one decoded picture takes, in Qt's whole megabytes: the
// largest picture decoded whole, at four bytes a pixel.
constexpr int allocationLimitMb = int((StillPicture::maxDecodedPixels * 4) >> 20);
// A file holding more bytes than the largest picture decoded whole holds no
// picture the program reads.
constexpr qint64 maxFileBytes = StillPicture::maxDecodedPixels * 4;

// Qt's readers refuse a picture above 128 MB by default (a 48-megapixel
// photo is 183 MB): the limit is this program's own bound, for every reader
// of the process, once.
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

// The first picture of a file Qt has no reader for (a DPX, an OpenEXR), as
// FFmpeg decodes it: into `still`, as stored (FFmpeg reads no EXIF), its
// alpha kept, read reduced to `longestSide`; within the same bound of
// pixels as Qt's. False when FFmpeg does not take it for a picture either
// (`still` is then untouched); true with a failure when it does but cannot
// read it.
bool readThroughFfmpeg(const QByteArray &bytes, const ff::Interrupt &interrupt, int longestSide, StillPicture &still)
{
    const ff::FormatContext format = ff::openBytes(bytes, ff::StreamKind::Video);
    const int index = format ? ff::findVideoStream(format.get()) : -1;
    if (index < 0)
        return false;
    ff::readOnlyStream(format.get(), index);
    const AVStream *stream = format->streams[index];
    const QSize stored(stream->codecpar->width, stream->codecpar->height);
    if (stored.isEmpty())
        return false;
    still = StillPicture();
    still.recognised = true;
    still.fullSize = stored;
    if (qint64(stored.width()) * stored.height() > StillPicture::maxDecodedPixels) {
        still.failure = tooManyPixels(stored);
        return true;
    }
    const ff::CodecContext codec = ff::openDecoder(stream, [](AVCodecContext *c) {
        c->max_pixels = StillPicture::maxDecodedPixels;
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
    const QSize size = readSize(still.fullSize, std::max(1, longestSide));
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

} // namespace

StillPicture StillPicture::read(const QString &path, ff::Interrupt &interrupt, int longestSide)
{
    allowProgramsLimit();
    StillPicture still;
    QByteArray bytes;
    bool tooLarge = false;
    if (!ff::InputFile::readAll(path, interrupt, bytes, maxFileBytes, &tooLarge)) {
        if (tooLarge)
            still.failure = QStringLiteral("its file is larger than %1 MB").arg(maxFileBytes >> 20);
        else if (!interrupt.stalled() && !interrupt.stopped())
            still.failure = QStringLiteral("its file cannot be read");
        return still;
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // The content decides; the suffix serves formats without a signature.
    const bool signature = !QImageReader::imageFormat(&buffer).isEmpty();
    QImageReader reader(&buffer, QFileInfo(path).suffix().toLatin1());
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    still.fullSize = reader.size();
    still.recognised = signature || still.fullSize.isValid();
    if (!still.recognised) {
        // A format Qt has no reader for may be one FFmpeg decodes.
        if (!readThroughFfmpeg(bytes, interrupt, longestSide, still) && !interrupt.stalled() && !interrupt.stopped())
            still.failure = readerFailure(reader);
        return still;
    }
    if (still.fullSize.isEmpty()) {
        still.failure = QStringLiteral("its picture is damaged or cut short");
        still.fullSize = QSize();
        return still;
    }
    still.shape = shapeOf(reader.transformation());
    const qint64 pixels = qint64(still.fullSize.width()) * still.fullSize.height();
    if (pixels > maxDecodedPixels && reader.format() != "jpeg") {
        still.failure = tooManyPixels(still.fullSize);
        return still;
    }
    const QSize size = readSize(still.fullSize, std::max(1, longestSide));
    if (size != still.fullSize)
        reader.setScaledSize(size);
    still.stored = reader.read();
    if (still.stored.isNull())
        still.failure = readerFailure(reader);
    return still;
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
