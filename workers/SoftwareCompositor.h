#pragma once

// Composites export layers on the processors, for machines where no OpenGL
// context can be made: the same transform, tracker, corner pin, rounded
// corners, masks and opacity as the GPU path, with the built-in chroma key,
// blur, pixelate and warp applied per pixel in a fixed order (each kind once,
// the last of a kind counting) and nearest-pixel sampling. The layers of a
// mix are summed by their weights and laid over as one, as on the GPU; each
// layer or mix is rounded to bytes as it is laid, by the plain layers' rule
// (PlainLayers::laid). Custom shaders and native plug-ins are not applied.
// Each frame is split into bands of rows run on a thread pool, whose threads
// stay up from frame to frame, and the caller's thread.
// A layer's picture has the output's size or, of the same shape, a smaller
// one (ExportLayers converts a layer shown small at a fraction of it).
// Layers only placed (and masked and faded), whose pictures come as YUV
// planes, can also be drawn straight into the encoder's 4:2:0 planes
// (composePlanes), which spares the RGBA frame and its conversion.

#include "workers/ExportLayers.h"

#include <QThreadPool>

#include <cstdint>
#include <vector>

class SoftwareCompositor
{
public:
    // `threads` threads per frame, the caller's included; 0 takes one per
    // processor core.
    explicit SoftwareCompositor(int threads = 0);
    ~SoftwareCompositor();
    SoftwareCompositor(const SoftwareCompositor &) = delete;
    SoftwareCompositor &operator=(const SoftwareCompositor &) = delete;

    // Draws the layers, first lowest, over `out` (width x height RGBA, rows
    // top first, stride width x 4), which the caller has filled, or which
    // is cleared to zero bytes first with `onBlack` (each band by the thread
    // that draws it, just before).
    void composite(const std::vector<ExportLayer> &layers, std::uint8_t *out, int width, int height,
                   bool onBlack = false);

    // Whether `layers` can be drawn into 4:2:0 planes (composePlanes): each
    // a picture of such planes in `matrix` at limited range, full alpha and
    // even sides, no larger than the output (ExportLayers::composesPlanes),
    // only moved, scaled and turned, through masks and at an opacity, with
    // square corners and no effects, outside any mix; the output's sides even.
    static bool takesPlanes(const std::vector<ExportLayer> &layers, int width, int height, YuvMatrix matrix);
    // Draws such layers, first lowest, over limited range black into the
    // Y, U and V `planes` (rows of `strides` bytes) of a width x height
    // 4:2:0 picture: each luma pixel from the pixel of its picture that
    // `composite` draws there, laid by the same rule; each colour sample
    // the mean of its four pixels' colours, each laid by its cover, as the
    // encoder's conversion of an RGBA frame averages them. A picture's
    // pixel beyond what RGB shows is laid as its clipped colour
    // (YuvGamut), as the picture converted to RGBA holds it.
    void composePlanes(const std::vector<ExportLayer> &layers, std::uint8_t *const planes[3], const int strides[3],
                       int width, int height);

    // One band: rows [firstRow, endRow) of the frame.
    static void compositeRows(const std::vector<ExportLayer> &layers, std::uint8_t *out, int width, int height,
                              int firstRow, int endRow, bool onBlack = false);

    // GLSL's smoothstep, with equal (or crossed) edges a hard step at the
    // first edge instead of a division by zero.
    static double smoothStep(double edge0, double edge1, double x);

private:
    static constexpr int bandsPerThread = 4;
    QThreadPool pool;
    int threadCount = 1;
};
