#include "workers/SoftwareCompositor.h"

#include "engine/composition/LayerMix.h"
#include "engine/composition/LayerPlacement.h"
#include "engine/system/PoolForEach.h"
#include "engine/composition/RenderLayerMapping.h"
#include "workers/PlainLayers.h"
#include "workers/YuvGamut.h"

#include <QRect>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// What a layer's effects ask for on this path, the last of each kind counting.
struct Settings
{
    bool key = false;
    float keyColour[3] = {0.0f, 1.0f, 0.0f};
    float similarity = 0.4f, smoothness = 0.08f, spill = 0.1f;
    bool blur = false;
    float blurRadius = 0.0f;
    bool pixelate = false;
    float pixelSize = 10.0f;
    bool warp = false;
    int warpStyle = 0;
    float warpAmount = 0.0f;
};

Settings settingsOf(const ExportLayer &layer)
{
    Settings s;
    for (const ExportEffect &effect : layer.effects) {
        switch (effect.type) {
        case LayerEffect::ChromaKey:
            s.key = true;
            s.keyColour[0] = effect.keyR;
            s.keyColour[1] = effect.keyG;
            s.keyColour[2] = effect.keyB;
            s.similarity = effect.similarity;
            s.smoothness = effect.smoothness;
            s.spill = effect.spill;
            break;
        case LayerEffect::Blur:
            s.blur = true;
            s.blurRadius = effect.blurRadius;
            break;
        case LayerEffect::Pixelate:
            s.pixelate = true;
            s.pixelSize = effect.pixelSize;
            break;
        case LayerEffect::Warp:
            s.warp = true;
            s.warpStyle = effect.warpStyle;
            s.warpAmount = effect.warpAmount;
            break;
        default: // custom shaders and plug-ins need the GPU path
            break;
        }
    }
    return s;
}

// The pixel of a picture that holds the point `at` pixels from its left or
// top edge. A point past the picture's reach (RenderLayerMapping::Bounds),
// where a corner pin's perspective carries the canvas pixels near and beyond
// its horizon, or not a number, is held at that reach: a pixel that holds
// nothing of the picture either, and a conversion in range.
inline int pixelOf(double at)
{
    constexpr double reach = RenderLayerMapping::Bounds::pictureReach;
    return int(std::floor(at > -reach ? (at < reach ? at : reach) : -reach));
}

// GLSL's length of (x, y): no care for overflow, which these sizes never
// reach, and many times quicker than std::hypot.
inline double length(double x, double y)
{
    return std::sqrt(x * x + y * y);
}

// A mask's rotation as its cosine and sine, worked out once per layer.
struct MaskTurn
{
    double cos = 1.0;
    double sin = 0.0;
};

std::vector<MaskTurn> turnsOf(const std::vector<ExportMask> &masks)
{
    std::vector<MaskTurn> turns;
    turns.reserve(masks.size());
    for (const ExportMask &m : masks)
        turns.push_back({std::cos(double(m.rotation)), std::sin(double(m.rotation))});
    return turns;
}

// Coverage of one mask at an output point: the GPU composite's rule.
double maskValue(const ExportMask &m, MaskTurn turn, double x, double y)
{
    const double dx = x - m.centerX, dy = y - m.centerY;
    const double rx = dx * turn.cos - dy * turn.sin;
    const double ry = dx * turn.sin + dy * turn.cos;
    const double f = m.feather;
    if (m.type == 0) {
        const double ex = std::abs(rx) - m.sizeX / 2.0;
        const double ey = std::abs(ry) - m.sizeY / 2.0;
        const double dist = (ex > 0 && ey > 0) ? length(ex, ey) : (ex > 0 ? ex : (ey > 0 ? ey : std::max(ex, ey)));
        return dist <= 0 ? 1.0 : (f < 0.001 ? 0.0 : std::max(0.0, 1.0 - dist / f));
    }
    const double qx = rx / (m.sizeX / 2.0), qy = ry / (m.sizeY / 2.0);
    // Inside the ellipse, the square roots below could only give full cover.
    if (qx * qx + qy * qy <= 1.0)
        return 1.0;
    const double q = length(qx, qy);
    if (f < 0.001)
        return 0.0;
    const double r = length(rx, ry);
    const double e = q > 0 ? r - r / q : -1.0;
    return e <= 0 ? 1.0 : std::max(0.0, 1.0 - e / f);
}

double masksAt(const std::vector<ExportMask> &masks, const std::vector<MaskTurn> &turns, double x, double y)
{
    double inverted = 1.0, normal = 0.0;
    bool anyNormal = false;
    for (size_t i = 0; i < masks.size(); ++i) {
        const ExportMask &m = masks[i];
        const double v = maskValue(m, turns[i], x, y);
        if (m.inverted) {
            inverted *= 1.0 - v;
        } else {
            normal = std::max(normal, v);
            anyNormal = true;
        }
    }
    return anyNormal ? normal * inverted : inverted;
}

