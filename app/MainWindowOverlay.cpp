// What the main window draws over the preview picture: the boxes of tracked
// objects and the handles of the clip being edited on the preview. Positions
// come from the same placement as the hit tests, so a handle is drawn where
// a press finds it.

#include "app/MainWindow.h"

#include "app/CanvasGeometry.h"
#include "preview/VideoWidget.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>

namespace {

// Draws over the preview picture in two layers: the boxes of tracked objects, then, in canvas edit
// mode, the outlines of the edited clip's masks and its handles. Clip and mask positions are
// worked out in canvas pixels and converted to widget pixels before drawing. While no mask is
// being edited, the clip gets either its full set of transform handles or, when these do not fit
// in the preview, two buttons at fixed places. The helpers leave their pen and brush set on the
// painter, so each drawing step must choose its own or knowingly reuse what is left.
const QColor handleBlue(42, 130, 218);

// The width is in the painter's current units: widget pixels in most places, canvas pixels under
// the scaled painter of the mask drawing.
QPen pen(const QColor &colour, double width, Qt::PenStyle style = Qt::SolidLine)
{
    QPen p(colour, width, style);
    p.setCapStyle(Qt::SquareCap);
    p.setJoinStyle(Qt::BevelJoin);
    return p;
}

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

void disc(QPainter &painter, QPointF centre, double radius, const QBrush &fill, const QPen &outline)
{
    painter.setPen(outline);
    painter.setBrush(fill);
    painter.drawEllipse(centre, radius, radius);
}

} // namespace

void MainWindow::paintPreviewOverlay(QPainter &painter)
{
    drawTrackingOverlay(painter);
    if (canvasEditMode)
        drawCanvasEditOverlay(painter);
}

// Looks neither at the playhead nor at hidden tracks, so it can be true while no box is actually
// drawn.
bool MainWindow::overlayFollowsPlayhead() const
{
    return canvasEditMode || std::any_of(model.clips.begin(), model.clips.end(), [](const Clip &clip) {
               return clip.trackType == 0 && clip.tracker.enabled && clip.tracker.showBox;
           });
}

// The dark disc is one pixel larger and goes first, leaving a soft rim that keeps the white handle
// visible on bright pictures.
void MainWindow::drawOverlayHandle(QPainter &painter, QPointF centre, float radius)
{
    disc(painter, centre, radius + 1.0, QColor(0, 0, 0, 100), Qt::NoPen);
    disc(painter, centre, radius, Qt::white, pen(handleBlue, 1.5));
}

void MainWindow::drawTrackingOverlay(QPainter &painter)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double W = model.settings.width, H = model.settings.height;
    // Going through the tracks in ascending order puts the boxes of higher tracks on top where
    // they overlap.
    for (int track = 0; track < model.videoTrackCount(); ++track) {
        if (model.videoTracks[size_t(track)].hidden)
            continue;
        for (const Clip &clip : model.clips) {
            // The end is exclusive: at a cut, the clip that starts there gets a box and the one
            // that ends there does not.
            if (clip.trackType != 0 || clip.trackIndex != track || playhead < clip.start
                || playhead >= clip.end() || !clip.tracker.enabled || !clip.tracker.showBox)
                continue;
            const double t = playhead - clip.start;
            // On the tracked point as the picture shows it: scaled and
            // mirrored with the picture, on the clip's centre when centring.
            const ClipTracker::Pose pose = clip.trackerPoseAt(t);
            QPointF offset;
            if (clip.tracker.action != 1) {
                // With a pose offset of 40, an automatic scale of 1.5 and a clip scale of 0.5, the
                // box moves by 30 canvas pixels; a negative clip scale moves it the other way.
                const double autoScale = clip.autoScale.valueAt(t);
                offset = QPointF(pose.offsetX * autoScale * clip.scaleX.valueAt(t),
                                 pose.offsetY * autoScale * clip.scaleY.valueAt(t));
            }
            // posX and posY count from the canvas centre: on a canvas 1920 wide, a posX of 100 and
            // an offset of 30 give x = 1090.
            const QPointF p = canvasToWidget(W / 2.0 + clip.posX.valueAt(t) + offset.x(),
                                             H / 2.0 + clip.posY.valueAt(t) + offset.y());
            // In widget pixels, since the painter is not scaled here: the box keeps its size on
            // screen whatever the preview's zoom.
            const double b = 80.0 * pose.scale;
            painter.save();
            painter.translate(p);
            painter.rotate(pose.rotation);
            painter.setBrush(Qt::NoBrush);
            const QRectF square(-b / 2.0, -b / 2.0, b, b);
            // The wider white line under the black one leaves a thin light edge, readable on dark
            // and bright pictures alike.
            painter.setPen(pen(Qt::white, 3));
            painter.drawRect(square);
            painter.setPen(pen(Qt::black, 2));
            painter.drawRect(square);
            painter.drawLine(QPointF(-15, 0), QPointF(15, 0));
            painter.drawLine(QPointF(0, -15), QPointF(0, 15));
            painter.restore();
            // The rotation has been undone by now, so the label stays level, placed by the corner
            // of the unrotated square.
            painter.setPen(Qt::black);
            painter.drawText(QPointF(p.x() + b / 2.0 + 5.0, p.y() - b / 2.0 - 5.0), QStringLiteral("TRACKED OBJECT"));
        }
    }
    painter.restore();
}

