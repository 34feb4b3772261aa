#pragma once

// Composites a list of render layers onto the currently bound framebuffer
// with OpenGL: uploads each frame (YUV 4:2:0 converted on the GPU with the
// frame's range and matrix) as stored, shows it turned and shaped as the
// frame's shape says (drawn upright first when it has effects, so they see
// the picture as shown, within the largest framebuffer the GL draws), runs
// its effect passes through two shared framebuffers (a chroma key alone is
// applied as the layer is drawn, with the same pixels), and draws it with
// opacity, rounded corners, up to eight masks (only within their bounds),
// its transform, tracker and corner pin.
// The layers of a mix (RenderLayer::mixGroup) are summed by their weights
// into a picture of their own, laid over what is below.
// The preview widget, the exporter and the effect previews share it.
// Needs a current OpenGL context for every call, destruction included. Does
// not paint overlays and knows nothing of widgets.

#include "engine/composition/RenderLayer.h"
#include "engine/composition/ShaderSource.h"

#include <QMap>
#include <QRect>
#include <QString>
#include <QTransform>
#include <QSize>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QImage;
class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;
class VideoPluginHost;
namespace CompositorShaders {
struct CompositeFeatures;
}

class FrameCompositor
{
public:
    FrameCompositor();
    ~FrameCompositor();
    FrameCompositor(const FrameCompositor &) = delete;
    FrameCompositor &operator=(const FrameCompositor &) = delete;

    // Builds the programs and the quad; false without a usable context.
    bool initialize();

    // Clears `canvasRect` (target pixels, origin bottom-left, may reach beyond
    // the target) to black and draws the layers into it, the first layer
    // lowest. The viewport always stays the whole target: the canvas
    // rectangle is folded into the projection, so any zoom is safe. Leaves
    // the pixel-store state at GL's defaults, as painters expect.
    void composite(const std::vector<RenderLayer> &layers, QSize canvas, QSize target, const QRectF &canvasRect,
                   unsigned defaultFramebuffer);

    // A new 2D texture of a picture (mipmapped, linear, clamped), its top row
    // at texture coordinate 0 like every uploaded frame.
    static unsigned pictureTexture(const QImage &picture);

    // Whether the custom shader file reads and builds (compiled once and kept
    // for its passes).
    bool customShaderBuilds(const QString &path) { return customProgram(path) != nullptr; }

    // Frames uploaded so far (planes or RGBA): a frame drawn again by the
    // same slot, in another paint or grab, is not uploaded again.
    int uploads() const { return uploadCount; }

    // The programs' names, for tests of the built-in passes.
    enum Program { Yuv, ChromaKey, Blur, Pixelate, Warp, Composite, ProgramCount };

private:
    struct Slot
    {
        unsigned texture[3] = {0, 0, 0}; // Y (or RGBA), U, V; or Y and the U and V pairs
        int width[3] = {0, 0, 0};
        int height[3] = {0, 0, 0};
        int format[3] = {0, 0, 0};
        std::uint64_t key = 0;
        // The decoded frame (key 0) the textures hold, kept alive so that no
        // other frame can come at its address.
        std::shared_ptr<const VideoFrame> frame;
        bool opaque = false; // every pixel of the upload has full alpha
        bool paired = false; // the colour samples lie in pairs in texture 1 (VideoFrame::pairedChroma)
    };
    // The texture that holds a planar slot's colour plane `p` (1: U, 2: V).
    static unsigned chromaTexture(const Slot &slot, int p) { return slot.texture[slot.paired ? 1 : p]; }

