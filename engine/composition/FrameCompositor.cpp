#include "engine/composition/FrameCompositor.h"

#include "engine/composition/CompositorShaders.h"
#include "engine/composition/CubeLut.h"
#include "engine/composition/LayerMix.h"
#include "engine/composition/LayerPlacement.h"
#include "engine/composition/ShaderSource.h"
#include "engine/plugins/VideoPluginHost.h"
#include "engine/pictures/YuvColour.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGenericMatrix>
#include <QImage>

#include <QMatrix4x4>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QTransform>
#include <QVector4D>

#include <algorithm>
#include <cmath>

namespace {

QOpenGLExtraFunctions *gl()
{
    return QOpenGLContext::currentContext()->extraFunctions();
}

// Pixels of a pass's target with y down from the picture's top, which lands
// on the framebuffer's first row: every texture a pass writes holds the
// picture top row first, like an uploaded frame, so every pass and every
// shader sees the picture the same way up wherever it runs in the chain.
QMatrix4x4 passProjection(float width, float height)
{
    QMatrix4x4 m;
    m.ortho(0.0f, width, 0.0f, height, -1.0f, 1.0f);
    return m;
}

QMatrix4x4 fillQuad(float width, float height)
{
    QMatrix4x4 m;
    m.translate(width / 2.0f, height / 2.0f);
    m.scale(width / 2.0f, height / 2.0f);
    return m;
}


// The target pixels (origin bottom-left) beyond which the first `count`
// masks of a layer leave nothing of it: their bounds grown by their feather,
// united, with a pixel to spare. The whole target when one is inverted.
QRect maskedArea(const RenderLayer &layer, int count, QSize canvas, QSize target, const QRectF &canvasRect)
{
    const QRect whole(QPoint(0, 0), target);
    QRectF bounds; // canvas pixels, y down
    for (int i = 0; i < count; ++i) {
        const LayerMask &m = layer.masks[size_t(i)];
        if (m.inverted)
            return whole;
        const double c = std::abs(std::cos(double(m.rotation))), s = std::abs(std::sin(double(m.rotation)));
        const double w = std::abs(double(m.sizeX)) / 2.0, h = std::abs(double(m.sizeY)) / 2.0;
        const double grow = std::max(0.0, double(m.feather));
        const double hx = c * w + s * h + grow, hy = s * w + c * h + grow;
        if (!std::isfinite(hx) || !std::isfinite(hy) || !std::isfinite(double(m.centerX))
            || !std::isfinite(double(m.centerY)))
            return whole;
        bounds |= QRectF(m.centerX - hx, m.centerY - hy, 2.0 * hx, 2.0 * hy);
    }
    const double kx = canvasRect.width() / canvas.width(), ky = canvasRect.height() / canvas.height();
    const double left = canvasRect.x() + bounds.left() * kx, right = canvasRect.x() + bounds.right() * kx;
    const double top = canvasRect.y() + canvasRect.height() - bounds.top() * ky;
    const double bottom = canvasRect.y() + canvasRect.height() - bounds.bottom() * ky;
    const double limit = 1e6; // far beyond any target, safe to convert
    auto pixel = [limit](double v) { return int(std::clamp(v, -limit, limit)); };
    return QRect(QPoint(pixel(std::floor(std::min(left, right))) - 1, pixel(std::floor(std::min(top, bottom))) - 1),
                 QPoint(pixel(std::ceil(std::max(left, right))) + 1, pixel(std::ceil(std::max(top, bottom))) + 1))
        .intersected(whole);
}

} // namespace

FrameCompositor::FrameCompositor() = default;

FrameCompositor::~FrameCompositor()
{
    if (!QOpenGLContext::currentContext())
        return;
    for (Slot &slot : layerSlots)
        gl()->glDeleteTextures(3, slot.texture);
    for (auto &[key, cached] : textureCache)
        gl()->glDeleteTextures(1, &cached.texture);
    if (quadBuffer)
        gl()->glDeleteBuffers(1, &quadBuffer);
}

