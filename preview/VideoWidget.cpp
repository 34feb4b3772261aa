/*
 * Keeps the latest layer list and draws it through a FrameCompositor, either into a native window
 * laid over the widget or into framebuffer objects for grabs. setLayers stores the list and
 * schedules a paint; paintEvent and the surface's callback both lead to present, which calls
 * render. Mouse handling changes the zoom, the pan and the tracking line, and the next paint picks
 * them up. The mappings between widget and canvas rest on videoRect, whose y counts from the
 * widget's bottom. layerMutex guards the layers and the canvas size. Drawing needs the compositor
 * that initializeGL makes on the first show.
 */
#include "preview/VideoWidget.h"

#include "engine/composition/FrameCompositor.h"
#include "preview/PreviewSurface.h"

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double minimumZoom = 0.05;
constexpr double maximumZoom = 15.0;
constexpr double wheelFactor = 1.1;
// A tracking line must be longer than this, in canvas pixels.
constexpr double minimumTrackLine = 5.0;

} // namespace

VideoWidget::VideoWidget(QWidget *parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    // Every pixel comes from the surface above: nothing to clear or paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // The surface may be exposed before initializeGL has made a compositor; present returns at
    // once then.
    surface = new PreviewSurface([this] { present(); });
    container = QWidget::createWindowContainer(surface, this);
    // Wheel and drags are handled by this widget, so the container above it must let the mouse
    // through and take no keyboard focus.
    container->setAttribute(Qt::WA_TransparentForMouseEvents);
    container->setFocusPolicy(Qt::NoFocus);
    container->setGeometry(rect());
}

VideoWidget::~VideoWidget()
{
    // The container, a child, destroys the surface after this destructor.
    releaseGL();
}

bool VideoWidget::isValid() const
{
    // The compositor is made only once the context could be made current, so it stands for working
    // OpenGL; glContext alone may hold a context that failed to create.
    return compositor != nullptr;
}

void VideoWidget::makeCurrent()
{
    if (!glContext)
        return;
    // A context can be made current only on a window that has its platform window, which create()
    // makes.
    if (!surface->handle())
        surface->create();
    glContext->makeCurrent(surface);
}

void VideoWidget::doneCurrent()
{
    if (glContext)
        glContext->doneCurrent();
}

QOpenGLContext *VideoWidget::context() const
{
    return glContext.get();
}

void VideoWidget::setLayers(const std::vector<RenderLayer> &newLayers, int newCanvasWidth, int newCanvasHeight)
{
    std::lock_guard lock(layerMutex);
    // The caller may pass the widget's own list back, in which case only the canvas size is set.
    if (&newLayers != &layers)
        layers = newLayers;
    // The fallback keeps the stored size positive, since the geometry methods divide by it.
    canvasWidth = newCanvasWidth > 0 ? newCanvasWidth : 1920;
    canvasHeight = newCanvasHeight > 0 ? newCanvasHeight : 1080;
    hasLayers = true;
    update();
}

bool VideoWidget::holdsLayers(const std::vector<RenderLayer> &sameLayers, int sameCanvasWidth,
                              int sameCanvasHeight) const
{
    std::lock_guard lock(layerMutex);
    // A size of 0 finds no match, because setLayers stored its fallback instead. hasLayers tells
    // an empty list that was set from none set so far.
    return hasLayers && canvasWidth == sameCanvasWidth && canvasHeight == sameCanvasHeight && layers == sameLayers;
}

void VideoWidget::setOverlayPainter(std::function<void(QPainter &)> painter)
{
    overlayPainter = std::move(painter);
}

QSize VideoWidget::canvasSize() const
{
    std::lock_guard lock(layerMutex);
    return QSize(canvasWidth, canvasHeight);
}

