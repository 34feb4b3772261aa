/*
 * Draws a stack of video layers onto a canvas in an OpenGL framebuffer. For each layer, composite
 * uploads the frame into the slot of that layer's index, runs its effects as passes that alternate
 * between two shared framebuffers, and blends the result into the target with its transform,
 * corner pin, rounded corners and masks. The pass index travels through these steps: its parity
 * picks the framebuffer to write, and a value above 0 means that the source has its rows bottom
 * first. initialize has to succeed before composite draws, and both need the context current.
 * Textures, built shaders and plugin hosts are kept from one call to the next.
 */
#include "engine/FrameCompositor.h"

#include "engine/CubeLut.h"
#include "engine/ShaderSource.h"
#include "engine/VideoPluginHost.h"
#include "engine/YuvColour.h"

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

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The current context is dereferenced here, so one must be current; the destructor and initialize
// test for it before they come here.
QOpenGLExtraFunctions *gl()
{
    return QOpenGLContext::currentContext()->extraFunctions();
}

// Shared by every program. vWorld keeps the projective coordinate so that a
// corner-pinned layer's fragments can be placed exactly (divided per fragment).
const char *vertexStage = R"(
attribute vec2 position;
attribute vec2 texCoord;
uniform mat4 modelMatrix;
uniform mat4 projMatrix;
uniform int flipY;
varying vec2 vTexCoord;
varying vec2 vFragCoord;
varying vec3 vWorld;
void main()
{
    vec4 world = modelMatrix * vec4(position, 0.0, 1.0);
    vFragCoord = world.xy;
    vWorld = world.xyw;
    gl_Position = projMatrix * world;
    vTexCoord = vec2(texCoord.x, flipY == 1 ? 1.0 - texCoord.y : texCoord.y);
}
)";

// The frame's own range and matrix arrive as yuvMatrix and yuvOffset.
const char *yuvStage = R"(
uniform sampler2D texY;
uniform sampler2D texU;
uniform sampler2D texV;
uniform mat3 yuvMatrix;
uniform vec3 yuvOffset;
varying vec2 vTexCoord;
void main()
{
    vec3 yuv = vec3(texture2D(texY, vTexCoord).r, texture2D(texU, vTexCoord).r, texture2D(texV, vTexCoord).r);
    gl_FragColor = vec4(yuvMatrix * (yuv - yuvOffset), 1.0);
}
)";

// Compares colours by chroma alone, so a darker or brighter shade of the key colour with the same
// chroma is keyed alike. Alpha is 0 up to a distance of ckSimilarity and reaches 1 at ckSimilarity
// + ckSmoothness: with 0.4 and 0.1, a distance of 0.45 is halfway and gives 0.5. Near the key the
// colour is also drawn towards its own grey, which takes the key's tint out of half-transparent
// edges.
const char *chromaKeyStage = R"(
uniform sampler2D texRGB;
uniform vec3 ckColor;
uniform float ckSimilarity;
uniform float ckSmoothness;
uniform float ckSpill;
varying vec2 vTexCoord;
// smoothstep, with equal edges a hard step rather than undefined (NaN).
float ramp(float edge0, float edge1, float x)
{
    return edge1 > edge0 ? smoothstep(edge0, edge1, x) : step(edge0, x);
}
vec2 chroma(vec3 c)
{
    float y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    return vec2(0.713 * (c.r - y), 0.564 * (c.b - y));
}
void main()
{
    vec4 c = texture2D(texRGB, vTexCoord);
    float blend = distance(chroma(ckColor), chroma(c.rgb));
    float keyAlpha = ramp(ckSimilarity, ckSimilarity + ckSmoothness, blend);
    float spillValue = ramp(ckSimilarity - ckSpill, ckSimilarity + ckSmoothness, blend);
    float grey = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    gl_FragColor = vec4(mix(c.rgb, vec3(grey), 1.0 - spillValue), c.a * keyAlpha);
}
)";

// Averages 7 x 7 = 49 equally weighted samples. They lie blurRadius * 50 / 3 pixels apart, so the
// outermost is blurRadius * 50 pixels away along each axis: 0.1 reaches 5 pixels. At 0 the samples
// fall on one point and the picture is unchanged.
const char *blurStage = R"(
uniform sampler2D texRGB;
uniform float blurRadius;
uniform vec2 texRes;
varying vec2 vTexCoord;
void main()
{
    vec2 step = (1.0 / texRes) * blurRadius * 50.0 / 3.0;
    vec4 sum = vec4(0.0);
    for (int x = -3; x <= 3; ++x)
        for (int y = -3; y <= 3; ++y)
            sum += texture2D(texRGB, vTexCoord + vec2(float(x), float(y)) * step);
    gl_FragColor = sum / 49.0;
}
)";

