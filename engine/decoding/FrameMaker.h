#pragma once

// Makes the VideoFrame of one decoded picture in memory, for a decoder's
// thread: 8-bit 4:2:0 planes as decoded (the frame holds the decoder's
// picture), also a hardware decoder's NV12 with its colour samples in pairs;
// deeper 4:2:0 (10-bit planes, P010) rounded to 8-bit planes of the same
// layout; HLG and PQ pictures brought to SDR BT.709 (HdrToSdr); any other
// converted to RGBA (PictureToRgba, as the export converts it). The range and matrix are read
// off the codec's frame, whose tags a hardware decoder's transfer to memory
// leaves behind. Knows nothing of times, seeks or queues; turns nothing.

#include "engine/pictures/VideoFrame.h"

#include <memory>

struct AVCodecContext;
struct AVFrame;
class HdrToSdr;
class PictureToRgba;

class FrameMaker
{
public:
    FrameMaker();
    ~FrameMaker();
    FrameMaker(const FrameMaker &) = delete;
    FrameMaker &operator=(const FrameMaker &) = delete;

    enum class Result {
        Made,
        NoMemory, // the picture pool had no memory for it
        Failed,   // the picture could not be made
    };

    // Gives `out` the picture of `decoded` (the codec's frame, whose colour
    // tags count; the codec context may be null), its pixels read from
    // `picture`: the same frame, or its transfer from a hardware device.
    // Sets the size, the picture (planes or RGBA) and its range and matrix.
    Result make(const AVFrame &decoded, const AVFrame &picture, const AVCodecContext *codec, VideoFrame &out);

private:
    std::unique_ptr<PictureToRgba> toRgba; // made for the first picture that is not 4:2:0
    std::unique_ptr<HdrToSdr> toSdr;       // made for the first HLG or PQ picture
};