// The masks' cover along one row of the canvas, as masksAt gives it, with
// most pixels settled by spans worked out once per row. Where no mask is
// inverted, a pixel beyond the reach of every mask (its half sizes and
// feather) is cut away, and one within the solid part of any mask (where
// its cover is 1) is kept whole; only the pixels between are worked out one
// by one. Each span keeps a pixel's margin from the mask's edges, so no
// pixel's cover changes.
class MaskRows
{
public:
    MaskRows(const std::vector<ExportMask> &masks, const std::vector<MaskTurn> &turns)
        : masks(masks)
        , turns(turns)
        , spans(!masks.empty() && std::none_of(masks.begin(), masks.end(),
                                                [](const ExportMask &m) { return m.inverted; }))
    {
        if (spans)
            whole.reserve(masks.size());
    }

    // Works out the spans of the row whose pixel centres lie at height y.
    void setRow(double y)
    {
        if (!spans)
            return;
        from = std::numeric_limits<double>::infinity();
        to = -from;
        whole.clear();
        for (size_t i = 0; i < masks.size(); ++i) {
            const ExportMask &m = masks[i];
            // The row in the mask's own turned frame: rx = cos x + bx, ry = sin x + by.
            const double c = turns[i].cos, s = turns[i].sin, dy = y - m.centerY;
            const double bx = -m.centerX * c - dy * s, by = -m.centerX * s + dy * c;
            const double a = m.sizeX / 2.0, b = m.sizeY / 2.0, f = m.feather;
            // Beyond its half sizes and feather (and a pixel more) a mask cuts.
            Span reach;
            reach.slab(c, bx, a + f + 1.0);
            reach.slab(s, by, b + f + 1.0);
            if (reach.lo <= reach.hi) {
                from = std::min(from, reach.lo);
                to = std::max(to, reach.hi);
            }
            // Its solid part, a pixel in from its edges.
            Span solid;
            if (a <= 1.0 || b <= 1.0) {
                continue;
            } else if (m.type == 0) {
                solid.slab(c, bx, a - 1.0);
                solid.slab(s, by, b - 1.0);
            } else {
                const double A = 1.0 / ((a - 1.0) * (a - 1.0)), B = 1.0 / ((b - 1.0) * (b - 1.0));
                const double p = c * c * A + s * s * B, q = 2.0 * (c * bx * A + s * by * B);
                const double r = bx * bx * A + by * by * B - 1.0;
                const double d = q * q - 4.0 * p * r;
                if (!(d >= 0.0))
                    continue;
                solid.lo = (-q - std::sqrt(d)) / (2.0 * p);
                solid.hi = (-q + std::sqrt(d)) / (2.0 * p);
            }
            if (solid.lo <= solid.hi)
                whole.push_back(solid);
        }
    }

    // The cover at the pixel centre (x, y) of the row last set, as masksAt gives it.
    double coverAt(double x, double y) const
    {
        if (spans) {
            if (!(x >= from && x <= to))
                return 0.0;
            for (const Span &w : whole)
                if (x >= w.lo && x <= w.hi)
                    return 1.0;
        }
        return masksAt(masks, turns, x, y);
    }

private:
    // The x of a row within which something holds, from lo to hi.
    struct Span
    {
        double lo = -std::numeric_limits<double>::infinity();
        double hi = std::numeric_limits<double>::infinity();
        // Narrows the span to where |k x + b| <= half.
        void slab(double k, double b, double half)
        {
            if (std::abs(k) < 1e-12) {
                if (!(std::abs(b) <= half))
                    hi = -std::numeric_limits<double>::infinity();
                return;
            }
            const double x0 = (-half - b) / k, x1 = (half - b) / k;
            lo = std::max(lo, std::min(x0, x1));
            hi = std::min(hi, std::max(x0, x1));
        }
    };

    const std::vector<ExportMask> &masks;
    const std::vector<MaskTurn> &turns;
    const bool spans;
    double from = 0.0, to = 0.0;
    std::vector<Span> whole;
};

void warpPoint(const Settings &s, double &nx, double &ny)
{
    const double a = s.warpAmount / 100.0;
    switch (s.warpStyle) {
    case 0: {
        const double f = 1.0 - (0.5 - length(nx - 0.5, ny - 0.5)) * a;
        nx = f * (nx - 0.5) + 0.5;
        ny = f * (ny - 0.5) + 0.5;
        break;
    }
    case 1:
        nx += std::sin(ny * 20.0) * a * 0.1;
        break;
    case 2:
        nx = (1.0 - std::cos(ny * 3.14159) * a) * (nx - 0.5) + 0.5;
        break;
    case 3: {
        const double e = 2.0 * (nx - 0.5);
        ny -= (1.0 - e * e) * a * 0.2;
        break;
    }
    default:
        break;
    }
}

// The rounded corners of a layer's picture: the GPU composite's rule, in
// the picture's own coordinates before warping.
struct Rounding
{
    bool on = false;
    double centreX = 0.0, centreY = 0.0; // of the picture area, shares of the frame
    double halfW = 0.0, halfH = 0.0;     // of the area, canvas pixels
    double scaleX = 0.0, scaleY = 0.0;   // canvas pixels per frame pixel
    double radius = 0.0;

    Rounding(const ExportLayer &layer, int width, int height)
    {
        if (layer.borderRadius <= 0.0f)
            return;
        on = true;
        const QRectF area = pictureShare(*layer.frame);
        scaleX = std::abs(layer.scaleX);
        scaleY = std::abs(layer.scaleY);
        centreX = area.center().x();
        centreY = area.center().y();
        halfW = area.width() * width * scaleX / 2.0;
        halfH = area.height() * height * scaleY / 2.0;
        radius = std::min(double(layer.borderRadius), std::min(halfW, halfH));
    }

