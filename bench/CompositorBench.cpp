/*
 * Measures the frame compositor on 1080p layers inside an offscreen OpenGL context, beside cheaper
 * work on the same pictures. The setup makes one shared `GlState` with the context, the target,
 * the test frames and the textures, checks a composite against a conversion done on the CPU, and
 * then registers the cases. Their bodies run later: `timeOps` makes the context current and
 * repeats one operation, which ends by waiting for the GPU or by reading the target back. Each
 * body also keeps its best time in a shared double, from which the notes below the table are
 * worked out.
 */
#include "bench/CompositorBench.h"

#include "bench/BenchRunner.h"
#include "engine/composition/FrameCompositor.h"
#include "engine/composition/RenderLayer.h"
#include "engine/pictures/VideoFrame.h"
#include "engine/pictures/YuvColour.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

namespace {

// Both sizes are even, so the 4:2:0 chroma planes are exactly 960 x 540.
constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;
// The frames and textures are made for this many layers and indexed by layer, so no case may ask
// for more. The largest count used below is 6.
constexpr int maxLayers = 6;

// The context, its target and everything made in it; released with the
// context current again.
struct GlState
{
    // Members are destroyed in reverse order, so the context goes before the surface it was made
    // current on.
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<QOpenGLFramebufferObject> target;
    std::unique_ptr<FrameCompositor> compositor;
    unsigned uploadTextures[maxLayers][3] = {};
    std::vector<VideoFramePtr> frames;     // YUV, one per layer
    std::vector<VideoFramePtr> rgbaFrames; // RGBA, one per layer
    // The peer of a layer: one textured quad drawn by a trivial program.
    std::unique_ptr<QOpenGLShaderProgram> quadProgram;
    unsigned quadTextures[maxLayers] = {};
    unsigned quadBuffer = 0;
    std::vector<unsigned char> readBack; // the target's pixels after each composite

    ~GlState()
    {
        // Without a usable context there is nothing to release: a setup that stopped early also
        // ends up here.
        if (!context.isValid() || !context.makeCurrent(&surface))
            return;
        // These three own GL objects and must go while the context is current. Left to the member
        // destructors, they would be released after doneCurrent below.
        compositor.reset();
        target.reset();
        quadProgram.reset();
        // The array is contiguous, so its first element stands for all 18 names. GL ignores names
        // that are still zero, which lets a half-finished setup be cleaned up the same way.
        context.functions()->glDeleteTextures(maxLayers * 3, &uploadTextures[0][0]);
        context.functions()->glDeleteTextures(maxLayers, quadTextures);
        context.functions()->glDeleteBuffers(1, &quadBuffer);
        context.doneCurrent();
    }

