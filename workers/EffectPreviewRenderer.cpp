/*
 * Draws a small preview picture for a payload by matching its prefix and passing the rest, a key
 * or a file path, to one of four drawing methods. Three of them describe the picture as layers and
 * leave the drawing to the compositor; transition shaders run in a program of their own over two
 * textures. Both ways draw into the same framebuffer and read it back, so one preview must be
 * finished before the next begins. A successful initialize has to come before the first render.
 */
#include "workers/EffectPreviewRenderer.h"

#include "engine/composition/FrameCompositor.h"
#include "engine/composition/RenderLayer.h"
#include "engine/composition/ShaderSource.h"

#include <QFont>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QVector2D>
#include <QVector3D>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// The drag payloads of the effects library that have a preview.
const QString effectPrefix = QStringLiteral("vorlix/effect:");
const QString transitionPrefix = QStringLiteral("vorlix/transition:");
const QString shaderPrefix = QStringLiteral("vorlix/shader:");
const QString transitionShaderPrefix = QStringLiteral("vorlix/transitionShader:");

// The blue of picture A, which the chroma key preview keys out.
constexpr float keyBlue[3] = {0.165f, 0.51f, 0.855f};

// What the previews feed to the audio inputs of custom shaders.
constexpr float previewAudio = 0.5f;
constexpr float previewSpectrum = 0.1f;
// Used both for the effect's spectrum and as the array length given to iAudioSpectrum, so the two
// stay equal.
constexpr int spectrumSize = 64;

// Needs a current context, which initialize and the destructor test for before they come here.
QOpenGLExtraFunctions *gl()
{
    return QOpenGLContext::currentContext()->extraFunctions();
}

// vFragCoord is the pixel position in the 160x90 frame.
const char *transitionVertexStage = R"(
attribute vec2 position;
attribute vec2 texCoord;
varying vec2 vTexCoord;
varying vec2 vFragCoord;
void main()
{
    vTexCoord = texCoord;
    vFragCoord = (position + 1.0) * vec2(80.0, 45.0);
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

VideoFramePtr frameOf(const QImage &picture)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    auto frame = std::make_shared<VideoFrame>();
    // A deep copy, since the converted image dies with this function. Rows of four-byte pixels
    // have no padding, so 160 x 90 gives a stride of 640 and 57600 bytes.
    frame->rgba = QByteArray(reinterpret_cast<const char *>(rgba.constBits()), rgba.sizeInBytes());
    frame->width = rgba.width();
    frame->height = rgba.height();
    frame->rgbaStride = rgba.width() * 4;
    frame->valid = true;
    // The key is a hash of the pixels, so it depends on the content alone and is the same each
    // time the picture is made.
    frame->cacheKey = fnv1a64(frame->rgba);
    return frame;
}

// 16 x 9 cells, grey 0.2 where the cell indices add up to an even number, 0.3 elsewhere.
QImage checkerPicture()
{
    QImage image(EffectPreviewRenderer::width, EffectPreviewRenderer::height, QImage::Format_RGBA8888);
    const QColor dark = QColor::fromRgbF(0.2f, 0.2f, 0.2f), light = QColor::fromRgbF(0.3f, 0.3f, 0.3f);
    // At 160x90 each cell is 10x10 pixels: x = 25, y = 7 lies in cell 2, 0, whose sum is even, so
    // it is dark.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, ((x * 16 / image.width()) + (y * 9 / image.height())) % 2 ? light : dark);
    return image;
}

RenderLayer layerOf(const VideoFramePtr &frame, float opacity = 1.0f)
{
    RenderLayer layer;
    layer.frame = frame;
    layer.opacity = opacity;
    return layer;
}

// The first pass of a custom shader (the file itself, or a package's first
// pass) and the values its parameters start at on a clip.
struct ShaderChoice
{
    // Path of the file to compile; stays empty when a package lists no passes.
    QString pass;
    QString text; // of the pass, empty when it cannot be read
    QMap<QString, float> defaults;
};

