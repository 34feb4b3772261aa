#pragma once

// How the planes of a YUV picture turn into RGB: the range and matrix of a
// decoded frame (with the usual player guesses where the stream says
// nothing), the coefficients of the preview's shader, and the same choice
// handed to swscale, so that the GPU and every CPU conversion agree.
// Knows nothing of OpenGL; FFmpeg types are only forward-declared here.

#include "engine/pictures/VideoFrame.h"

struct AVCodecContext;
struct AVFrame;
struct SwsContext;

namespace YuvColour {

struct Colour
{
    YuvRange range = YuvRange::Limited;
    YuvMatrix matrix = YuvMatrix::Bt601;

    bool operator==(const Colour &) const = default;
};

// A tag of a decoded frame (`own`), the codec context's `field` where the
// frame's is `unspecified` (the context may be null).
template<typename Tag>
Tag tagOf(Tag own, Tag unspecified, const AVCodecContext *codec, Tag AVCodecContext::*field)
{
    return own == unspecified && codec ? codec->*field : own;
}

// What a decoded frame says about itself, the codec context's values where
// the frame has none (the context may be null). Where neither says anything:
//  - range: full for the JPEG pixel formats (yuvj...), limited otherwise;
//  - matrix: untaggedMatrix of the picture's height. BT.470 BG, SMPTE 170M
//    and FCC count as BT.601, SMPTE 240M (nearly the same weights) as
//    BT.709, both BT.2020 forms as BT.2020.
Colour ofFrame(const AVFrame *frame, const AVCodecContext *codec);

// Red and blue weights of the matrix's luma sum; green takes the rest.
struct Weights
{
    double red;
    double blue;
};
Weights weights(YuvMatrix matrix);

// The matrix players assume for a picture whose stream names none: BT.709
// for pictures 720 rows high or more, BT.601 below. Frames are read by it,
// and the encoder writes by it (and tags what it wrote).
YuvMatrix untaggedMatrix(int height);

// The swscale colourspace (SWS_CS_...) of a matrix.
int swsColourspace(YuvMatrix matrix);

// The tag (AVColorSpace) a file written in a matrix carries: SMPTE 170M for
// BT.601, BT.709, BT.2020 non-constant luminance.
int colourSpaceTag(YuvMatrix matrix);

// Sets the source range and matrix of a swscale context that turns YUV (or
// grey) into RGB, RGB out at full range. Leaves contexts of RGB, palette or
// Bayer sources alone; cheap when the context already has these details.
void applyTo(SwsContext *scaler, int sourceFormat, Colour colour);

// The conversion of samples of `depth` bits taken as value / (2^depth - 1)
// (what a GL texture gives of 8-bit ones): rgb = matrix * (yuv - offset),
// the matrix in row-major order. Limited range is expanded here, so 16 and
// 235 (64 and 940 of 10 bits) give black and white.
struct Conversion
{
    float matrix[9];
    float offset[3];
};
Conversion conversion(Colour colour, int depth = 8);

} // namespace YuvColour