bool FrameCompositor::initialize()
{
    if (!QOpenGLContext::currentContext())
        return false;
    using namespace CompositorShaders;
    // Composite is the plain layer's program; layers using more get theirs later.
    const QByteArray stages[ProgramCount] = {yuvStage, chromaKeyStage(), blurStage, pixelateStage, warpStage,
                                             compositeStage({})};
    for (int i = 0; i < ProgramCount; ++i) {
        programs[i] = builtInProgram(stages[i]);
        if (!programs[i]->isLinked())
            qWarning("compositor program %d: %s", i, qPrintable(programs[i]->log()));
    }
    // One quad per turn and mirror of a picture (PictureShape's orientations):
    // the same corners, each with the texture point shown there.
    std::vector<float> quad;
    for (int orientation = 0; orientation < 8; ++orientation) {
        const PictureShape shape = PictureShape::ofOrientation(orientation);
        for (const QPointF corner : {QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1)}) {
            const QPointF stored = shape.storedPoint((corner + QPointF(1, 1)) / 2.0);
            quad.insert(quad.end(), {float(corner.x()), float(corner.y()), float(stored.x()), float(stored.y())});
        }
    }
    gl()->glGenBuffers(1, &quadBuffer);
    gl()->glBindBuffer(GL_ARRAY_BUFFER, quadBuffer);
    gl()->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(quad.size() * sizeof(float)), quad.data(), GL_STATIC_DRAW);
    gl()->glBindBuffer(GL_ARRAY_BUFFER, 0);
    GLint textureSide = 0, viewport[2] = {0, 0};
    gl()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureSide);
    gl()->glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    largestFramebuffer = std::max(1, std::min({textureSide, viewport[0], viewport[1]}));
    ready = true;
    return true;
}

std::unique_ptr<QOpenGLShaderProgram> FrameCompositor::builtInProgram(const QByteArray &fragmentStage)
{
    auto program = std::make_unique<QOpenGLShaderProgram>();
    program->addShaderFromSourceCode(QOpenGLShader::Vertex, CompositorShaders::vertexStage);
    program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragmentStage);
    program->bindAttributeLocation("position", 0);
    program->bindAttributeLocation("texCoord", 1);
    program->link();
    return program;
}

QOpenGLShaderProgram *FrameCompositor::compositeProgram(const CompositorShaders::CompositeFeatures &features)
{
    if (features.key() == CompositorShaders::CompositeFeatures().key())
        return programs[Composite]->isLinked() ? programs[Composite].get() : nullptr;
    auto found = compositePrograms.find(features.key());
    if (found == compositePrograms.end()) {
        auto program = builtInProgram(CompositorShaders::compositeStage(features));
        if (!program->isLinked()) {
            qWarning("compositor program for features %d: %s", features.key(), qPrintable(program->log()));
            program.reset(); // kept empty: not tried again
        }
        found = compositePrograms.emplace(features.key(), std::move(program)).first;
    }
    return found->second.get();
}

void FrameCompositor::bindQuad(QOpenGLShaderProgram *program, int orientation)
{
    gl()->glBindBuffer(GL_ARRAY_BUFFER, quadBuffer);
    program->enableAttributeArray(0);
    program->enableAttributeArray(1);
    const int first = orientation * 4 * 16; // four corners of 16 bytes
    program->setAttributeBuffer(0, GL_FLOAT, first, 2, 16);
    program->setAttributeBuffer(1, GL_FLOAT, first + 8, 2, 16);
}

void FrameCompositor::setFiltering(int filter)
{
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

void FrameCompositor::setChromaFiltering(const Slot &slot, int filter)
{
    for (int p = 1; p < 3; ++p) {
        gl()->glActiveTexture(GL_TEXTURE0 + p);
        gl()->glBindTexture(GL_TEXTURE_2D, chromaTexture(slot, p));
        setFiltering(filter);
    }
    gl()->glActiveTexture(GL_TEXTURE0);
}

bool FrameCompositor::chromaCoversPixels(const QTransform &placed, int w, int h, double targetPerCanvasX,
                                         double targetPerCanvasY)
{
    if (!placed.isAffine() || w < 2 || h < 2)
        return false;
    // Target pixels a step of one luma sample makes along each axis of the
    // picture (the quad spans 2 units across the picture).
    const double alongX = std::hypot(placed.m11() * targetPerCanvasX, placed.m12() * targetPerCanvasY) * 2.0 / w;
    const double alongY = std::hypot(placed.m21() * targetPerCanvasX, placed.m22() * targetPerCanvasY) * 2.0 / h;
    constexpr double half = 0.5 + 1e-6; // a turn leaves an exact half a little over
    return alongX <= half && alongY <= half;
}

void FrameCompositor::ensureTexture(unsigned &texture, int &currentWidth, int &currentHeight, int &currentFormat,
                                    int width, int height, int format, int filter)
{
    if (texture && currentWidth == width && currentHeight == height && currentFormat == format)
        return;
    if (texture)
        gl()->glDeleteTextures(1, &texture);
    gl()->glGenTextures(1, &texture);
    gl()->glBindTexture(GL_TEXTURE_2D, texture);
    const GLenum channels = format == GL_R8 ? GL_RED : format == GL_RG8 ? GL_RG : GL_RGBA;
    gl()->glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, channels, GL_UNSIGNED_BYTE, nullptr);
    setFiltering(filter);
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    currentWidth = width;
    currentHeight = height;
    currentFormat = format;
}