    // Coverage at a point of the picture, in frame pixels from its centre.
    double coverage(double u, double v, int width, int height) const
    {
        if (!on)
            return 1.0;
        const double x = (u / width + 0.5 - centreX) * width * scaleX;
        const double y = (v / height + 0.5 - centreY) * height * scaleY;
        const double ex = std::max(std::abs(x) - halfW + radius, 0.0);
        const double ey = std::max(std::abs(y) - halfH + radius, 0.0);
        return std::clamp(0.5 - (length(ex, ey) - radius), 0.0, 1.0);
    }
};

void chromaOf(const double c[3], double &y, double &cr, double &cb)
{
    y = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
    cr = 0.713 * (c[0] - y);
    cb = 0.564 * (c[2] - y);
}

// The canvas pixels a layer can draw on: those around its placed quad, or
// all of them where a warp or pixelation may fetch from outside it or the
// quad reaches behind the eye.
QRect reachOf(const QTransform &placement, const Settings &s, int W, int H)
{
    const QRect canvas(0, 0, W, H);
    if (s.warp || s.pixelate)
        return canvas;
    double left = W, top = H, right = 0.0, bottom = 0.0;
    for (const QPointF corner : {QPointF(-1, -1), QPointF(1, -1), QPointF(1, 1), QPointF(-1, 1)}) {
        const double w = placement.m13() * corner.x() + placement.m23() * corner.y() + placement.m33();
        if (!(w > 1e-9))
            return canvas;
        const QPointF p = placement.map(corner);
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return canvas;
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // A pixel whose centre lies outside finds no picture; a margin covers rounding.
    const int x0 = int(std::clamp(std::floor(left) - 2.0, 0.0, double(W)));
    const int y0 = int(std::clamp(std::floor(top) - 2.0, 0.0, double(H)));
    const int x1 = int(std::clamp(std::ceil(right) + 2.0, 0.0, double(W)));
    const int y1 = int(std::clamp(std::ceil(bottom) + 2.0, 0.0, double(H)));
    return QRect(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

// Draws the layer at `opacity` on rows [firstRow, endRow) of a W x H
// canvas, handing each pixel that shows to put(x, y, colour, alpha), its
// colour in 0 to 255 and alpha in 0 to 1. `canvas`, when given, is what
// `put` lays over: a pixel of a moved, scaled and turned layer that covers
// it whole (full alpha and opacity, within its masks) is written there
// directly, the bytes `put` would write.
//
// Where the pixels of a row of canvas pixels find their picture's pixels,
// for a layer only moved, scaled and turned: the affine map from canvas
// pixel centres to points of a `fw` x `fh` picture, worked out per pixel as
// the loops below do.
struct RowMap
{
    double m11, m12, m21, m22, m31, m32; // canvas to quad
    double halfW, halfH;                 // of the canvas
    double toPictureX, toPictureY;       // canvas pixels to picture pixels
    int fw, fh;
    int stride; // of the picture's rows, in bytes; the whole picture's fit an int
    int bytes;  // of a picture pixel
    // Of a picture of planes: its colour planes' rows, and how many times
    // they halve its pixels down and across (0 or 1).
    int colourStride = 0, colourShift = 0;
};
constexpr int columnWidth = 128;

// The offsets of findRow's points (ax, ay) in the picture, and where
// `Colour` of each in its colour planes (-1 with the other where it finds
// none).
template <bool Colour>
inline void offsetsOf(const RowMap &m, const double *ax, const double *ay, int n, std::int32_t *__restrict found,
                      std::int32_t *__restrict colour)
{
    const double right = m.fw, bottom = m.fh;
    const int fw = m.fw, fh = m.fh, stride = m.stride, bytes = m.bytes;
    const int colourStride = m.colourStride, shift = m.colourShift;
    for (int i = 0; i < n; ++i) {
        // Held within -1 (left of or above the picture, or not a number) and
        // its width or height, so that every conversion is in range; from 0
        // up, floor is truncation.
        double cx = ax[i] > -1.0 ? ax[i] : -1.0, cy = ay[i] > -1.0 ? ay[i] : -1.0;
        cx = cx < right ? cx : right;
        cy = cy < bottom ? cy : bottom;
        const int X = int(cx), Y = int(cy);
        const bool inside = cx >= 0.0 && cy >= 0.0 && X < fw && Y < fh;
        found[i] = inside ? Y * stride + X * bytes : -1;
        if constexpr (Colour)
            colour[i] = inside ? (Y >> shift) * colourStride + (X >> shift) : -1;
    }
}

// For `n` (up to columnWidth) pixels of canvas row `y` from column `x0`,
// the byte offset of the pixel each finds in the picture, or -1 where it
// finds none, and, given `colour`, that of its colour sample in the
// picture's colour planes. The same operations in the same order as a pixel
// at a time, over arrays the compiler turns into vector instructions (four
// doubles at a time where the processor has them, without fused
// multiply-adds, which would round differently): the same pixels, found in
// less time. The points are told inside or out without branches, so that
// this too runs on vectors.
[[gnu::target_clones("avx2", "default")]] void findRow(const RowMap &m, int x0, int n, int y,
                                                         std::int32_t *found, std::int32_t *colour = nullptr)
{
    const double py = y + 0.5;
    const double rowU = m.m21 * py, rowV = m.m22 * py;
    double ax[columnWidth], ay[columnWidth];
    for (int i = 0; i < n; ++i) {
        const double px = x0 + i + 0.5;
        const double u = (m.m11 * px + rowU + m.m31) * m.halfW;
        const double v = (m.m12 * px + rowV + m.m32) * m.halfH;
        ax[i] = (m.halfW + u) * m.toPictureX;
        ay[i] = (m.halfH + v) * m.toPictureY;
    }
    if (colour)
        offsetsOf<true>(m, ax, ay, n, found, colour);
    else
        offsetsOf<false>(m, ax, ay, n, found, nullptr);
}

template <typename Put>
void compositeLayer(const ExportLayer &layer, float opacity, int W, int H, int firstRow, int endRow, Put put,
                    std::uint8_t *canvas = nullptr)
{
    const VideoFrame &frame = *layer.frame;
    // Everything below is worked out in the pixels of a picture of the
    // canvas size; a smaller picture of the same shape is read at the pixel
    // that holds the point.
    const int fw = frame.width, fh = frame.height;
    const int srcStride = frame.rgbaStride > 0 ? frame.rgbaStride : fw * 4;
    if (frame.isYuv || fw < 1 || fh < 1 || fw > W || fh > H
        || frame.rgbaPixels().size() < qsizetype(srcStride) * (fh - 1) + qsizetype(fw) * 4)
        return;
    const double toPictureX = double(fw) / W, toPictureY = double(fh) / H;
    const std::uint8_t *src = reinterpret_cast<const std::uint8_t *>(frame.rgbaPixels().constData());
    const Settings s = settingsOf(layer);
    // Canvas pixels back to the layer's quad, and the quad to frame pixels
    // from the picture's centre.
    bool invertible = false;
    const QTransform placement = LayerPlacement::canvasPlacement(layer, W, H);
    const QTransform toQuad = placement.inverted(&invertible);
    if (!invertible)
        return;
    const QRect reach = reachOf(placement, s, W, H);
    // Without a corner pin every w is 1, and dividing by it changes nothing.
    // (An inverted turn may leave its last entry a bit off 1: still affine.)
    const bool projective = !toQuad.isAffine();
    const double halfW = W / 2.0, halfH = H / 2.0;
    double key[3] = {s.keyColour[0], s.keyColour[1], s.keyColour[2]}, keyY, keyCr, keyCb;
    chromaOf(key, keyY, keyCr, keyCb);
    const double blurStep = s.blurRadius * 50.0 / 3.0;
    const std::vector<MaskTurn> turns = turnsOf(layer.masks);
    MaskRows maskRows(layer.masks, turns);
    const Rounding rounding(layer, W, H);

    const bool fullSize = fw == W && fh == H;
    auto pixel = [&](int x, int y) {
        if (!fullSize) {
            x = x * fw / W;
            y = y * fh / H;
        }
        return src + size_t(y) * size_t(srcStride) + size_t(x) * 4;
    };

    const int firstY = std::max(firstRow, reach.y());
    const int lastRow = std::min(endRow, reach.y() + reach.height());

    // A layer only moved, scaled and turned (masks aside) is drawn in
    // columns 128 pixels wide, each row of a column in two runs: first where
    // each pixel finds its picture's pixel (or none), then those pixels laid.
    // The first is plain arithmetic; the second reads the picture with
    // nothing between reads to wait on. A column's reads stay within a strip
    // of the picture, where a whole row of the canvas would cross many of
    // its rows (and pages) as it turns. Same arithmetic as the loop below.
    if (!projective && !rounding.on && !s.warp && !(s.pixelate && s.pixelSize > 1.5f)
        && !(s.blur && s.blurRadius > 0.001f) && !s.key
        && qint64(srcStride) * fh <= std::numeric_limits<std::int32_t>::max()) {
        std::int32_t found[columnWidth];
        const RowMap map{toQuad.m11(), toQuad.m12(), toQuad.m21(), toQuad.m22(), toQuad.m31(), toQuad.m32(),
                         halfW,        halfH,        toPictureX,   toPictureY,   fw,           fh,
                         srcStride,    4};
        // Full alpha over anything lays the picture's own bytes.
        const bool copies = canvas && opacity >= 1.0f;
        for (int x0 = reach.x(), xEnd = reach.x() + reach.width(); x0 < xEnd; x0 += columnWidth) {
            const int n = std::min(columnWidth, xEnd - x0);
            for (int y = firstY; y < lastRow; ++y) {
                const double py = y + 0.5;
                findRow(map, x0, n, y, found);
                maskRows.setRow(py);
                for (int i = 0; i < n; ++i) {
                    if (found[i] < 0 || src[found[i] + 3] == 0)
                        continue; // no picture there, or a clear pixel of it
                    const std::uint8_t *p = src + found[i];
                    const int x = x0 + i;
                    const double cover = layer.masks.empty() ? 1.0 : maskRows.coverAt(x + 0.5, py);
                    if (copies && p[3] == 255 && cover >= 1.0) {
                        std::uint8_t *o = canvas + (size_t(y) * size_t(W) + size_t(x)) * 4;
                        std::memcpy(o, p, 3);
                        o[3] = 255;
                        continue;
                    }
                    const double colour[3] = {double(p[0]), double(p[1]), double(p[2])};
                    float M = float(float(p[3]) / 255.0f * opacity);
                    if (!layer.masks.empty() && M > 0.0f)
                        M = float(M * cover);
                    if (M > 0.0f)
                        put(x, y, colour, M);
                }
            }
        }
        return;
    }

    for (int y = firstY; y < lastRow; ++y) {
        // Pixel centres, where the GPU samples its fragments.
        const double py = y + 0.5;
        maskRows.setRow(py);
        for (int x = reach.x(), end = reach.x() + reach.width(); x < end; ++x) {
            const double px = x + 0.5;
            double u = toQuad.m11() * px + toQuad.m21() * py + toQuad.m31();
            double v = toQuad.m12() * px + toQuad.m22() * py + toQuad.m32();
            if (projective) {
                const double qw = toQuad.m13() * px + toQuad.m23() * py + toQuad.m33();
                u /= qw;
                v /= qw;
            }
            u *= halfW;
            v *= halfH;
            const double cover = rounding.coverage(u, v, W, H);
            if (cover <= 0.0)
                continue;
            if (s.warp) {
                double nx = u / W + 0.5, ny = v / H + 0.5;
                warpPoint(s, nx, ny);
                u = (nx - 0.5) * W;
                v = (ny - 0.5) * H;
            }
            int X = pixelOf(W / 2.0 + u);
            int Y = pixelOf(H / 2.0 + v);
            if (s.pixelate && s.pixelSize > 1.5f) {
                X = int(std::floor(float(X) / s.pixelSize) * s.pixelSize);
                Y = int(std::floor(float(Y) / s.pixelSize) * s.pixelSize);
            }
            if (X < 0 || X >= W || Y < 0 || Y >= H)
                continue;

            double colour[3];
            const std::uint8_t *p = pixel(X, Y);
            if (s.blur && s.blurRadius > 0.001f) {
                double sum[3] = {0, 0, 0};
                for (int i = -3; i <= 3; ++i)
                    for (int j = -3; j <= 3; ++j) {
                        const int sx = std::clamp(int(X + i * blurStep), 0, W - 1);
                        const int sy = std::clamp(int(Y + j * blurStep), 0, H - 1);
                        const std::uint8_t *q = pixel(sx, sy);
                        for (int k = 0; k < 3; ++k)
                            sum[k] += q[k];
                    }
                for (int k = 0; k < 3; ++k)
                    colour[k] = sum[k] / 49.0;
            } else {
                for (int k = 0; k < 3; ++k)
                    colour[k] = p[k];
            }
            float M = float(float(p[3]) / 255.0f * opacity * cover);

            if (s.key && M > 0.0f) {
                double rgb[3] = {colour[0] / 255.0, colour[1] / 255.0, colour[2] / 255.0}, Yl, cr, cb;
                chromaOf(rgb, Yl, cr, cb);
                const double d = length(cr - keyCr, cb - keyCb);
                const double k = SoftwareCompositor::smoothStep(s.similarity, s.similarity + s.smoothness, d);
                const double keep =
                    SoftwareCompositor::smoothStep(s.similarity - s.spill, s.similarity + s.smoothness, d);
                for (int i = 0; i < 3; ++i)
                    colour[i] = (keep * rgb[i] + (1.0 - keep) * Yl) * 255.0;
                M = float(M * k);
            }
            if (!layer.masks.empty() && M > 0.0f)
                M = float(M * maskRows.coverAt(px, py));

            if (M > 0.0f)
                put(x, y, colour, M);
        }
    }
}

// The clipped colours (YuvGamut::Bounds::legal, rounded to levels) of the
// pixels beyond RGB that one band of a layer met last, by the pixel: a
// saturated picture holds the same few such colours over whole areas, and
// each is worked out once instead of at every pixel. The same bytes as
// rounding legal's answer each time.
class ClippedLevels
{
public:
    explicit ClippedLevels(const YuvGamut::Bounds &gamut) : gamut(gamut) { std::fill_n(keys, slotCount, absent); }
    // Writes the pixel's clipped luma, U and V levels.
    void get(int y, int u, int v, int &light, int &clippedU, int &clippedV)
    {
        const std::uint32_t key = std::uint32_t(y) << 16 | std::uint32_t(u) << 8 | std::uint32_t(v);
        const std::size_t slot = (key * 2654435761u) >> (32 - slotBits);
        if (keys[slot] != key) {
            const YuvGamut::Pixel legal = gamut.legal(y, u, v);
            keys[slot] = key;
            levels[slot][0] = std::uint8_t(legal.y + 0.5f);
            levels[slot][1] = std::uint8_t(int(legal.u + 0.5f));
            levels[slot][2] = std::uint8_t(int(legal.v + 0.5f));
        }
        light = levels[slot][0];
        clippedU = levels[slot][1];
        clippedV = levels[slot][2];
    }

private:
    static constexpr int slotBits = 10;
    static constexpr std::size_t slotCount = std::size_t(1) << slotBits;
    static constexpr std::uint32_t absent = 0xffffffffu; // no pixel's key: those have 24 bits
    const YuvGamut::Bounds &gamut;
    std::uint32_t keys[slotCount];
    std::uint8_t levels[slotCount][3];
};

// Draws a layer of planes (SoftwareCompositor::takesPlanes) at `opacity`
// on the colour rows [firstRow, endRow) of the 4:2:0 planes of a W x H
// canvas, and on their luma rows. Each pixel finds its picture's pixel as
// compositeLayer's columns find it, and its light is laid by its cover as
// compositeLayer lays a colour; each colour sample is the mean of its four
// pixels' colours, each laid over the sample by its cover, as the encoder's
// conversion of an RGBA frame makes it.
void composePlanesLayer(const ExportLayer &layer, float opacity, int W, int H, int firstRow, int endRow,
                        std::uint8_t *const out[3], const int outStrides[3])
{
    const VideoFrame &frame = *layer.frame;
    const int fw = frame.width, fh = frame.height;
    const QTransform placement = LayerPlacement::canvasPlacement(layer, W, H);
    const QTransform toQuad = placement.inverted();
    const QRect reach = reachOf(placement, Settings(), W, H);
    const double halfW = W / 2.0, halfH = H / 2.0;
    const RowMap map{toQuad.m11(),   toQuad.m12(),  toQuad.m21(),  toQuad.m22(),  toQuad.m31(), toQuad.m32(),
                     halfW,          halfH,         double(fw) / W, double(fh) / H, fw,          fh,
                     frame.yStride,  1,             frame.uStride, frame.fullChroma ? 0 : 1};
    const auto *srcY = reinterpret_cast<const std::uint8_t *>(frame.yPlane.constData());
    const auto *srcU = reinterpret_cast<const std::uint8_t *>(frame.uPlane.constData());
    const auto *srcV = reinterpret_cast<const std::uint8_t *>(frame.vPlane.constData());
    const std::vector<MaskTurn> turns = turnsOf(layer.masks);
    MaskRows maskRows(layer.masks, turns);
    // A pixel beyond what RGB shows is laid as its clipped colour, as the
    // RGBA picture that compositeLayer draws holds it.
    const YuvGamut::Bounds &gamut = YuvGamut::of(frame.yuvMatrix);
    ClippedLevels clipped(gamut);

    // Whole colour samples: even columns and rows around the reach.
    const int xStart = reach.x() / 2 * 2, xEnd = std::min(W, (reach.x() + reach.width() + 1) / 2 * 2);
    const int first = std::max(firstRow, reach.y() / 2);
    const int last = std::min(endRow, (reach.y() + reach.height() + 1) / 2);
    std::int32_t found[columnWidth], colour[columnWidth];
    // Per colour sample of a column: its pixels' covers and covered colours, summed.
    float cover[columnWidth / 2], sumU[columnWidth / 2], sumV[columnWidth / 2];
    // The same where every pixel found is covered whole: how many are, and their colours.
    const bool whole = opacity >= 1.0f && layer.masks.empty();
    int count[columnWidth / 2], wholeU[columnWidth / 2], wholeV[columnWidth / 2];
    // A placement that turns nothing maps columns and rows apart: a pixel
    // finds the picture's row of its own row and the column of its own
    // column. Once a row of a column block has found a pixel, the block's
    // other rows take its columns and look up one pixel for their row.
    const bool unturned = toQuad.m12() == 0.0 && toQuad.m21() == 0.0;
    std::int32_t across[columnWidth], acrossColour[columnWidth]; // picture column, and colour column; -1: none
    int probe = -1; // a column of the block that finds a pixel, once known
    const auto findPixels = [&](int x0, int n, int y) {
        if (probe < 0) {
            findRow(map, x0, n, y, found, colour);
            if (!unturned)
                return;
            const int at = int(std::find_if(found, found + n, [](std::int32_t f) { return f >= 0; }) - found);
            if (at == n)
                return;
            const std::int32_t down = found[at] / map.stride, downColour = (down >> map.colourShift) * map.colourStride;
            for (int i = 0; i < n; ++i) {
                across[i] = found[i] < 0 ? -1 : found[i] - down * map.stride;
                acrossColour[i] = found[i] < 0 ? -1 : colour[i] - downColour;
            }
            probe = at;
            return;
        }
        std::int32_t at, atColour;
        findRow(map, x0 + probe, 1, y, &at, &atColour);
        if (at < 0) { // the row lies off the picture
            std::fill_n(found, n, -1);
            std::fill_n(colour, n, -1);
            return;
        }
        const std::int32_t down = at / map.stride, rowStart = down * map.stride,
                           colourStart = (down >> map.colourShift) * map.colourStride;
        for (int i = 0; i < n; ++i) {
            found[i] = across[i] < 0 ? -1 : rowStart + across[i];
            colour[i] = across[i] < 0 ? -1 : colourStart + acrossColour[i];
        }
    };
    for (int x0 = xStart; x0 < xEnd; x0 += columnWidth) {
        const int n = std::min(columnWidth, xEnd - x0);
        probe = -1;
        for (int row = first; row < last; ++row) {
            if (whole) {
                std::fill_n(count, n / 2, 0);
                std::fill_n(wholeU, n / 2, 0);
                std::fill_n(wholeV, n / 2, 0);
            } else {
                std::fill_n(cover, n / 2, 0.0f);
                std::fill_n(sumU, n / 2, 0.0f);
                std::fill_n(sumV, n / 2, 0.0f);
            }
            for (int k = 0; k < 2; ++k) {
                const int y = 2 * row + k;
                const double py = y + 0.5;
                findPixels(x0, n, y);
                maskRows.setRow(py);
                std::uint8_t *o = out[0] + std::ptrdiff_t(y) * outStrides[0] + x0;
                if (whole) { // each pixel found covers whole
                    for (int i = 0; i < n; ++i) {
                        if (found[i] < 0)
                            continue;
                        const int light = srcY[found[i]], u = srcU[colour[i]], v = srcV[colour[i]];
                        count[i / 2] += 1;
                        if (gamut.holds(light, u, v)) {
                            o[i] = std::uint8_t(light);
                            wholeU[i / 2] += u;
                            wholeV[i / 2] += v;
                            continue;
                        }
                        int clippedLight, clippedU, clippedV;
                        clipped.get(light, u, v, clippedLight, clippedU, clippedV);
                        o[i] = std::uint8_t(clippedLight);
                        wholeU[i / 2] += clippedU;
                        wholeV[i / 2] += clippedV;
                    }
                    continue;
                }
                for (int i = 0; i < n; ++i) {
                    if (found[i] < 0)
                        continue;
                    float M = opacity;
                    if (!layer.masks.empty() && M > 0.0f)
                        M = float(M * maskRows.coverAt(x0 + i + 0.5, py));
                    if (!(M > 0.0f))
                        continue;
                    const YuvGamut::Pixel legal = gamut.legal(srcY[found[i]], srcU[colour[i]], srcV[colour[i]]);
                    if (M >= 1.0f)
                        o[i] = std::uint8_t(legal.y + 0.5f);
                    else
                        o[i] = PlainLayers::laid(legal.y, float(o[i]), M);
                    cover[i / 2] += M;
                    sumU[i / 2] += M * legal.u;
                    sumV[i / 2] += M * legal.v;
                }
            }
            std::uint8_t *u = out[1] + std::ptrdiff_t(row) * outStrides[1] + x0 / 2;
            std::uint8_t *v = out[2] + std::ptrdiff_t(row) * outStrides[2] + x0 / 2;
            if (whole) {
                // What the loop below gives for covers of 1, in integers.
                for (int j = 0; j < n / 2; ++j) {
                    if (count[j] == 4) {
                        u[j] = std::uint8_t((wholeU[j] + 2) >> 2);
                        v[j] = std::uint8_t((wholeV[j] + 2) >> 2);
                    } else if (count[j] > 0) {
                        const float below = 1.0f - float(count[j]) * 0.25f;
                        u[j] = std::uint8_t(float(wholeU[j]) * 0.25f + float(u[j]) * below + 0.5f);
                        v[j] = std::uint8_t(float(wholeV[j]) * 0.25f + float(v[j]) * below + 0.5f);
                    }
                }
                continue;
            }
            for (int j = 0; j < n / 2; ++j) {
                if (!(cover[j] > 0.0f))
                    continue;
                const float below = std::max(0.0f, 1.0f - cover[j] * 0.25f);
                u[j] = std::uint8_t(std::min(255.0f, sumU[j] * 0.25f + float(u[j]) * below + 0.5f));
                v[j] = std::uint8_t(std::min(255.0f, sumV[j] * 0.25f + float(v[j]) * below + 0.5f));
            }
        }
    }
}

// The premultiplied sum of a mix on the rows of one band, reused by the
// band's thread from frame to frame.
std::vector<float> &mixBuffer(size_t floats)
{
    thread_local std::vector<float> buffer;
    buffer.assign(floats, 0.0f);
    return buffer;
}

} // namespace

SoftwareCompositor::SoftwareCompositor(int threads)
{
    threadCount = threads > 0 ? threads : std::max(1, QThread::idealThreadCount());
    pool.setMaxThreadCount(std::max(1, threadCount - 1)); // the caller is one of them
}

SoftwareCompositor::~SoftwareCompositor()
{
    pool.waitForDone();
}

double SoftwareCompositor::smoothStep(double edge0, double edge1, double x)
{
    if (!(edge1 > edge0))
        return x < edge0 ? 0.0 : 1.0;
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

void SoftwareCompositor::compositeRows(const std::vector<ExportLayer> &layers, std::uint8_t *out, int width,
                                       int height, int firstRow, int endRow, bool onBlack)
{
    if (onBlack) {
        std::memset(out + size_t(firstRow) * size_t(width) * 4, 0, size_t(endRow - firstRow) * size_t(width) * 4);
    }
    // Each layer's colour is rounded to bytes as it is laid, as the plain
    // layers' shortcut and the GPU's 8-bit framebuffer round it.
    const auto over = [out, width](int x, int y, const double *colour, float M) {
        std::uint8_t *o = out + (size_t(y) * size_t(width) + size_t(x)) * 4;
        if (M >= 1.0f) { // what laid() gives at full alpha, for less work
            for (int k = 0; k < 3; ++k)
                o[k] = std::uint8_t(float(std::clamp(colour[k], 0.0, 255.0)) + 0.5f);
        } else {
            for (int k = 0; k < 3; ++k)
                o[k] = PlainLayers::laid(float(std::clamp(colour[k], 0.0, 255.0)), float(o[k]), M);
        }
        o[3] = 255;
    };
    for (size_t i = 0; i < layers.size();) {
        const size_t end = LayerMix::runEnd(layers, i);
        if (end == i + 1) {
            const ExportLayer &layer = layers[i++];
            if (layer.frame && layer.frame->hasPicture())
                compositeLayer(layer, LayerMix::strength(layer), width, height, firstRow, endRow, over, out);
            continue;
        }
        // A mix: each layer's premultiplied picture by its weight into one
        // sum, laid over the rows as the GPU lays its mix.
        std::vector<float> &sum = mixBuffer(size_t(endRow - firstRow) * size_t(width) * 4);
        const auto add = [&sum, width, firstRow](int x, int y, const double *colour, float M) {
            float *s = sum.data() + (size_t(y - firstRow) * size_t(width) + size_t(x)) * 4;
            for (int k = 0; k < 3; ++k)
                s[k] += M * float(std::clamp(colour[k], 0.0, 255.0));
            s[3] += M;
        };
        for (; i < end; ++i)
            if (layers[i].frame && layers[i].frame->hasPicture())
                compositeLayer(layers[i], LayerMix::strength(layers[i]), width, height, firstRow, endRow, add);
        for (int y = firstRow; y < endRow; ++y) {
            std::uint8_t *o = out + size_t(y) * size_t(width) * 4;
            const float *s = sum.data() + size_t(y - firstRow) * size_t(width) * 4;
            for (int x = 0; x < width; ++x, o += 4, s += 4) {
                if (s[3] <= 0.0f)
                    continue;
                for (int k = 0; k < 3; ++k)
                    o[k] = PlainLayers::mixLaid(s[k], s[3], float(o[k]));
                o[3] = 255;
            }
        }
    }
}

bool SoftwareCompositor::takesPlanes(const std::vector<ExportLayer> &layers, int width, int height, YuvMatrix matrix)
{
    if (layers.empty() || width % 2 || height % 2)
        return false;
    for (size_t i = 0; i < layers.size(); ++i) {
        const ExportLayer &layer = layers[i];
        if (!layer.frame || LayerMix::runEnd(layers, i) != i + 1 || !layer.effects.empty() || layer.borderRadius > 0.0f)
            return false;
        const VideoFrame &f = *layer.frame;
        const int shift = f.fullChroma ? 0 : 1; // of the colour planes' sizes
        const int colourWidth = f.width >> shift, colourRows = f.height >> shift;
        if (!f.isYuv || !f.opaque || f.yuvRange != YuvRange::Limited || f.yuvMatrix != matrix || f.width < 2
            || f.height < 2 || f.width % 2 || f.height % 2 || f.width > width || f.height > height
            || f.uStride != f.vStride || f.yStride < f.width || f.uStride < colourWidth
            || qint64(f.yStride) * f.height > std::numeric_limits<std::int32_t>::max()
            || f.yPlane.size() < qsizetype(f.yStride) * (f.height - 1) + f.width
            || f.uPlane.size() < qsizetype(f.uStride) * (colourRows - 1) + colourWidth
            || f.vPlane.size() < qsizetype(f.vStride) * (colourRows - 1) + colourWidth)
            return false;
        bool invertible = false;
        const QTransform toQuad = LayerPlacement::canvasPlacement(layer, width, height).inverted(&invertible);
        if (!invertible || !toQuad.isAffine())
            return false;
    }
    return true;
}

void SoftwareCompositor::composePlanes(const std::vector<ExportLayer> &layers, std::uint8_t *const planes[3],
                                       const int strides[3], int width, int height)
{
    const int rows = height / 2; // of colour samples
    const int n = std::min(threadCount == 1 ? 1 : threadCount * bandsPerThread, std::max(1, rows));
    PoolForEach::run(pool, n, threadCount, [&](int j) {
        const int first = int(std::int64_t(rows) * j / n);
        const int end = int(std::int64_t(rows) * (j + 1) / n);
        // Black first: limited range's.
        for (int y = 2 * first; y < 2 * end; ++y)
            std::memset(planes[0] + std::ptrdiff_t(y) * strides[0], 16, size_t(width));
        for (int c = 1; c < 3; ++c)
            for (int y = first; y < end; ++y)
                std::memset(planes[c] + std::ptrdiff_t(y) * strides[c], 128, size_t(width / 2));
        for (const ExportLayer &layer : layers)
            composePlanesLayer(layer, LayerMix::strength(layer), width, height, first, end, planes, strides);
    });
}

void SoftwareCompositor::composite(const std::vector<ExportLayer> &layers, std::uint8_t *out, int width, int height,
                                   bool onBlack)
{
    // Rows in bands a few times as many as the threads, taken in turn, so
    // that a thread the machine holds up leaves its rows to the others.
    const int n = std::min(threadCount == 1 ? 1 : threadCount * bandsPerThread, std::max(1, height));
    if (n == 1) {
        compositeRows(layers, out, width, height, 0, height, onBlack);
        return;
    }
    PoolForEach::run(pool, n, threadCount, [&layers, out, width, height, n, onBlack](int j) {
        const int first = int(std::int64_t(height) * j / n);
        const int end = int(std::int64_t(height) * (j + 1) / n);
        compositeRows(layers, out, width, height, first, end, onBlack);
    });
}