// The rectangle the canvas covers, in whole widget units, with y measured from the bottom edge up
// to the picture's lower edge. A zoom of 0 or less means fitted, and the pan is ignored then.
VideoWidget::VideoRect VideoWidget::videoRect() const
{
    const QSize canvas = canvasSize();
    const int w = width(), h = height();
    VideoRect rect;
    rect.ratio = devicePixelRatio();
    if (zoom <= 0.0) {
        const float aspect = float(canvas.width()) / float(canvas.height());
        // A 1920 by 1080 canvas (1.78) in an 800 by 600 widget (1.33) takes the full width, is 450
        // high and leaves 75 above and below.
        if (aspect > float(w) / float(h)) {
            rect.width = w;
            rect.height = int(float(w) / aspect);
            rect.x = 0;
            rect.y = (h - rect.height) / 2;
        } else {
            rect.height = h;
            rect.width = int(float(h) * aspect);
            rect.x = (w - rect.width) / 2;
            rect.y = 0;
        }
        return rect;
    }
    // The small bias keeps a zoom taken from a whole rect width (a fit scale
    // turned explicit) at exactly that width despite rounding in the division.
    rect.width = int(canvas.width() * zoom + 1e-6);
    rect.height = int(canvas.height() * zoom + 1e-6);
    // The pan shifts a centred picture; a positive panY moves it up, because y counts upwards
    // here.
    rect.x = int((w - rect.width) * 0.5 + panX);
    rect.y = int((h - rect.height) * 0.5 + panY);
    return rect;
}

double VideoWidget::displayScale() const
{
    // Taken from the whole-number width really drawn, so it can differ slightly from zoom or
    // fitScale.
    return double(videoRect().width) / canvasSize().width();
}

QPointF VideoWidget::videoOriginGL() const
{
    const VideoRect rect = videoRect();
    // This y counts from the widget's top, unlike videoRect's: in a widget 600 high, a picture 450
    // high with y 95 has its upper edge at 55.
    return QPointF(rect.x, height() - rect.height - rect.y);
}

QPointF VideoWidget::widgetToCanvas(QPointF point) const
{
    const VideoRect rect = videoRect();
    const QSize canvas = canvasSize();
    const double top = height() - rect.height - rect.y;
    // Nothing is clamped: a point left of or above the picture gives negative canvas coordinates,
    // and one beyond it exceeds the canvas size.
    return QPointF((point.x() - rect.x) / rect.width * canvas.width(),
                   (point.y() - top) / rect.height * canvas.height());
}

QPointF VideoWidget::canvasToWidget(QPointF point) const
{
    const VideoRect rect = videoRect();
    const QSize canvas = canvasSize();
    const double top = height() - rect.height - rect.y;
    // Undoes widgetToCanvas as long as zoom, pan and sizes stay the same.
    return QPointF(point.x() / canvas.width() * rect.width + rect.x, point.y() / canvas.height() * rect.height + top);
}

double VideoWidget::fitScale() const
{
    // Makes the same choice of side as videoRect does when fitted, but without cutting the result
    // to whole units.
    const QSize canvas = canvasSize();
    const float aspect = float(canvas.width()) / float(canvas.height());
    if (aspect > float(width()) / float(height()))
        return double(width()) / canvas.width();
    return double(height()) / canvas.height();
}

// Draws the canvas alone, without zoom, pan, surround or overlays, at `size`, or at the canvas
// size when `size` is empty. The image is null without a compositor, before layers are set, or
// when the framebuffer cannot be made.
QImage VideoWidget::grabCanvasImage(QSize size)
{
    if (!isValid() || !compositor)
        return QImage();
    makeCurrent();
    QImage image;
    {
        // Held until the composite is done, as the compositor reads the shared list itself.
        std::lock_guard lock(layerMutex);
        if (hasLayers) {
            const QSize canvas(canvasWidth, canvasHeight);
            const QSize target = size.isEmpty() ? canvas : size;
            // The framebuffer is kept for the next grab and replaced only when the wanted size
            // changes.
            if (!canvasFbo || canvasFbo->size() != target)
                canvasFbo = std::make_unique<QOpenGLFramebufferObject>(target);
            if (canvasFbo->isValid()) {
                canvasFbo->bind();
                compositor->composite(layers, canvas, target, QRectF(QPointF(0, 0), QSizeF(target)),
                                      canvasFbo->handle());
                // The canvas is opaque: the compositor clears it to black.
                image = canvasFbo->toImage().convertToFormat(QImage::Format_RGB32);
                canvasFbo->release();
            }
        }
    }
    doneCurrent();
    return image;
}