void FrameCompositor::ensureFbo(std::unique_ptr<QOpenGLFramebufferObject> &fbo, int width, int height,
                                unsigned internalFormat)
{
    if (fbo && fbo->width() == width && fbo->height() == height
        && (internalFormat == 0 || fbo->format().internalTextureFormat() == internalFormat))
        return;
    fbo = internalFormat ? std::make_unique<QOpenGLFramebufferObject>(width, height, QOpenGLFramebufferObject::NoAttachment,
                                                                      GL_TEXTURE_2D, internalFormat)
                         : std::make_unique<QOpenGLFramebufferObject>(width, height);
}

unsigned FrameCompositor::uploadFrame(Slot &slot, const std::shared_ptr<VideoFrame> &shared)
{
    const VideoFrame &frame = *shared;
    const int w = frame.width, h = frame.height;
    // Frames are never written once made: the one a slot holds is drawn again
    // (another paint, the scopes' grab) without a new upload.
    const bool upload = frame.cacheKey == 0 ? slot.frame != shared : frame.cacheKey != slot.key;
    if (frame.isYuv) {
        // Luma is only ever read at its pixels' centres (converted into a
        // framebuffer of its size, or in place at the nearest pixel). Colour
        // samples in pairs (a hardware decoder's) go into one texture of two
        // channels, which the shaders read U and V from.
        const bool paired = frame.pairedChroma;
        ensureTexture(slot.texture[0], slot.width[0], slot.height[0], slot.format[0], w, h, GL_R8, GL_NEAREST);
        ensureTexture(slot.texture[1], slot.width[1], slot.height[1], slot.format[1], w / 2, h / 2,
                      paired ? GL_RG8 : GL_R8, GL_LINEAR);
        if (!paired)
            ensureTexture(slot.texture[2], slot.width[2], slot.height[2], slot.format[2], w / 2, h / 2, GL_R8,
                          GL_LINEAR);
        if (upload || slot.paired != paired) {
            ++uploadCount;
            const QByteArray *planes[3] = {&frame.yPlane, &frame.uPlane, &frame.vPlane};
            // Row lengths in texels: a pair of samples is one.
            const int rowTexels[3] = {frame.yStride, paired ? frame.uStride / 2 : frame.uStride, frame.vStride};
            for (int p = 0; p < (paired ? 2 : 3); ++p) {
                gl()->glBindTexture(GL_TEXTURE_2D, slot.texture[p]);
                gl()->glPixelStorei(GL_UNPACK_ROW_LENGTH, rowTexels[p]);
                gl()->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p ? w / 2 : w, p ? h / 2 : h,
                                      p && paired ? GL_RG : GL_RED, GL_UNSIGNED_BYTE, planes[p]->constData());
            }
            gl()->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            slot.key = frame.cacheKey;
            slot.frame = frame.cacheKey == 0 ? shared : nullptr;
            slot.opaque = true;
            slot.paired = paired;
        }
        return slot.texture[0];
    }

    ensureTexture(slot.texture[0], slot.width[0], slot.height[0], slot.format[0], w, h, GL_RGBA8, GL_LINEAR);
    if (upload) {
        ++uploadCount;
        gl()->glBindTexture(GL_TEXTURE_2D, slot.texture[0]);
        gl()->glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
        gl()->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgbaPixels().constData());
        gl()->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        slot.key = frame.cacheKey;
        slot.frame = frame.cacheKey == 0 ? shared : nullptr;
        slot.opaque = frame.opaque || everyPixelOpaque(frame.rgbaPixels());
    }
    return slot.texture[0];
}

void FrameCompositor::bindPlanes(QOpenGLShaderProgram *program, const Slot &slot, const VideoFrame &frame)
{
    for (int p = 0; p < 3; ++p) {
        gl()->glActiveTexture(GL_TEXTURE0 + p);
        gl()->glBindTexture(GL_TEXTURE_2D, p ? chromaTexture(slot, p) : slot.texture[0]);
    }
    gl()->glActiveTexture(GL_TEXTURE0);
    program->setUniformValue("texY", 0);
    program->setUniformValue("texU", 1);
    program->setUniformValue("texV", 2);
    // V is the red channel of a plane of its own, the green one of pairs.
    program->setUniformValue("vChannel", slot.paired ? QVector4D(0, 1, 0, 0) : QVector4D(1, 0, 0, 0));
    const YuvColour::Conversion conversion = YuvColour::conversion({frame.yuvRange, frame.yuvMatrix});
    program->setUniformValue("yuvMatrix", QMatrix3x3(conversion.matrix));
    program->setUniformValue("yuvOffset", QVector3D(conversion.offset[0], conversion.offset[1], conversion.offset[2]));
}

unsigned FrameCompositor::convertPlanes(const Slot &slot, const VideoFrame &frame, QSize size, int orientation)
{
    const int w = size.width(), h = size.height();
    ensureFbo(effectFboA, w, h);
    effectFboA->bind();
    gl()->glViewport(0, 0, w, h);
    gl()->glDisable(GL_BLEND);
    QOpenGLShaderProgram *yuv = programs[Yuv].get();
    yuv->bind();
    yuv->setUniformValue("projMatrix", passProjection(float(w), float(h)));
    yuv->setUniformValue("modelMatrix", fillQuad(float(w), float(h)));
    bindQuad(yuv, orientation);
    bindPlanes(yuv, slot, frame);
    gl()->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    yuv->release();
    effectFboA->release();
    return effectFboA->texture();
}

