#pragma once

// Draws the 160x90 preview of one effect or transition of the effects library
// at one animation phase, from two small sample pictures. Built-in effects,
// built-in transitions and custom effect shaders go through the preview
// compositor's own passes (engine/composition/FrameCompositor); a transition shader is
// drawn by a program of its own from picture A to picture B.
// Needs a current OpenGL context for every call, destruction included; knows
// nothing of threads or queues.

#include "engine/pictures/VideoFrame.h"

#include <QImage>
#include <QMap>
#include <QString>

#include <map>
#include <memory>

class FrameCompositor;
class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;
struct RenderLayer;

class EffectPreviewRenderer
{
public:
    static constexpr int width = 160;
    static constexpr int height = 90;

    EffectPreviewRenderer();
    ~EffectPreviewRenderer();
    EffectPreviewRenderer(const EffectPreviewRenderer &) = delete;
    EffectPreviewRenderer &operator=(const EffectPreviewRenderer &) = delete;

    // Builds the compositor, the framebuffer and the sample textures; false
    // without a usable context.
    bool initialize();

    // The preview of a drag payload at `phase` (0..1), upright, opaque. A
    // payload that names nothing drawable, or a shader that does not build,
    // gives black; a shader file that is missing or empty gives red.
    QImage render(const QString &payload, double phase);

    // Picture A (blue, a circle and "A") and picture B (orange, a square and
    // "B"), RGBA8888, 160x90.
    static QImage samplePicture(bool second);

    // Black (Format_RGB32): a preview without OpenGL.
    static QImage blankPreview();

private:
    struct TransitionProgram
    {
        std::unique_ptr<QOpenGLShaderProgram> program;
        QMap<QString, float> defaults;
    };

    QImage composite(const std::vector<RenderLayer> &layers);
    QImage renderBuiltInEffect(const QString &key, double phase);
    QImage renderBuiltInTransition(const QString &key, double phase);
    QImage renderShader(const QString &path, double phase);
    QImage renderTransitionShader(const QString &path, double phase);
    // Null when the shader does not build; not kept then, so tried again.
    TransitionProgram *transitionProgram(const QString &path, const QString &source);
    static QImage solid(Qt::GlobalColor colour);

    std::unique_ptr<FrameCompositor> compositor;
    std::unique_ptr<QOpenGLFramebufferObject> target;
    VideoFramePtr pictureA, pictureB, checkerboard;
    unsigned textureA = 0, textureB = 0, quadBuffer = 0;
    std::map<QString, TransitionProgram> transitionPrograms;
};