void VideoWidget::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    const VideoRect rect = videoRect();
    const QSize canvas = canvasSize();
    if (delta == 0 || rect.width <= 0 || rect.height <= 0) {
        QWidget::wheelEvent(event);
        return;
    }
    const bool zoomIn = delta > 0;
    const double w = width(), h = height();
    // The scale on screen is used because zoom holds no scale while the picture is fitted.
    const double current = double(rect.width) / canvas.width();
    const double fit = fitScale();

    if (event->modifiers() & Qt::ShiftModifier) {
        panX = panY = 0.0;
        // The fit scale is sorted in among the fixed steps, so that stepping can stop at it too.
        std::array<double, 12> steps = {0.1, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0, 5.0, fit};
        std::sort(steps.begin(), steps.end());
        double next = current;
        if (zoomIn) {
            // The margin makes up for widths cut to whole units: a canvas 1366 wide at 0.25 is
            // drawn 341 wide, a scale of 0.2496, and without the margin zooming in would pick 0.25
            // again. Past the last step the scale stays.
            const auto it = std::find_if(steps.begin(), steps.end(), [&](double s) { return s > current + 0.01; });
            if (it != steps.end())
                next = *it;
        } else {
            const auto it = std::find_if(steps.rbegin(), steps.rend(), [&](double s) { return s < current - 0.01; });
            if (it != steps.rend())
                next = *it;
        }
        // Stored as fitted rather than as a number, so that the picture goes on following the
        // widget's size.
        if (std::abs(next - fit) < 0.001)
            zoom = -1.0;
        else
            zoom = std::clamp(next, minimumZoom, maximumZoom);
    } else {
        const double next =
            std::clamp(zoomIn ? current * wheelFactor : current / wheelFactor, minimumZoom, maximumZoom);
        // Keep the canvas point under the cursor where it is.
        const double cx = event->position().x(), cy = event->position().y();
        const double top = h - rect.height - rect.y;
        // The new left edge is the cursor less its distance to the old edge, rescaled; panX is
        // what that edge differs from the centred one. With widget and canvas both 1000 wide,
        // going from 1.0 to 1.1 at x 800 puts the edge at -80; the centred edge is -50, so panX is
        // -30.
        panX = cx - (cx - rect.x) / current * next - (w - canvas.width() * next) * 0.5;
        // The same from the top edge, with the sign turned because panY counts upwards.
        panY = (h - canvas.height() * next) * 0.5 - (cy - (cy - top) / current * next);
        zoom = next;
    }
    update();
    event->accept();
}

void VideoWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        panning = true;
        lastPanPos = event->position();
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (event->button() == Qt::LeftButton && manualTrackMode) {
        trackLineDragging = true;
        // Both ends are kept in canvas pixels, so the line stays on the same picture points when
        // the zoom or pan changes during the drag.
        trackLineStart = trackLineEnd = widgetToCanvas(event->position());
        update();
        return;
    }
    QWidget::mousePressEvent(event);
}

void VideoWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (panning) {
        const QPointF position = event->position();
        if (zoom <= 0.0)
            zoom = displayScale(); // the fitted scale made explicit: no jump
        panX += position.x() - lastPanPos.x();
        // Widget y grows downwards and panY upwards, so dragging down by 10 lowers panY by 10.
        panY += lastPanPos.y() - position.y();
        lastPanPos = position;
        update();
        return;
    }
    if (manualTrackMode && trackLineDragging) {
        trackLineEnd = widgetToCanvas(event->position());
        update();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void VideoWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton && panning) {
        panning = false;
        setCursor(Qt::ArrowCursor);
        return;
    }
    if (event->button() == Qt::LeftButton && manualTrackMode && trackLineDragging) {
        trackLineDragging = false;
        trackLineEnd = widgetToCanvas(event->position());
        const QLineF line(trackLineStart, trackLineEnd);
        // A shorter line is dropped and the mode stays on, so that the user can draw another.
        if (line.length() > minimumTrackLine) {
            // The mode ends before the signal goes out, so a slot that runs directly finds the
            // drag finished and may start the mode again.
            manualTrackMode = false;
            update();
            emit trackingLineComplete(trackClipId, line);
            return;
        }
        trackLineStart = trackLineEnd = QPointF();
        update();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void VideoWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        // Back to fitted; the pan is cleared as well, or it would return with the next explicit
        // zoom.
        zoom = -1.0;
        panX = panY = 0.0;
        update();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void VideoWidget::showEvent(QShowEvent *event)
{
    // Later shows change nothing here, as initializeGL returns once a context object exists.
    initializeGL();
    QWidget::showEvent(event);
}

void VideoWidget::resizeEvent(QResizeEvent *event)
{
    // No layout manages the container, so it has to be resized by hand.
    container->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void VideoWidget::initializeGL()
{
    // A context that failed also ends here: creation is tried once, and isValid stays false
    // afterwards.
    if (glContext)
        return;
    if (!surface->handle())
        surface->create();
    glContext = std::make_unique<QOpenGLContext>();
    // Context and window must have compatible formats, so the context asks for what the surface
    // asked for, stencil included.
    glContext->setFormat(surface->requestedFormat());
    if (!glContext->create() || !glContext->makeCurrent(surface)) {
        qWarning("VideoWidget: no OpenGL context for the preview");
        return;
    }
    // The function pointers are resolved from the current context, so this has to follow
    // makeCurrent.
    initializeOpenGLFunctions();
    compositor = std::make_unique<FrameCompositor>();
    compositor->initialize();
    glContext->doneCurrent();
}

void VideoWidget::releaseGL()
{
    if (!compositor)
        return;
    // OpenGL objects are deleted in their own context, so it must be current while the framebuffer
    // and the compositor go.
    makeCurrent();
    canvasFbo.reset();
    compositor.reset();
    doneCurrent();
}

void VideoWidget::paintEvent(QPaintEvent *)
{
    present();
}

void VideoWidget::present()
{
    // Buffers may be swapped only on an exposed window; the surface's callback presents again once
    // it is.
    if (!compositor || !surface->isExposed())
        return;
    if (!glContext->makeCurrent(surface))
        return;
    // The target is in device pixels: 800 by 600 at a ratio of 1.5 is 1200 by 900.
    render(glContext->defaultFramebufferObject(), size() * devicePixelRatio());
    glContext->swapBuffers(surface);
}

// Draws what present shows, overlays included, but into a framebuffer of its own, so the surface
// need not be exposed.
QImage VideoWidget::grabFramebuffer()
{
    if (!isValid())
        return QImage();
    makeCurrent();
    const qreal ratio = devicePixelRatio();
    const QSize target = size() * ratio;
    QImage image;
    // The stencil is attached for the overlays' painter, which fills paths through it.
    QOpenGLFramebufferObject fbo(target, QOpenGLFramebufferObject::CombinedDepthStencil);
    if (fbo.isValid()) {
        fbo.bind();
        render(fbo.handle(), target);
        image = fbo.toImage();
        // With the ratio set, the image has the widget's size in logical units.
        image.setDevicePixelRatio(ratio);
        fbo.release();
    }
    doneCurrent();
    return image;
}

void VideoWidget::render(unsigned framebuffer, QSize target)
{
    // Taken before the lock below, because videoRect locks layerMutex itself through canvasSize.
    const VideoRect rect = videoRect();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // A scissor box left enabled would limit the clear to its own area.
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, target.width(), target.height());
    glClearColor(0.188f, 0.188f, 0.188f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    {
        std::lock_guard lock(layerMutex);
        if (hasLayers && canvasWidth > 0 && canvasHeight > 0) {
            // Device pixels with y from the bottom, as the compositor expects.
            const QRectF deviceRect(int(rect.x * rect.ratio), int(rect.y * rect.ratio), int(rect.width * rect.ratio),
                                    int(rect.height * rect.ratio));
            compositor->composite(layers, QSize(canvasWidth, canvasHeight), target, deviceRect, framebuffer);
        }
    }
    if (!manualTrackMode && !overlayPainter)
        return;
    // The painter draws into whichever framebuffer is bound.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    QOpenGLPaintDevice device(target);
    device.setDevicePixelRatio(rect.ratio);
    QPainter painter(&device);
    painter.setFont(font());
    // Painted first, so that the overlays lie on top of the hint.
    paintTrackingHint(painter);
    if (overlayPainter)
        overlayPainter(painter);
}

void VideoWidget::paintTrackingHint(QPainter &painter)
{
    if (!manualTrackMode)
        return;
    // The overlay painter that follows gets the painter as it was.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (trackLineDragging) {
        // Mapped at each paint, so the line follows the present zoom and pan.
        const QPointF start = canvasToWidget(trackLineStart);
        const QPointF end = canvasToWidget(trackLineEnd);
        painter.setPen(QPen(Qt::yellow, 3));
        painter.setBrush(QColor(255, 255, 0, 100));
        painter.drawLine(start, end);
        painter.drawEllipse(start, 5, 5);
        painter.drawEllipse(end, 5, 5);
    }
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("Click and drag a line between two high-contrast feature points to anchor "
                                    "rotation."));
    painter.restore();
}