void FrameCompositor::setChromaKeyUniforms(QOpenGLShaderProgram *program, const LayerEffect &effect)
{
    program->setUniformValue("ckColor", QVector3D(effect.keyR, effect.keyG, effect.keyB));
    program->setUniformValue("ckSimilarity", effect.similarity);
    program->setUniformValue("ckSmoothness", effect.smoothness);
    program->setUniformValue("ckSpill", effect.spill);
}

void FrameCompositor::renderEffectPass(QOpenGLFramebufferObject *target, unsigned source,
                                       QOpenGLShaderProgram *program, const LayerEffect &effect, int width,
                                       int height, const QMap<QString, QString> &assets, int orientation)
{
    target->bind();
    gl()->glViewport(0, 0, width, height);
    // Passes replace what they draw: blending here would darken soft edges.
    gl()->glDisable(GL_BLEND);
    gl()->glClearColor(0, 0, 0, 0);
    gl()->glClear(GL_COLOR_BUFFER_BIT);
    program->bind();
    program->setUniformValue("projMatrix", passProjection(float(width), float(height)));
    program->setUniformValue("modelMatrix", fillQuad(float(width), float(height)));
    bindQuad(program, orientation);
    gl()->glActiveTexture(GL_TEXTURE0);
    gl()->glBindTexture(GL_TEXTURE_2D, source);
    program->setUniformValue("texRGB", 0);
    program->setUniformValue("texRes", QVector2D(float(width), float(height)));
    program->setUniformValue("opacity", 1.0f);
    switch (effect.type) {
    case LayerEffect::ChromaKey:
        setChromaKeyUniforms(program, effect);
        break;
    case LayerEffect::Blur:
        program->setUniformValue("blurRadius", effect.blurRadius);
        break;
    case LayerEffect::Pixelate:
        program->setUniformValue("pixelSize", effect.pixelSize);
        break;
    case LayerEffect::Warp:
        program->setUniformValue("warpStyle", effect.warpStyle);
        program->setUniformValue("warpAmount", effect.warpAmount);
        break;
    case LayerEffect::CustomShader:
        bindCustomInputs(program, effect, width, height, assets);
        break;
    default:
        break;
    }
    gl()->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program->release();
    target->release();
}

bool FrameCompositor::renderPluginPass(QOpenGLFramebufferObject *target, unsigned source, const LayerEffect &effect,
                                       int width, int height)
{
    auto &host = pluginHosts[effect.pluginPath.toStdString()];
    if (!host) {
        // One try per path: a library that fails stays failed.
        host = std::make_shared<VideoPluginHost>();
        host->load(effect.pluginPath.toStdString());
    }
    if (!host->isLoaded())
        return false;

    std::vector<std::uint8_t> pixels(size_t(width) * height * 4);
    unsigned readFbo = 0;
    gl()->glGenFramebuffers(1, &readFbo);
    gl()->glBindFramebuffer(GL_FRAMEBUFFER, readFbo);
    gl()->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
    gl()->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl()->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    gl()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl()->glDeleteFramebuffers(1, &readFbo);

    std::vector<float> params;
    for (const VideoPluginParameter &p : host->getParameters())
        params.push_back(effect.params.value(QString::fromStdString(p.name), p.defaultValue));
    // Top row first, as every texture of the chain holds it and the plug-in wants it.
    host->processFrame(pixels.data(), width, height, effect.time, params);

    gl()->glBindTexture(GL_TEXTURE_2D, target->texture());
    gl()->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return true;
}