// Each cell shows the one texel at its corner of lowest coordinates, not an average. With 100
// pixels across and a pixelSize of 10, coordinate 0.37 becomes floor(3.7) * 10 / 100 = 0.3.
// pixelSize is a divisor and must be above 0.
const char *pixelateStage = R"(
uniform sampler2D texRGB;
uniform float pixelSize;
uniform vec2 texRes;
varying vec2 vTexCoord;
void main()
{
    vec2 coord = floor(vTexCoord * texRes / pixelSize) * pixelSize / texRes;
    gl_FragColor = texture2D(texRGB, coord);
}
)";

// Works backwards: it computes where each output point samples the source. warpAmount is a
// percentage. Style 0 shortens the offset from the centre, by half at the very centre for 100 and
// by nothing at a distance of 0.5, so the middle is enlarged. Style 1 shifts rows along a sine,
// style 2 scales each row about the middle, and style 3 shifts columns, the middle one most.
// Points that land outside the source become transparent; another style number leaves the picture
// as it is.
const char *warpStage = R"(
uniform sampler2D texRGB;
uniform int warpStyle;
uniform float warpAmount;
varying vec2 vTexCoord;
void main()
{
    float amount = warpAmount / 100.0;
    vec2 uv = vTexCoord;
    if (warpStyle == 0) {
        vec2 d = uv - vec2(0.5);
        float r = length(d);
        uv = vec2(0.5) + d * (1.0 - amount * (0.5 - r));
    } else if (warpStyle == 1) {
        uv.x += sin(uv.y * 20.0) * amount * 0.1;
    } else if (warpStyle == 2) {
        uv.x = 0.5 + (uv.x - 0.5) * (1.0 - amount * cos(uv.y * 3.14159));
    } else if (warpStyle == 3) {
        float d = (uv.x - 0.5) * 2.0;
        uv.y -= (1.0 - d * d) * amount * 0.2;
    }
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0)
        gl_FragColor = vec4(0.0);
    else
        gl_FragColor = texture2D(texRGB, uv);
}
)";

const char *compositeStage = R"(
uniform sampler2D texRGB;
uniform float opacity;
uniform float borderRadius;
uniform vec2 clipRes;
uniform int maskCount;
uniform int maskType[8];
uniform int maskInverted[8];
uniform vec2 maskCenter[8];
uniform vec2 maskSize[8];
uniform float maskRotation[8];
uniform float maskFeather[8];
varying vec2 vTexCoord;
varying vec3 vWorld;
void main()
{
    vec4 c = texture2D(texRGB, vTexCoord);
    float alpha = c.a * opacity;
    if (borderRadius > 0.0) {
        vec2 halfSize = clipRes / 2.0;
        float rad = min(borderRadius, min(halfSize.x, halfSize.y));
        vec2 p = vTexCoord * clipRes - halfSize;
        float d = length(max(abs(p) - halfSize + rad, 0.0)) - rad;
        alpha *= clamp(0.5 - d, 0.0, 1.0);
    }
    if (maskCount > 0 && alpha > 0.001) {
        vec2 frag = vWorld.xy / vWorld.z;
        float inverted = 1.0;
        float normal = 0.0;
        bool anyNormal = false;
        for (int i = 0; i < 8; ++i) {
            if (i >= maskCount)
                break;
            vec2 d = frag - maskCenter[i];
            float a = maskRotation[i];
            float rx = d.x * cos(a) - d.y * sin(a);
            float ry = d.x * sin(a) + d.y * cos(a);
            vec2 s = maskSize[i];
            float f = maskFeather[i];
            float value;
            if (maskType[i] == 0) {
                float ex = abs(rx) - s.x / 2.0;
                float ey = abs(ry) - s.y / 2.0;
                float dist = (ex > 0.0 && ey > 0.0) ? length(vec2(ex, ey))
                           : (ex > 0.0 ? ex : (ey > 0.0 ? ey : max(ex, ey)));
                value = dist <= 0.0 ? 1.0 : (f < 0.001 ? 0.0 : max(0.0, 1.0 - dist / f));
            } else {
                float q = length(vec2(rx / (s.x / 2.0), ry / (s.y / 2.0)));
                if (f < 0.001) {
                    value = q <= 1.0 ? 1.0 : 0.0;
                } else {
                    // At the centre both lengths are 0: inside, not 0 / 0.
                    float r = length(vec2(rx, ry));
                    float e = q > 0.0 ? r - r / q : -1.0;
                    value = e <= 0.0 ? 1.0 : max(0.0, 1.0 - e / f);
                }
            }
            if (maskInverted[i] == 1) {
                inverted *= 1.0 - value;
            } else {
                normal = max(normal, value);
                anyNormal = true;
            }
        }
        alpha *= anyNormal ? normal * inverted : inverted;
    }
    gl_FragColor = vec4(c.rgb, alpha);
}
)";