    // The bound texture's minifying and magnifying filter.
    static void setFiltering(int filter);
    // The filter of the slot's two chroma planes (units 1 and 2); leaves unit 0 active.
    void setChromaFiltering(const Slot &slot, int filter);
    // Whether a 4:2:0 picture of w x h placed by `placed` (its quad to canvas
    // pixels, affine) is drawn at half its size or less along both of its
    // axes, at the given target pixels per canvas pixel: a chroma sample
    // then spans at most one target pixel.
    static bool chromaCoversPixels(const QTransform &placed, int w, int h, double targetPerCanvasX,
                                   double targetPerCanvasY);
    void ensureTexture(unsigned &texture, int &currentWidth, int &currentHeight, int &currentFormat, int width,
                       int height, int format, int filter);
    // Keeps `fbo` when it has this size and format; 0 is the default format.
    void ensureFbo(std::unique_ptr<QOpenGLFramebufferObject> &fbo, int width, int height, unsigned internalFormat = 0);
    // Uploads the layer's frame into its slot (RGBA, or the three planes)
    // unless the slot holds it already; returns the first texture.
    unsigned uploadFrame(Slot &slot, const std::shared_ptr<VideoFrame> &shared);
    // The slot's planes on units 0 to 2 with the frame's conversion, for a
    // program that converts them.
    void bindPlanes(QOpenGLShaderProgram *program, const Slot &slot, const VideoFrame &frame);
    // The slot's planes converted into effectFboA of `size`, turned by the
    // quad of `orientation` (PictureShape's); returns its texture.
    unsigned convertPlanes(const Slot &slot, const VideoFrame &frame, QSize size, int orientation);
    static void setChromaKeyUniforms(QOpenGLShaderProgram *program, const LayerEffect &effect);
    void renderEffectPass(QOpenGLFramebufferObject *target, unsigned source, QOpenGLShaderProgram *program,
                          const LayerEffect &effect, int width, int height,
                          const QMap<QString, QString> &assets = {}, int orientation = 0);
    // The compiled program of a custom shader file, recompiled when the file
    // changes (checked at most once a second); null while it does not build.
    QOpenGLShaderProgram *customProgram(const QString &path);
    void bindCustomInputs(QOpenGLShaderProgram *program, const LayerEffect &effect, int width, int height,
                          const QMap<QString, QString> &assets);
    // What a custom shader path runs; a package's manifest is read again
    // only when the file changes.
    const ShaderSource::EffectPasses &effectPasses(const QString &shaderPath);
    unsigned imageTexture(const std::shared_ptr<const QImage> &image);
    unsigned assetTexture(const QString &path, bool &isLut);
    bool renderPluginPass(QOpenGLFramebufferObject *target, unsigned source, const LayerEffect &effect, int width,
                          int height);
    // The quad whose texture coordinates show a picture turned and mirrored
    // as `orientation` (PictureShape's) says; 0: as stored.
    void bindQuad(QOpenGLShaderProgram *program, int orientation = 0);
    // Clears the mix picture, the target's size, for the layers of a mix.
    void beginMix(QSize target);
    // Lays the mix picture over the target's framebuffer.
    void layMix(QSize target, unsigned defaultFramebuffer);
    // A program of the shared vertex stage and `fragmentStage`, linked or not.
    static std::unique_ptr<QOpenGLShaderProgram> builtInProgram(const QByteArray &fragmentStage);
    // The composite program for a layer's features, built on first use; null
    // when it does not link.
    QOpenGLShaderProgram *compositeProgram(const CompositorShaders::CompositeFeatures &features);

    std::unique_ptr<QOpenGLShaderProgram> programs[ProgramCount]; // Composite: the plain layer's
    std::map<int, std::unique_ptr<QOpenGLShaderProgram>> compositePrograms; // the others, by CompositeFeatures::key()
    std::unique_ptr<QOpenGLFramebufferObject> effectFboA, effectFboB;
    std::unique_ptr<QOpenGLFramebufferObject> mixFbo; // the premultiplied sum of a mix's layers
    std::vector<Slot> layerSlots;
    int uploadCount = 0;
    std::map<std::string, std::shared_ptr<VideoPluginHost>> pluginHosts;

    struct CustomProgramEntry
    {
        std::unique_ptr<QOpenGLShaderProgram> program;
        qint64 modified = 0;  // file time when compiled, ms since the epoch
        qint64 lastCheck = 0; // wall time of the last look at the file, ms
    };
    std::map<QString, CustomProgramEntry> customPrograms;

    // A file as last read: it counts as changed when its time or size does.
    struct FileStamp
    {
        qint64 modified = -1; // ms since the epoch; -1 when missing
        qint64 size = -1;
        bool operator==(const FileStamp &other) const
        {
            return modified == other.modified && size == other.size;
        }
    };
    static FileStamp stampOf(const QString &path);
    struct CachedPackage
    {
        FileStamp stamp;
        ShaderSource::EffectPasses passes;
    };
    std::map<QString, CachedPackage> packages; // by manifest path
    struct CachedTexture
    {
        unsigned texture = 0; // 0: the asset did not load, not tried again before its file changes
        bool isLut = false;
        std::weak_ptr<const QImage> image; // image parameters: gone with their picture
        FileStamp stamp;                   // assets that did not load
    };
    std::map<QString, CachedTexture> textureCache;
    unsigned quadBuffer = 0;
    int largestFramebuffer = 1; // on either side, as the GL says
    bool ready = false;
};