void MainWindow::drawCanvasEditOverlay(QPainter &painter)
{
    // Returns before painter.save(), so the save and restore calls stay paired when the id matches
    // no clip.
    const Clip *clip = model.clipById(canvasEditClipId);
    if (!clip)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = clipLocalTime(*clip);
    const CanvasGeometry g(*clip, model.settings, t);
    const double s = videoWidget->displayScale();

    for (int j = 0; j < clip->masks.size(); ++j) {
        const ClipMask &mask = clip->masks[j];
        const CanvasGeometry::MaskPlace place = g.mask(mask);
        const QColor colour = mask.inverted ? QColor(255, 193, 7) : handleBlue;
        const bool edited = j == canvasEditMaskIndex;
        painter.save();
        // From here the origin is the mask's centre, the axes follow its rotation and one unit is
        // one canvas pixel, so the shapes below are simply centred on zero.
        painter.translate(toWidget(place.centre));
        painter.rotate(place.angle);
        painter.scale(s, s);
        painter.setBrush(Qt::NoBrush);
        // 1.5 canvas pixels, but never thinner than a widget pixel: thinner
        // lines vanish from a preview drawn without multisampling.
        const double outline = std::max(1.5, 1.0 / s);
        // At s = 0.5 the outline is max(1.5, 2) = 2 canvas pixels, which is one widget pixel; at s
        // = 1 it is 1.5.
        painter.setPen(edited ? pen(colour, outline) : pen(withAlpha(colour, 150), outline, Qt::DashLine));
        const double w = place.width, h = place.height;
        if (mask.shape == 1)
            painter.drawEllipse(QPointF(), w / 2.0, h / 2.0);
        else
            painter.drawRect(QRectF(-w / 2.0, -h / 2.0, w, h));
        if (edited) {
            for (const QPointF &corner : {QPointF(-w / 2, -h / 2), QPointF(w / 2, -h / 2), QPointF(w / 2, h / 2),
                                          QPointF(-w / 2, h / 2)}) {
                // Dividing by s cancels the painter's scale, so the handle's radius stays 4 widget
                // pixels: at s = 0.5 it is 8 canvas pixels.
                disc(painter, corner, 4.0 / s + 1.0, QColor(0, 0, 0, 100), Qt::NoPen);
                disc(painter, corner, 4.0 / s, Qt::white, pen(handleBlue, 1.5));
            }
            painter.setBrush(Qt::NoBrush);
            painter.setPen(pen(colour, 1.0 / s));
            // The stalk is 40 canvas pixels long and shrinks with the preview, unlike the knob:
            // for h = 200 it runs from -100 to -140.
            painter.drawLine(QPointF(0, -h / 2.0), QPointF(0, -h / 2.0 - 40.0));
            const QPointF knob(0, -h / 2.0 - 40.0);
            disc(painter, knob, 4.5 / s + 1.0, QColor(0, 0, 0, 100), Qt::NoPen);
            disc(painter, knob, 4.5 / s, Qt::white, pen(handleBlue, 1.5));
        }
        painter.restore();
    }

    // -1 means that no mask is being edited; otherwise the clip's own handles stay out of the
    // mask's way.
    if (canvasEditMaskIndex == -1) {
        if (manualTrackingEnabled && clip->tracker.enabled) {
            const QPointF point = toWidget(g.trackerPoint());
            painter.setBrush(Qt::NoBrush);
            painter.setPen(pen(QColor(212, 136, 6), 2));
            painter.drawEllipse(point, 15.0, 15.0);
            painter.drawLine(point - QPointF(20, 0), point + QPointF(20, 0));
            painter.drawLine(point - QPointF(0, 20), point + QPointF(0, 20));
        }
        if (handlesFitInPreview(*clip))
            drawTransformHandles(painter, g);
        else
            drawOverlayButtons(painter, g);
    }
    painter.restore();
}