void FrameCompositor::composite(const std::vector<RenderLayer> &layers, QSize canvas, QSize target,
                                const QRectF &canvasRect, unsigned defaultFramebuffer)
{
    if (!ready || canvas.width() <= 0 || canvas.height() <= 0)
        return;
    auto *f = gl();
    const int cw = canvas.width(), ch = canvas.height();

    // Canvas pixels (y down) to the canvas rectangle of the target (y up).
    QMatrix4x4 projection;
    projection.translate(-1.0f, -1.0f);
    projection.scale(2.0f / float(target.width()), 2.0f / float(target.height()));
    projection.translate(float(canvasRect.x()), float(canvasRect.y() + canvasRect.height()));
    projection.scale(float(canvasRect.width() / cw), float(-canvasRect.height() / ch));

    f->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer);
    f->glViewport(0, 0, target.width(), target.height());
    const QRect clear = canvasRect.toAlignedRect().intersected(QRect(QPoint(0, 0), target));
    f->glEnable(GL_SCISSOR_TEST);
    f->glScissor(clear.x(), clear.y(), clear.width(), clear.height());
    f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT);
    f->glDisable(GL_SCISSOR_TEST);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (layerSlots.size() < layers.size())
        layerSlots.resize(layers.size());

    // The layers of a mix are drawn, weighted, into a picture of their own,
    // which is laid over what is below once its last layer is in.
    size_t runEnd = 0;  // one past the last layer of the run (a mix, or one layer) being drawn
    bool mixed = false; // that run is a mix
    for (size_t index = 0; index < layers.size(); ++index) {
        if (index == runEnd) {
            if (mixed)
                layMix(target, defaultFramebuffer);
            runEnd = LayerMix::runEnd(layers, index);
            mixed = runEnd - index > 1;
            if (mixed)
                beginMix(target);
        }
        const RenderLayer &layer = layers[index];
        const unsigned drawTarget = mixed ? mixFbo->handle() : defaultFramebuffer;
        const float opacity = LayerMix::strength(layer);
        if (!layer.frame || !layer.frame->hasPicture())
            continue;
        const VideoFrame &frame = *layer.frame;
        // The size of the texture drawn, and how it is still to be turned
        // and shaped when drawn (the frame's own shape until a pass has
        // drawn it upright).
        int w = frame.width, h = frame.height;
        PictureShape shape = frame.shape;
        Slot &slot = layerSlots[index];
        unsigned source = uploadFrame(slot, layer.frame);
        // Passes count the framebuffers drawn so far and pick the next one.
        // They read RGBA: planes are converted by the first pass that runs,
        // and a YUV layer without one is converted as it is composited.
        int passIndex = 0;
        bool planar = frame.isYuv;
        auto nextTarget = [&] {
            if (planar) {
                source = convertPlanes(slot, frame, QSize(w, h), 0);
                passIndex = 1;
                planar = false;
            }
            return (passIndex % 2 == 0) ? effectFboA.get() : effectFboB.get();
        };

        // A chroma key alone is applied as the layer is composited: the same
        // pixels as its pass, without drawing the picture twice.
        const bool keyedInPlace = layer.effects.size() == 1 && layer.effects[0].type == LayerEffect::ChromaKey;
        if (!layer.effects.empty() && !keyedInPlace) {
            // Effects see the picture as shown: a turned or reshaped one is
            // first drawn upright at its shown size, within the largest
            // framebuffer the GL draws (a larger picture at its proportions).
            const QSize shown = shape.shownSizeWithin(QSize(w, h), largestFramebuffer);
            ensureFbo(effectFboA, shown.width(), shown.height());
            ensureFbo(effectFboB, shown.width(), shown.height());
            if (!shape.plain() || shown != QSize(w, h)) {
                if (planar) {
                    source = convertPlanes(slot, frame, shown, shape.orientation());
                    planar = false;
                } else {
                    renderEffectPass(effectFboA.get(), source, programs[Composite].get(), LayerEffect(),
                                     shown.width(), shown.height(), {}, shape.orientation());
                    source = effectFboA->texture();
                }
                passIndex = 1;
                w = shown.width();
                h = shown.height();
                shape = PictureShape();
            }
            for (const LayerEffect &effect : layer.effects) {
                if (effect.type == LayerEffect::NativePlugin && !effect.pluginPath.isEmpty()) {
                    QOpenGLFramebufferObject *targetFbo = nextTarget();
                    if (renderPluginPass(targetFbo, source, effect, w, h)) {
                        source = targetFbo->texture();
                        ++passIndex;
                    }
                    continue;
                }
                if (effect.type == LayerEffect::CustomShader) {
                    if (effect.shaderPath.isEmpty())
                        continue;
                    const ShaderSource::EffectPasses &passes = effectPasses(effect.shaderPath);
                    for (const QString &pass : passes.passes) {
                        QOpenGLShaderProgram *program = customProgram(pass);
                        if (!program)
                            continue; // a pass that does not build is left out
                        QOpenGLFramebufferObject *passTarget = nextTarget();
                        renderEffectPass(passTarget, source, program, effect, w, h, passes.assets);
                        source = passTarget->texture();
                        ++passIndex;
                    }
                    continue;
                }
                QOpenGLShaderProgram *program = nullptr;
                switch (effect.type) {
                case LayerEffect::ChromaKey: program = programs[ChromaKey].get(); break;
                case LayerEffect::Blur: program = programs[Blur].get(); break;
                case LayerEffect::Pixelate: program = programs[Pixelate].get(); break;
                case LayerEffect::Warp: program = programs[Warp].get(); break;
                default: break;
                }
                if (!program)
                    continue;
                QOpenGLFramebufferObject *targetFbo = nextTarget();
                renderEffectPass(targetFbo, source, program, effect, w, h);
                source = targetFbo->texture();
                ++passIndex;
            }
        }

        f->glBindFramebuffer(GL_FRAMEBUFFER, drawTarget);
        f->glViewport(0, 0, target.width(), target.height());
        CompositorShaders::CompositeFeatures features;
        features.maskCount = int(std::min<size_t>(layer.masks.size(), 8));
        for (int i = 0; i < features.maskCount; ++i)
            features.ellipses |= layer.masks[size_t(i)].type == 0 ? 0 : 1 << i;
        features.rounded = layer.borderRadius > 0.0f;
        features.yuv = planar;
        features.chromaKey = keyedInPlace;
        // The colour blends by the layer's alpha; the canvas stays opaque. A
        // layer whose alpha is 1 wherever it draws replaces what lies under
        // it: the same picture without blending, and the GL may then skip
        // shading the layers it hides. In a mix the layer's premultiplied
        // picture, weighted by its opacity, is added to the mix's.
        const bool replaces = !mixed && passIndex == 0 && slot.opaque && opacity >= 1.0f
                              && features.maskCount == 0 && !features.rounded && !features.chromaKey;
        if (mixed) {
            f->glEnable(GL_BLEND);
            f->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ONE);
        } else if (replaces) {
            f->glDisable(GL_BLEND);
        } else {
            f->glEnable(GL_BLEND);
            f->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
        QOpenGLShaderProgram *program = compositeProgram(features);
        if (!program || !program->bind())
            continue;
        program->setUniformValue("projMatrix", projection);
        bindQuad(program, shape.orientation());
        const QTransform placed = LayerPlacement::canvasPlacement(layer, cw, ch);
        // The texture's samples along the quad's two axes.
        const QSize across = shape.swapsSides() ? QSize(h, w) : QSize(w, h);
        // Drawn at half its size or less, every pixel of the target covers a
        // chroma sample or more: the nearest one serves as well as a blend
        // of two, for much less work on a GL that filters in software.
        const bool nearestChroma = planar && chromaCoversPixels(placed, across.width(), across.height(),
                                                                canvasRect.width() / cw, canvasRect.height() / ch);
        if (planar) {
            bindPlanes(program, slot, frame);
            if (nearestChroma)
                setChromaFiltering(slot, GL_NEAREST);
        } else {
            f->glActiveTexture(GL_TEXTURE0);
            f->glBindTexture(GL_TEXTURE_2D, source);
            program->setUniformValue("texRGB", 0);
        }
        if (planar || keyedInPlace)
            program->setUniformValue("texRes", QVector2D(float(w), float(h)));
        // A picture keyed in place is read at its pixels' centres: nearest
        // sampling gives the same texels for less work.
        if (keyedInPlace && !planar)
            setFiltering(GL_NEAREST);
        if (keyedInPlace)
            setChromaKeyUniforms(program, layer.effects[0]);
        program->setUniformValue("opacity", opacity);

        // The frame as shown fitted into the canvas, keeping its aspect.
        const QSize shown = shape.shownSize(QSize(w, h));
        const QSizeF fit = LayerPlacement::fittedSize(shown.width(), shown.height(), cw, ch);
        const float fitW = float(fit.width()), fitH = float(fit.height());
        if (features.rounded) {
            program->setUniformValue("borderRadius", layer.borderRadius);
            // The shader measures the corners along the texture's axes.
            const QVector2D clip(std::abs(layer.scaleX) * fitW, std::abs(layer.scaleY) * fitH);
            program->setUniformValue("clipRes", shape.swapsSides() ? QVector2D(clip.y(), clip.x()) : clip);
            // The corners are those of the picture, not of bars letterboxed
            // around it.
            const QRectF area = pictureShare(frame);
            program->setUniformValue("roundedArea", QVector4D(float(area.left()), float(area.top()),
                                                              float(area.right()), float(area.bottom())));
        }

        const QMatrix4x4 model(float(placed.m11()), float(placed.m21()), 0, float(placed.m31()),
                               float(placed.m12()), float(placed.m22()), 0, float(placed.m32()),
                               0, 0, 1, 0,
                               float(placed.m13()), float(placed.m23()), 0, float(placed.m33()));
        program->setUniformValue("modelMatrix", model);

        for (int i = 0; i < features.maskCount; ++i) {
            const LayerMask &m = layer.masks[size_t(i)];
            const QByteArray n = QByteArray::number(i);
            auto name = [&n](const char *array) { return QByteArray(QByteArray(array) + '[' + n + ']'); };
            program->setUniformValue(name("maskInverted").constData(), m.inverted ? 1 : 0);
            program->setUniformValue(name("maskCenter").constData(), QVector2D(m.centerX, m.centerY));
            program->setUniformValue(name("maskSize").constData(), QVector2D(m.sizeX, m.sizeY));
            const QVector2D turn(std::cos(m.rotation), std::sin(m.rotation));
            program->setUniformValue(name("maskTurn").constData(), turn);
            program->setUniformValue(name("maskFeather").constData(), m.feather);
        }
        // Beyond its masks a layer draws nothing: those pixels are left alone.
        if (features.maskCount > 0) {
            const QRect area = maskedArea(layer, features.maskCount, canvas, target, canvasRect);
            f->glEnable(GL_SCISSOR_TEST);
            f->glScissor(area.x(), area.y(), std::max(0, area.width()), std::max(0, area.height()));
        }
        f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        if (features.maskCount > 0)
            f->glDisable(GL_SCISSOR_TEST);
        if (keyedInPlace && !planar)
            setFiltering(GL_LINEAR);
        if (nearestChroma)
            setChromaFiltering(slot, GL_LINEAR); // as the planes' conversion pass reads them
        program->release();
    }
    if (mixed)
        layMix(target, defaultFramebuffer);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Back to GL's default row alignment: a painter drawing on the same
    // context next uploads its glyphs with rows padded to four bytes, and
    // read with rows of one byte they shear into garbage.
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