// Pixel coordinates with y down: y = 0 lands at the top of the viewport. OpenGL stores the bottom
// row first, so whatever is drawn through this matrix has its picture upside down in texture
// memory, which later readers undo with flipY.
QMatrix4x4 ortho(float width, float height)
{
    QMatrix4x4 m;
    m.ortho(0.0f, width, height, 0.0f, -1.0f, 1.0f);
    return m;
}

// Stretches the quad's -1 to 1 over the whole surface: for a width of 1920, -1 becomes -960 + 960
// = 0 and 1 becomes 1920.
QMatrix4x4 fillQuad(float width, float height)
{
    QMatrix4x4 m;
    m.translate(width / 2.0f, height / 2.0f);
    m.scale(width / 2.0f, height / 2.0f);
    return m;
}

// Turns the picture upside down in place, for four-byte pixels without row padding. Rows are
// exchanged in pairs from the outside in; with 5 rows, 0 and 4 then 1 and 3 change places and row
// 2 stays.
void swapRows(std::vector<std::uint8_t> &pixels, int width, int height)
{
    const size_t row = size_t(width) * 4;
    std::vector<std::uint8_t> buffer(row);
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t *a = pixels.data() + size_t(y) * row;
        std::uint8_t *b = pixels.data() + size_t(height - 1 - y) * row;
        std::memcpy(buffer.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, buffer.data(), row);
    }
}

} // namespace

FrameCompositor::FrameCompositor() = default;

// Destroy it with its context current: without one, the textures and the vertex buffer are not
// deleted here, since there is nothing to issue the calls on.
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
    // The order has to match the program indices, because the rest of the class picks programs by
    // name, such as programs[Yuv].
    const char *stages[ProgramCount] = {yuvStage, chromaKeyStage, blurStage, pixelateStage, warpStage, compositeStage};
    for (int i = 0; i < ProgramCount; ++i) {
        programs[i] = std::make_unique<QOpenGLShaderProgram>();
        programs[i]->addShaderFromSourceCode(QOpenGLShader::Vertex, vertexStage);
        programs[i]->addShaderFromSourceCode(QOpenGLShader::Fragment, stages[i]);
        // Attribute locations take effect at link time, so they are set before it. Fixing them at
        // 0 and 1 in every program, custom ones included, lets bindQuad serve them all.
        programs[i]->bindAttributeLocation("position", 0);
        programs[i]->bindAttributeLocation("texCoord", 1);
        // A failed link is logged but does not make initialize fail. If it is the Composite
        // program, composite later skips the layers whose bind fails.
        if (!programs[i]->link())
            qWarning("compositor program %d: %s", i, qPrintable(programs[i]->log()));
    }
    // Four vertices of a triangle strip, each x, y, then u, v. The corner (-1, -1) carries texture
    // coordinate (0, 0), so with y down the first row of an uploaded picture is drawn at the top.
    const float quad[16] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
    gl()->glGenBuffers(1, &quadBuffer);
    gl()->glBindBuffer(GL_ARRAY_BUFFER, quadBuffer);
    gl()->glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    gl()->glBindBuffer(GL_ARRAY_BUFFER, 0);
    ready = true;
    return true;
}

// The attribute setup refers to whichever array buffer is bound at that moment, hence the bind
// first. A vertex is four floats, 16 bytes, with the texture coordinate starting at byte 8.
void FrameCompositor::bindQuad(QOpenGLShaderProgram *program)
{
    gl()->glBindBuffer(GL_ARRAY_BUFFER, quadBuffer);
    program->enableAttributeArray(0);
    program->enableAttributeArray(1);
    program->setAttributeBuffer(0, GL_FLOAT, 0, 2, 16);
    program->setAttributeBuffer(1, GL_FLOAT, 8, 2, 16);
}