    bool makeCurrent() { return context.makeCurrent(&surface); }
};

// A 4:2:0 frame with gradients in all three planes, shifted by `index` so
// that no two layers carry the same bytes.
VideoFramePtr gradientFrame(int index)
{
    auto f = std::make_shared<VideoFrame>();
    f->isYuv = true;
    f->valid = true;
    f->width = frameWidth;
    f->height = frameHeight;
    f->yuvRange = YuvRange::Limited; // what HD video usually is
    f->yuvMatrix = YuvMatrix::Bt709;
    f->yStride = frameWidth;
    f->uStride = f->vStride = frameWidth / 2;
    f->yPlane.resize(qsizetype(f->yStride) * frameHeight);
    f->uPlane.resize(qsizetype(f->uStride) * (frameHeight / 2));
    f->vPlane.resize(qsizetype(f->vStride) * (frameHeight / 2));
    // The span is 3000. For index 0 the luma runs from 16 in the top left corner to 16 + 219 *
    // 2998 / 3000 = 234 in the bottom right, inside the limited range of 16 to 235.
    const int span = frameWidth + frameHeight;
    for (int y = 0; y < frameHeight; ++y) {
        auto *row = reinterpret_cast<unsigned char *>(f->yPlane.data()) + qsizetype(y) * f->yStride;
        for (int x = 0; x < frameWidth; ++x)
            row[x] = static_cast<unsigned char>(16 + 219 * ((x + y + 97 * index) % span) / span);
    }
    const int cw = frameWidth / 2, ch = frameHeight / 2;
    for (int y = 0; y < ch; ++y) {
        auto *u = reinterpret_cast<unsigned char *>(f->uPlane.data()) + qsizetype(y) * f->uStride;
        auto *v = reinterpret_cast<unsigned char *>(f->vPlane.data()) + qsizetype(y) * f->vStride;
        for (int x = 0; x < cw; ++x) {
            // U changes along x and V along y. Both run from 16 to 239, within the limited chroma
            // range that ends at 240.
            u[x] = static_cast<unsigned char>(16 + 224 * ((x + 31 * index) % cw) / cw);
            v[x] = static_cast<unsigned char>(16 + 224 * ((y + 17 * index) % ch) / ch);
        }
    }
    return f;
}

// An opaque RGBA frame of gradients, shifted by `index` like the YUV ones.
VideoFramePtr rgbaGradientFrame(int index)
{
    auto f = std::make_shared<VideoFrame>();
    f->valid = true;
    f->width = frameWidth;
    f->height = frameHeight;
    f->rgbaStride = frameWidth * 4;
    f->rgba.resize(qsizetype(f->rgbaStride) * frameHeight);
    for (int y = 0; y < frameHeight; ++y) {
        auto *row = reinterpret_cast<unsigned char *>(f->rgba.data()) + qsizetype(y) * f->rgbaStride;
        for (int x = 0; x < frameWidth; ++x) {
            // The divisor leaves room for the largest shift, so no value wraps: red is at most
            // (1919 + 97 * 5) * 255 / 2502 = 245, and green at most 248 in the same way. A larger
            // `maxLayers` widens the divisor with it.
            row[4 * x] = static_cast<unsigned char>((x + 97 * index) * 255 / (frameWidth + 97 * maxLayers));
            row[4 * x + 1] = static_cast<unsigned char>((y + 31 * index) * 255 / (frameHeight + 31 * maxLayers));
            row[4 * x + 2] = static_cast<unsigned char>((x + y) % 256);
            row[4 * x + 3] = 255;
        }
    }
    return f;
}

std::vector<RenderLayer> makeLayers(const GlState &gl, int count, bool blur)
{
    std::vector<RenderLayer> layers(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The layers share the frames of `gl` and copy no pixels. `count` must not exceed the
        // number of frames made.
        layers[size_t(i)].frame = gl.frames[size_t(i)];
        if (blur) {
            LayerEffect effect;
            effect.type = LayerEffect::Blur;
            effect.blurRadius = 0.1f;
            layers[size_t(i)].effects.push_back(effect);
        }
    }
    return layers;
}

void compositeOnce(GlState &gl, const std::vector<RenderLayer> &layers)
{
    const QSize size(frameWidth, frameHeight);
    gl.target->bind();
    gl.compositor->composite(layers, size, size, QRectF(QPointF(0, 0), QSizeF(size)), gl.target->handle());
    // GL calls may return before the work is done. Without this wait the timer would measure
    // little more than the handing over of commands.
    gl.context.functions()->glFinish();
}

// The target's pixels into memory, as an export reads each composed frame.
void readTarget(GlState &gl)
{
    auto *f = gl.context.functions();
    f->glBindFramebuffer(GL_FRAMEBUFFER, gl.target->handle());
    // With an alignment of 1 the rows are written without padding, which is how `readBack` is
    // sized.
    f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    f->glReadPixels(0, 0, frameWidth, frameHeight, GL_RGBA, GL_UNSIGNED_BYTE, gl.readBack.data());
}

void compositeAndRead(GlState &gl, const std::vector<RenderLayer> &layers)
{
    const QSize size(frameWidth, frameHeight);
    gl.target->bind();
    gl.compositor->composite(layers, size, size, QRectF(QPointF(0, 0), QSizeF(size)), gl.target->handle());
    // No glFinish is needed here, because reading pixels into memory has to wait until they are
    // drawn.
    readTarget(gl);
}

// The least any compositor does per opaque full-frame RGBA layer: upload
// its pixels into a texture kept from the last time, draw one quad with it
// through a program that only samples, and read the target back.
void quadsAndRead(GlState &gl, int count)
{
    auto *f = gl.context.functions();
    // The compositor draws in the same context and may leave other state behind, so the peer sets
    // what it depends on each time: target, viewport, blending, program, buffer and texture unit.
    f->glBindFramebuffer(GL_FRAMEBUFFER, gl.target->handle());
    f->glViewport(0, 0, frameWidth, frameHeight);
    // The pictures are opaque, so each quad simply replaces what is below it.
    f->glDisable(GL_BLEND);
    gl.quadProgram->bind();
    f->glBindBuffer(GL_ARRAY_BUFFER, gl.quadBuffer);
    gl.quadProgram->enableAttributeArray(0);
    // An attribute array left enabled by an earlier draw would still be read from, though this
    // quad has no second attribute.
    gl.quadProgram->disableAttributeArray(1);
    gl.quadProgram->setAttributeBuffer(0, GL_FLOAT, 0, 2, 0);
    gl.quadProgram->setUniformValue("picture", 0);
    f->glActiveTexture(GL_TEXTURE0);
    // RGBA rows of 1920 pixels are 7680 bytes, a multiple of 4, so this alignment adds no padding.
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (int i = 0; i < count; ++i) {
        f->glBindTexture(GL_TEXTURE_2D, gl.quadTextures[i]);
        // The upload replaces the content of a texture that already has its storage, so the peer
        // does not pay for an allocation per frame.
        f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frameWidth, frameHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                           gl.rgbaFrames[size_t(i)]->rgbaPixels().constData());
        f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    gl.quadProgram->release();
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    readTarget(gl);
}

// The program, quad and textures of the peer; false when they do not build.
bool makeQuadPeer(GlState &gl)
{
    auto *f = gl.context.functions();
    gl.quadProgram = std::make_unique<QOpenGLShaderProgram>();
    gl.quadProgram->addShaderFromSourceCode(QOpenGLShader::Vertex,
                                            "attribute vec2 position;\n"
                                            "varying vec2 uv;\n"
                                            "void main() { uv = position * 0.5 + 0.5; "
                                            "gl_Position = vec4(position, 0.0, 1.0); }\n");
    gl.quadProgram->addShaderFromSourceCode(QOpenGLShader::Fragment,
                                            "uniform sampler2D picture;\n"
                                            "varying vec2 uv;\n"
                                            "void main() { gl_FragColor = texture2D(picture, uv); }\n");
    // A location takes effect at the next link, so it has to be bound before it. `quadsAndRead`
    // relies on position being attribute 0.
    gl.quadProgram->bindAttributeLocation("position", 0);
    if (!gl.quadProgram->link())
        return false;
    // Four corners as a triangle strip covering the target. The vertex shader turns -1 to 1 into
    // texture coordinates 0 to 1: -1 * 0.5 + 0.5 = 0.
    const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    f->glGenBuffers(1, &gl.quadBuffer);
    f->glBindBuffer(GL_ARRAY_BUFFER, gl.quadBuffer);
    f->glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glGenTextures(maxLayers, gl.quadTextures);
    for (unsigned texture : gl.quadTextures) {
        f->glBindTexture(GL_TEXTURE_2D, texture);
        // The null pointer reserves storage without filling it; the pixels come with the
        // glTexSubImage2D calls in `quadsAndRead`.
        f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, frameWidth, frameHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // The default minifying filter expects mipmaps. These textures have none, so without this
        // line they would be incomplete and not sample their picture.
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    f->glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

// The three planes of each of the first `count` frames into their own
// textures, as the compositor uploads them.
void uploadOnce(GlState &gl, int count)
{
    auto *f = gl.context.functions();
    // The planes hold one byte per pixel, so a row may have any length; an alignment of 1 suits
    // them all.
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < count; ++i) {
        const VideoFrame &frame = *gl.frames[size_t(i)];
        const QByteArray *planes[3] = {&frame.yPlane, &frame.uPlane, &frame.vPlane};
        const int strides[3] = {frame.yStride, frame.uStride, frame.vStride};
        for (int p = 0; p < 3; ++p) {
            f->glBindTexture(GL_TEXTURE_2D, gl.uploadTextures[i][p]);
            // The row length is counted in pixels. With one byte per pixel that equals the stride,
            // which can be passed unchanged.
            f->glPixelStorei(GL_UNPACK_ROW_LENGTH, strides[p]);
            f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p ? frame.width / 2 : frame.width,
                               p ? frame.height / 2 : frame.height, GL_RED, GL_UNSIGNED_BYTE, planes[p]->constData());
        }
    }
    // This setting stays with the context. `quadsAndRead` does not set it and needs 0, which means
    // rows as long as the picture is wide.
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    f->glFinish();
}

// Nanoseconds of one `op`, averaged over at least two operations and a
// quarter of a second. The runner keeps the best of its rounds, so the first
// round's one-time costs drop out.
double timeOps(GlState &gl, const std::function<void()> &op)
{
    // The bodies run long after the setup, and another benchmark may have made its own context
    // current in between.
    if (!gl.makeCurrent())
        return 0.0;
    QElapsedTimer timer;
    timer.start();
    long count = 0;
    // An operation of 100 ms runs three times, until 300 ms have passed; one of 400 ms still runs
    // twice.
    do {
        op();
        ++count;
    } while (count < 2 || timer.nsecsElapsed() < 250'000'000);
    return double(timer.nsecsElapsed()) / double(count);
}

// The centre pixel of a one-layer composite against the conversion done
// here; false when the compositor draws something else.
bool checkOutput(GlState &gl)
{
    // One plain layer without effects should come out as its frame converted to RGB and nothing
    // more, which makes it easy to predict.
    compositeOnce(gl, makeLayers(gl, 1, false));
    const QImage image = gl.target->toImage().convertToFormat(QImage::Format_RGBA8888);
    const VideoFrame &frame = *gl.frames[0];
    // At pixel (960, 540) of frame 0 the planes hold 125 for Y (16 + 219 * 1500 / 3000) and 128
    // for both U and V.
    const int x = frameWidth / 2, y = frameHeight / 2;
    const YuvColour::Conversion conversion = YuvColour::conversion({frame.yuvRange, frame.yuvMatrix});
    auto sample = [](const QByteArray &plane, int stride, int px, int py) {
        return static_cast<unsigned char>(plane[qsizetype(py) * stride + px]) / 255.0;
    };
    // The offsets come off before the matrix is applied. The chroma position is half the luma
    // position, as these planes have half the width and height.
    const double yuv[3] = {sample(frame.yPlane, frame.yStride, x, y) - conversion.offset[0],
                           sample(frame.uPlane, frame.uStride, x / 2, y / 2) - conversion.offset[1],
                           sample(frame.vPlane, frame.vStride, x / 2, y / 2) - conversion.offset[2]};
    double expected[3];
    for (int row = 0; row < 3; ++row) {
        // The matrix is stored row by row, three numbers for each of red, green and blue.
        const float *m = conversion.matrix + 3 * row;
        expected[row] = m[0] * yuv[0] + m[1] * yuv[1] + m[2] * yuv[2];
    }
    const QColor got = image.pixelColor(x, y);
    const int channels[3] = {got.red(), got.green(), got.blue()};
    for (int c = 0; c < 3; ++c) {
        // Clamped first, then rounded to the nearest byte by adding 0.5: 0.5 becomes 128.
        const int want = int(std::clamp(expected[c], 0.0, 1.0) * 255.0 + 0.5);
        // Four levels of difference are let through, since texture filtering and 8-bit rounding
        // need not match this calculation exactly.
        if (std::abs(channels[c] - want) > 4) {
            std::fprintf(stderr, "compositor bench: centre pixel (%d, %d, %d), expected about (%d, %d, %d)\n",
                         got.red(), got.green(), got.blue(), int(std::clamp(expected[0], 0.0, 1.0) * 255.0 + 0.5),
                         int(std::clamp(expected[1], 0.0, 1.0) * 255.0 + 0.5),
                         int(std::clamp(expected[2], 0.0, 1.0) * 255.0 + 0.5));
            return false;
        }
    }
    return true;
}

// One layer of each usual kind, composed and read back, beside the textured
// quad; and three plain layers beside three quads.
void addLayerCostCases(BenchRunner &runner, const std::shared_ptr<GlState> &gl)
{
    using Make = std::function<RenderLayer(int index)>;
    // The makers take the layer's index so that each layer of a case gets a frame of its own. The
    // other RGBA kinds start from this one and change a single aspect.
    auto rgba = [gl](int index) {
        RenderLayer layer;
        layer.frame = gl->rgbaFrames[size_t(index)];
        return layer;
    };
    const std::vector<std::tuple<QString, int, Make>> cases{
        {"RGBA", 1, rgba},
        {"RGBA, moved, scaled, turned", 1, [rgba](int index) {
             RenderLayer layer = rgba(index);
             layer.posX = 40.0f;
             layer.posY = -25.0f;
             layer.scaleX = layer.scaleY = 0.9f;
             layer.rotation = 3.0f;
             return layer;
         }},
        {"YUV", 1, [gl](int index) {
             RenderLayer layer;
             layer.frame = gl->frames[size_t(index)];
             return layer;
         }},
        {"RGBA, 1 mask", 1, [rgba](int index) {
             RenderLayer layer = rgba(index);
             LayerMask mask;
             mask.type = 1;
             // The mask sits in the middle of the frame at 70% of its size, 1344 x 756, so there
             // are pixels inside it, outside it and on its feathered edge.
             mask.centerX = frameWidth / 2.0f;
             mask.centerY = frameHeight / 2.0f;
             mask.sizeX = frameWidth * 0.7f;
             mask.sizeY = frameHeight * 0.7f;
             mask.feather = 40.0f;
             layer.masks.push_back(mask);
             return layer;
         }},
        {"RGBA, chroma key", 1, [rgba](int index) {
             RenderLayer layer = rgba(index);
             layer.effects.push_back(LayerEffect()); // keys green
             return layer;
         }},
        {"RGBA", 3, rgba},
    };
    for (const auto &[kind, count, make] : cases) {
        const QString group = count == 1 ? QStringLiteral("1080p layer, %1").arg(kind)
                                         : QStringLiteral("1080p, %1 layers %2").arg(count).arg(kind);
        // The layers are built once, here, so the timed bodies measure no construction. The shared
        // pointer keeps them until the runner has called the bodies.
        auto layers = std::make_shared<std::vector<RenderLayer>>();
        for (int i = 0; i < count; ++i)
            layers->push_back(make(i));
        // The runner does not hand its figures to the notes, so each body keeps its own best round
        // here. 1e300 makes the first round count as the best so far.
        auto oursNs = std::make_shared<double>(1e300);
        auto quadNs = std::make_shared<double>(1e300);
        // More rounds than usual: software GL on a shared machine is noisy.
        constexpr int rounds = 9;
        runner.addSelfTimed(
            group, "FrameCompositor + read-back",
            [gl, layers, oursNs](long) {
                const double ns = timeOps(*gl, [&] { compositeAndRead(*gl, *layers); });
                *oursNs = std::min(*oursNs, ns);
                return ns;
            },
            rounds);
        runner.addSelfTimed(
            group,
            QStringLiteral("peer: %1 textured quad%2 + read-back")
                .arg(count)
                .arg(count == 1 ? QString() : QStringLiteral("s")),
            [gl, count = count, quadNs](long) {
                // `count = count` in the capture makes a real variable of the structured binding,
                // which lambdas could not capture directly before C++20.
                const double ns = timeOps(*gl, [&] { quadsAndRead(*gl, count); });
                *quadNs = std::min(*quadNs, ns);
                return ns;
            },
            rounds);
        // For three layers at 12 ms against three quads at 6 ms the note reads 4.00 ms per layer,
        // 2.00x and 2.00 ms.
        runner.note([group, count = count, oursNs, quadNs] {
            return QStringLiteral("%1: %2 ms per layer, %3x the textured quad (%4 ms)")
                .arg(group)
                .arg(*oursNs / count / 1e6, 0, 'f', 2)
                .arg(*oursNs / *quadNs, 0, 'f', 2)
                .arg(*quadNs / count / 1e6, 0, 'f', 2);
        });
    }
}

} // namespace

