#pragma once

// GLSL sources of the frame compositor's programs, in the attribute/varying
// style: the vertex stage every program shares (custom shaders included),
// the built-in passes, and the composite stage, built per layer for the
// features it uses. Compiling and uniforms are the compositor's business.

#include <QByteArray>

namespace CompositorShaders {

extern const char *const vertexStage;
extern const char *const yuvStage;
QByteArray chromaKeyStage(); // the key as a pass of its own
extern const char *const blurStage;
extern const char *const pixelateStage;
extern const char *const warpStage;

// What one layer's composite draw needs. Each combination is a program of
// its own, so a plain layer runs none of the corner and mask arithmetic and
// a masked one works out its own masks' shapes only.
struct CompositeFeatures
{
    int maskCount = 0;    // 0 to 8
    int ellipses = 0;     // bit i set: mask i is an ellipse, else a rectangle
    bool rounded = false; // a border radius above 0
    bool yuv = false;     // samples the three planes of a 4:2:0 frame in place of texRGB
    bool chromaKey = false; // keys the picture as its pass would (ck uniforms)

    // Distinct for every combination; small, for a cache key.
    int key() const
    {
        return maskCount | (rounded ? 16 : 0) | (yuv ? 32 : 0) | (ellipses << 6) | (chromaKey ? 1 << 14 : 0);
    }
};

// The composite fragment stage: the layer's texel, opacity, rounded corners
// and masks, not premultiplied. Planes, and a picture it keys, are sampled
// as the pass's framebuffer would be: the nearest pixel, kept in 8 bits.
QByteArray compositeStage(const CompositeFeatures &features);

} // namespace CompositorShaders
