/*
 * Settles which range and matrix a decoded frame is read by, then expresses that choice in two
 * forms: as swscale settings and as a float matrix with offsets. ofFrame makes the Colour that
 * applyTo and conversion take. The matrix lookups translate the same enum into luma weights,
 * swscale constants and stream tags, so they must stay in step when a matrix is added. Nothing is
 * kept between calls; applyTo changes only the scaler it is given.
 */
#include "engine/pictures/YuvColour.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace YuvColour {

namespace {

// These formats imply full range by themselves, so they decide it where no range tag does.
bool isJpegFormat(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return false;
    }
}

} // namespace

Weights weights(YuvMatrix matrix)
{
    switch (matrix) {
    case YuvMatrix::Bt709: return {0.2126, 0.0722};
    case YuvMatrix::Bt2020: return {0.2627, 0.0593};
    case YuvMatrix::Bt601: break;
    }
    // Bt601 leaves the switch to end here; green's share is then 1 - 0.299 - 0.114 = 0.587.
    return {0.299, 0.114};
}

YuvMatrix untaggedMatrix(int height)
{
    return height >= 720 ? YuvMatrix::Bt709 : YuvMatrix::Bt601;
}

int swsColourspace(YuvMatrix matrix)
{
    switch (matrix) {
    case YuvMatrix::Bt709: return SWS_CS_ITU709;
    case YuvMatrix::Bt2020: return SWS_CS_BT2020;
    case YuvMatrix::Bt601: break;
    }
    return SWS_CS_ITU601;
}

int colourSpaceTag(YuvMatrix matrix)
{
    switch (matrix) {
    case YuvMatrix::Bt709: return AVCOL_SPC_BT709;
    case YuvMatrix::Bt2020: return AVCOL_SPC_BT2020_NCL;
    case YuvMatrix::Bt601: break;
    }
    return AVCOL_SPC_SMPTE170M;
}

Colour ofFrame(const AVFrame *frame, const AVCodecContext *codec)
{
    // Range and matrix fall back separately: a frame may name its own range and still take its
    // matrix from the codec context.
    const AVColorRange range = tagOf(frame->color_range, AVCOL_RANGE_UNSPECIFIED, codec, &AVCodecContext::color_range);
    const AVColorSpace space = tagOf(frame->colorspace, AVCOL_SPC_UNSPECIFIED, codec, &AVCodecContext::colorspace);
    // With no height from either source this is 0, which untaggedMatrix reads as BT.601.
    const int height = frame->height > 0 ? frame->height : (codec ? codec->height : 0);

    Colour colour;
    if (range == AVCOL_RANGE_JPEG)
        colour.range = YuvRange::Full;
    else if (range == AVCOL_RANGE_MPEG)
        colour.range = YuvRange::Limited;
    else
        colour.range = isJpegFormat(frame->format) || (codec && isJpegFormat(codec->pix_fmt)) ? YuvRange::Full
                                                                                              : YuvRange::Limited;
    switch (space) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_SMPTE240M:
        colour.matrix = YuvMatrix::Bt709;
        break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC:
        colour.matrix = YuvMatrix::Bt601;
        break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        colour.matrix = YuvMatrix::Bt2020;
        break;
    default:
        // Takes unspecified tags and also any space not listed above, so those are guessed by
        // height too.
        colour.matrix = untaggedMatrix(height);
        break;
    }
    return colour;
}

void applyTo(SwsContext *scaler, int sourceFormat, Colour colour)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(sourceFormat));
    const auto notYuv = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_HWACCEL;
    // Grey formats carry none of these flags and go on, since their range still matters.
    if (!scaler || !desc || (desc->flags & notYuv))
        return;
    const int *wanted = sws_getCoefficients(swsColourspace(colour.matrix));
    const int sourceRange = colour.range == YuvRange::Full ? 1 : 0;
    int *table = nullptr, *outTable = nullptr;
    int currentRange = 0, outRange = 0, brightness = 0, contrast = 0, saturation = 0;
    // The coefficient tables are compared by content, four ints each; a failed query falls through
    // to setting the details.
    if (sws_getColorspaceDetails(scaler, &table, &currentRange, &outTable, &outRange, &brightness, &contrast,
                                 &saturation) >= 0
        && table && currentRange == sourceRange && outRange == 1 && std::memcmp(table, wanted, 4 * sizeof(int)) == 0)
        return; // setting the details again rebuilds the context's tables
    // Brightness 0 and, in 16.16 fixed point, contrast and saturation of 1.0 leave the picture
    // otherwise unadjusted.
    sws_setColorspaceDetails(scaler, wanted, sourceRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                             1 << 16);
}

// The depth must be at least 8, or the shift by depth - 8 would be negative.
Conversion conversion(Colour colour, int depth)
{
    const Weights k = weights(colour.matrix);
    const double green = 1.0 - k.red - k.blue;
    const bool full = colour.range == YuvRange::Full;
    // Limited range: black at 16 and white at 235 (chroma 16 to 240) of
    // 8 bits, the same steps shifted up for deeper samples.
    const double top = double((1 << depth) - 1), step = double(1 << (depth - 8));
    // Stretches 219 luma steps over the whole scale: 255 / 219, about 1.164, at 8 bits, and 1023 /
    // 876, about 1.168, at 10.
    const double lumaScale = full ? 1.0 : top / (219.0 * step);
    const double chromaScale = full ? 1.0 : top / (224.0 * step);
    // For full-range BT.601 this is 2 * 0.701 = 1.402; limited range makes it about 1.596.
    const double rv = 2.0 * (1.0 - k.red) * chromaScale;
    const double bu = 2.0 * (1.0 - k.blue) * chromaScale;
    // Green follows from solving the luma sum for it, hence the division by its weight: about
    // -0.344 for full-range BT.601.
    const double gu = -2.0 * k.blue * (1.0 - k.blue) / green * chromaScale;
    const double gv = -2.0 * k.red * (1.0 - k.red) / green * chromaScale;
    Conversion c{};
    // Rows are R, G and B, columns Y, U and V; red takes nothing from U and blue nothing from V.
    const double matrix[9] = {lumaScale, 0.0, rv, lumaScale, gu, gv, lumaScale, bu, 0.0};
    for (int i = 0; i < 9; ++i)
        c.matrix[i] = float(matrix[i]);
    c.offset[0] = float(full ? 0.0 : 16.0 * step / top);
    // Neutral chroma is sample 128 in both ranges, so the offset is 128 / 255, about 0.502, not
    // one half.
    c.offset[1] = c.offset[2] = float(128.0 * step / top);
    return c;
}

} // namespace YuvColour