void addCompositorBench(BenchRunner &runner)
{
    // The bodies capture this pointer, so the context and all that was made in it live until the
    // runner gives up the cases.
    auto gl = std::make_shared<GlState>();
    gl->surface.create();
    if (!gl->surface.isValid() || !gl->context.create() || !gl->makeCurrent()) {
        std::printf("compositor bench skipped: no OpenGL context\n");
        std::fflush(stdout);
        return;
    }
    // Made after the context is current, because its initialisation creates GL objects. Each early
    // return before or after this point lets the destructor of `GlState` clean up.
    gl->compositor = std::make_unique<FrameCompositor>();
    if (!gl->compositor->initialize()) {
        std::printf("compositor bench skipped: FrameCompositor::initialize failed\n");
        std::fflush(stdout);
        return;
    }
    gl->target = std::make_unique<QOpenGLFramebufferObject>(frameWidth, frameHeight);
    // 1920 * 1080 * 4 = 8294400 bytes. `readTarget` writes this much without checking the size.
    gl->readBack.resize(size_t(frameWidth) * frameHeight * 4);
    auto *f = gl->context.functions();
    f->glGenTextures(maxLayers * 3, &gl->uploadTextures[0][0]);
    for (int i = 0; i < maxLayers; ++i) {
        gl->frames.push_back(gradientFrame(i));
        gl->rgbaFrames.push_back(rgbaGradientFrame(i));
        for (int p = 0; p < 3; ++p) {
            f->glBindTexture(GL_TEXTURE_2D, gl->uploadTextures[i][p]);
            // One 8-bit channel per plane, with storage only; the chroma textures get half the
            // size in both directions, matching what `uploadOnce` sends.
            f->glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, p ? frameWidth / 2 : frameWidth,
                            p ? frameHeight / 2 : frameHeight, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
            f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
    }
    f->glBindTexture(GL_TEXTURE_2D, 0);
    if (!checkOutput(*gl))
        std::fprintf(stderr, "compositor bench: the composite looks wrong; its times may not mean much\n");

    // Read now, while the context is surely current. The note gets copies of the strings and needs
    // no GL later.
    const QString renderer = QString::fromLatin1(reinterpret_cast<const char *>(f->glGetString(GL_RENDERER)));
    const QString version = QString::fromLatin1(reinterpret_cast<const char *>(f->glGetString(GL_VERSION)));
    runner.note([renderer, version] {
        return QStringLiteral("compositor: OpenGL %1 on %2, %3x%4 target, every frame uploaded again")
            .arg(version, renderer)
            .arg(frameWidth)
            .arg(frameHeight);
    });
    // When the peer cannot be built, only the cases that need it are left out; the crossfade and
    // YUV cases below are still added.
    if (makeQuadPeer(*gl))
        addLayerCostCases(runner, gl);
    else
        std::fprintf(stderr, "compositor bench: the textured quad does not build; layer costs left out\n");

    // A crossfade tick: the two pictures mixed, beside the same two layers
    // drawn one over the other (the later at half opacity), as a plain
    // two-layer tick draws them.
    for (bool yuv : {true, false}) {
        const QString group = QStringLiteral("1080p crossfade tick, 2 %1 layers").arg(yuv ? "YUV" : "RGBA");
        auto mixed = std::make_shared<std::vector<RenderLayer>>(2);
        for (int i = 0; i < 2; ++i) {
            RenderLayer &layer = (*mixed)[size_t(i)];
            layer.frame = yuv ? gl->frames[size_t(i)] : gl->rgbaFrames[size_t(i)];
            // Both layers are in the same group with weights that add up to 1, so the mix is half
            // of each picture.
            layer.mixGroup = 1;
            layer.mixWeight = 0.5f;
        }
        // The copy shares the frames with the mixed layers, so both cases work on the same
        // pictures and differ only in how these are combined.
        auto plain = std::make_shared<std::vector<RenderLayer>>(*mixed);
        for (RenderLayer &layer : *plain) {
            layer.mixGroup = 0;
            layer.mixWeight = 1.0f;
        }
        // Half of the upper picture over an opaque lower one gives 0.5 * upper + 0.5 * lower, the
        // same blend as the mix, which makes the two times comparable.
        plain->back().opacity = 0.5f;
        auto mixedNs = std::make_shared<double>(1e300);
        auto plainNs = std::make_shared<double>(1e300);
        constexpr int rounds = 9;
        runner.addSelfTimed(
            group, "FrameCompositor, mixed",
            [gl, mixed, mixedNs](long) {
                // These cases end with glFinish in `compositeOnce` and leave out the read-back,
                // which would add the same cost to both.
                const double ns = timeOps(*gl, [&] { compositeOnce(*gl, *mixed); });
                *mixedNs = std::min(*mixedNs, ns);
                return ns;
            },
            rounds);
        runner.addSelfTimed(
            group, "peer: FrameCompositor, two plain layers",
            [gl, plain, plainNs](long) {
                const double ns = timeOps(*gl, [&] { compositeOnce(*gl, *plain); });
                *plainNs = std::min(*plainNs, ns);
                return ns;
            },
            rounds);
        runner.note([group, mixedNs, plainNs] {
            return QStringLiteral("%1: mixed %2 ms, plain %3 ms, %4x")
                .arg(group)
                .arg(*mixedNs / 1e6, 0, 'f', 2)
                .arg(*plainNs / 1e6, 0, 'f', 2)
                .arg(*mixedNs / *plainNs, 0, 'f', 2);
        });
    }

    for (int count : {1, 3, 6}) {
        for (bool blur : {false, true}) {
            const QString group = QStringLiteral("composite 1080p YUV, %1 layer%2%3")
                                      .arg(count)
                                      .arg(count == 1 ? QString() : QStringLiteral("s"))
                                      .arg(blur ? QStringLiteral(", blur") : QString());
            // Blurred or not, a case uses the same first `count` frames, so the difference between
            // the two groups is the blur.
            auto layers = std::make_shared<std::vector<RenderLayer>>(makeLayers(*gl, count, blur));
            auto compositeNs = std::make_shared<double>(1e300);
            auto uploadNs = std::make_shared<double>(1e300);
            runner.addSelfTimed(group, "FrameCompositor::composite", [gl, layers, compositeNs](long) {
                const double ns = timeOps(*gl, [&] { compositeOnce(*gl, *layers); });
                *compositeNs = std::min(*compositeNs, ns);
                return ns;
            });
            runner.addSelfTimed(group, "peer: uploads alone", [gl, count, uploadNs](long) {
                // The peer sends the same planes for the same number of layers and draws nothing.
                // What the compositor takes beyond it is counted as composition.
                const double ns = timeOps(*gl, [&] { uploadOnce(*gl, count); });
                *uploadNs = std::min(*uploadNs, ns);
                return ns;
            });
            // With three layers at 15 ms and uploads of 6 ms this gives 66.7 fps, (15 - 6) / 3 =
            // 3.00 ms of composition per layer and 2.00 ms of upload per layer.
            runner.note([group, count, compositeNs, uploadNs] {
                return QStringLiteral("%1: %2 fps, %3 ms of composition per layer beyond the uploads "
                                      "(uploads %4 ms per layer)")
                    .arg(group)
                    .arg(1e9 / *compositeNs, 0, 'f', 1)
                    .arg((*compositeNs - *uploadNs) / count / 1e6, 0, 'f', 2)
                    .arg(*uploadNs / count / 1e6, 0, 'f', 2);
            });
        }
    }
}