void FrameCompositor::beginMix(QSize target)
{
    // Half floats: the weighted pictures are summed without rounding each to bytes.
    ensureFbo(mixFbo, target.width(), target.height(), GL_RGBA16F);
    auto *f = gl();
    f->glBindFramebuffer(GL_FRAMEBUFFER, mixFbo->handle());
    f->glViewport(0, 0, target.width(), target.height());
    f->glClearColor(0, 0, 0, 0);
    f->glClear(GL_COLOR_BUFFER_BIT);
}

void FrameCompositor::layMix(QSize target, unsigned defaultFramebuffer)
{
    QOpenGLShaderProgram *program = programs[Composite].get();
    if (!program->isLinked() || !program->bind())
        return;
    auto *f = gl();
    f->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer);
    f->glViewport(0, 0, target.width(), target.height());
    // The mix holds premultiplied colour: laid over as it is.
    f->glEnable(GL_BLEND);
    f->glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // The quad is the whole target, texel for pixel, both in the target's row order:
    // the mix reaches beyond the canvas as far as a layer drawn alone would.
    program->setUniformValue("projMatrix", QMatrix4x4());
    program->setUniformValue("modelMatrix", QMatrix4x4());
    program->setUniformValue("opacity", 1.0f);
    bindQuad(program);
    f->glActiveTexture(GL_TEXTURE0);
    f->glBindTexture(GL_TEXTURE_2D, mixFbo->texture());
    program->setUniformValue("texRGB", 0);
    f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program->release();
}

