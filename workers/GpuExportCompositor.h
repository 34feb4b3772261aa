#pragma once

// Composites export layers on the GPU with the preview's compositor, into an
// off-screen framebuffer of the output size owned by the export thread, and
// reads each frame back as GL has it, bottom row first. The surface is made
// by the caller on the GUI thread (some platforms allow no other); the
// context, the framebuffer and the compositor belong to the thread that
// initialises this.

#include "workers/ExportLayers.h"

#include <cstdint>
#include <memory>
#include <vector>

class FrameCompositor;
class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

class GpuExportCompositor
{
public:
    GpuExportCompositor();
    ~GpuExportCompositor();
    GpuExportCompositor(const GpuExportCompositor &) = delete;
    GpuExportCompositor &operator=(const GpuExportCompositor &) = delete;

    // Makes a context current on `surface` and builds the framebuffer and
    // the programs; false, with nothing kept, when no context can be made.
    bool initialize(QOffscreenSurface *surface, int width, int height);
    // Draws the layers over opaque black and reads the picture into `out`
    // (width x height RGBA, the bottom row first).
    void composite(const std::vector<ExportLayer> &layers, std::uint8_t *out);
    // Deletes every GL object with the context current, then the context.
    void release();

private:
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<QOpenGLFramebufferObject> target;
    std::unique_ptr<FrameCompositor> compositor;
    QOffscreenSurface *surface = nullptr;
    int width = 0;
    int height = 0;
};
