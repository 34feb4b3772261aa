#pragma once

// Turns decoded pictures into RGBA rows, at their size or scaled, the way
// the preview's shader turns planes into colours: by the range and matrix
// the frame says (YuvColour), a colour sample for every pixel, each channel
// rounded to the nearest level. FFmpeg's scaler writes packed RGB from YUV
// with its own rounding, up to three levels dark (more the deeper the
// samples, or where it scales; its converter of 8-bit 4:2:0 at the
// picture's size too), and planar RGB rounded as the shader rounds: YUV
// pictures are converted into planes (G, B, R and A where they have alpha)
// and interleaved here. RGB and palette pictures at their size are copied
// into RGBA by the scaler straight away. One per thread; keeps its scaler
// and planes from one picture to the next. Does not letterbox, turn or
// bring HLG and PQ to SDR; FFmpeg types are only forward-declared here.

#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/pictures/YuvColour.h"

#include <cstdint>
#include <vector>

class PictureToRgba
{
public:
    // The scaler spreads each picture over `threads` slice threads (0: one
    // per core).
    explicit PictureToRgba(int threads = 0);
    ~PictureToRgba();
    PictureToRgba(const PictureToRgba &) = delete;
    PictureToRgba &operator=(const PictureToRgba &) = delete;

    void setThreads(int threads);

    // The picture of `frame` scaled to width x height into RGBA rows of
    // `stride` bytes at `rgba`, its YUV read by `colour`; `shrunk`: the
    // picture stands for a larger one made smaller, whose colour samples
    // are spread between its pixels even at the picture's own size. A
    // scaler that cannot be made for these sizes and format is not tried
    // again until they change. False on failure.
    bool convert(const AVFrame &frame, YuvColour::Colour colour, std::uint8_t *rgba, int stride, int width,
                 int height, bool shrunk = false);

private:
    ff::Sws scaler;
    int threads = 0;
    int fromWidth = 0, fromHeight = 0, fromFormat = -1, toWidth = 0, toHeight = 0;
    bool tried = false; // a scaler for these sizes and format
    bool madeShrunk = false;
    int planesFormat = -1; // the planar RGB the scaler writes; -1: RGBA
    std::vector<std::uint8_t> planeBuffer;
    // A picture scaled to the output's size goes through YUV of this format
    // (-1: none), made by `spreader` into `spreadBuffer`.
    ff::Sws spreader;
    int spreadFormat = -1;
    std::vector<std::uint8_t> spreadBuffer;
};
