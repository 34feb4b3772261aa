#include "engine/pictures/PictureShape.h"

#include <QImage>
#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// The eight signed permutations, xx xy yx yy; the first is upright.
constexpr std::array<std::array<std::int8_t, 4>, 8> orientations{{
    {1, 0, 0, 1},   {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}, // turned 0, 90, 180, 270 degrees clockwise
    {-1, 0, 0, 1},  {0, -1, -1, 0}, {1, 0, 0, -1},  {0, 1, 1, 0},  // the same after a left-right mirror
}};

// Pixels wider or narrower than this no camera or format makes: a file that
// says so is damaged or hostile, and its pixels are shown square.
constexpr double widestPixels = 16.0;

bool squarePixels(double aspect)
{
    return !(aspect >= 1.0 / widestPixels && aspect <= widestPixels) || std::abs(aspect - 1.0) < 1e-3;
}

} // namespace

bool PictureShape::plain() const
{
    return upright() && squarePixels(pixelAspect);
}

QSize PictureShape::shownSize(QSize stored) const
{
    const int width = squarePixels(pixelAspect) ? stored.width()
                                                : std::max(1, int(std::lround(stored.width() * pixelAspect)));
    return swapsSides() ? QSize(stored.height(), width) : QSize(width, stored.height());
}

QSize PictureShape::shownSizeWithin(QSize stored, int largest) const
{
    const QSize shown = shownSize(stored), most(largest, largest);
    if (shown.boundedTo(most) == shown)
        return shown;
    return shown.scaled(most, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QSize PictureShape::storedSizeFor(QSize shown) const
{
    return swapsSides() ? shown.transposed() : shown;
}

QPointF PictureShape::storedPoint(QPointF shown) const
{
    const double s = shown.x() - (xx + xy < 0 ? 1.0 : 0.0);
    const double t = shown.y() - (yx + yy < 0 ? 1.0 : 0.0);
    return QPointF(xx * s + yx * t, xy * s + yy * t);
}

QImage PictureShape::upright(const QImage &stored) const
{
    if (upright() || stored.isNull())
        return stored;
    // A left-right mirror first, when the map has one, then a turn: Qt turns
    // by quarters without resampling.
    const bool mirrored = xx * yy - xy * yx < 0;
    const int cosine = mirrored ? -xx : xx, sine = mirrored ? -yx : yx;
    const double degrees = std::atan2(double(sine), double(cosine)) * 180.0 / M_PI;
    const QImage first = mirrored ? stored.mirrored(true, false) : stored;
    return degrees == 0.0 ? first : first.transformed(QTransform().rotate(degrees));
}

int PictureShape::orientation() const
{
    for (std::size_t i = 0; i < orientations.size(); ++i) {
        const auto &o = orientations[i];
        if (o[0] == xx && o[1] == xy && o[2] == yx && o[3] == yy)
            return int(i);
    }
    return 0;
}

PictureShape PictureShape::ofOrientation(int orientation)
{
    PictureShape shape;
    if (orientation < 0 || orientation >= int(orientations.size()))
        return shape;
    const auto &o = orientations[std::size_t(orientation)];
    shape.xx = o[0];
    shape.xy = o[1];
    shape.yx = o[2];
    shape.yy = o[3];
    return shape;
}

PictureShape PictureShape::fromDisplayMatrix(const std::int32_t *matrix, double pixelAspect)
{
    PictureShape shape;
    shape.pixelAspect = squarePixels(pixelAspect) ? 1.0 : pixelAspect;
    if (!matrix)
        return shape;
    // (p, q) of the stored picture goes to (a p + c q, b p + d q) on screen,
    // both with y down. The larger pair of entries tells whether the sides
    // swap; other angles than quarter turns go to the nearest one.
    const double a = matrix[0], b = matrix[1], c = matrix[3], d = matrix[4];
    const auto sign = [](double v) -> std::int8_t { return v < 0 ? -1 : 1; };
    if (std::abs(a) + std::abs(d) >= std::abs(b) + std::abs(c)) {
        if (a == 0.0 || d == 0.0)
            return shape; // no picture would remain: not a matrix to follow
        shape.xx = sign(a);
        shape.yy = sign(d);
        shape.xy = shape.yx = 0;
    } else {
        if (b == 0.0 || c == 0.0)
            return shape;
        shape.xx = shape.yy = 0;
        shape.xy = sign(c);
        shape.yx = sign(b);
    }
    return shape;
}

PictureShape PictureShape::ofStream(AVFormatContext *format, AVStream *stream)
{
    // A ratio FFmpeg refuses for the picture (one that leaves it less than
    // a pixel wide or high) is taken as square, as PictureShape takes one
    // beyond its range.
    const AVRational sar = av_guess_sample_aspect_ratio(format, stream, nullptr);
    const AVCodecParameters *par = stream->codecpar;
    const bool valid = sar.num > 0 && sar.den > 0
                       && av_image_check_sar(unsigned(std::max(0, par->width)), unsigned(std::max(0, par->height)),
                                             sar) >= 0;
    const double aspect = valid ? av_q2d(sar) : 1.0;
    // The stream's side data moved into its parameters in FFmpeg 6.1.
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 31, 102)
    const AVPacketSideData *data = av_packet_side_data_get(stream->codecpar->coded_side_data,
                                                           stream->codecpar->nb_coded_side_data,
                                                           AV_PKT_DATA_DISPLAYMATRIX);
    const std::uint8_t *bytes = data ? data->data : nullptr;
    const size_t size = data ? data->size : 0;
#else
    size_t size = 0;
    const std::uint8_t *bytes = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
#endif
    const auto *matrix = reinterpret_cast<const std::int32_t *>(bytes);
    return fromDisplayMatrix(size >= 9 * sizeof(std::int32_t) ? matrix : nullptr, aspect);
}