// Keeps the texture while size and format stay the same, so that a playing layer only refills it.
// Otherwise it is replaced by a new one with undefined contents, left bound on the active unit,
// and the caller has to fill it.
void FrameCompositor::ensureTexture(unsigned &texture, int &currentWidth, int &currentHeight, int &currentFormat,
                                    int width, int height, int format)
{
    if (texture && currentWidth == width && currentHeight == height && currentFormat == format)
        return;
    if (texture)
        gl()->glDeleteTextures(1, &texture);
    gl()->glGenTextures(1, &texture);
    gl()->glBindTexture(GL_TEXTURE_2D, texture);
    const bool single = format == GL_R8;
    gl()->glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, single ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE,
                       nullptr);
    // Only level 0 exists, and the default minifying filter expects mipmaps, without which the
    // texture would be incomplete. Clamping keeps filtering and blur at an edge from picking up
    // the opposite side.
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    currentWidth = width;
    currentHeight = height;
    currentFormat = format;
}

// Replacing the framebuffer also ends its texture, so a texture name taken from it earlier is no
// longer usable. Layers of different sizes share the two effect framebuffers and therefore rebuild
// them as they alternate.
void FrameCompositor::ensureFbo(std::unique_ptr<QOpenGLFramebufferObject> &fbo, int width, int height)
{
    if (fbo && fbo->width() == width && fbo->height() == height)
        return;
    fbo = std::make_unique<QOpenGLFramebufferObject>(width, height);
}

// Brings a frame to an RGB texture and reports through passIndex where it lies: 0 for the slot's
// own texture, top row first, or 1 for effectFboA, bottom row first. The returned name is
// borrowed; in the YUV case it is valid only until effectFboA is drawn to or replaced.
unsigned FrameCompositor::uploadFrame(Slot &slot, const VideoFrame &frame, int &passIndex)
{
    const int w = frame.width, h = frame.height;
    // Key 0 marks a frame that is always uploaded. Any other key must stand for one picture of one
    // size and format, since a match with the slot's key skips the upload.
    const bool upload = frame.cacheKey == 0 || frame.cacheKey != slot.key;
    if (frame.isYuv) {
        ensureTexture(slot.texture[0], slot.width[0], slot.height[0], slot.format[0], w, h, GL_R8);
        // Chroma planes have half the width and half the height: a 1920 x 1080 frame has U and V
        // planes of 960 x 540.
        ensureTexture(slot.texture[1], slot.width[1], slot.height[1], slot.format[1], w / 2, h / 2, GL_R8);
        ensureTexture(slot.texture[2], slot.width[2], slot.height[2], slot.format[2], w / 2, h / 2, GL_R8);
        if (upload) {
            const QByteArray *planes[3] = {&frame.yPlane, &frame.uPlane, &frame.vPlane};
            const int strides[3] = {frame.yStride, frame.uStride, frame.vStride};
            for (int p = 0; p < 3; ++p) {
                gl()->glBindTexture(GL_TEXTURE_2D, slot.texture[p]);
                // Row length counts pixels, which for these one-byte planes equals the stride in
                // bytes. A stride of 1984 for a width of 1920 thus skips 64 bytes of padding per
                // row. It is set back to 0 after the loop, as it would otherwise skew later
                // uploads.
                gl()->glPixelStorei(GL_UNPACK_ROW_LENGTH, strides[p]);
                gl()->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p ? w / 2 : w, p ? h / 2 : h, GL_RED, GL_UNSIGNED_BYTE,
                                      planes[p]->constData());
            }
            gl()->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            slot.key = frame.cacheKey;
        }
        ensureFbo(effectFboA, w, h);
        effectFboA->bind();
        gl()->glViewport(0, 0, w, h);
        // The layer drawn before this one left blending enabled; the conversion has to overwrite
        // what effectFboA still holds.
        gl()->glDisable(GL_BLEND);
        QOpenGLShaderProgram *yuv = programs[Yuv].get();
        yuv->bind();
        yuv->setUniformValue("projMatrix", ortho(float(w), float(h)));
        yuv->setUniformValue("modelMatrix", fillQuad(float(w), float(h)));
        yuv->setUniformValue("flipY", 0);
        bindQuad(yuv);
        for (int p = 0; p < 3; ++p) {
            gl()->glActiveTexture(GL_TEXTURE0 + p);
            gl()->glBindTexture(GL_TEXTURE_2D, slot.texture[p]);
        }
        yuv->setUniformValue("texY", 0);
        yuv->setUniformValue("texU", 1);
        yuv->setUniformValue("texV", 2);
        const YuvColour::Conversion conversion = YuvColour::conversion({frame.yuvRange, frame.yuvMatrix});
        yuv->setUniformValue("yuvMatrix", QMatrix3x3(conversion.matrix));
        yuv->setUniformValue("yuvOffset", QVector3D(conversion.offset[0], conversion.offset[1], conversion.offset[2]));
        gl()->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // ensureTexture and the uploads bind on whatever unit is active, so unit 0 is made active
        // again after the three planes.
        gl()->glActiveTexture(GL_TEXTURE0);
        yuv->release();
        effectFboA->release();
        // The conversion counts as a pass. The first effect then gets the odd index and writes
        // effectFboB while it reads effectFboA.
        passIndex = 1;
        return effectFboA->texture();
    }

    ensureTexture(slot.texture[0], slot.width[0], slot.height[0], slot.format[0], w, h, GL_RGBA8);
    if (upload) {
        gl()->glBindTexture(GL_TEXTURE_2D, slot.texture[0]);
        gl()->glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
        gl()->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgbaPixels().constData());
        gl()->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        slot.key = frame.cacheKey;
    }
    passIndex = 0;
    return slot.texture[0];
}

