#pragma once

// The preview monitor: shows the render loop's layers on a canvas of the
// project's size, fitted into the widget or zoomed and panned, and lets the
// user draw the manual tracking line; the main window paints its overlays
// through a hook. All composition is FrameCompositor's: the widget holds no
// shader code, and it knows nothing of the project model.
// The widget itself is raster and takes the input; each paint event composes
// into a native OpenGL window (PreviewSurface) that covers it, with an
// OpenGL context of the widget's own, so the main window around it is never
// composed through OpenGL.

#include "engine/composition/RenderLayer.h"

#include <QImage>
#include <QLineF>
#include <QOpenGLFunctions>
#include <QPointF>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class FrameCompositor;
class PreviewSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QPainter;

class VideoWidget : public QWidget, protected QOpenGLFunctions
{
    Q_OBJECT

public:
    // Where the canvas lies in the widget, in widget pixels: x from the left
    // edge, y from the bottom edge (the OpenGL convention), and the device
    // pixel ratio that turns them into framebuffer pixels.
    struct VideoRect
    {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        qreal ratio = 1.0;
    };

    explicit VideoWidget(QWidget *parent = nullptr);
    ~VideoWidget() override;

    // Takes a copy of the layers to draw on a canvas of the given size (a size
    // that is not positive becomes 1920 by 1080) and schedules a repaint.
    void setLayers(const std::vector<RenderLayer> &newLayers, int newCanvasWidth, int newCanvasHeight);
    // Whether the layers it draws now are these, on a canvas of this size.
    bool holdsLayers(const std::vector<RenderLayer> &sameLayers, int sameCanvasWidth, int sameCanvasHeight) const;
    // Called with the widget's painter at the end of every paint, above the
    // picture and the tracking line. An empty function draws nothing.
    void setOverlayPainter(std::function<void(QPainter &)> painter);

    QSize canvasSize() const;
    VideoRect videoRect() const;
    // Widget pixels per canvas pixel, zoom included.
    double displayScale() const;
    // The canvas's top-left corner in widget coordinates (y down).
    QPointF videoOriginGL() const;
    QPointF widgetToCanvas(QPointF point) const;
    QPointF canvasToWidget(QPointF point) const;

    // The current picture at canvas size (or drawn at `size`), rendered
    // off-screen: no background, no overlays, whatever the zoom and pan. A
    // null image before the first setLayers or while the widget has no
    // OpenGL context.
    QImage grabCanvasImage(QSize size = QSize());
    // The picture as shown, overlays included, drawn off-screen at the
    // widget's size in device pixels.
    QImage grabFramebuffer();

    // Whether the OpenGL context and the compositor are ready (once the
    // widget was first shown).
    bool isValid() const;
    // Makes the widget's context current on its window, or releases it.
    void makeCurrent();
    void doneCurrent();
    QOpenGLContext *context() const;

    // The manual tracking line. The main window starts it by switching
    // `manualTrackMode` on, setting `trackClipId` and clearing both points;
    // a left-button drag longer than 5 canvas pixels ends it with
    // trackingLineComplete. The points are canvas pixels.
    bool manualTrackMode = false;
    bool trackLineDragging = false;
    int trackClipId = -1;
    QPointF trackLineStart;
    QPointF trackLineEnd;

signals:
    void trackingLineComplete(int clipId, QLineF line);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Makes the context and the compositor the first time the widget shows.
    void initializeGL();
    // Composes the picture and paints the overlays into `framebuffer`, of
    // `target` device pixels.
    void render(unsigned framebuffer, QSize target);
    // Renders into the window and swaps, when it is exposed.
    void present();
    // The scale at which the whole canvas fits the widget.
    double fitScale() const;
    void paintTrackingHint(QPainter &painter);
    // Frees the compositor's GL resources while its context is still alive.
    void releaseGL();

    double zoom = -1.0; // widget pixels per canvas pixel; not positive: fit
    double panX = 0.0;  // widget pixels, x to the right
    double panY = 0.0;  // widget pixels, y upwards
    bool panning = false;
    QPointF lastPanPos;

    mutable std::mutex layerMutex; // guards the four below
    std::vector<RenderLayer> layers;
    int canvasWidth = 1920;
    int canvasHeight = 1080;
    bool hasLayers = false;

    std::function<void(QPainter &)> overlayPainter;
    PreviewSurface *surface = nullptr; // owned by its container
    QWidget *container = nullptr;
    std::unique_ptr<QOpenGLContext> glContext;
    std::unique_ptr<FrameCompositor> compositor;
    // The canvas alone, kept between grabs of the same size (the scopes
    // take one twenty times a second).
    std::unique_ptr<QOpenGLFramebufferObject> canvasFbo;
};