// Reads the parameters from two places. The package's values go in first and those parsed from the
// pass text after them; insert overwrites, so a float parameter named in both ends with the value
// from the pass.
ShaderChoice chooseShader(const QString &path)
{
    ShaderChoice choice;
    if (ShaderSource::isPackageManifest(path)) {
        const ShaderSource::ShaderPackage package = ShaderSource::readPackage(path);
        if (package.passes.isEmpty())
            return choice;
        choice.pass = package.passes.first();
        for (const ShaderSource::ShaderParam &p : package.parameters)
            choice.defaults.insert(p.name, float(p.clipDefault()));
    } else {
        choice.pass = path;
    }
    choice.text = ShaderSource::readShaderFile(choice.pass);
    for (const ShaderSource::ShaderParam &p : ShaderSource::parseParams(choice.text))
        if (p.kind == ShaderSource::ShaderParam::Kind::Float)
            choice.defaults.insert(p.name, float(p.clipDefault()));
    return choice;
}

} // namespace

EffectPreviewRenderer::EffectPreviewRenderer() = default;

EffectPreviewRenderer::~EffectPreviewRenderer()
{
    if (!QOpenGLContext::currentContext())
        return;
    // The programs are cleared here, while a context is known to be current, rather than with the
    // other members. Texture name 0 is ignored by glDeleteTextures, so this also holds when
    // initialize stopped early.
    transitionPrograms.clear();
    const unsigned textures[2] = {textureA, textureB};
    gl()->glDeleteTextures(2, textures);
    if (quadBuffer)
        gl()->glDeleteBuffers(1, &quadBuffer);
}

QImage EffectPreviewRenderer::samplePicture(bool second)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(QColor(second ? "#d48806" : "#2a82da"));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // Both shapes are centred in the frame: 55 + 25 = 80 and 20 + 25 = 45. The letter is centred
    // over them.
    if (second)
        painter.drawRect(55, 20, 50, 50);
    else
        painter.drawEllipse(55, 20, 50, 50);
    QFont font(QStringLiteral("Arial"), 28);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, second ? QStringLiteral("B") : QStringLiteral("A"));
    return image;
}

QImage EffectPreviewRenderer::blankPreview()
{
    return solid(Qt::black);
}