// Draws source through one effect program over the whole of target. The source must not be
// target's own texture, since OpenGL leaves reading and writing the same texture undefined; the
// callers' alternation sees to that. flipY is set for a source that came from a framebuffer, so
// each pass stores its picture in the same orientation.
void FrameCompositor::renderEffectPass(QOpenGLFramebufferObject *target, unsigned source,
                                       QOpenGLShaderProgram *program, const LayerEffect &effect, int width,
                                       int height, bool flipY, const QMap<QString, QString> &assets)
{
    target->bind();
    gl()->glViewport(0, 0, width, height);
    // Passes replace what they draw: blending here would darken soft edges.
    gl()->glDisable(GL_BLEND);
    gl()->glClearColor(0, 0, 0, 0);
    gl()->glClear(GL_COLOR_BUFFER_BIT);
    program->bind();
    program->setUniformValue("projMatrix", ortho(float(width), float(height)));
    program->setUniformValue("modelMatrix", fillQuad(float(width), float(height)));
    bindQuad(program);
    gl()->glActiveTexture(GL_TEXTURE0);
    gl()->glBindTexture(GL_TEXTURE_2D, source);
    program->setUniformValue("texRGB", 0);
    // A uniform that the program does not declare is ignored, so one common set can be given to
    // every effect.
    program->setUniformValue("texRes", QVector2D(float(width), float(height)));
    program->setUniformValue("flipY", flipY ? 1 : 0);
    program->setUniformValue("opacity", 1.0f);
    switch (effect.type) {
    case LayerEffect::ChromaKey:
        program->setUniformValue("ckColor", QVector3D(effect.keyR, effect.keyG, effect.keyB));
        program->setUniformValue("ckSimilarity", effect.similarity);
        program->setUniformValue("ckSmoothness", effect.smoothness);
        program->setUniformValue("ckSpill", effect.spill);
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
        // Uniform values go to the program in use, so this has to come between bind and release.
        bindCustomInputs(program, effect, width, height, assets);
        break;
    default:
        break;
    }
    gl()->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program->release();
    target->release();
}

// Takes the picture through main memory: read back from source, changed by the plugin, then
// written straight into target's texture without a draw. On false nothing was written, and the
// caller goes on with the old source and the same pass index.
bool FrameCompositor::renderPluginPass(QOpenGLFramebufferObject *target, unsigned source, const LayerEffect &effect,
                                       int width, int height, int passIndex)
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
    // glReadPixels reads from a framebuffer, not from a texture, so the source is attached to a
    // temporary one for the read.
    unsigned readFbo = 0;
    gl()->glGenFramebuffers(1, &readFbo);
    gl()->glBindFramebuffer(GL_FRAMEBUFFER, readFbo);
    gl()->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
    gl()->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl()->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    gl()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl()->glDeleteFramebuffers(1, &readFbo);
    if (passIndex > 0)
        swapRows(pixels, width, height); // framebuffer rows come bottom first

    // Values are passed by position, in the plugin's own order of parameters; one that the effect
    // does not set gets the plugin's default.
    std::vector<float> params;
    for (const VideoPluginParameter &p : host->getParameters())
        params.push_back(effect.params.value(QString::fromStdString(p.name), p.defaultValue));
    host->processFrame(pixels.data(), width, height, effect.time, params);
    // The plugin worked with the top row first. Target textures are expected bottom first, like
    // those of drawn passes, so the rows are turned back before the upload.
    swapRows(pixels, width, height);

    gl()->glBindTexture(GL_TEXTURE_2D, target->texture());
    gl()->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return true;
}