void MainWindow::drawTransformHandles(QPainter &painter, const CanvasGeometry &g)
{
    const CanvasGeometry::Corners pinned = g.pinnedCorners();
    QPolygonF box;
    // The order goes round the outline, or the polygon would cross itself. It also makes box[0]
    // and box[1] the ends of the top edge, used for the rotation line below.
    for (int corner : {CanvasGeometry::TopLeft, CanvasGeometry::TopRight, CanvasGeometry::BottomRight,
                       CanvasGeometry::BottomLeft})
        box << toWidget(pinned[size_t(corner)]);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(withAlpha(handleBlue, 200), 1.5));
    painter.drawPolygon(box);
    for (const QPointF &corner : box) {
        disc(painter, corner, 5.0, QColor(0, 0, 0, 100), Qt::NoPen);
        disc(painter, corner, 4.0, Qt::white, pen(handleBlue, 1.5));
    }
    for (int corner : {CanvasGeometry::TopLeft, CanvasGeometry::TopRight, CanvasGeometry::BottomRight,
                       CanvasGeometry::BottomLeft}) {
        const QPointF centre = toWidget(g.radiusHandle(CanvasGeometry::Corner(corner)));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(pen(QColor(0, 0, 0, 150), 2.5));
        painter.drawEllipse(centre, 6.0, 6.0);
        painter.setPen(pen(Qt::white, 1.5));
        painter.drawEllipse(centre, 6.0, 6.0);
        painter.drawPoint(centre);
    }
    const QPointF rotate = toWidget(g.rotateHandle());
    painter.setPen(pen(withAlpha(handleBlue, 150), 1));
    painter.drawLine((box[0] + box[1]) / 2.0, rotate);
    // Drawn after the line so that the handle covers its end.
    drawOverlayHandle(painter, rotate, 4.5f);

    const QPointF anchor = toWidget(g.anchor(anchorX, anchorY));
    disc(painter, anchor, 6.0, QColor(0, 0, 0, 100), pen(Qt::white, 1.5));
    // The cross uses the white pen that disc has left set.
    painter.drawLine(anchor - QPointF(9, 0), anchor + QPointF(9, 0));
    painter.drawLine(anchor - QPointF(0, 9), anchor + QPointF(0, 9));
}

// The buttons are placed from the widget's edges rather than from the clip, so they stay in reach
// when the clip's handles lie outside the preview.
void MainWindow::drawOverlayButtons(QPainter &painter, const CanvasGeometry &g)
{
    QPolygonF box;
    const CanvasGeometry::Corners corners = g.boxCorners();
    for (int corner : {CanvasGeometry::TopLeft, CanvasGeometry::TopRight, CanvasGeometry::BottomRight,
                       CanvasGeometry::BottomLeft})
        box << toWidget(corners[size_t(corner)]);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(QColor(255, 255, 255, 100), 1, Qt::DashLine));
    painter.drawPolygon(box);

    QPen stroke(Qt::white, 2);
    stroke.setCapStyle(Qt::RoundCap);
    const double cx = videoWidget->width() / 2.0;
    disc(painter, QPointF(cx, 50), 18, QColor(0, 0, 0, 150), Qt::NoPen);
    QPainterPath arc(QPointF(cx - 6, 48));
    // Angles count anticlockwise from three o'clock, so this sweeps clockwise from the upper left,
    // over the top and right, to the lower left. arcTo first joins the path's starting point to
    // the arc with a short line.
    arc.arcTo(QRectF(cx - 8, 42, 16, 16), 135, -270);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(stroke);
    painter.drawPath(arc);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPolygon(QPolygonF({QPointF(cx - 6, 48), QPointF(cx - 2, 45), QPointF(cx - 10, 45)}));

    // Centre of the square button: in an 800 by 600 widget it is (750, 550), and the button covers
    // 732 to 768 across and 532 to 568 down.
    const double x = videoWidget->width() - 50.0, y = videoWidget->height() - 50.0;
    painter.setBrush(QColor(0, 0, 0, 150));
    painter.drawRect(QRectF(x - 18, y - 18, 36, 36));
    painter.setPen(stroke);
    painter.drawLine(QPointF(x - 8, y + 8), QPointF(x + 8, y - 8));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // One arrowhead at each end of the diagonal, pointing outwards to the upper right and the
    // lower left.
    painter.drawPolygon(QPolygonF({QPointF(x + 8, y - 8), QPointF(x + 2, y - 8), QPointF(x + 8, y - 2)}));
    painter.drawPolygon(QPolygonF({QPointF(x - 8, y + 8), QPointF(x - 2, y + 8), QPointF(x - 8, y + 2)}));
}