QOpenGLShaderProgram *FrameCompositor::customProgram(const QString &path)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto found = customPrograms.find(path);
    if (found != customPrograms.end()) {
        CustomProgramEntry &entry = found->second;
        if (now - entry.lastCheck < 1000)
            return entry.program.get();
        entry.lastCheck = now;
        if (QFileInfo(path).lastModified().toMSecsSinceEpoch() == entry.modified)
            return entry.program.get();
        customPrograms.erase(found); // changed: build it again
    }

    bool ok = false;
    const QString text = ShaderSource::readShaderFile(path, &ok);
    if (!ok)
        return nullptr;
    auto program = std::make_unique<QOpenGLShaderProgram>();
    program->addShaderFromSourceCode(QOpenGLShader::Vertex, CompositorShaders::vertexStage);
    if (!program->addShaderFromSourceCode(QOpenGLShader::Fragment, ShaderSource::prepareFragmentSource(text)))
        return nullptr;
    program->bindAttributeLocation("position", 0);
    program->bindAttributeLocation("texCoord", 1);
    if (!program->link())
        return nullptr;
    CustomProgramEntry entry;
    entry.program = std::move(program);
    entry.modified = QFileInfo(path).lastModified().toMSecsSinceEpoch();
    entry.lastCheck = now;
    return customPrograms.emplace(path, std::move(entry)).first->second.program.get();
}

void FrameCompositor::bindCustomInputs(QOpenGLShaderProgram *program, const LayerEffect &effect, int width,
                                       int height, const QMap<QString, QString> &assets)
{
    program->setUniformValue("iResolution", QVector2D(float(width), float(height)));
    program->setUniformValue("iTime", effect.time);
    program->setUniformValue("iAudio", QVector3D(effect.audioLow, effect.audioMid, effect.audioHigh));
    if (!effect.spectrum.empty())
        program->setUniformValueArray("iAudioSpectrum", effect.spectrum.data(),
                                      int(std::min<size_t>(effect.spectrum.size(), 64)), 1);
    for (auto it = effect.params.cbegin(); it != effect.params.cend(); ++it)
        program->setUniformValue(it.key().toUtf8().constData(), it.value());

    // Unit 1 stays free; image parameters, then assets, each in name order.
    int unit = 2;
    for (auto it = effect.images.cbegin(); it != effect.images.cend(); ++it) {
        const unsigned texture = imageTexture(it.value());
        if (!texture)
            continue;
        gl()->glActiveTexture(GL_TEXTURE0 + unit);
        gl()->glBindTexture(GL_TEXTURE_2D, texture);
        program->setUniformValue(it.key().toUtf8().constData(), unit);
        ++unit;
    }
    for (auto it = assets.cbegin(); it != assets.cend(); ++it) {
        bool isLut = false;
        const unsigned texture = assetTexture(it.value(), isLut);
        if (!texture)
            continue;
        gl()->glActiveTexture(GL_TEXTURE0 + unit);
        gl()->glBindTexture(isLut ? GL_TEXTURE_3D : GL_TEXTURE_2D, texture);
        program->setUniformValue(it.key().toUtf8().constData(), unit);
        ++unit;
    }
    gl()->glActiveTexture(GL_TEXTURE0);
}