// Draws the layers in order, later ones over earlier ones. A size of 0 or less for the canvas, or
// a missing initialize, leaves the framebuffer untouched.
void FrameCompositor::composite(const std::vector<RenderLayer> &layers, QSize canvas, QSize target,
                                const QRectF &canvasRect, unsigned defaultFramebuffer)
{
    if (!ready || canvas.width() <= 0 || canvas.height() <= 0)
        return;
    auto *f = gl();
    const int cw = canvas.width(), ch = canvas.height();

    // Canvas pixels (y down) to the canvas rectangle of the target (y up).
    QMatrix4x4 projection;
    // The steps act on a point from the last to the first. With a canvas of 1920 x 1080 filling a
    // target of 960 x 540, canvas point (0, 0) stays (0, 0) when scaled, moves to (0, 540),
    // becomes (0, 2) and ends at (-1, 1), the top left.
    projection.translate(-1.0f, -1.0f);
    projection.scale(2.0f / float(target.width()), 2.0f / float(target.height()));
    projection.translate(float(canvasRect.x()), float(canvasRect.y() + canvasRect.height()));
    projection.scale(float(canvasRect.width() / cw), float(-canvasRect.height() / ch));

    f->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer);
    f->glViewport(0, 0, target.width(), target.height());
    // Rounded outwards to whole pixels and cut to the target. The scissor keeps the clear from
    // touching the target outside the canvas, and is switched off again so that it does not clip
    // the passes that follow.
    const QRect clear = canvasRect.toAlignedRect().intersected(QRect(QPoint(0, 0), target));
    f->glEnable(GL_SCISSOR_TEST);
    f->glScissor(clear.x(), clear.y(), clear.width(), clear.height());
    f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT);
    f->glDisable(GL_SCISSOR_TEST);
    // Rows are taken as tightly packed. The usual alignment of 4 would misread planes whose row
    // length is not a multiple of 4.
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Slots belong to positions in the stack and are not removed when there are fewer layers. If
    // layers change places, the key comparison in uploadFrame makes them upload again.
    if (layerSlots.size() < layers.size())
        layerSlots.resize(layers.size());

    for (size_t index = 0; index < layers.size(); ++index) {
        const RenderLayer &layer = layers[index];
        if (!layer.frame || !layer.frame->hasPicture())
            continue;
        const VideoFrame &frame = *layer.frame;
        const int w = frame.width, h = frame.height;
        int passIndex = 0;
        unsigned source = uploadFrame(layerSlots[index], frame, passIndex);
        const bool uploaded = passIndex == 0;

        if (!layer.effects.empty()) {
            // For a YUV frame, effectFboA already holds the converted picture. It has this same
            // size, so the call keeps it.
            ensureFbo(effectFboA, w, h);
            ensureFbo(effectFboB, w, h);
            for (const LayerEffect &effect : layer.effects) {
                // Even passes write effectFboA, odd ones effectFboB, so the target is never the
                // source. A skipped effect leaves the index alone, and the next one takes over the
                // same target.
                QOpenGLFramebufferObject *targetFbo = (passIndex % 2 == 0) ? effectFboA.get() : effectFboB.get();
                if (effect.type == LayerEffect::NativePlugin && !effect.pluginPath.isEmpty()) {
                    if (renderPluginPass(targetFbo, source, effect, w, h, passIndex)) {
                        source = targetFbo->texture();
                        ++passIndex;
                    }
                    continue;
                }
                if (effect.type == LayerEffect::CustomShader) {
                    if (effect.shaderPath.isEmpty())
                        continue;
                    const ShaderSource::EffectPasses passes = ShaderSource::effectPasses(effect.shaderPath);
                    for (const QString &pass : passes.passes) {
                        QOpenGLShaderProgram *program = customProgram(pass);
                        if (!program)
                            continue; // a pass that does not build is left out
                        // Chosen anew for each pass, as the index moves on inside this loop;
                        // targetFbo from above fits only the first pass.
                        QOpenGLFramebufferObject *passTarget =
                            (passIndex % 2 == 0) ? effectFboA.get() : effectFboB.get();
                        renderEffectPass(passTarget, source, program, effect, w, h, passIndex > 0, passes.assets);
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
                renderEffectPass(targetFbo, source, program, effect, w, h, passIndex > 0);
                source = targetFbo->texture();
                ++passIndex;
            }
        }

        // Uploads and effect passes change the framebuffer, the viewport and blending, so all
        // three are set again for each layer.
        f->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer);
        f->glViewport(0, 0, target.width(), target.height());
        f->glEnable(GL_BLEND);
        // The colour blends by the layer's alpha; the canvas stays opaque.
        f->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        QOpenGLShaderProgram *program = programs[Composite].get();
        if (!program->bind())
            continue;
        program->setUniformValue("projMatrix", projection);
        bindQuad(program);
        f->glActiveTexture(GL_TEXTURE0);
        f->glBindTexture(GL_TEXTURE_2D, source);
        program->setUniformValue("texRGB", 0);
        program->setUniformValue("opacity", layer.opacity);
        // Only a picture taken straight from its slot has its top row first; one that went through
        // a framebuffer is sampled upside down to stand upright.
        program->setUniformValue("flipY", (uploaded && passIndex == 0) ? 0 : 1);

        // The frame fitted into the canvas, keeping its aspect.
        float fitW = float(cw), fitH = float(ch);
        // Aspects within 0.001 of each other count as equal and fill the canvas. A 1280 x 1024
        // frame in a 1920 x 1080 canvas has 1.25 against about 1.78, so it keeps the height and
        // gets a width of 1350. Fractions of a pixel are cut off.
        const double a = double(w) / h, c = double(cw) / ch;
        if (a > c + 0.001)
            fitH = float(int(cw / a));
        else if (a < c - 0.001)
            fitW = float(int(ch * a));
        program->setUniformValue("borderRadius", layer.borderRadius);
        // Layer size in canvas pixels, so that a corner radius keeps its size when the layer is
        // scaled. A mirrored layer has a negative scale, hence the absolute values.
        program->setUniformValue("clipRes", QVector2D(std::abs(layer.scaleX) * fitW, std::abs(layer.scaleY) * fitH));

        const bool centre = layer.trackerMode == 1;
        QMatrix4x4 model;
        // These transforms reach a vertex from the last to the first: scale, move the tracked
        // point to the origin, rotate, move back. Without centring the layer thus turns about the
        // tracked point. With trackerX 100, scale 1 and a canvas 1920 wide, that point stays at
        // 1060; in centre mode the move back is left out, and with trackerScale 1 it sits at 960.
        model.translate(cw / 2.0f + layer.posX, ch / 2.0f + layer.posY);
        if (!centre)
            model.translate(layer.trackerX * layer.scaleX, layer.trackerY * layer.scaleY);
        model.rotate(centre ? layer.rotation - layer.trackerRotation : layer.rotation + layer.trackerRotation, 0, 0, 1);
        model.translate(-layer.trackerX * layer.scaleX, -layer.trackerY * layer.scaleY);
        // Centre mode works against the tracked motion: the tracked rotation is subtracted and the
        // tracked scale divided out, so trackerScale must not be 0 there.
        const float sx = centre ? layer.scaleX / layer.trackerScale : layer.scaleX;
        const float sy = centre ? layer.scaleY / layer.trackerScale : layer.scaleY;
        model.scale(fitW / 2.0f * sx, fitH / 2.0f * sy);
        if (layer.cornerPinEnabled) {
            const auto &p = layer.cornerPin;
            const float hx = fitW / 2.0f, hy = fitH / 2.0f;
            const QPolygonF square({QPointF(-1, -1), QPointF(1, -1), QPointF(1, 1), QPointF(-1, 1)});
            // The pin holds an x and y offset for each corner, in fitted pixels before the layer's
            // scale, stored as top left, top right, bottom left, bottom right. The polygon runs
            // around the outline, so the last two change places. With a fitted width of 1920, an
            // offset of 96 moves the left corner from -1 to -0.9. Corners that give no valid
            // mapping leave the layer unpinned.
            const QPolygonF pinned({QPointF(p[0] / hx - 1, p[1] / hy - 1), QPointF(p[2] / hx + 1, p[3] / hy - 1),
                                    QPointF(p[6] / hx + 1, p[7] / hy + 1), QPointF(p[4] / hx - 1, p[5] / hy + 1)});
            QTransform pin;
            if (QTransform::quadToQuad(square, pinned, pin)) {
                // QTransform multiplies row vectors and QMatrix4x4 column vectors, so the entries
                // are transposed. m13, m23 and m33 fill the bottom row and yield the w by which
                // the perspective is divided.
                const QMatrix4x4 m(float(pin.m11()), float(pin.m21()), 0, float(pin.m31()),
                                   float(pin.m12()), float(pin.m22()), 0, float(pin.m32()),
                                   0, 0, 1, 0,
                                   float(pin.m13()), float(pin.m23()), 0, float(pin.m33()));
                // On the right-hand side the pin acts first, on the -1 to 1 square, before the
                // layer is scaled, turned and placed.
                model = model * m;
            }
        }
        program->setUniformValue("modelMatrix", model);

        // The shader's arrays hold 8 masks; further ones are ignored. The count is set even when
        // it is 0, because uniforms keep their values from the previous layer.
        const int maskCount = int(std::min<size_t>(layer.masks.size(), 8));
        program->setUniformValue("maskCount", maskCount);
        for (int i = 0; i < maskCount; ++i) {
            const LayerMask &m = layer.masks[size_t(i)];
            const QByteArray n = QByteArray::number(i);
            auto name = [&n](const char *array) { return QByteArray(QByteArray(array) + '[' + n + ']'); };
            program->setUniformValue(name("maskType").constData(), m.type == 0 ? 0 : 1);
            program->setUniformValue(name("maskInverted").constData(), m.inverted ? 1 : 0);
            program->setUniformValue(name("maskCenter").constData(), QVector2D(m.centerX, m.centerY));
            program->setUniformValue(name("maskSize").constData(), QVector2D(m.sizeX, m.sizeY));
            program->setUniformValue(name("maskRotation").constData(), m.rotation);
            program->setUniformValue(name("maskFeather").constData(), m.feather);
        }
        f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        program->release();
    }
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Returns the built program for a shader file, or null when the file cannot be read or built. The
// cache owns the program, and a later call that finds the file changed destroys it, so use the
// pointer before asking again. A failed build is not remembered: the next call tries again.
QOpenGLShaderProgram *FrameCompositor::customProgram(const QString &path)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto found = customPrograms.find(path);
    if (found != customPrograms.end()) {
        CustomProgramEntry &entry = found->second;
        // The file's time is looked up at most once a second, not on each pass; an edit can
        // therefore take up to a second to be noticed.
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
    program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertexStage);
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

// Fills in the uniforms of a custom shader, whose program must be bound. Parameters, images and
// assets are matched to uniforms by their map keys.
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
        // A picture without a texture uses up no unit, so the following ones move up.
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
    // The code after this binds its source on the active unit and expects it to be unit 0.
    gl()->glActiveTexture(GL_TEXTURE0);
}

