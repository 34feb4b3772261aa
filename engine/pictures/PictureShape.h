#pragma once

// How a stored picture is meant to be shown: the quarter turn and mirror of
// its stream's display matrix (a phone held upright records its picture on
// its side) and the shape of its pixels (anamorphic video stores wide pixels).
// Read once where a picture enters (`ofStream`, from the stream) and
// carried by every frame made from it; the compositor draws by it, and a
// reader on the processor turns its pictures with `upright`. Other angles
// than quarter turns are shown as the nearest quarter turn.

#include <QPointF>
#include <QSize>

#include <cstdint>

class QImage;
struct AVFormatContext;
struct AVStream;

struct PictureShape
{
    // Where the stored picture's axes point on screen, as a signed
    // permutation: a point (x, y) of the stored picture, in shares of its
    // sides (x right, y down), lies at (xx x + xy y, yx x + yy y) of the
    // shown picture, moved back into its unit square.
    std::int8_t xx = 1, xy = 0, yx = 0, yy = 1;
    // The width of a stored pixel over its height (the sample aspect ratio);
    // one beyond 1:16 to 16:1 is taken as square.
    double pixelAspect = 1.0;

    // The shown picture's width runs along the stored picture's height.
    bool swapsSides() const { return xx == 0; }
    // Neither turned nor mirrored.
    bool upright() const { return xx == 1 && yy == 1; }
    // Upright, with square pixels: shown as stored.
    bool plain() const;

    // The size of a picture stored at `stored` as shown: its pixels' shape
    // applied along the stored width, then turned.
    QSize shownSize(QSize stored) const;
    // The same within `largest` on either side: a larger one at its
    // proportions, at least a pixel high and wide.
    QSize shownSizeWithin(QSize stored, int largest) const;
    // The size a stored picture is scaled to so that, turned, it is `shown`.
    QSize storedSizeFor(QSize shown) const;
    // The point of the stored picture, in shares of its sides, shown at
    // `shown` (in shares of the shown picture's sides).
    QPointF storedPoint(QPointF shown) const;
    // A picture as stored, turned and mirrored upright (no resampling: its
    // pixels' shape is the caller's to apply, e.g. with `storedSizeFor`).
    QImage upright(const QImage &stored) const;

    // The eight turns and mirrors as 0 to 7 (0: upright), and back.
    int orientation() const;
    static PictureShape ofOrientation(int orientation);

    // From a display matrix as FFmpeg keeps it (3 x 3, 16.16 fixed point,
    // row vector times matrix) and a sample aspect ratio (0 or less, or
    // beyond 1:16 to 16:1: square).
    static PictureShape fromDisplayMatrix(const std::int32_t *matrix, double pixelAspect);
    // How the pictures of `stream` are shown: its display matrix's turn and
    // its sample aspect ratio (the stream's, else the codec's; square where
    // av_image_check_sar refuses it for the picture, or fromDisplayMatrix does).
    static PictureShape ofStream(AVFormatContext *format, AVStream *stream);

    bool operator==(const PictureShape &) const = default;
};
