#pragma once

// An off-screen OpenGL context with a frame compositor, for tests that
// composite layers and read the picture back; and the colour checks they use.

#include "engine/composition/FrameCompositor.h"

#include <QColor>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QString>

#include <cmath>
#include <memory>
#include <vector>

class CompositorRig
{
public:
    // False without a usable context (run under Xvfb with Mesa).
    bool start()
    {
        surface.create();
        if (!context.create() || !context.makeCurrent(&surface))
            return false;
        compositor = std::make_unique<FrameCompositor>();
        return compositor->initialize();
    }

    void stop()
    {
        context.makeCurrent(&surface);
        compositor.reset();
        context.doneCurrent();
    }

    // The layers composited onto a target of the preview's grey; a null
    // rectangle is the whole target.
    QImage render(const std::vector<RenderLayer> &layers, QSize canvas, QSize target, QRectF rect = QRectF())
    {
        QOpenGLFramebufferObject fbo(target);
        fbo.bind();
        auto *f = context.functions();
        f->glViewport(0, 0, target.width(), target.height());
        f->glClearColor(0.188f, 0.188f, 0.188f, 1.0f);
        f->glClear(GL_COLOR_BUFFER_BIT);
        compositor->composite(layers, canvas, target,
                              rect.isNull() ? QRectF(QPointF(0, 0), QSizeF(target)) : rect, fbo.handle());
        return fbo.toImage().convertToFormat(QImage::Format_RGBA8888);
    }

    int uploads() const { return compositor->uploads(); }

private:
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<FrameCompositor> compositor;
};

// A mask in canvas pixels, turned by no angle.
inline LayerMask layerMask(int type, QPointF center, QSizeF size, float feather, bool inverted = false)
{
    LayerMask m;
    m.type = type;
    m.inverted = inverted;
    m.centerX = float(center.x());
    m.centerY = float(center.y());
    m.sizeX = float(size.width());
    m.sizeY = float(size.height());
    m.feather = feather;
    return m;
}

inline bool near(QColor a, QColor b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

inline QString describe(QColor c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
