/*
 * Works out where a layer's picture lands, as one matrix from its -1..1 quad to canvas pixels. The
 * shown size is fitted into the canvas first; position, tracker, rotation and scale are stacked on
 * that, and a usable corner pin goes in front of them.
 */
#include "engine/composition/LayerPlacement.h"

#include "engine/composition/RenderLayer.h"

#include <QPolygonF>

namespace LayerPlacement
{

QSizeF fittedSize(int frameW, int frameH, double canvasW, double canvasH)
{
    double fitW = canvasW, fitH = canvasH;
    if (frameW <= 0 || frameH <= 0 || canvasH <= 0.0)
        return {fitW, fitH};
    // A 1920 x 1080 picture on a 1080 x 1920 canvas has a = 1.78 against c = 0.56: it keeps the
    // full width and gets int(607.5) = 607 rows. Ratios within 0.001 fill the canvas.
    const double a = double(frameW) / frameH, c = canvasW / canvasH;
    if (a > c + 0.001)
        fitH = double(int(canvasW / a));
    else if (a < c - 0.001)
        fitW = double(int(canvasH * a));
    return {fitW, fitH};
}

std::optional<QTransform> cornerPin(const RenderLayer &layer, double fitW, double fitH)
{
    if (!layer.cornerPinEnabled)
        return std::nullopt;
    const auto &p = layer.cornerPin;
    const double hx = fitW / 2.0, hy = fitH / 2.0;
    const QPolygonF square({QPointF(-1, -1), QPointF(1, -1), QPointF(1, 1), QPointF(-1, 1)});
    // The pin stores its corners as TL, TR, BL, BR, but the polygon runs round the quad, so
    // indices 6 and 7 come before 4 and 5.
    const QPolygonF pinned({QPointF(p[0] / hx - 1, p[1] / hy - 1), QPointF(p[2] / hx + 1, p[3] / hy - 1),
                            QPointF(p[6] / hx + 1, p[7] / hy + 1), QPointF(p[4] / hx - 1, p[5] / hy + 1)});
    QTransform pin;
    if (!QTransform::quadToQuad(square, pinned, pin))
        return std::nullopt;
    return pin;
}

QTransform canvasPlacement(const RenderLayer &layer, double canvasW, double canvasH)
{
    // The picture as shown: turned and with its pixels' shape.
    const QSize shown = layer.frame ? shownSize(*layer.frame) : QSize(0, 0);
    const QSizeF fit = fittedSize(shown.width(), shown.height(), canvasW, canvasH);
    // "Center object" brings the tracked point to the layer position and
    // cancels the tracked turn and scale; otherwise the picture turns about
    // the tracked point.
    const bool centre = layer.trackerMode == 1;
    // QTransform applies the latest call first: a point is scaled, shifted by the tracked point,
    // turned, then moved into place.
    QTransform m;
    m.translate(canvasW / 2.0 + layer.posX, canvasH / 2.0 + layer.posY);
    if (!centre)
        m.translate(double(layer.trackerX) * layer.scaleX, double(layer.trackerY) * layer.scaleY);
    m.rotate(centre ? double(layer.rotation) - layer.trackerRotation : double(layer.rotation) + layer.trackerRotation);
    m.translate(-double(layer.trackerX) * layer.scaleX, -double(layer.trackerY) * layer.scaleY);
    const double sx = centre ? double(layer.scaleX) / layer.trackerScale : double(layer.scaleX);
    const double sy = centre ? double(layer.scaleY) / layer.trackerScale : double(layer.scaleY);
    m.scale(fit.width() / 2.0 * sx, fit.height() / 2.0 * sy);
    if (const std::optional<QTransform> pin = cornerPin(layer, fit.width(), fit.height()))
        return *pin * m;
    return m;
}

} // namespace LayerPlacement
