/*
 * Answers preview requests on a worker thread with its own OpenGL context. The surface comes from
 * ensureStarted; beginThread makes the context current on it and builds the renderer, work draws
 * with that renderer, and endThread takes both down on the same thread.
 */
#include "workers/EffectPreviewGenerator.h"

#include "workers/EffectPreviewRenderer.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

EffectPreviewGenerator::EffectPreviewGenerator(QObject *parent)
    : QueueWorker(parent)
{
}

EffectPreviewGenerator::~EffectPreviewGenerator()
{
    // The surface goes last, because the worker's context is current on it until endThread has
    // run.
    stopWorker();
    delete surface;
}

void EffectPreviewGenerator::ensureStarted()
{
    if (!surface) {
        surface = new QOffscreenSurface();
        surface->setFormat(QSurfaceFormat::defaultFormat());
        surface->create();
    }
    if (!isRunning())
        startWorker();
}

void EffectPreviewGenerator::requestPreview(const QString &payload, double value)
{
    enqueueReplacing({payload, value, 0}, [&payload](const PreviewRequest &r) { return r.payload == payload; });
}

void EffectPreviewGenerator::beginThread()
{
    context = std::make_unique<QOpenGLContext>();
    context->setFormat(surface ? surface->format() : QSurfaceFormat::defaultFormat());
    if (!surface || !context->create() || !context->makeCurrent(surface)) {
        context.reset();
        return;
    }
    renderer = std::make_unique<EffectPreviewRenderer>();
    // A renderer that fails to initialise is dropped, so work falls back to the blank picture
    // while the context stays for endThread to release.
    if (!renderer->initialize())
        renderer.reset();
}

void EffectPreviewGenerator::endThread()
{
    renderer.reset(); // needs the context current
    if (context)
        context->doneCurrent();
    context.reset();
}

QImage EffectPreviewGenerator::work(const PreviewRequest &request)
{
    return renderer ? renderer->render(request.payload, request.value) : EffectPreviewRenderer::blankPreview();
}

void EffectPreviewGenerator::deliver(const PreviewRequest &request, QImage image)
{
    emit previewReady(request.payload, image);
}
