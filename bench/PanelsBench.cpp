/*
 * Benchmarks the colour scopes and the effect previews. The scopes are measured twice: drawing
 * traces from a ready picture, and grabbing that picture back from a shown VideoWidget. The
 * previews are rendered directly in an offscreen OpenGL context and then through
 * EffectPreviewGenerator's requests and answers. Objects the runs need are made at registration
 * and kept alive by the closures; where a part can't get OpenGL, a note takes the place of its
 * runs.
 */
#include "bench/PanelsBench.h"

#include "bench/BenchRunner.h"
#include "engine/composition/RenderLayer.h"
#include "engine/pictures/VideoFrame.h"
#include "panels/ColorScopesWidget.h"
#include "preview/VideoWidget.h"
#include "workers/EffectPreviewGenerator.h"
#include "workers/EffectPreviewRenderer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QFile>

#include <memory>
#include <vector>

namespace {

// A 1920x1080 picture with bars and a gradient, as a grabbed preview frame.
QImage benchFrame()
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1920, 1080);
    gradient.setColorAt(0, Qt::black);
    gradient.setColorAt(1, Qt::white);
    painter.fillRect(image.rect(), gradient);
    const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    // Bar starts are rounded down and the width is 274, so the fourth bar covers columns 822 to
    // 1095 and the fifth starts at 1097; the gradient shows through at column 1096.
    for (int i = 0; i < 7; ++i)
        painter.fillRect(QRect(i * 1920 / 7, 0, 1920 / 7, 540), bars[i]);
    return image;
}

void addScopesBench(BenchRunner &runner)
{
    const auto frame = std::make_shared<QImage>(benchFrame());
    const QString group = QStringLiteral("scopes, 1920x1080 frame (tick 50 ms)");
    runner.add(group, "ColorScopesWidget luma waveform", 50, [frame](long n) {
        double sum = 0;
        for (long i = 0; i < n; ++i)
            sum += ColorScopesWidget::traceImage(*frame, ColorScopesWidget::LumaWaveform).pixel(0, 255);
        return sum;
    });
    runner.add(group, "ColorScopesWidget RGB parade", 50, [frame](long n) {
        double sum = 0;
        for (long i = 0; i < n; ++i)
            sum += ColorScopesWidget::traceImage(*frame, ColorScopesWidget::RgbParade).pixel(0, 255);
        return sum;
    });
    runner.add(group, "peer: bare luma loop over the frame's pixels", 50, [frame](long n) {
        double sum = 0;
        for (long i = 0; i < n; ++i) {
            // Holds the worst case: 1920 x 1080 pixels at 255 make 528 768 000, which fits even a
            // 32-bit long.
            long total = 0;
            for (int y = 0; y < frame->height(); ++y) {
                // Reading the line as QRgb relies on the 32-bit pixels of Format_RGB32 that
                // benchFrame chose.
                const auto *line = reinterpret_cast<const QRgb *>(frame->constScanLine(y));
                // The weights add up to 1000, so white stays 255 and pure red gives 299 * 255 /
                // 1000 = 76.
                for (int x = 0; x < frame->width(); ++x)
                    total += (299 * qRed(line[x]) + 587 * qGreen(line[x]) + 114 * qBlue(line[x])) / 1000;
            }
            sum += double(total);
        }
        return sum;
    });
}

// The scopes' grab of a shown 1920x1080 preview frame, at the traces' size
// beside the whole canvas (as it was grabbed before).
void addScopesGrabBench(BenchRunner &runner)
{
    auto widget = std::make_shared<VideoWidget>();
    widget->resize(800, 450);
    widget->show();
    QElapsedTimer wait;
    wait.start();
    // isValid turns true once the widget has its OpenGL context, which can need events to be
    // processed after show. After 5 s without one, both grab runs are dropped.
    while (!widget->isValid() && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!widget->isValid()) {
        runner.note([] { return QStringLiteral("scopes grab: no OpenGL widget (skipped)"); });
        return;
    }
    auto frame = std::make_shared<VideoFrame>();
    const QImage picture = benchFrame().convertToFormat(QImage::Format_RGBA8888);
    frame->valid = true;
    frame->width = picture.width();
    frame->height = picture.height();
    frame->rgbaStride = int(picture.bytesPerLine());
    // QByteArray copies the pixels, so the frame doesn't depend on picture, which ends with this
    // function. The stride is 1920 * 4 = 7680 bytes.
    frame->rgba = QByteArray(reinterpret_cast<const char *>(picture.constBits()), int(picture.sizeInBytes()));
    RenderLayer layer;
    layer.frame = frame;
    widget->setLayers({layer}, 1920, 1080);
    const QString group = QStringLiteral("scopes grab of a 1920x1080 preview");
    runner.add(group, "grabCanvasImage at the traces' size (256x144)", 20, [widget](long n) {
        double sum = 0;
        for (long i = 0; i < n; ++i)
            sum += widget->grabCanvasImage(ColorScopesWidget::traceSize()).pixel(10, 10);
        return sum;
    });
    runner.add(group, "peer: grabCanvasImage at canvas size", 20, [widget](long n) {
        double sum = 0;
        for (long i = 0; i < n; ++i)
            sum += widget->grabCanvasImage().pixel(10, 10);
        return sum;
    });
}

