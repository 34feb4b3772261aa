#include "engine/StillPicture.h"

#include "engine/FfmpegInterrupt.h"
#include "engine/InputFile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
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
        still.failure = QStringLiteral("its %1 x %2 pixels are more than the program reads")
                            .arg(still.fullSize.width())
                            .arg(still.fullSize.height());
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
