/*
 * Draws layers into a framebuffer through a context of its own and copies the pixels out to
 * memory. initialize() must succeed before composite() draws anything; all calls, the destructor's
 * release() included, belong on one thread. The surface is borrowed and must outlive the context.
 */
#include "workers/GpuExportCompositor.h"

#include "engine/composition/FrameCompositor.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>


GpuExportCompositor::GpuExportCompositor() = default;

GpuExportCompositor::~GpuExportCompositor()
{
    release();
}

bool GpuExportCompositor::initialize(QOffscreenSurface *offscreen, int w, int h)
{
    if (!offscreen || !offscreen->isValid())
        return false;
    auto made = std::make_unique<QOpenGLContext>();
    if (!made->create() || !made->makeCurrent(offscreen))
        return false;
    // Kept only once it is current: until then `context` stays null, and composite() and release()
    // do nothing.
    context = std::move(made);
    surface = offscreen;
    width = w;
    height = h;
    target = std::make_unique<QOpenGLFramebufferObject>(w, h);
    compositor = std::make_unique<FrameCompositor>();
    if (!target->isValid() || !compositor->initialize()) {
        release();
        return false;
    }
    return true;
}

void GpuExportCompositor::composite(const std::vector<ExportLayer> &layers, std::uint8_t *out)
{
    if (!context)
        return;
    context->makeCurrent(surface);
    compositor->composite(layers, QSize(width, height), QSize(width, height), QRectF(0, 0, width, height),
                          target->handle());
    QOpenGLExtraFunctions *f = context->extraFunctions();
    f->glBindFramebuffer(GL_FRAMEBUFFER, target->handle());
    // Rows are packed without padding, as `out` has room for the pixels alone.
    f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    f->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    f->glBindFramebuffer(GL_FRAMEBUFFER, context->defaultFramebufferObject());
}

void GpuExportCompositor::release()
{
    if (!context)
        return;
    // The compositor and the framebuffer free their GL objects when destroyed, which needs this
    // context current, so it goes last.
    context->makeCurrent(surface);
    compositor.reset();
    target.reset();
    context->doneCurrent();
    context.reset();
}