struct PreviewGl
{
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<EffectPreviewRenderer> renderer;
    std::unique_ptr<QOpenGLFramebufferObject> peerTarget;

    // The framebuffer, and the renderer made in the same context, have to go while that context is
    // current. Leaving them to the members' own destructors would not ensure that.
    ~PreviewGl()
    {
        if (!context.isValid() || !context.makeCurrent(&surface))
            return;
        renderer.reset();
        peerTarget.reset();
        context.doneCurrent();
    }
};

void addPreviewBench(BenchRunner &runner)
{
    auto gl = std::make_shared<PreviewGl>();
    gl->surface.create();
    if (!gl->context.create() || !gl->context.makeCurrent(&gl->surface)) {
        runner.note([] { return QStringLiteral("effect previews: no OpenGL context, skipped"); });
        return;
    }
    gl->renderer = std::make_unique<EffectPreviewRenderer>();
    gl->renderer->initialize();
    gl->peerTarget = std::make_unique<QOpenGLFramebufferObject>(EffectPreviewRenderer::width,
                                                                EffectPreviewRenderer::height);
    auto folder = std::make_shared<QTemporaryDir>();
    const QString transition = folder->filePath(QStringLiteral("mix.frag"));
    {
        // The inner block closes the file, so the shader is fully written before a run reads it.
        QFile file(transition);
        if (file.open(QIODevice::WriteOnly))
            file.write("void main() { gl_FragColor = mix(texture2D(texA, vTexCoord), texture2D(texB, vTexCoord), "
                       "progress); }\n");
    }

    const QString group = QStringLiteral("effect previews, 160x90");
    // Makes one bench body per payload. Each makes the context current again, since other OpenGL
    // code run in between may have switched it. The progress runs from 0 to 30/31 and starts over,
    // so neighbouring renders differ and 1.0 isn't reached.
    auto render = [gl](const QString &payload) {
        return [gl, payload](long n) {
            gl->context.makeCurrent(&gl->surface);
            double sum = 0;
            for (long i = 0; i < n; ++i)
                sum += gl->renderer->render(payload, double(i % 31) / 31.0).pixel(80, 45);
            return sum;
        };
    };
    runner.add(group, "Blur (compositor pass)", 200, render(QStringLiteral("vorlix/effect:Blur")));
    runner.add(group, "Chroma Key over checkerboard", 200, render(QStringLiteral("vorlix/effect:ChromaKey")));
    runner.add(group, "transition shader", 200, render(QStringLiteral("vorlix/transitionShader:") + transition));
    runner.add(group, "peer: clear + read back of a 160x90 FBO", 200, [gl](long n) {
        gl->context.makeCurrent(&gl->surface);
        double sum = 0;
        for (long i = 0; i < n; ++i) {
            gl->peerTarget->bind();
            auto *f = gl->context.functions();
            f->glClearColor(float(i % 7) / 7.0f, 0, 0, 1);
            f->glClear(GL_COLOR_BUFFER_BIT);
            sum += gl->peerTarget->toImage().pixel(80, 45);
        }
        return sum;
    });

    // Through the worker: request, answer on the GUI thread, next request.
    auto worker = std::make_shared<EffectPreviewGenerator>();
    worker->ensureStarted();
    // folder isn't used in the body: holding it keeps the temporary directory on disk, and with it
    // the shader file that the transition run's payload names.
    runner.addSelfTimed(group, "EffectPreviewGenerator round trip (Blur)", [worker, folder](long) {
        const int previews = 100;
        QEventLoop loop;
        int answered = 0;
        const auto connection = QObject::connect(worker.get(), &EffectPreviewGenerator::previewReady, &loop,
                                                 [&](const QString &, const QImage &) {
                                                     // One request is under way at a time: each answer
                                                     // sends the next. With the first request below,
                                                     // answers 1 to 99 bring the total to 100, and the
                                                     // 100th ends the loop. Nothing else here ends it, so
                                                     // each request must be answered.
                                                     if (++answered < previews)
                                                         worker->requestPreview(QStringLiteral("vorlix/effect:Blur"),
                                                                                double(answered % 31) / 31.0);
                                                     else
                                                         loop.quit();
                                                 });
        QElapsedTimer timer;
        timer.start();
        worker->requestPreview(QStringLiteral("vorlix/effect:Blur"), 0.0);
        loop.exec();
        // answered and loop are captured by reference, so the connection must not outlive this
        // call.
        QObject::disconnect(connection);
        return double(timer.nsecsElapsed()) / previews;
    });
}

} // namespace

void addPanelsBench(BenchRunner &runner)
{
    addScopesBench(runner);
    addScopesGrabBench(runner);
    addPreviewBench(runner);
}