namespace {

// A 2D texture of a picture, top row first like every uploaded frame, so
// that shaders sample pictures, assets and frames the same way up.
unsigned pictureTexture(const QImage &picture)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    unsigned texture = 0;
    gl()->glGenTextures(1, &texture);
    gl()->glBindTexture(GL_TEXTURE_2D, texture);
    // QImage pads its rows to four bytes. Afterwards the alignment goes back to 1, which composite
    // set once for all its plane uploads.
    gl()->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl()->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba.width(), rgba.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       rgba.constBits());
    gl()->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl()->glGenerateMipmap(GL_TEXTURE_2D);
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

} // namespace

unsigned FrameCompositor::imageTexture(const std::shared_ptr<const QImage> &image)
{
    // Keyed by the picture's own cache key; entries whose picture is gone
    // are dropped, so a new picture at an old address is never mistaken.
    for (auto it = textureCache.begin(); it != textureCache.end();) {
        // Asset entries never have a picture set and would count as expired, so the prefix test is
        // what keeps them in the cache.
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
    // Held weakly, so the cache does not keep a picture alive; its texture goes at the first call
    // after the last owner lets go.
    cached.image = image;
    textureCache.emplace(key, cached);
    return cached.texture;
}

// Loads a file once per path and keeps its texture until the compositor is destroyed, so a later
// change to the file is not picked up. A failed load returns 0 and is not cached. isLut tells the
// caller which texture target to bind.
unsigned FrameCompositor::assetTexture(const QString &path, bool &isLut)
{
    const QString key = QStringLiteral("local_") + path;
    auto found = textureCache.find(key);
    if (found != textureCache.end()) {
        isLut = found->second.isLut;
        return found->second.texture;
    }
    CachedTexture cached;
    if (path.endsWith(QLatin1String(".cube"), Qt::CaseInsensitive)) {
        const CubeLut lut = readCubeLut(path);
        if (!lut.isValid())
            return 0; // tried again on the next pass
        gl()->glGenTextures(1, &cached.texture);
        gl()->glBindTexture(GL_TEXTURE_3D, cached.texture);
        // The values must hold size cubed RGB triples: a size of 33 needs 35937 of them. Storing
        // floats keeps values outside 0 to 1, and linear filtering blends between neighbouring
        // entries.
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
            return 0;
        cached.texture = pictureTexture(picture);
    }
    isLut = cached.isLut;
    textureCache.emplace(key, cached);
    return cached.texture;
}