// A 2D texture of a picture, top row first like every uploaded frame, so
// that shaders sample pictures, assets and frames the same way up.
unsigned FrameCompositor::pictureTexture(const QImage &picture)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    unsigned texture = 0;
    gl()->glGenTextures(1, &texture);
    gl()->glBindTexture(GL_TEXTURE_2D, texture);
    int alignment = 4;
    gl()->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    gl()->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl()->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba.width(), rgba.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       rgba.constBits());
    gl()->glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    gl()->glGenerateMipmap(GL_TEXTURE_2D);
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

unsigned FrameCompositor::imageTexture(const std::shared_ptr<const QImage> &image)
{
    // Keyed by the picture's own cache key; entries whose picture is gone
    // are dropped, so a new picture at an old address is never mistaken.
    for (auto it = textureCache.begin(); it != textureCache.end();) {
        if (it->first.startsWith(QLatin1String("image_")) && it->second.image.expired()) {
            gl()->glDeleteTextures(1, &it->second.texture);
            it = textureCache.erase(it);
        } else {
            ++it;
        }
    }
    if (!image || image->isNull())
        return 0;
    const QString key = QStringLiteral("image_") + QString::number(image->cacheKey());
    auto found = textureCache.find(key);
    if (found != textureCache.end())
        return found->second.texture;
    CachedTexture cached;
    cached.texture = pictureTexture(*image);
    cached.image = image;
    textureCache.emplace(key, cached);
    return cached.texture;
}

FrameCompositor::FileStamp FrameCompositor::stampOf(const QString &path)
{
    const QFileInfo info(path);
    FileStamp stamp;
    if (info.exists()) {
        stamp.modified = info.lastModified().toMSecsSinceEpoch();
        stamp.size = info.size();
    }
    return stamp;
}

const ShaderSource::EffectPasses &FrameCompositor::effectPasses(const QString &shaderPath)
{
    const FileStamp stamp = ShaderSource::isPackageManifest(shaderPath) ? stampOf(shaderPath) : FileStamp();
    auto found = packages.find(shaderPath);
    if (found == packages.end() || !(found->second.stamp == stamp)) {
        CachedPackage package{stamp, ShaderSource::effectPasses(shaderPath)};
        found = packages.insert_or_assign(shaderPath, std::move(package)).first;
    }
    return found->second.passes;
}

unsigned FrameCompositor::assetTexture(const QString &path, bool &isLut)
{
    const QString key = QStringLiteral("local_") + path;
    auto found = textureCache.find(key);
    if (found != textureCache.end()) {
        // A file that did not load is read again only once it has changed:
        // a large broken LUT would otherwise be read on every frame.
        if (found->second.texture || found->second.stamp == stampOf(path)) {
            isLut = found->second.isLut;
            return found->second.texture;
        }
        textureCache.erase(found);
    }
    CachedTexture cached;
    // Taken before reading, so that a change while reading counts as a change.
    const FileStamp stamp = stampOf(path);
    const auto failed = [&] {
        CachedTexture failure;
        failure.stamp = stamp;
        textureCache.emplace(key, failure);
        return 0u;
    };
    if (path.endsWith(QLatin1String(".cube"), Qt::CaseInsensitive)) {
        const CubeLut lut = readCubeLut(path);
        if (!lut.isValid())
            return failed();
        gl()->glGenTextures(1, &cached.texture);
        gl()->glBindTexture(GL_TEXTURE_3D, cached.texture);
        gl()->glTexImage3D(GL_TEXTURE_3D, 0, GL_RGB32F, lut.size, lut.size, lut.size, 0, GL_RGB, GL_FLOAT,
                           lut.values.constData());
        gl()->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl()->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl()->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl()->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl()->glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        cached.isLut = true;
    } else {
        const QImage picture(path);
        if (picture.isNull())
            return failed();
        cached.texture = pictureTexture(picture);
    }
    isLut = cached.isLut;
    textureCache.emplace(key, cached);
    return cached.texture;
}
