#pragma once

// One decoded picture of one clip at one media time. Made once by a decoder,
// then shared read-only by reference count (queue, frame cache, preview).
// Pixel buffers are implicitly shared byte arrays: copies of a frame share
// their pixels. A decoder's pictures are views of a block of the picture
// pool (engine/pictures/PictureBufferPool.h), which `pixelOwner` keeps: read them
// through a frame that is alive, never keep a plane's byte array apart from
// its frame. Does no colour conversion of 4:2:0 frames (nor of a hardware
// decoder's, whose colour samples lie in pairs): they carry their
// range and matrix, and the preview converts them (engine/pictures/YuvColour.h). Nor
// does it turn or reshape its picture: it carries how the picture is shown
// (`shape`), and whoever draws or reads it applies that.

#include "engine/pictures/PictureShape.h"

#include <QByteArray>
#include <QRect>
#include <QRectF>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

// Sample range of YUV planes: limited (video: luma 16-235, chroma 16-240)
// or full (JPEG: 0-255).
enum class YuvRange : std::uint8_t { Limited, Full };

// The matrix that turns YUV into RGB. BT.2020 stands for its non-constant
// luminance form.
enum class YuvMatrix : std::uint8_t { Bt601, Bt709, Bt2020 };

struct VideoFrame
{
    QByteArray rgba;                        // own RGBA picture, rgbaStride bytes per row
    std::shared_ptr<const QByteArray> sharedRgba; // RGBA shared by several frames
    bool isYuv = false;
    QByteArray yPlane;                      // height rows of yStride bytes
    QByteArray uPlane;                      // height / 2 rows of uStride bytes
    QByteArray vPlane;                      // height / 2 rows of vStride bytes
    // The colour planes have a sample for every pixel (4:4:4): height rows
    // each, their strides the luma's.
    bool fullChroma = false;
    // The colour samples lie in pairs, U then V, in uPlane, as a hardware
    // decoder gives them (NV12): height / 2 rows of uStride bytes, each of
    // width / 2 pairs; vPlane is empty. Made by the preview's decoder for
    // the compositor, which draws them as they are.
    bool pairedChroma = false;
    int yStride = 0;
    int uStride = 0;
    int vStride = 0;
    int width = 0;
    int height = 0;
    int rgbaStride = 0;                     // width * 4; 0 on planar frames
    double pts = 0.0;                       // media (source) time, seconds
    // Time of the film's next frame, until which this one is shown
    // (engine/decoding/FrameTiming.h): +infinity after the film's last frame, NaN
    // when the decoder did not know it.
    double nextPts = std::numeric_limits<double>::quiet_NaN();
    bool valid = false;
    bool isDraft = false;                   // made while seeking fast
    // Every pixel of the RGBA picture has full alpha, as its maker knows
    // (false: not known, and a reader that needs to know looks).
    bool opaque = false;
    std::uint64_t cacheKey = 0;             // content key of generated frames and of a still's picture; 0 otherwise
    YuvRange yuvRange = YuvRange::Limited;  // of the planes; set by the decoder
    YuvMatrix yuvMatrix = YuvMatrix::Bt601; // of the planes; set by the decoder
    // Where the picture lies within a frame that was letterboxed into a
    // larger size (transparent bars around it); empty: the whole frame.
    // Rounded corners round this part.
    QRect pictureArea;
    // How the stored picture is shown (turned, mirrored, its pixels' shape),
    // as its stream says; plain for pictures already made upright.
    PictureShape shape;
    // Holds the block that the pictures refer to, when the byte arrays do not
    // own them; it goes back to its pool when the last copy is gone.
    std::shared_ptr<const void> pixelOwner;

    // Makes the frame planar, its planes views of Y, U and V rows of
    // `strides` bytes from `data`: `rows` rows of luma, and as many of each
    // colour plane with fullChroma, else half as many (with pairedChroma,
    // the pairs are at data[1], and data[2] is not read). Whoever calls this
    // keeps the bytes alive through `pixelOwner`.
    void viewPlanes(const std::uint8_t *const data[3], const int strides[3], int rows);

    // The RGBA bytes a reader uses when the frame is not planar.
    const QByteArray &rgbaPixels() const { return sharedRgba ? *sharedRgba : rgba; }
    bool hasPicture() const { return isYuv ? !yPlane.isEmpty() : !rgbaPixels().isEmpty(); }
    // The bytes of its pictures.
    std::size_t pictureBytes() const
    {
        return isYuv ? std::size_t(yPlane.size() + uPlane.size() + vPlane.size()) : std::size_t(rgbaPixels().size());
    }
};

using VideoFramePtr = std::shared_ptr<VideoFrame>;

// A frame handed to readers on other threads (the export's encoding refers
// to its planes, not a copy): read-only through every pointer to it.
using SharedVideoFrame = std::shared_ptr<const VideoFrame>;

// The frame's size as shown: its stored size with its shape applied.
QSize shownSize(const VideoFrame &frame);

// The frame's picture area as shares of its width and height (0 to 1, rows
// top first): the unit square for a frame without bars.
QRectF pictureShare(const VideoFrame &frame);

// Whether every pixel of packed RGBA rows has full alpha.
bool everyPixelOpaque(const QByteArray &rgba);

// 64-bit FNV-1a of the bytes.
std::uint64_t fnv1a64(const QByteArray &bytes);
