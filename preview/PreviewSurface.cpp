/*
 * Asks for a stencil buffer before the native window is created, and passes expose and resize
 * events on as one callback.
 */
#include "preview/PreviewSurface.h"

#include <QSurfaceFormat>

PreviewSurface::PreviewSurface(std::function<void()> exposed)
    : m_exposed(std::move(exposed))
{
    setSurfaceType(QSurface::OpenGLSurface);
    // The overlays' painter fills paths through the stencil.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    setFormat(format);
    setFlag(Qt::WindowTransparentForInput);
}

void PreviewSurface::exposeEvent(QExposeEvent *)
{
    // An expose event also arrives when the window gets hidden; nothing is presented then.
    if (isExposed())
        m_exposed();
}

void PreviewSurface::resizeEvent(QResizeEvent *)
{
    if (isExposed())
        m_exposed();
}
