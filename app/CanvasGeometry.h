#pragma once

// Where a clip and its masks lie on the project canvas at one clip-local
// time: the placement the canvas editor's handles, hit tests and overlays
// share. Canvas pixels only; mapping to the preview widget is the caller's.
// The tracker's offsets are not part of the clip's placement, its rotation
// and scale are. Masks lie where the render draws them
// (PreviewLayers::maskPlacement), on the tracked point.

#include <QPointF>
#include <QSizeF>

#include <array>

struct Clip;
struct ClipMask;
struct MediaItem;
struct ProjectSettings;

// v turned by `degrees` (y down, so positive turns clockwise on screen).
QPointF rotatedBy(QPointF v, double degrees);
double lengthOf(QPointF v);

class CanvasGeometry
{
public:
    // Corners in handle order: top-left, top-right, bottom-left, bottom-right.
    enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };
    using Corners = std::array<QPointF, 4>;

    struct MaskPlace
    {
        QPointF centre;
        double angle = 0.0;     // degrees, the clip's included
        double clipAngle = 0.0; // the clip's turn the mask is carried with
        double scaleX = 1.0;    // the clip's scale the mask is carried with
        double scaleY = 1.0;
        double width = 0.1;
        double height = 0.1;
        Corners corners;
        QPointF rotateHandle;
    };

    CanvasGeometry(const Clip &clip, const ProjectSettings &settings, double t);

    double width() const { return W; }
    double height() const { return H; }
    QPointF centre() const { return C; }
    double angle() const { return theta; }
    double scaleX() const { return sx; }
    double scaleY() const { return sy; }

    // A clip-local point (canvas pixels from the clip centre, before scaling).
    QPointF place(QPointF local) const;
    QPointF anchor(double anchorX, double anchorY) const { return place({anchorX, anchorY}); }
    QPointF trackerPoint() const;
    QPointF rotateHandle() const;
    // The clip box's corners with and without the corner pin's offsets.
    Corners pinnedCorners() const;
    Corners boxCorners() const;
    // The corner radius handle of a corner, 35 canvas pixels inside the box.
    QPointF radiusHandle(Corner corner) const;
    MaskPlace mask(const ClipMask &mask) const;

    // Index of the corner pin the picture shows (the last enabled one), -1 when none.
    static int shownCornerPin(const Clip &clip);
    // The medium's picture fitted into the canvas: its size.
    static QSizeF fittedFrame(const MediaItem *media, double canvasWidth, double canvasHeight);

private:
    const Clip &clip;
    double t;
    double W, H;
    QPointF C;
    double theta;
    double sx, sy;
};