// RGB32 has no alpha and is also what the drawn previews are converted to, so render returns one
// format on every path.
QImage EffectPreviewRenderer::solid(Qt::GlobalColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

bool EffectPreviewRenderer::initialize()
{
    if (!QOpenGLContext::currentContext())
        return false;
    compositor = std::make_unique<FrameCompositor>();
    if (!compositor->initialize())
        return false;
    // No depth or stencil attachment is asked for.
    target = std::make_unique<QOpenGLFramebufferObject>(width, height, QOpenGLFramebufferObject::NoAttachment,
                                                        GL_TEXTURE_2D);
    // Each sample picture is kept twice: as a frame for the compositor's layers and as a texture
    // that transition programs sample directly.
    const QImage a = samplePicture(false), b = samplePicture(true);
    pictureA = frameOf(a);
    pictureB = frameOf(b);
    checkerboard = frameOf(checkerPicture());
    textureA = FrameCompositor::pictureTexture(a);
    textureB = FrameCompositor::pictureTexture(b);
    // Four corners as x, y, u, v in triangle strip order: bottom left, bottom right, top left, top
    // right. Each takes 16 bytes, which is the stride renderTransitionShader uses.
    const float quad[16] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
    gl()->glGenBuffers(1, &quadBuffer);
    gl()->glBindBuffer(GL_ARRAY_BUFFER, quadBuffer);
    gl()->glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    gl()->glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

QImage EffectPreviewRenderer::render(const QString &payload, double phase)
{
    // Null until initialize has made it; nothing can be drawn before that.
    if (!compositor)
        return blankPreview();
    if (payload.startsWith(effectPrefix))
        return renderBuiltInEffect(payload.mid(effectPrefix.size()), phase);
    // The colon is part of each prefix, so a transitionShader payload does not match the plain
    // transition prefix and the order of these tests is free.
    if (payload.startsWith(transitionShaderPrefix))
        return renderTransitionShader(payload.mid(transitionShaderPrefix.size()), phase);
    if (payload.startsWith(transitionPrefix))
        return renderBuiltInTransition(payload.mid(transitionPrefix.size()), phase);
    if (payload.startsWith(shaderPrefix))
        return renderShader(payload.mid(shaderPrefix.size()), phase);
    return blankPreview();
}

// Layers are given bottom first. Canvas and output have the same size, so nothing is scaled here,
// and toImage waits for the drawing to finish before it returns the pixels.
QImage EffectPreviewRenderer::composite(const std::vector<RenderLayer> &layers)
{
    const QSize size(width, height);
    compositor->composite(layers, size, size, QRectF(0, 0, width, height), target->handle());
    return target->toImage().convertToFormat(QImage::Format_RGB32);
}

QImage EffectPreviewRenderer::renderBuiltInEffect(const QString &key, double phase)
{
    // Each effect swells from nothing (phase 0) to its full strength (0.5)
    // and back (1).
    const float swell = float(std::sin(phase * std::numbers::pi));
    // Only the fields of the chosen type are set below; the others keep the defaults of
    // LayerEffect.
    LayerEffect effect;
    std::vector<RenderLayer> layers;
    if (key == QLatin1String("ChromaKey")) {
        effect.type = LayerEffect::ChromaKey;
        effect.keyR = keyBlue[0];
        effect.keyG = keyBlue[1];
        effect.keyB = keyBlue[2];
        // The similarity runs from 0.02 at phase 0 to 0.12 at phase 0.5 and back, so the keyed
        // area widens and narrows again.
        effect.similarity = 0.02f + 0.1f * swell;
        effect.smoothness = 0.05f;
        layers.push_back(layerOf(checkerboard)); // shows where the key cuts the picture
    } else if (key == QLatin1String("Blur")) {
        effect.type = LayerEffect::Blur;
        effect.blurRadius = 0.15f * swell;
    } else if (key == QLatin1String("Pixelate")) {
        effect.type = LayerEffect::Pixelate;
        // 160 / 10 = 16 at phase 0 and 1, and 160 / 18, about 8.9, at phase 0.5: the value falls
        // as the swell rises.
        effect.pixelSize = float(width) / (10.0f + 8.0f * swell);
    } else if (key == QLatin1String("Warp")) {
        effect.type = LayerEffect::Warp;
        // A pinch (a negative bulge) keeps every sample inside the picture.
        effect.warpStyle = 0;
        effect.warpAmount = -80.0f * swell;
    } else {
        return blankPreview();
    }
    // Picture A is added last so that it lies over the checkerboard, when there is one; only this
    // layer carries the effect.
    RenderLayer picture = layerOf(pictureA);
    picture.effects = {effect};
    layers.push_back(picture);
    return composite(layers);
}

QImage EffectPreviewRenderer::renderBuiltInTransition(const QString &key, double phase)
{
    const float p = float(phase);
    // A stays opaque beneath B, so p = 0.5 mixes them half and half. Fading A as well would let
    // the black canvas show through.
    if (key == QLatin1String("Crossfade"))
        return composite({layerOf(pictureA), layerOf(pictureB, p)});
    if (key == QLatin1String("DipToBlack")) {
        // Over the black canvas: A fades out in the first half, B in during the second.
        if (p < 0.5f)
            return composite({layerOf(pictureA, 1.0f - p * 2.0f)});
        // p = 0.25 shows A at 0.5 and p = 0.75 shows B at 0.5. At exactly 0.5 this branch draws B
        // at opacity 0, which is the black moment between them.
        return composite({layerOf(pictureB, (p - 0.5f) * 2.0f)});
    }
    return blankPreview();
}

QImage EffectPreviewRenderer::renderShader(const QString &path, double phase)
{
    const ShaderChoice choice = chooseShader(path);
    // The pass is empty for a package without passes, the text for a file that could not be read.
    if (choice.pass.isEmpty() || choice.text.isEmpty())
        return solid(Qt::red);
    // Asked beforehand because composite returns a picture either way and would not tell that the
    // shader had failed.
    if (!compositor->customShaderBuilds(choice.pass))
        return blankPreview();
    LayerEffect effect;
    effect.type = LayerEffect::CustomShader;
    effect.shaderPath = choice.pass; // the first pass alone, without assets
    effect.params = choice.defaults;
    // The shader's clock is the phase itself, so it runs from 0 to 1 over one preview cycle.
    effect.time = float(phase);
    effect.audioLow = effect.audioMid = effect.audioHigh = previewAudio;
    effect.spectrum.assign(spectrumSize, previewSpectrum);
    RenderLayer picture = layerOf(pictureA);
    picture.effects = {effect};
    return composite({picture});
}

// Programs are cached by path alone and the source is used only for the first successful build, so
// later changes to the file do not reach a program already kept. The returned pointer stays valid
// while others are added, since std::map does not move its entries.
EffectPreviewRenderer::TransitionProgram *EffectPreviewRenderer::transitionProgram(const QString &path,
                                                                                   const QString &source)
{
    auto found = transitionPrograms.find(path);
    if (found != transitionPrograms.end())
        return &found->second;
    TransitionProgram entry;
    entry.program = std::make_unique<QOpenGLShaderProgram>();
    entry.program->addShaderFromSourceCode(QOpenGLShader::Vertex, transitionVertexStage);
    if (!entry.program->addShaderFromSourceCode(
            QOpenGLShader::Fragment, ShaderSource::prepareFragmentSource(source, ShaderSource::Stage::Transition)))
        return nullptr;
    // Attribute locations take effect at linking, so they are bound before it. 0 and 1 are the
    // numbers renderTransitionShader enables.
    entry.program->bindAttributeLocation("position", 0);
    entry.program->bindAttributeLocation("texCoord", 1);
    if (!entry.program->link())
        return nullptr;
    for (const ShaderSource::ShaderParam &p : ShaderSource::parseParams(source))
        if (p.kind == ShaderSource::ShaderParam::Kind::Float)
            entry.defaults.insert(p.name, float(p.clipDefault()));
    return &transitionPrograms.emplace(path, std::move(entry)).first->second;
}

QImage EffectPreviewRenderer::renderTransitionShader(const QString &path, double phase)
{
    // Read on every call, even when the program is cached, so a file that has since vanished shows
    // red.
    const QString source = ShaderSource::readShaderFile(path);
    if (source.isEmpty())
        return solid(Qt::red);
    TransitionProgram *entry = transitionProgram(path, source);
    if (!entry)
        return blankPreview();
    QOpenGLShaderProgram *program = entry->program.get();

    auto *f = gl();
    target->bind();
    // The compositor draws in the same context, so viewport and blending are set here rather than
    // assumed. Without blending the shader's output replaces the black, whatever its alpha.
    f->glViewport(0, 0, width, height);
    f->glDisable(GL_BLEND);
    f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT);
    program->bind();
    f->glBindBuffer(GL_ARRAY_BUFFER, quadBuffer);
    program->enableAttributeArray(0);
    program->enableAttributeArray(1);
    // With the buffer bound these offsets are bytes into it: the position at 0 and the texture
    // coordinate at 8, one vertex every 16 bytes.
    program->setAttributeBuffer(0, GL_FLOAT, 0, 2, 16);
    program->setAttributeBuffer(1, GL_FLOAT, 8, 2, 16);
    // Clock and progress both follow the phase. A uniform the shader does not use has no location,
    // and setting it has no effect.
    program->setUniformValue("iTime", float(phase));
    program->setUniformValue("progress", float(phase));
    program->setUniformValue("opacity", 1.0f);
    program->setUniformValue("texRes", QVector2D(width, height));
    program->setUniformValue("iResolution", QVector2D(width, height));
    program->setUniformValue("iAudio", QVector3D(previewAudio, previewAudio, previewAudio));
    const std::vector<float> spectrum(spectrumSize, previewSpectrum);
    program->setUniformValueArray("iAudioSpectrum", spectrum.data(), spectrumSize, 1);
    // Set after the fixed uniforms, so a parameter that shares a name with one of those above
    // replaces its value.
    for (auto it = entry->defaults.cbegin(); it != entry->defaults.cend(); ++it)
        program->setUniformValue(it.key().toUtf8().constData(), it.value());
    f->glActiveTexture(GL_TEXTURE0);
    f->glBindTexture(GL_TEXTURE_2D, textureA);
    f->glActiveTexture(GL_TEXTURE1);
    f->glBindTexture(GL_TEXTURE_2D, textureB);
    // Samplers take the number of the texture unit, not the texture's name: A is on unit 0 and B
    // on unit 1.
    program->setUniformValue("texA", 0);
    program->setUniformValue("texB", 1);
    f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Unit 0, the attribute arrays, the program and the buffer binding are put back, because the
    // compositor's next preview uses the same context.
    f->glActiveTexture(GL_TEXTURE0);
    program->disableAttributeArray(0);
    program->disableAttributeArray(1);
    program->release();
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    target->release();
    // Texture coordinate 0 (the pictures' first rows) lies at the bottom of
    // the framebuffer, which toImage puts last: turn the rows back.
    return target->toImage().mirrored().convertToFormat(QImage::Format_RGB32);
}
